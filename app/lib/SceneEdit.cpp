/*
 * Carries a scene file through an edit: the load fills the scene and records its path and images
 * in an EditedScene, which the save then uses up, so the load must come first.
 */
#include "app/lib/SceneEdit.h"

#include "app/lib/SceneFiles.h"
#include "app/lib/SceneTextures.h"

namespace tarnwick::app {

bool LoadSceneForEdit(const std::filesystem::path& file, Scene& scene, EditedScene& edited, std::string* error,
                      std::vector<std::string>* warnings) {
    edited.source = file;
    const auto loaded = LoadScene(file, scene, &edited.images);
    // Passed on before the failure check, so a failed load still reports its warnings.
    warnings->insert(warnings->end(), loaded.warnings.begin(), loaded.warnings.end());
    if (!loaded) {
        *error = loaded.error;
        return false;
    }
    return true;
}

bool SaveEditedScene(Scene& scene, EditedScene& edited, const std::filesystem::path& output, std::string* error,
                     std::vector<std::string>* warnings) {
    // An empty output means writing back over the loaded file.
    const std::filesystem::path target = output.empty() ? edited.source : output;
    SceneTextures textures({edited.source});
    textures.AddSceneImages(std::move(edited.images), edited.source.string());
    // The EditedScene holds no images from here on; another save needs a fresh load to include
    // them.
    edited.images.clear();
    auto saved = SaveScene(scene, target, textures.Options());
    for (const auto& w : textures.TakeWarnings())
        saved.warnings.push_back(w);
    warnings->insert(warnings->end(), saved.warnings.begin(), saved.warnings.end());
    if (!saved) {
        *error = saved.error;
        return false;
    }
    return true;
}

} // namespace tarnwick::app
