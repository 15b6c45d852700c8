// Commands that edit a scene file in place (or into another file): the
// scene read with its embedded images, and written back with them, so
// that an edit keeps every texture the file carried.
#pragma once

#include "gltf/GltfScene.h"

#include <filesystem>
#include <string>
#include <vector>

class Scene;

namespace tarnwick::app {

struct EditedScene {
    std::filesystem::path source;
    std::vector<gltf::Image> images; // the source's, kept for the write
};

// Reads `file` into `scene`. False with a message. Warnings go to standard
// error, each after "tarnwick COMMAND: " (`command` names the command).
bool LoadSceneForEdit(const std::filesystem::path& file, Scene& scene, EditedScene& edited, std::string* error,
                      const char* command);

// Writes the scene to `output` (the source when empty) in one step: a
// failure leaves any file there as it was. False with a message; warnings
// as LoadSceneForEdit's.
bool SaveEditedScene(Scene& scene, EditedScene& edited, const std::filesystem::path& output, std::string* error,
                     const char* command);

} // namespace tarnwick::app
