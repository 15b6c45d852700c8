// `tarnwick tag SCENE --select NAME... [--set name=value]... [--dialog]`:
// opens the library's MDB utility panel on the scene, with the named nodes
// selected, shows what the panel shows (on standard output), and works its
// rollups as the artist would: each --set presses the radio button or check
// box of that setting, or types into its edit box; --dialog shows the
// rollups on the terminal to work them there. The panel writes the tags
// onto the nodes; the scene is then saved (in place, or to -o), in one step.
// Without --set and --dialog the panel is only shown and nothing is written.
//
// Bad input (a node the scene lacks, a setting that is unknown, outside its
// range or not shown for the selection) is said on standard error, with a
// non-zero exit status, and nothing is written.
#include "Command.h"

#include "session/Failure.h"
#include "session/PluginOptions.h"
#include "session/RollupForm.h"
#include "session/SceneEdit.h"
#include "session/SceneFiles.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "resources/UtilityDialogs.h"
#include "common/ClassIDs.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TagOptions {
    std::string scene;
    std::string output;
    std::vector<std::string> select;
    std::vector<std::string> sets;
    bool dialog = false;
};

// Roles by the names the type tag takes ("rigd", "walk", ...; "none").
int RoleValue(const std::string& param, const std::string& name) {
    if (param != "type")
        return -1;
    if (name == "none")
        return 0;
    for (int v = 1; v < static_cast<int>(std::size(NWN2::Tags::RoleNames)); ++v)
        if (name == NWN2::Tags::RoleNames[v])
            return v;
    return -1;
}

int RunTag(const TagOptions& options) {
    // Every failure is about the scene (the file to write, for a bad -o).
    auto fail = [&options](const std::string& message) {
        return tarnwick::app::ReportFailure("tag", options.scene,
                                            tarnwick::app::WithoutFileName(message, options.scene));
    };
    if (!tarnwick::app::IsSceneFile(options.scene))
        return fail("not a scene file name (.gltf or .glb)");
    if (!options.output.empty() && !tarnwick::app::IsSceneFile(options.output))
        return tarnwick::app::ReportFailure("tag", options.output, "not a scene file name (.gltf or .glb)");
    if (const auto problem = tarnwick::app::InputFileProblem(options.scene))
        return fail(*problem);

    tarnwick::app::PluginRun run(options.dialog, tarnwick::app::Answer::Ask, "tag");
    Scene& scene = run.scene;
    std::string error;
    if (!run.Load(&error))
        return fail(error);
    tarnwick::app::EditedScene edited;
    if (!tarnwick::app::LoadSceneForEdit(options.scene, scene, edited, &error, "tag"))
        return fail(error);

    Interface& ip = scene.GetInterface();
    std::vector<INode*> nodes;
    std::string missing;
    for (const auto& name : options.select) {
        INode* node = scene.FindNode(name.c_str());
        if (node == nullptr)
            missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
        else
            nodes.push_back(node);
    }
    if (!missing.empty())
        return fail("the scene has no node named " + missing + "; nothing written");

    auto panel = run.Create<UtilityObj>(UTILITY_CLASS_ID, MDBUTILITY_CLASS_ID, "utility panel", {}, &error);
    auto* desc = dynamic_cast<ClassDesc2*>(FindClassDesc(UTILITY_CLASS_ID, MDBUTILITY_CLASS_ID));
    ParamBlockDesc2* block = desc != nullptr ? desc->GetParamBlockDesc(0) : nullptr;
    if (!panel || block == nullptr)
        return fail(panel ? "the utility panel has no settings" : error);

    ip.ClearNodeSelection();
    for (INode* node : nodes)
        ip.SelectNode(node, 0);
    UtilityPanel utilities(ip);
    utilities.Open(panel.get());
    tarnwick::app::RollupsForm form(
        ip, desc->ClassName() ? desc->ClassName() : "MDB Utility",
        {IDD_UTIL_INFO, IDD_UTIL_TYPE, IDD_UTIL_MATERIAL, IDD_UTIL_SKELETON, IDD_UTIL_HAIR, IDD_UTIL_HELM});
    for (const auto& assignment : options.sets)
        if (!tarnwick::app::SetRollupOption(form, *block, assignment, RoleValue, &error)) {
            utilities.Close();
            return fail(error + "; nothing written");
        }
    bool accepted = true;
    if (options.dialog)
        accepted = run.ui.Terminal().RunDialog(form);
    const std::string shown = tarnwick::app::TerminalUI::Render(form);
    utilities.Close();
    std::fputs(shown.c_str(), stdout);
    if (!accepted)
        return fail("nothing written (the dialog was cancelled)");
    if (options.sets.empty() && !options.dialog)
        return 0;

    const bool saved = tarnwick::app::SaveEditedScene(scene, edited, options.output, &error, "tag");
    return saved ? 0 : fail(error);
}

void SetupTag(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto options = std::make_shared<TagOptions>();
    auto* cmd = app.add_subcommand(
        "tag", "Show and set the game tags of scene nodes (role, material flags, skeleton, hair and helm) with the "
               "MDB utility panel");
    cmd->add_option("SCENE", options->scene, "The scene file (.gltf or .glb)")->required();
    cmd->add_option("--select", options->select, "The nodes to select, by name")->expected(1, -1);
    cmd->add_option("--set", options->sets,
                    "Set a panel setting, e.g. --set type=rigd --set glow=1 --set hair=Short (repeatable; in order)");
    cmd->add_flag("--dialog", options->dialog, "Show the panel's rollups in the terminal and work them there");
    cmd->add_option("-o,--output", options->output, "Write the scene here instead of over SCENE");
    cmd->callback([options, &result] { result.status = RunTag(*options); });
}

} // namespace

TARNWICK_COMMAND(tag, SetupTag)
