/*
 * Stores, loads, measures and prints the auxiliary packets. For each layout, Write and Read go
 * through the same fields in the same order, and Size adds up the bytes of those fields, so a
 * layout change has to be made in all three. Reads and writes stop at the first failure and return
 * false, which can leave a packet or the output partly filled.
 */
#include "format/AuxPackets.h"

#include "format/DumpWriter.h"
#include "format/PacketIO.h"

namespace NWN2 {

// WALK: name, uiFlags, counts, positions, faces.

bool WALK::Write(FileStream& s) {
    // The file holds 32-bit counts, so a longer list is refused before the header goes out rather
    // than having its count cut off.
    if (Verts.size() > 0xffffffffu || Faces.size() > 0xffffffffu)
        return false;
    uint32_t vertexCount = static_cast<uint32_t>(Verts.size());
    uint32_t faceCount = static_cast<uint32_t>(Faces.size());
    if (!(WriteHeader(s) && io::PutName(s, Name, 32) && io::Put(s, uiFlags) && io::Put(s, vertexCount) &&
          io::Put(s, faceCount)))
        return false;
    for (const Point3& v : Verts)
        if (!io::Put(s, v))
            return false;
    // The fields are written one by one because the struct in memory is normally padded to 12
    // bytes, while a face takes 10 in the file.
    for (const WalkFace& f : Faces)
        if (!(io::Put(s, f.v) && io::Put(s, f.flags)))
            return false;
    return true;
}

bool WALK::Read(FileStream& s) {
    uint32_t vertexCount = 0, faceCount = 0;
    if (!(ReadHeader(s) && s.SetField("Name") && io::GetName(s, Name, 32) && s.SetField("uiFlags") &&
          io::Get(s, uiFlags) && s.SetField("vertex count") && io::Get(s, vertexCount) && s.SetField("face count") &&
          io::Get(s, faceCount)))
        return false;
    s.SetField("Verts");
    // Checks the vertices alone first, so that a shortfall there is met with "Verts" as the
    // current field; the next check covers both lists together, before either is sized.
    if (!s.CanHold(vertexCount, 12))
        return false;
    s.SetField("Faces");
    // The sum is taken in 64 bits: 400,000,000 vertices already need 4,800,000,000 bytes, which
    // would wrap in 32.
    if (!s.CanHold(uint64_t(vertexCount) * 12 + uint64_t(faceCount) * WalkFace::FileSize, 1))
        return false;
    // Sets the field back, since the check above left it at "Faces".
    s.SetField("Verts");
    if (!io::GetList(s, Verts, vertexCount, 12, [](FileStream& st, Point3& v) { return io::Get(st, v); }))
        return false;
    s.SetField("Faces");
    return io::GetList(s, Faces, faceCount, WalkFace::FileSize,
                       [](FileStream& st, WalkFace& f) { return io::Get(st, f.v) && io::Get(st, f.flags); });
}

// The fixed 52 bytes are header 8, name 32, flags 4 and two counts of 4. Three vertices and one
// face give 52 + 36 + 10 = 98.
int32_t WALK::Size(FileStream&) {
    return io::CheckedSize(52 + uint64_t(Verts.size()) * 12 + uint64_t(Faces.size()) * WalkFace::FileSize);
}

void WALK::Dump(DumpWriter& w, const char* label) {
    DumpStructHeading(w, Kind(), label);
    DumpIndent in(w);
    DumpValue(w, "Name", Name);
    DumpFlags(w, "uiFlags", uiFlags, MaterialFlagNames);
    DumpArray(w, "verts", Verts, [](DumpWriter& dw, const Point3& v, const char* l) { DumpValue(dw, l, v); });
    DumpArray(w, "faces", Faces, [](DumpWriter& dw, const WalkFace& f, const char* l) {
        DumpLineF(dw, l, "<%d, %d, %d> (%x)", f.v[0], f.v[1], f.v[2], f.flags);
    });
}

// COLS: count, then (bone index, radius) pairs.

bool COLS::Write(FileStream& s) {
    if (Spheres.size() > 0xffffffffu)
        return false;
    uint32_t count = static_cast<uint32_t>(Spheres.size());
    if (!(WriteHeader(s) && io::Put(s, count)))
        return false;
    for (const CollisionSphere& sphere : Spheres)
        if (!(io::Put(s, sphere.boneIndex) && io::Put(s, sphere.radius)))
            return false;
    return true;
}

bool COLS::Read(FileStream& s) {
    uint32_t count = 0;
    if (!(ReadHeader(s) && s.SetField("Spheres") && io::Get(s, count)))
        return false;
    // Sphere is the only list here, so the count check inside GetList is enough and no separate
    // CanHold is needed.
    return io::GetList(s, Spheres, count, CollisionSphere::FileSize, [](FileStream& st, CollisionSphere& sphere) {
        return io::Get(st, sphere.boneIndex) && io::Get(st, sphere.radius);
    });
}

// 12 is the 8-byte header plus the count; two spheres give 28.
int32_t COLS::Size(FileStream&) { return io::CheckedSize(12 + uint64_t(Spheres.size()) * CollisionSphere::FileSize); }

void COLS::Dump(DumpWriter& w, const char* label) {
    w.WriteIndent();
    w.Printf("%s: %s (size=%d)\r\n", Kind(), label, static_cast<int>(Spheres.size()));
    DumpIndent in(w);
    for (size_t i = 0; i < Spheres.size(); ++i)
        DumpLine(w, FormatStdText("[%d]", static_cast<int>(i)).c_str(),
                 FormatStdText("{%d, %f}", Spheres[i].boneIndex, Spheres[i].radius).c_str());
}

// HOOK, HAIR, HELM: name, value, position, orientation rows.

bool AttachmentPacket::Write(FileStream& s) {
    return WriteHeader(s) && io::PutName(s, Name, 32) && io::Put(s, Value) && io::Put(s, Position) &&
           io::Put(s, Orientation.rows[0]) && io::Put(s, Orientation.rows[1]) && io::Put(s, Orientation.rows[2]);
}

bool AttachmentPacket::Read(FileStream& s) {
    return ReadHeader(s) && s.SetField("Name") && io::GetName(s, Name, 32) && s.SetField("Value") &&
           io::Get(s, Value) && s.SetField("Position") && io::Get(s, Position) && s.SetField("Orientation") &&
           io::Get(s, Orientation.rows[0]) && io::Get(s, Orientation.rows[1]) && io::Get(s, Orientation.rows[2]);
}

// 92 is header 8, name 32, value 4, position 12 and three orientation rows of 12.
int32_t AttachmentPacket::Size(FileStream&) { return FileSize; }

void AttachmentPacket::DumpValueField(DumpWriter& w) const { DumpValue(w, "UnkInt1", Value); }

void HAIR::DumpValueField(DumpWriter& w) const { DumpValue(w, "eHairFlag", Value, HairFlagNames); }

void HELM::DumpValueField(DumpWriter& w) const { DumpValue(w, "eHELMFlag", Value, HelmFlagNames); }

void AttachmentPacket::Dump(DumpWriter& w, const char* label) {
    DumpStructHeading(w, Kind(), label);
    DumpIndent in(w);
    DumpValue(w, "Name", Name);
    // Virtual call: HAIR and HELM print the value through their name tables, while HOOK uses the
    // base version and prints a plain number.
    DumpValueField(w);
    DumpValue(w, "Position", Position);
    DumpValue(w, "Orientation", Orientation);
}

} // namespace NWN2
