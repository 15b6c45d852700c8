// `tarnwick setup`: finds the game's installation (Steam libraries, native
// or under Proton, Wine prefixes, other launchers' folders; see
// install/GameInstall.h), shows what it found and writes the [Environment]
// values that point the plug-ins at it into the per-user Tarnwick.ini:
//
//   GR2Zip       the skeleton archives
//   TextureZip   the texture archives
//   GR2Path, TexturePath   the user's override folder (loose files)
//
// Every other line of the file stays as the user wrote it; entries the user
// put into these lists stay too, in front, and only what they lack is added.
// The paths of the game's other installations on the machine leave the
// lists: the one picked (the first found, --pick N, --game FOLDER) is the
// one in use afterwards.
#include "Command.h"

#include "install/GameInstall.h"
#include "session/Failure.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SetupOptions {
    std::string game;    // --game FOLDER: this folder, not a search
    int pick = 0;        // --pick N: the N-th installation found (from 1)
    bool picked = false; // whether --pick was given
    bool dryRun = false; // --dry-run: show, write nothing
};

void Show(const tarnwick::app::GameInstall& g, int number) {
    std::printf("%d. %s\n", number, g.folder.c_str());
    std::printf("   found in: %s\n", g.where.c_str());
    if (!g.prefix.empty())
        std::printf("   Wine prefix: %s\n", g.prefix.c_str());
    std::printf("   skeleton archives: %zu, texture archives: %zu\n", g.skeletonArchives.size(),
                g.textureArchives.size());
    std::printf("   override folder: %s\n", g.overrideFolder.empty() ? "(none found)" : g.overrideFolder.c_str());
}

// A usage error of setup: its line, status 2.
int Usage(const std::string& what) {
    std::fprintf(stderr, "tarnwick setup: %s (see tarnwick help setup)\n", what.c_str());
    return 2;
}

int RunSetup(const SetupOptions& options) {
    using namespace tarnwick::app;
    std::error_code ec;
    auto fail = [](const std::string& message) { return ReportFailure("setup", "", message); };
    if (options.picked && options.pick < 1)
        return Usage("--pick " + std::to_string(options.pick) + ": installations are numbered from 1");
    // Every installation on the machine: the one used replaces the others'
    // paths in the lists.
    std::vector<GameInstall> all = FindGameInstalls(DefaultInstallSearch());
    std::vector<GameInstall> found;
    if (!options.game.empty()) {
        auto install = RecognizeGameFolder(options.game);
        if (!install)
            return ReportFailure("setup", options.game,
                                 "not the game's folder (no Data folder with NWN2_Models and NWN2_Materials archives)");
        install->where = "--game";
        // What the search knows of it (its prefix and override folder).
        for (const auto& g : all)
            if (fs::equivalent(g.folder, install->folder, ec)) {
                install->prefix = g.prefix;
                install->overrideFolder = g.overrideFolder;
            }
        found.push_back(std::move(*install));
    } else {
        found = all;
    }
    if (found.empty())
        return fail("the game was not found in Steam's libraries (native or Proton), the Wine prefixes "
                    "($WINEPREFIX, ~/.wine) or the Lutris, Heroic, Bottles and PlayOnLinux folders; "
                    "name its folder with --game FOLDER");
    std::printf("Found the game:\n");
    for (std::size_t i = 0; i < found.size(); ++i)
        Show(found[i], int(i) + 1);
    if (options.picked && std::size_t(options.pick) > found.size()) {
        std::fflush(stdout);
        return Usage("--pick " + std::to_string(options.pick) + ": " + std::to_string(found.size()) +
                     (found.size() == 1 ? " installation was" : " installations were") + " found; nothing written");
    }
    const GameInstall& use = found[options.picked ? std::size_t(options.pick - 1) : 0];
    if (found.size() > 1 && !options.picked)
        std::printf("Using the first; --pick N takes another.\n");
    else if (found.size() > 1)
        std::printf("Using %d.\n", options.pick);
    // The other installations' paths leave the lists; the user's own stay.
    std::vector<fs::path> drop;
    const std::vector<fs::path> used = InstallPaths(use);
    for (const auto& g : all) {
        if (fs::equivalent(g.folder, use.folder, ec))
            continue;
        for (auto& p : InstallPaths(g))
            if (std::none_of(used.begin(), used.end(), [&](const fs::path& u) { return u == p; }))
                drop.push_back(std::move(p));
    }

    const fs::path ini = UserPlugCfgDir() / "Tarnwick.ini";
    // What the user's lists hold now, as written and as the plug-ins read them.
    auto current = [&](const char* key) {
        return tarnwick::platform::GetPrivateProfileString("Environment", key, "", ini);
    };
    std::string expandedGr2Zip, expandedTextureZip, expandedGr2Path, expandedTexturePath;
    if (fs::is_regular_file(ini, ec)) {
        const EnvironmentTable environment = LoadEnvironment(ini);
        expandedGr2Zip = LookupEnvironment(environment, "GR2Zip");
        expandedTextureZip = LookupEnvironment(environment, "TextureZip");
        expandedGr2Path = LookupEnvironment(environment, "GR2Path");
        expandedTexturePath = LookupEnvironment(environment, "TexturePath");
    }
    std::vector<tarnwick::platform::ProfileChange> changes = {
        {"Environment", "GR2Zip", MergePathList(current("GR2Zip"), expandedGr2Zip, use.skeletonArchives, drop)},
        {"Environment", "TextureZip",
         MergePathList(current("TextureZip"), expandedTextureZip, use.textureArchives, drop)},
    };
    std::vector<fs::path> overrideFolder;
    if (!use.overrideFolder.empty())
        overrideFolder.push_back(use.overrideFolder);
    // Written when there is a folder to add or another's to take out.
    for (const auto& [key, written, expanded] :
         {std::tuple<const char*, std::string, std::string>{"GR2Path", current("GR2Path"), expandedGr2Path},
          {"TexturePath", current("TexturePath"), expandedTexturePath}}) {
        std::string merged = MergePathList(written, expanded, overrideFolder, drop);
        if (!overrideFolder.empty() || merged != written)
            changes.push_back({"Environment", key, std::move(merged)});
    }
    std::printf("%s %s:\n", options.dryRun ? "Would write to" : "Writing to", ini.c_str());
    for (const auto& c : changes)
        std::printf("  [Environment] %s=%s\n", c.key.c_str(), c.value.c_str());
    if (options.dryRun)
        return 0;
    if (!fs::is_regular_file(ini, ec)) {
        // A new file starts as the program's default one (when no other
        // file is in use), else with these values alone.
        EnsureDefaultUserConfig();
        fs::create_directories(ini.parent_path(), ec);
    }
    if (const tarnwick::Error written = tarnwick::platform::WritePrivateProfileStrings(changes, ini); !written)
        return ReportFailure("setup", ini.string(), "cannot write it; it is left as it was\n" + written.Describe());
    if (auto inUse = ConfigFileInUse(); inUse && *inUse != ini)
        std::fprintf(stderr,
                     "tarnwick setup: note: the plug-ins use %s, which comes first; these values take effect "
                     "once it is gone\n",
                     inUse->c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void SetupSetup(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto options = std::make_shared<SetupOptions>();
    auto* cmd = app.add_subcommand(
        "setup", "Find the game's installation (Steam, Proton, Wine, Lutris, Heroic, Bottles) and write its archives "
                 "and override folder into the per-user Tarnwick.ini");
    auto* game =
        cmd->add_option("--game", options->game, "The game's folder (the one holding Data), instead of a search");
    auto* pick = cmd->add_option("--pick", options->pick, "Use the N-th installation found (from 1)");
    pick->excludes(game);
    cmd->add_flag("--dry-run", options->dryRun, "Show what would be written, write nothing");
    cmd->callback([options, pick, &result] {
        options->picked = pick->count() > 0;
        result.status = RunSetup(*options);
    });
}

} // namespace

TARNWICK_COMMAND(setup, SetupSetup)
