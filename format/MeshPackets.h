// The mesh packets RIGD, SKIN, COL2 and COL3: a name, a material block, and
// lists of vertices and triangles. Each also offers the mesh interface IMESH.
//
// Reading is safe on untrusted data: the vertex and face counts are checked
// against the bytes left in the file before any list is sized, and any short
// read fails the packet.
#pragma once

#include "format/MDBPacket.h"
#include "format/Vertices.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace NWN2 {

// The material block: 164 bytes in the file, the same in all four packets.
struct Material {
    static constexpr uint32_t FileSize = 164;
    char DiffuseMap[33] = {};
    char NormalMap[33] = {};
    char TintMap[33] = {};
    char GlowMap[33] = {};
    Point3 Kd{0.6f, 0.6f, 0.6f};
    Point3 Ks{1.0f, 1.0f, 1.0f};
    float specularValue = 0.0f;
    float specularPower = 5.0f;
    uint32_t uiFlags = 0; // material flag bits (MaterialFlagNames)

    [[nodiscard]] bool Read(FileStream& stream);
    [[nodiscard]] bool Write(FileStream& stream) const;
    void Dump(DumpWriter& writer, const char* label) const;
};

// The mesh interface shared by the four mesh packets.
struct IMESH {
    virtual MDBPacket* GetPacket() = 0;
    virtual char* GetName() = 0; // 33 characters, NUL-terminated
    virtual bool HasMaterial() = 0;
    virtual Material* GetMaterial() = 0;
    virtual size_t GetVertexCount() = 0;
    // Resizes the vertex list, new places holding a new vertex of the format.
    virtual void SetVertexCount(size_t count) = 0;
    virtual IVERT& GetVertex(size_t index) = 0;
    virtual std::vector<Face>& GetFaces() = 0;

protected:
    ~IMESH() = default;
};

// The common body of the mesh packets over their vertex format. Layout after
// the packet header: name (32), [skeleton (32)], material (164), vertex count,
// face count, the vertices, the faces.
template <typename V>
struct MeshPacket : MDBPacket, IMESH {
    char Name[33] = {};
    Material Mtl;
    std::vector<V> Verts;
    std::vector<Face> Faces;

    explicit MeshPacket(const char* typeCode) : MDBPacket(typeCode) {}

    [[nodiscard]] bool Write(FileStream& stream) override;
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
    void Dump(DumpWriter& writer, const char* label) override;

    MDBPacket* GetPacket() override { return this; }
    char* GetName() override { return Name; }
    bool HasMaterial() override { return true; }
    Material* GetMaterial() override { return &Mtl; }
    size_t GetVertexCount() override { return Verts.size(); }
    void SetVertexCount(size_t count) override { Verts.resize(count); }
    IVERT& GetVertex(size_t index) override { return Verts.at(index); }
    std::vector<Face>& GetFaces() override { return Faces; }

protected:
    // The skeleton name field of SKIN; null for the others.
    virtual char* SkeletonField() { return nullptr; }
};

struct RIGD : MeshPacket<VERT> {
    RIGD() : MeshPacket("RIGD") {}
};

struct SKIN : MeshPacket<SVERT> {
    char Skeleton[33] = {}; // the skeleton the mesh is skinned to
    SKIN() : MeshPacket("SKIN") {}

protected:
    char* SkeletonField() override { return Skeleton; }
};

struct COL2 : MeshPacket<CVERT> {
    COL2() : MeshPacket("COL2") {}
};

struct COL3 : MeshPacket<CVERT> {
    COL3() : MeshPacket("COL3") {}
};

extern template struct MeshPacket<VERT>;
extern template struct MeshPacket<SVERT>;
extern template struct MeshPacket<CVERT>;

// Owns a mesh packet through its IMESH view: the packet goes with it.
struct MeshDeleter {
    void operator()(IMESH* mesh) const { delete mesh->GetPacket(); }
};
using MeshPtr = std::unique_ptr<IMESH, MeshDeleter>;

// The packet of `mesh`, handed to an owner of packets (a model's list).
inline std::unique_ptr<MDBPacket> ReleasePacket(MeshPtr mesh) {
    return std::unique_ptr<MDBPacket>(mesh ? mesh.release()->GetPacket() : nullptr);
}

// A new RIGD, SKIN, COL2 or COL3 from its type code as IMESH; null for any
// other code.
MeshPtr CreateMesh(const char* typeCode);

} // namespace NWN2
