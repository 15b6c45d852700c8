// Every limit the command-line host's library applies to what a file claims
// (glTF scenes, textures, texture archives), in one place. A file over a
// limit fails, or is passed over, with a message naming it; each is checked
// before anything is allocated or walked by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::gltf {

// The glTF reader's limits.
struct GltfLimits {
    static constexpr std::size_t kMaxFileBytes = std::size_t(1) << 31;     // 2 GiB
    static constexpr std::size_t kMaxDecodedValues = std::size_t(1) << 28; // numbers in all accessors
    // Objects and arrays inside one another in the JSON, checked on the
    // text before it is parsed (parsing and every later walk of the values
    // recurse). Scenes, ours included, nest fewer than 16.
    static constexpr std::size_t kMaxJsonDepth = 64;
    // Bytes of all buffers and external images together: the GLB's binary
    // chunk, data: URIs and files beside the scene.
    static constexpr std::size_t kMaxBufferBytes = std::size_t(1) << 30; // 1 GiB
    // Nodes, and parents above a node: every node becomes a scene node
    // that costs a few kilobytes, and node walks cost the depth.
    static constexpr std::size_t kMaxNodes = 32768;
    static constexpr std::size_t kMaxNodeDepth = 1024;
    // Triangles the nodes show when they share meshes: every node becomes
    // a mesh of its own in the scene (and a packet in a model), so a file
    // may not show more than this many times the triangles it stores, plus
    // kFreeShownTriangles.
    static constexpr std::size_t kMaxSharedMeshFactor = 16;
    static constexpr std::size_t kFreeShownTriangles = 65536;
};

} // namespace tarnwick::gltf

namespace tarnwick::app {

// Textures: images at most kMaxTextureSide pixels wide and high and
// kMaxTexturePixels pixels in all, files and archive entries at most
// kMaxTextureFileBytes.
inline constexpr int kMaxTextureSide = 16384;
inline constexpr std::uint64_t kMaxTexturePixels = 8192ull * 8192ull;
inline constexpr std::uint64_t kMaxTextureFileBytes = 128ull << 20;

// Texture archives: entries listed (an archive is listed once, whole), and
// the longest entry name looked at; a longer name is passed over.
inline constexpr std::size_t kMaxZipEntries = 1u << 22;
inline constexpr std::size_t kMaxZipEntryNameLength = 1024;

} // namespace tarnwick::app
