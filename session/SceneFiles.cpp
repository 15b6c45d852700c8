/*
 * Moves scenes between disk and memory in two steps each way, with a gltf::Document in between:
 * file to document to Scene on load, and the reverse on save. The extension is tested before
 * anything is read, mapped or emptied. Warnings of both steps are joined in the order the steps
 * ran, and both public savers go through one Save.
 */
#include "session/SceneFiles.h"

#include "gltf/GltfScene.h"

#include "host/Scene.h"
#include "platform/MemoryBudget.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::app {

namespace {

std::string Extension(const std::filesystem::path& file) { return Lower(file.extension().string()); }

} // namespace

bool IsSceneFile(const std::filesystem::path& file) {
    const std::string e = Extension(file);
    return e == ".gltf" || e == ".glb";
}

IoResult LoadScene(const std::filesystem::path& file, Scene& scene, std::vector<gltf::Image>* images) {
    IoResult result;
    if (!IsSceneFile(file)) {
        result.Fail(ErrorKind::Unsupported, file.string() + ": not a scene file (the program reads .gltf and .glb)",
                    file.string());
        return result;
    }
    gltf::Document doc;
    result = gltf::ReadGltfDocument(file, doc);
    if (!result.ok())
        return result;
    IoResult made = gltf::DocumentToScene(doc, scene, file.string());
    // Only the error and failure are copied over from the second step, so the reader's warnings
    // survive a failed mapping.
    result.warnings.insert(result.warnings.end(), made.warnings.begin(), made.warnings.end());
    if (!made.ok()) {
        result.error = made.error;
        result.failure = made.failure;
        return result;
    }
    scene.SetFilePath(file.string());
    // Moved out last, once DocumentToScene has used the document.
    if (images)
        *images = std::move(doc.images);
    return result;
}

namespace {
IoResult Save(Scene& scene, const std::filesystem::path& file, const gltf::WriteOptions& options, bool reset,
              bool returnMemory) {
    IoResult result;
    if (!IsSceneFile(file)) {
        result.error = file.string() + ": not a scene file (the program writes .gltf and .glb)";
        return result;
    }
    gltf::Document doc;
    IoResult made = gltf::SceneToDocument(scene, doc, options);
    // Runs before the mapping's result is tested, so the scene is emptied even when mapping
    // failed. A refused extension returns earlier and leaves the scene untouched.
    if (reset) {
        scene.Reset();
        if (returnMemory)
            platform::ReturnFreedMemory();
    }
    if (!made.ok()) {
        made.error = file.string() + ": " + made.error;
        return made;
    }
    result = gltf::WriteGltfDocument(doc, file, Extension(file) == ".glb");
    // Put in front, because mapping ran before writing.
    result.warnings.insert(result.warnings.begin(), made.warnings.begin(), made.warnings.end());
    return result;
}
} // namespace

IoResult SaveScene(Scene& scene, const std::filesystem::path& file, const gltf::WriteOptions& options) {
    return Save(scene, file, options, false, false);
}

IoResult SaveSceneAndReset(Scene& scene, const std::filesystem::path& file, const gltf::WriteOptions& options,
                           bool returnMemory) {
    return Save(scene, file, options, true, returnMemory);
}

} // namespace tarnwick::app
