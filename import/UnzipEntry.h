// Extraction of one entry of a zip archive, found by a wildcard pattern.
//
// Safe on untrusted archives: minizip checks the central directory and the
// entry's compressed stream; a damaged archive makes the call fail or stop
// copying, never read outside its buffers.
#pragma once

#include <cstddef>
#include <string>



// The longest pattern and entry name looked at (characters).
inline constexpr std::size_t kMaxZipEntryName = 255;

// Looks through `archive`'s central directory from the first entry onwards
// for the first entry whose name matches `pattern` (WildcardMatch: whole
// text, no case, "*" and "?"), and copies it to `output` (created or
// replaced). True when an entry was found, opened and its output created;
// the copy itself stopping on a damaged stream still answers true, so the
// reader of the output meets the damage. Patterns longer than
// kMaxZipEntryName are refused.
bool UnzipEntry(const std::string& archive, const std::string& pattern, const std::string& output);


