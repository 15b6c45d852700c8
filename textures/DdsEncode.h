// Images written as the game reads its textures: DDS with DXT blocks and a
// full mip chain, the blocks compressed by libsquish.
#pragma once

#include "textures/Textures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::app {

// The largest side of a texture the game loads.
inline constexpr int kMaxGameTextureSide = 4096;

struct DdsOptions {
    // The image holds vectors (a normal map): each mip level's texels are
    // the renormalised mean of the vectors beneath them, and the blocks are
    // fitted to the numbers as they are, not weighted for the eye.
    bool normalMap = false;
    // Threads the blocks of a large level are shared among (0: as many as
    // the machine has, at most 8).
    unsigned threads = 0;
};

// The image as a DDS file: DXT1 when every alpha is 255, else DXT5 (as the
// game's textures with alpha are); mip levels halved down to 1 x 1 (a
// 2 x 2 box; alpha averaged, colour too, or vectors for a normal map).
// Fails, leaving `out` empty, with `why` saying what is wrong when the image
// has no pixels, a side over kMaxGameTextureSide, or a side that is not a
// power of two (the game's mip chains need one).
[[nodiscard]] bool EncodeDds(const Rgba8Image& image, const DdsOptions& options, std::vector<std::uint8_t>& out,
                             std::string& why);

} // namespace tarnwick::app
