#include "platform/TempFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwick::platform {

fs::path GetTempPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    if (tmp && *tmp && fs::is_directory(tmp, ec))
        return fs::path(tmp);
    return fs::path("/tmp");
}

std::optional<fs::path> CreateTempFile(const fs::path& folder, std::string_view prefix, std::string_view suffix)
{
    std::string templ = (folder / (std::string(prefix) + "XXXXXX")).string();
    templ += suffix;
    int fd = ::mkstemps(templ.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return fs::path(templ);
}

std::optional<fs::path> CreateTempFolder(const fs::path& folder, std::string_view prefix)
{
    std::string templ = (folder / (std::string(prefix) + "XXXXXX")).string();
    if (!::mkdtemp(templ.data()))
        return std::nullopt;
    return fs::path(templ);
}

bool ReplaceFileContents(const fs::path& target, std::string_view bytes, int mode)
{
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string templ = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(templ.data());
    if (fd < 0)
        return false;
    bool ok = true;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (ok) {
        if (mode < 0) {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = static_cast<int>(0644 & ~mask);
        }
        ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    }
    if (ok)
        ok = ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = ::rename(templ.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(templ.c_str());
    return ok;
}

TempPathGuard::~TempPathGuard()
{
    std::error_code ec;
    if (!path_.empty())
        fs::remove_all(path_, ec);
}

}  // namespace tarnwick::platform
