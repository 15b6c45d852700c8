/*
 * Brackets the edit of a scene file: LoadSceneForEdit fills the scene and an EditedScene, and
 * SaveEditedScene needs that same EditedScene to find the source path and the embedded images
 * again. Warnings are printed before success is tested, so they also show when the command fails.
 */
#include "session/SceneEdit.h"

#include "session/SceneFiles.h"
#include "session/SceneTextures.h"

#include <cstdio>

namespace tarnwick::app {
namespace {

void PrintWarnings(const char* command, const std::vector<std::string>& warnings) {
    for (const auto& w : warnings)
        std::fprintf(stderr, "tarnwick %s: %s\n", command, w.c_str());
}

} // namespace

bool LoadSceneForEdit(const std::filesystem::path& file, Scene& scene, EditedScene& edited, std::string* error,
                      const char* command) {
    edited.source = file;
    const auto loaded = LoadScene(file, scene, &edited.images);
    PrintWarnings(command, loaded.warnings);
    if (!loaded) {
        *error = loaded.error;
        return false;
    }
    return true;
}

bool SaveEditedScene(Scene& scene, EditedScene& edited, const std::filesystem::path& output, std::string* error,
                     const char* command) {
    const std::filesystem::path target = output.empty() ? edited.source : output;
    SceneTextures textures({edited.source});
    textures.AddSceneImages(std::move(edited.images), edited.source.string());
    // The images were moved into the finder, so one EditedScene carries them through one save; a
    // second save would find none here.
    edited.images.clear();
    auto saved = SaveScene(scene, target, textures.Options());
    // Taken after SaveScene because the texture lookups run inside it.
    for (const auto& w : textures.TakeWarnings())
        saved.warnings.push_back(w);
    PrintWarnings(command, saved.warnings);
    if (!saved) {
        *error = saved.error;
        return false;
    }
    return true;
}

} // namespace tarnwick::app
