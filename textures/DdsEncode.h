// Images written as the game reads its textures: DDS with DXT blocks and a
// full mip chain, the blocks compressed by libsquish.
#pragma once

#include "textures/Squish.h"
#include "textures/Textures.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Threads the blocks are shared among (0: as many as the machine has).
    // The file is the same for any number.
    unsigned threads = 0;
};

// An image's DDS made in steps, so that the blocks of several images can
// be shared among one set of threads: Prepare checks the image and makes
// its header and mip levels, then each band (a run of block rows of one
// level) is compressed by CompressBand, on any thread and in any order,
// each band once; Take hands over the file. A band's bytes depend on its
// texels only, so the file is the same however the bands were shared.
class DdsEncoding {
public:
    // False, with `why` saying what is wrong, for the images EncodeDds
    // refuses.
    [[nodiscard]] bool Prepare(const Rgba8Image& image, const DdsOptions& options, std::string& why);
    [[nodiscard]] std::size_t Bands() const { return bands_.size(); }
    // Safe to call for distinct bands at once.
    void CompressBand(std::size_t band);
    [[nodiscard]] std::vector<std::uint8_t> Take() { return std::move(out_); }

private:
    struct Band {
        int level, firstRow, lastRow; // block rows [firstRow, lastRow)
        std::size_t at;               // where the level's blocks start in the file
    };
    std::vector<Rgba8Image> levels_; // levels_[0] is a copy of the image
    std::vector<Band> bands_;
    std::vector<std::uint8_t> out_;
    int flags_ = 0;
    bool perceptual_ = true;
    const SquishFunctions* squish_ = nullptr;
};

// Runs task(0) .. task(count - 1), each once, on up to `threads` threads
// (the calling one among them; 0: as many as the machine has).
void RunShared(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// The image as a DDS file: DXT1 when every alpha is 255, else DXT5 (as the
// game's textures with alpha are); mip levels halved down to 1 x 1 (a
// 2 x 2 box; alpha averaged, colour too, or vectors for a normal map).
// Fails, leaving `out` empty, with `why` saying what is wrong when the image
// has no pixels, a side over kMaxGameTextureSide, or a side that is not a
// power of two (the game's mip chains need one).
[[nodiscard]] bool EncodeDds(const Rgba8Image& image, const DdsOptions& options, std::vector<std::uint8_t>& out,
                             std::string& why);

} // namespace tarnwick::app
