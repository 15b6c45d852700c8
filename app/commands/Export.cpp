// `tarnwick export SCENE.gltf|glb -o MODEL.mdb`: loads a glTF scene into the
// host and runs the exporter plug-in of the plug-in library on it.
//
//   --selected NAME...  export only these nodes (the host's export-selected
//                       option, with these nodes selected)
//   --set name=value    set an exporter option by its script name
//   --dialog            show the exporter's options dialog in the terminal
//
// Without --dialog nothing is asked: the options dialog is accepted as it
// stands, unseen. The exporter runs with prompts on so that a failure
// reaches the terminal as its "Export Error" message, and the command
// exits non-zero.
#include "Command.h"

#include "app/lib/PluginLoader.h"
#include "app/lib/SceneFiles.h"
#include "app/lib/TerminalUI.h"
#include "app/lib/UserConfig.h"
#include "host/Host.h"
#include "host/Scene.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr Class_ID kExporterClassID{0x01b635be, 0x9d8165f8};

struct ExportOptions {
    std::string scene;
    std::string output;
    std::vector<std::string> selected;
    std::vector<std::string> sets;
    bool dialog = false;
};

bool HasExtension(const std::string& path, std::initializer_list<const char*> extensions)
{
    const std::string ext = std::filesystem::path(path).extension().string();
    for (const char* e : extensions)
        if (strcasecmp(ext.c_str(), e) == 0)
            return true;
    return false;
}

// One option "name=value" into the exporter's parameter block, by script
// name; false with a message when the name or the value is not one.
bool SetOption(ClassDesc2* desc, const std::string& assignment, std::string* error)
{
    const auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "--set wants name=value, not \"" + assignment + "\"";
        return false;
    }
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    ParamBlockDesc2* blockDesc = desc->NumParamBlockDescs() > 0 ? desc->GetParamBlockDesc(0) : nullptr;
    IParamBlock2* block = blockDesc ? blockDesc->ClassParams() : nullptr;
    if (!block) {
        *error = "the exporter has no options";
        return false;
    }
    for (int i = 0; i < blockDesc->Count(); ++i) {
        const ParamDef& def = blockDesc->GetParamDef(i);
        if (strcasecmp(def.int_name.c_str(), name.c_str()) != 0)
            continue;
        char* end = nullptr;
        switch (def.type) {
        case TYPE_STRING:
            block->SetValue(def.id, 0, value.c_str());
            return true;
        case TYPE_FLOAT: {
            const float f = std::strtof(value.c_str(), &end);
            if (value.empty() || *end) {
                *error = "option " + def.int_name + " wants a number, not \"" + value + "\"";
                return false;
            }
            block->SetValue(def.id, 0, f);
            return true;
        }
        case TYPE_BOOL:
            if (strcasecmp(value.c_str(), "true") == 0 || strcasecmp(value.c_str(), "on") == 0) {
                block->SetValue(def.id, 0, 1);
                return true;
            }
            if (strcasecmp(value.c_str(), "false") == 0 || strcasecmp(value.c_str(), "off") == 0) {
                block->SetValue(def.id, 0, 0);
                return true;
            }
            [[fallthrough]];
        default: {
            const long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end) {
                *error = "option " + def.int_name + " wants a whole number, not \"" + value + "\"";
                return false;
            }
            block->SetValue(def.id, 0, static_cast<int>(n));
            return true;
        }
        }
    }
    std::string known;
    for (int i = 0; i < blockDesc->Count(); ++i)
        known += (i ? ", " : "") + blockDesc->GetParamDef(i).int_name;
    *error = "the exporter has no option \"" + name + "\" (options: " + known + ")";
    return false;
}

// Identity of the file at a path (device, inode, modification time), to
// tell whether the exporter put a new file there.
std::optional<std::string> FileIdentity(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
}

int RunExport(const ExportOptions& options)
{
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "tarnwick export: %s\n", message.c_str());
        return 1;
    };
    if (!tarnwick::app::IsSceneFile(options.scene))
        return fail("the scene must be a .gltf or .glb file: " + options.scene);
    if (!HasExtension(options.output, {".mdb"}))
        return fail("the model must be an .mdb file: " + options.output);

    // The configuration must exist before the library loads to be used.
    tarnwick::app::EnsureDefaultUserConfig();

    Scene scene;
    ScopedActiveScene active(scene);
    Interface* ip = &scene.GetInterface();

    tarnwick::app::TerminalOptions terminal;
    terminal.showDialogs = options.dialog;
    tarnwick::app::TerminalHostUI ui(terminal);
    ScopedHostUI scopedUI(&ui);

    std::string error;
    auto library = tarnwick::app::LoadPluginsIntoHost({}, &error);
    if (!library)
        return fail(error);

    const auto loaded = tarnwick::app::LoadScene(options.scene, scene);
    for (const auto& warning : loaded.warnings)
        std::fprintf(stderr, "tarnwick export: %s\n", warning.c_str());
    if (!loaded)
        return fail(loaded.error);

    DWORD exportOptions = 0;
    if (!options.selected.empty()) {
        scene.ClearSelection();
        for (const auto& name : options.selected) {
            INode* node = scene.FindNode(name.c_str());
            if (!node)
                return fail("the scene has no node named \"" + name + "\"");
            scene.Select(node, false);
        }
        exportOptions |= SCENE_EXPORT_SELECTED;
    }

    ClassDesc2* desc = library->FindClass(SCENE_EXPORT_CLASS_ID, kExporterClassID);
    auto* exporter = desc ? static_cast<SceneExport*>(desc->Create(FALSE)) : nullptr;
    if (!exporter)
        return fail("the plug-in library has no MDB exporter");
    struct Release {
        SceneExport* p;
        ~Release() { p->DeleteThis(); }
    } release{exporter};

    for (const auto& assignment : options.sets)
        if (!SetOption(desc, assignment, &error))
            return fail(error);

    const auto before = FileIdentity(options.output);
    exporter->DoExport(options.output.c_str(), &scene.GetExpInterface(), ip, FALSE, exportOptions);
    if (ui.ErrorShown())
        return 1;
    const auto after = FileIdentity(options.output);
    if (!after || after == before)
        return fail("nothing exported (the dialog was cancelled)");
    return 0;
}

void SetupExport(CLI::App& app, tarnwick::app::CommandResult& result)
{
    auto options = std::make_shared<ExportOptions>();
    auto* cmd = app.add_subcommand("export", "Export a glTF scene (.gltf or .glb) as a game model (MDB)");
    cmd->add_option("SCENE", options->scene, "The scene file to read (.gltf or .glb)")->required();
    cmd->add_option("-o,--output", options->output, "The model file to write (.mdb)")->required();
    cmd->add_option("--selected", options->selected, "Export only the nodes of these names")->expected(1, -1);
    cmd->add_option("--set", options->sets,
                    "Set an exporter option by its script name, e.g. --set tangentSpace=2 (repeatable)");
    cmd->add_flag("--dialog", options->dialog, "Show the exporter's options dialog in the terminal");
    cmd->callback([options, &result] { result.status = RunExport(*options); });
}

}  // namespace

TARNWICK_COMMAND(export, SetupExport)
