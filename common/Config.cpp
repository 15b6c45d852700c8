#include "common/Config.h"

#include "platform/Module.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <locale>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwick::common {

fs::path ProgramConfigFile() {
    return platform::GetModuleFileName(nullptr).parent_path() / "plugcfg" / kConfigFileName;
}

fs::path FindConfigFile(const std::optional<fs::path>& hostPlugCfgDir) {
    fs::path program = ProgramConfigFile();
    std::error_code ec;
    if (fs::exists(program, ec) || !hostPlugCfgDir || hostPlugCfgDir->empty())
        return program;
    return *hostPlugCfgDir / kConfigFileName;
}

std::string FormatConfigFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

namespace {

// The open batches of the process and the writes they hold, per file.
struct PendingWrites {
    std::mutex mutex;
    int depth = 0;
    std::map<fs::path, std::vector<platform::ProfileChange>> changes;
    // Run-only values (RunOnlyWrites), never written.
    int runOnlyDepth = 0;
    std::map<fs::path, std::vector<platform::ProfileChange>> runOnly;
};

bool SameKey(const platform::ProfileChange& c, std::string_view section, std::string_view key) {
    auto same = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    return same(c.section, section) && same(c.key, key);
}

PendingWrites& Pending() {
    static PendingWrites pending;
    return pending;
}

} // namespace

RunOnlyWrites::RunOnlyWrites() {
    std::lock_guard<std::mutex> lock(Pending().mutex);
    ++Pending().runOnlyDepth;
}

RunOnlyWrites::~RunOnlyWrites() {
    std::lock_guard<std::mutex> lock(Pending().mutex);
    --Pending().runOnlyDepth;
}

ConfigWriteBatch::ConfigWriteBatch() {
    std::lock_guard<std::mutex> lock(Pending().mutex);
    ++Pending().depth;
    opened_ = Pending().changes;
}

void ConfigWriteBatch::Discard() {
    if (!open_)
        return;
    open_ = false;
    std::lock_guard<std::mutex> lock(Pending().mutex);
    --Pending().depth;
    Pending().changes = std::move(opened_);
}

ConfigWriteBatch::~ConfigWriteBatch() { Close(); }

bool ConfigWriteBatch::Close() {
    if (!open_)
        return true;
    open_ = false;
    std::map<fs::path, std::vector<platform::ProfileChange>> changes;
    {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        if (--Pending().depth > 0)
            return true;
        changes.swap(Pending().changes);
    }
    bool ok = true;
    for (const auto& [file, list] : changes)
        if (!platform::WritePrivateProfileStrings(list, file))
            ok = false;
    return ok;
}

std::optional<std::string> ConfigFile::Find(std::string_view section, std::string_view key) const {
    std::vector<platform::ProfileChange> pending;
    {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        if (auto it = Pending().runOnly.find(path_); it != Pending().runOnly.end())
            for (auto c = it->second.rbegin(); c != it->second.rend(); ++c)
                if (SameKey(*c, section, key))
                    return c->value;
        if (auto it = Pending().changes.find(path_); it != Pending().changes.end())
            pending = it->second;
    }
    return platform::FindPrivateProfileString(section, key, path_, pending);
}

bool ConfigFile::Write(std::string_view section, std::string_view key, std::string_view value) const {
    if (!exists_)
        return false;
    platform::ProfileChange change{std::string(section), std::string(key), std::string(value)};
    {
        std::lock_guard<std::mutex> lock(Pending().mutex);
        auto& runOnly = Pending().runOnly[path_];
        if (Pending().runOnlyDepth > 0) {
            if (!platform::IsWritableProfileChange(change))
                return false;
            runOnly.push_back(std::move(change));
            return true;
        }
        runOnly.erase(std::remove_if(runOnly.begin(), runOnly.end(),
                                     [&](const platform::ProfileChange& c) { return SameKey(c, section, key); }),
                      runOnly.end());
        if (Pending().depth > 0) {
            if (!platform::IsWritableProfileChange(change))
                return false;
            Pending().changes[path_].push_back(std::move(change));
            return true;
        }
    }
    return platform::WritePrivateProfileStrings({change}, path_).Ok();
}

void ConfigFile::Bind(fs::path file) {
    path_ = std::move(file);
    std::error_code ec;
    exists_ = !path_.empty() && fs::is_regular_file(path_, ec);
}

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
    std::string text = Find(section, key).value_or(FormatConfigFloat(defaultValue));
    if (text.size() > kMaxConfigText)
        text.resize(kMaxConfigText);
    if (text.empty())
        return defaultValue;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    float value = 0.0f;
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

std::string ConfigFile::ReadWord(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    if (!exists_)
        return std::string(defaultValue);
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
