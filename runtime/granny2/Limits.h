// Every limit the Granny runtime's converter applies to what a file claims,
// in one place: every offset, size and count in a file is checked against the
// bytes that exist and against these before anything is allocated or copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::granny2 {

inline constexpr std::size_t kMaxGrannyFileSize = 256u << 20; // bytes read from disk
inline constexpr std::size_t kMaxRawImageSize = 128u << 20;   // bytes of the whole image
inline constexpr std::size_t kMaxOodle1Ratio = 256;           // decompressed bytes per stored byte
                                                              // (the game's files stay below 40)
inline constexpr std::uint32_t kMaxSections = 256;
inline constexpr int kMaxTypeDepth = 64;             // nested inline structures
inline constexpr std::size_t kMaxTypeMembers = 4096; // members of one type

} // namespace tarnwick::granny2
