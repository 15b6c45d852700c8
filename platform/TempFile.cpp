#include "platform/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwick::platform {

fs::path GetTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    if (tmp && *tmp && fs::is_directory(tmp, ec))
        return fs::path(tmp);
    return fs::path("/tmp");
}

std::optional<fs::path> CreateTempFile(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::string templ = (folder / (std::string(prefix) + "XXXXXX")).string();
    templ += suffix;
    int fd = ::mkstemps(templ.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return fs::path(templ);
}

std::optional<fs::path> CreateTempFolder(const fs::path& folder, std::string_view prefix) {
    std::string templ = (folder / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return std::nullopt;
    return fs::path(templ);
}

AnonymousFile::AnonymousFile() {
    const fs::path folder = GetTempPath();
#ifdef O_TMPFILE
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd_ < 0) {
        // No O_TMPFILE here: a private name, unlinked before any use.
        std::string templ = (folder / "tarnwick-XXXXXX").string();
        fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(templ.c_str());
    }
    if (fd_ < 0) {
        error_ = "Unable to create a temporary file in " + folder.string() + " (" + std::strerror(errno) + ")";
        return;
    }
    std::error_code ec;
    const char* base = fs::is_directory("/proc/self/fd", ec) ? "/proc/self/fd/" : "/dev/fd/";
    path_ = base + std::to_string(fd_);
}

AnonymousFile::~AnonymousFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

namespace {

// How long a lock-free pending file must have been left alone before it is
// taken for the remains of a killed run. A live writer locks its file right
// after creating it, so this only has to cover that instant.
constexpr std::time_t kStalePendingSeconds = 10;

// Whether `entry` is a pending file: of `name` when it is given, else of any
// name (".NAME" + marker + six characters).
bool IsPendingName(std::string_view entry, const std::string& name) {
    if (!name.empty()) {
        const std::size_t size = 1 + name.size() + kPendingMarker.size() + 6;
        return entry.size() == size && entry.front() == '.' && entry.substr(1, name.size()) == name &&
               entry.substr(1 + name.size(), kPendingMarker.size()) == kPendingMarker;
    }
    return entry.size() > 1 + kPendingMarker.size() + 6 && entry.front() == '.' &&
           entry.substr(entry.size() - 6 - kPendingMarker.size(), kPendingMarker.size()) == kPendingMarker;
}

// Removes pending files of `name` (of any name when it is empty) in
// `folder` that no live writer holds.
void RemoveStalePending(const fs::path& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        if (!IsPendingName(entry->d_name, name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || now - st.st_mtime < kStalePendingSeconds)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// The process's file mode mask. Linux shows it in /proc/self/status, which
// reads it without changing it, so threads creating files meanwhile are not
// affected. Elsewhere it can only be read by setting it: callers here take
// turns, and the mask is 0 only for that instant.
mode_t CurrentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask & 0777);
    }
    static std::mutex turn;
    std::lock_guard<std::mutex> lock(turn);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// How many replaced files may wait for the removers at once; past that the
// writer removes its own, so removers that fall behind hold only a bounded
// amount of disk space.
constexpr std::size_t kMaxQueuedRemovals = 256;

// What the open DeferredFlush scopes have to flush, and the folders whose
// stale pending files were already removed in them.
struct Deferred {
    std::mutex mutex;
    int depth = 0;
    // Folders as strings: hashed, not compared part by part under the lock.
    std::unordered_set<std::string> written; // folders, to flush at the end
    std::unordered_set<std::string> cleaned; // folders already rid of stale pending files
    // Replaced files (under their pending names) for the remover threads.
    // Freeing a file's blocks can wait for the disk (a discarding file
    // system trims them there and then, one file at a time), so the writers
    // hand that on and go on with their next file.
    std::deque<std::string> removals;
    std::condition_variable removalsChanged;
    std::vector<std::thread> removers;
    unsigned removerCount = 2; // how many the outermost scope's writers call for
    bool stopRemover = false;
};

Deferred& DeferredState() {
    static auto* state = new Deferred;
    return *state;
}

// Whether a DeferredFlush is open; when it is, `folder` is recorded to be
// flushed at its end, and `clean` says whether this is the scope's first
// write into the folder.
bool DeferFlush(const fs::path& folder, bool& clean) {
    Deferred& d = DeferredState();
    std::string key = folder.lexically_normal().string(); // made before the lock: all writing threads take it
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.depth == 0)
        return false;
    d.written.insert(key);
    clean = d.cleaned.insert(std::move(key)).second;
    return true;
}

// Removes the queued replaced files until told to stop with nothing left.
void RemoveReplaced(Deferred& d) {
    std::unique_lock<std::mutex> lock(d.mutex);
    for (;;) {
        d.removalsChanged.wait(lock, [&] { return d.stopRemover || !d.removals.empty(); });
        if (d.removals.empty())
            return;
        const std::string path = std::move(d.removals.front());
        d.removals.pop_front();
        lock.unlock();
        ::unlink(path.c_str());
        lock.lock();
    }
}

// Removes `path`, the replaced file: by a remover thread while a
// DeferredFlush is open, else (or when enough wait for the removers) here.
void RemoveReplacedFile(const std::string& path, bool deferred) {
    if (deferred) {
        Deferred& d = DeferredState();
        std::unique_lock<std::mutex> lock(d.mutex);
        if (d.depth > 0 && d.removals.size() < kMaxQueuedRemovals) {
            try {
                // One more remover for each file handed on, up to the count:
                // made as they are needed, and one at a time.
                if (d.removers.size() < d.removerCount) {
                    d.stopRemover = false;
                    d.removers.emplace_back(RemoveReplaced, std::ref(d));
                }
                d.removals.push_back(path);
                lock.unlock();
                d.removalsChanged.notify_one();
                return;
            } catch (const std::exception&) {
                // No thread or no memory: removed here instead.
            }
        }
    }
    ::unlink(path.c_str());
}

// Puts the new file `temp` at `target` in one step: the name holds the
// whole old file or the whole new one, never neither. Where an old file is
// there, the two are exchanged and the old one, now under the pending name,
// is removed afterwards. A rename over the old file would free the old
// file's blocks inside the rename (on a file system that trims freed blocks
// at once, waiting for the disk), and ext4 would also start writing the new
// file out there; exchanged, the freeing is the later removal's, which a
// DeferredFlush takes off the writer's way. Elsewhere (no old file, or a
// file system without the exchange) a plain rename.
// False, with errno set, when it failed and `target` is as it was.
bool PutInPlace(const std::string& temp, const fs::path& target, bool replacing, bool deferred) {
#if defined(RENAME_EXCHANGE)
    if (replacing) {
        if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat old {};
            if (::lstat(temp.c_str(), &old) == 0 && S_ISDIR(old.st_mode)) {
                // A folder put there since it was looked at: it goes back,
                // as a rename over it would have failed.
                ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
                errno = EISDIR;
                return false;
            }
            RemoveReplacedFile(temp, deferred);
            return true;
        }
        // Gone since it was looked at (ENOENT), or no exchange here.
    }
#endif
    (void)replacing;
    (void)deferred;
    return ::rename(temp.c_str(), target.c_str()) == 0;
}

tarnwick::Error Failure(tarnwick::ErrorKind kind, const fs::path& target, const std::string& reason) {
    tarnwick::ErrorPlace place;
    place.file = target.string();
    return tarnwick::Error(kind, target.string() + ": cannot be written (" + reason + ")", std::move(place));
}

using tarnwick::ErrorKind;

// A device or pipe: written where it is, never replaced.
tarnwick::Error WriteInPlace(const fs::path& target, const OutputProducer& produce) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Failure(ErrorKind::CannotOpen, target, std::strerror(errno));
    std::string why;
    errno = 0;
    bool ok = produce(fd, why);
    if (!ok && why.empty())
        why = errno ? std::strerror(errno) : "write failed";
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok)
        return Failure(ErrorKind::WriteFailed, target, why);
    return tarnwick::Error();
}

} // namespace

tarnwick::Error WriteFileAtomically(const fs::path& target, const OutputProducer& produce, int mode) {
    struct stat existing {};
    const bool exists = ::lstat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return Failure(ErrorKind::CannotOpen, target, "it is a folder");
    if (exists && (S_ISCHR(existing.st_mode) || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode)))
        return WriteInPlace(target, produce);
    if (target.filename().empty())
        return Failure(ErrorKind::CannotOpen, target, "no file name");

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string name = target.filename().string();
    // Inside a DeferredFlush the folder is flushed at its end, and its stale
    // pending files (of every name) are removed at its first write only.
    bool clean = true;
    const bool deferred = DeferFlush(folder, clean);
    if (!deferred)
        RemoveStalePending(folder, name);
    else if (clean)
        RemoveStalePending(folder, "");

    std::string temp = (folder / ("." + name + std::string(kPendingMarker) + "XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return Failure(ErrorKind::CannotOpen, target, std::strerror(errno));
    // Held while the file is written: marks it as in use.
    ::flock(fd, LOCK_EX | LOCK_NB);

    std::string why;
    errno = 0;
    bool ok = false;
    try {
        ok = produce(fd, why);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (!ok && why.empty())
        why = errno ? std::strerror(errno) : "write failed";
    // The content's failure is a write's; the steps after it are the system's.
    ErrorKind kind = ErrorKind::WriteFailed;
    auto step = [&](bool done) {
        if (ok && !done) {
            ok = false;
            kind = ErrorKind::SystemError;
            why = std::strerror(errno);
        }
    };
    if (ok) {
        if (mode < 0 && exists && S_ISREG(existing.st_mode)) {
            mode = static_cast<int>(existing.st_mode & 07777);
        } else if (mode < 0) {
            mode = static_cast<int>(0666 & ~CurrentUmask());
        }
        step(::fchmod(fd, static_cast<mode_t>(mode)) == 0);
    }
    if (ok && !deferred)
        step(::fsync(fd) == 0);
#ifdef SYNC_FILE_RANGE_WRITE
    // Deferred: the file's data starts on its way to the disk now, from this
    // thread, so the one flush at the end has little left to wait for.
    if (ok && deferred)
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    // Closed before the rename: a close error (a network file system's late
    // write failure) must still leave the old file in place.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok)
        step(PutInPlace(temp, target, exists, deferred));
    if (!ok)
        ::unlink(temp.c_str());
    if (!ok)
        return Failure(kind, target, why);
    if (deferred)
        return tarnwick::Error();
    // The rename itself reaches the disk only with its folder.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return tarnwick::Error();
}

DeferredFlush::DeferredFlush(unsigned writers) {
    Deferred& d = DeferredState();
    std::lock_guard<std::mutex> lock(d.mutex);
    // Twice the writers: a remover mostly waits for the disk, which frees
    // blocks faster the more requests it has at once.
    if (d.depth++ == 0)
        d.removerCount = 2 * std::max(1u, writers);
}

DeferredFlush::~DeferredFlush() { (void)Finish(); }

tarnwick::Error DeferredFlush::Finish() {
    if (finished_)
        return tarnwick::Error();
    finished_ = true;
    Deferred& d = DeferredState();
    std::set<fs::path> folders;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        if (--d.depth > 0)
            return tarnwick::Error(); // the outermost scope flushes
        folders.insert(d.written.begin(), d.written.end());
        d.written.clear();
        d.cleaned.clear();
        d.stopRemover = true;
    }
    // The replaced files are gone before the flush, which then takes their
    // removal to the disk as well.
    d.removalsChanged.notify_all();
    for (auto& t : d.removers)
        t.join();
    d.removers.clear();
    // One flush per file system: syncfs writes every file and folder of it.
    std::set<dev_t> flushed;
    for (const fs::path& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue; // removed since: nothing of it is left to flush
        struct stat st {};
        const bool known = ::fstat(fd, &st) == 0;
        if (known && flushed.count(st.st_dev)) {
            ::close(fd);
            continue;
        }
        if (::syncfs(fd) != 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            tarnwick::ErrorPlace place;
            place.file = folder.string();
            return tarnwick::Error(ErrorKind::SystemError,
                                   folder.string() + ": the files written cannot be flushed to disk (" + why + ")",
                                   std::move(place));
        }
        ::close(fd);
        if (known)
            flushed.insert(st.st_dev);
    }
    return tarnwick::Error();
}

tarnwick::Error WriteFileAtomically(const fs::path& target, std::string_view bytes, int mode) {
    return WriteFileAtomically(
        target, [bytes](int fd, std::string&) { return WriteAll(fd, bytes.data(), bytes.size()); }, mode);
}

TempPathGuard::~TempPathGuard() {
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

} // namespace tarnwick::platform
