// The textures a model exported from a scene needs written for the game:
// every image a material of the scene uses that the game's places do not
// already hold as the named DDS or TGA with the same pixels (a new or an
// edited image) is written as NAME.dds into the model's folder or the
// user's override folder, DXT1 or DXT5 with a full mip chain (a normal
// map's mips kept unit).
//
// Everything is checked and encoded before anything is written, so a run
// either writes the model with every texture it needs or, when one of them
// cannot be written (no pixels, larger than the game loads, a side that is
// not a power of two, a name over 32 characters or one naming a folder),
// nothing: each such problem is one message naming the material.
//
// Images are read from the scene: embedded ones (a .glb's buffer views,
// data: URIs), and files beside a .gltf, which must lie inside the scene's
// folder (no "..", absolute paths or links leading out) and be regular
// files of at most kMaxTextureFileBytes. An image file that is not there
// leaves its texture a name only, as before (the check says whether the
// game has it).
#pragma once

#include "common/Environment.h"
#include "gltf/GltfDocument.h"
#include "textures/Textures.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::app {

// One texture to write.
struct TextureWrite {
    std::string name;     // the game's name, as the model's material names it
    std::string material; // the (first) material that uses it
    std::filesystem::path file;
    std::vector<std::uint8_t> dds;
    std::string kind; // "DXT1" or "DXT5"
    int width = 0, height = 0;
};

struct TexturePlan {
    std::vector<TextureWrite> writes;
    std::vector<std::string> errors; // "material 'M': texture 'T': what is wrong"
    std::vector<std::string> kept;   // names left alone: the game's places hold them as they are
};

// The plan for the scene `doc` read from `sceneFile`, writing into
// `folder`. `held` finds what the game's places hold (it is asked with
// gameFormatsOnly). The textures are encoded on up to `threads` threads
// (0: as many as the machine has); the bytes do not depend on how many.
// With `encode` false the plan finds the same errors but encodes nothing
// (its writes hold no bytes): what `check` needs to say whether an export
// would stop.
[[nodiscard]] TexturePlan PlanTextures(const gltf::Document& doc, const std::filesystem::path& sceneFile,
                                       const std::filesystem::path& folder, TextureFinder& held, unsigned threads = 0,
                                       bool encode = true);

// Writes the plan's textures, each file whole (beside it, then renamed
// over it). Empty on success, else the message of the first that failed.
[[nodiscard]] std::string WriteTextures(const TexturePlan& plan);

// The user's override folder: the configuration's [Environment] OverridePath when it is set,
// else the folder of [Environment] TexturePath named "override" (any case),
// as `tarnwick setup` writes it. Empty when neither says one.
[[nodiscard]] std::filesystem::path OverrideFolder(const EnvironmentTable& environment);

} // namespace tarnwick::app
