// `tarnwick export SCENE.gltf|glb -o MODEL.mdb`: loads a glTF scene into the
// host and runs the exporter plug-in of the plug-in library on it.
//
//   --selected NAME...  export only these nodes (the host's export-selected
//                       option, with these nodes selected)
//   --set name=value    set an exporter option by its script name
//   --dialog            show the exporter's options dialog in the terminal
//   --gr2               also write, beside the model, the skeleton of each
//                       skin as NAME_skel.gr2 and each animation as its own
//                       Granny file named after it
//   --texture-folder beside|override
//                       where the scene's new and edited textures go as DDS:
//                       beside the model (the default) or into the user's
//                       override folder ([Environment] OverridePath, else the
//                       TexturePath folder named override)
//   --no-textures       write the model only
//
// Without --dialog nothing is asked: the options dialog is accepted as it
// stands, unseen. The exporter runs with prompts on so that a failure
// reaches the terminal as its "Export Error" message, and the command
// exits non-zero.
#include "Command.h"

#include "export/GR2Export.h"
#include "platform/TempFile.h"

#include "session/Failure.h"
#include "session/PluginOptions.h"
#include "gltf/GltfScene.h"
#include "session/SceneCheck.h"
#include "session/SceneFiles.h"
#include "session/TextureExport.h"
#include "textures/Textures.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "common/ClassIDs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct ExportOptions {
    std::string scene;
    std::string output;
    std::vector<std::string> selected;
    std::vector<std::string> sets;
    bool save = false;
    bool strict = false;
    bool dialog = false;
    bool gr2 = false;
    std::string textureFolder = "beside";
    bool noTextures = false;
};

// Identity of the file at a path (device, inode, modification time), to
// tell whether the exporter put a new file there.
std::optional<std::string> FileIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

int RunExport(const ExportOptions& options) {
    using tarnwick::app::ReportFailure;
    using tarnwick::app::WithoutFileName;
    const std::string& in = options.scene;
    auto fail = [](const std::string& message) { return ReportFailure("export", "", message); };
    if (!tarnwick::app::IsSceneFile(in))
        return ReportFailure("export", in, "not a scene file name (.gltf or .glb)");
    if (!tarnwick::app::HasExtension(options.output, {".mdb"}))
        return ReportFailure("export", options.output, "not a model file name (.mdb)");
    if (const auto problem = tarnwick::app::InputFileProblem(in))
        return ReportFailure("export", in, *problem);

    tarnwick::app::PluginRun run(options.dialog, tarnwick::app::Answer::Ask, "export");
    Scene& scene = run.scene;
    std::string error;
    if (!run.Load(&error))
        return fail(error);

    tarnwick::gltf::Document doc;
    auto loaded = tarnwick::gltf::ReadGltfDocument(in, doc);
    if (loaded) {
        auto made = tarnwick::gltf::DocumentToScene(doc, scene, in);
        loaded.warnings.insert(loaded.warnings.end(), made.warnings.begin(), made.warnings.end());
        loaded.error = made.error;
    }
    for (const auto& warning : loaded.warnings)
        std::fprintf(stderr, "tarnwick export: %s: warning: %s\n", in.c_str(), WithoutFileName(warning, in).c_str());
    if (!loaded)
        return ReportFailure("export", in, WithoutFileName(loaded.error, in));
    scene.SetFilePath(in);

    // What the game will not load as the scene has it: said before writing.
    // What the exporter would refuse (the same findings `check` calls
    // errors) stops here, and with --strict every finding does.
    tarnwick::app::TexturePlan textures;
    std::set<std::string> written; // the textures this run writes
    {
        std::string folders, archives;
        EnvironmentTable environment;
        if (const auto config = tarnwick::app::ConfigFileInUse()) {
            environment = LoadEnvironment(*config);
            folders = LookupEnvironment(environment, "TexturePath");
            archives = LookupEnvironment(environment, "TextureZip");
        }
        auto finder = tarnwick::app::TextureFinderFor(in, folders, archives);
        // The textures the model needs written, checked and encoded before
        // anything is written: they are looked for beside the model, beside
        // the scene and in the game's places.
        if (!options.noTextures) {
            std::filesystem::path folder = std::filesystem::absolute(options.output).parent_path();
            if (options.textureFolder == "override") {
                folder = tarnwick::app::OverrideFolder(environment);
                if (folder.empty())
                    return fail("--texture-folder override: the configuration names no override folder "
                                "([Environment] OverridePath, or a TexturePath folder named override; "
                                "tarnwick setup writes it)");
            }
            std::vector<std::filesystem::path> searched{std::filesystem::path(options.scene).parent_path()};
            for (auto& f : tarnwick::app::SplitPathList(folders))
                searched.push_back(std::move(f));
            tarnwick::app::TextureFinder held(folder, std::move(searched), tarnwick::app::SplitPathList(archives));
            textures = tarnwick::app::PlanTextures(doc, options.scene, folder, held);
            if (!textures.errors.empty()) {
                // The failure, with each texture's error beneath it.
                std::string what = "not exported: " + std::to_string(textures.errors.size()) +
                                   " texture(s) cannot be written for the game (--no-textures writes the model alone)";
                for (const auto& e : textures.errors)
                    what += "\nerror: " + e;
                return ReportFailure("export", in, what);
            }
            for (const auto& w : textures.writes)
                written.insert(w.name);
        }
        auto findings = tarnwick::app::CheckScene(doc, &finder, !folders.empty() || !archives.empty(), &written);
        std::size_t stopping = 0;
        for (const auto& f : findings)
            stopping += f.stopsExport || options.strict;
        if (stopping) {
            // The failure, with every finding beneath it.
            std::string what = "not exported: the scene has " + std::to_string(stopping) + " error" +
                               (stopping == 1 ? "" : "s") + " for the game" + (options.strict ? " (--strict)" : "");
            for (const auto& f : findings)
                what += std::string("\n") + (f.stopsExport || options.strict ? "error: " : "warning: ") + f.Text();
            return ReportFailure("export", in, what);
        }
        for (const auto& f : findings)
            std::fprintf(stderr, "tarnwick export: %s: warning: %s\n", in.c_str(), f.Text().c_str());
    }

    DWORD exportOptions = 0;
    if (!options.selected.empty()) {
        scene.ClearSelection();
        for (const auto& name : options.selected) {
            INode* node = scene.FindNode(name.c_str());
            if (!node)
                return ReportFailure("export", in, "no node named \"" + name + "\"");
            scene.Select(node, false);
        }
        exportOptions |= SCENE_EXPORT_SELECTED;
    }

    // The Granny files are made before anything is written, so that a scene
    // they cannot be made from leaves no model behind either.
    tarnwick::exporter::GR2ExportResult granny;
    if (options.gr2) {
        granny = tarnwick::exporter::BuildGR2Files(scene, std::filesystem::path(options.scene).filename().string());
        for (const auto& warning : granny.warnings)
            std::fprintf(stderr, "tarnwick export: %s: warning: %s\n", in.c_str(), warning.c_str());
        if (!granny.ok())
            return ReportFailure("export", in, "not exported: " + granny.error);
        if (granny.files.empty())
            std::fprintf(stderr,
                         "tarnwick export: %s: warning: --gr2: the scene holds no skeleton or animation to write\n",
                         in.c_str());
    }

    auto exporter = run.Create<SceneExport>(SCENE_EXPORT_CLASS_ID, NWN2EXPORT_CLASS_ID, "exporter", options.sets,
                                            &error, options.save);
    if (!exporter)
        return fail(error);

    const auto before = FileIdentity(options.output);
    run.ui.SetFile(options.output);
    const int boxes = run.ui.BoxesShown();
    exporter->DoExport(options.output.c_str(), &scene.GetExpInterface(), &scene.GetInterface(), FALSE, exportOptions);
    if (run.ui.ErrorShown())
        return 1;
    const auto after = FileIdentity(options.output);
    if (!after || after == before) {
        // The exporter's "Export Error" box has said why; without one the
        // dialog was cancelled.
        if (run.ui.BoxesShown() > boxes)
            return 1;
        return ReportFailure("export", in, options.dialog ? "not exported: the dialog was cancelled" : "not exported");
    }
    const std::filesystem::path folder = std::filesystem::path(options.output).parent_path();
    for (const auto& file : granny.files) {
        const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
        if (const tarnwick::Error e = tarnwick::platform::WriteFileAtomically(folder / file.name, bytes); !e)
            return ReportFailure("export", (folder / file.name).string(),
                                 WithoutFileName(e.Message(), (folder / file.name).string()));
    }
    if (const std::string e = tarnwick::app::WriteTextures(textures); !e.empty())
        return fail(e);
    for (const auto& w : textures.writes)
        std::fprintf(stderr, "tarnwick export: wrote %s (%s, %d x %d, with mips) for material '%s'\n",
                     w.file.string().c_str(), w.kind.c_str(), w.width, w.height, w.material.c_str());
    // What the dialog chose is kept, or the command says it was not.
    std::string stored;
    if (!run.StoreConfiguration(&stored))
        return fail(stored);
    return 0;
}

void SetupExport(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto options = std::make_shared<ExportOptions>();
    auto* cmd = app.add_subcommand("export", "Export a glTF scene (.gltf or .glb) as a game model (MDB)");
    cmd->add_option("SCENE", options->scene, "The scene file to read (.gltf or .glb)")->required();
    cmd->add_option("-o,--output", options->output, "The model file to write (.mdb)")->required();
    cmd->add_option("--selected", options->selected, "Export only the nodes of these names")->expected(1, -1);
    cmd->add_option("--set", options->sets,
                    "Set an exporter option by its script name, e.g. --set tangentSpace=2 (repeatable); for this run "
                    "only, unless --save")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_flag("--strict", options->strict, "What the game will not load stops the export (errors, not warnings)");
    cmd->add_flag("--save", options->save, "Keep the --set values in the configuration file");
    cmd->add_flag("--dialog", options->dialog, "Show the exporter's options dialog in the terminal");
    cmd->add_flag("--gr2", options->gr2,
                  "Also write the skeletons (NAME_skel.gr2) and each animation (ANIMATION.gr2) beside the model");
    cmd->add_option("--texture-folder", options->textureFolder,
                    "Where new and edited textures go as DDS: beside (the model's folder, the default) or "
                    "override (the user's override folder)")
        ->check(CLI::IsMember({"beside", "override"}));
    cmd->add_flag("--no-textures", options->noTextures, "Write the model only, no textures");
    cmd->callback([options, &result] { result.status = RunExport(*options); });
}

} // namespace

TARNWICK_COMMAND(export, SetupExport)
