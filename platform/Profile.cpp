#include "platform/Profile.h"

#include "platform/FileIdentity.h"
#include "platform/Limits.h"
#include "platform/TempFile.h"
#include "format/NoCase.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwick::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) { return EqualNoCase(Trim(a), Trim(b)); }

// One line of the file: its text without the line ending, and the ending.
struct Line {
    std::string text;
    std::string ending;
};

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed, quotes removed
};

Parsed ParseLine(std::string_view text) {
    Parsed p;
    std::string_view t = Trim(text);
    if (t.empty()) {
        p.kind = LineKind::Blank;
        return p;
    }
    if (t.front() == ';') {
        p.kind = LineKind::Comment;
        return p;
    }
    if (t.front() == '[') {
        auto close = t.find(']');
        if (close == std::string_view::npos)
            return p; // damaged header: neither a section nor a key
        p.kind = LineKind::Section;
        p.name = Trim(t.substr(1, close - 1));
        return p;
    }
    auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.kind = LineKind::Key;
    p.name = Trim(t.substr(0, eq));
    std::string_view v = Trim(t.substr(eq + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    p.value = v;
    return p;
}

// Reads the file whole. nullopt when it cannot be read or is too large;
// an empty optional text when it does not exist is signalled through *missing.
// `identity`, when given, receives what the file read was (see Identity).
using Identity = FileIdentity;

std::optional<std::string> ReadFile(const fs::path& file, bool* missing, Identity* identity = nullptr) {
    *missing = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *missing = errno == ENOENT || errno == ENOTDIR;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        std::uintmax_t(st.st_size) > limits::kMaxProfileFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (identity)
        *identity = IdentityOf(st);
    return text;
}

// Parsed-file cache: a configuration file is read by every option lookup,
// dozens of times per import, from many threads at once. Outside a
// ProfileRun each lookup still checks the file (one stat): a file replaced
// or edited since (another inode, size or time) is read again. A file
// changed less than a second before it was read is read again every time
// until it is older: an edit in place within the file system's clock tick
// keeps its size and times. Inside a ProfileRun a file is read (or found
// missing) once, and lookups use that without looking at the file again,
// until this process writes it.
class TextCache {
public:
    std::shared_ptr<const std::string> Get(const fs::path& file, bool* missing) {
        *missing = false;
        const std::string key = file.string();
        const std::uint64_t run =
            runDepth_.load(std::memory_order_acquire) > 0 ? runGeneration_.load(std::memory_order_acquire) : 0;
        if (run != 0) {
            std::shared_lock lock(mutex_);
            if (auto it = entries_.find(key); it != entries_.end() && it->second.run == run) {
                *missing = it->second.missing;
                return it->second.text;
            }
        }
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            *missing = errno == ENOENT || errno == ENOTDIR;
            if (run != 0 && *missing)
                Store(key, Entry{{}, false, nullptr, run, true});
            return nullptr;
        }
        const Identity now = IdentityOf(st);
        {
            std::shared_lock lock(mutex_);
            if (auto it = entries_.find(key);
                it != entries_.end() && it->second.text && it->second.settled && it->second.identity == now) {
                if (run != 0 && it->second.run != run) {
                    auto text = it->second.text;
                    lock.unlock();
                    Store(key, Entry{now, true, text, run, false});
                    return text;
                }
                return it->second.text;
            }
        }
        const std::int64_t readAt = FileClockNow();
        Identity read;
        auto text = ReadFile(file, missing, &read);
        if (!text) {
            if (run != 0 && *missing)
                Store(key, Entry{{}, false, nullptr, run, true});
            return nullptr;
        }
        auto shared = std::make_shared<const std::string>(std::move(*text));
        Store(key, Entry{read, SettledWhenRead(read, readAt), shared, run, false});
        return shared;
    }

    // The file was written by this process: the next lookup reads it again.
    void Forget(const fs::path& file) {
        std::unique_lock lock(mutex_);
        entries_.erase(file.string());
    }

    static void StartRun() {
        if (runDepth_.fetch_add(1, std::memory_order_acq_rel) == 0)
            runGeneration_.fetch_add(1, std::memory_order_acq_rel);
    }
    static void EndRun() { runDepth_.fetch_sub(1, std::memory_order_acq_rel); }

private:
    static constexpr std::size_t kMaxEntries = 64;
    struct Entry {
        Identity identity;
        bool settled = false; // changed long enough before it was read
        std::shared_ptr<const std::string> text;
        std::uint64_t run = 0; // the ProfileRun it was read in (0: none)
        bool missing = false;  // found missing in that run
    };
    void Store(const std::string& key, Entry entry) {
        std::unique_lock lock(mutex_);
        if (entries_.size() >= kMaxEntries)
            entries_.clear();
        entries_[key] = std::move(entry);
    }
    std::shared_mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    static inline std::atomic<int> runDepth_{0};
    static inline std::atomic<std::uint64_t> runGeneration_{0};
};

TextCache& Cache() {
    static auto* cache = new TextCache;
    return *cache;
}

std::shared_ptr<const std::string> ReadCached(const fs::path& file, bool* missing) {
    return Cache().Get(file, missing);
}

// Calls fn(lineText) for each line of `text` (without its ending) until fn
// returns false.
template <class Fn>
void ForEachLine(std::string_view text, Fn fn) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::size_t stop = end;
        if (stop > pos && text[stop - 1] == '\r')
            --stop;
        if (!fn(text.substr(pos, stop - pos)))
            return;
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
}

// The lines of the first section `section` (after its header), as views
// into `text`; false when there is no such section.
bool SectionLines(std::string_view text, std::string_view section, std::vector<std::string_view>& out) {
    bool inSection = false, found = false;
    ForEachLine(text, [&](std::string_view line) {
        Parsed p = ParseLine(line);
        if (p.kind == LineKind::Section) {
            if (inSection)
                return false;
            if (SameName(p.name, section))
                inSection = found = true;
            return true;
        }
        if (inSection)
            out.push_back(line);
        return true;
    });
    return found;
}

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            std::size_t end = nl;
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.ending = "\r\n";
            } else {
                line.ending = "\n";
            }
            line.text = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// Index range [begin, end) of the lines inside the first section `section`
// (after its header); begin == npos when there is no such section.
struct SectionRange {
    std::size_t header = std::string::npos;
    std::size_t begin = std::string::npos;
    std::size_t end = std::string::npos;
};

SectionRange FindSection(const std::vector<Line>& lines, std::string_view section) {
    SectionRange r;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(lines[i].text);
        if (p.kind != LineKind::Section)
            continue;
        if (r.header == std::string::npos) {
            if (SameName(p.name, section)) {
                r.header = i;
                r.begin = i + 1;
            }
        } else {
            r.end = i;
            return r;
        }
    }
    if (r.header != std::string::npos)
        r.end = lines.size();
    return r;
}

} // namespace

std::int32_t ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::int32_t>(value);
}

namespace {

std::optional<std::string> FindInText(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<std::string_view> lines;
    if (!SectionLines(text, section, lines))
        return std::nullopt;
    for (std::string_view line : lines) {
        Parsed p = ParseLine(line);
        if (p.kind == LineKind::Key && SameName(p.name, key))
            return std::string(p.value);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> FindPrivateProfileString(std::string_view section, std::string_view key,
                                                    const fs::path& file) {
    bool missing = false;
    auto text = ReadCached(file, &missing);
    if (!text)
        return std::nullopt;
    return FindInText(*text, section, key);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                    const fs::path& file) {
    auto value = FindPrivateProfileString(section, key, file);
    return value ? *value : std::string(defaultValue);
}

std::int32_t GetPrivateProfileInt(std::string_view section, std::string_view key, std::int32_t defaultValue,
                                  const fs::path& file) {
    auto value = FindPrivateProfileString(section, key, file);
    if (!value || value->empty())
        return defaultValue;
    return ParseProfileInt(*value);
}

std::vector<std::string> GetPrivateProfileSection(std::string_view section, const fs::path& file) {
    std::vector<std::string> result;
    bool missing = false;
    auto text = ReadCached(file, &missing);
    if (!text)
        return result;
    std::vector<std::string_view> lines;
    SectionLines(*text, section, lines);
    for (std::string_view line : lines) {
        std::string_view t = Trim(line);
        if (!t.empty())
            result.emplace_back(t);
    }
    return result;
}

namespace {

// Whether the names and the value read back as written.
bool WritableChange(std::string_view section, std::string_view key, std::string_view value) {
    auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    std::string_view sec = Trim(section);
    std::string_view k = Trim(key);
    return !(sec.empty() || k.empty() || hasBreak(section) || hasBreak(key) || hasBreak(value) ||
             sec.find(']') != std::string_view::npos || k.find('=') != std::string_view::npos || k.front() == ';' ||
             k.front() == '[');
}

// Sets one key in the file's lines (see WritePrivateProfileString).
void ApplyChange(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value,
                 const std::string& eol) {
    std::string_view sec = Trim(section);
    std::string_view k = Trim(key);
    std::string keyLine = std::string(k) + "=" + std::string(Trim(value));

    SectionRange r = FindSection(lines, sec);
    if (r.header != std::string::npos) {
        for (std::size_t i = r.begin; i < r.end; ++i) {
            Parsed p = ParseLine(lines[i].text);
            if (p.kind == LineKind::Key && SameName(p.name, k)) {
                lines[i].text = keyLine;
                return;
            }
        }
        // After the section's last non-blank line.
        std::size_t at = r.end;
        while (at > r.begin && ParseLine(lines[at - 1].text).kind == LineKind::Blank)
            --at;
        if (at > 0 && lines[at - 1].ending.empty())
            lines[at - 1].ending = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{keyLine, eol});
    } else {
        if (!lines.empty() && lines.back().ending.empty())
            lines.back().ending = eol;
        lines.push_back(Line{"[" + std::string(sec) + "]", eol});
        lines.push_back(Line{keyLine, eol});
    }
}

// An exclusive lock on the folder holding the file, held while the object
// lives. The file itself cannot carry the lock: every write replaces it
// with a new one, and a run waiting on the old one would then read a file
// that is no longer there. The folder stays, and a lock on it leaves no
// file of its own beside the user's.
class ProfileLock {
public:
    explicit ProfileLock(const fs::path& file) {
        fs::path folder = file.parent_path();
        if (folder.empty())
            folder = ".";
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~ProfileLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

bool IsWritableProfileChange(const ProfileChange& change) {
    return WritableChange(change.section, change.key, change.value);
}

std::optional<std::string> FindPrivateProfileString(std::string_view section, std::string_view key,
                                                    const fs::path& file, const std::vector<ProfileChange>& pending) {
    if (pending.empty())
        return FindPrivateProfileString(section, key, file);
    bool missing = false;
    auto text = ReadCached(file, &missing);
    if (!text && !missing)
        return std::nullopt;
    std::vector<Line> lines = text ? SplitLines(*text) : std::vector<Line>{};
    for (const ProfileChange& c : pending)
        if (WritableChange(c.section, c.key, c.value))
            ApplyChange(lines, c.section, c.key, c.value, "\n");
    std::string changed;
    for (const auto& line : lines) {
        changed += line.text;
        changed += line.ending;
    }
    return FindInText(changed, section, key);
}

Error WritePrivateProfileStrings(const std::vector<ProfileChange>& changes, const fs::path& file) {
    const auto failed = [&](ErrorKind kind, const std::string& why) {
        return Error(kind, why, ErrorPlace{.file = file.string()});
    };
    for (const ProfileChange& c : changes)
        if (!WritableChange(c.section, c.key, c.value))
            return failed(ErrorKind::BadValue,
                          "[" + c.section + "] " + c.key + ": a section, key or value the file cannot hold");
    if (changes.empty())
        return Error();

    // Write through a symbolic link to the file it names.
    fs::path target = file;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        target = fs::canonical(file, ec);
        if (ec)
            return failed(ErrorKind::CannotOpen, "the link names no file: " + ec.message());
    }

    // Only a regular file is a configuration file: a pipe or device at its
    // name would be written in place (opening a pipe waits for a reader),
    // and a file whose permissions allow no writing is the user's way of
    // keeping it as it is.
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return failed(ErrorKind::CannotOpen, "it is not a regular file; it is left as it is");
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return failed(ErrorKind::CannotOpen, "the file is read-only; it is left as it is");
    }

    // Read, change and replace under the lock, so that concurrent runs
    // each see the file the one before them wrote and no change is lost.
    ProfileLock lock(target);
    if (!lock.Held())
        return failed(ErrorKind::CannotOpen, "its folder cannot be locked for the change");
    bool missing = false;
    auto text = ReadFile(target, &missing);
    if (!text && !missing)
        return failed(ErrorKind::CannotOpen, "the file cannot be read");
    std::vector<Line> lines = text ? SplitLines(*text) : std::vector<Line>{};

    std::string eol = "\n";
    if (!lines.empty() && lines.front().ending == "\r\n")
        eol = "\r\n";
    for (const ProfileChange& c : changes)
        ApplyChange(lines, c.section, c.key, c.value, eol);

    std::string out;
    for (const auto& line : lines) {
        out += line.text;
        out += line.ending;
    }
    if (out.size() > limits::kMaxProfileFileBytes)
        return failed(ErrorKind::TooLarge, "the changed file would pass the size a profile file may have");
    // The old file's permissions carry over to the new one.
    Error written = WriteFileAtomically(target, out);
    Cache().Forget(file);
    Cache().Forget(target);
    return written;
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const fs::path& file) {
    return WritePrivateProfileStrings({ProfileChange{std::string(section), std::string(key), std::string(value)}}, file)
        .Ok();
}

ProfileRun::ProfileRun() { TextCache::StartRun(); }
ProfileRun::~ProfileRun() { TextCache::EndRun(); }

} // namespace tarnwick::platform
