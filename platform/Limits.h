// Every size limit of the platform stand-ins, in one place. Inputs beyond a
// limit are refused (reads give their default, writes fail) instead of being
// trusted: profile files and registry files are text a user or another
// program may have damaged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::platform::limits {

// A private-profile file larger than this is treated as unreadable (every
// read gives its default) and is never rewritten.
inline constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

// A registry file larger than this is treated as missing.
inline constexpr std::size_t kMaxRegistryFileBytes = 512u << 20;

// Longest result of an environment-variable expansion, as on Windows.
inline constexpr std::size_t kMaxExpandedText = 32767;

// The memory one run may take for what it reads, decoded (textures,
// arrays, keys, meshes): a fixed allowance and five times the bytes of its
// input. A file that would decode to more is refused, or its parts are
// scaled down or skipped with a warning; the jobs of a batch run share one
// budget.
inline constexpr std::uint64_t kRunMemoryBase = 150ull << 20;
inline constexpr std::uint64_t kRunMemoryPerInputByte = 5;
constexpr std::uint64_t RunMemoryBudget(std::uint64_t inputBytes, std::uint64_t base = kRunMemoryBase) {
    return base + kRunMemoryPerInputByte * inputBytes;
}

// Nodes one scene may hold: every node costs a few kilobytes in the host's
// scene and in every file written from it, and scene files holding more are
// refused when read. An import that would build more is refused.
inline constexpr std::size_t kMaxSceneNodes = 32768;

// Largest version block read from a module file.
inline constexpr std::size_t kMaxVersionBlockBytes = 1u << 20;

} // namespace tarnwick::platform::limits
