// `tarnwick check SCENE...`: what the game will not load of a scene as the
// user made it (see session/SceneCheck.h), before it is exported. What the
// exporter would refuse is an error and fails the command, as it fails an
// export; the other findings are warnings, errors with --strict.
#include "Command.h"

#include "gltf/GltfDocument.h"
#include "session/Failure.h"
#include "session/SceneCheck.h"
#include "session/TextureExport.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CheckArgs {
    std::vector<std::string> scenes;
    bool strict = false;
    bool json = false;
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
    if (!texturesKnown && !args.json)
        std::fprintf(stderr, "tarnwick check: note: textures not checked: the configuration names no game textures "
                             "([Environment] TextureZip, TexturePath; tarnwick setup writes them)\n");
    int status = 0;
    nlohmann::json report = nlohmann::json::array();
    for (const auto& scene : args.scenes) {
        nlohmann::json entry = {{"scene", scene}};
        tarnwick::gltf::Document doc;
        const auto problem = InputFileProblem(scene);
        const auto read = problem ? tarnwick::gltf::IoResult{} : tarnwick::gltf::ReadGltfDocument(scene, doc);
        if (problem || !read) {
            const std::string why = problem ? *problem : WithoutFileName(read.error, scene);
            ReportFailure("check", scene, why);
            entry["error"] = why;
            report.push_back(std::move(entry));
            status = 1;
            continue;
        }
        TextureFinder finder = TextureFinderFor(scene, folders, archives);
        auto findings = CheckScene(doc, &finder, texturesKnown);
        // The scene's images as export would write them: one the game
        // cannot load stops the export, so it is an error here too. Those
        // the scene's folder or the game's places hold as they are would
        // not be written, as export finds.
        {
            std::vector<std::filesystem::path> searched{std::filesystem::path(scene).parent_path()};
            for (auto& f : SplitPathList(folders))
                searched.push_back(std::move(f));
            const std::filesystem::path sceneFolder = std::filesystem::absolute(scene).parent_path();
            TextureFinder held(sceneFolder, std::move(searched), SplitPathList(archives));
            for (const std::string& e : PlanTextures(doc, scene, sceneFolder, held, 0, false).errors) {
                const auto colon = e.find("': ");
                CheckFinding f;
                f.node = colon == std::string::npos ? std::string() : e.substr(0, colon + 1);
                f.problem = colon == std::string::npos ? e : e.substr(colon + 3);
                f.fix = "export writes no model until it is mended (--no-textures writes the model alone)";
                f.stopsExport = true;
                findings.push_back(std::move(f));
            }
        }
        // What stops an export is an error, as export tells it; the rest
        // are warnings, errors with --strict.
        bool failed = false;
        nlohmann::json list = nlohmann::json::array();
        for (const auto& f : findings) {
            const bool error = f.stopsExport || args.strict;
            failed = failed || error;
            if (!args.json)
                std::printf("%s: %s: %s\n", scene.c_str(), error ? "error" : "warning", f.Text().c_str());
            list.push_back({{"node", f.node},
                            {"problem", f.problem},
                            {"fix", f.fix},
                            {"severity", error ? "error" : "warning"},
                            {"stopsExport", f.stopsExport}});
        }
        if (findings.empty() && !args.json)
            std::printf("%s: the game loads it as it is\n", scene.c_str());
        entry["findings"] = std::move(list);
        entry["exports"] = !failed;
        entry["texturesChecked"] = texturesKnown;
        report.push_back(std::move(entry));
        if (failed)
            status = 1;
    }
    if (args.json)
        std::printf("%s\n", report.dump(2).c_str());
    return std::fflush(stdout) == 0 ? status : 1;
}

void SetupCheck(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto args = std::make_shared<CheckArgs>();
    auto* cmd = app.add_subcommand("check", "Report what the game will not load of a glTF scene as it is: long "
                                            "names, too many bone influences, missing textures ...");
    cmd->add_option("SCENE", args->scenes, "The scene files (.gltf, .glb)")->required()->expected(1, -1);
    cmd->add_flag("--strict", args->strict,
                  "Every finding is an error: the command fails when there is any "
                  "(without it, only what stops an export does)");
    cmd->add_flag("--json", args->json, "Print the findings as JSON on standard output");
    cmd->callback([args, &result] { result.status = RunCheck(*args); });
}

} // namespace

TARNWICK_COMMAND(check, SetupCheck)
