// Fuzz target for the container reader: arbitrary bytes are read as a model
// or a terrain file (as their version says), dumped, and, when they read,
// written back; the written image must read again and write the same bytes.
#include "format/DumpWriter.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Write(NWN2::MDBFile& file, bool& ok) {
    FileStream out;
    out.OpenMemoryWrite();
    ok = NWN2::WriteMDBFile(out, file).Ok();
    return out.WrittenBytes();
}

// Whether every packet is of the class its header names. The header's type
// replaces the table's, so a header naming another type than its table entry
// is read through one class and its rewrite through another.
bool TypesAgree(NWN2::MDBFile& file) {
    for (auto& p : file.packets) {
        bool opaque = dynamic_cast<NWN2::OpaquePacket*>(p.get()) != nullptr;
        if (opaque ? NWN2::CreatePacket(p->type.str()) != nullptr : !p->type.Is(p->Kind()))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t major = NWN2::MDBMajor, minor = NWN2::MDBMinor;
    if (size >= 8 && data[4] == 2 && data[5] == 0 && data[6] == 3 && data[7] == 0) {
        major = NWN2::TerrainMajor;
        minor = NWN2::TerrainMinor;
    }
    for (bool keepUnknown : {false, true}) {
        NWN2::MDBFile file;
        FileStream in;
        in.OpenMemory(data, size);
        NWN2::ReadOptions options;
        options.keepUnknown = keepUnknown;
        const tarnwick::Error error = NWN2::ReadMDBFile(in, file, major, minor, options);
        const bool read = error.Ok();
        if (!keepUnknown) {
            std::string text;
            DumpWriter writer(text);
            NWN2::DumpMDBFile(writer, file);
        }
        if (!read)
            std::string message = NWN2::ReadFailureMessage(file, error, "fuzz", major, minor);
        if (!read || !keepUnknown || !TypesAgree(file))
            continue;
        bool ok = false;
        std::vector<unsigned char> first = Write(file, ok);
        if (!ok)
            __builtin_trap(); // what was read must write
        NWN2::MDBFile again;
        FileStream in2;
        in2.OpenMemory(first.data(), first.size());
        if (!NWN2::ReadMDBFile(in2, again, major, minor, options))
            __builtin_trap();
        std::vector<unsigned char> second = Write(again, ok);
        if (!ok || second != first)
            __builtin_trap();
    }
    return 0;
}
