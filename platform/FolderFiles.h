// The regular files of one folder, read with the system's directory calls:
// std::filesystem::directory_iterator builds and splits a path object for
// every entry (some 4,000 instructions each), and every import lists the
// model's folder for its textures and its skeleton: for a small model in a
// folder of a hundred files that was a tenth of its import's own work.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::platform {

// Calls f(name, isFolder) for each regular file (a symbolic link counts
// when it leads to one) and each folder (not a link to one) in `folder`, in
// the order the file system lists them, "." and ".." left out. Returns 0,
// or the error that stopped the listing (f has seen what came before it).
int ListFolderEntries(const std::string& folder, const std::function<void(const char* name, bool isFolder)>& f);

// Appends to `names` the name of every regular file in `folder` (a symbolic
// link counts when it leads to one), in the order the file system lists
// them, "." and ".." left out. False when the folder cannot be opened or
// read to its end; `names` then holds what was listed before.
bool ListRegularFiles(const std::filesystem::path& folder, std::vector<std::string>& names);

// ListRegularFiles' names of `folder`, kept for the process: an import
// looks in the model's folder for its skeleton and for its textures, and
// in a batch run every model of a folder looks in it. Each call still
// checks the folder (one stat, platform/FileIdentity.h): one changed since
// (a file added, removed or renamed) is listed again, and so is one changed
// less than a second before it was listed. Null when `folder` is no folder;
// a listing cut short by an error is returned but not kept.
std::shared_ptr<const std::vector<std::string>> CachedRegularFiles(const std::filesystem::path& folder);

} // namespace tarnwick::platform
