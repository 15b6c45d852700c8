/*
 * Reads, writes, measures and dumps a terrain tile. Read, Write and Size follow one file layout:
 * header, name, texture names, tint colours, vertex and face counts, vertices, faces, two
 * length-prefixed byte blocks, then grass blocks with their blades. A change to the layout must
 * therefore be made in all three. The number of texture slots is not stored in the tile but comes
 * from the stream's container, so the same tile can have a different size in another container.
 */
#include "format/TerrainPacket.h"

#include "format/DumpWriter.h"
#include "format/MDBFile.h"
#include "format/PacketIO.h"

namespace NWN2 {

// Read, Write and Size must all take the slot count from here, or every field after the texture
// names would shift.
uint32_t TRRN::TextureSlots(const FileStream& stream) {
    return (!stream.Container() || stream.Container()->major == 2) ? 6 : 4;
}

// Fields go one by one in file order, so padding in the struct cannot matter: 12 + 12 + 4 + 8 + 8
// = 44 bytes. WriteVertex must keep the same order.
static bool ReadVertex(FileStream& s, TVERT& v) {
    return io::Get(s, v.Position) && io::Get(s, v.Normal) && io::Get(s, v.ARGB.bytes) && io::Get(s, v.wUV) &&
           io::Get(s, v.UV);
}

static bool WriteVertex(FileStream& s, const TVERT& v) {
    return io::Put(s, v.Position) && io::Put(s, v.Normal) && io::Put(s, v.ARGB.bytes) && io::Put(s, v.wUV) &&
           io::Put(s, v.UV);
}

static bool ReadBlade(FileStream& s, BLADE& b) {
    return io::Get(s, b.Position) && io::Get(s, b.Normal) && io::Get(s, b.UVW);
}

static bool WriteBlade(FileStream& s, const BLADE& b) {
    return io::Put(s, b.Position) && io::Put(s, b.Normal) && io::Put(s, b.UVW);
}

// The blade count is checked by GetList against the bytes left at this point, separately for each
// grass block.
static bool ReadGrass(FileStream& s, GRAS& g) {
    uint32_t bladeCount = 0;
    return io::GetName(s, g.blockname, 32) && io::GetName(s, g.grastex, 32) && io::Get(s, bladeCount) &&
           io::GetList(s, g.blades, bladeCount, BLADE::FileSize, ReadBlade);
}

// On false the tile may be partly filled: members before the failing field are new, while later
// ones can still hold what an earlier read left.
bool TRRN::Read(FileStream& s) {
    if (!(ReadHeader(s) && s.SetField("TerrainName") && io::GetName(s, TerrainName, 128)))
        return false;
    s.SetField("Textures");
    uint32_t slots = TextureSlots(s);
    // Both lists get their full size first, because the loops below fill existing elements in
    // place.
    Textures.assign(slots, TextureName{});
    TexColor.assign(slots, Point3{});
    for (TextureName& name : Textures)
        if (!io::GetName(s, name.data(), 32))
            return false;
    for (Point3& colour : TexColor)
        if (!io::Get(s, colour))
            return false;
    uint32_t vertexCount = 0, faceCount = 0;
    if (!(s.SetField("vertex count") && io::Get(s, vertexCount) && s.SetField("face count") && io::Get(s, faceCount)))
        return false;
    s.SetField("Verts");
    if (!s.CanHold(vertexCount, TVERT::FileSize))
        return false;
    // Vertices and faces are checked together before either list is read, since each could fit
    // alone while both do not. The sum is made in 64 bits, where two 32-bit counts times these
    // small item sizes cannot wrap. The field name is set to "Faces" for this check and back to
    // "Verts" before the vertices are read.
    s.SetField("Faces");
    if (!s.CanHold(uint64_t(vertexCount) * TVERT::FileSize + uint64_t(faceCount) * Face::FileSize, 1))
        return false;
    s.SetField("Verts");
    if (!io::GetList(s, Verts, vertexCount, TVERT::FileSize, ReadVertex))
        return false;
    s.SetField("Faces");
    if (!io::GetList(s, Faces, faceCount, Face::FileSize, [](FileStream& st, Face& f) { return io::Get(st, f.v); }))
        return false;
    // One variable serves both blocks, as each length stands directly before its own bytes.
    uint32_t length = 0;
    s.SetField("dataBlock1");
    if (!(io::Get(s, length) && io::GetBytes(s, dataBlock1, length)))
        return false;
    s.SetField("dataBlock2");
    if (!(io::Get(s, length) && io::GetBytes(s, dataBlock2, length)))
        return false;
    uint32_t grassCount = 0;
    s.SetField("Grass");
    if (!io::Get(s, grassCount))
        return false;
    // Only the 68 bytes of a block without blades can be required in advance, so 10 grass blocks
    // need at least 680 bytes left; ReadGrass checks the blades.
    return io::GetList(s, Grass, grassCount, GRAS::MinFileSize, ReadGrass);
}

bool TRRN::Write(FileStream& s) {
    uint32_t slots = TextureSlots(s);
    // A tile read with 6 slots is refused by a container that calls for 4, and the reverse. This
    // and the count checks below come before the header, so a failure here writes nothing.
    if (Textures.size() != slots || TexColor.size() != slots)
        return false;
    if (Verts.size() > 0xffffffffu || Faces.size() > 0xffffffffu || dataBlock1.size() > 0xffffffffu ||
        dataBlock2.size() > 0xffffffffu || Grass.size() > 0xffffffffu)
        return false;
    if (!(WriteHeader(s) && io::PutName(s, TerrainName, 128)))
        return false;
    for (const TextureName& name : Textures)
        if (!io::PutName(s, name.data(), 32))
            return false;
    for (const Point3& colour : TexColor)
        if (!io::Put(s, colour))
            return false;
    if (!(io::Put(s, static_cast<uint32_t>(Verts.size())) && io::Put(s, static_cast<uint32_t>(Faces.size()))))
        return false;
    for (const TVERT& v : Verts)
        if (!WriteVertex(s, v))
            return false;
    for (const Face& f : Faces)
        if (!io::Put(s, f.v))
            return false;
    // An empty block is still written as a length of 0, which Read expects; only its bytes are
    // skipped.
    for (const std::vector<uint8_t>* block : {&dataBlock1, &dataBlock2}) {
        if (!io::Put(s, static_cast<uint32_t>(block->size())))
            return false;
        if (!block->empty() && s.Write(block->data(), block->size(), 1) != 1)
            return false;
    }
    if (!io::Put(s, static_cast<uint32_t>(Grass.size())))
        return false;
    for (const GRAS& g : Grass) {
        if (g.blades.size() > 0xffffffffu)
            return false;
        if (!(io::PutName(s, g.blockname, 32) && io::PutName(s, g.grastex, 32) &&
              io::Put(s, static_cast<uint32_t>(g.blades.size()))))
            return false;
        for (const BLADE& b : g.blades)
            if (!WriteBlade(s, b))
                return false;
    }
    return true;
}

// FixedSize is 8 for the header, 128 for the name and 5 × 4 for the counts and lengths, 156 in
// all. An empty tile with 6 slots adds 192 for names and 72 for colours, giving 420. A total above
// 0x7fffffff is returned as -1.
int32_t TRRN::Size(FileStream& s) {
    uint64_t slots = TextureSlots(s);
    uint64_t size = FixedSize + 32 * slots + 12 * slots + uint64_t(Verts.size()) * TVERT::FileSize +
                    uint64_t(Faces.size()) * Face::FileSize + dataBlock1.size() + dataBlock2.size();
    for (const GRAS& g : Grass)
        size += GRAS::MinFileSize + uint64_t(g.blades.size()) * BLADE::FileSize;
    return io::CheckedSize(size);
}

void TRRN::Dump(DumpWriter& w, const char* label) {
    DumpStructHeading(w, Kind(), label);
    DumpIndent in(w);
    DumpValue(w, "TerrainName", TerrainName);
    DumpArray(w, "Textures", Textures,
              [](DumpWriter& dw, const TextureName& name, const char* l) { DumpValue(dw, l, name.data()); });
    DumpArray(w, "TexColor", TexColor, [](DumpWriter& dw, const Point3& c, const char* l) { DumpValue(dw, l, c); });
    DumpArray(w, "verts", Verts, [](DumpWriter& dw, const TVERT& v, const char* l) {
        DumpStructHeading(dw, "TVERT", l);
        DumpIndent vin(dw);
        DumpValue(dw, "Position", v.Position);
        DumpValue(dw, "Normal", v.Normal);
        DumpValue(dw, "ARGB", v.ARGB);
        DumpValue(dw, "wUV", v.wUV);
        DumpValue(dw, "UV", v.UV);
    });
    DumpArray(w, "faces", Faces, [](DumpWriter& dw, const Face& f, const char* l) {
        DumpLineF(dw, l, "[%d, %d, %d]", f.v[0], f.v[1], f.v[2]);
    });
    DumpArray(w, "grass", Grass, [](DumpWriter& dw, const GRAS& g, const char* l) {
        DumpStructHeading(dw, "GRAS", l);
        DumpIndent gin(dw);
        DumpValue(dw, "blockname", g.blockname);
        DumpValue(dw, "grastex", g.grastex);
        DumpArray(dw, "blade", g.blades, [](DumpWriter& bw, const BLADE& b, const char* bl) {
            DumpStructHeading(bw, "VERT", bl);
            DumpIndent bin(bw);
            DumpValue(bw, "Position", b.Position);
            DumpValue(bw, "Normal", b.Normal);
            DumpValue(bw, "UVW", b.UVW);
        });
    });
}

} // namespace NWN2
