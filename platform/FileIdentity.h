// What a file or folder is at one moment, for caches that keep what they
// read of it: the same device, inode, size and modification and change
// times (in ns) mean it has not changed since, unless it changed within the
// file system's clock tick of the read (an edit then keeps its times). So
// what was read counts as settled only if the file had been unchanged for a
// second when it was read; a cache reads an unsettled one again.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace tarnwick::platform {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0;  // ns
    bool operator==(const FileIdentity&) const = default;
};

inline FileIdentity IdentityOf(const struct stat& st) {
    return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                        std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                        std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// Now, on the clock of file times (ns); taken before the read.
inline std::int64_t FileClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Whether what was read at `readAt` (FileClockNow) of a file of `identity`
// can be kept: the file had not changed for a second before.
inline bool SettledWhenRead(const FileIdentity& identity, std::int64_t readAt) {
    return readAt - std::max(identity.modified, identity.changed) > 1000000000;
}

} // namespace tarnwick::platform
