/*
 * Supplies the glTF writer with textures as PNG. Images embedded in a source scene are decoded
 * once and kept under their lower-case names; the writer's callback tries those first and then
 * asks the TextureFinder, which is set up from the source folders and the configuration. Warnings
 * from both are held until TakeWarnings.
 */
#include "session/SceneTextures.h"

#include "session/UserConfig.h"
#include "common/Environment.h"
#include "format/NoCase.h"
#include "format/TextureNames.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::app {

namespace {

// The first source's folder, the other sources' folders, then the
// configuration's folders and archives.
TextureFinder ConfiguredFinder(const std::vector<std::filesystem::path>& sources) {
    std::string folders, archives;
    if (const auto config = ConfigFileInUse()) {
        const EnvironmentTable environment = LoadEnvironment(*config);
        folders = LookupEnvironment(environment, "TexturePath");
        archives = LookupEnvironment(environment, "TextureZip");
    }
    std::vector<std::filesystem::path> searched;
    // The first source's folder is passed on separately, and repeats are dropped: sources a/x,
    // b/y, a/z, b/w add just b.
    for (std::size_t i = 1; i < sources.size(); ++i) {
        const auto folder = sources[i].parent_path();
        if (folder != sources[0].parent_path() && std::find(searched.begin(), searched.end(), folder) == searched.end())
            searched.push_back(folder);
    }
    for (auto& f : SplitPathList(folders))
        searched.push_back(std::move(f));
    return TextureFinder(sources.empty() ? std::filesystem::path() : sources[0].parent_path(), std::move(searched),
                         SplitPathList(archives));
}

} // namespace

SceneTextures::SceneTextures(const std::vector<std::filesystem::path>& sources) : finder_(ConfiguredFinder(sources)) {}

void SceneTextures::AddSceneImages(std::vector<gltf::Image> images, const std::string& scene) {
    for (gltf::Image& im : images) {
        // Without bytes there is nothing to embed, and without a name no lookup could reach the
        // image.
        if (im.data.empty() || im.name.empty())
            continue;
        Rgba8Image pixels;
        std::string why;
        if (!DecodeImage(im.data, scene + ": image '" + im.name + "'", pixels, why)) {
            warnings_.push_back(why);
            continue;
        }
        gltf::TextureImage out;
        out.hasAlpha = pixels.HasAlpha();
        // PNG stays as it is; other kinds are written again as PNG.
        static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        if (im.data.size() >= 8 && std::equal(kPng, kPng + 8, im.data.begin()))
            out.png = std::move(im.data);
        else
            out.png = EncodePng(std::move(pixels));
        // emplace keeps the first of two images whose names differ only in case.
        embedded_.emplace(Lower(im.name), std::move(out));
    }
}

gltf::WriteOptions SceneTextures::Options() {
    gltf::WriteOptions options;
    // The callback holds this object's address, so the SceneTextures must outlive the options.
    options.findTexture = [this](const std::string& name) -> std::optional<gltf::TextureImage> {
        // The full name goes first, so an image stored with its extension wins over one stored
        // without.
        for (const std::string& key : {Lower(name), Lower(WithoutImageExtension(name))})
            if (auto it = embedded_.find(key); it != embedded_.end())
                return it->second;
        std::optional<FoundTexture> found = finder_.FindAsPng(name);
        if (!found)
            return std::nullopt;
        return gltf::TextureImage{std::vector<unsigned char>(found->png->begin(), found->png->end()), found->hasAlpha};
    };
    return options;
}

std::vector<std::string> SceneTextures::TakeWarnings() {
    std::vector<std::string> all = std::move(warnings_);
    // A moved-from vector has no promised content; clearing it keeps old warnings out of the next
    // call.
    warnings_.clear();
    for (auto& w : finder_.TakeWarnings())
        all.push_back(std::move(w));
    return all;
}

} // namespace tarnwick::app
