// Private-profile (INI) files with the semantics of the Windows functions
// (as Wine implements them) that the plug-ins rely on:
//  - section and key names compare without case, with blanks around them
//    trimmed; only the first section of a name is searched, and in it only
//    the first key of a name;
//  - blanks around "=" and around the value are trimmed, then one pair of
//    surrounding quotes (double or single) is removed;
//  - ";" starts a comment only as the first non-blank character of a line;
//    a line without "=" is no key; lines before the first section header
//    belong to no section and are never found;
//  - CR LF and LF both end a line;
//  - GetPrivateProfileInt reads the leading decimal number (with an optional
//    sign); text that does not start with one reads as 0.
// A write replaces the key's line, or appends the key to its section, or
// appends the section at the end of the file; every other line is kept as it
// was. Writers of one file take turns (a lock on its folder); the new file is
// written beside the old one and renamed over it, so a failed or interrupted
// write leaves the old file intact.
//
// Safe on untrusted files: a damaged file gives defaults, never a crash.
#pragma once

#include "format/Error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// The value of [section] key, or nullopt when the file, the section or the
// key is missing (an empty value is a value).
std::optional<std::string> FindPrivateProfileString(std::string_view section, std::string_view key,
                                                    const std::filesystem::path& file);

// The value of [section] key, or defaultValue when it is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const std::filesystem::path& file);

// The leading decimal number of [section] key; defaultValue when the key is
// missing or its value is empty; 0 when the value does not start with a
// number. Digits beyond 32 bits wrap, as the Windows function does.
std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                                  const std::filesystem::path& file);

// The lines of the first section named `section`, each trimmed, empty lines
// left out (comments and lines without "=" are included, as the Windows
// function returns them). Empty when the file or the section is missing.
std::vector<std::string> GetPrivateProfileSection(std::string_view section, const std::filesystem::path& file);

// Sets [section] key=value, creating the file when it is missing. Returns
// false, leaving any existing file untouched, when the file cannot be read or
// replaced, or when a name or the value would not read back as written
// (line breaks anywhere, "=" in the key, "]" in the section, an empty key or
// section, a key starting with ";" or "[").
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::filesystem::path& file);

// One key to set.
struct ProfileChange {
    std::string section;
    std::string key;
    std::string value;
};

// Sets every key of `changes` in order, in one replacement of the file.
// The file is read, changed and replaced while holding an exclusive lock on
// its folder, so concurrent writers lose no change. A failure (a change the
// file cannot hold, the file not read, locked or written) leaves the file
// untouched, as WritePrivateProfileString does.
Error WritePrivateProfileStrings(const std::vector<ProfileChange>& changes, const std::filesystem::path& file);

// Whether WritePrivateProfileString would accept the change.
bool IsWritableProfileChange(const ProfileChange& change);

// The value of [section] key as it will read once `pending` is written.
std::optional<std::string> FindPrivateProfileString(std::string_view section, std::string_view key,
                                                    const std::filesystem::path& file,
                                                    const std::vector<ProfileChange>& pending);

// One run of the program (an import, a convert of many files): while a
// ProfileRun lives, each profile file is read at most once, at its first
// lookup, and every later lookup, on any thread, uses what was read without
// looking at the file again; a file missing then stays missing. A write
// this process makes to a file is read back at the next lookup. Scopes
// nest and hold for the whole process.
class ProfileRun {
public:
    ProfileRun();
    ~ProfileRun();
    ProfileRun(const ProfileRun&) = delete;
    ProfileRun& operator=(const ProfileRun&) = delete;
};

// The rule of GetPrivateProfileInt applied to a text.
std::int32_t ParseProfileInt(std::string_view text);

} // namespace tarnwick::platform
