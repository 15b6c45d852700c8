// The textures of a scene written from a model (or from another scene):
// looked for beside it and where the configuration's [Environment] says
// the game keeps its textures (TexturePath: folders, TextureZip: zip
// archives, both ";"-separated lists), and handed to the glTF writer as
// PNG images.
#pragma once

#include "gltf/GltfScene.h"
#include "textures/Textures.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::app {

class SceneTextures {
public:
    // Textures of `sources` (models, or a scene file), looked for beside
    // each of them, then through the lists of the configuration file in use
    // (none when there is no such file).
    explicit SceneTextures(const std::vector<std::filesystem::path>& sources);

    // A source scene's embedded images (as LoadScene hands them over), found
    // before anything else so that they carry over; `scene` names the file
    // in warnings.
    void AddSceneImages(std::vector<gltf::Image> images, const std::string& scene);

    // Writer options that look textures up through this finder.
    gltf::WriteOptions Options();

    // What the lookups found wrong (a texture that does not decode, an
    // archive entry that fails its check), each once.
    std::vector<std::string> TakeWarnings();

private:
    TextureFinder finder_;
    std::map<std::string, gltf::TextureImage> embedded_; // by lower-case name
    std::vector<std::string> warnings_;
};

} // namespace tarnwick::app
