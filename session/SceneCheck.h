// What the game will not load as a scene has it, found before a model is
// written: each finding names the node and says what to do.
//
//   - nodes whose packets would share a name once an editor's ".001"
//     suffix is taken off (both are listed);
//   - names over 32 characters (nodes, skeletons, textures): the model keeps
//     32; the finding says what the name becomes;
//   - names the game's code page (Windows-1252) cannot hold;
//   - vertices with more than 4 bone influences (the model keeps 4);
//   - bone indices beyond the skin's joints, and game bone indices past
//     255 (a skinned vertex names its bones by one byte: export refuses);
//   - negative bone weights (written as 0), weights that sum to more than
//     1 (scaled), vertices of a skinned mesh with no weight;
//   - more than 65,535 vertices in one mesh part (one material);
//   - textures a material names that are found neither beside the scene nor
//     where the configuration keeps the game's textures (only when such
//     places are configured);
//   - a skinned mesh that names no skeleton (custom property Skeleton or
//     skelfile);
//   - values that are not finite numbers (NaN, infinity) in transforms and
//     vertex data.
// The last and the vertex count stop an export; the others are what the
// model keeps of the scene.
#pragma once

#include "gltf/GltfDocument.h"
#include "textures/Textures.h"
#include "format/MDBLimits.h"

#include <set>
#include <string>
#include <vector>

namespace tarnwick::app {

inline constexpr std::size_t kModelNameLength = 32;
inline constexpr std::size_t kMaxInfluences = 4;
inline constexpr std::size_t kMaxModelVertices = NWN2::kMaxPacketVertices; // format/MDBLimits.h

struct CheckFinding {
    std::string node;    // the node (or material) it is about
    std::string problem; // what the game would get
    std::string fix;     // what to do
    // The exporter refuses the scene for it (values that are not numbers,
    // too many vertices): `check` calls it an error, export stops on it.
    bool stopsExport = false;
    std::string Text() const { return node + ": " + problem + "; " + fix; }
};

// `textures` looks the scene's texture names up (beside the scene, then the
// game's places); null, or `checkTextures` false, leaves textures unchecked.
// `provided`: the textures the run writes itself (by name), which need no
// finding.
std::vector<CheckFinding> CheckScene(const gltf::Document& doc, TextureFinder* textures, bool checkTextures = true,
                                     const std::set<std::string>* provided = nullptr);

} // namespace tarnwick::app
