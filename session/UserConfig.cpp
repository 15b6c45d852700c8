#include "session/UserConfig.h"

#include "host/Interface.h"
#include "platform/Environment.h"
#include "platform/Module.h"
#include "platform/TempFile.h"

namespace fs = std::filesystem;

namespace tarnwick::app {

fs::path UserPlugCfgDir() {
    using platform::GetEnvironmentVariable;
    if (auto dir = GetEnvironmentVariable("TARNWICK_PLUGCFG"); dir && !dir->empty())
        return fs::path(*dir);
    if (auto xdg = GetEnvironmentVariable("XDG_CONFIG_HOME"); xdg && !xdg->empty())
        return fs::path(*xdg) / "tarnwick" / "plugcfg";
    if (auto home = GetEnvironmentVariable("HOME"); home && !home->empty())
        return fs::path(*home) / ".config" / "tarnwick" / "plugcfg";
    return fs::path(".config") / "tarnwick" / "plugcfg";
}

fs::path ProgramDir() { return platform::GetModuleFileName(nullptr).parent_path(); }

std::optional<fs::path> BlenderAddonDir() {
    const fs::path program = ProgramDir();
    for (const fs::path& prefix : {program.parent_path().parent_path(), program.parent_path()}) {
        const fs::path addon = prefix / "share" / "tarnwick" / "blender" / "tarnwick_nwn2";
        std::error_code ec;
        if (fs::is_regular_file(addon / "__init__.py", ec))
            return addon.lexically_normal();
    }
    return std::nullopt;
}

std::optional<fs::path> ConfigFileInUse() {
    std::error_code ec;
    fs::path program = ProgramDir() / "plugcfg" / "Tarnwick.ini";
    if (fs::is_regular_file(program, ec))
        return program;
    fs::path user = UserPlugCfgDir() / "Tarnwick.ini";
    if (fs::is_regular_file(user, ec))
        return user;
    return std::nullopt;
}

void SetHostPlugCfgDir(Interface* ip) {
    if (!ip)
        return;
    const char* current = ip->GetDir(APP_PLUGCFG_DIR);
    if (!current || !*current)
        ip->SetDir(APP_PLUGCFG_DIR, UserPlugCfgDir().string());
}

std::optional<fs::path> EnsureDefaultUserConfig() {
    if (auto inUse = ConfigFileInUse())
        return inUse;
    std::error_code ec;
    const fs::path dir = UserPlugCfgDir();
    fs::create_directories(dir, ec);
    const fs::path file = dir / "Tarnwick.ini";
    // Anything else at its name (a pipe, a folder, a link to neither) is
    // left alone: the writer would write a pipe in place, waiting for a
    // reader.
    if (fs::exists(fs::symlink_status(file, ec)) && !fs::is_regular_file(file, ec))
        return std::nullopt;
    // Written beside the target (a fresh temporary name) and renamed over
    // it, so no reader ever sees half a file.
    if (!platform::WriteFileAtomically(file, kDefaultUserConfig))
        return std::nullopt;
    return file;
}

} // namespace tarnwick::app
