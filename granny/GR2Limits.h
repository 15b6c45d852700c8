// Every limit the Granny reader applies to what a file claims, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NWN2 {

// References followed inside one another (structure, array, string and
// curve references): deeper nesting can only come from a reference cycle.
inline constexpr int kMaxGR2ReadDepth = 64;

// Reading work of one root read (followed references, array elements and
// string groups) and the memory its arrays and strings may take, per byte
// of the raw file plus a fixed allowance. References that share a target
// read it once each, and an array of references costs a whole object per 4
// bytes of file: these bound what a file built to multiply either can cost.
// The game's files use less than 2 of either per byte.
inline constexpr std::uint64_t kGR2WorkPerByte = 16;
inline constexpr std::uint64_t kGR2WorkBase = 1u << 16;
inline constexpr std::uint64_t kGR2MemoryPerByte = 16;
inline constexpr std::uint64_t kGR2MemoryBase = 1u << 20;

// The largest converted (raw) file the importer reads into memory: twice
// what our runtime writes at most; the game's files convert to a few MB.
inline constexpr std::uint64_t kMaxGR2RawFileSize = 256u << 20;

// Bones of one skeleton the import makes nodes of. Every bone becomes a
// scene node of a few kilobytes; the game's skeletons hold a few hundred at
// most (a skinned mesh names its bones by one byte).
inline constexpr std::size_t kMaxGR2Bones = 8192;

} // namespace NWN2
