#include "platform/TempFile.h"

#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

namespace {

// How long a lock-free pending file must have been left alone before it is
// taken for the remains of a killed run. A live writer locks its file right
// after creating it, so this only has to cover that instant.
constexpr std::time_t kStalePendingSeconds = 10;

// Removes pending files of `name` in `folder` that no live writer holds.
void RemoveStalePending(const fs::path& folder, const std::string& name) {
    const std::string prefix = "." + name + std::string(kPendingMarker);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName.size() != prefix.size() + 6 || !entryName.starts_with(prefix))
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
    RemoveStalePending(folder, name);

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
            // The mask can only be read by setting it: threads writing
            // files at once take turns, so none sees (or leaves) the 0.
            static std::mutex umaskTurn;
            std::lock_guard<std::mutex> turn(umaskTurn);
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = static_cast<int>(0666 & ~mask);
        }
        step(::fchmod(fd, static_cast<mode_t>(mode)) == 0);
    }
    if (ok)
        step(::fsync(fd) == 0);
    // Closed before the rename: a close error (a network file system's late
    // write failure) must still leave the old file in place.
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok)
        step(::rename(temp.c_str(), target.c_str()) == 0);
    if (!ok)
        ::unlink(temp.c_str());
    if (!ok)
        return Failure(kind, target, why);
    // The rename itself reaches the disk only with its folder.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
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
