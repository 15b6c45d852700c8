/*
 * Reads, writes, sizes and dumps mesh packets through one template. The layout is header, name,
 * optional skeleton name, material, the two counts, the vertices and then the faces. What differs
 * between vertex types comes from the overloads of ReadVertex, WriteVertex and DumpVertex, picked
 * by the type of the vertex. Read, Write and Size must describe the same bytes, because
 * WriteMDBFile works out offsets and block sizes from Size before it calls Write.
 */
#include "format/MeshPackets.h"

#include "format/DumpWriter.h"
#include "format/PacketIO.h"

#include <memory>

namespace NWN2 {

bool Material::Read(FileStream& s) {
    // The order of the calls is the order in the file, and Write has to keep it. The chain stops
    // at the first failure, so the fields after it keep their old values.
    return io::GetName(s, DiffuseMap, 32) && io::GetName(s, NormalMap, 32) && io::GetName(s, TintMap, 32) &&
           io::GetName(s, GlowMap, 32) && io::Get(s, Kd) && io::Get(s, Ks) && io::Get(s, specularValue) &&
           io::Get(s, specularPower) && io::Get(s, uiFlags);
}

bool Material::Write(FileStream& s) const {
    return io::PutName(s, DiffuseMap, 32) && io::PutName(s, NormalMap, 32) && io::PutName(s, TintMap, 32) &&
           io::PutName(s, GlowMap, 32) && io::Put(s, Kd) && io::Put(s, Ks) && io::Put(s, specularValue) &&
           io::Put(s, specularPower) && io::Put(s, uiFlags);
}

void Material::Dump(DumpWriter& w, const char* label) const {
    DumpStructHeading(w, "Material", label);
    DumpIndent in(w);
    DumpValue(w, "DiffuseMap", DiffuseMap);
    DumpValue(w, "NormalMap", NormalMap);
    DumpValue(w, "TintMap", TintMap);
    DumpValue(w, "GlowMap", GlowMap);
    DumpValue(w, "Kd", Kd);
    DumpValue(w, "Ks", Ks);
    DumpValue(w, "specularValue", specularValue);
    DumpValue(w, "specularPower", specularPower);
    DumpFlags(w, "uiFlags", uiFlags, MaterialFlagNames);
}

// Per-format field order, dump and size.
static bool ReadVertex(FileStream& s, VERT& v) {
    // Tangent and binormal come before the texture coordinates in the file. A change here needs
    // the same change in WriteVertex and in VERT::FileSize.
    return io::Get(s, v.Position) && io::Get(s, v.Normal) && io::Get(s, v.Tangent) && io::Get(s, v.Binormal) &&
           io::Get(s, v.UVW);
}
static bool WriteVertex(FileStream& s, const VERT& v) {
    return io::Put(s, v.Position) && io::Put(s, v.Normal) && io::Put(s, v.Tangent) && io::Put(s, v.Binormal) &&
           io::Put(s, v.UVW);
}
static void DumpVertex(DumpWriter& w, const VERT& v, const char* label) {
    DumpStructHeading(w, "VERT", label);
    DumpIndent in(w);
    DumpValue(w, "Position", v.Position);
    DumpValue(w, "Normal", v.Normal);
    DumpValue(w, "Tangent", v.Tangent);
    DumpValue(w, "Binormal", v.Binormal);
    DumpValue(w, "UVW", v.UVW);
}

static bool ReadVertex(FileStream& s, SVERT& v) {
    // The bone weights and indices stand between the normal and the tangent, while the bone count
    // closes the vertex.
    return io::Get(s, v.Position) && io::Get(s, v.Normal) && io::Get(s, v.BoneWeights) && io::Get(s, v.BoneIndex) &&
           io::Get(s, v.Tangent) && io::Get(s, v.Binormal) && io::Get(s, v.UVW) && io::Get(s, v.BoneCount);
}
static bool WriteVertex(FileStream& s, const SVERT& v) {
    return io::Put(s, v.Position) && io::Put(s, v.Normal) && io::Put(s, v.BoneWeights) && io::Put(s, v.BoneIndex) &&
           io::Put(s, v.Tangent) && io::Put(s, v.Binormal) && io::Put(s, v.UVW) && io::Put(s, v.BoneCount);
}
static void DumpVertex(DumpWriter& w, const SVERT& v, const char* label) {
    DumpStructHeading(w, "SVERT", label);
    DumpIndent in(w);
    DumpValue(w, "Position", v.Position);
    DumpValue(w, "Normal", v.Normal);
    DumpValue(w, "BoneWeights", v.BoneWeights);
    DumpArrayHeading(w, "BoneIndex", 4);
    {
        DumpIndent bones(w);
        // All four slots are shown, whatever BoneCount says.
        for (int i = 0; i < 4; ++i)
            DumpValue(w, FormatStdText("[%d]", i).c_str(), v.BoneIndex[i]);
    }
    DumpValue(w, "Tangent", v.Tangent);
    DumpValue(w, "Binormal", v.Binormal);
    DumpValue(w, "UVW", v.UVW);
    DumpValue(w, "BoneCount", v.BoneCount);
}

static bool ReadVertex(FileStream& s, CVERT& v) {
    return io::Get(s, v.Position) && io::Get(s, v.Normal) && io::Get(s, v.UVW);
}
static bool WriteVertex(FileStream& s, const CVERT& v) {
    return io::Put(s, v.Position) && io::Put(s, v.Normal) && io::Put(s, v.UVW);
}
static void DumpVertex(DumpWriter& w, const CVERT& v, const char* label) {
    DumpStructHeading(w, "VERT", label);
    DumpIndent in(w);
    DumpValue(w, "Position", v.Position);
    DumpValue(w, "Normal", v.Normal);
    DumpValue(w, "UVW", v.UVW);
}

static void DumpFace(DumpWriter& w, const Face& f, const char* label) {
    DumpLineF(w, label, "[%d, %d, %d]", f.v[0], f.v[1], f.v[2]);
}

template <typename V>
bool MeshPacket<V>::Write(FileStream& s) {
    // Null means that this mesh class has no skeleton name; the field is then neither written,
    // read nor counted in Size.
    char* skeleton = SkeletonField();
    uint32_t vertexCount = static_cast<uint32_t>(Verts.size());
    uint32_t faceCount = static_cast<uint32_t>(Faces.size());
    // Tested before the first write, so a list too long for its count leaves no partial packet. No
    // stream failure is recorded, and WriteMDBFile reports the packet as too large.
    if (Verts.size() > 0xffffffffu || Faces.size() > 0xffffffffu)
        return false;
    if (!(WriteHeader(s) && s.SetField("Name") && io::PutName(s, Name, 32) && s.SetField("Skeleton") &&
          (!skeleton || io::PutName(s, skeleton, 32)) && s.SetField("Mtl") && Mtl.Write(s) &&
          s.SetField("vertex count") && io::Put(s, vertexCount) && s.SetField("face count") && io::Put(s, faceCount)))
        return false;
    s.SetField("Verts");
    for (const V& v : Verts)
        if (!WriteVertex(s, v))
            return false;
    s.SetField("Faces");
    for (const Face& f : Faces)
        if (!io::Put(s, f.v))
            return false;
    return true;
}

template <typename V>
bool MeshPacket<V>::Read(FileStream& s) {
    char* skeleton = SkeletonField();
    uint32_t vertexCount = 0, faceCount = 0;
    if (!(ReadHeader(s) && s.SetField("Name") && io::GetName(s, Name, 32) && s.SetField("Skeleton") &&
          (!skeleton || io::GetName(s, skeleton, 32)) && s.SetField("Mtl") && Mtl.Read(s) &&
          s.SetField("vertex count") && io::Get(s, vertexCount) && s.SetField("face count") && io::Get(s, faceCount)))
        return false;
    // Both lists must fit in what is left of the file.
    uint64_t needed = uint64_t(vertexCount) * V::FileSize + uint64_t(faceCount) * Face::FileSize;
    // The field is set before each check so that the error names the list that does not fit. With
    // 1000 bytes left, 900 bytes of vertices pass alone, but 200 bytes of faces bring the sum to
    // 1100 and fail under "Faces". Both checks come before either list is filled.
    s.SetField("Verts");
    if (!s.CanHold(vertexCount, V::FileSize))
        return false;
    s.SetField("Faces");
    if (!s.CanHold(needed, 1))
        return false;
    // The check above left "Faces" as the field, so it is set back for errors while reading
    // vertices.
    s.SetField("Verts");
    if (!io::GetList(s, Verts, vertexCount, V::FileSize, [](FileStream& st, V& v) { return ReadVertex(st, v); }))
        return false;
    s.SetField("Faces");
    return io::GetList(s, Faces, faceCount, Face::FileSize, [](FileStream& st, Face& f) { return io::Get(st, f.v); });
}

template <typename V>
int32_t MeshPacket<V>::Size(FileStream&) {
    // These are the header, the name, the skeleton name if present, the material and two 4-byte
    // counts. An empty mesh without skeleton takes 48 bytes plus the material. The 64-bit sum
    // keeps large lists from wrapping before CheckedSize tests the result.
    uint64_t fixed = 8 + 32 + (SkeletonField() ? 32 : 0) + Material::FileSize + 8;
    return io::CheckedSize(fixed + uint64_t(Verts.size()) * V::FileSize + uint64_t(Faces.size()) * Face::FileSize);
}

template <typename V>
void MeshPacket<V>::Dump(DumpWriter& w, const char* label) {
    DumpStructHeading(w, Kind(), label);
    DumpIndent in(w);
    DumpValue(w, "Name", Name);
    if (char* skeleton = SkeletonField())
        DumpValue(w, "Skeleton", skeleton);
    Mtl.Dump(w, "mtl");
    // DumpVertex is overloaded, so a lambda with the exact vertex type makes the choice; DumpFace
    // has one form and is passed directly.
    DumpArray(w, "verts", Verts, [](DumpWriter& dw, const V& v, const char* l) { DumpVertex(dw, v, l); });
    DumpArray(w, "faces", Faces, DumpFace);
}

// The template's bodies are in this source file, so other files can link only to the forms
// instantiated here. A new vertex type needs its three overloads, a FileSize and a line here.
template struct MeshPacket<VERT>;
template struct MeshPacket<SVERT>;
template struct MeshPacket<CVERT>;

MeshPtr CreateMesh(const char* typeCode) {
    // Knows only the four mesh types; codes such as "WALK" that CreatePacket accepts give null
    // here. A new mesh type has to be added to both functions.
    FourCC code(typeCode);
    if (code.Is("RIGD"))
        return MeshPtr(new RIGD);
    if (code.Is("SKIN"))
        return MeshPtr(new SKIN);
    if (code.Is("COL2"))
        return MeshPtr(new COL2);
    if (code.Is("COL3"))
        return MeshPtr(new COL3);
    return nullptr;
}

} // namespace NWN2
