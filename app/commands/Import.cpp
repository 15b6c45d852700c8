// `tarnwick import FILE... -o SCENE.gltf|glb`: runs the importer plug-in of
// the plug-in library on game files (MDB models, Granny skeletons and
// animations, TRN/TRX terrain), one after another into one scene, as a user
// of the 3D application imports them, and saves the scene as glTF.
#include "Command.h"

#include "session/Failure.h"
#include "session/PluginOptions.h"
#include "session/SceneFiles.h"
#include "session/SceneTextures.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "common/ClassIDs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

namespace {

struct ImportOptions {
    std::vector<std::string> models;
    std::string output;
    std::vector<std::string> sets;
    bool save = false;
    std::string skeleton;
    bool dialog = false;
    bool noSkeletonFiles = false;
    tarnwick::app::Answer answer = tarnwick::app::Answer::Ask;
};

int RunImport(const ImportOptions& options) {
    using tarnwick::app::ReportFailure;
    auto fail = [](const std::string& message) { return ReportFailure("import", "", message); };
    if (!tarnwick::app::HasExtension(options.output, {".gltf", ".glb"}))
        return ReportFailure("import", options.output, "not a scene file name (.gltf or .glb)");
    for (const auto& model : options.models) {
        if (!tarnwick::app::HasExtension(model, {".mdb", ".gr2", ".trn", ".trx"}))
            return ReportFailure("import", model,
                                 "not a file the importer reads (MDB models, GR2 skeletons and animations, TRN/TRX "
                                 "terrain)");
        if (const auto problem = tarnwick::app::InputFileProblem(model))
            return ReportFailure("import", model, *problem);
    }
    if (!options.skeleton.empty()) {
        if (const auto problem = tarnwick::app::InputFileProblem(options.skeleton))
            return ReportFailure("import", options.skeleton, *problem);
    }

    tarnwick::app::PluginRun run(options.dialog, options.answer, "import");
    Scene& scene = run.scene;
    std::string error;
    if (!run.Load(&error))
        return fail(error);
    auto importer = run.Create<SceneImport>(SCENE_IMPORT_CLASS_ID, NWN2IMPORT_CLASS_ID, "importer", options.sets,
                                            &error, options.save);
    if (!importer)
        return fail(error);
    if (!options.skeleton.empty()) {
        // The importer takes this file for every skinned mesh, before any
        // search of the game's archives or folders. The program and the
        // module share the importer's library, so the object the module made
        // is the importer this program knows.
        auto* nwn2 = dynamic_cast<NWN2Import*>(importer.get());
        if (!nwn2)
            return fail("the plug-in library's importer cannot take a skeleton file");
        nwn2->ChooseSkeleton(options.skeleton);
    }

    // What the importer writes besides the scene (a Granny skeleton's .smd
    // and .dat descriptions) goes beside the scene it writes, never beside
    // the inputs (often the game's or a mod's folder).
    if (options.noSkeletonFiles) {
        scene.GetInterface().SetImportSideFolder(Interface::kNoSideFiles);
    } else {
        std::error_code error;
        auto folder = std::filesystem::absolute(options.output, error).parent_path();
        scene.GetInterface().SetImportSideFolder(error ? std::string(".") : folder.string());
    }

    // Each file goes into the scene the earlier ones made: bones already
    // there are used again by name.
    for (const auto& model : options.models) {
        run.ui.SetFile(model);
        importer->DoImport(model.c_str(), &scene.GetImpInterface(), &scene.GetInterface(),
                           options.dialog ? FALSE : TRUE);
        if (run.ui.ErrorShown())
            return 1;
    }
    // Only models have a dialog; terrain and Granny files import without one.
    const bool anyModel = std::any_of(options.models.begin(), options.models.end(),
                                      [](const std::string& m) { return tarnwick::app::HasExtension(m, {".mdb"}); });
    if (scene.NodeCount() == 0 && options.dialog && anyModel)
        return fail("nothing imported: the dialog was cancelled");

    // The models' textures, found beside them and where the configuration
    // keeps them, go into the scene as images.
    tarnwick::app::SceneTextures textures({options.models.begin(), options.models.end()});
    auto saved = tarnwick::app::SaveSceneAndReset(scene, options.output, textures.Options());
    for (const auto& w : textures.TakeWarnings())
        saved.warnings.push_back(w);
    for (const auto& warning : saved.warnings)
        std::fprintf(stderr, "tarnwick import: %s\n", warning.c_str());
    if (!saved)
        return ReportFailure("import", options.output, tarnwick::app::WithoutFileName(saved.error, options.output));
    // What the dialog chose is kept, or the command says it was not.
    if (!run.StoreConfiguration(&error))
        return fail(error);
    return 0;
}

void SetupImport(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto options = std::make_shared<ImportOptions>();
    auto* cmd = app.add_subcommand("import", "Import a game model (MDB) into a glTF scene (.gltf or .glb)");
    cmd->add_option(
           "FILE", options->models,
           "The files to read, in order, into one scene: models (.mdb), Granny skeletons and animations (.gr2), "
           "terrain (.trn, .trx)")
        ->required();
    cmd->add_option("-o,--output", options->output, "The scene file to write (.gltf or .glb)")->required();
    cmd->add_option("--set", options->sets,
                    "Set an importer option by its script name, e.g. --set scaleFactor=100 (repeatable); for this run "
                    "only, unless --save")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_option("--skeleton", options->skeleton,
                    "The Granny skeleton (.gr2) for every skinned mesh, instead of searching the game's archives "
                    "([Environment] GR2Zip), the model's folder and the [Environment] GR2Path folders");
    cmd->add_flag("--no-skeleton-files", options->noSkeletonFiles,
                  "Write no .smd and .dat descriptions of the Granny skeletons read (they go beside the scene)");
    cmd->add_flag("--save", options->save, "Keep the --set values in the configuration file");
    cmd->add_flag("--dialog", options->dialog, "Show the importer's options dialog in the terminal");
    auto* yes = cmd->add_flag_callback(
        "--yes", [options] { options->answer = tarnwick::app::Answer::Yes; },
        "Answer yes to every question (e.g. \"Import RootBone Animation?\")");
    auto* no = cmd->add_flag_callback(
        "--no", [options] { options->answer = tarnwick::app::Answer::No; }, "Answer no to every question");
    yes->excludes(no);
    cmd->callback([options, &result] { result.status = RunImport(*options); });
}

} // namespace

TARNWICK_COMMAND(import, SetupImport)
