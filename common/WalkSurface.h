// The twelve walk-surface types of a walk mesh. A scene shows them as the
// material ids 0..11 of the walk mesh's faces (and the slots of its
// multi-material); a WALK packet stores them as each triangle's flag word.
// Bit 0x0001 marks a walkable triangle; bits 0x0008..0x2000 are the surface
// bits, material id k using 0x0008 << (k - 1); a word of 0 is "NoWalk".
#pragma once

#include <cstdint>

class MultiMtl;

struct WalkSurface {
    int materialId;           // face material id and multi-material slot
    const char* subName;      // the multi-material's name for the slot
    const char* materialName; // the sub-material's own name
    std::uint32_t surfaceBit; // 0 for NoWalk
    std::uint32_t flagWord;   // what the exporter writes: surface bit | walkable
    float colour[3];          // diffuse colour shown in the viewports
};

constexpr int kWalkSurfaceCount = 12;
constexpr std::uint32_t kWalkableBit = 0x0001;

// The height at which the exporter parks walk-mesh vertices below its limit
// (the importer puts vertices at or below it back at its own limit).
inline constexpr float kWalkDepthMark = -1000000.0f;

// The table, in material-id order.
extern const WalkSurface kWalkSurfaces[kWalkSurfaceCount];

// Flag word for a face's material id; ids outside 0..11 give NoWalk's word.
std::uint32_t WalkFlags(int materialId);

// Material id for a flag word: 0 for 0; 1 when only bits below 0x0008 are
// set; otherwise 1 + the position of the highest surface bit (so several
// surface bits take the highest, and bits above 0x2000 give ids above 11,
// which have no table row).
int WalkMaterialId(std::uint32_t flags);

// The twelve-surface multi-material (named `name`) of a walk mesh: slot k
// is surface k, named after it, with a faceted sub-material of the
// surface's colour and the given opacity.
MultiMtl* BuildWalkSurfaceMaterial(const char* name, float opacity);

// The surface a material's name gives: a surface name (NoWalk, Dirt, ...
// Puddles), with or without the "Walk" prefix, in any case; -1 for any
// other name.
int WalkSurfaceByName(const char* name);
