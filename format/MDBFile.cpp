#include "format/MDBFile.h"

#include "format/DumpWriter.h"
#include "format/FormatText.h"
#include "format/MDBLimits.h"
#include "format/PacketIO.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace NWN2 {

std::unique_ptr<MDBPacket> CreatePacket(const char* type) {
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
    char type[5] = {};
    uint32_t offset = 0;
};

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

std::string PointText(const Point3& p) {
    return FormatStdText("%g %g %g", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
}

// The first value of `packet` (number `index` of the file) that is not a
// finite number, as the reason to refuse the file; empty when all are.
// Infinite or NaN values would pass into every scene and model written from
// the file, where readers reject them or draw nothing.
std::string NonFiniteValue(MDBPacket& packet, std::size_t index) {
    const std::string where = FormatStdText("%s packet %d", packet.type.c, static_cast<int>(index));
    auto named = [&](const char* name) { return where + " \"" + name + "\""; };
    if (auto* mesh = dynamic_cast<IMESH*>(&packet)) {
        for (std::size_t v = 0; v < mesh->GetVertexCount(); ++v) {
            IVERT& vert = mesh->GetVertex(v);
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
                    return FormatStdText("%s: vertex %d holds a value that is not a finite number in its %s (%s)",
                                         named(mesh->GetName()).c_str(), static_cast<int>(v), f.field,
                                         PointText(*f.value).c_str());
        }
        if (auto* skin = dynamic_cast<SKIN*>(&packet))
            for (std::size_t v = 0; v < skin->Verts.size(); ++v) {
                const Point4& w = skin->Verts[v].BoneWeights;
                if (!(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z) && std::isfinite(w.w)))
                    return FormatStdText("%s: vertex %d holds a value that is not a finite number in its bone weights",
                                         named(skin->Name).c_str(), static_cast<int>(v));
            }
    } else if (auto* walk = dynamic_cast<WALK*>(&packet)) {
        for (std::size_t v = 0; v < walk->Verts.size(); ++v)
            if (!Finite(walk->Verts[v]))
                return FormatStdText("%s: vertex %d holds a value that is not a finite number in its position (%s)",
                                     named(walk->Name).c_str(), static_cast<int>(v), PointText(walk->Verts[v]).c_str());
    } else if (auto* point = dynamic_cast<AttachmentPacket*>(&packet)) {
        bool ok = Finite(point->Position);
        for (const Point3& row : point->Orientation.rows)
            ok = ok && Finite(row);
        if (!ok)
            return named(point->Name) + ": a value that is not a finite number in its position or orientation";
    } else if (auto* spheres = dynamic_cast<COLS*>(&packet)) {
        for (std::size_t i = 0; i < spheres->Spheres.size(); ++i)
            if (!std::isfinite(spheres->Spheres[i].radius))
                return FormatStdText("%s: sphere %d holds a value that is not a finite number in its radius",
                                     where.c_str(), static_cast<int>(i));
    }
    return {};
}

} // namespace

bool ReadMDBFile(FileStream& s, MDBFile& file, uint16_t expectedMajor, uint16_t expectedMinor,
                 const ReadOptions& options) {
    // A header cut short before its version is reported as a bad header,
    // not as a version mismatch.
    file.major = expectedMajor;
    file.minor = expectedMinor;
    file.problem.clear();
    char signature[4];
    bool ok = io::Get(s, signature, 4);
    if (ok)
        std::memcpy(file.signature.c, signature, 4);
    uint16_t major = 0, minor = 0;
    ok = ok && io::Get(s, major) && io::Get(s, minor);
    if (ok) {
        file.major = major;
        file.minor = minor;
    }
    s.container = &file;
    if (!ok)
        return false;
    if (file.major != expectedMajor || file.minor != expectedMinor)
        return false;

    uint32_t count = 0;
    if (!io::Get(s, count))
        return false;
    std::vector<TableEntry> table;
    if (!io::GetList(s, table, count, 8,
                     [](FileStream& st, TableEntry& e) { return io::Get(st, e.type, 4) && io::Get(st, e.offset); }))
        return false;

    // Each stored packet is read once: two entries naming one offset are
    // refused before anything is read.
    std::vector<std::pair<uint32_t, std::size_t>> offsets;
    offsets.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
        offsets.emplace_back(table[i].offset, i);
    std::sort(offsets.begin(), offsets.end());
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i].first == offsets[i - 1].first) {
            file.problem = FormatStdText("table entries %d and %d name the same packet, at offset %u",
                                         static_cast<int>(offsets[i - 1].second), static_cast<int>(offsets[i].second),
                                         offsets[i].first);
            return false;
        }

    long size = s.Size();
    // What reading the packets may take in all (see MDBLimits.h); a stream
    // of unknown size is limited by what it delivers.
    const uint64_t budget = size >= 0 ? kMDBPacketBytesPerFileByte * static_cast<uint64_t>(size) : UINT64_MAX;
    uint64_t taken = 0;
    for (const TableEntry& entry : table) {
        std::unique_ptr<MDBPacket> packet = CreatePacket(entry.type);
        if (!packet) {
            if (!options.keepUnknown)
                continue;
            packet = std::make_unique<OpaquePacket>(entry.type);
        }
        MDBPacket* raw = file.Add(std::move(packet));
        // An offset past the end fails here, not at a later short read.
        if (size >= 0 && entry.offset >= static_cast<unsigned long>(size))
            return false;
        if (s.Seek(0, static_cast<long>(entry.offset)) != 0)
            return false;
        if (!raw->Read(s))
            return false;
        auto take = [&] {
            const long end = s.Tell();
            taken += end > static_cast<long>(entry.offset) ? static_cast<uint64_t>(end) - entry.offset : 0;
            return taken <= budget;
        };
        bool within = take();
        if (within && options.keepMismatchedAsBytes && !dynamic_cast<OpaquePacket*>(raw)) {
            int32_t parsed = raw->Size(s);
            if (parsed < 8 || raw->blockSize != static_cast<uint32_t>(parsed - 8)) {
                auto bytes = std::make_unique<OpaquePacket>(entry.type);
                if (s.Seek(0, static_cast<long>(entry.offset)) != 0 || !bytes->Read(s))
                    return false;
                file.packets.back() = std::move(bytes);
                within = take();
            }
        }
        if (within && options.refuseNonFinite) {
            file.problem = NonFiniteValue(*file.packets.back(), file.packets.size() - 1);
            if (!file.problem.empty())
                return false;
        }
        if (!within) {
            file.problem = FormatStdText(
                "its packets take %llu bytes to read, more than %d times the file's %ld: the table names "
                "overlapping packets",
                static_cast<unsigned long long>(taken), static_cast<int>(kMDBPacketBytesPerFileByte), size);
            return false;
        }
    }
    return true;
}

bool WriteMDBFile(FileStream& s, MDBFile& file) {
    if (!(io::Put(s, file.signature.c, 4) && io::Put(s, file.major) && io::Put(s, file.minor)))
        return false;
    s.container = &file;
    if (file.packets.size() > 0x1fffffffu)
        return false;
    uint32_t count = static_cast<uint32_t>(file.packets.size());
    if (!io::Put(s, count))
        return false;
    uint64_t offset = 12 + 8ull * count;
    for (auto& packet : file.packets) {
        if (!packet)
            return false;
        int32_t size = packet->Size(s);
        if (size < 8 || offset > 0xffffffffull)
            return false;
        if (!(io::Put(s, packet->type.c, 4) && io::Put(s, static_cast<uint32_t>(offset))))
            return false;
        offset += static_cast<uint64_t>(size);
        packet->blockSize = static_cast<uint32_t>(size - 8);
    }
    for (auto& packet : file.packets)
        if (!packet->Write(s))
            return false;
    return true;
}

std::string ReadFailureMessage(const MDBFile& file, const char* path, uint16_t expectedMajor, uint16_t expectedMinor) {
    if (std::memcmp(file.signature.c, "NWN2", 4) != 0)
        return FormatStdText("Invalid File Signature for file: %s", path);
    if (file.major != expectedMajor || file.minor != expectedMinor)
        return FormatStdText("Unknown File Version (%d.%d) expecting (%d.%d)", file.major, file.minor, expectedMajor,
                             expectedMinor);
    if (!file.problem.empty())
        return FormatStdText("Invalid File Header for file: %s (%s)", path, file.problem.c_str());
    return FormatStdText("Invalid File Header for file: %s", path);
}

void DumpMDBFile(DumpWriter& writer, MDBFile& file) {
    for (size_t i = 0; i < file.packets.size(); ++i)
        if (file.packets[i])
            file.packets[i]->Dump(writer, FormatStdText("%d", static_cast<int>(i)).c_str());
}

} // namespace NWN2

namespace NWN2 {

bool ReadContainerFile(const char* path, MDBFile& file, std::string& message, const ReadOptions& options) {
    FileStream stream;
    try {
        stream.Open(path, true);
    } catch (const std::exception& e) {
        message = e.what();
        return false;
    }
    uint16_t expectedMajor = MDBMajor, expectedMinor = MDBMinor;
    char head[8];
    if (stream.Read(head, 8, 1) == 1) {
        uint16_t major, minor;
        std::memcpy(&major, head + 4, 2);
        std::memcpy(&minor, head + 6, 2);
        if (major == TerrainMajor && minor == TerrainMinor) {
            expectedMajor = TerrainMajor;
            expectedMinor = TerrainMinor;
        }
    }
    if (stream.Seek(0, 0) != 0 || !ReadMDBFile(stream, file, expectedMajor, expectedMinor, options)) {
        message = ReadFailureMessage(file, path, expectedMajor, expectedMinor);
        return false;
    }
    return true;
}

} // namespace NWN2
