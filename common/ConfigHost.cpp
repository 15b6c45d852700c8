// The configuration file's location as the host gives it.
#include "common/Config.h"

#include "host/Interface.h"

namespace fs = std::filesystem;

namespace tarnwick::common {
namespace {

// An empty folder name counts as none, since joining it with the file name would leave a bare
// relative "Tarnwick.ini".
std::optional<fs::path> HostPlugCfgDir(Interface* ip) {
    if (!ip)
        return std::nullopt;
    const char* dir = ip->GetDir(APP_PLUGCFG_DIR);
    if (!dir || !*dir)
        return std::nullopt;
    return fs::path(dir);
}

} // namespace

fs::path FindConfigFile(Interface* ip) { return FindConfigFile(HostPlugCfgDir(ip)); }

fs::path FindConfigFileHostFirst(Interface* ip) {
    // Returns the host's path without testing that the file exists, so a missing one does not fall
    // back.
    if (auto dir = HostPlugCfgDir(ip))
        return *dir / kConfigFileName;
    return ProgramConfigFile();
}

} // namespace tarnwick::common
