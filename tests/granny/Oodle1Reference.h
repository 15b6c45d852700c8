// The Oodle1 decoder as the format reads, step by step: the yardstick for
// the fast decoder. Same contract as tarnwick::granny2::Oodle1Decompress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarnwick::test {

bool ReferenceOodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                               std::uint32_t stop1, std::uint32_t stop2, std::string& error);

}  // namespace tarnwick::test
