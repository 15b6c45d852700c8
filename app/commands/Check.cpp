// `tarnwick check SCENE...`: what the game will not load of a scene as the
// user made it (see session/SceneCheck.h), before it is exported. Findings
// are warnings; with --strict they are errors and the command fails.
#include "Command.h"

#include "gltf/GltfDocument.h"
#include "session/SceneCheck.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CheckArgs {
    std::vector<std::string> scenes;
    bool strict = false;
};

int RunCheck(const CheckArgs& args) {
    using namespace tarnwick::app;
    std::string folders, archives;
    if (const auto config = ConfigFileInUse()) {
        const EnvironmentTable environment = LoadEnvironment(*config);
        folders = LookupEnvironment(environment, "TexturePath");
        archives = LookupEnvironment(environment, "TextureZip");
    }
    const bool texturesKnown = !folders.empty() || !archives.empty();
    if (!texturesKnown)
        std::fprintf(stderr, "tarnwick check: textures not checked: the configuration names no game textures "
                             "([Environment] TextureZip, TexturePath; tarnwick setup writes them)\n");
    int status = 0;
    const char* kind = args.strict ? "error" : "warning";
    for (const auto& scene : args.scenes) {
        tarnwick::gltf::Document doc;
        const auto read = tarnwick::gltf::ReadGltfDocument(scene, doc);
        if (!read) {
            std::fprintf(stderr, "tarnwick check: %s\n", read.error.c_str());
            status = 1;
            continue;
        }
        TextureFinder finder = TextureFinderFor(scene, folders, archives);
        const auto findings = CheckScene(doc, &finder, texturesKnown);
        for (const auto& f : findings)
            std::printf("%s: %s: %s\n", scene.c_str(), kind, f.Text().c_str());
        if (findings.empty())
            std::printf("%s: the game loads it as it is\n", scene.c_str());
        else if (args.strict)
            status = 1;
    }
    return std::fflush(stdout) == 0 ? status : 1;
}

void SetupCheck(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto args = std::make_shared<CheckArgs>();
    auto* cmd = app.add_subcommand("check", "Report what the game will not load of a glTF scene as it is: long "
                                            "names, too many bone influences, missing textures ...");
    cmd->add_option("SCENE", args->scenes, "The scene files (.gltf, .glb)")->required()->expected(1, -1);
    cmd->add_flag("--strict", args->strict, "Findings are errors: the command fails when there is any");
    cmd->callback([args, &result] { result.status = RunCheck(*args); });
}

} // namespace

TARNWICK_COMMAND(check, SetupCheck)
