// What the plug-ins know of the library they are part of: its module handle,
// its string table, its version text and the configuration file it read at
// start-up. The library's entry (plugin/DllEntry.cpp) defines them, as a
// plug-in library's entry file does: the plug-ins only declare what they read,
// so that any program holding a plug-in also holds the entry that sets it up.
#pragma once

#include "common/Limits.h"

#include <filesystem>
#include <string>

namespace tarnwick::common {

// The library's module handle (null until the entry point has run).
void* LibraryInstance();

// The configuration file the start-up read (it may not exist; empty before
// the start-up ran).
const std::filesystem::path& StartupConfigFile();

} // namespace tarnwick::common

// The text with that string-table id, in a buffer of 256 characters that the
// next call overwrites; null before the entry point has run or when the id
// has no text.
const char* GetString(int id);

// The product version of a module file as "a.b.c.d" (null: this library's
// own file); empty when it has no version block or the version has fewer
// than four parts.
std::string GetVersionText(const char* path = nullptr);
