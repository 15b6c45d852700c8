/*
 * Locates the plug-in's settings file and reads or writes single values in it through the profile
 * functions. Bind must come first: it records the path and whether a regular file is there, and
 * every read and write depends on that. Without a file, reads return the caller's default and
 * writes return false.
 */
#include "plugin/Config.h"

#include "platform/Module.h"
#include "platform/Profile.h"

#include <cstdio>
#include <locale>
#include <sstream>

namespace fs = std::filesystem;

namespace tarnwick::plugin {

fs::path ProgramConfigFile()
{
    return platform::GetModuleFileName(nullptr).parent_path() / "plugcfg" / kConfigFileName;
}

// The file beside the program wins when it exists. The returned path need not exist: with no host
// folder it is the program's path regardless, and the host's path is not checked.
fs::path FindConfigFile(const std::optional<fs::path>& hostPlugCfgDir)
{
    fs::path program = ProgramConfigFile();
    std::error_code ec;
    if (fs::exists(program, ec) || !hostPlugCfgDir || hostPlugCfgDir->empty())
        return program;
    return *hostPlugCfgDir / kConfigFileName;
}

// %g keeps six significant digits, so 0.25 is written as "0.25" but 1234567 as "1.23457e+06".
std::string FormatConfigFloat(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

void ConfigFile::Bind(fs::path file)
{
    path_ = std::move(file);
    std::error_code ec;
    // Checked once, here: a file created or deleted later goes unnoticed until the next Bind.
    exists_ = !path_.empty() && fs::is_regular_file(path_, ec);
}

int ConfigFile::ReadInt(std::string_view section, std::string_view key, int defaultValue) const
{
    if (!exists_)
        return defaultValue;
    return platform::GetPrivateProfileInt(section, key, defaultValue, path_);
}

float ConfigFile::ReadFloat(std::string_view section, std::string_view key, float defaultValue) const
{
    if (!exists_)
        return defaultValue;
    std::string text = platform::GetPrivateProfileString(section, key, FormatConfigFloat(defaultValue), path_);
    if (text.size() > kMaxConfigText)
        text.resize(kMaxConfigText);
    if (text.empty())
        return defaultValue;
    std::istringstream in(text);
    // The classic locale makes '.' the decimal point whatever the global C++ locale is. Text after
    // the number is ignored, so "2.5 cm" reads as 2.5.
    in.imbue(std::locale::classic());
    float value = 0.0f;
    if (!(in >> value))
        return defaultValue;
    return value;
}

std::string ConfigFile::ReadText(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (!exists_)
        return std::string(defaultValue);
    auto value = platform::FindPrivateProfileString(section, key, path_);
    // A key with an empty value is treated like a missing key.
    if (!value || value->empty())
        return std::string(defaultValue);
    if (value->size() > kMaxConfigText)
        value->resize(kMaxConfigText);
    return *value;
}

std::string ConfigFile::ReadWord(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (!exists_)
        return std::string(defaultValue);
    // The empty default lets the scan below find no word when the key is missing, and the caller's
    // default is returned there. For "  fast mode" the scan gives start 2 and end 6, hence "fast".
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

bool ConfigFile::WriteInt(std::string_view section, std::string_view key, int value) const
{
    return exists_ && platform::WritePrivateProfileString(section, key, std::to_string(value), path_);
}

bool ConfigFile::WriteFloat(std::string_view section, std::string_view key, float value) const
{
    return exists_ && platform::WritePrivateProfileString(section, key, FormatConfigFloat(value), path_);
}

bool ConfigFile::WriteText(std::string_view section, std::string_view key, std::string_view value) const
{
    return exists_ && platform::WritePrivateProfileString(section, key, value, path_);
}

}  // namespace tarnwick::plugin
