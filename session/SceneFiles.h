// Scene files: glTF 2.0 scenes by extension (.gltf JSON, .glb binary).
#pragma once

#include "gltf/GltfScene.h"

#include <filesystem>

class Scene;

namespace tarnwick::app {

using gltf::IoResult;

// Whether the path names a scene file the program reads and writes.
bool IsSceneFile(const std::filesystem::path& file);

// Adds the file's scene to `scene` (under its root) and remembers the file
// as the scene's path. Fails, adding nothing, with a message naming the
// file and the problem: not glTF, truncated, missing buffers, indices out
// of range, an extension that is not .gltf or .glb.
// `images` (when given) receives the file's images, with the bytes of
// embedded ones.
IoResult LoadScene(const std::filesystem::path& file, Scene& scene, std::vector<gltf::Image>* images = nullptr);

// Writes the scene: .glb binary, .gltf JSON with its data embedded and its
// images beside it; textures found through `options` as PNG images.
IoResult SaveScene(Scene& scene, const std::filesystem::path& file, const gltf::WriteOptions& options = {});

// SaveScene for a caller done with the scene: once the scene is mapped to
// glTF it is emptied (Scene::Reset), before the file is encoded, so that the
// scene's meshes and the file's bytes are not in memory at once. With
// `returnMemory` the heap's free pages then go back to the system
// (platform::ReturnFreedMemory): right for a process that converts one
// file, not for one whose other threads keep converting (every thread's
// arena is trimmed, and each page handed back interrupts every processor
// that runs one of them to forget it).
IoResult SaveSceneAndReset(Scene& scene, const std::filesystem::path& file, const gltf::WriteOptions& options = {},
                           bool returnMemory = true);

} // namespace tarnwick::app
