/*
 * Reads, writes and dumps the packet container. Reading takes the signature, version and table,
 * refuses duplicate offsets, then seeks to each entry, creates the packet class for its type and
 * lets the packet read itself. Errors travel through the stream: code names the field it is about
 * to handle, the stream records a failure, and StreamError turns that record into an Error, to
 * which the packet index and type are added. Writing sizes the packets before it writes any of
 * them, since the table of offsets comes first. ReadContainerFile picks the expected version and
 * then calls ReadMDBFile.
 */
#include "format/MDBFile.h"

#include "format/DumpWriter.h"
#include "format/FormatText.h"
#include "format/MDBLimits.h"
#include "format/PacketIO.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

namespace NWN2 {

std::unique_ptr<MDBPacket> CreatePacket(const char* type) {
    // FourCC pads or cuts the code to four characters and compares bytes, so letter case counts,
    // and a null type becomes four NULs, matches nothing and ends in the null return.
    FourCC code(type);
    if (code.Is("RIGD"))
        return std::make_unique<RIGD>();
    if (code.Is("SKIN"))
        return std::make_unique<SKIN>();
    if (code.Is("COL2"))
        return std::make_unique<COL2>();
    if (code.Is("COL3"))
        return std::make_unique<COL3>();
    if (code.Is("WALK"))
        return std::make_unique<WALK>();
    if (code.Is("COLS"))
        return std::make_unique<COLS>();
    if (code.Is("HOOK"))
        return std::make_unique<HOOK>();
    if (code.Is("HAIR"))
        return std::make_unique<HAIR>();
    if (code.Is("HELM"))
        return std::make_unique<HELM>();
    if (code.Is("TRRN"))
        return std::make_unique<TRRN>();
    return nullptr;
}

namespace {

struct TableEntry {
    // The file stores four characters; the fifth stays zero, so the type can be passed on as a C
    // string.
    char type[5] = {};
    uint32_t offset = 0;
};

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

std::string PointText(const Point3& p) {
    return FormatStdText("%g %g %g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
}

using tarnwick::Error;
using tarnwick::ErrorKind;
using tarnwick::ErrorPlace;

// The first value of `packet` that is not a finite number, as the reason to
// refuse the file; success when all are. Infinite or NaN values would pass
// into every scene and model written from the file, where readers reject
// them or draw nothing.
Error NonFiniteValue(MDBPacket& packet) {
    auto refuse = [](const char* node, const char* field, std::size_t item, std::string message) {
        ErrorPlace place;
        place.node = node;
        place.field = field;
        place.item = item;
        return Error(ErrorKind::NonFinite, std::move(message), std::move(place));
    };
    // One branch serves the mesh classes through their common interface. It goes through all
    // vertices before the bone weights are looked at, so a bad position in vertex 9 is reported
    // ahead of a bad weight in vertex 2.
    if (auto* mesh = dynamic_cast<IMESH*>(&packet)) {
        for (std::size_t v = 0; v < mesh->GetVertexCount(); ++v) {
            IVERT& vert = mesh->GetVertex(v);
            // Vertices without tangent space get null pointers for the last two entries, and the
            // loop below skips those.
            struct {
                const char* field;
                Point3* value;
            } fields[] = {{"position", &vert.GetPosition()},
                          {"normal", &vert.GetNormal()},
                          {"texture coordinates", &vert.GetUVW()},
                          {"tangent", vert.HasTangentSpace() ? &vert.GetTangent() : nullptr},
                          {"binormal", vert.HasTangentSpace() ? &vert.GetBinormal() : nullptr}};
            for (const auto& f : fields)
                if (f.value && !Finite(*f.value))
                    return refuse(mesh->GetName(), "Verts", v,
                                  FormatStdText("vertex %d's %s is (%s)", static_cast<int>(v), f.field,
                                                PointText(*f.value).c_str()));
        }
        // Bone weights are read from SKIN's own vertex list, which needs this second cast and a
        // second pass.
        if (auto* skin = dynamic_cast<SKIN*>(&packet))
            for (std::size_t v = 0; v < skin->Verts.size(); ++v) {
                const Point4& w = skin->Verts[v].BoneWeights;
                if (!(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && std::isfinite(w.w)))
                    return refuse(skin->Name, "Verts", v,
                                  FormatStdText("vertex %d's bone weights", static_cast<int>(v)));
            }
    } else if (auto* walk = dynamic_cast<WALK*>(&packet)) {
        for (std::size_t v = 0; v < walk->Verts.size(); ++v)
            if (!Finite(walk->Verts[v]))
                return refuse(walk->Name, "Verts", v,
                              FormatStdText("vertex %d's position is (%s)", static_cast<int>(v),
                                            PointText(walk->Verts[v]).c_str()));
    } else if (auto* point = dynamic_cast<AttachmentPacket*>(&packet)) {
        if (!Finite(point->Position))
            return Error(ErrorKind::NonFinite, "the position is (" + PointText(point->Position) + ")",
                         {.node = point->Name, .field = "Position"});
        for (const Point3& row : point->Orientation.rows)
            if (!Finite(row))
                return Error(ErrorKind::NonFinite, "a row of the orientation is (" + PointText(row) + ")",
                             {.node = point->Name, .field = "Orientation"});
    } else if (auto* spheres = dynamic_cast<COLS*>(&packet)) {
        for (std::size_t i = 0; i < spheres->Spheres.size(); ++i)
            if (!std::isfinite(spheres->Spheres[i].radius))
                return refuse("", "Spheres", i, FormatStdText("sphere %d's radius", static_cast<int>(i)));
    }
    // A packet that matches no branch above also returns success, so a new class with float fields
    // needs a branch of its own.
    return {};
}

// The name a reader gives a packet's object, when it has one.
const char* PacketName(MDBPacket& packet) {
    if (auto* mesh = dynamic_cast<IMESH*>(&packet))
        return mesh->GetName();
    if (auto* walk = dynamic_cast<WALK*>(&packet))
        return walk->Name;
    if (auto* point = dynamic_cast<AttachmentPacket*>(&packet))
        return point->Name;
    if (auto* terrain = dynamic_cast<TRRN*>(&packet))
        return terrain->TerrainName;
    // An empty string and not null, because readFailed looks at the first character.
    return "";
}

// The stream's recorded failure, or `fallback` when the failing code
// recorded none; the stream's name becomes the file.
Error StreamError(FileStream& s, ErrorKind fallback, const char* what) {
    // A failure recorded by the stream is more exact than the caller's guess, so it wins; the
    // fallback can give only the current stream position.
    Error e =
        s.LastError().Failed() ? s.LastError() : Error(fallback, what, {.offset = static_cast<uint64_t>(s.Tell())});
    if (!s.Name().empty())
        e.InFile(s.Name());
    return e;
}

Error ReadContainer(FileStream& s, MDBFile& file, uint16_t expectedMajor, uint16_t expectedMinor,
                    const ReadOptions& options) {
    // A header cut short before its version is reported as a bad header,
    // not as a version mismatch.
    file.major = expectedMajor;
    file.minor = expectedMinor;
    auto failed = [&] { return StreamError(s, ErrorKind::Truncated, "the header is cut short"); };
    char signature[4];
    bool ok = s.SetField("signature") && io::Get(s, signature, 4);
    if (ok)
        std::memcpy(file.signature.c, signature, 4);
    // Both halves are read into locals first, so a file that ends inside the version leaves the
    // expected values in `file`.
    uint16_t major = 0, minor = 0;
    ok = ok && s.SetField("version") && io::Get(s, major) && io::Get(s, minor);
    if (ok) {
        file.major = major;
        file.minor = minor;
    }
    s.SetContainer(&file);
    if (!ok)
        return failed();
    // The version is compared before the count and table are read, so a file of another version is
    // reported as such and not through a table that may make no sense.
    if (file.major != expectedMajor || file.minor != expectedMinor)
        return Error(
            ErrorKind::BadVersion,
            FormatStdText("version %d.%d, expected %d.%d", file.major, file.minor, expectedMajor, expectedMinor),
            {.file = s.Name(), .offset = 4, .field = "version"});

    uint32_t count = 0;
    std::vector<TableEntry> table;
    s.SetField("packet count");
    if (!io::Get(s, count))
        return failed();
    s.SetField("table");
    // Each entry takes 8 bytes in the file, four of type and four of offset; that size lets the
    // list be checked against the bytes left.
    if (!io::GetList(s, table, count, 8,
                     [](FileStream& st, TableEntry& e) { return io::Get(st, e.type, 4) && io::Get(st, e.offset); }))
        return failed();
    auto inEntry = [&](Error e, std::size_t i) {
        e.InPacket(static_cast<uint32_t>(i), std::string(table[i].type, strnlen(table[i].type, 4)));
        if (!s.Name().empty())
            e.InFile(s.Name());
        return e;
    };

    // Each stored packet is read once: two entries naming one offset are
    // refused before anything is read.
    std::vector<std::pair<uint32_t, std::size_t>> offsets;
    offsets.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        offsets.emplace_back(table[i].offset, i);
    // Sorting by offset, then by index, brings equal offsets side by side. Offsets 100, 40, 100
    // become (40, 1), (100, 0), (100, 2): entries 0 and 2 clash, and the error is placed at the
    // later one, 2. Entries of unknown types take part too, since types are not looked at yet.
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i].first == offsets[i - 1].first)
            return inEntry(
                Error(ErrorKind::Overlapping,
                      FormatStdText("table entries %d and %d name the same packet",
                                    static_cast<int>(offsets[i - 1].second), static_cast<int>(offsets[i].second)),
                      {.offset = offsets[i].first, .field = "table"}),
                std::max(offsets[i - 1].second, offsets[i].second));

    long size = s.Size();
    // What reading the packets may take in all (see MDBLimits.h); a stream
    // of unknown size is limited by what it delivers.
    const uint64_t budget = size >= 0 ? kMDBPacketBytesPerFileByte * static_cast<uint64_t>(size) : UINT64_MAX;
    uint64_t taken = 0;
    for (std::size_t index = 0; index < table.size(); ++index) {
        const TableEntry& entry = table[index];
        std::unique_ptr<MDBPacket> packet = CreatePacket(entry.type);
        if (!packet) {
            if (!options.keepUnknown)
                continue;
            packet = std::make_unique<OpaquePacket>(entry.type);
        }
        // The list owns the packet before it is read, so a packet whose read fails stays in `file`
        // as its last, partly filled element. The raw pointer is valid only until that element is
        // replaced.
        MDBPacket* raw = file.Add(std::move(packet));
        // An offset past the end fails here, not at a later short read.
        if ((size >= 0 && entry.offset >= static_cast<unsigned long>(size)) ||
            s.Seek(0, static_cast<long>(entry.offset)) != 0)
            return inEntry(Error(ErrorKind::BadOffset,
                                 FormatStdText("the table places the packet at byte %u, past the file's %ld bytes",
                                               entry.offset, size),
                                 {.offset = entry.offset, .field = "table"}),
                           index);
        auto readFailed = [&](MDBPacket& p) {
            Error e = StreamError(s, ErrorKind::BadValue, "the packet could not be read");
            // When the failure lies in the Name field itself, the name may not have been read, so
            // it is left out of the error.
            if (const char* name = PacketName(p); name[0] != '\0' && e.Place().field != "Name")
                e.InNode(name);
            return inEntry(std::move(e), index);
        };
        if (!raw->Read(s))
            return readFailed(*raw);
        auto take = [&] {
            const long end = s.Tell();
            // What counts is the distance the stream moved from the packet's start. A position at
            // or before the start adds nothing, which also keeps the unsigned subtraction from
            // wrapping.
            taken += end > static_cast<long>(entry.offset) ? static_cast<uint64_t>(end) - entry.offset : 0;
            return taken <= budget;
        };
        bool within = take();
        // A packet that already broke the budget is not read a second time. Opaque packets are
        // left alone, being bytes already.
        if (within && options.keepMismatchedAsBytes && !dynamic_cast<OpaquePacket*>(raw)) {
            int32_t parsed = raw->Size(s);
            // The block size leaves out the 8-byte header: fields that add up to 108 bytes with
            // the header must come with a block size of 100. A result below 8 covers the -1 of a
            // size that does not fit.
            if (parsed < 8 || raw->blockSize != static_cast<uint32_t>(parsed - 8)) {
                auto bytes = std::make_unique<OpaquePacket>(entry.type);
                if (s.Seek(0, static_cast<long>(entry.offset)) != 0 || !bytes->Read(s))
                    return readFailed(*bytes);
                // This destroys the object `raw` points to, so the code below must reach the
                // packet through the list. The second read counts towards the budget as well.
                file.packets.back() = std::move(bytes);
                within = take();
            }
        }
        if (within && options.refuseNonFinite) {
            Error e = NonFiniteValue(*file.packets.back());
            if (e.Failed())
                return inEntry(std::move(e), index);
        }
        // The budget is tested after the packet was read, so the packet that passes the limit is
        // the one named. The finite check is skipped for it, and this error is reported.
        if (!within)
            return inEntry(Error(ErrorKind::Overlapping,
                                 FormatStdText("its packets take %llu bytes to read, more than %d times the file's "
                                               "%ld: the table names overlapping packets",
                                               static_cast<unsigned long long>(taken),
                                               static_cast<int>(kMDBPacketBytesPerFileByte), size),
                                 {.offset = entry.offset}),
                           index);
    }
    return {};
}

} // namespace

Error ReadMDBFile(FileStream& s, MDBFile& file, uint16_t expectedMajor, uint16_t expectedMinor,
                  const ReadOptions& options) {
    // A failure left from earlier use of the stream would otherwise be taken by StreamError as the
    // cause of a new one.
    s.ClearError();
    Error e = ReadContainer(s, file, expectedMajor, expectedMinor, options);
    s.SetField(nullptr);
    return e;
}

Error WriteMDBFile(FileStream& s, MDBFile& file) {
    s.ClearError();
    auto failed = [&] { return StreamError(s, ErrorKind::WriteFailed, "a write failed"); };
    if (!(s.SetField("signature") && io::Put(s, file.signature.c, 4) && s.SetField("version") &&
          io::Put(s, file.major) && io::Put(s, file.minor)))
        return failed();
    s.SetContainer(&file);
    // The table alone takes 8 bytes per packet: at 0x1fffffff packets that is 0xfffffff8 bytes,
    // the last count whose table size fits 32 bits.
    if (file.packets.size() > 0x1fffffffu)
        return Error(ErrorKind::TooLarge,
                     FormatStdText("%zu packets, more than a table can name", file.packets.size()));
    uint32_t count = static_cast<uint32_t>(file.packets.size());
    if (!(s.SetField("packet count") && io::Put(s, count)))
        return failed();
    s.SetField("table");
    // The first packet follows 12 bytes of signature, version and count, and the table. With two
    // packets of 108 and 40 bytes the table ends at 28, so the offsets are 28 and 136 and the
    // block sizes 100 and 32.
    uint64_t offset = 12 + 8ull * count;
    for (std::size_t i = 0; i < file.packets.size(); ++i) {
        auto& packet = file.packets[i];
        if (!packet)
            return Error(ErrorKind::Internal, "the model's list holds no packet here",
                         {.packet = static_cast<uint32_t>(i)});
        const std::string type(packet->type.c);
        // Size must equal the bytes that Write will put out; if the two differ, the offsets of all
        // later packets point to the wrong place.
        int32_t size = packet->Size(s);
        // `offset` is where this packet starts, and a start beyond 32 bits cannot be stored in the
        // table. A size of -1 also lands here, before the cast below could turn it into a huge
        // number.
        if (size < 8 || offset > 0xffffffffull)
            return Error(ErrorKind::TooLarge,
                         size < 8 ? "the packet is larger than a 32-bit size" : "the file would pass 4 GiB",
                         {.packet = static_cast<uint32_t>(i), .packetType = type});
        if (!(io::Put(s, packet->type.c, 4) && io::Put(s, static_cast<uint32_t>(offset))))
            return failed().InPacket(static_cast<uint32_t>(i), type);
        offset += static_cast<uint64_t>(size);
        // The packet's Write sends this value in its header, so it has to be set before the second
        // loop runs.
        packet->blockSize = static_cast<uint32_t>(size - 8);
    }
    for (std::size_t i = 0; i < file.packets.size(); ++i)
        if (!file.packets[i]->Write(s)) {
            // A packet can return false without a stream failure, as a mesh does when a list is
            // too long for its 32-bit count; the fallback describes that case.
            Error e = StreamError(s, ErrorKind::TooLarge, "the packet holds more than its counts can say");
            return e.InPacket(static_cast<uint32_t>(i), file.packets[i]->type.c);
        }
    s.SetField(nullptr);
    return {};
}

std::string ReadFailureMessage(const MDBFile& file, const char* path, uint16_t expectedMajor, uint16_t expectedMinor) {
    // The choice rests on what the read left in `file`. A new MDBFile starts with "NWN2", so a
    // file too short to hold a signature gets the header message at the end and not this one.
    if (std::memcmp(file.signature.c, "NWN2", 4) != 0)
        return FormatStdText("Invalid File Signature for file: %s", path);
    if (file.major != expectedMajor || file.minor != expectedMinor)
        return FormatStdText("Unknown File Version (%d.%d) expecting (%d.%d)", file.major, file.minor, expectedMajor,
                             expectedMinor);
    return FormatStdText("Invalid File Header for file: %s", path);
}

std::string ReadFailureMessage(const MDBFile& file, const tarnwick::Error& cause, const char* path,
                               uint16_t expectedMajor, uint16_t expectedMinor) {
    std::string message = ReadFailureMessage(file, path, expectedMajor, expectedMinor);
    // A cause that holds no failure adds nothing, which leaves the plain one-line message.
    if (cause.Failed())
        message += "\n" + cause.Describe();
    return message;
}

void DumpMDBFile(DumpWriter& writer, MDBFile& file) {
    // Null entries are skipped but still use up their index: a list of packet, null, packet is
    // labelled 0 and 2.
    for (size_t i = 0; i < file.packets.size(); ++i)
        if (file.packets[i])
            file.packets[i]->Dump(writer, FormatStdText("%d", static_cast<int>(i)).c_str());
}

} // namespace NWN2

namespace NWN2 {

tarnwick::Error ReadContainerFile(const char* path, MDBFile& file, std::string& message, const ReadOptions& options) {
    FileStream stream;
    try {
        stream.Open(path, true);
    } catch (const std::exception& e) {
        message = e.what();
        return tarnwick::Error(tarnwick::ErrorKind::CannotOpen, std::strerror(errno), {.file = path ? path : ""});
    }
    uint16_t expectedMajor = MDBMajor, expectedMinor = MDBMinor;
    char head[8];
    // This looks ahead at the version to learn which one to expect. A file shorter than 8 bytes
    // keeps the model version, and ReadMDBFile then reports the short header.
    if (stream.Read(head, 8, 1) == 1) {
        uint16_t major, minor;
        std::memcpy(&major, head + 4, 2);
        std::memcpy(&minor, head + 6, 2);
        // Both numbers must match. A file of version 2.4 is therefore held against the model
        // version, and its message ends in "(2.4) expecting (1.12)".
        if (major == TerrainMajor && minor == TerrainMinor) {
            expectedMajor = TerrainMajor;
            expectedMinor = TerrainMinor;
        }
    }
    // The look ahead moved the stream, and ReadMDBFile starts at the current position, so the
    // stream must go back to byte 0 first.
    tarnwick::Error e = stream.Seek(0, 0) == 0
                            ? ReadMDBFile(stream, file, expectedMajor, expectedMinor, options)
                            : tarnwick::Error(tarnwick::ErrorKind::SystemError,
                                              "the file cannot be read from its start", {.file = path});
    // On success `message` keeps whatever the caller had in it.
    if (e.Failed())
        message = ReadFailureMessage(file, e, path, expectedMajor, expectedMinor);
    return e;
}

} // namespace NWN2
