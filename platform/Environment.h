// Expansion of Windows-style environment references: "%NAME%" is replaced by
// the process environment's NAME. A name that is not set and an empty name
// ("%%") stay as written, both signs included, and scanning goes on after
// them; a "%" without a closing one stays as written, as on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

std::string ExpandEnvironmentStrings(std::string_view text);

// The process environment's value of `name`; nullopt when it is not set.
std::optional<std::string> GetEnvironmentVariable(std::string_view name);

} // namespace tarnwick::platform
