// Temporary files and folders, made with mkstemp/mkdtemp so that no fixed
// name in a shared folder is ever used, and the one function that writes
// every output file: whole or not at all, never through a planted link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "format/Error.h"

namespace tarnwick::platform {

// The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
std::filesystem::path GetTempPath();

// Creates a new, empty file (mode 0600) in `folder` whose name starts with
// `prefix` and ends with `suffix` (e.g. ".gr2"); nullopt when it cannot be
// created.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& folder, std::string_view prefix,
                                                    std::string_view suffix = {});

// Creates a new, empty folder (mode 0700) in `folder` whose name starts with
// `prefix`.
std::optional<std::filesystem::path> CreateTempFolder(const std::filesystem::path& folder, std::string_view prefix);

// A scratch file with no name in any folder: created in the temporary
// folder (mode 0600), unlinked at once and reached only through its
// descriptor, so nothing can be planted in its place and a killed run leaves
// nothing behind. Path() names the descriptor itself (/proc/self/fd/N) for
// code that insists on a file name; opening it reaches this file whatever
// happens in the temporary folder.
class AnonymousFile {
public:
    AnonymousFile(); // check Valid()
    ~AnonymousFile();
    AnonymousFile(const AnonymousFile&) = delete;
    AnonymousFile& operator=(const AnonymousFile&) = delete;
    bool Valid() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Why the file could not be made, when !Valid().
    const std::string& Error() const { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

// Writes `size` bytes to `fd`, retrying short writes; false on any error.
[[nodiscard]] bool WriteAll(int fd, const void* data, std::size_t size);

// Reads up to `size` bytes from `fd`, retrying short reads; returns how many
// were read before the end of the file or an error.
std::size_t ReadAll(int fd, void* data, std::size_t size);

// Fills the new file through its descriptor; false (with a message in
// `error`, or errno set) when the content could not be produced.
using OutputProducer = std::function<bool(int fd, std::string& error)>;

// Writes the output file `target` atomically: a new file created with
// O_EXCL (mode 0600) in target's folder, filled through its descriptor,
// given its final mode, flushed with fsync, put at `target` in one step
// (renamed there, or exchanged with the file there, which is then removed),
// and the folder flushed (both flushes wait for the end of a DeferredFlush,
// below).
// The final mode is `mode` when it is not -1, else that of the regular file
// already at `target`, else 0666 less the umask. A link
// planted at `target` is replaced, never followed. On any failure the new
// file is removed, `target` is left as it was and the error, placed in
// `target`, says why ("TARGET: cannot be written (REASON)"): CannotOpen when
// the file could not be made, WriteFailed when its content could not be
// written, SystemError when the system refused its mode, flush or rename.
//
// A device or pipe at `target` (/dev/stdout, a FIFO) is written in place
// instead: it cannot be replaced. A folder at `target` fails.
//
// The new file is named ".NAME.tarnwick-XXXXXX": hidden and not ending in
// the output's extension, so it is never taken for an output. The writer
// holds a lock on it while it lives; left-overs of a killed run (no lock,
// older than a few seconds) are removed by the next write of the same
// target.
tarnwick::Error WriteFileAtomically(const std::filesystem::path& target, const OutputProducer& produce, int mode = -1);
tarnwick::Error WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes, int mode = -1);

// Many output files written at once (a batch conversion): while a scope is
// open, WriteFileAtomically still replaces each file whole, but does not
// flush each file and its folder to disk by itself, which makes concurrent
// writers queue on the disk; Finish (or the end of the outermost scope)
// flushes every file system written to, once. A reader never sees a half
// file either way; what a crash before Finish may lose is only the newest
// outputs, as with any tool that does not flush. Stale pending files of a
// folder are removed at the scope's first write into it.
//
// Replaced files are removed by threads of the outermost scope (twice as
// many as the `writers` it is opened for), since freeing their blocks may
// wait for the disk; Finish waits for them before it flushes.
class DeferredFlush {
public:
    explicit DeferredFlush(unsigned writers = 1);
    ~DeferredFlush();
    DeferredFlush(const DeferredFlush&) = delete;
    DeferredFlush& operator=(const DeferredFlush&) = delete;
    // Flushes what was written since the outermost scope opened (the inner
    // scopes' Finish does nothing). The error names a folder whose file
    // system could not be flushed.
    tarnwick::Error Finish();

private:
    bool finished_ = false;
};

// The marker in the name of WriteFileAtomically's temporary files.
inline constexpr std::string_view kPendingMarker = ".tarnwick-";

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

} // namespace tarnwick::platform
