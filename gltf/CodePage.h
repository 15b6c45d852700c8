// The game's text is Windows code page 1252; glTF text is UTF-8. Names and
// property values cross between the two here, so that a name read from a
// model comes back to the model as the same bytes.
#pragma once

#include <string>

namespace tarnwick::gltf {

// Bytes of code page 1252 as UTF-8. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters
// of the same number, as Windows maps them, so every byte string comes
// back unchanged through Utf8ToCp1252.
std::string Cp1252ToUtf8(const std::string& bytes);

// UTF-8 as code page 1252 bytes. A character the code page cannot hold, or
// a byte that is not UTF-8, becomes '?' and sets *lossy (when given).
std::string Utf8ToCp1252(const std::string& utf8, bool* lossy = nullptr);

} // namespace tarnwick::gltf
