// The game's name of a material slot's texture when an editor cut it.
// Blender names the images it writes after its own images without what
// follows their last dot ("c_foo" for the game's "c_foo.v2"), so a scene
// written here keeps such a name in the material's extras too, under the
// slot's key ("diffuseMap", "normalMap", "glowMap"). Header only: the
// scene reader, the texture writer and the scene check read names alike.
#pragma once

#include "gltf/GltfDocument.h"

#include "format/NoCase.h"
#include "format/TextureNames.h"

#include <string>

namespace tarnwick::gltf {

// True when an editor that cuts a name at its last dot would change `name`
// (a dot after its first character).
inline bool EditorCutsName(const std::string& name) {
    return name.size() > 1 && name.find('.', 1) != std::string::npos;
}

// The game's name of a slot's texture: `shown` (the name its image gives,
// already without image extension), or the name the material's extras keep
// under `key` when `shown` is what cutting that one at its last dot leaves
// (an image the user replaced keeps its own name).
inline std::string SlotTextureName(const std::string& shown, const Json& extras, const char* key) {
    if (shown.empty() || !extras.is_object())
        return shown;
    const auto it = extras.find(key);
    if (it == extras.end() || !it->is_string())
        return shown;
    const std::string kept = TextureGameName(it->get<std::string>());
    const std::size_t dot = kept.rfind('.');
    if (dot == std::string::npos || dot == 0 || !EqualNoCase(std::string_view(kept).substr(0, dot), shown))
        return shown;
    return kept;
}

} // namespace tarnwick::gltf
