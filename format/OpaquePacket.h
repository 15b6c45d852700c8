// A packet of a type this library has no class for, kept as its bytes so a
// rewrite carries it through unchanged. Only read when the caller asks for
// unknown packets to be kept; the plug-ins' reading skips such packets.
#pragma once

#include "format/MDBPacket.h"

#include <cstdint>
#include <vector>

namespace NWN2 {

struct OpaquePacket : MDBPacket {
    std::vector<uint8_t> body; // the blockSize bytes after the header

    explicit OpaquePacket(const char* typeCode) : MDBPacket("MDBPacket") { type.Set(typeCode); }
    [[nodiscard]] bool Write(FileStream& stream) override;
    // Reads the header and the block size's bytes (checked against the bytes
    // left in the file first).
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
};

} // namespace NWN2
