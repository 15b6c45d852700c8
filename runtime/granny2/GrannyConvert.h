// Conversion of a Granny 2 file into the flat "raw" image that the Granny
// reader reads: the root object at offset 0, then every section, with each
// pointer replaced by the absolute offset of its target in the image (0 for
// none).
//
// Accepts 32-bit little-endian files of file version 6 whose sections are
// stored plainly or Oodle1-compressed. Safe on untrusted data: every offset,
// size and count in the file is checked against the bytes that exist and
// against the limits of runtime/granny2/Limits.h before anything is allocated or copied; anything
// else fails with a tarnwick::Error (its kind, the byte offset of the field
// at fault and, for a section, its index as the item of field "section")
// and produces no image.
#pragma once

#include "format/Error.h"
#include "runtime/granny2/Limits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::granny2 {

// The magic of a 32-bit little-endian Granny file.
inline constexpr std::uint8_t kGrannyMagic32LE[16] = {0xb8, 0x67, 0xb0, 0xca, 0xf8, 0x6d, 0xb1, 0x0f,
                                                      0x84, 0x72, 0x8c, 0x7e, 0x5e, 0x19, 0x00, 0x1e};

// One section of a file as its header describes it.
struct SectionInfo {
    std::uint32_t compression = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t size = 0;
    std::uint32_t alignment = 0;
    std::uint32_t stop1 = 0;
    std::uint32_t stop2 = 0;
    std::uint32_t fixupOffset = 0;
    std::uint32_t fixupCount = 0;
};

// Reads the section table of a Granny file held in memory. Fails when the
// container header is not one this converter reads.
tarnwick::Error ReadSectionTable(const std::uint8_t* file, std::size_t size, std::vector<SectionInfo>& sections);

// Converts a whole Granny file held in memory into its raw image. On failure
// `image` is left empty.
tarnwick::Error ConvertToRaw(const std::uint8_t* file, std::size_t size, std::vector<std::uint8_t>& image);

// Reads `source`, converts it and writes the image to `destination`. On any
// failure nothing is left at `destination`; the error names the file.
tarnwick::Error ConvertFileToRaw(const std::string& source, const std::string& destination);

} // namespace tarnwick::granny2
