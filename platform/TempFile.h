// Temporary files and folders, made with mkstemp/mkdtemp so that no fixed
// name in a shared folder is ever used, and whole-file replacement through a
// temporary file and rename.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path GetTempPath();

// Creates a new, empty file in `folder` whose name starts with `prefix` and
// ends with `suffix` (e.g. ".gr2"); nullopt when it cannot be created.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder, std::string_view prefix,
                                                    std::string_view suffix = {});

// Creates a new, empty folder in `folder` whose name starts with `prefix`.
std::optional<std::filesystem::path> CreateTempFolder(const std::filesystem::path& folder, std::string_view prefix);

// Writes `bytes` to a new temporary file beside `target`, flushes it to disk
// and renames it over `target`. `mode` gives the new file's permission bits
// (-1: 0644 less the umask). On any failure the temporary file is removed,
// `target` is left as it was and the result is false.
bool ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, int mode = -1);

// Deletes the file or folder (with its contents) when the object dies.
class TempPathGuard {
public:
    explicit TempPathGuard(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempPathGuard();
    TempPathGuard(const TempPathGuard&) = delete;
    TempPathGuard& operator=(const TempPathGuard&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tarnwick::platform
