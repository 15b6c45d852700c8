// Texture lookup and decoding. DXT blocks are decoded by libsquish, TGA and
// PNG by stb_image (built here, for those two formats only); PNG is written
// here row by row with zlib doing the compression; only the DDS header and
// its uncompressed pixels are read by our own code.
#include "textures/Textures.h"
#include "textures/Squish.h"
#include "format/NoCase.h"
#include "platform/FolderFiles.h"
#include "platform/MemoryBudget.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// stb compiled into this file only, with static linkage, so it clashes with
// no other copy in the program.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#pragma clang diagnostic ignored "-Wsign-compare"
#pragma clang diagnostic ignored "-Wmissing-field-initializers"
#pragma clang diagnostic ignored "-Wimplicit-fallthrough"
#pragma clang diagnostic ignored "-Wunused-but-set-variable"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tarnwick::app {

namespace fs = std::filesystem;

namespace {

std::string Hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
    return buf;
}

// ---------------------------------------------------------------- DDS

constexpr std::size_t kDdsHeaderEnd = 128; // "DDS " and the 124-byte header
constexpr std::uint32_t kDdsHeaderSize = 124;

constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfAlpha = 0x2;
constexpr std::uint32_t kPfFourCC = 0x4;
constexpr std::uint32_t kPfPaletteIndexed8 = 0x20;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfYuv = 0x200;
constexpr std::uint32_t kPfLuminance = 0x20000;
constexpr std::uint32_t kPfBumpDuDv = 0x80000;

std::uint32_t Le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

constexpr std::uint32_t FourCC(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 |
           std::uint32_t(std::uint8_t(d)) << 24;
}

std::string FourCCText(std::uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>((code >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E)
            return Hex(code);
        text.push_back(static_cast<char>(c));
    }
    return "\"" + text + "\"";
}

// Checks an image's size against the limits; the reason in `why` otherwise.
bool SizeAllowed(std::int64_t width, std::int64_t height, std::string& why) {
    if (width <= 0 || height <= 0) {
        why = "the image has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
        return false;
    }
    if (width > kMaxTextureSide || height > kMaxTextureSide ||
        std::uint64_t(width) * std::uint64_t(height) > kMaxTexturePixels) {
        why = "the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
              " pixels; at most " + std::to_string(kMaxTextureSide) + " a side and " +
              std::to_string(kMaxTexturePixels) + " in all)";
        return false;
    }
    return true;
}

// One channel of an uncompressed pixel: where its bits are and the table
// scaling its values to 8 bits (empty for a channel the format lacks).
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;           // the largest value of the channel's bits
    std::vector<std::uint8_t> table; // value to 8 bits, for channels of up to 16 bits

    bool Present() const { return mask != 0; }

    std::uint8_t Read(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        if (!table.empty())
            return table[v];
        return static_cast<std::uint8_t>((std::uint64_t(v) * 255 + max / 2) / max);
    }
};

// Sets up a channel from its mask; false when the mask is not one run of
// bits inside the pixel's `bits`.
bool MakeChannel(std::uint32_t mask, int bits, Channel& channel) {
    channel = Channel{};
    if (mask == 0)
        return true;
    if (bits < 32 && (mask >> bits) != 0)
        return false;
    const int shift = std::countr_zero(mask);
    const std::uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) // not of the form 0...01...1
        return false;
    channel.mask = mask;
    channel.shift = shift;
    channel.max = run;
    if (std::popcount(run) <= 16) {
        channel.table.resize(std::size_t(run) + 1);
        for (std::uint32_t v = 0; v <= run; ++v)
            channel.table[v] = static_cast<std::uint8_t>((std::uint64_t(v) * 255 + run / 2) / run);
    }
    return true;
}

bool DecodeDds(const std::vector<std::uint8_t>& bytes, Rgba8Image& out, std::string& why) {
    if (bytes.size() < kDdsHeaderEnd) {
        why = "the DDS header is truncated (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    const std::uint8_t* h = bytes.data() + 4;
    if (Le32(h) != kDdsHeaderSize) {
        why = "not a DDS header (its size field is " + std::to_string(Le32(h)) + ", not 124)";
        return false;
    }
    const std::uint32_t height = Le32(h + 8);
    const std::uint32_t width = Le32(h + 12);
    const std::uint8_t* pf = h + 72;
    const std::uint32_t pfFlags = Le32(pf + 4);
    const std::uint32_t fourCC = Le32(pf + 8);
    const std::uint32_t bits = Le32(pf + 12);
    const std::uint32_t masks[4] = {Le32(pf + 16), Le32(pf + 20), Le32(pf + 24), Le32(pf + 28)};

    if (!SizeAllowed(width, height, why))
        return false;
    const std::size_t pixelCount = std::size_t(width) * height;
    const std::size_t available = bytes.size() - kDdsHeaderEnd;
    const std::uint8_t* data = bytes.data() + kDdsHeaderEnd;

    if (pfFlags & kPfFourCC) {
        int flags = 0;
        std::size_t blockBytes = 16;
        if (fourCC == FourCC('D', 'X', 'T', '1')) {
            flags = squish::kDxt1;
            blockBytes = 8;
        } else if (fourCC == FourCC('D', 'X', 'T', '3')) {
            flags = squish::kDxt3;
        } else if (fourCC == FourCC('D', 'X', 'T', '5')) {
            flags = squish::kDxt5;
        } else if (fourCC == FourCC('D', 'X', '1', '0')) {
            why = "DDS files with a DX10 header are not supported (only DXT1, DXT3, DXT5 and uncompressed pixels)";
            return false;
        } else {
            why = "the DDS format " + FourCCText(fourCC) +
                  " is not supported (only DXT1, DXT3, DXT5 and uncompressed pixels)";
            return false;
        }
        const std::size_t needed = ((std::size_t(width) + 3) / 4) * ((std::size_t(height) + 3) / 4) * blockBytes;
        if (available < needed) {
            why = "the DDS pixel data is truncated (" + std::to_string(available) + " bytes, the top level needs " +
                  std::to_string(needed) + ")";
            return false;
        }
        const SquishFunctions* squish = Squish(why);
        if (!squish)
            return false;
        // Block by block on this thread: squish::DecompressImage would hand
        // the blocks to an OpenMP thread team, which costs more than it gains
        // for textures of this size and slows down badly on a busy machine.
        out.pixels.assign(pixelCount * 4, 0);
        const std::size_t rowBytes = std::size_t(width) * 4;
        std::uint8_t block[16 * 4];
        for (std::uint32_t by = 0; by < height; by += 4)
            for (std::uint32_t bx = 0; bx < width; bx += 4, data += blockBytes) {
                squish->decompress(block, data, flags);
                const std::uint32_t w = std::min<std::uint32_t>(4, width - bx);
                const std::uint32_t hgt = std::min<std::uint32_t>(4, height - by);
                for (std::uint32_t y = 0; y < hgt; ++y)
                    std::memcpy(out.pixels.data() + (by + y) * rowBytes + std::size_t(bx) * 4, block + y * 16,
                                std::size_t(w) * 4);
            }
        out.width = int(width);
        out.height = int(height);
        return true;
    }

    if (pfFlags & (kPfPaletteIndexed8 | kPfYuv | kPfBumpDuDv) || !(pfFlags & (kPfRgb | kPfLuminance | kPfAlpha))) {
        why = "the DDS pixel format (flags " + Hex(pfFlags) + ") is not supported";
        return false;
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        why = "the DDS pixel size of " + std::to_string(bits) + " bits is not supported (8, 16, 24 or 32)";
        return false;
    }
    const bool luminance = (pfFlags & kPfLuminance) != 0;
    const bool colour = (pfFlags & kPfRgb) != 0 && !luminance;
    const bool alpha = (pfFlags & (kPfAlphaPixels | kPfAlpha)) != 0;
    Channel red, green, blue, alphaChannel;
    const char* names[4] = {"red", "green", "blue", "alpha"};
    Channel* channels[4] = {&red, &green, &blue, &alphaChannel};
    const bool used[4] = {colour || luminance, colour, colour, alpha};
    for (int i = 0; i < 4; ++i) {
        if (!used[i])
            continue;
        if (!MakeChannel(masks[i], int(bits), *channels[i])) {
            why = std::string("the DDS ") + (luminance && i == 0 ? "luminance" : names[i]) + " mask " + Hex(masks[i]) +
                  " is not one run of bits within " + std::to_string(bits) + "-bit pixels";
            return false;
        }
    }
    if (!red.Present() && !green.Present() && !blue.Present() && !alphaChannel.Present()) {
        why = "the DDS pixel format has no channel masks";
        return false;
    }
    const std::size_t pixelBytes = bits / 8;
    const std::size_t needed = pixelCount * pixelBytes;
    if (available < needed) {
        why = "the DDS pixel data is truncated (" + std::to_string(available) + " bytes, the top level needs " +
              std::to_string(needed) + ")";
        return false;
    }

    out.pixels.resize(pixelCount * 4);
    std::uint8_t* o = out.pixels.data();
    for (std::size_t i = 0; i < pixelCount; ++i, data += pixelBytes, o += 4) {
        std::uint32_t px = data[0];
        for (std::size_t b = 1; b < pixelBytes; ++b)
            px |= std::uint32_t(data[b]) << (8 * b);
        if (luminance) {
            const std::uint8_t l = red.Present() ? red.Read(px) : 0;
            o[0] = o[1] = o[2] = l;
        } else {
            o[0] = red.Present() ? red.Read(px) : 0;
            o[1] = green.Present() ? green.Read(px) : 0;
            o[2] = blue.Present() ? blue.Read(px) : 0;
        }
        o[3] = alphaChannel.Present() ? alphaChannel.Read(px) : 255;
    }
    out.width = int(width);
    out.height = int(height);
    return true;
}

// ---------------------------------------------------------------- TGA, PNG

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Whether a TGA file holds all the pixel data its header promises. stb_image
// reads missing bytes of a cut-short TGA as zeros and reports success, so the
// length is checked first: plainly for uncompressed images, packet by packet
// for run-length encoded ones. Headers stb_image refuses anyway pass here.
bool TgaDataComplete(const std::vector<std::uint8_t>& b, std::string& why) {
    if (b.size() < 18) {
        // stb_image reads a cut-short header as zeros too.
        why = "the TGA header is truncated (" + std::to_string(b.size()) + " bytes)";
        return false;
    }
    auto u16 = [&](std::size_t at) { return std::size_t(b[at]) | std::size_t(b[at + 1]) << 8; };
    const std::size_t type = b[2];
    const std::size_t width = u16(12), height = u16(14);
    const std::size_t pixelBytes = (std::size_t(b[16]) + 7) / 8;
    if (pixelBytes == 0 || pixelBytes > 4)
        return true;
    std::size_t at = 18 + b[0];
    if (b[1] != 0)
        at += u16(5) * ((std::size_t(b[7]) + 7) / 8);
    const std::size_t pixels = width * height;
    bool complete = true;
    if (type == 1 || type == 2 || type == 3) {
        complete = at <= b.size() && (b.size() - at) / pixelBytes >= pixels;
    } else if (type == 9 || type == 10 || type == 11) {
        for (std::size_t count = 0; count < pixels && complete;) {
            if (at >= b.size()) {
                complete = false;
                break;
            }
            const std::uint8_t packet = b[at++];
            const std::size_t run = std::size_t(packet & 0x7F) + 1;
            const std::size_t stored = (packet & 0x80) ? pixelBytes : run * pixelBytes;
            complete = b.size() - at >= stored;
            at += stored;
            count += run;
        }
    }
    if (!complete)
        why = "the TGA pixel data is truncated";
    return complete;
}

bool DecodeWithStb(const std::vector<std::uint8_t>& bytes, const char* kind, Rgba8Image& out, std::string& why) {
    if (bytes.size() > std::size_t(INT_MAX)) {
        why = std::string("the ") + kind + " file is too large";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &components)) {
        why = std::string("not a readable ") + kind + " image (" + stbi_failure_reason() + ")";
        return false;
    }
    if (!SizeAllowed(width, height, why))
        return false;
    if (std::strcmp(kind, "TGA") == 0 && !TgaDataComplete(bytes, why))
        return false;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &components, 4);
    if (!pixels) {
        why = std::string("the ") + kind + " image does not decode (" + stbi_failure_reason() + ")";
        return false;
    }
    if (!SizeAllowed(width, height, why)) {
        stbi_image_free(pixels);
        return false;
    }
    out.width = width;
    out.height = height;
    out.pixels.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 4);
    stbi_image_free(pixels);
    return true;
}

} // namespace

bool Rgba8Image::HasAlpha() const {
    for (std::size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] != 255)
            return true;
    return false;
}

bool DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& nameForMessages, Rgba8Image& out,
                 std::string& why) {
    out = Rgba8Image{};
    bool ok = false;
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "DDS ", 4) == 0)
        ok = DecodeDds(bytes, out, why);
    else if (bytes.size() >= kPngSignature.size() &&
             std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
        ok = DecodeWithStb(bytes, "PNG", out, why);
    else if (EndsWithNoCase(nameForMessages, ".tga"))
        ok = DecodeWithStb(bytes, "TGA", out, why);
    else
        why = "not a DDS, TGA or PNG image";
    if (!ok) {
        out = Rgba8Image{};
        why = nameForMessages + ": " + why;
    }
    return ok;
}

namespace {

bool EncodablePng(const Rgba8Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.pixels.size() == std::size_t(image.width) * std::size_t(image.height) * 4 &&
           image.pixels.size() <= std::size_t(INT_MAX);
}

// The PNG of `channels`-byte pixels at `source`, written row by row: each
// row filtered (of the five filters, the one whose bytes sum to the least
// as signed values, the common choice) and handed to zlib's deflate, whose
// output is the file's one IDAT chunk. Level 1: on the corpus textures its
// PNGs are 4 to 16 % larger than level 6 gives (one nearly flat tint map
// 27 %), written 2.5 to 4 times faster (bench/gltf/TexturesBench.cpp). So
// beside the pixels only the file and a few rows are held; encoding the
// whole image at once held its filtered copy and the compressed data twice
// as well. `spent` (what holds the pixels) is emptied at the end.
std::vector<std::uint8_t> PngOf(const std::uint8_t* source, int width, int height, int channels,
                                std::vector<std::uint8_t>* spent) {
    const std::size_t stride = std::size_t(width) * std::size_t(channels);
    std::vector<std::uint8_t> out;
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(v >> shift));
    };
    auto endChunk = [&](std::size_t start) { // `start`: where the chunk's type begins
        put32(std::uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
    };
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), kSignature, kSignature + 8);
    put32(13);
    std::size_t start = out.size();
    out.insert(out.end(), {'I', 'H', 'D', 'R'});
    put32(std::uint32_t(width));
    put32(std::uint32_t(height));
    out.insert(out.end(), {8, std::uint8_t(channels == 4 ? 6 : 2), 0, 0, 0});
    endChunk(start);

    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Room for the whole stream at once: pages are only taken as written.
    const std::size_t lengthAt = out.size();
    out.reserve(out.size() + 8 + deflateBound(&z, uLong((stride + 1) * std::size_t(height))) + 12);
    put32(0);
    start = out.size();
    out.insert(out.end(), {'I', 'D', 'A', 'T'});
    std::vector<std::uint8_t> rows(6 * (stride + 1)); // the row as each filter gives it, and the best
    std::uint8_t chunkOut[1 << 16];
    bool ok = true;
    for (int y = 0; y < height && ok; ++y) {
        const std::uint8_t* row = source + std::size_t(y) * stride;
        const std::uint8_t* above = y > 0 ? row - stride : nullptr;
        const std::size_t n = std::size_t(channels);
        std::uint8_t* f[5];
        for (int k = 0; k < 5; ++k) {
            f[k] = &rows[std::size_t(k) * (stride + 1)];
            f[k][0] = std::uint8_t(k);
            ++f[k];
        }
        // One loop a filter, the first pixel (which has none to its left)
        // apart, so that each runs over plain bytes.
        for (std::size_t i = 0; i < stride; ++i)
            f[0][i] = row[i];
        for (std::size_t i = 0; i < n; ++i)
            f[1][i] = row[i];
        for (std::size_t i = n; i < stride; ++i)
            f[1][i] = std::uint8_t(row[i] - row[i - n]);
        for (std::size_t i = 0; i < stride; ++i)
            f[2][i] = std::uint8_t(row[i] - (above ? above[i] : 0));
        for (std::size_t i = 0; i < n; ++i)
            f[3][i] = std::uint8_t(row[i] - (above ? above[i] : 0) / 2);
        for (std::size_t i = n; i < stride; ++i)
            f[3][i] = std::uint8_t(row[i] - (row[i - n] + (above ? above[i] : 0)) / 2);
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= n ? row[i - n] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= n ? above[i - n] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            f[4][i] = std::uint8_t(row[i] - (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        std::size_t best = 0, bestSum = SIZE_MAX;
        for (std::size_t k = 0; k < 5; ++k) {
            std::size_t sum = 0;
            for (std::size_t i = 0; i < stride; ++i)
                sum += std::size_t(std::abs(int(std::int8_t(f[k][i]))));
            if (sum < bestSum) {
                bestSum = sum;
                best = k;
            }
        }
        z.next_in = &rows[best * (stride + 1)];
        z.avail_in = uInt(stride + 1);
        const bool last = y + 1 == height;
        int status = Z_OK;
        do {
            z.next_out = chunkOut;
            z.avail_out = sizeof chunkOut;
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            if (status == Z_STREAM_ERROR)
                break;
            out.insert(out.end(), chunkOut, chunkOut + (sizeof chunkOut - z.avail_out));
        } while (z.avail_out == 0);
        ok = status != Z_STREAM_ERROR && (!last || status == Z_STREAM_END);
    }
    deflateEnd(&z);
    const std::size_t length = out.size() - start - 4;
    if (!ok || length > 0x7fffffffu)
        return {};
    for (int k = 0; k < 4; ++k)
        out[lengthAt + std::size_t(k)] = std::uint8_t(length >> (24 - 8 * k));
    endChunk(start);
    put32(0);
    start = out.size();
    out.insert(out.end(), {'I', 'E', 'N', 'D'});
    endChunk(start);
    if (spent)
        std::vector<std::uint8_t>().swap(*spent);
    return out;
}

} // namespace

std::vector<std::uint8_t> EncodePng(const Rgba8Image& image) {
    if (!EncodablePng(image))
        return {};
    if (image.HasAlpha())
        return PngOf(image.pixels.data(), image.width, image.height, 4, nullptr);
    std::vector<std::uint8_t> rgb(std::size_t(image.width) * std::size_t(image.height) * 3);
    for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
        rgb[j] = image.pixels[i];
        rgb[j + 1] = image.pixels[i + 1];
        rgb[j + 2] = image.pixels[i + 2];
    }
    return PngOf(rgb.data(), image.width, image.height, 3, &rgb);
}

std::vector<std::uint8_t> EncodePng(Rgba8Image&& image) {
    if (!EncodablePng(image))
        return {};
    int channels = 4;
    if (!image.HasAlpha()) {
        // RGB in the same buffer: each pixel moves to or before its place.
        std::uint8_t* p = image.pixels.data();
        for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
            p[j] = p[i];
            p[j + 1] = p[i + 1];
            p[j + 2] = p[i + 2];
        }
        channels = 3;
    }
    return PngOf(image.pixels.data(), image.width, image.height, channels, &image.pixels);
}

// ---------------------------------------------------------------- lookup

namespace {

constexpr std::size_t kZipReadChunk = 1u << 16;

// A folder's file names by their lower-cased forms (the path is made only
// for a name that is looked for).
using FolderListing = std::unordered_map<std::string, std::string>;

// One archive entry, found again by its position in the directory.
struct ZipEntry {
    std::string name; // the full name in the archive
    unz64_file_pos position{};
};

// An archive's entries by their lower-cased file names (without folders);
// `opened` false when the archive could not be read.
struct ZipListing {
    bool opened = false;
    bool complete = false; // its whole directory was read
    bool present = false;  // a file is at its path (one that is no zip is said; a missing one is not)
    std::unordered_map<std::string, ZipEntry> entries;
};

struct ZipCloser {
    void operator()(unzFile zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, ZipCloser>;

std::string SizeText(std::uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

} // namespace

struct TextureFinder::State {
    std::vector<fs::path> folders; // the model's folder first
    std::vector<fs::path> archives;
    std::unordered_map<std::string, FolderListing> folderListings;          // by folder path
    std::unordered_map<std::string, ZipListing> zipListings;                // by archive path
    std::unordered_map<std::string, std::optional<FoundTexture>> converted; // by lower-cased name
    std::unordered_map<std::string, FoundTexture> convertedFiles;           // by source
    // The run's memory the textures found take, held while the finder (one
    // model's conversion) lives: their pixels, their PNG and its copies on
    // the way into the scene file.
    std::vector<tarnwick::platform::MemoryReservation> memory;
    std::vector<std::string> warnings;
    std::unordered_set<std::string> warned; // every warning ever added, to add each once

    void Add(std::string warning) {
        if (warned.insert(warning).second)
            warnings.push_back(std::move(warning));
    }

    void Warn(const std::string& name, const std::string& source, const std::string& problem) {
        Add("texture '" + name + "': " + source + ": " + problem);
    }

    std::shared_ptr<TextureListings> shared; // a run's listings, when given

    const FolderListing& ListFolder(const fs::path& folder);
    const ZipListing& ListArchive(const fs::path& archive);

    // Reads a file of a folder; nullopt with a warning when it cannot be.
    std::optional<TextureFile> ReadFile(const std::string& name, const fs::path& file) {
        const std::string source = file.string();
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        if (ec) {
            Warn(name, source, "cannot be read (" + ec.message() + ")");
            return std::nullopt;
        }
        if (size > kMaxTextureFileBytes) {
            Warn(name, source, "is too large (" + SizeText(size) + "; at most " + SizeText(kMaxTextureFileBytes) + ")");
            return std::nullopt;
        }
        std::ifstream in(file, std::ios::binary);
        TextureFile found;
        found.bytes.resize(std::size_t(size));
        if (!in || !in.read(reinterpret_cast<char*>(found.bytes.data()), std::streamsize(size)) ||
            in.peek() != std::char_traits<char>::eof()) {
            Warn(name, source, "cannot be read whole");
            return std::nullopt;
        }
        found.source = source;
        return found;
    }

    // Extracts an archive entry to memory, checking its size and CRC;
    // nullopt with a warning when it cannot be.
    std::optional<TextureFile> ReadEntry(const std::string& name, const fs::path& archive, const ZipEntry& entry) {
        const std::string source = archive.string() + ":" + entry.name;
        ZipHandle zip(unzOpen64(archive.string().c_str()));
        unz_file_info64 info{};
        if (!zip || unzGoToFilePos64(zip.get(), &entry.position) != UNZ_OK ||
            unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            Warn(name, source, "the archive cannot be read");
            return std::nullopt;
        }
        if (info.uncompressed_size > kMaxTextureFileBytes) {
            Warn(name, source,
                 "is too large (" + SizeText(info.uncompressed_size) + "; at most " + SizeText(kMaxTextureFileBytes) +
                     ")");
            return std::nullopt;
        }
        if (info.flag & 1) {
            Warn(name, source, "is encrypted");
            return std::nullopt;
        }
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) {
            Warn(name, source, "cannot be opened (an unknown compression method or a damaged entry)");
            return std::nullopt;
        }
        TextureFile found;
        found.bytes.resize(std::size_t(info.uncompressed_size));
        std::size_t got = 0;
        bool failed = false;
        while (got < found.bytes.size()) {
            const auto want = unsigned(std::min(kZipReadChunk, found.bytes.size() - got));
            const int n = unzReadCurrentFile(zip.get(), found.bytes.data() + got, want);
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            got += std::size_t(n);
        }
        char extra;
        const bool longer = !failed && got == found.bytes.size() && unzReadCurrentFile(zip.get(), &extra, 1) > 0;
        const int closed = unzCloseCurrentFile(zip.get());
        if (failed || got != found.bytes.size() || longer) {
            Warn(name, source,
                 "is damaged (its data does not match its stated size of " + SizeText(info.uncompressed_size) + ")");
            return std::nullopt;
        }
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), found.bytes.data(), uInt(found.bytes.size()));
        if (closed == UNZ_CRCERROR || crc != info.crc) {
            Warn(name, source, "is damaged (CRC check failed)");
            return std::nullopt;
        }
        found.source = source;
        return found;
    }
};

namespace {

FolderListing ReadFolderListing(const fs::path& folder) {
    FolderListing listing;
    // What could be listed; the same names the skeleton search lists.
    const auto names = tarnwick::platform::CachedRegularFiles(folder);
    if (!names)
        return listing;
    listing.reserve(names->size());
    for (const std::string& name : *names) {
        auto [slot, added] = listing.try_emplace(Lower(name));
        // Names differing only in case: the first in name order wins,
        // whatever order the file system lists them in.
        if (added || fs::path(name) < fs::path(slot->second))
            slot->second = name;
    }
    return listing;
}

ZipListing ReadZipListing(const fs::path& archive) {
    ZipListing listing;
    ZipHandle zip(unzOpen64(archive.string().c_str()));
    if (!zip) {
        std::error_code ec;
        listing.present = fs::exists(archive, ec);
        return listing;
    }
    listing.opened = true;
    listing.present = true;
    std::vector<char> name(kMaxZipEntryNameLength + 1);
    std::size_t count = 0;
    int status = unzGoToFirstFile(zip.get());
    for (; status == UNZ_OK && count < kMaxZipEntries; status = unzGoToNextFile(zip.get()), ++count) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            status = UNZ_BADZIPFILE;
            break;
        }
        if (info.size_filename > kMaxZipEntryNameLength)
            continue; // cut short here; no texture has such a name
        const std::string full(name.data(), info.size_filename);
        if (full.find('\0') != std::string::npos)
            continue;
        const auto slash = full.find_last_of("/\\");
        const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
        if (file.empty())
            continue; // a folder
        ZipEntry entry;
        entry.name = full;
        if (unzGetFilePos64(zip.get(), &entry.position) != UNZ_OK)
            continue;
        listing.entries.emplace(Lower(file), std::move(entry)); // the first one wins
    }
    listing.complete = status == UNZ_END_OF_LIST_OF_FILE;
    return listing;
}

} // namespace

// Each listing is read once, by the first finder that needs it; the others
// wait for it. Entries are never removed, so references stay valid.
class TextureListings {
public:
    const FolderListing& Folder(const fs::path& folder) {
        Slot<FolderListing>& slot = SlotOf(folders_, folder.string());
        std::call_once(slot.once, [&] { slot.listing = ReadFolderListing(folder); });
        return slot.listing;
    }
    const ZipListing& Archive(const fs::path& archive) {
        Slot<ZipListing>& slot = SlotOf(archives_, archive.string());
        std::call_once(slot.once, [&] { slot.listing = ReadZipListing(archive); });
        return slot.listing;
    }

private:
    template <class Listing>
    struct Slot {
        std::once_flag once;
        Listing listing;
    };
    template <class Listing>
    Slot<Listing>& SlotOf(std::unordered_map<std::string, std::unique_ptr<Slot<Listing>>>& map,
                          const std::string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = map[key];
        if (!slot)
            slot = std::make_unique<Slot<Listing>>();
        return *slot;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Slot<FolderListing>>> folders_;
    std::unordered_map<std::string, std::unique_ptr<Slot<ZipListing>>> archives_;
};

std::shared_ptr<TextureListings> MakeTextureListings() { return std::make_shared<TextureListings>(); }

const FolderListing& TextureFinder::State::ListFolder(const fs::path& folder) {
    if (shared)
        return shared->Folder(folder);
    const std::string key = folder.string();
    if (auto it = folderListings.find(key); it != folderListings.end())
        return it->second;
    return folderListings[key] = ReadFolderListing(folder);
}

const ZipListing& TextureFinder::State::ListArchive(const fs::path& archive) {
    if (shared)
        return shared->Archive(archive);
    const std::string key = archive.string();
    if (auto it = zipListings.find(key); it != zipListings.end())
        return it->second;
    return zipListings[key] = ReadZipListing(archive);
}

TextureFinder::TextureFinder(fs::path modelFolder, std::vector<fs::path> folders, std::vector<fs::path> archives,
                             std::shared_ptr<TextureListings> listings)
    : state_(std::make_unique<State>()) {
    state_->shared = std::move(listings);
    state_->folders.push_back(modelFolder.empty() ? fs::path(".") : std::move(modelFolder));
    for (auto& folder : folders)
        state_->folders.push_back(std::move(folder));
    state_->archives = std::move(archives);
}

TextureFinder::~TextureFinder() = default;
TextureFinder::TextureFinder(TextureFinder&&) noexcept = default;
TextureFinder& TextureFinder::operator=(TextureFinder&&) noexcept = default;

std::optional<TextureFile> TextureFinder::Find(const std::string& textureName, bool gameFormatsOnly) {
    if (textureName.empty() || textureName.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return std::nullopt;
    // Lower-cased candidate names, in the order they are tried.
    std::vector<std::string> candidates;
    std::string stem = Lower(textureName);
    const bool known = EndsWithNoCase(stem, ".dds") || EndsWithNoCase(stem, ".tga") || EndsWithNoCase(stem, ".png");
    if (!gameFormatsOnly || (known && !EndsWithNoCase(stem, ".png")))
        candidates.push_back(stem);
    if (known)
        stem.resize(stem.size() - 4);
    for (const char* ending : {".dds", ".tga", ".png"}) {
        if (gameFormatsOnly && std::string_view(ending) == ".png")
            break;
        if (std::find(candidates.begin(), candidates.end(), stem + ending) == candidates.end())
            candidates.push_back(stem + ending);
    }

    for (const auto& folder : state_->folders) {
        const FolderListing& listing = state_->ListFolder(folder);
        for (const auto& candidate : candidates)
            if (auto it = listing.find(candidate); it != listing.end())
                if (auto found = state_->ReadFile(textureName, folder / it->second))
                    return found;
    }
    for (const auto& archive : state_->archives) {
        const ZipListing& listing = state_->ListArchive(archive);
        // Said once per finder: a texture archive the configuration names
        // that is no zip archive, is cut short or lists past its limit (a
        // missing one is no texture problem).
        if (!listing.opened && listing.present)
            state_->Add("texture archive " + archive.string() +
                        ": it cannot be opened as a zip archive (not a zip, or cut short); its textures are not "
                        "searched");
        else if (listing.opened && !listing.complete)
            state_->Add("texture archive " + archive.string() +
                        ": its directory cannot be read whole (damaged, or more than " +
                        std::to_string(kMaxZipEntries) + " entries); only the textures listed before are searched");
        for (const auto& candidate : candidates)
            if (auto it = listing.entries.find(candidate); it != listing.entries.end())
                if (auto found = state_->ReadEntry(textureName, archive, it->second))
                    return found;
    }
    return std::nullopt;
}

// What a texture takes while its model is converted (its file, its pixels
// and its PNG), from the file's size and the image size its header claims;
// 0 when the header says nothing or claims a size the decoder refuses at
// once.
std::uint64_t TextureMemoryBytes(const std::vector<std::uint8_t>& b) {
    auto le32 = [&](std::size_t at) {
        return std::uint64_t(b[at]) | std::uint64_t(b[at + 1]) << 8 | std::uint64_t(b[at + 2]) << 16 |
               std::uint64_t(b[at + 3]) << 24;
    };
    auto be32 = [&](std::size_t at) {
        return std::uint64_t(b[at]) << 24 | std::uint64_t(b[at + 1]) << 16 | std::uint64_t(b[at + 2]) << 8 |
               std::uint64_t(b[at + 3]);
    };
    std::uint64_t width = 0, height = 0;
    if (b.size() >= 20 && b[0] == 'D' && b[1] == 'D' && b[2] == 'S' && b[3] == ' ') {
        height = le32(12);
        width = le32(16);
    } else if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        width = be32(16);
        height = be32(20);
    } else if (b.size() >= 18) { // TGA has no signature
        width = std::uint64_t(b[12]) | std::uint64_t(b[13]) << 8;
        height = std::uint64_t(b[14]) | std::uint64_t(b[15]) << 8;
    }
    if (width > std::uint64_t(kMaxTextureSide) || height > std::uint64_t(kMaxTextureSide) ||
        width * height > kMaxTexturePixels)
        return 0;
    // While its PNG is made, the file's bytes, the RGBA pixels (4 bytes a
    // pixel) and the PNG (at most about 4 a pixel, for noise) are held at
    // once. Measured on a model with one 4096 x 4096 texture, peak above the
    // model alone, a pixel: 11.95 bytes for noise in 32-bit DDS (the file
    // itself is 4), 7.97 for a smooth 32-bit one, 7.16 and 8.26 for noise in
    // DXT1 and DXT5. The file and 9 bytes a pixel cover each with a margin.
    return b.size() + width * height * 9;
}

std::optional<FoundTexture> TextureFinder::FindAsPng(const std::string& textureName) {
    const std::string key = Lower(textureName);
    if (auto it = state_->converted.find(key); it != state_->converted.end())
        return it->second;
    std::optional<FoundTexture>& slot = state_->converted[key];
    auto file = Find(textureName);
    if (!file)
        return std::nullopt;
    // Another name for a file already converted ("x" and "x.dds").
    if (auto it = state_->convertedFiles.find(file->source); it != state_->convertedFiles.end())
        return slot = it->second;
    // The run's jobs hold their textures within one memory budget: a job
    // with a large texture waits while others hold theirs. Only the first
    // waits (a later one would wait for the job's own).
    if (const std::uint64_t bytes = TextureMemoryBytes(file->bytes); bytes > 0) {
        if (state_->memory.empty())
            state_->memory.emplace_back(bytes);
        else
            state_->memory.push_back(platform::MemoryReservation::Now(bytes));
    }
    Rgba8Image image;
    std::string why;
    if (!DecodeImage(file->bytes, file->source, image, why)) {
        state_->Add("texture '" + textureName + "': " + why);
        return std::nullopt;
    }
    file->bytes = {};
    FoundTexture texture;
    texture.width = image.width;
    texture.height = image.height;
    texture.hasAlpha = image.HasAlpha();
    auto png = EncodePng(std::move(image));
    if (png.empty()) {
        state_->Warn(textureName, file->source, "cannot be written as PNG");
        return std::nullopt;
    }
    texture.png = std::make_shared<const std::vector<std::uint8_t>>(std::move(png));
    texture.source = file->source;
    state_->convertedFiles.emplace(file->source, texture);
    return slot = std::move(texture);
}

std::vector<std::string> TextureFinder::TakeWarnings() { return std::exchange(state_->warnings, {}); }

std::vector<fs::path> SplitPathList(std::string_view list) {
    std::vector<fs::path> paths;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view piece = list.substr(start, end - start);
        while (!piece.empty() && blank(piece.front()))
            piece.remove_prefix(1);
        while (!piece.empty() && blank(piece.back()))
            piece.remove_suffix(1);
        if (!piece.empty())
            paths.emplace_back(std::string(piece));
        start = end + 1;
    }
    return paths;
}

TextureFinder TextureFinderFor(const fs::path& modelFile, std::string_view texturePathList,
                               std::string_view textureZipList) {
    return TextureFinder(modelFile.parent_path(), SplitPathList(texturePathList), SplitPathList(textureZipList));
}

} // namespace tarnwick::app
