// Names as the game knows them. Editors make a name unique by appending a
// suffix: Blender names a second object "hp_0" as "hp_0.001" (a dot and
// three or more digits). The game knows no such names, so what reaches a
// model's packet is the name without it.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::common {

// `name` without a trailing "." followed by three or more digits, when
// something comes before it; otherwise `name` as it is.
inline std::string WithoutToolSuffix(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 < 3)
        return std::string(name);
    for (std::size_t i = dot + 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9')
            return std::string(name);
    return std::string(name.substr(0, dot));
}

} // namespace tarnwick::common
