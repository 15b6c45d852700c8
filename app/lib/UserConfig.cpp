/*
 * Works out where plug-in configuration lives from environment variables and the program's folder,
 * checking the disk only when asked which Tarnwick.ini is in use.
 */
#include "app/lib/UserConfig.h"

#include "host/Interface.h"
#include "platform/Environment.h"
#include "platform/Module.h"

namespace fs = std::filesystem;

namespace tarnwick::app {

fs::path UserPlugCfgDir()
{
    using platform::GetEnvironmentVariable;
    // A variable set to nothing counts as unset: with TARNWICK_PLUGCFG and XDG_CONFIG_HOME empty
    // and HOME=/home/u, the result is /home/u/.config/tarnwick/plugcfg.
    if (auto dir = GetEnvironmentVariable("TARNWICK_PLUGCFG"); dir && !dir->empty())
        return fs::path(*dir);
    if (auto xdg = GetEnvironmentVariable("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        return fs::path(*xdg) / "tarnwick" / "plugcfg";
    if (auto home = GetEnvironmentVariable("HOME"); home && !home->empty())
        return fs::path(*home) / ".config" / "tarnwick" / "plugcfg";
    // Without any of the three, the path is relative to the working directory.
    return fs::path(".config") / "tarnwick" / "plugcfg";
}

fs::path ProgramDir() { return platform::GetModuleFileName(nullptr).parent_path(); }

std::optional<fs::path> ConfigFileInUse()
{
    // With an error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    fs::path program = ProgramDir() / "plugcfg" / "Tarnwick.ini";
    if (fs::is_regular_file(program, ec))
        return program;
    fs::path user = UserPlugCfgDir() / "Tarnwick.ini";
    if (fs::is_regular_file(user, ec))
        return user;
    return std::nullopt;
}

void SetHostPlugCfgDir(Interface* ip)
{
    if (!ip)
        return;
    const char* current = ip->GetDir(APP_PLUGCFG_DIR);
    if (!current || !*current)
        ip->SetDir(APP_PLUGCFG_DIR, UserPlugCfgDir().string());
}

}  // namespace tarnwick::app
