// What the plug-ins know of the library they are part of: its module handle,
// the configuration file its start-up read, its own file (whose version block
// names the version) and its string table.
//
// The module (plugin/) is above the plug-ins and the plug-ins may not call
// it: its entry hands this context down once, at start-up, through
// SetLibraryContext, and the plug-ins read it from here. Until then every
// part is empty.
#pragma once

#include "common/Limits.h"

#include <filesystem>
#include <string>

namespace tarnwick::common {

struct LibraryContext {
    void* instance = nullptr;         // the module's handle
    std::filesystem::path configFile; // read at start-up (it may not exist)
    std::filesystem::path moduleFile; // the module's own file
};

// Called by the module's entry at start-up (and again when the start-up
// configuration is run on another file).
void SetLibraryContext(LibraryContext context);
const LibraryContext& Library();

// The library's module handle (null until the entry point has run).
inline void* LibraryInstance() { return Library().instance; }

// The configuration file the start-up read (it may not exist; empty before
// the start-up ran).
inline const std::filesystem::path& StartupConfigFile() { return Library().configFile; }

} // namespace tarnwick::common

// The text with that string-table id, in a buffer of 256 characters that the
// next call overwrites; null before the entry point has run or when the id
// has no text.
const char* GetString(int id);

// The product version of a module file as "a.b.c.d" (null: this library's
// own file); empty when it has no version block or the version has fewer
// than four parts.
std::string GetVersionText(const char* path = nullptr);
