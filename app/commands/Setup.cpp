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
#include "Command.h"

#include "install/GameInstall.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "platform/Profile.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SetupOptions {
    std::string game;    // --game FOLDER: this folder, not a search
    int pick = 0;        // --pick N: the N-th installation found (from 1)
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

int RunSetup(const SetupOptions& options) {
    using namespace tarnwick::app;
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "tarnwick setup: %s\n", message.c_str());
        return 1;
    };
    std::vector<GameInstall> found;
    if (!options.game.empty()) {
        auto install = RecognizeGameFolder(options.game);
        if (!install)
            return fail("not the game's folder (no Data folder with NWN2_Models and NWN2_Materials archives): " +
                        options.game);
        install->where = "--game";
        found.push_back(std::move(*install));
    } else {
        found = FindGameInstalls(DefaultInstallSearch());
    }
    if (found.empty())
        return fail("the game was not found in Steam's libraries (native or Proton), the Wine prefixes "
                    "($WINEPREFIX, ~/.wine) or the Lutris, Heroic, Bottles and PlayOnLinux folders; "
                    "name its folder with --game FOLDER");
    std::printf("Found the game:\n");
    for (std::size_t i = 0; i < found.size(); ++i)
        Show(found[i], int(i) + 1);
    if (options.pick < 0 || std::size_t(options.pick) > found.size())
        return fail("--pick " + std::to_string(options.pick) + ": there are " + std::to_string(found.size()) +
                    " installations");
    const GameInstall& use = found[options.pick > 0 ? std::size_t(options.pick - 1) : 0];
    if (found.size() > 1 && options.pick == 0)
        std::printf("Using the first; --pick N takes another.\n");

    const fs::path ini = UserPlugCfgDir() / "Tarnwick.ini";
    std::error_code ec;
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
        {"Environment", "GR2Zip", MergePathList(current("GR2Zip"), expandedGr2Zip, use.skeletonArchives)},
        {"Environment", "TextureZip", MergePathList(current("TextureZip"), expandedTextureZip, use.textureArchives)},
    };
    if (!use.overrideFolder.empty()) {
        changes.push_back(
            {"Environment", "GR2Path", MergePathList(current("GR2Path"), expandedGr2Path, {use.overrideFolder})});
        changes.push_back({"Environment", "TexturePath",
                           MergePathList(current("TexturePath"), expandedTexturePath, {use.overrideFolder})});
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
        return fail("cannot write " + ini.string() + " (it is left as it was)\n" + written.Describe());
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
    cmd->add_option("--game", options->game, "The game's folder (the one holding Data), instead of a search");
    cmd->add_option("--pick", options->pick, "Use the N-th installation found (from 1)");
    cmd->add_flag("--dry-run", options->dryRun, "Show what would be written, write nothing");
    cmd->callback([options, &result] { result.status = RunSetup(*options); });
}

} // namespace

TARNWICK_COMMAND(setup, SetupSetup)
