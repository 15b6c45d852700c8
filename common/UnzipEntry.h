// Extraction of one entry of a zip archive, found by a wildcard pattern.
//
// Safe on untrusted archives: minizip checks the central directory and the
// entry's compressed stream; an entry is copied only up to the size its
// directory record states and never beyond kMaxZipEntrySize (a zip bomb
// stops there), its CRC is checked, and a short write of the output is
// noticed. A damaged entry fails with a message and leaves no output.
#pragma once

#include "common/Limits.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct UnzipResult {
    enum class Kind {
        Extracted, // the entry was copied whole and its CRC matches
        NotFound,  // no archive, not an archive, no matching entry, an output that cannot be created
        Damaged,   // the entry was found but could not be copied intact (message says why)
    };
    Kind kind = Kind::NotFound;
    std::string message; // for Damaged: what the user sees
    explicit operator bool() const { return kind == Kind::Extracted; }
};

// Looks through `archive`'s central directory from the first entry onwards
// for the first entry whose name matches `pattern` (WildcardMatch: whole
// text, no case, "*" and "?"), and copies it to `output` (created or
// replaced; an existing file keeps its permissions, so a private temporary
// file stays private). Patterns longer than kMaxZipEntryName are refused
// (NotFound). An entry that states more than `maxSize` bytes, holds more or
// fewer bytes than it states, fails to decompress, fails its CRC check or
// cannot be written out whole is Damaged; `output` is then removed.
[[nodiscard]] UnzipResult ExtractZipEntry(const std::string& archive, const std::string& pattern,
                                          const std::string& output, std::uint64_t maxSize = kMaxZipEntrySize);

// ExtractZipEntry for the skeleton lookup: true when the entry was
// extracted, false when there is none (try the next archive); a damaged
// entry raises std::runtime_error with ExtractZipEntry's message, so the
// import ends with it instead of reading a half-written file.
bool UnzipEntry(const std::string& archive, const std::string& pattern, const std::string& output);
