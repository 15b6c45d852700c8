// New textures written as the game's DDS: the kind by alpha, the whole mip
// chain, normal maps kept unit, and images the game cannot load refused.
#include "textures/DdsEncode.h"

#include <gtest/gtest.h>

#include <squish.h>

#include <cmath>
#include <cstring>

using namespace tarnwick::app;

namespace {

Rgba8Image Filled(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Rgba8Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

} // namespace

TEST(DdsEncode, KindByAlphaFullMipChainAndItDecodesBack) {
    struct Case {
        std::uint8_t alpha;
        const char* fourCC;
        std::size_t blockBytes;
    } cases[] = {{255, "DXT1", 8}, {100, "DXT5", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourCC);
        Rgba8Image image = Filled(64, 16, 200, 40, 90, c.alpha);
        std::vector<std::uint8_t> dds;
        std::string why;
        ASSERT_TRUE(EncodeDds(image, {}, dds, why)) << why;
        EXPECT_EQ(std::memcmp(dds.data(), "DDS ", 4), 0);
        EXPECT_EQ(std::memcmp(dds.data() + 84, c.fourCC, 4), 0);
        EXPECT_EQ(Le32(dds, 12), 16u); // height
        EXPECT_EQ(Le32(dds, 16), 64u); // width
        EXPECT_EQ(Le32(dds, 28), 7u);  // 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1
        // Blocks of 4 x 4 per level: 16x4 + 8x2 + 4x1 + 2x1 + 1x1 + 1x1 + 1x1.
        EXPECT_EQ(dds.size(), 128 + (64 + 16 + 4 + 2 + 1 + 1 + 1) * c.blockBytes);
        Rgba8Image back;
        ASSERT_TRUE(DecodeImage(dds, "t.dds", back, why)) << why;
        ASSERT_EQ(back.width, 64);
        ASSERT_EQ(back.height, 16);
        for (std::size_t i = 0; i < back.pixels.size(); ++i)
            EXPECT_NEAR(back.pixels[i], image.pixels[i], 8) << i;
    }
}

TEST(DdsEncode, NormalMapMipsAreUnitMeansOfTheVectorsBeneath) {
    // Left half +x, right half +z: the 1 x 1 level is their mean made unit,
    // (0.707, 0, 0.707), not the mean of the colours (0.5, 0, 0.5).
    Rgba8Image image = Filled(2, 1, 255, 128, 128, 255);
    image.pixels[4] = 128;
    image.pixels[6] = 255;
    std::vector<std::uint8_t> dds;
    std::string why;
    ASSERT_TRUE(EncodeDds(image, {true}, dds, why)) << why;
    ASSERT_EQ(Le32(dds, 28), 2u);
    std::uint8_t texels[64];
    squish::Decompress(texels, dds.data() + 128 + 8, squish::kDxt1);
    const float x = texels[0] / 127.5f - 1.0f, z = texels[2] / 127.5f - 1.0f;
    EXPECT_NEAR(std::sqrt(x * x + z * z), 1.0f, 0.03f);
    EXPECT_NEAR(x, z, 0.03f);
}

TEST(DdsEncode, ImagesTheGameCannotLoadAreRefusedWithAReason) {
    struct Case {
        Rgba8Image image;
        const char* why;
    } cases[] = {
        {Rgba8Image{}, "no pixels"},
        {Rgba8Image{4, 4, {}}, "no pixels"},
        {Filled(8192, 4, 0, 0, 0, 255), "at most 4096 x 4096"},
        {Filled(96, 64, 0, 0, 0, 255), "power of two"},
        {Filled(64, 3, 0, 0, 0, 255), "power of two"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> dds{1, 2, 3};
        std::string why;
        EXPECT_FALSE(EncodeDds(c.image, {}, dds, why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(dds.empty());
    }
    std::vector<std::uint8_t> dds;
    std::string why;
    EXPECT_TRUE(EncodeDds(Filled(4096, 1, 0, 0, 0, 255), {}, dds, why)) << why;
}

TEST(DdsEncode, TheFileIsTheSameForAnyNumberOfThreads) {
    // Large enough for many bands per level, with every block different.
    Rgba8Image image = Filled(512, 256, 0, 0, 0, 255);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        if (i % 4 != 3)
            image.pixels[i] = std::uint8_t((i * 2654435761u) >> 13);
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "DXT5" : "DXT1");
        if (alpha)
            image.pixels[3] = 10;
        std::vector<std::uint8_t> one, two, many;
        std::string why;
        ASSERT_TRUE(EncodeDds(image, {false, 1}, one, why)) << why;
        ASSERT_TRUE(EncodeDds(image, {false, 2}, two, why)) << why;
        ASSERT_TRUE(EncodeDds(image, {false, 13}, many, why)) << why;
        ASSERT_GT(one.size(), 128u);
        EXPECT_TRUE(one == two);
        EXPECT_TRUE(one == many);
    }
}
