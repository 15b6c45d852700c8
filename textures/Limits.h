// Every limit the texture readers apply to what an image or a texture
// archive claims, in one place. A file over a limit is passed over with a
// message naming it; each is checked before anything is allocated by it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::app {

// Textures: images at most kMaxTextureSide pixels wide and high (the
// game's largest texture: a larger one is refused with a warning naming it,
// instead of decoding to hundreds of megabytes) and kMaxTexturePixels
// pixels in all (64 MB decoded), files and archive entries at most
// kMaxTextureFileBytes.
inline constexpr int kMaxTextureSide = 4096;
inline constexpr std::uint64_t kMaxTexturePixels = 4096ull * 4096ull;
inline constexpr std::uint64_t kMaxTextureFileBytes = 128ull << 20;

// Texture archives: entries listed (an archive is listed once, whole), and
// the longest entry name looked at; a longer name is passed over.
inline constexpr std::size_t kMaxZipEntries = 1u << 22;
inline constexpr std::size_t kMaxZipEntryNameLength = 1024;

} // namespace tarnwick::app
