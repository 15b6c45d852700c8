// libsquish (DXT blocks), loaded when a texture is first decoded or encoded
// rather than with the program: most runs (a model without textures) never
// need it, and loading it, with the OpenMP runtime it brings, cost every
// start of the program.
#pragma once

#include <squish.h>

#include <string>

namespace tarnwick::app {

struct SquishFunctions {
    decltype(&squish::Decompress) decompress = nullptr;
    decltype(&squish::CompressMasked) compressMasked = nullptr;
    decltype(&squish::GetStorageRequirements) storageRequirements = nullptr;
};

// The library's functions, loaded once per process; null when it cannot be
// loaded, with the reason in `why`.
const SquishFunctions* Squish(std::string& why);

} // namespace tarnwick::app
