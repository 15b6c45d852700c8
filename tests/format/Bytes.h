// Builds little-endian byte images of containers and packets for the tests.
#pragma once

#include "format/FileStream.h"
#include "format/MDBFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarnwick::test {

struct Bytes {
    std::vector<unsigned char> data;

    Bytes& u8(uint8_t v) {
        data.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& u32(uint32_t v) { return raw(&v, 4); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& text(const char* s) { return raw(s, std::strlen(s)); }
    // A name field of `width` bytes padded with NULs.
    Bytes& name(const char* s, size_t width = 32) {
        std::vector<char> field(width, '\0');
        std::memcpy(field.data(), s, std::min(width, std::strlen(s)));
        return raw(field.data(), width);
    }
    Bytes& zeros(size_t n) {
        data.insert(data.end(), n, 0);
        return *this;
    }
    Bytes& raw(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        data.insert(data.end(), b, b + n);
        return *this;
    }
    Bytes& append(const Bytes& other) { return raw(other.data.data(), other.data.size()); }
    size_t size() const { return data.size(); }
    // Overwrites a 32-bit value at `at`.
    void patch32(size_t at, uint32_t v) { std::memcpy(data.data() + at, &v, 4); }
};

// A container image: "NWN2", version, table of (type, offset), then the
// packets back to back.
inline Bytes Container(const std::vector<std::pair<std::string, Bytes>>& packets, uint16_t major = 1,
                       uint16_t minor = 12, const char* signature = "NWN2") {
    Bytes b;
    b.raw(signature, 4).u16(major).u16(minor).u32(static_cast<uint32_t>(packets.size()));
    uint32_t offset = 12 + 8 * static_cast<uint32_t>(packets.size());
    for (const auto& [type, body] : packets) {
        b.raw(type.data(), 4).u32(offset);
        offset += static_cast<uint32_t>(body.size());
    }
    for (const auto& entry : packets)
        b.append(entry.second);
    return b;
}

// Writes a container into memory.
inline std::vector<unsigned char> WriteToMemory(NWN2::MDBFile& file, bool* ok = nullptr) {
    FileStream stream;
    stream.OpenMemoryWrite();
    bool written = NWN2::WriteMDBFile(stream, file).Ok();
    if (ok)
        *ok = written;
    return stream.WrittenBytes();
}

// Reads a container from memory.
inline bool ReadFromMemory(const std::vector<unsigned char>& bytes, NWN2::MDBFile& file, uint16_t major = 1,
                           uint16_t minor = 12, bool keepUnknown = false) {
    FileStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    NWN2::ReadOptions options;
    options.keepUnknown = keepUnknown;
    return NWN2::ReadMDBFile(stream, file, major, minor, options).Ok();
}

// Reads a container from memory and gives the reader's error.
inline tarnwick::Error ReadErrorOf(const std::vector<unsigned char>& bytes, NWN2::MDBFile& file, uint16_t major = 1,
                                   uint16_t minor = 12, const NWN2::ReadOptions& options = {}) {
    FileStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    return NWN2::ReadMDBFile(stream, file, major, minor, options);
}

} // namespace tarnwick::test
