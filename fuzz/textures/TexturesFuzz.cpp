// Texture decoding on arbitrary bytes: DDS, TGA or PNG (told by the first
// bytes, TGA by the name) to RGBA8, and what decodes written again as PNG.
// A failure must be a message, never a crash or an unbounded allocation.
#include "textures/Textures.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    // The last byte picks the name the file goes by: TGA files have no
    // signature, so the name is what lets them be tried.
    const std::string name = size > 0 && (data[size - 1] & 1) ? "fuzz.tga" : "fuzz.dds";
    tarnwick::app::Rgba8Image image;
    std::string why;
    if (tarnwick::app::DecodeImage(bytes, name, image, why)) {
        if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4)
            __builtin_trap();
        const std::vector<std::uint8_t> png = tarnwick::app::EncodePng(image);
        if (!image.pixels.empty() && png.empty())
            __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap(); // a failure always says why
    }
    return 0;
}
