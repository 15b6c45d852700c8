#include "common/Config.h"

#include "platform/Module.h"
#include "platform/Profile.h"
#include "format/NoCase.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <locale>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwick::common {

fs::path ProgramConfigFile() {
    return platform::GetModuleFileName(nullptr).parent_path() / "plugcfg" / kConfigFileName;
}

// The program's own file wins when it exists, and is also the answer when no host folder is given.
// The host's path is returned without checking that a file is there.
fs::path FindConfigFile(const std::optional<fs::path>& hostPlugCfgDir) {
    fs::path program = ProgramConfigFile();
    std::error_code ec;
    if (fs::exists(program, ec) || !hostPlugCfgDir || hostPlugCfgDir->empty())
        return program;
    return *hostPlugCfgDir / kConfigFileName;
}

// "%g" keeps six significant digits: 100.0f becomes "100", and 1234567.0f becomes "1.23457e+06".
std::string FormatConfigFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

namespace {

// A configuration write waiting for the end of its batch, numbered in the
// order the process made it.
struct PendingChange {
    // Drawn from one counter for the whole process, so that lists kept per thread can be merged
    // back into one sequence.
    std::uint64_t order;
    platform::ProfileChange change;
};
using PendingChanges = std::map<fs::path, std::vector<PendingChange>>;

// The open batches of one thread and the writes they hold, per file.
struct ThreadBatches {
    int depth = 0;
    PendingChanges changes;
};

// Every thread's open batches: a batch holds the writes of the run on its
// own thread, and only its thread's outermost batch writes or drops them.
struct PendingWrites {
    // Reads share it; batches opening and closing and writes take it alone.
    std::shared_mutex mutex;
    // How many values wait in all (batches' writes and run-only values):
    // while none does, as in a run without --set, reads look at nothing
    // here and take no lock, so the threads of a run never queue on it.
    std::atomic<std::size_t> held{0};
    std::uint64_t nextOrder = 0;
    // Threads that opened a batch; an entry stays after its thread's last
    // batch closes (depth 0, nothing held), so the next batch of the thread
    // (one per import of a run) makes and frees nothing under the lock.
    std::map<std::thread::id, ThreadBatches> threads;
    // Run-only values (RunOnlyWrites), never written: for the whole process.
    int runOnlyDepth = 0;
    std::map<fs::path, std::vector<platform::ProfileChange>> runOnly;
};

bool SameKey(const platform::ProfileChange& c, std::string_view section, std::string_view key) {
    return EqualNoCase(c.section, section) && EqualNoCase(c.key, key);
}

PendingWrites& Pending() {
    static PendingWrites pending;
    return pending;
}

using Exclusive = std::lock_guard<std::shared_mutex>;

// Counts the values waiting again, after a change of them (under the
// exclusive lock; changes are few, reads many).
void Recount(PendingWrites& p) {
    std::size_t n = 0;
    for (const auto& [file, list] : p.runOnly)
        n += list.size();
    for (const auto& [thread, batches] : p.threads)
        for (const auto& [file, list] : batches.changes)
            n += list.size();
    p.held.store(n, std::memory_order_release);
}

} // namespace

RunOnlyWrites::RunOnlyWrites() {
    Exclusive lock(Pending().mutex);
    ++Pending().runOnlyDepth;
}

RunOnlyWrites::~RunOnlyWrites() {
    Exclusive lock(Pending().mutex);
    --Pending().runOnlyDepth;
}

ConfigWriteBatch::ConfigWriteBatch() : thread_(std::this_thread::get_id()) {
    Exclusive lock(Pending().mutex);
    ThreadBatches& mine = Pending().threads[thread_];
    ++mine.depth;
    for (const auto& [file, list] : mine.changes)
        opened_[file] = list.size();
}

void ConfigWriteBatch::Discard() {
    if (!open_)
        return;
    open_ = false;
    Exclusive lock(Pending().mutex);
    auto it = Pending().threads.find(thread_);
    if (it == Pending().threads.end())
        return;
    ThreadBatches& mine = it->second;
    // Back to the writes that were pending when this batch opened.
    for (auto file = mine.changes.begin(); file != mine.changes.end();) {
        const auto kept = opened_.find(file->first);
        if (kept == opened_.end()) {
            file = mine.changes.erase(file);
        } else {
            file->second.resize(std::min(file->second.size(), kept->second));
            ++file;
        }
    }
    if (--mine.depth <= 0)
        mine.changes.clear();
    Recount(Pending());
}

// The result is lost here, so a caller that must know whether the writes succeeded has to call
// Close itself.
ConfigWriteBatch::~ConfigWriteBatch() { Close(); }

bool ConfigWriteBatch::Close() {
    if (!open_)
        return true;
    open_ = false;
    PendingChanges changes;
    {
        Exclusive lock(Pending().mutex);
        auto it = Pending().threads.find(thread_);
        if (it == Pending().threads.end())
            return true;
        if (--it->second.depth > 0)
            return true;
        changes.swap(it->second.changes);
        if (!changes.empty())
            Recount(Pending());
    }
    bool ok = true;
    for (const auto& [file, list] : changes) {
        std::vector<platform::ProfileChange> writes;
        writes.reserve(list.size());
        for (const auto& c : list)
            writes.push_back(c.change);
        if (!platform::WritePrivateProfileStrings(writes, file))
            ok = false;
    }
    return ok;
}

std::optional<std::string> ConfigFile::Find(std::string_view section, std::string_view key) const {
    std::vector<platform::ProfileChange> pending;
    if (Pending().held.load(std::memory_order_acquire) > 0) {
        std::shared_lock lock(Pending().mutex);
        if (auto it = Pending().runOnly.find(path_); it != Pending().runOnly.end())
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
                if (SameKey(*c, section, key))
                    return c->value;
        // The writes still to be made, of every thread's batches, in the
        // order they were made.
        std::vector<const PendingChange*> ordered;
        for (const auto& [thread, batches] : Pending().threads)
            if (auto it = batches.changes.find(path_); it != batches.changes.end())
                for (const auto& c : it->second)
                    ordered.push_back(&c);
        std::sort(ordered.begin(), ordered.end(),
                  [](const PendingChange* a, const PendingChange* b) { return a->order < b->order; });
        pending.reserve(ordered.size());
        for (const PendingChange* c : ordered)
            pending.push_back(c->change);
    }
    return platform::FindPrivateProfileString(section, key, path_, pending);
}

bool ConfigFile::Write(std::string_view section, std::string_view key, std::string_view value) const {
    if (!exists_)
        return false;
    platform::ProfileChange change{std::string(section), std::string(key), std::string(value)};
    {
        Exclusive lock(Pending().mutex);
        struct RecountAtEnd {
            ~RecountAtEnd() { Recount(Pending()); }
        } recount;
        auto& runOnly = Pending().runOnly[path_];
        // A later value of a key replaces the run-only one.
        auto dropRunOnly = [&] {
            runOnly.erase(std::remove_if(runOnly.begin(), runOnly.end(),
                                         [&](const platform::ProfileChange& c) { return SameKey(c, section, key); }),
                          runOnly.end());
        };
        if (Pending().runOnlyDepth > 0) {
            if (!platform::IsWritableProfileChange(change))
                return false;
            dropRunOnly();
            runOnly.push_back(std::move(change));
            return true;
        }
        dropRunOnly();
        if (auto mine = Pending().threads.find(std::this_thread::get_id());
            mine != Pending().threads.end() && mine->second.depth > 0) {
            if (!platform::IsWritableProfileChange(change))
                return false;
            mine->second.changes[path_].push_back({Pending().nextOrder++, std::move(change)});
            return true;
        }
    }
    return platform::WritePrivateProfileStrings({change}, path_).Ok();
}

// Existence is decided once, here. A file created later goes unnoticed until the next Bind, and an
// empty path or a folder counts as no file.
void ConfigFile::Bind(fs::path file) {
    path_ = std::move(file);
    std::error_code ec;
    exists_ = !path_.empty() && fs::is_regular_file(path_, ec);
}

// A missing key and an empty value both give the default; other text is left to ParseProfileInt.
int ConfigFile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const {
    if (!exists_)
        return defaultValue;
    auto value = Find(section, key);
    if (!value || value->empty())
        return defaultValue;
    return platform::ParseProfileInt(*value);
}

float ConfigFile::ReadFloat(std::string_view section, std::string_view key, float defaultValue) const {
    if (!exists_)
        return defaultValue;
    // For a missing key the default takes the same way through text, and so comes back with six
    // significant digits.
    std::string text = Find(section, key).value_or(FormatConfigFloat(defaultValue));
    if (text.size() > kMaxConfigText)
        text.resize(kMaxConfigText);
    if (text.empty())
        return defaultValue;
    std::istringstream in(text);
    // The classic locale makes '.' the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    float value = 0.0f;
    // Reads the leading number and ignores what follows, so "2.5 m" gives 2.5; text without one
    // gives the default.
    if (!(in >> value))
        return defaultValue;
    return value;
}

std::string ConfigFile::ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    if (!exists_)
        return std::string(defaultValue);
    auto value = Find(section, key);
    if (!value || value->empty())
        return std::string(defaultValue);
    if (value->size() > kMaxConfigText)
        value->resize(kMaxConfigText);
    return *value;
}

// Returns the first run of characters between spaces or tabs: "  foo bar" gives "foo".
std::string ConfigFile::ReadWord(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    if (!exists_)
        return std::string(defaultValue);
    // Asks with an empty default, so that a missing key and a blank value both end in the start ==
    // end test below.
    std::string text = ReadText(section, key, {});
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    if (end == start)
        return std::string(defaultValue);
    return text.substr(start, end - start);
}

bool ConfigFile::WriteInt(std::string_view section, std::string_view key, int value) const {
    return Write(section, key, std::to_string(value));
}

bool ConfigFile::WriteFloat(std::string_view section, std::string_view key, float value) const {
    return Write(section, key, FormatConfigFloat(value));
}

bool ConfigFile::WriteText(std::string_view section, std::string_view key, std::string_view value) const {
    return Write(section, key, value);
}

} // namespace tarnwick::common
