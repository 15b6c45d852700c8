// The Oodle1 decoder written the plainest way, straight from the format
// notes: its own range decoder, its own models, its own run loop, and no
// shortcuts. It is slow on purpose; it is the yardstick the fast decoder
// (tarnwick::granny2::Oodle1Decompress) is held to, and shares nothing with
// it but the contract: the same arguments, the same verdict on every input
// and the same bytes when both succeed. Its failure messages are its own.
#pragma once

#include <array>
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

// Decompresses `src` (three 12-byte parameter blocks, then the coded stream)
// into `dstSize` bytes at `dst`, in three runs ending at `stop1`, `stop2` and
// `dstSize`; an empty section needs no stored bytes at all. The stream reads
// as zeros past its end, as far as the byte kOodle1Overrun past it; reading
// further fails, as do stops out of order, parameter blocks cut short, and a
// copy from before the section's start or past its run's end, with `error`
// saying which. Where the format leaves a value undefined it is read as the
// program's decoder reads it: a literal above 255 as its low byte, a value
// from an empty literal alphabet as 0.
// When `steps` is given, every symbol the coder gives is appended to it, so
// that a benchmark can replay the coder's arithmetic alone.
bool ReferenceOodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                               std::uint32_t stop1, std::uint32_t stop2, std::string& error,
                               std::vector<Oodle1CoderStep>* steps = nullptr);

// One run's parameter block.
struct Oodle1Parameters {
    std::uint32_t literalAlphabet = 256; // 9 bits
    std::uint32_t greatestOffset = 0;    // 23 bits
    std::uint32_t literalCapacity = 256; // 9 bits
    std::uint32_t highCapacity = 64;     // 13 bits
    std::array<std::uint8_t, 4> lengthCapacities = {65, 65, 65, 65};
};

// The three parameter blocks as stored.
std::vector<std::uint8_t> EncodeOodle1Parameters(const std::array<Oodle1Parameters, 3>& runs);

// For tests: a section's stored bytes (parameter blocks and coded stream)
// that decode to `data` in runs ending at `stop1`, `stop2` and its size,
// with copies found greedily as far back as each run's greatest offset
// allows. Throws std::logic_error where the parameters cannot code the data
// (a byte outside the literal alphabet, or a model left with no way to code
// what is needed).
std::vector<std::uint8_t> ReferenceOodle1Compress(const std::vector<std::uint8_t>& data, std::uint32_t stop1,
                                                  std::uint32_t stop2, const std::array<Oodle1Parameters, 3>& runs);

} // namespace tarnwick::test
