// Oodle1 decompression of one Granny file section.
//
// Safe on untrusted data: every model index, copy distance and output
// position is checked, the coded stream is never read outside the bytes
// given, and a stream that runs out (or decodes to something impossible: a
// copy from before the section or past its run, an offset out of range)
// makes the call fail with an error instead of producing a partial result.
// Values the format leaves undefined are read, not refused: a literal above
// 255 gives its low byte, a literal from an empty alphabet gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/Error.h"

namespace tarnwick::granny2 {

// How far past the end of the stored bytes the range decoder may read (as
// zero bytes) before the stream counts as truncated. Well-formed streams
// use a byte or two of this.
inline constexpr std::size_t kOodle1Overrun = 8;

// Decompresses `src` (the section's stored bytes: three 12-byte parameter
// blocks and the coded stream) into exactly `dstSize` bytes at `dst`. The
// three runs end at `stop1`, `stop2` and `dstSize`. A failure is Truncated
// when the stream ran out, Corrupt when it decoded to something impossible,
// placed at the byte of `src` the decoder had reached (stops out of order:
// BadValue, with no offset); `dst` then holds
// whatever was decoded and must be discarded.
tarnwick::Error Oodle1Decompress(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
                                 std::uint32_t stop1, std::uint32_t stop2);

} // namespace tarnwick::granny2
