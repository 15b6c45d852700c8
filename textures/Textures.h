// Textures of the game's materials, made ready for a glTF scene: found by
// name beside the model, in texture folders and in zip archives, decoded to
// RGBA8 (DDS, TGA, PNG) and written again as PNG, the format every glTF
// viewer loads.
//
// Everything here reads untrusted files: a damaged or hostile DDS, TGA, PNG
// or zip archive fails with a message naming the file, never a crash or an
// unbounded allocation. Sizes are checked before anything is allocated:
// images at most kMaxTextureSide pixels wide and high and kMaxTexturePixels
// pixels in all, files and archive entries at most kMaxTextureFileBytes
// (textures/Limits.h).
#pragma once

#include "textures/Limits.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::app {

// An image of width x height pixels, rows top first, 4 bytes a pixel
// (red, green, blue, alpha).
struct Rgba8Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    // Whether any pixel's alpha is below 255.
    [[nodiscard]] bool HasAlpha() const;
};

// Decodes a DDS, TGA or PNG image into `out` (its top mip level for DDS).
// The kind is told by the file's first bytes ("DDS ", the PNG signature);
// a file with neither is read as TGA when `nameForMessages` ends in ".tga"
// (any case). On failure returns false with `why` saying what is wrong,
// prefixed by `nameForMessages`, and leaves `out` empty.
//
// DDS: DXT1, DXT3 and DXT5 blocks; uncompressed pixels of 8, 16, 24 or 32
// bits read through the header's bit masks (RGB with or without alpha,
// luminance with or without alpha, alpha only), so 565, 555, 1555, 4444,
// 332, luminance-alpha 8+8, luminance 8 and 24- or 32-bit colour in any
// channel order all decode. A channel of n bits is scaled to 8 bits by
// rounding v * 255 / (2^n - 1). An alpha-only image decodes black with its
// alpha. Files with a DX10 header and other FourCC formats are refused.
[[nodiscard]] bool DecodeImage(const std::vector<std::uint8_t>& bytes, const std::string& nameForMessages,
                               Rgba8Image& out, std::string& why);

// What a texture takes while its model is converted (its file, its pixels
// and its PNG), from the file's size and the image size its header claims;
// 0 when it claims none the decoder would take.
// What a run's jobs reserve of its memory budget (platform/MemoryBudget.h).
std::uint64_t TextureMemoryBytes(const std::vector<std::uint8_t>& bytes);

// The image as a PNG file: 8-bit RGBA, or 8-bit RGB when every alpha is 255
// (the same image, a smaller file). Empty when the image is empty or its
// pixel count does not match its size.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(const Rgba8Image& image);
// The same, spending the image: its pixels are turned to RGB in place and
// freed once encoded (width and height stay), so a large image is not held
// again beside its PNG.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(Rgba8Image&& image);

// A texture file's bytes and where they came from: a file's path, or
// "ARCHIVE:ENTRY" for an entry of a zip archive.
struct TextureFile {
    std::vector<std::uint8_t> bytes;
    std::string source;
};

// A texture made ready to embed in a glTF scene.
struct FoundTexture {
    std::shared_ptr<const std::vector<std::uint8_t>> png; // never null
    int width = 0;
    int height = 0;
    bool hasAlpha = false; // some pixel's alpha is below 255
    std::string source;    // as TextureFile::source
};

// Finds the game's textures by the names its materials give them.
//
// A name is tried as given, then with ".dds", ".tga" and ".png" (a name
// that already ends in one of them is also tried with the others);
// names compare without case (ASCII). Places are searched in this order,
// every candidate name in one place before the next place: the model's own
// folder, each texture folder in list order, each zip archive in list order.
// Only files directly in a folder count; in an archive, entries in any of
// its folders count, the first in the archive's directory winning. A name
// holding "/" or "\" or a NUL never matches, so a material cannot reach
// outside these places.
//
// Each folder is listed once and each archive's directory read once per
// finder, however many textures are looked up. Not safe for use by several
// threads at once.
// The listings of texture folders and archives, shared by the finders of
// one run over many models (a batch conversion), so that each folder and
// archive is listed once for the run, not once per model. Safe on threads.
// What is added to a folder after it was listed is not seen in the run.
class TextureListings;
[[nodiscard]] std::shared_ptr<TextureListings> MakeTextureListings();

class TextureFinder {
public:
    // `listings`: a run's shared listings; without them the finder lists
    // each place itself, once.
    TextureFinder(std::filesystem::path modelFolder, std::vector<std::filesystem::path> folders,
                  std::vector<std::filesystem::path> archives, std::shared_ptr<TextureListings> listings = nullptr);
    ~TextureFinder();
    TextureFinder(TextureFinder&&) noexcept;
    TextureFinder& operator=(TextureFinder&&) noexcept;
    TextureFinder(const TextureFinder&) = delete;
    TextureFinder& operator=(const TextureFinder&) = delete;

    // The first file the name finds, or nullopt. A file that is found but
    // cannot be read (larger than kMaxTextureFileBytes, an archive entry
    // that fails its CRC check, is encrypted or truncated) adds a warning
    // and the search goes on in the next places.
    // `gameFormatsOnly`: only the files the game itself reads count (DDS and
    // TGA; not the name as given without one of their endings, not PNG).
    [[nodiscard]] std::optional<TextureFile> Find(const std::string& textureName, bool gameFormatsOnly = false);

    // The found texture decoded and encoded as PNG, or nullopt when it is
    // not found or does not decode (which adds a warning). Kept per name
    // (without case): a second call with the same name costs a lookup.
    [[nodiscard]] std::optional<FoundTexture> FindAsPng(const std::string& textureName);

    // The warnings added since the last call, in the order they arose:
    // "texture 'NAME': SOURCE: PROBLEM". A warning is given once per finder,
    // however often the same lookup meets the same problem.
    [[nodiscard]] std::vector<std::string> TakeWarnings();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The pieces of a ";"-separated list of paths, blanks around each trimmed,
// empty pieces left out.
[[nodiscard]] std::vector<std::filesystem::path> SplitPathList(std::string_view list);

// A finder for the textures of `modelFile`: its folder, then the folders of
// `texturePathList`, then the archives of `textureZipList` (both
// ";"-separated, as the configuration's [Environment] TexturePath and
// TextureZip values hold them after expansion).
[[nodiscard]] TextureFinder TextureFinderFor(const std::filesystem::path& modelFile, std::string_view texturePathList,
                                             std::string_view textureZipList);

} // namespace tarnwick::app
