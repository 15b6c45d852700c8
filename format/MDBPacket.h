// The packet base of the MDB container, and the four-character codes that
// name packets and files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class FileStream;
class DumpWriter;

namespace NWN2 {

// Four characters and a terminating NUL. Shorter codes are padded with NULs,
// longer ones cut to four. The file holds the four characters only.
struct FourCC {
    char c[5] = {0, 0, 0, 0, 0};

    FourCC() = default;
    FourCC(const char* text) { Set(text); }
    void Set(const char* text) {
        std::memset(c, 0, sizeof c);
        for (int i = 0; text && i < 4 && text[i]; ++i)
            c[i] = text[i];
    }
    const char* str() const { return c; }
    bool Is(const char* code) const { return std::memcmp(c, FourCC(code).c, 4) == 0; }
    bool operator==(const FourCC& other) const { return std::memcmp(c, other.c, 4) == 0; }
};

// Base of every packet. The packet header in the file is its type (4 bytes)
// and its block size: the bytes of the packet that follow those eight.
struct MDBPacket {
    FourCC type;
    uint32_t blockSize = 0;

    // typeCode names the class as well (the dump's heading), so it must be
    // a string of static storage.
    explicit MDBPacket(const char* typeCode) : type(typeCode), kind(typeCode) {}
    virtual ~MDBPacket() = default;

    // Writes the packet from its header on; true when every field was written.
    [[nodiscard]] virtual bool Write(FileStream& stream);
    // Reads the packet from its header on; true when every field was read.
    // The header's type replaces the type the constructor set.
    [[nodiscard]] virtual bool Read(FileStream& stream);
    // The packet's whole size in the file, its eight-byte header included;
    // -1 when it does not fit a 32-bit size.
    virtual int32_t Size(FileStream& stream);
    // The text dump: a heading with the type and the label, then the fields.
    virtual void Dump(DumpWriter& writer, const char* label);

    // The class's own type code, whatever type a file's header gave.
    const char* Kind() const { return kind; }

protected:
    const char* kind;
    [[nodiscard]] bool ReadHeader(FileStream& stream);
    [[nodiscard]] bool WriteHeader(FileStream& stream) const;
};

} // namespace NWN2
