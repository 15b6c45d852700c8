// The auxiliary packets: WALK (walk mesh with a surface word per triangle),
// COLS (collision spheres on bones), and the attachment points HOOK, HAIR and
// HELM. Reading is safe on untrusted data: list counts are checked against
// the bytes left in the file before any list is sized.
#pragma once

#include "format/MDBPacket.h"
#include "format/Vectors.h"

#include <cstdint>
#include <vector>

namespace NWN2 {

// A walk-mesh triangle: three vertex indices and the surface type and flags.
struct WalkFace {
    static constexpr uint32_t FileSize = 10;
    uint16_t v[3] = {0, 0, 0};
    uint32_t flags = 0;
};

struct WALK : MDBPacket {
    char Name[33] = {};
    uint32_t uiFlags = 0; // material flag bits (MaterialFlagNames)
    std::vector<Point3> Verts;
    std::vector<WalkFace> Faces;

    WALK() : MDBPacket("WALK") {}
    [[nodiscard]] bool Write(FileStream& stream) override;
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
    void Dump(DumpWriter& writer, const char* label) override;
};

struct CollisionSphere {
    static constexpr uint32_t FileSize = 8;
    int32_t boneIndex = 0;
    float radius = 0.0f;
};

struct COLS : MDBPacket {
    std::vector<CollisionSphere> Spheres;

    COLS() : MDBPacket("COLS") {}
    [[nodiscard]] bool Write(FileStream& stream) override;
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
    void Dump(DumpWriter& writer, const char* label) override;
};

// The shared layout of HOOK, HAIR and HELM: name, a 32-bit value, position
// and a 3x3 orientation; always 92 bytes.
struct AttachmentPacket : MDBPacket {
    static constexpr uint32_t FileSize = 92;
    char Name[33] = {};
    // HOOK: an integer of unknown use ("UnkInt1"); HAIR: the hair flag
    // (HairFlagNames); HELM: the helm flag (HelmFlagNames).
    int32_t Value = 0;
    Point3 Position;
    Matrix3x3 Orientation;

    explicit AttachmentPacket(const char* typeCode) : MDBPacket(typeCode) {}
    [[nodiscard]] bool Write(FileStream& stream) override;
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
    void Dump(DumpWriter& writer, const char* label) override;

protected:
    virtual void DumpValueField(DumpWriter& writer) const;
};

struct HOOK : AttachmentPacket {
    HOOK() : AttachmentPacket("HOOK") {}
};

struct HAIR : AttachmentPacket {
    HAIR() : AttachmentPacket("HAIR") {}

protected:
    void DumpValueField(DumpWriter& writer) const override;
};

struct HELM : AttachmentPacket {
    HELM() : AttachmentPacket("HELM") {}

protected:
    void DumpValueField(DumpWriter& writer) const override;
};

} // namespace NWN2
