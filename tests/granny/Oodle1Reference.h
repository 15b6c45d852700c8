// The Oodle1 decoder as the format reads, step by step: the yardstick for
// the fast decoder. Same contract as tarnwick::granny2::Oodle1Decompress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::test {

// One symbol taken out of the range coder: a value below n (0x4000 for a
// model symbol) that starts at `start` and spans `width` of the n units.
struct Oodle1CoderStep {
    std::uint32_t n, start, width;
};

// When `steps` is given, every symbol the coder gives is appended to it, so
// that a benchmark can replay the coder's arithmetic alone.
bool ReferenceOodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                               std::uint32_t stop1, std::uint32_t stop2, std::string& error,
                               std::vector<Oodle1CoderStep>* steps = nullptr);

} // namespace tarnwick::test
