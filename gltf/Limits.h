// Every limit the glTF reader applies to what a scene file claims, in one
// place. A file over a limit fails with a message naming it; each is checked
// before anything is allocated or walked by it.
#pragma once

#include "platform/Limits.h"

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
    // Memory a value of the JSON costs once parsed (the parser's tree and
    // the value kept for extras: about 200 bytes, measured); a file whose
    // values would take more than the run's memory budget is refused
    // before it is parsed.
    static constexpr std::size_t kJsonValueBytes = 200;
    // Bytes of all buffers and external images together: the GLB's binary
    // chunk, data: URIs and files beside the scene.
    static constexpr std::size_t kMaxBufferBytes = std::size_t(1) << 30; // 1 GiB
    // Memory a mesh's vertex (with one index) and an animation's key take
    // from decoding to the built scene, measured with `scene info` on
    // generated files of 1 and 4 million (277 bytes a vertex; how that
    // split between vertex and index was not measured apart; a key 116
    // bytes for rotations, 172 for translations, 211 for scales, the
    // growth from 1 to 4 million). Counted against the run's memory budget
    // before the accessors are decoded; a sampler's keys at the dearest of
    // the channels that use it, a sampler no channel uses (or one of
    // another path) at kAnimationKeyBytes.
    static constexpr std::uint64_t kMeshVertexBytes = 250;
    static constexpr std::uint64_t kMeshIndexBytes = 25;
    static constexpr std::uint64_t kRotationKeyBytes = 120;
    static constexpr std::uint64_t kTranslationKeyBytes = 180;
    static constexpr std::uint64_t kScaleKeyBytes = 220;
    static constexpr std::uint64_t kAnimationKeyBytes = kScaleKeyBytes;
    // Nodes, and parents above a node: every node becomes a scene node
    // that costs a few kilobytes, and node walks cost the depth.
    static constexpr std::size_t kMaxNodes = platform::limits::kMaxSceneNodes;
    static constexpr std::size_t kMaxNodeDepth = 1024;
    // Triangles the nodes show when they share meshes: every node becomes
    // a mesh of its own in the scene (and a packet in a model), so a file
    // may not show more than this many times the triangles it stores, plus
    // kFreeShownTriangles.
    static constexpr std::size_t kMaxSharedMeshFactor = 16;
    static constexpr std::size_t kFreeShownTriangles = 65536;
};

} // namespace tarnwick::gltf
