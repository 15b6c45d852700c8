// TRRN: one tile of a TRN/TRX terrain file (container version 2.3): name,
// ground textures with tint colours, coloured vertices with two sets of
// texture coordinates, triangles, two opaque byte blocks, and grass blocks.
// Reading is safe on untrusted data: every count and block length is checked
// against the bytes left in the file before storage is sized.
#pragma once

#include "format/MDBPacket.h"
#include "format/Vertices.h"

#include <array>
#include <cstdint>
#include <vector>

namespace NWN2 {

// Terrain vertex: 44 bytes in the file.
struct TVERT {
    static constexpr uint32_t FileSize = 44;
    Point3 Position, Normal;
    Color4b ARGB; // byte 0 alpha, 1 blue, 2 green, 3 red
    Point2 wUV;
    Point2 UV; // the texture coordinates the importer uses
};

// Grass block: name, texture and blades.
struct GRAS {
    static constexpr uint32_t MinFileSize = 68; // without blades
    char blockname[33] = {};
    char grastex[33] = {};
    std::vector<BLADE> blades;
};

using TextureName = std::array<char, 33>;

struct TRRN : MDBPacket {
    static constexpr uint32_t FixedSize = 156; // header, name, counts, lengths
    char TerrainName[129] = {};
    std::vector<TextureName> Textures;
    std::vector<Point3> TexColor;
    std::vector<TVERT> Verts;
    std::vector<Face> Faces;
    std::vector<uint8_t> dataBlock1;
    std::vector<uint8_t> dataBlock2;
    std::vector<GRAS> Grass;

    TRRN() : MDBPacket("TRRN") {}
    [[nodiscard]] bool Write(FileStream& stream) override;
    [[nodiscard]] bool Read(FileStream& stream) override;
    int32_t Size(FileStream& stream) override;
    void Dump(DumpWriter& writer, const char* label) override;

    // Texture slots: 6 in a version 2 container or with no container, else 4.
    static uint32_t TextureSlots(const FileStream& stream);
};

} // namespace NWN2
