/*
 * Looks up environment variables and expands percent references in one pass from left to right.
 * Values are appended without being scanned again, so a reference inside a value stays as text,
 * and the result is cut at kMaxExpandedText.
 */
#include "platform/Environment.h"

#include "platform/Limits.h"

#include <cstdlib>

namespace tarnwick::platform {

std::optional<std::string> GetEnvironmentVariable(std::string_view name) {
    if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string ExpandEnvironmentStrings(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    auto append = [&out](std::string_view s) {
        // This cannot wrap below zero, as out never grows past the limit. With 7 characters left,
        // a 10-character value loses its last 3.
        std::size_t room = limits::kMaxExpandedText - out.size();
        out.append(s.substr(0, room));
    };
    while (i < text.size() && out.size() < limits::kMaxExpandedText) {
        char c = text[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        auto close = text.find('%', i + 1);
        if (close == std::string_view::npos) {
            append(text.substr(i));
            break;
        }
        std::string_view name = text.substr(i + 1, close - i - 1);
        auto value = GetEnvironmentVariable(name);
        if (value) {
            append(*value);
            i = close + 1;
        } else {
            // Kept as written, both signs included; scanning goes on after it.
            append(text.substr(i, close - i + 1));
            // The closing sign is used up: with A unset, "%A%B%" comes out unchanged even if B is
            // set.
            i = close + 1;
        }
    }
    return out;
}

} // namespace tarnwick::platform
