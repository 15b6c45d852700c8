// Host scenes <-> glTF documents, with the mapping of docs/gltf-mapping.md.
//
// SceneToDocument writes everything the host models: what glTF has words
// for in glTF's own terms (so that any viewer shows the scene), the rest,
// and the exact values, under "tarnwick" in extras. DocumentToScene reads
// both our own files (exactly) and glTF made elsewhere (empties become
// point helpers, joints bones, skins Skin modifiers, animations keys).
#pragma once

#include "app/lib/GltfDocument.h"

class Scene;

namespace tarnwick::gltf {

IoResult SceneToDocument(Scene& scene, Document& doc);

// Adds the document's nodes to the scene (under its root). `name` names the
// file in messages. Fails, adding nothing, when the document cannot be a
// scene; warnings say what was read approximately.
IoResult DocumentToScene(const Document& doc, Scene& scene, const std::string& name);

}  // namespace tarnwick::gltf
