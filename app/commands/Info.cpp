// `tarnwick info`: what the plug-in library offers, found the way the 3D
// application finds it: Tarnwick.dlu beside the program, loaded at run time
// and asked through its four entry points.
#include "Command.h"

#include "install/GameInstall.h"
#include "session/PluginLoader.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "platform/Version.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

int RunInfo(const std::string& libraryPath) {
    std::string error;
    auto lib = tarnwick::app::LoadPluginsIntoHost(libraryPath, &error);
    if (!lib) {
        std::fprintf(stderr, "tarnwick info: %s\n", error.c_str());
        return 1;
    }
    std::string version = tarnwick::platform::GetFileVersionText(lib->Path());
    auto config = tarnwick::app::ConfigFileInUse();
    std::printf("Description: %s\n", lib->Description().c_str());
    std::printf("Library: %s\n", lib->Path().c_str());
    std::printf("LibVersion: 0x%08X\n", static_cast<unsigned>(lib->Version()));
    std::printf("Version: %s\n", version.empty() ? "(none)" : version.c_str());
    std::printf("Configuration: %s\n", config ? config->c_str() : "none");
    // The installation the configuration's archives lie in.
    std::optional<tarnwick::app::GameInstall> game;
    if (config) {
        const EnvironmentTable environment = LoadEnvironment(*config);
        auto archives = tarnwick::app::SplitPathList(LookupEnvironment(environment, "GR2Zip"));
        for (auto& a : tarnwick::app::SplitPathList(LookupEnvironment(environment, "TextureZip")))
            archives.push_back(std::move(a));
        game = tarnwick::app::InstallOfArchives(archives);
    }
    std::printf("Game: %s\n", game ? game->folder.c_str() : "none (tarnwick setup finds it)");
    std::printf("Classes: %d\n", lib->NumClasses());
    for (int i = 0; i < lib->NumClasses(); ++i) {
        ClassDesc2* cd = lib->Class(i);
        if (!cd) {
            std::printf("  %d. (no descriptor)\n", i + 1);
            continue;
        }
        // The texts come from one shared buffer of the library: copy each.
        const char* n = cd->ClassName();
        std::string name = n ? n : "(no name)";
        const char* c = cd->Category();
        std::string category = c ? c : "(none)";
        Class_ID id = cd->ClassID();
        std::printf("  %d. %s  category %s  super class 0x%X  class id (0x%08X, 0x%08X)\n", i + 1, name.c_str(),
                    category.c_str(), static_cast<unsigned>(cd->SuperClassID()), static_cast<unsigned>(id.PartA()),
                    static_cast<unsigned>(id.PartB()));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void SetupInfo(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd = app.add_subcommand("info", "Show the plug-in library: version, configuration file and classes");
    auto library = std::make_shared<std::string>();
    cmd->add_option("--library", *library, "Plug-in library to load (default: Tarnwick.dlu beside the program)");
    cmd->callback([&result, library] { result.status = RunInfo(*library); });
}

} // namespace

TARNWICK_COMMAND(info, SetupInfo)
