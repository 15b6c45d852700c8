// Host scenes <-> glTF documents, with the mapping of docs/gltf-mapping.md.
//
// The glTF is the scene's single truth: SceneToDocument writes what glTF
// has words for in glTF's own terms (nodes, meshes, materials, textures,
// skins, animations), the game's tags as flat custom properties, and only
// the few facts neither says as flat `tarnwick_*` keys. DocumentToScene
// reads any glTF that way, ours or made elsewhere, so that an edit made in
// any glTF tool comes back as made.
#pragma once

#include "gltf/GltfDocument.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class Scene;

namespace tarnwick::gltf {

// A game texture found and converted for viewers.
struct TextureImage {
    std::vector<unsigned char> png;
    bool hasAlpha = false;
};

struct WriteOptions {
    // The PNG form of a texture the scene names (the game's name, without
    // folder or extension); nothing when it cannot be found. Unset: no
    // texture is looked for.
    std::function<std::optional<TextureImage>(const std::string& name)> findTexture;
};

IoResult SceneToDocument(Scene& scene, Document& doc, const WriteOptions& options = {});

// Adds the document's nodes to the scene (under its root). `name` names the
// file in messages. Fails, adding nothing, when the document cannot be a
// scene; warnings say what was read approximately.
IoResult DocumentToScene(const Document& doc, Scene& scene, const std::string& name);

// True when reading tags a mesh node from how its materials blend: trans
// for MASK (Blender's Alpha Clip), alphablend for BLEND. So it is for a node
// whose extras give no transparency tag of its own (trans, alphablend,
// addblend or UIFlag; names without case) in a file written elsewhere (one
// of ours says the tags as they are); walk and collision meshes are left
// out by the caller.
bool TagsFromAlphaModes(const Document& doc, const Json& nodeExtras);

// The transparency tags reading gives a mesh node (`mesh` its mesh) from
// its materials' alpha modes: each tag set (true), cleared (false) or left
// as the node has it (unset). A material whose alpha mode is not the one
// the writer recorded in its extras (kWrittenAlphaModeKey) was changed in
// an editor: MASK (Blender's Alpha Clip) sets trans, BLEND alphablend, and
// leaving the mode written clears its tag unless another material of the
// node still has it. A material as written leaves the tags as they are
// (they chose its mode; an edit of the tag itself wins). A material without
// a record, in a scene that says its materials have one (the scene's extras
// hold kWrittenAlphaModeKey), was made in the editor and sets the tags as one changed from OPAQUE; in other scenes it
// tags a node as TagsFromAlphaModes says. Walk and collision
// meshes, see-through only for viewers, keep their tags.
struct AlphaTags {
    std::optional<bool> trans;
    std::optional<bool> alphaBlend;
};
AlphaTags AlphaTagsFromMaterials(const Document& doc, const Node& node, const MeshEntry& mesh);

// Material extras key: the alpha mode the writer gave the material; scene
// extras key: 1, the materials say it.
inline constexpr const char* kWrittenAlphaModeKey = "writtenAlphaMode";

// Flat node keys of our own (the rest of a node's extras are its user
// properties).
inline constexpr const char* kObjectKey = "tarnwick_object";     // "sphere", "bone" or "point"
inline constexpr const char* kRadiusKey = "tarnwick_radius";     // a sphere's radius
inline constexpr const char* kHiddenKey = "tarnwick_hidden";     // 1: hidden in the host
inline constexpr const char* kOffsetOfKey = "tarnwick_offsetOf"; // 1: draws its parent's object offset
// 1: a node of no object the writer adds above the joints of a skin that
// have no common root (glTF wants one); reading leaves it out.
inline constexpr const char* kCommonRootKey = "tarnwick_commonRoot";
inline constexpr const char* kOwnKeyPrefix = "tarnwick_";
// 1 on a skinned node when its skin's joint k is bone k of the model the
// skin was read from.
inline constexpr const char* kBoneIndicesKey = "tarnwick_boneIndices";
// On an animation: the name it has inside the file it came from (a Granny
// animation's own name; the glTF animation is named after its file).
inline constexpr const char* kSourceNameKey = "tarnwick_sourceName";
// On an animation: when its clip ends other than at its last key (a
// Granny animation's duration), the end in seconds.
inline constexpr const char* kClipEndKey = "tarnwick_end";

} // namespace tarnwick::gltf
