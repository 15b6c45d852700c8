// The game's names of textures. A model's materials name a texture by its
// file name without folder or extension ("c_crate" for c_crate.dds), and
// such a name may hold dots of its own ("c_foo.v2"): only the extension of
// an image file type is cut from a file name, and the suffix editors give a
// copy (Blender names a second "paint" "paint.001"), never what follows any
// other dot. Standard library only, so every layer may use it.
#pragma once

#include "format/NoCase.h"

#include <string>
#include <string_view>

namespace tarnwick {

// The extensions of the image files the game, its tools and glTF scenes use.
inline constexpr std::string_view kImageExtensions[] = {".dds", ".tga", ".png", ".jpg", ".jpeg", ".bmp"};

// The length of the extension of an image file type that ends `file` (a
// name without folder) after at least one other character; 0 when none does.
constexpr std::size_t ImageExtensionLength(std::string_view file) {
    for (std::string_view ext : kImageExtensions)
        if (file.size() > ext.size() && EndsWithNoCase(file, ext))
            return ext.size();
    return 0;
}

// `file` (a name without folder) without the extension of an image file
// type; any other name whole.
inline std::string WithoutImageExtension(std::string_view file) {
    return std::string(file.substr(0, file.size() - ImageExtensionLength(file)));
}

// The game's name of a texture file (a name without folder): without the
// extension of an image file type, then without a trailing "." and three or
// more digits that an editor adds to a copy's name, when something comes
// before either; every other dot kept.
inline std::string TextureGameName(std::string_view file) {
    std::string_view name = file.substr(0, file.size() - ImageExtensionLength(file));
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 && name.size() - dot > 3) {
        bool digits = true;
        for (std::size_t i = dot + 1; i < name.size(); ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits)
            name = name.substr(0, dot);
    }
    return std::string(name);
}

} // namespace tarnwick
