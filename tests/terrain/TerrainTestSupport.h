// Terrain files built in code through the format layer's writer: a version
// 2.3 container whose tiles (TRRN) sit among packets of the kinds every real
// terrain file has and this library does not read (TRWH, ASWM, WATR, kept
// as opaque bytes).
#pragma once

#include "../import/ImportTestSupport.h"

#include "format/MDBFile.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tarnwick::test {

inline NWN2::MDBFile& MakeTerrainFile(NWN2::MDBFile& file) {
    file.major = NWN2::TerrainMajor;
    file.minor = NWN2::TerrainMinor;
    return file;
}

inline void AddOpaquePacket(NWN2::MDBFile& file, const char* type, std::vector<uint8_t> body) {
    auto packet = std::make_unique<NWN2::OpaquePacket>(type);
    packet->body = std::move(body);
    file.Add(std::move(packet));
}

inline NWN2::TVERT TileVertex(NWN2::Point3 position, NWN2::Point3 normal, std::array<uint8_t, 4> argb, NWN2::Point2 uv,
                              NWN2::Point2 wuv = {9, 9}) {
    NWN2::TVERT v;
    v.Position = position;
    v.Normal = normal;
    std::memcpy(v.ARGB.bytes, argb.data(), 4);
    v.UV = uv;
    v.wUV = wuv;
    return v;
}

// A tile with six texture slots (an empty name leaves a slot without
// texture) and the given tints.
inline NWN2::TRRN& AddTile(NWN2::MDBFile& file, const char* name, const std::array<const char*, 6>& textures,
                           const std::array<NWN2::Point3, 6>& tints = {}) {
    auto packet = std::make_unique<NWN2::TRRN>();
    std::strncpy(packet->TerrainName, name, 128);
    packet->Textures.assign(6, NWN2::TextureName{});
    packet->TexColor.assign(tints.begin(), tints.end());
    for (std::size_t i = 0; i < 6; ++i)
        std::strncpy(packet->Textures[i].data(), textures[i], 32);
    return *file.Add(std::move(packet));
}

// The tile the tests build: a quad of two triangles, a degenerate one and
// one naming a vertex past the list, each vertex with its own colour, alpha
// and texture coordinates; textures grass01, none, rock02 and three slots
// without texture.
inline NWN2::TRRN& AddQuadTile(NWN2::MDBFile& file, const char* name = "tile01") {
    NWN2::TRRN& t = AddTile(file, name, {"grass01", "", "rock02", "", "", ""},
                            {NWN2::Point3{0.5f, 0.6f, 0.7f}, NWN2::Point3{0.9f, 0.9f, 0.9f},
                             NWN2::Point3{0.1f, 0.2f, 0.3f}, NWN2::Point3{}, NWN2::Point3{}, NWN2::Point3{}});
    t.Verts = {
        TileVertex({0, 0, 0}, {0, 0, 1}, {128, 0, 64, 255}, {0.5f, 0.25f}),
        TileVertex({10, 0, 1}, {0, 0.6f, 0.8f}, {255, 10, 20, 30}, {1, 0}, {7, 7}),
        TileVertex({10, 10, 2}, {0, 0, 1}, {0, 255, 255, 255}, {1, 1}),
        TileVertex({0, 10, 0}, {0, -0.6f, 0.8f}, {64, 1, 2, 3}, {0, 1}),
    };
    t.Faces = {{{0, 1, 2}}, {{0, 2, 3}}, {{1, 1, 2}}, {{0, 3, 9}}};
    return t;
}

} // namespace tarnwick::test
