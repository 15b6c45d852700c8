// `tarnwick import MODEL -o SCENE.gltf|glb`: runs the importer plug-in of
// the plug-in library on a game model, into an empty scene, and saves the
// scene as glTF.
#include "Command.h"

#include "app/lib/PluginOptions.h"
#include "app/lib/SceneFiles.h"
#include "host/Host.h"
#include "host/Scene.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr Class_ID kImporterClassID{0x07181836, 0x159d4231};

struct ImportOptions {
    std::string model;
    std::string output;
    std::vector<std::string> sets;
    bool dialog = false;
};

int RunImport(const ImportOptions& options)
{
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "tarnwick import: %s\n", message.c_str());
        return 1;
    };
    if (!tarnwick::app::HasExtension(options.output, {".gltf", ".glb"}))
        return fail("the scene must be a .gltf or .glb file: " + options.output);
    if (!tarnwick::app::HasExtension(options.model, {".mdb", ".gr2", ".trn", ".trx"}))
        return fail("not a file the importer reads (MDB models): " + options.model);

    tarnwick::app::PluginRun run(options.dialog);
    Scene& scene = run.scene;
    std::string error;
    if (!run.Load(&error))
        return fail(error);
    auto importer =
        run.Create<SceneImport>(SCENE_IMPORT_CLASS_ID, kImporterClassID, "importer", options.sets, &error);
    if (!importer)
        return fail(error);

    importer->DoImport(options.model.c_str(), &scene.GetImpInterface(), &scene.GetInterface(),
                       options.dialog ? FALSE : TRUE);
    if (run.ui.ErrorShown())
        return 1;
    if (scene.NodeCount() == 0 && options.dialog)
        return fail("nothing imported (the dialog was cancelled)");

    const auto saved = tarnwick::app::SaveScene(scene, options.output);
    for (const auto& warning : saved.warnings)
        std::fprintf(stderr, "tarnwick import: %s\n", warning.c_str());
    if (!saved)
        return fail(saved.error);
    return 0;
}

void SetupImport(CLI::App& app, tarnwick::app::CommandResult& result)
{
    auto options = std::make_shared<ImportOptions>();
    auto* cmd = app.add_subcommand("import", "Import a game model (MDB) into a glTF scene (.gltf or .glb)");
    cmd->add_option("MODEL", options->model, "The model file to read (.mdb)")->required();
    cmd->add_option("-o,--output", options->output, "The scene file to write (.gltf or .glb)")->required();
    cmd->add_option("--set", options->sets,
                    "Set an importer option by its script name, e.g. --set scaleFactor=100 (repeatable)");
    cmd->add_flag("--dialog", options->dialog, "Show the importer's options dialog in the terminal");
    cmd->callback([options, &result] { result.status = RunImport(*options); });
}

}  // namespace

TARNWICK_COMMAND(import, SetupImport)
