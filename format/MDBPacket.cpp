/*
 * Handles the eight-byte header that starts each packet; derived classes call ReadHeader or
 * WriteHeader before their own fields. Used alone, the base treats a packet as its header only.
 * WriteHeader sends blockSize as it stands, so it must be set beforehand.
 */
#include "format/MDBPacket.h"

#include "format/DumpWriter.h"
#include "format/PacketIO.h"

namespace NWN2 {

bool MDBPacket::ReadHeader(FileStream& stream) {
    stream.SetField("header");
    char code[4];
    if (!io::Get(stream, code, 4))
        return false;
    // The code is copied only after a full read, so a short read keeps the old type.
    std::memcpy(type.c, code, 4);
    type.c[4] = '\0';
    return io::Get(stream, blockSize);
}

bool MDBPacket::WriteHeader(FileStream& stream) const {
    stream.SetField("header");
    return io::Put(stream, type.c, 4) && io::Put(stream, blockSize);
}

bool MDBPacket::Read(FileStream& stream) { return ReadHeader(stream); }

bool MDBPacket::Write(FileStream& stream) { return WriteHeader(stream); }

int32_t MDBPacket::Size(FileStream&) { return 8; }

void MDBPacket::Dump(DumpWriter& writer, const char* label) {
    DumpStructHeading(writer, "MDBPacket", label);
    DumpIndent in(writer);
    DumpValue(writer, "Signature", type.str());
    DumpValue(writer, "BlockSize", blockSize);
}

} // namespace NWN2
