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
    // Why the last ReadMDBFile refused the file, when a rule of the table
    // (not a short read) made it fail; part of ReadFailureMessage.
    std::string problem;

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

// Reads a whole container into `file`. False when the version differs from
// the expected one, or on any short read, offset past the end or count the
// file cannot hold; when two table entries name one offset or the packets
// take more than MDBLimits.h allows to read (overlapping packets); and, with
// refuseNonFinite, on a value that is not a finite number. Packets read before a failure stay in `file`.
[[nodiscard]] bool ReadMDBFile(FileStream& stream, MDBFile& file, uint16_t expectedMajor = MDBMajor,
                               uint16_t expectedMinor = MDBMinor, const ReadOptions& options = {});

// Writes a whole container: the table, then the packets back to back in list
// order. False on a failed write, a null packet or a file past 4 GiB.
[[nodiscard]] bool WriteMDBFile(FileStream& stream, MDBFile& file);

// The message for a failed ReadMDBFile, chosen in order: a signature other
// than "NWN2", then a version other than the expected one, then the header
// (with the file's `problem` when there is one).
std::string ReadFailureMessage(const MDBFile& file, const char* path, uint16_t expectedMajor = MDBMajor,
                               uint16_t expectedMinor = MDBMinor);

// Dumps every packet, labelled by its index in the list.
void DumpMDBFile(DumpWriter& writer, MDBFile& file);

} // namespace NWN2

namespace NWN2 {

// Reads the container at `path` whatever it holds: a terrain file (version
// 2.3) is read as terrain, anything else is expected to be a model (1.12).
// On failure `message` receives the user's message ("Unable to open file:
// %s", or the message of ReadFailureMessage).
[[nodiscard]] bool ReadContainerFile(const char* path, MDBFile& file, std::string& message,
                                     const ReadOptions& options = {});

} // namespace NWN2
