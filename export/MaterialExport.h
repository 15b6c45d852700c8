// A packet's material block from the host material of its faces: colours,
// specular numbers, and texture names from the map slots, completed by the
// game's companion textures (name_n, name_t, name_g or name_i beside the
// diffuse texture), stored as bare names without folder or extension.
#pragma once

#include "format/MeshPackets.h"

#include <string>

struct ExportContext;
class Mtl;
class StdMat2;

// The part of a bitmap that texture coordinates are squeezed into.
struct TextureCrop {
    float offsetU = 0.0f, offsetV = 0.0f;
    float width = 1.0f, height = 1.0f;
};

// The crop of the diffuse (else ambient) bitmap of a standard material, when
// its cropping is on and set to crop rather than place; the whole bitmap
// otherwise.
TextureCrop ReadTextureCrop(Mtl* material);

// The text that stands for one map slot that is on: the bitmap's file path,
// else the slot's map name.
std::string MapPath(StdMat2* material, int slot);

void ConvertMaterial(ExportContext& context, StdMat2* material, NWN2::Material& block);

// The file name of a path without its folder (either separator) and its
// image file extension (.dds, .tga ...; a name's other dots stay), cut to 32
// characters.
std::string TextureName(const std::string& path);
