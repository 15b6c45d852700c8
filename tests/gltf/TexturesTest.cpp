// Textures for glTF scenes: DDS (block and bit-mask formats), TGA and PNG
// decoding, PNG writing, damaged and hostile files, and finding textures by
// name in folders and zip archives.
#include "textures/Textures.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <zip.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace tarnwick::app;
using namespace tarnwick::test;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<int, 4>;

namespace {

// Pixel format flags of the DDS header. kAlphaPixels adds an alpha channel to RGB or luminance
// pixels, kAlpha stands for pixels with alpha as their sole channel, and kFourCC for a format
// named by a four-letter code instead of masks.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlpha = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;

// Overwrites four bytes in place, lowest byte first, and does not grow b, so at + 4 must lie
// within it. A value of 124 is written as 7C 00 00 00.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The first letter lands in the lowest byte, so Put32 writes the letters back in reading order:
// "DXT1" becomes 0x31545844. Each char goes through uint8_t first, or a negative one would spread
// its sign over the higher bytes. The text needs at least four characters.
std::uint32_t Code(const char* four) {
    return std::uint32_t(std::uint8_t(four[0])) | std::uint32_t(std::uint8_t(four[1])) << 8 |
           std::uint32_t(std::uint8_t(four[2])) << 16 | std::uint32_t(std::uint8_t(four[3])) << 24;
}

// A DDS file: "DDS ", the 124-byte header with the given pixel format, then
// `data`. The pitch field is left 0 on purpose: readers must not need it.
Bytes Dds(std::uint32_t width, std::uint32_t height, std::uint32_t pfFlags, std::uint32_t fourCC, std::uint32_t bits,
          std::array<std::uint32_t, 4> masks, const Bytes& data) {
    // Four bytes of signature and 124 of header make 128, and the pixel data starts right behind.
    // Fields not written below stay 0.
    Bytes b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    Put32(b, 4, 124);
    Put32(b, 8, 0x1007); // caps, height, width, pixel format
    Put32(b, 12, height);
    Put32(b, 16, width);
    // The pixel format is a structure within the header, starting at 76 with its own size of 32,
    // so it ends at 108, where the next field is written.
    Put32(b, 76, 32);
    Put32(b, 80, pfFlags);
    Put32(b, 84, fourCC);
    Put32(b, 88, bits);
    // The masks lie at 92, 96, 100 and 104 in the order red, green, blue, alpha. A luminance
    // format puts its mask in the red place.
    for (std::size_t i = 0; i < 4; ++i)
        Put32(b, 92 + 4 * i, masks[i]);
    Put32(b, 108, 0x1000);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Pixels of `bits` bits each, little-endian.
Bytes Pack(const std::vector<std::uint32_t>& pixels, std::uint32_t bits) {
    // Whole bytes are written, so bits has to be a multiple of 8. At 24 bits the pixel 0x123456
    // becomes 56 34 12 and the top byte of the value is dropped.
    Bytes data;
    for (std::uint32_t p : pixels)
        for (std::uint32_t i = 0; i < bits / 8; ++i)
            data.push_back(std::uint8_t(p >> (8 * i)));
    return data;
}

// Rows are top first and tightly packed, four bytes a pixel: in an image 3 wide, pixel (1, 1)
// starts at byte (1 * 3 + 1) * 4 = 16. Nothing is checked against the size, so callers first
// assert the image's dimensions.
Rgba PixelAt(const Rgba8Image& image, int x, int y) {
    const std::size_t i = (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// A small uncompressed 32-bit TGA, its rows stored bottom first unless
// `topFirst`; `pixels` are RGBA rows top first.
Bytes Tga(int width, int height, const std::vector<Rgba>& pixels, bool topFirst) {
    // The header is 18 bytes, with width and height as 16-bit values, low byte first. A size of 0
    // x 0 yields the bare header, which the run-length tests then patch and fill with packets of
    // their own.
    Bytes b(18, 0);
    b[2] = 2; // uncompressed true colour
    b[12] = std::uint8_t(width);
    b[13] = std::uint8_t(width >> 8);
    b[14] = std::uint8_t(height);
    b[15] = std::uint8_t(height >> 8);
    b[16] = 32;
    // The 8 is the number of alpha bits per pixel, and 0x20 says that the first stored row is the
    // top one.
    b[17] = std::uint8_t(8 | (topFirst ? 0x20 : 0));
    for (int row = 0; row < height; ++row) {
        // row counts in file order and y in picture order. With height 2 stored bottom first, row
        // 0 takes its pixels from y = 1.
        const int y = topFirst ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const Rgba& p = pixels[std::size_t(y * width + x)];
            // TGA stores blue, green, red, alpha, hence the swapped indices 2 and 0.
            b.insert(b.end(), {std::uint8_t(p[2]), std::uint8_t(p[1]), std::uint8_t(p[0]), std::uint8_t(p[3])});
        }
    }
    return b;
}

// Writes a zip archive of (name, content) entries, deflated unless `stored`.
void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries,
             bool stored = false) {
    // The ASSERT macros return from the enclosing function and so need it to be void. A failure
    // here ends MakeZip alone; the calling test is marked failed but runs on.
    zipFile zip = zipOpen(path.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        // Method 0 with level 0 stores the content byte for byte, which lets a test find and
        // change it in the archive. A name ending in a slash with empty content stands for a
        // folder.
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), unsigned(content.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory at the end of the file; without it the archive could
    // not be opened.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string AsText(const std::optional<TextureFile>& file) {
    return file ? std::string(file->bytes.begin(), file->bytes.end()) : std::string("<none>");
}

} // namespace

// ------------------------------------------------------------------ decoding

TEST(TextureDecode, UncompressedDdsFormatsReadThroughTheirMasks) {
    // The masks go into the header as they stand and the pixels are packed by bits, so a case
    // describes both the format and its raw values. expected lists the pixels row by row from the
    // top.
    struct Case {
        const char* what;
        std::uint32_t flags, bits;
        std::array<std::uint32_t, 4> masks; // red (or luminance), green, blue, alpha
        int width, height;
        std::vector<std::uint32_t> pixels;
        std::vector<Rgba> expected;
    };
    // Channels are scaled to 0..255 and rounded. In R5G6B5, 0x8410 holds red 16 of 31, green 32 of
    // 63 and blue 16 of 31, giving 132, 130, 132. In R3G3B2, 0x49 holds 2 of 7, 2 of 7 and 1 of 3,
    // giving 73, 73, 85. In A2R10G10B10, blue 512 of 1023 gives 128 and alpha 1 of 3 gives 85.
    // Without kAlphaPixels an alpha mask is ignored and alpha is 255.
    const std::vector<Case> cases = {
        {"R5G6B5",
         kRgb,
         16,
         {0xF800, 0x07E0, 0x001F, 0},
         2,
         2,
         {0xF800, 0x07E0, 0x001F, 0x8410},
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {132, 130, 132, 255}}},
        {"X1R5G5B5: the top bit is not alpha",
         kRgb,
         16,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         2,
         2,
         {0x7FFF, 0x0000, 0x8000, 0x4210},
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {132, 132, 132, 255}}},
        {"A1R5G5B5",
         kRgb | kAlphaPixels,
         16,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         2,
         2,
         {0x83E0, 0x7C00, 0x801F, 0x0000},
         {{0, 255, 0, 255}, {255, 0, 0, 0}, {0, 0, 255, 255}, {0, 0, 0, 0}}},
        {"A4R4G4B4",
         kRgb | kAlphaPixels,
         16,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         2,
         2,
         {0xF000, 0x1234, 0x0FFF, 0x8421},
         {{0, 0, 0, 255}, {34, 51, 68, 17}, {255, 255, 255, 0}, {68, 34, 17, 136}}},
        {"A8L8",
         kLuminance | kAlphaPixels,
         16,
         {0x00FF, 0, 0, 0xFF00},
         2,
         1,
         {0x80FF, 0x0040},
         {{255, 255, 255, 128}, {64, 64, 64, 0}}},
        {"L8",
         kLuminance,
         8,
         {0xFF, 0, 0, 0},
         3,
         1,
         {0x00, 0x7F, 0xFF},
         {{0, 0, 0, 255}, {127, 127, 127, 255}, {255, 255, 255, 255}}},
        {"A8 alone: black with its alpha",
         kAlpha,
         8,
         {0, 0, 0, 0xFF},
         2,
         1,
         {0x00, 0xC8},
         {{0, 0, 0, 0}, {0, 0, 0, 200}}},
        {"R3G3B2",
         kRgb,
         8,
         {0xE0, 0x1C, 0x03, 0},
         3,
         1,
         {0xE0, 0x03, 0x49},
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {73, 73, 85, 255}}},
        // Odd widths: rows are packed, three bytes a pixel, no padding.
        {"R8G8B8",
         kRgb,
         24,
         {0xFF0000, 0x00FF00, 0x0000FF, 0},
         3,
         2,
         {0x123456, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000001},
         {{0x12, 0x34, 0x56, 255},
          {255, 0, 0, 255},
          {0, 255, 0, 255},
          {0, 0, 255, 255},
          {255, 255, 255, 255},
          {0, 0, 1, 255}}},
        {"B8G8R8", kRgb, 24, {0x0000FF, 0x00FF00, 0xFF0000, 0}, 1, 1, {0x123456}, {{0x56, 0x34, 0x12, 255}}},
        {"A8R8G8B8",
         kRgb | kAlphaPixels,
         32,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         2,
         1,
         {0x80123456, 0x00FFFFFF},
         {{0x12, 0x34, 0x56, 0x80}, {255, 255, 255, 0}}},
        {"A8B8G8R8",
         kRgb | kAlphaPixels,
         32,
         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
         1,
         1,
         {0x80123456},
         {{0x56, 0x34, 0x12, 0x80}}},
        {"X8R8G8B8: an alpha mask without the alpha flag",
         kRgb,
         32,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         1,
         1,
         {0x00123456},
         {{0x12, 0x34, 0x56, 255}}},
        {"A2R10G10B10: channels wider than 8 bits",
         kRgb | kAlphaPixels,
         32,
         {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
         2,
         1,
         {0xFFF00200, 0x400FFC00},
         {{255, 0, 128, 255}, {0, 255, 0, 85}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rgba8Image image;
        std::string why;
        ASSERT_TRUE(DecodeImage(
            Dds(std::uint32_t(c.width), std::uint32_t(c.height), c.flags, 0, c.bits, c.masks, Pack(c.pixels, c.bits)),
            "fixture.dds", image, why))
            << why;
        // The sizes are asserted rather than expected because PixelAt below indexes without a
        // check.
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.pixels.size(), std::size_t(c.width * c.height * 4));
        for (int i = 0; i < c.width * c.height; ++i)
            EXPECT_EQ(PixelAt(image, i % c.width, i / c.width), c.expected[std::size_t(i)]) << "pixel " << i;
    }
}

TEST(TextureDecode, DxtBlocksOfEachKindAndPartialBlocks) {
    // DXT1 block: colour0 red, colour1 blue; colour0 > colour1 is the four-colour mode.
    const Bytes redOpaque = {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0};
    // colour0 < colour1: three colours and index 3 transparent black, used by every pixel.
    const Bytes transparent = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    // DXT3: explicit 4-bit alpha (all 8 -> 136), then a red DXT1 colour block.
    Bytes dxt3(8, 0x88);
    // The alpha half comes first and the colour half second, eight bytes each, so a DXT3 block is
    // 16 bytes. The colour indices are all 0, which selects colour0, red.
    dxt3.insert(dxt3.end(), redOpaque.begin(), redOpaque.end());
    // DXT5: alpha0 200, alpha1 100, every index 1 (-> alpha1), then red.
    Bytes dxt5 = {200, 100, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24};
    // Each index takes three bits. 0x49 0x92 0x24 read low byte first is 0x249249, which is 001
    // eight times over, so the six bytes hold sixteen indices of 1.
    dxt5.insert(dxt5.end(), redOpaque.begin(), redOpaque.end());

    struct Case {
        const char* what;
        const char* fourCC;
        int width, height;
        Bytes blocks;
        Rgba pixel;
    };
    // A 5 x 3 image takes 2 x 1 blocks; every pixel of the image gets the block's value.
    const std::vector<Case> cases = {
        {"DXT1 four colours",
         "DXT1",
         5,
         3,
         [&] {
             // Width 5 needs a second block for the last column. With a single one the data would
             // be too short for the image.
             Bytes b = redOpaque;
             b.insert(b.end(), redOpaque.begin(), redOpaque.end());
             return b;
         }(),
         {255, 0, 0, 255}},
        {"DXT1 transparent index", "DXT1", 2, 2, transparent, {0, 0, 0, 0}},
        {"DXT3 explicit alpha", "DXT3", 4, 4, dxt3, {255, 0, 0, 136}},
        {"DXT5 interpolated alpha", "DXT5", 1, 1, dxt5, {255, 0, 0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rgba8Image image;
        std::string why;
        // Bit count and masks are zero here: the four-letter code alone decides how the blocks are
        // read.
        ASSERT_TRUE(
            DecodeImage(Dds(std::uint32_t(c.width), std::uint32_t(c.height), kFourCC, Code(c.fourCC), 0, {}, c.blocks),
                        "block.dds", image, why))
            << why;
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        // The size follows the image and not the blocks. The 1 x 1 case keeps one pixel of the
        // sixteen its block describes.
        ASSERT_EQ(image.pixels.size(), std::size_t(c.width * c.height * 4));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(PixelAt(image, x, y), c.pixel) << x << "," << y;
    }
}

// A side may be at most 4096 pixels, which is checked apart from the data length: 4096 x 4096 gets
// as far as "truncated", while 4096 x 4097 and even 16384 x 4 are "too large". The height
// 0xFFFFFFFF would be -1 as a signed 32-bit number, so it has to be refused as the large value it
// is.
TEST(TextureDecode, DamagedAndHostileFilesFailWithAReason) {
    // One white pixel of two bytes, the whole data of a 1 x 1 image. Most of the cases below that
    // spoil just the header reuse it.
    const Bytes one565 = Pack({0xFFFF}, 16);
    const std::array<std::uint32_t, 4> m565 = {0xF800, 0x07E0, 0x001F, 0};
    // A complete file of 130 bytes, from which the damaged headers are made: one cut to 100 bytes,
    // one with 100 in place of the header size 124.
    const Bytes okDds = Dds(1, 1, kRgb, 0, 16, m565, one565);
    Bytes badSize = okDds;
    Put32(badSize, 4, 100);

    struct Case {
        const char* what;
        Bytes bytes;
        const char* name;
        const char* reason; // a part of the message
    };
    // The short cases miss by as little as one unit. A 2 x 1 image of 16 bits needs 4 bytes and
    // gets 3; 8 x 4 in DXT1 needs two blocks of 8 bytes and gets one. DXT5 at 4096 x 4096 needs
    // 1024 * 1024 blocks of 16 bytes and gets 64 bytes. A mask has to be one unbroken run within
    // the pixel's bits: 0xF0F0 has a gap, and 0xF8000 reaches past bit 15.
    const std::vector<Case> cases = {
        {"nothing", {}, "x.dds", "not a DDS, TGA or PNG image"},
        {"header cut short", Bytes(okDds.begin(), okDds.begin() + 100), "x.dds", "header is truncated"},
        {"header size field wrong", badSize, "x.dds", "not a DDS header"},
        {"no width", Dds(0, 4, kRgb, 0, 16, m565, one565), "x.dds", "no pixels"},
        {"wider than any texture", Dds(16385, 1, kRgb, 0, 16, m565, one565), "x.dds", "too large"},
        {"more pixels than the budget", Dds(4096, 4097, kRgb, 0, 16, m565, one565), "x.dds", "too large"},
        {"largest side with a huge claimed height", Dds(16384, 0xFFFFFFFF, kRgb, 0, 16, m565, one565), "x.dds",
         "too large"},
        {"pixel data one byte short", Dds(2, 1, kRgb, 0, 16, m565, Bytes(3, 0)), "x.dds", "truncated"},
        {"DXT1 data one block short", Dds(8, 4, kFourCC, Code("DXT1"), 0, {}, Bytes(8, 0)), "x.dds", "truncated"},
        {"DXT5 data for a huge image", Dds(4096, 4096, kFourCC, Code("DXT5"), 0, {}, Bytes(64, 0)), "x.dds",
         "truncated"},
        {"past the game's largest texture", Dds(8192, 8192, kFourCC, Code("DXT1"), 0, {}, Bytes(64, 0)), "x.dds",
         "too large (8192 x 8192 pixels; at most 4096 a side"},
        {"a wide strip past it", Dds(16384, 4, kRgb, 0, 16, m565, one565), "x.dds", "too large (16384 x 4 pixels"},
        {"mask in two runs", Dds(1, 1, kRgb, 0, 16, {0xF0F0, 0x0F00, 0x000F, 0}, one565), "x.dds",
         "not one run of bits"},
        {"mask beyond the pixel's bits", Dds(1, 1, kRgb, 0, 16, {0xF8000, 0x07E0, 0x001F, 0}, one565), "x.dds",
         "not one run of bits"},
        {"12-bit pixels", Dds(1, 1, kRgb, 0, 12, {0xF00, 0x0F0, 0x00F, 0}, one565), "x.dds", "12 bits"},
        {"no masks at all", Dds(1, 1, kRgb, 0, 16, {0, 0, 0, 0}, one565), "x.dds", "no channel masks"},
        {"DX10 header", Dds(4, 4, kFourCC, Code("DX10"), 0, {}, Bytes(64, 0)), "x.dds", "DX10 header"},
        {"other FourCC", Dds(4, 4, kFourCC, Code("ATI2"), 0, {}, Bytes(64, 0)), "x.dds", "\"ATI2\" is not supported"},
        {"palette", Dds(1, 1, 0x20, 0, 8, {}, Bytes(1, 0)), "x.dds", "not supported"},
        {"no format flags", Dds(1, 1, 0, 0, 16, m565, one565), "x.dds", "not supported"},
        {"PNG signature and nothing after", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "x.png",
         "not a readable PNG"},
        {"TGA cut short",
         [] {
             Bytes tga = Tga(2, 2, std::vector<Rgba>(4, Rgba{1, 2, 3, 4}), false);
             // The whole file would be 18 + 2 * 2 * 4 = 34 bytes. At 20 the header is complete and
             // the first pixel is cut in half.
             tga.resize(20);
             return tga;
         }(),
         "x.tga", "TGA pixel data is truncated"},
        {"TGA header cut short (a 2146 x 2146 image in 17 bytes)",
         Bytes{0x01, 0x00, 0x02, 0x6b, 0x4d, 0xff, 0x8a, 0x00, 0xff, 0xff, 0xff, 0x4d, 0x62, 0x08, 0x62, 0x08, 0x0f},
         "x.tga", "TGA header is truncated"},
        {"RLE TGA one packet short",
         [] {
             // 2 x 2, run-length encoded: one run of 3 pixels, then nothing.
             Bytes tga = Tga(0, 0, {}, false);
             // Type 10 is run-length encoded true colour, and the next line sets width and height
             // to 2. The packet byte 0x82 has its high bit set for a run and 2 in the low bits for
             // three pixels, so one of the four pixels is missing.
             tga[2] = 10;
             tga[12] = tga[14] = 2;
             tga.insert(tga.end(), {0x82, 1, 2, 3, 4});
             return tga;
         }(),
         "x.tga", "TGA pixel data is truncated"},
        {"TGA bytes under another name", Tga(1, 1, {{1, 2, 3, 4}}, false), "x.bmp", "not a DDS, TGA or PNG image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rgba8Image image;
        // A width left over from earlier use shows that a failed decode resets the image instead
        // of leaving it untouched.
        image.width = 7;
        std::string why;
        EXPECT_FALSE(DecodeImage(c.bytes, c.name, image, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(why.rfind(std::string(c.name) + ": ", 0), 0u) << why; // names the file first
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
    }

    // A PNG whose header claims a size beyond the limits is refused before decoding.
    Rgba8Image small{2, 2, Bytes(16, 255)};
    Bytes png = EncodePng(small);
    // The signature takes 8 bytes and the first chunk's length and type 8 more, so the width is at
    // 16..19 and the height at 20..23. A file of more than 24 bytes keeps the changes below within
    // range.
    ASSERT_GT(png.size(), 24u);
    for (std::size_t at : {16u, 20u})                                         // IHDR width and height, big-endian
        png[at] = 0, png[at + 1] = 0, png[at + 2] = 0x4E, png[at + 3] = 0x20; // 20000
    Rgba8Image image;
    std::string why;
    EXPECT_FALSE(DecodeImage(png, "huge.png", image, why));
    EXPECT_TRUE(image.pixels.empty());
}

// What a texture reserves of the run's memory, from its file's size and
// the image size its header claims: the file and nine bytes a pixel (its
// RGBA pixels and its PNG); nothing for a size the decoder refuses at once
// or a file that claims none.
TEST(TextureDecode, MemoryAReservedTextureTakesFollowsItsHeader) {
    // This image is needed for the PNG case alone, whose share is its file size plus 3 * 2 * 9 =
    // 54 bytes.
    Rgba8Image small{3, 2, Bytes(3 * 2 * 4, 200)};
    // The TGA is a header without pixel data, claiming 5 x 7 pixels of 32 bits. The estimate must
    // come from the header: 18 + 5 * 7 * 9 = 333 bytes.
    Bytes tga(18, 0);
    tga[2] = 2, tga[12] = 5, tga[14] = 7, tga[16] = 32;
    // With no data given the file is its 128 header bytes, so 128 + 64 * 32 * 9 = 18560 are
    // reserved.
    const Bytes dds = Dds(64, 32, kFourCC, Code("DXT1"), 0, {}, {});
    const Bytes png = EncodePng(small);
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint64_t reserved;
    } cases[] = {
        {"DDS", dds, dds.size() + 64 * 32 * 9},
        {"PNG", png, png.size() + 3 * 2 * 9},
        {"TGA", tga, 18 + 5 * 7 * 9},
        {"past the game's largest", Dds(8192, 8192, kFourCC, Code("DXT1"), 0, {}, {}), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tarnwick::app::TextureMemoryBytes(c.bytes), c.reserved) << c.what;
}

TEST(TextureDecode, TgaRowsComeTopFirstWhicheverWayTheFileStoresThem) {
    // All six pixels differ, so a swapped row, column or channel shows. The blue pixel with alpha
    // 0 must keep its colour.
    const std::vector<Rgba> pixels = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0},
                                      {10, 20, 30, 40}, {1, 2, 3, 4},     {5, 6, 7, 8}};
    for (bool topFirst : {false, true}) {
        SCOPED_TRACE(topFirst ? "stored top first" : "stored bottom first");
        Rgba8Image image;
        std::string why;
        // TGA has no signature at its start, so the ending of the name is what identifies it. The
        // capital letters check that case does not matter.
        ASSERT_TRUE(DecodeImage(Tga(3, 2, pixels, topFirst), "Some.TGA", image, why)) << why;
        ASSERT_EQ(image.width, 3);
        ASSERT_EQ(image.height, 2);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(PixelAt(image, i % 3, i / 3), pixels[std::size_t(i)]) << "pixel " << i;
    }

    // Run-length encoded, bottom row first: a run of three, then one pixel as it is.
    Bytes rle = Tga(0, 0, {}, false);
    // The bare header from Tga becomes a 2 x 2 run-length file. It was built with topFirst false,
    // so the first pixels belong to the bottom row.
    rle[2] = 10;
    rle[12] = rle[14] = 2;
    // 0x82 starts a run of three pixels of 30, 20, 10, 255 in B, G, R, A order, and 0x00 is
    // followed by a single literal pixel. The run fills the bottom row, (0, 1) and (1, 1), and
    // goes on into (0, 0) of the top row; the literal lands at (1, 0).
    rle.insert(rle.end(), {0x82, 30, 20, 10, 255, 0x00, 3, 2, 1, 0});
    Rgba8Image image;
    std::string why;
    ASSERT_TRUE(DecodeImage(rle, "rle.tga", image, why)) << why;
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(PixelAt(image, 1, 0), (Rgba{1, 2, 3, 0}));
    EXPECT_EQ(PixelAt(image, 0, 1), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(PixelAt(image, 1, 1), (Rgba{10, 20, 30, 255}));
}

TEST(TextureDecode, PngRoundTripKeepsEveryPixelAndDropsAlphaOnlyWhenOpaque) {
    Rgba8Image image{5, 3, {}};
    // For i up to 14 these formulas stay within a byte, the largest products being 14 * 17 = 238
    // and 14 * 14 = 196. Alpha is 255 throughout, so the first pass is opaque.
    for (int i = 0; i < 15; ++i)
        image.pixels.insert(image.pixels.end(),
                            {std::uint8_t(i * 17), std::uint8_t(255 - i), std::uint8_t(i * i), 255});
    for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(withAlpha ? "with alpha" : "opaque");
        if (withAlpha)
            image.pixels[4 * 7 + 3] = 254;
        // One pixel of the fifteen, number 7, at 254 is enough to make the image count as having
        // alpha.
        EXPECT_EQ(image.HasAlpha(), withAlpha);
        const Bytes png = EncodePng(image);
        // In the PNG header the bit depth follows the height at byte 24 and the colour type comes
        // after it at 25, so the file must reach past that byte.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[25], withAlpha ? 6 : 2); // IHDR colour type: RGBA or RGB
        Rgba8Image back;
        std::string why;
        // A PNG is recognised by its signature, so a name without an ending will do.
        ASSERT_TRUE(DecodeImage(png, "no extension needed", back, why)) << why;
        EXPECT_EQ(back.width, 5);
        EXPECT_EQ(back.height, 3);
        // In the opaque pass the file carries no alpha, and decoding must put 255 back for the
        // whole image to compare equal.
        EXPECT_EQ(back.pixels, image.pixels);
        // Spending the image (its pixels turned to RGB in place) gives the
        // same file and frees the pixels.
        Rgba8Image spent = image;
        // The move selects the overload that uses up the image. Its pixels are then required to be
        // empty, which is more than a moved-from object promises in general.
        EXPECT_EQ(EncodePng(std::move(spent)), png);
        EXPECT_TRUE(spent.pixels.empty());
    }
    // Rows of gradients, noise and flat runs, where each of the row filters
    // is the best somewhere: every pixel comes back.
    Rgba8Image mixed{37, 29, {}};
    // A fixed seed makes the noise the same on each run. The generator relies on unsigned
    // arithmetic wrapping at 32 bits.
    std::uint32_t seed = 12345;
    for (int y = 0; y < mixed.height; ++y)
        for (int x = 0; x < mixed.width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The top byte is used because the low bits of such a generator repeat after a short
            // period.
            const std::uint8_t noise = std::uint8_t(seed >> 24);
            // The row number modulo 4 picks the kind of row: a gradient along x, one flat value,
            // noise, or a slope in both x and y. The casts let the values wrap at 256 on purpose.
            const std::uint8_t v = y % 4 == 0   ? std::uint8_t(x * 7)
                                   : y % 4 == 1 ? std::uint8_t(y * 9)
                                   : y % 4 == 2 ? noise
                                                : std::uint8_t(x * 3 + y * 5);
            // Alpha is v in every fifth column and 255 elsewhere, so it varies within a row as
            // well.
            mixed.pixels.insert(mixed.pixels.end(), {v, std::uint8_t(v ^ 0x5a), noise, std::uint8_t(x % 5 ? 255 : v)});
        }
    // The pass with alpha has to run first, because the opaque pass overwrites the alpha values in
    // mixed and they are not restored.
    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "mixed, with alpha" : "mixed, opaque");
        if (!withAlpha)
            for (std::size_t i = 3; i < mixed.pixels.size(); i += 4)
                mixed.pixels[i] = 255;
        Rgba8Image back;
        std::string why;
        ASSERT_TRUE(DecodeImage(EncodePng(mixed), "mixed", back, why)) << why;
        EXPECT_EQ(back.pixels, mixed.pixels);
    }
    // An image without pixels and one whose pixel count does not match its size both encode to
    // nothing. 2 x 2 pixels need 16 bytes.
    EXPECT_TRUE(EncodePng(Rgba8Image{}).empty());
    EXPECT_TRUE(EncodePng(Rgba8Image{2, 2, Bytes(15, 0)}).empty()); // one byte short of 2 x 2
}

// ------------------------------------------------------------------ corpus

namespace {

// The width and height are read straight from the file's header, so the decoder's result is
// compared with numbers it did not supply.
struct CorpusTexture {
    Bytes bytes;
    std::uint32_t width, height;
};

// CorpusDir() is dereferenced without a check, so a test must pass TARNWICK_REQUIRE_CORPUS before
// calling this.
CorpusTexture ReadCorpusTexture(const std::string& file) {
    CorpusTexture t{ReadAll(*CorpusDir() / "textures" / file), 0, 0};
    // A file shorter than the 128 bytes in front of the pixels keeps the size 0 x 0. Just the low
    // 16 bits of each side are read, enough for sides up to 65535.
    if (t.bytes.size() >= 128) {
        t.height = std::uint32_t(t.bytes[12]) | std::uint32_t(t.bytes[13]) << 8;
        t.width = std::uint32_t(t.bytes[16]) | std::uint32_t(t.bytes[17]) << 8;
    }
    return t;
}

} // namespace

TEST(TextureCorpus, UncompressedSamplesDecodeToTheirRawBytes) {
    TARNWICK_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        std::size_t pixelBytes; // stored B, G, R (, A)
    };
    for (const Case& c :
         {Case{"P_HHM_PF_Body01.dds", 4}, Case{"P_HHM_PF_Body01_n.dds", 4}, Case{"ss_jadeskin.dds", 3}}) {
        SCOPED_TRACE(c.file);
        const auto t = ReadCorpusTexture(c.file);
        Rgba8Image image;
        std::string why;
        ASSERT_TRUE(DecodeImage(t.bytes, c.file, image, why)) << why;
        ASSERT_EQ(image.width, int(t.width));
        ASSERT_EQ(image.height, int(t.height));
        const int w = image.width, h = image.height;
        // The four corners catch flipped or shifted rows, and two points inside catch a wrong row
        // length. The point (17, 101) requires an image at least 18 wide and 102 high.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 2, h / 3}, {17, 101}}) {
            // The pixels start behind the 128 header bytes and the rows follow each other without
            // padding.
            const std::size_t at = 128 + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * c.pixelBytes;
            // The file holds blue first, so red is read from at + 2. Samples of three bytes a
            // pixel have no alpha and must decode to 255.
            const Rgba raw = {t.bytes[at + 2], t.bytes[at + 1], t.bytes[at], c.pixelBytes == 4 ? t.bytes[at + 3] : 255};
            EXPECT_EQ(PixelAt(image, x, y), raw) << x << "," << y;
        }
    }
}

TEST(TextureCorpus, DxtSamplesAgreeWithTheirOwnNextMipLevelAndSurvivePng) {
    TARNWICK_REQUIRE_CORPUS();
    struct Case {
        const char* file;
        const char* fourCC;
        // A 4 x 4 block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5, which carry a separate
        // alpha half.
        std::size_t blockBytes;
    };
    for (const Case& c : {Case{"sandstone.dds", "DXT1", 8}, Case{"C_Skel_CL_Body02_t.dds", "DXT3", 16},
                          Case{"p_hhf_hair73.dds", "DXT3", 16}, Case{"PLC_DC_TempleE01_N.dds", "DXT5", 16}}) {
        SCOPED_TRACE(c.file);
        const auto t = ReadCorpusTexture(c.file);
        Rgba8Image top;
        std::string why;
        ASSERT_TRUE(DecodeImage(t.bytes, c.file, top, why)) << why;
        ASSERT_EQ(top.width, int(t.width));
        ASSERT_EQ(top.height, int(t.height));

        // The file's second mip level, made by the texture's own tools from
        // the same picture, as a DDS of its own: a box-filtered top level
        // must come close to it (wrong block kinds or offsets do not).
        const std::size_t topBytes = (t.width / 4) * (t.height / 4) * c.blockBytes;
        // The half-size level has a quarter of the blocks. For the 512 x 512 sandstone.dds the top
        // level is 128 * 128 * 8 = 131072 bytes and the next 64 * 64 * 8 = 32768. The divisions do
        // not round up, so a sample's sides must be multiples of 8.
        const std::size_t mipBytes = (t.width / 8) * (t.height / 8) * c.blockBytes;
        // Checked before the copy, since the iterators below would otherwise run past the end of
        // the file.
        ASSERT_GE(t.bytes.size(), 128 + topBytes + mipBytes);
        const Bytes mipData(t.bytes.begin() + std::ptrdiff_t(128 + topBytes),
                            t.bytes.begin() + std::ptrdiff_t(128 + topBytes + mipBytes));
        Rgba8Image mip;
        ASSERT_TRUE(
            DecodeImage(Dds(t.width / 2, t.height / 2, kFourCC, Code(c.fourCC), 0, {}, mipData), "mip.dds", mip, why))
            << why;
        double difference = 0;
        for (int y = 0; y < mip.height; ++y)
            for (int x = 0; x < mip.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    // Four neighbouring pixels of the top level cover one pixel of the mip. Their
                    // sum is divided by 4.0 so that the fraction is kept.
                    int sum = 0;
                    for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
                        sum += PixelAt(top, 2 * x + dx, 2 * y + dy)[std::size_t(k)];
                    difference += std::abs(sum / 4.0 - PixelAt(mip, x, y)[std::size_t(k)]);
                }
        // This turns the total into a mean over all channels of all pixels. Converting the width
        // to double first keeps the product out of int arithmetic.
        difference /= double(mip.width) * mip.height * 4;
        // The limit is in steps of 0..255. Block compression loses detail at both levels, so exact
        // equality cannot be asked for.
        EXPECT_LT(difference, 8.0) << "mean difference per channel";

        const Bytes png = EncodePng(top);
        Rgba8Image back;
        ASSERT_TRUE(DecodeImage(png, "back.png", back, why)) << why;
        EXPECT_EQ(back.width, top.width);
        EXPECT_EQ(back.height, top.height);
        EXPECT_TRUE(back.pixels == top.pixels);
    }
}

// ------------------------------------------------------------------ lookup

TEST(TextureFinder, NamesWithoutCaseAndTheEndingsTriedInOrder) {
    // The folder holds three files whose names differ in their ending, Hair, hair.dds and
    // hair.TGA, to show which is preferred, and names with a single ending to show the fallback.
    ScratchDir dir;
    std::filesystem::create_directories(dir / "model");
    WriteText(dir / "model/P_HHM_PF_Body01.DDS", "body dds");
    WriteText(dir / "model/Hair", "hair bare");
    WriteText(dir / "model/hair.dds", "hair dds");
    WriteText(dir / "model/hair.TGA", "hair tga");
    WriteText(dir / "model/only.tga", "only tga");
    WriteText(dir / "model/Plain.dds", "plain dds");
    // This file lies one folder above the one searched, so the "../secret" names would reach it if
    // they were followed as paths.
    WriteText(dir / "secret.dds", "outside");
    std::filesystem::create_directories(dir / "model/sub");
    WriteText(dir / "model/sub/deep.dds", "deep");

    // The arguments are the model's folder, further texture folders and archives; just the first
    // is used here.
    TextureFinder finder(dir / "model", {}, {});
    struct Case {
        const char* name;
        const char* content;
    };
    // A name is tried as given, then with .dds, then with .tga, and a wrong ending is replaced:
    // "only.dds" finds only.tga. "hair" finds the file without an ending before hair.dds. Names
    // with a slash or backslash find nothing, and neither does an empty one.
    const Case cases[] = {
        {"p_hhm_pf_body01", "body dds"},
        {"P_HHM_PF_BODY01.dds", "body dds"},
        {"hair", "hair bare"}, // the name as given comes first
        {"HAIR.dds", "hair dds"},
        {"hair.tga", "hair tga"},
        {"only", "only tga"},     // .tga after .dds
        {"only.dds", "only tga"}, // a given ending may be the wrong one
        {"plain.tga", "plain dds"},
        {"missing", "<none>"},
        {"", "<none>"},
        {"../secret", "<none>"}, // no way out of the folders
        {"..\\secret", "<none>"},
        {"sub/deep", "<none>"}, // nor into their subfolders
        {"sub", "<none>"},      // a folder is no texture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = finder.Find(c.name);
        EXPECT_EQ(AsText(found), c.content);
    }
    const auto found = finder.Find("p_hhm_pf_body01");
    ASSERT_TRUE(found);
    // source keeps the spelling on disk, not the one asked for.
    EXPECT_EQ(std::filesystem::path(found->source), dir / "model/P_HHM_PF_Body01.DDS");
    // A name that is not found is an ordinary result and must not leave a warning.
    EXPECT_TRUE(finder.TakeWarnings().empty());
}

TEST(TextureFinder, ModelFolderThenTextureFoldersThenArchives) {
    ScratchDir dir;
    for (const char* folder : {"model", "first", "second"})
        std::filesystem::create_directories(dir / folder);
    // Each name lies in one place more than the one before needs: a is in the model folder and the
    // first folder, b in both texture folders, c in a folder and an archive, and d in both
    // archives.
    WriteText(dir / "model/a.tga", "model a"); // a .tga beside the model beats a .dds further on
    WriteText(dir / "first/a.dds", "first a");
    WriteText(dir / "first/b.dds", "first b");
    WriteText(dir / "second/B.dds", "second b");
    WriteText(dir / "second/c.dds", "second c");
    // Inside an archive the folder part of an entry is ignored, so "d" finds materials/D.DDS,
    // unlike on disk, where subfolders are not searched. The folder entry "e/" must not count as a
    // texture, and "E" comes from the second archive.
    MakeZip(dir / "one.zip", {{"c.dds", "zip one c"}, {"materials/D.DDS", "zip one d"}, {"e/", ""}});
    MakeZip(dir / "two.zip", {{"deep/er/d.dds", "zip two d"}, {"stuff/E.tga", "zip two e"}});

    // The model is given as a file, and its folder is the first place searched. Blanks around the
    // pieces of the lists and the empty pieces between semicolons are dropped, and none.zip does
    // not exist.
    auto finder = TextureFinderFor(
        dir / "model" / "thing.mdb", " " + (dir / "first").string() + " ;; " + (dir / "second").string() + ";",
        (dir / "one.zip").string() + ";" + (dir / "none.zip").string() + ";" + (dir / "two.zip").string());
    struct Case {
        const char* name;
        const char* content;
    };
    for (const Case& c : {Case{"A", "model a"}, Case{"b", "first b"}, Case{"c", "second c"}, Case{"d", "zip one d"},
                          Case{"E", "zip two e"}, Case{"f", "<none>"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsText(finder.Find(c.name)), c.content);
    }
    const auto d = finder.Find("d");
    ASSERT_TRUE(d);
    // For a texture from an archive, source is the archive's path, a colon and the entry's name as
    // it is stored.
    EXPECT_EQ(d->source, (dir / "one.zip").string() + ":materials/D.DDS");
    EXPECT_TRUE(finder.TakeWarnings().empty()); // a missing archive is no texture problem
}

TEST(TextureFinder, FoldersAndArchiveDirectoriesAreReadOncePerFinder) {
    ScratchDir dir;
    WriteText(dir / "x.dds", "x");
    MakeZip(dir / "t.zip", {{"y.dds", "y"}, {"z.dds", "z"}});
    TextureFinder finder(dir.path(), {}, {dir / "t.zip"});
    // These two lookups make the finder read the folder and the archive's directory before they
    // change. They are asserted because the rest of the test means nothing without them.
    ASSERT_EQ(AsText(finder.Find("x")), "x");
    ASSERT_EQ(AsText(finder.Find("y")), "y");

    // Later changes are not seen by this finder: it kept the listings.
    WriteText(dir / "late.dds", "late");
    std::filesystem::remove(dir / "t.zip");
    EXPECT_EQ(AsText(finder.Find("late")), "<none>");
    EXPECT_EQ(AsText(finder.Find("z")), "<none>"); // listed, but the archive is gone
    // "late" is missing from the kept listing, which is no problem worth a warning. "z" is listed
    // but cannot be read any more, so it leaves the single one.
    const auto warnings = finder.TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("texture 'z': "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("cannot be read"), std::string::npos) << warnings[0];
    // TakeWarnings hands the warnings over and clears them, so a second call returns none.
    EXPECT_TRUE(finder.TakeWarnings().empty());

    // A new finder sees them.
    TextureFinder fresh(dir.path(), {}, {dir / "t.zip"});
    // The archive is missing by now as well, and the new finder still finds the file in the
    // folder.
    EXPECT_EQ(AsText(fresh.Find("late")), "late");
}

// A texture archive that is no zip, or is cut short, is said (once); its
// textures cannot be found, the other places are searched as ever.
TEST(TextureFinder, ArchivesThatAreNoZipOrCutShortAreSaid) {
    ScratchDir dir;
    WriteText(dir / "text.zip", "not a zip at all");
    // whole.zip is the source for the cut copy and is not given to the finder, so "a" and "b" can
    // come from nowhere else.
    MakeZip(dir / "whole.zip", {{"a.dds", "zip a"}, {"b.dds", "zip b"}});
    const std::string whole = ReadText(dir / "whole.zip");
    WriteText(dir / "cut.zip", whole.substr(0, whole.size() - 30)); // the directory's end record cut
    WriteText(dir / "x.dds", "x");
    // The missing archive is passed along with the two bad ones but stays silent, which is why
    // exactly two warnings are expected.
    TextureFinder finder(dir.path(), {}, {dir / "text.zip", dir / "cut.zip", dir / "missing.zip"});
    EXPECT_EQ(AsText(finder.Find("x")), "x");
    EXPECT_EQ(AsText(finder.Find("a")), "<none>");
    EXPECT_EQ(AsText(finder.Find("b")), "<none>");
    const auto warnings = finder.TakeWarnings();
    ASSERT_EQ(warnings.size(), 2u);
    // The warnings come in the order the archives were given, text.zip first.
    for (const char* zip : {"text.zip", "cut.zip"})
        EXPECT_NE(warnings[zip == std::string("text.zip") ? 0 : 1].find(
                      "texture archive " + (dir / zip).string() +
                      ": it cannot be opened as a zip archive (not a zip, or cut short)"),
                  std::string::npos)
            << zip;
}

// A run's finders share their listings: from many threads at once they find
// what a finder of their own finds, each in its own model's folder first.
TEST(TextureFinder, SharedListingsFindWhatOwnListingsFind) {
    ScratchDir dir;
    for (const char* folder : {"m1", "m2", "lib"})
        std::filesystem::create_directories(dir / folder);
    WriteText(dir / "m1/skin.dds", "m1 skin");
    WriteText(dir / "m2/Skin.TGA", "m2 skin");
    WriteText(dir / "lib/cloth.dds", "lib cloth");
    // The archive's own skin.dds must not turn up in a result, since both model folders hold a
    // skin and are searched earlier.
    MakeZip(dir / "t.zip", {{"x/metal.dds", "zip metal"}, {"skin.dds", "zip skin"}});
    const std::vector<std::filesystem::path> folders{dir / "lib"}, archives{dir / "t.zip"};
    // One name for each place: the model's folder, the shared folder, the archive, and none at
    // all. "metal.tga" also goes through the change of ending to reach metal.dds.
    const char* names[] = {"skin", "CLOTH", "metal.tga", "absent"};

    auto listings = MakeTextureListings();
    // Both vectors get their sixteen slots before the threads start, and a thread writes to its
    // own index t alone. No lock is needed and no slot moves.
    std::vector<std::vector<std::string>> shared(16), own(16);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < shared.size(); ++t)
        threads.emplace_back([&, t] {
            // Even threads use m1 and odd ones m2, so finders with different model folders work on
            // the same listings at the same time.
            const auto model = dir / (t % 2 ? "m2" : "m1");
            TextureFinder withShared(model, folders, archives, listings);
            TextureFinder alone(model, folders, archives);
            for (const char* name : names) {
                shared[t].push_back(AsText(withShared.Find(name)));
                own[t].push_back(AsText(alone.Find(name)));
            }
        });
    // All threads must have finished before the results are read.
    for (auto& t : threads)
        t.join();
    for (std::size_t t = 0; t < shared.size(); ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(shared[t], own[t]);
        // The fixed texts are checked besides the comparison with own, because shared and own
        // could agree on the same wrong answer.
        EXPECT_EQ(shared[t][0], t % 2 ? "m2 skin" : "m1 skin");
        EXPECT_EQ(shared[t][1], "lib cloth");
        EXPECT_EQ(shared[t][2], "zip metal");
        EXPECT_EQ(shared[t][3], "<none>");
    }
}

TEST(TextureFinder, DamagedOrOversizedArchiveEntriesWarnAndTheSearchGoesOn) {
    ScratchDir dir;
    const std::string content(200, 'q');
    // Stored entries leave the 200 letters readable in the file, so that the data can be found by
    // a plain search.
    MakeZip(dir / "damaged.zip", {{"t/crc.dds", content}, {"t/big.dds", content}}, /*stored=*/true);
    MakeZip(dir / "good.zip", {{"crc.dds", "good crc"}, {"big.dds", "good big"}});

    Bytes zip = ReadAll(dir / "damaged.zip");
    // A stored entry's data sits in the archive as it is: change one byte of the first.
    const std::string all(zip.begin(), zip.end());
    // Both entries have the same content, and find returns the earlier copy, which belongs to
    // t/crc.dds.
    const auto data = all.find(content);
    ASSERT_NE(data, std::string::npos);
    // One changed letter keeps all lengths right, so it is the checksum that no longer agrees.
    zip[data + 10] = 'r';
    // The central directory of the second entry claims 3 GB uncompressed.
    std::size_t central = all.find("PK\x01\x02");
    // Searching on from behind the first directory record finds the second. The positions taken
    // from all remain valid in zip, because bytes are replaced and none are added.
    central = all.find("PK\x01\x02", central + 4);
    ASSERT_NE(central, std::string::npos);
    // The name starts 46 bytes into a central directory record. The comparison makes sure that the
    // record about to be changed is the one for t/big.dds.
    ASSERT_EQ(all.compare(central + 46, 9, "t/big.dds"), 0);
    // The uncompressed size is the field at offset 24 of the record; 0xC0000000 is 3 * 2^30 bytes.
    Put32(zip, central + 24, 0xC0000000u);
    WriteAll(dir / "damaged.zip", zip);

    // The model folder does not exist, so both names go straight to the archives, the damaged one
    // first. A missing folder adds no warning.
    TextureFinder finder(dir / "nowhere", {}, {dir / "damaged.zip", dir / "good.zip"});
    EXPECT_EQ(AsText(finder.Find("crc")), "good crc");
    EXPECT_EQ(AsText(finder.Find("big")), "good big");
    EXPECT_EQ(AsText(finder.Find("crc")), "good crc"); // found again, not warned again
    const auto warnings = finder.TakeWarnings();
    // One warning for each bad entry, in the order of the lookups. The repeated search for "crc"
    // adds none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("damaged.zip:t/crc.dds"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("CRC"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("damaged.zip:t/big.dds"), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[1].find("too large"), std::string::npos) << warnings[1];
}

TEST(TextureFinder, FindAsPngDecodesOnceAndWarnsOnceForABadFile) {
    ScratchDir dir;
    // The values are alpha, red, green, blue from the top byte down. 0x80FF0000 is red with alpha
    // 128, and this one pixel makes the image count as having alpha.
    const Bytes pixels = Pack({0x80FF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}, 32);
    WriteAll(dir / "Tinted.dds", Dds(2, 2, kRgb | kAlphaPixels, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, pixels));
    WriteAll(dir / "opaque.tga", Tga(1, 1, {{9, 8, 7, 255}}, false));
    // The text begins with the letters "DDS " and so is taken for a DDS file, which then fails
    // because 14 bytes are no complete header.
    WriteText(dir / "broken.dds", "DDS not really");

    TextureFinder finder(dir.path(), {}, {});
    const auto tinted = finder.FindAsPng("tinted");
    ASSERT_TRUE(tinted);
    // Asserted because png is dereferenced further down.
    ASSERT_TRUE(tinted->png);
    EXPECT_EQ(tinted->width, 2);
    EXPECT_EQ(tinted->height, 2);
    EXPECT_TRUE(tinted->hasAlpha);
    EXPECT_EQ(std::filesystem::path(tinted->source), dir / "Tinted.dds");
    Rgba8Image back;
    std::string why;
    ASSERT_TRUE(DecodeImage(*tinted->png, "back.png", back, why)) << why;
    EXPECT_EQ(PixelAt(back, 0, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(PixelAt(back, 1, 1), (Rgba{255, 255, 255, 255}));

    const auto opaque = finder.FindAsPng("OPAQUE");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasAlpha);

    // Another name of the same file shares the converted image; a name
    // already converted is not looked up again, even with the file gone.
    const auto otherName = finder.FindAsPng("TINTED.dds");
    // "TINTED.dds" differs from "tinted" in case and ending but leads to the same file.
    ASSERT_TRUE(otherName);
    EXPECT_EQ(otherName->png, tinted->png);
    std::filesystem::remove(dir / "Tinted.dds");
    // With the file removed, just the remembered result can answer. "Tinted" was not asked for in
    // this spelling before, so names are remembered without regard to case.
    const auto again = finder.FindAsPng("Tinted");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->png, tinted->png);

    EXPECT_FALSE(finder.FindAsPng("broken"));
    // The same name in capitals fails again without a second warning, and the missing name after
    // it adds none.
    EXPECT_FALSE(finder.FindAsPng("BROKEN"));
    EXPECT_FALSE(finder.FindAsPng("missing"));
    const auto warnings = finder.TakeWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    // The warning gives the name first asked for, then the file, then the decoder's reason.
    EXPECT_NE(warnings[0].find("texture 'broken': "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("broken.dds: "), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("header is truncated"), std::string::npos) << warnings[0];
}

TEST(TextureFinder, CorpusTexturesOfAModelFoundAndConverted) {
    TARNWICK_REQUIRE_CORPUS();
    TextureFinder finder(*CorpusDir() / "textures", {}, {});
    // The names mix upper and lower case and come with and without an ending, as a model may give
    // them.
    for (const char* name : {"p_hhm_pf_body01", "P_HHM_PF_BODY01_t", "p_hhm_pf_body01_N.dds", "SANDSTONE"}) {
        SCOPED_TRACE(name);
        const auto texture = finder.FindAsPng(name);
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width, 512);
        EXPECT_EQ(texture->height, 512);
        Rgba8Image back;
        std::string why;
        EXPECT_TRUE(DecodeImage(*texture->png, "back.png", back, why)) << why;
        // The flag returned with the texture must agree with the PNG itself; one written without
        // alpha decodes as opaque.
        EXPECT_EQ(back.HasAlpha(), texture->hasAlpha);
    }
    EXPECT_TRUE(finder.TakeWarnings().empty());
}

TEST(TextureFinder, SplitPathListTrimsAndSkipsEmptyPieces) {
    using P = std::vector<std::filesystem::path>;
    // An empty list gives no paths at all, not one empty path, which would otherwise count as a
    // folder to search.
    EXPECT_EQ(SplitPathList(""), P{});
    EXPECT_EQ(SplitPathList(" ; ;;"), P{});
    EXPECT_EQ(SplitPathList("a"), P{"a"});
    // Blanks and tabs are trimmed at the ends of a piece but kept inside it, so "a b" stays one
    // path.
    EXPECT_EQ(SplitPathList(" a b ;;\tc/d;"), (P{"a b", "c/d"}));
}
