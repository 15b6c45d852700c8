// `tarnwick info`: what the plug-in library offers, found the way the 3D
// application finds it: Tarnwick.dlu beside the program, loaded at run time
// and asked through its four entry points.
#include "Command.h"

#include "install/GameInstall.h"
#include "session/Failure.h"
#include "session/PluginLoader.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "platform/Version.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The listing is gathered completely before either output form is chosen, so the text and the JSON
// come from the same values. A library that cannot be loaded ends the run with a reported failure
// and no listing; a missing configuration, game or add-on is only shown as absent.
int RunInfo(const std::string& libraryPath, bool json) {
    std::string error;
    auto lib = tarnwick::app::LoadPluginsIntoHost(libraryPath, &error);
    if (!lib)
        return tarnwick::app::ReportFailure("info", "", error);
    std::string version = tarnwick::platform::GetFileVersionText(lib->Path());
    auto config = tarnwick::app::ConfigFileInUse();
    // The installation the configuration's archives lie in.
    std::optional<tarnwick::app::GameInstall> game;
    // Without a configuration file there are no archive paths to go by, so game stays empty and
    // the listing says none.
    if (config) {
        const EnvironmentTable environment = LoadEnvironment(*config);
        auto archives = tarnwick::app::SplitPathList(LookupEnvironment(environment, "GR2Zip"));
        // The GR2Zip archives stay ahead of the TextureZip ones in the list, and both settings may
        // name several paths.
        for (auto& a : tarnwick::app::SplitPathList(LookupEnvironment(environment, "TextureZip")))
            archives.push_back(std::move(a));
        game = tarnwick::app::InstallOfArchives(archives);
    }
    const auto addon = tarnwick::app::BlenderAddonDir();
    // One class as plain values: a and b are the two halves of its class id.
    struct ClassRow {
        std::string name, category;
        unsigned superClass, a, b;
    };
    std::vector<ClassRow> classes;
    for (int i = 0; i < lib->NumClasses(); ++i) {
        ClassDesc2* cd = lib->Class(i);
        if (!cd) {
            // A null descriptor still takes a row, so the class count and numbering match the
            // library's. Its empty category is what the text listing later recognises it by.
            classes.push_back({"(no descriptor)", "", 0, 0, 0});
            continue;
        }
        // The texts come from one shared buffer of the library: copy each.
        const char* n = cd->ClassName();
        std::string name = n ? n : "(no name)";
        const char* c = cd->Category();
        std::string category = c ? c : "(none)";
        Class_ID id = cd->ClassID();
        classes.push_back({name, category, static_cast<unsigned>(cd->SuperClassID()), static_cast<unsigned>(id.PartA()),
                           static_cast<unsigned>(id.PartB())});
    }
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        // The inner pair has no text key, so classId becomes an array of two numbers, while the
        // named pairs around it become an object.
        for (const auto& c : classes)
            list.push_back(
                {{"name", c.name}, {"category", c.category}, {"superClassId", c.superClass}, {"classId", {c.a, c.b}}});
        // Absent paths are written as null rather than left out, so a reader finds the same keys
        // on each run. An empty version stays an empty string here, where the text form prints
        // "(none)".
        const nlohmann::json out = {
            {"description", lib->Description()},
            {"library", lib->Path().string()},
            {"libVersion", static_cast<unsigned>(lib->Version())},
            {"version", version},
            {"configuration", config ? nlohmann::json(config->string()) : nlohmann::json(nullptr)},
            {"game", game ? nlohmann::json(game->folder.string()) : nlohmann::json(nullptr)},
            {"blenderAddon", addon ? nlohmann::json(addon->string()) : nlohmann::json(nullptr)},
            {"classes", std::move(list)}};
        std::printf("%s\n", out.dump(2).c_str());
        // Output is buffered, so a full disk may show only at the flush; the exit status then
        // becomes 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::printf("Description: %s\n", lib->Description().c_str());
    std::printf("Library: %s\n", lib->Path().c_str());
    std::printf("LibVersion: 0x%08X\n", static_cast<unsigned>(lib->Version()));
    std::printf("Version: %s\n", version.empty() ? "(none)" : version.c_str());
    std::printf("Configuration: %s\n", config ? config->c_str() : "none");
    std::printf("Game: %s\n", game ? game->folder.c_str() : "none (tarnwick setup finds it)");
    std::printf("Blender add-on: %s\n", addon ? addon->c_str() : "none beside the program");
    std::printf("Classes: %zu\n", classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& c = classes[i];
        // A row without a category prints its name alone, for example "  3. (no descriptor)" for
        // index 2, instead of a line of zero ids.
        if (c.category.empty()) {
            std::printf("  %zu. %s\n", i + 1, c.name.c_str());
            continue;
        }
        std::printf("  %zu. %s  category %s  super class 0x%X  class id (0x%08X, 0x%08X)\n", i + 1, c.name.c_str(),
                    c.category.c_str(), c.superClass, c.a, c.b);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

void SetupInfo(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto* cmd = app.add_subcommand("info", "Show the plug-in library: version, configuration file, the game in use, "
                                           "the Blender add-on and the classes");
    // The options are bound to these objects by reference and filled during parsing, after this
    // function has returned. The callback's copies of the shared pointers keep them alive until
    // then.
    auto library = std::make_shared<std::string>();
    auto json = std::make_shared<bool>(false);
    cmd->add_option("--library", *library, "Plug-in library to load (default: Tarnwick.dlu beside the program)");
    cmd->add_flag("--json", *json, "Print the same as JSON");
    cmd->callback([&result, library, json] { result.status = RunInfo(*library, *json); });
}

} // namespace

TARNWICK_COMMAND(info, SetupInfo)
