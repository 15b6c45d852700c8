// The MDB container: "NWN2", a version (1.12 for models, 2.3 for terrain),
// a table naming each packet by type and file offset, and the packets.
// Including this header gives the whole model: container and every packet.
//
// ReadMDBFile is safe on untrusted data: the table count and every count
// inside the packets are checked against the bytes left in the file before
// anything is sized, offsets past the end and short reads fail the read, and
// nothing is allocated by a number the file merely claims.
#pragma once

#include "format/AuxPackets.h"
#include "format/Error.h"
#include "format/MDBPacket.h"
#include "format/MeshPackets.h"
#include "format/OpaquePacket.h"
#include "format/TerrainPacket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NWN2 {

inline constexpr uint16_t MDBMajor = 1, MDBMinor = 12;
inline constexpr uint16_t TerrainMajor = 2, TerrainMinor = 3;

class MDBFile {
public:
    FourCC signature{"NWN2"};
    uint16_t major = MDBMajor;
    uint16_t minor = MDBMinor;
    std::vector<std::unique_ptr<MDBPacket>> packets;

    MDBFile() = default;
    MDBFile(const MDBFile&) = delete;
    MDBFile& operator=(const MDBFile&) = delete;
    void Clear() { packets.clear(); }
    // Appends a packet and takes ownership; returns it.
    template <typename P>
    P* Add(std::unique_ptr<P> packet) {
        P* raw = packet.get();
        packets.push_back(std::move(packet));
        return raw;
    }
};

// A new packet of the class for `type`; null for a type this library does
// not know.
std::unique_ptr<MDBPacket> CreatePacket(const char* type);

struct ReadOptions {
    // Keep packets of unknown types as OpaquePacket (for rewriting) instead
    // of leaving them out.
    bool keepUnknown = false;
    // Keep a known packet whose header's block size differs from the size
    // its fields add up to as an OpaquePacket of its bytes, so that a
    // rewrite carries bytes the packet's class does not hold (for rewriting;
    // the plug-ins read packets through their classes).
    bool keepMismatchedAsBytes = false;
    // Refuse values that are not finite numbers (infinities, NaN) in
    // vertices, attachment points and spheres, naming the packet and the
    // vertex: for readers that build scenes from the file, where such values
    // draw nothing and make files other programs reject. Dumping and
    // rewriting carry them as they are.
    bool refuseNonFinite = false;
};

// Reads a whole container into `file`. Fails when the version differs from
// the expected one (BadVersion), on any short read (Truncated), offset past
// the end (BadOffset) or count the file cannot hold (CountTooLarge); when two
// table entries name one offset or the packets take more than MDBLimits.h
// allows to read (Overlapping); and, with refuseNonFinite, on a value that is
// not a finite number (NonFinite). The error's place gives the byte offset,
// the table index and type of the packet, its name and the field being read,
// and the stream's name as the file. Packets read before a failure stay in
// `file`.
tarnwick::Error ReadMDBFile(FileStream& stream, MDBFile& file, uint16_t expectedMajor = MDBMajor,
                            uint16_t expectedMinor = MDBMinor, const ReadOptions& options = {});

// Writes a whole container: the table, then the packets back to back in list
// order. Fails on a failed write (WriteFailed), a null packet (Internal) or a
// packet or file past the container's 32-bit sizes (TooLarge).
tarnwick::Error WriteMDBFile(FileStream& stream, MDBFile& file);

// The user's message for a failed ReadMDBFile, chosen in order: a signature
// other than "NWN2" ("Invalid File Signature for file: %s"), then a version
// other than the expected one ("Unknown File Version (%d.%d) expecting
// (%d.%d)"), then "Invalid File Header for file: %s".
std::string ReadFailureMessage(const MDBFile& file, const char* path, uint16_t expectedMajor = MDBMajor,
                               uint16_t expectedMinor = MDBMinor);
// The same message with the kind and place of `cause` on the lines beneath
// it, as users are shown it.
std::string ReadFailureMessage(const MDBFile& file, const tarnwick::Error& cause, const char* path,
                               uint16_t expectedMajor = MDBMajor, uint16_t expectedMinor = MDBMinor);

// Dumps every packet, labelled by its index in the list.
void DumpMDBFile(DumpWriter& writer, MDBFile& file);

} // namespace NWN2

namespace NWN2 {

// Reads the container at `path` whatever it holds: a terrain file (version
// 2.3) is read as terrain, anything else is expected to be a model (1.12).
// On failure `message` receives the user's message ("Unable to open file:
// %s", or ReadFailureMessage with the cause beneath it), and the result is
// the cause (CannotOpen for a path that cannot be opened).
tarnwick::Error ReadContainerFile(const char* path, MDBFile& file, std::string& message,
                                  const ReadOptions& options = {});

} // namespace NWN2
