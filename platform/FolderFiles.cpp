/*
 * Walks folders with readdir and keeps their file names in one process-wide cache. The entry walk
 * sorts names into files and folders, the regular-file listing collects the files, and the cache
 * runs that listing when its stored copy no longer matches the folder's stat. The mutex guards the
 * map alone, so threads may list one folder at the same time, and the last to store replaces the
 * entry. Callers share the const list.
 */
#include "platform/FolderFiles.h"

#include "platform/FileIdentity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace tarnwick::platform {

int ListFolderEntries(const std::string& folder, const std::function<void(const char* name, bool isFolder)>& f) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno;
    // Owned by `dir`: closedir closes it too, so it must not be closed separately.
    const int fd = ::dirfd(dir);
    int error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            error = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        unsigned char type = entry->d_type;
        struct stat st {};
        // Some file systems report no type. Links are not followed here, so a link to a folder
        // stays a link and is not passed on as a folder.
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            f(name, true);
        // What a link leads to; a broken link or a link to a folder is no
        // file.
        else if (type == DT_REG || (type == DT_LNK && ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode)))
            f(name, false);
    }
    ::closedir(dir);
    return error;
}

bool ListRegularFiles(const std::filesystem::path& folder, std::vector<std::string>& names) {
    return ListFolderEntries(folder.string(), [&names](const char* name, bool isFolder) {
               if (!isFolder)
                   names.emplace_back(name, std::strlen(name));
           }) == 0;
}

namespace {

class FolderCache {
public:
    using Names = std::vector<std::string>;

    std::shared_ptr<const Names> Get(const std::filesystem::path& folder) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return nullptr;
        // Taken before the listing, so a change made during it shows up as a different identity on
        // the next call.
        const FileIdentity now = IdentityOf(st);
        // By the folder itself, however its path is spelt ("dir", "dir/").
        const std::pair<dev_t, ino_t> key{now.device, now.inode};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto it = entries_.find(key); it != entries_.end() && it->second.settled && it->second.identity == now)
                return it->second.names;
        }
        const std::int64_t listedAt = FileClockNow();
        auto names = std::make_shared<Names>();
        if (!ListRegularFiles(folder, *names))
            return names; // what could be listed, not kept
        // A folder changed 0.4 s before `listedAt` is stored unsettled and listed again next time;
        // one changed 1.5 s before is served from the map.
        const bool settled = SettledWhenRead(now, listedAt);
        std::lock_guard<std::mutex> lock(mutex_);
        // Lists already handed out survive the clearing through their shared pointers.
        if (entries_.size() >= kMaxEntries)
            entries_.clear();
        entries_[key] = Entry{now, settled, names};
        return names;
    }

private:
    struct Entry {
        FileIdentity identity;
        bool settled = false;
        std::shared_ptr<const Names> names;
    };
    static constexpr std::size_t kMaxEntries = 64;
    struct KeyHash {
        std::size_t operator()(const std::pair<dev_t, ino_t>& k) const {
            return std::hash<std::uint64_t>()(std::uint64_t(k.second) * 0x9E3779B97F4A7C15ull ^ std::uint64_t(k.first));
        }
    };
    std::mutex mutex_;
    std::unordered_map<std::pair<dev_t, ino_t>, Entry, KeyHash> entries_;
};

} // namespace

std::shared_ptr<const std::vector<std::string>> CachedRegularFiles(const std::filesystem::path& folder) {
    static auto* cache = new FolderCache; // never destroyed: used until the process ends
    return cache->Get(folder);
}

} // namespace tarnwick::platform
