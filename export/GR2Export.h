// A scene's skeletons and animations as Granny files the game reads: the
// skeleton of each skin the scene binds (or of each bone tree no skin
// binds), as NAME_skel.gr2 (NAME.gr2 when NAME already ends in "_skel"),
// and each animation clip as its own file named after the clip. Bones go
// from the scene's units (metres, or what a bone's "GR2UnitScale" says) to
// the game's centimetres; the axes are the game's (Z up) in both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Scene;

namespace tarnwick::exporter {

struct GR2OutputFile {
    std::string name; // a plain file name: no folder
    std::vector<std::uint8_t> bytes;
};

struct GR2ExportResult {
    std::vector<GR2OutputFile> files;
    std::vector<std::string> warnings;
    // Empty on success; otherwise one sentence naming the skin, joint or
    // animation at fault, and `files` is empty.
    std::string error;
    bool ok() const { return error.empty(); }
};

// The Granny files of `scene`. `sourceName` (the scene file's name) is
// recorded as the source of animations that name none of their own; a
// skeleton file names itself, so that every scene holding one skeleton
// writes the same bytes for it.
GR2ExportResult BuildGR2Files(Scene& scene, const std::string& sourceName);

// Whether the scene holds a skeleton or an animation clip to write.
bool HasGR2Content(Scene& scene);
// Whether the scene holds anything a model is made of: a mesh, a sphere, or
// a helper tagged with a packet type (hook, hair, helm).
bool HasModelContent(Scene& scene);

} // namespace tarnwick::exporter
