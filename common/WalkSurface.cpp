/*
 * Holds the table of walk surfaces and converts between material ids, flag words and names, and
 * builds a multi-material with one sub-material per row.
 */
#include "common/WalkSurface.h"

#include "host/Material.h"
#include "format/NoCase.h"

#include <bit>
#include <strings.h>

// 0.8 and 0.3 are the single-precision values 0x3f4ccccd and 0x3e99999a.
const WalkSurface kWalkSurfaces[kWalkSurfaceCount] = {
    {0, "NoWalk", "NoWalk", 0x0000, 0x0000, {0.8f, 0.8f, 0.8f}},
    {1, "Dirt", "WalkDirt", 0x0008, 0x0009, {0.0f, 0.0f, 1.0f}},
    {2, "Grass", "WalkGrass", 0x0010, 0x0011, {0.0f, 1.0f, 0.0f}},
    {3, "Stone", "WalkStone", 0x0020, 0x0021, {1.0f, 0.0f, 0.0f}},
    {4, "Wood", "WalkWood", 0x0040, 0x0041, {1.0f, 0.0f, 1.0f}},
    {5, "Carpet", "WalkCarpet", 0x0080, 0x0081, {1.0f, 1.0f, 0.0f}},
    {6, "Metal", "WalkMetal", 0x0100, 0x0101, {0.0f, 1.0f, 1.0f}},
    {7, "Swamp", "WalkSwamp", 0x0200, 0x0201, {0.8f, 0.3f, 0.0f}},
    {8, "Mud", "WalkMud", 0x0400, 0x0401, {0.8f, 0.0f, 0.3f}},
    {9, "Leaves", "WalkLeaves", 0x0800, 0x0801, {0.0f, 0.8f, 0.3f}},
    {10, "Water", "WalkWater", 0x1000, 0x1001, {0.0f, 0.3f, 0.8f}},
    {11, "Puddles", "WalkPuddles", 0x2000, 0x2001, {0.3f, 0.3f, 0.8f}},
};

// Ids outside the table count as 0, NoWalk.
std::uint32_t WalkFlags(int materialId) {
    if (materialId < 0 || materialId >= kWalkSurfaceCount)
        materialId = 0;
    return kWalkSurfaces[materialId].flagWord;
}

int WalkMaterialId(std::uint32_t flags) {
    if (flags == 0)
        return 0;
    // Drops the low three bits, so 0x0008 and 0x0009 both give 1.
    const std::uint32_t surface = flags >> 3;
    if (surface == 0)
        return 1;
    // The highest set bit decides: 0x0101 becomes 0x20, bit 5, so the id is 6, Metal. Bits above
    // 0x2000 give ids past the table, so check before indexing.
    return 1 + (31 - std::countl_zero(surface));
}

int WalkSurfaceByName(const char* name) {
    if (name == nullptr)
        return -1;
    for (const WalkSurface& row : kWalkSurfaces) {
        if (tarnwick::EqualNoCase(name, row.subName))
            return row.materialId;
        // Accepts the prefixed form too: "WalkMud" is compared from "Mud" and gives 8. The prefix
        // test comes first so that name + 4 stays inside the text.
        if (tarnwick::StartsWithNoCase(name, "Walk") && tarnwick::EqualNoCase(name + 4, row.subName))
            return row.materialId;
    }
    return -1;
}

MultiMtl* BuildWalkSurfaceMaterial(const char* name, float opacity) {
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetName(name);
    // Empties the new material so that no default sub-materials remain beside the table's.
    multi->SetNumSubMtls(0);
    for (const WalkSurface& row : kWalkSurfaces) {
        StdMat2* sub = NewDefaultStdMat();
        if (sub == nullptr)
            continue;
        sub->SetName(row.materialName);
        sub->SetFaceted(TRUE);
        sub->SetDiffuse(Color(row.colour[0], row.colour[1], row.colour[2]), 0);
        sub->SetOpacity(opacity, 0);
        // Placed by material id, not by a running count, so a skipped row does not shift the
        // others.
        multi->SetSubMtlAndName(row.materialId, sub, row.subName);
    }
    return multi;
}
