// Vertex formats of the mesh packets and the vertex interface shared by all
// of them, so that the exporter and the importer handle every mesh alike.
#pragma once

#include "format/Vectors.h"

#include <cstdint>

namespace NWN2 {

// The vertex interface. Collision vertices and grass blades have no tangent
// space: their GetBinormal and GetTangent raise "Function not supported.".
struct IVERT {
    virtual Point3& GetPosition() = 0;
    virtual Point3& GetNormal() = 0;
    virtual Point3& GetUVW() = 0;
    virtual bool HasTangentSpace() const = 0;
    virtual Point3& GetBinormal() = 0;
    virtual Point3& GetTangent() = 0;

protected:
    ~IVERT() = default;
};

// Vertex of RIGD: 60 bytes in the file.
struct VERT final : IVERT {
    static constexpr uint32_t FileSize = 60;
    Point3 Position, Normal, Tangent, Binormal, UVW;

    Point3& GetPosition() override { return Position; }
    Point3& GetNormal() override { return Normal; }
    Point3& GetUVW() override { return UVW; }
    bool HasTangentSpace() const override { return true; }
    Point3& GetBinormal() override { return Binormal; }
    Point3& GetTangent() override { return Tangent; }
};

// Vertex of SKIN: 84 bytes in the file.
struct SVERT final : IVERT {
    static constexpr uint32_t FileSize = 84;
    Point3 Position, Normal;
    Point4 BoneWeights;                  // weights of up to four bones
    uint8_t BoneIndex[4] = {0, 0, 0, 0}; // the bone of each weight
    Point3 Tangent, Binormal, UVW;
    float BoneCount = 4.0f;

    Point3& GetPosition() override { return Position; }
    Point3& GetNormal() override { return Normal; }
    Point3& GetUVW() override { return UVW; }
    bool HasTangentSpace() const override { return true; }
    Point3& GetBinormal() override { return Binormal; }
    Point3& GetTangent() override { return Tangent; }
};

// Vertex of COL2 and COL3: 36 bytes in the file.
struct CVERT final : IVERT {
    static constexpr uint32_t FileSize = 36;
    Point3 Position, Normal, UVW;

    Point3& GetPosition() override { return Position; }
    Point3& GetNormal() override { return Normal; }
    Point3& GetUVW() override { return UVW; }
    bool HasTangentSpace() const override { return false; }
    Point3& GetBinormal() override; // raises "Function not supported."
    Point3& GetTangent() override;  // raises "Function not supported."
};

// Grass blade of the terrain packet: the layout of CVERT.
struct BLADE final : IVERT {
    static constexpr uint32_t FileSize = 36;
    Point3 Position, Normal, UVW;

    Point3& GetPosition() override { return Position; }
    Point3& GetNormal() override { return Normal; }
    Point3& GetUVW() override { return UVW; }
    bool HasTangentSpace() const override { return false; }
    Point3& GetBinormal() override; // raises "Function not supported."
    Point3& GetTangent() override;  // raises "Function not supported."
};

// A triangle: three vertex indices as stored, never checked or reordered.
struct Face {
    static constexpr uint32_t FileSize = 6;
    uint16_t v[3] = {0, 0, 0};
};

} // namespace NWN2
