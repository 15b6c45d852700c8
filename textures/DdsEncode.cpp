// DDS writing: the header our own code, the blocks libsquish's (cluster fit),
// compressed in bands of block rows shared among threads.
#include "textures/DdsEncode.h"

#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace tarnwick::app {

namespace {

bool PowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The next mip level: each texel the mean of the 2 x 2 (or 2 x 1, 1 x 2)
// texels beneath it.
Rgba8Image HalfSize(const Rgba8Image& image, bool vectors) {
    Rgba8Image half;
    half.width = std::max(1, image.width / 2);
    half.height = std::max(1, image.height / 2);
    half.pixels.resize(std::size_t(half.width) * std::size_t(half.height) * 4);
    const int sx = image.width > 1 ? 2 : 1, sy = image.height > 1 ? 2 : 1;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < sy; ++dy)
                for (int dx = 0; dx < sx; ++dx) {
                    const std::uint8_t* p =
                        &image.pixels[(std::size_t(y * sy + dy) * std::size_t(image.width) + std::size_t(x * sx + dx)) *
                                      4];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += vectors && c < 3 ? p[c] / 127.5f - 1.0f : float(p[c]);
                }
            const float n = float(sx * sy);
            std::uint8_t* q = &half.pixels[(std::size_t(y) * std::size_t(half.width) + std::size_t(x)) * 4];
            if (vectors) {
                const float len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                for (int c = 0; c < 3; ++c) {
                    // Opposite vectors cancel: the texel points along z then.
                    const float v = len > 1e-6f ? sum[c] / len : (c == 2 ? 1.0f : 0.0f);
                    q[c] = std::uint8_t(std::lround(std::clamp((v + 1.0f) * 127.5f, 0.0f, 255.0f)));
                }
            } else {
                for (int c = 0; c < 3; ++c)
                    q[c] = std::uint8_t(std::lround(sum[c] / n));
            }
            q[3] = std::uint8_t(std::lround(sum[3] / n));
        }
    return half;
}

// The blocks of block rows [first, last) of a level, into `blocks` (the
// level's first block). `metric`: the weights of red, green and blue in the
// fit (null: equal).
void CompressRows(const SquishFunctions& squish, const Rgba8Image& level, int flags, float* metric,
                  std::uint8_t* blocks, int first, int last) {
    const int bw = (level.width + 3) / 4;
    const int blockBytes = (flags & squish::kDxt1) ? 8 : 16;
    std::uint8_t texels[16 * 4];
    for (int by = first; by < last; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int mask = 0;
            for (int py = 0; py < 4; ++py)
                for (int px = 0; px < 4; ++px) {
                    const int x = bx * 4 + px, y = by * 4 + py;
                    std::uint8_t* t = texels + 4 * (py * 4 + px);
                    if (x < level.width && y < level.height) {
                        std::memcpy(t, &level.pixels[(std::size_t(y) * std::size_t(level.width) + std::size_t(x)) * 4],
                                    4);
                        mask |= 1 << (py * 4 + px);
                    } else {
                        std::memset(t, 0, 4);
                    }
                }
            squish.compressMasked(texels, mask,
                                  blocks + (std::size_t(by) * std::size_t(bw) + std::size_t(bx)) * blockBytes, flags,
                                  metric);
        }
}

// About this many blocks make a band: small enough that the bands of a few
// images spread evenly over many threads, large enough that taking one
// costs nothing beside compressing it.
constexpr int kBandBlocks = 1024;

} // namespace

void RunShared(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    threads = unsigned(std::min<std::size_t>(threads, count));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;)
            task(i);
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (auto& w : workers)
        w.join();
}

bool DdsEncoding::Prepare(const Rgba8Image& image, const DdsOptions& options, std::string& why) {
    out_.clear();
    levels_.clear();
    bands_.clear();
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        why = "the image has no pixels";
        return false;
    }
    if (image.width > kMaxGameTextureSide || image.height > kMaxGameTextureSide) {
        why = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels; the game loads textures of at most " + std::to_string(kMaxGameTextureSide) + " x " +
              std::to_string(kMaxGameTextureSide);
        return false;
    }
    if (!PowerOfTwo(image.width) || !PowerOfTwo(image.height)) {
        why = "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
              " pixels; the game needs each side a power of two (such as 256, 512, 1024)";
        return false;
    }
    squish_ = Squish(why);
    if (!squish_)
        return false;
    const bool alpha = image.HasAlpha();
    flags_ = (alpha ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit;
    // Colours are fitted for the eye (luminance weights); a normal map's
    // channels are numbers, fitted alike.
    perceptual_ = !options.normalMap;
    levels_.push_back(image);
    while (levels_.back().width > 1 || levels_.back().height > 1)
        levels_.push_back(HalfSize(levels_.back(), options.normalMap));

    std::size_t total = 128;
    for (const auto& level : levels_) {
        const int bw = (level.width + 3) / 4, bh = (level.height + 3) / 4;
        const int rows = std::max(1, kBandBlocks / bw);
        for (int first = 0; first < bh; first += rows)
            bands_.push_back({int(&level - levels_.data()), first, std::min(bh, first + rows), total});
        total += std::size_t(squish_->storageRequirements(level.width, level.height, flags_));
    }
    out_.assign(total, 0);
    // The header: "DDS ", then 124 bytes; a DXT pixel format by its FourCC.
    std::memcpy(out_.data(), "DDS ", 4);
    Put32(out_, 4, 124);
    Put32(out_, 8,
          0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000); // caps, height, width, pixel format, mips, linear size
    Put32(out_, 12, std::uint32_t(image.height));
    Put32(out_, 16, std::uint32_t(image.width));
    Put32(out_, 20, std::uint32_t(squish_->storageRequirements(image.width, image.height, flags_)));
    Put32(out_, 28, std::uint32_t(levels_.size()));
    Put32(out_, 76, 32);  // pixel format size
    Put32(out_, 80, 0x4); // FourCC
    std::memcpy(out_.data() + 84, alpha ? "DXT5" : "DXT1", 4);
    Put32(out_, 108, 0x8 | 0x1000 | 0x400000); // complex, texture, mip map
    return true;
}

void DdsEncoding::CompressBand(std::size_t band) {
    const Band& b = bands_[band];
    float perceptual[3] = {0.2126f, 0.7152f, 0.0722f};
    CompressRows(*squish_, levels_[std::size_t(b.level)], flags_, perceptual_ ? perceptual : nullptr,
                 out_.data() + b.at, b.firstRow, b.lastRow);
}

bool EncodeDds(const Rgba8Image& image, const DdsOptions& options, std::vector<std::uint8_t>& out, std::string& why) {
    out.clear();
    DdsEncoding encoding;
    if (!encoding.Prepare(image, options, why))
        return false;
    RunShared(encoding.Bands(), options.threads, [&](std::size_t band) { encoding.CompressBand(band); });
    out = encoding.Take();
    return true;
}

} // namespace tarnwick::app
