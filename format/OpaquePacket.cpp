/*
 * Carries a packet's body as raw bytes: Read takes as many as the header's block size states, and
 * Write puts them back after the header.
 */
#include "format/OpaquePacket.h"

#include "format/PacketIO.h"

namespace NWN2 {

bool OpaquePacket::Read(FileStream& s) {
    body.clear();
    if (!ReadHeader(s))
        return false;
    s.SetField("body");
    return io::GetBytes(s, body, blockSize);
}

bool OpaquePacket::Write(FileStream& s) {
    return WriteHeader(s) && (body.empty() || s.Write(body.data(), body.size(), 1) == 1);
}

int32_t OpaquePacket::Size(FileStream&) { return io::CheckedSize(8 + uint64_t(body.size())); }

} // namespace NWN2
