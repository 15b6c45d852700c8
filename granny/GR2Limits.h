// Every limit the Granny reader applies to what a file claims, in one place.
#pragma once

#include <cstdint>

namespace NWN2 {

// References followed inside one another (structure, array, string and
// curve references): deeper nesting can only come from a reference cycle.
inline constexpr int kMaxGR2ReadDepth = 64;

// Reading work of one root read, in followed references plus array
// elements, per byte of the raw file (plus a fixed allowance). Files whose
// references share targets are read once per reference; this bounds the
// cost of a file built to multiply that sharing.
inline constexpr std::uint64_t kGR2WorkPerByte = 64;
inline constexpr std::uint64_t kGR2WorkBase = 1u << 16;

// Memory the arrays of one root read may take, per byte of the raw file
// (plus a fixed allowance). An array of references costs a whole object per
// 4 bytes of file, so the count a file can hold does not bound the memory.
inline constexpr std::uint64_t kGR2MemoryPerByte = 32;
inline constexpr std::uint64_t kGR2MemoryBase = 16u << 20;

}  // namespace NWN2
