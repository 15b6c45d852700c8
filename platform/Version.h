// Version information of our modules, in the place of the Windows
// version-information functions.
//
// A module's version block is a section named "tw_version" of its ELF file
// (see resources/VersionBlock.cpp). The block is text: the line "TWVB", then
// one "path=value" line per value, where a path is what VerQueryValue is
// asked for ("\StringFileInfo\040904B0\ProductVersion") and a value is text,
// or bytes written as "hex:" followed by hexadecimal digit pairs
// ("\VarFileInfo\Translation=hex:0904b004").
//
// Safe on untrusted files: anything malformed reads as "no version block".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// Name of the ELF section holding a module's version block.
inline constexpr const char* kVersionSectionName = "tw_version";

// The size of the version block of the module file, 0 when it has none.
std::uint32_t GetFileVersionInfoSize(const std::filesystem::path& file);

// Reads the version block of the module file into `block` (at most `size`
// bytes); false when it has none or it does not fit.
bool GetFileVersionInfo(const std::filesystem::path& file, std::uint32_t size, std::vector<unsigned char>& block);

// The value at `path` in a version block (compared without case): text
// values with a terminating zero, "hex:" values as their bytes. nullopt when
// the block has no such value or is not a version block.
std::optional<std::vector<unsigned char>> VerQueryValue(const std::vector<unsigned char>& block, std::string_view path);

// The user's default language id (US English here).
std::uint16_t GetUserDefaultLangID();

// The product version of a version block as "a.b.c.d": the translation's
// (or the user language's, or US English's) ProductVersion cut at ",", each
// piece trimmed, stopping at the first empty piece; the first four joined
// by ".". Empty when there are three pieces or fewer, or no value.
std::string VersionTextFromBlock(const std::vector<unsigned char>& block);

// VersionTextFromBlock of a module file's block; empty when it has none.
std::string GetFileVersionText(const std::filesystem::path& file);

} // namespace tarnwick::platform
