// `tarnwick scene info FILE` and `tarnwick scene convert IN OUT`: what a
// glTF scene holds as the host reads it, and a read-and-write of a scene
// (.gltf <-> .glb), which also shows that nothing is lost on the way.
#include "Command.h"

#include "session/Failure.h"
#include "session/SceneFiles.h"
#include "session/SceneTextures.h"
#include "session/TerminalUI.h"

#include "host/Controller.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/SceneCompare.h"
#include "host/Skin.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using tarnwick::app::TerminalHostUI;
using tarnwick::app::TerminalOptions;

// Shared by both subcommands: info fills only the input and the terminal options, so output stays
// empty and check stays false there.
struct SceneOptions {
    std::string input;
    std::string output;
    bool check = false;
    TerminalOptions ui;
};

// Builds the text from the inside out: a derived object describes the object it refers to first,
// then appends its modifiers in index order. A mesh under a skin modifier named Skin could read
// "mesh (8 vertices, 12 faces), modifier Skin (3 bones)". A null object gives "empty", which also
// ends the recursion.
std::string Describe(Object* obj) {
    if (!obj)
        return "empty";
    if (auto* d = dynamic_cast<IDerivedObject*>(obj)) {
        std::string s = Describe(d->GetObjRef());
        for (int i = 0; i < d->NumModifiers(); ++i) {
            Modifier* m = d->GetModifier(i);
            s += std::string(", modifier ") + (m ? m->GetObjectName() : "?");
            // The cast of a null modifier is null too, so a missing one adds just "?" and no bone
            // count.
            if (auto* skin = dynamic_cast<SkinModifier*>(m))
                s += " (" + std::to_string(skin->GetNumBones()) + " bones)";
        }
        return s;
    }
    if (auto* tri = dynamic_cast<TriObject*>(obj))
        return "mesh (" + std::to_string(tri->mesh.getNumVerts()) + " vertices, " +
               std::to_string(tri->mesh.getNumFaces()) + " faces)";
    if (auto* sphere = dynamic_cast<SphereObject*>(obj)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "sphere (radius %g)", double(sphere->GetRadius()));
        return buf;
    }
    // Whatever is neither derived, mesh nor sphere goes by its class name, or by "object" when
    // that name is empty.
    TSTR name;
    obj->GetClassName(name);
    return name.str().empty() ? std::string("object") : name.str();
}

// Prints the children of the given node, depth first, and never the node itself. Called with the
// scene root and depth 1, it indents top nodes by two spaces and their children by four.
void PrintTree(INode* node, int depth) {
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* c = node->GetChildNode(i);
        std::string line(std::size_t(depth) * 2, ' ');
        line += std::string(c->GetName()) + ": " + Describe(c->GetObjectRef());
        if (Mtl* m = c->GetMtl())
            line += ", material " + m->GetName().str();
        // Properties share the node's line, as in "properties a=1 b=2"; a node with none gets no
        // such part.
        const auto props = c->UserProps();
        if (!props.empty()) {
            line += ", properties";
            for (const auto& [k, v] : props)
                line += " " + k + "=" + v;
        }
        std::printf("%s\n", line.c_str());
        PrintTree(c, depth + 1);
    }
}

// Returns 0 on success and 1 once the problem has been shown, so callers just return. Warnings
// come out before the error, since a failed read may have given both. Callers that do not need the
// file's images leave the pointer null.
int Load(TerminalHostUI& ui, const std::string& file, Scene& scene,
         std::vector<tarnwick::gltf::Image>* images = nullptr) {
    ui.SetFile(file);
    if (const auto problem = tarnwick::app::InputFileProblem(file)) {
        ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Error, "", *problem);
        return 1;
    }
    auto r = tarnwick::app::LoadScene(file, scene, images);
    for (const auto& w : r.warnings)
        ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Warning, "", w);
    if (!r.ok()) {
        ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Error, "", r.error);
        return 1;
    }
    return 0;
}

// Keys on any node's transform: a scene without them is a still one.
bool HasKeys(INode* node) {
    // The given node's own transform is not looked at, only those below it. The search stops at
    // the first key found.
    for (int i = 0; i < node->NumberOfChildren(); ++i) {
        INode* c = node->GetChildNode(i);
        if (Control* tm = c->GetTMController()) {
            if (tm->NumKeys() > 0)
                return true;
            // Keys may sit on the position, rotation or scale controller while the transform
            // controller itself reports none, so each part that exists is asked as well.
            for (Control* sub : {tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()})
                if (sub && sub->NumKeys() > 0)
                    return true;
        }
        if (HasKeys(c))
            return true;
    }
    return false;
}

// The command name is set before the UI is built from the options. The declaration order matters
// too: the scene is destroyed first, then the scoped registration, and last the UI it points to.
int RunInfo(SceneOptions& o) {
    o.ui.command = "scene info";
    TerminalHostUI ui(o.ui);
    ScopedHostUI scopedUi(&ui);
    Scene scene;
    if (Load(ui, o.input, scene) != 0)
        return 1;
    // The range is printed only when some node has keys; a still scene says "no animation"
    // whatever its range.
    const Interval range = scene.GetAnimRange();
    if (HasKeys(scene.GetRootNode()))
        std::printf("%s: %d nodes, animation %d..%d ticks\n", o.input.c_str(), scene.NodeCount(), range.Start(),
                    range.End());
    else
        std::printf("%s: %d nodes, no animation\n", o.input.c_str(), scene.NodeCount());
    PrintTree(scene.GetRootNode(), 1);
    // An error shown through the UI makes the command fail even though the tree was printed.
    return ui.ErrorShown() ? 1 : 0;
}

// Runs in a fixed order: read the input, ask about an existing output, write, then compare if
// asked. An unreadable input therefore ends the command before any question or write.
int RunConvert(SceneOptions& o) {
    o.ui.command = "scene convert";
    TerminalHostUI ui(o.ui);
    ScopedHostUI scopedUi(&ui);
    Scene scene;
    std::vector<tarnwick::gltf::Image> images;
    if (Load(ui, o.input, scene, &images) != 0)
        return 1;
    std::error_code ec;
    // No is the default button, and any answer other than yes leaves the existing file untouched.
    if (std::filesystem::exists(o.output, ec) && ui.MessageBox(o.output + " exists. Overwrite it?", "Convert",
                                                               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return tarnwick::app::ReportFailure("scene convert", o.output,
                                            "exists and was left as it was (--yes replaces it)");
    // The source's textures, found beside it and where the configuration
    // keeps them, go into the new file as images.
    tarnwick::app::SceneTextures textures({o.input});
    // Images carried by the input itself are handed over along with the file they came from; the
    // local vector is not to be used after the move.
    textures.AddSceneImages(std::move(images), o.input);
    ui.SetFile(o.output);
    auto saved = tarnwick::app::SaveScene(scene, o.output, textures.Options());
    // Texture warnings are taken after the save and join its own, so that one loop shows them all,
    // even when the save failed.
    for (const auto& w : textures.TakeWarnings())
        saved.warnings.push_back(w);
    for (const auto& w : saved.warnings)
        ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Warning, "", w);
    if (!saved.ok()) {
        ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Error, "", saved.error);
        return 1;
    }
    if (o.check) {
        // Read what was written and compare it with what was read.
        Scene back;
        // The read-back goes into a fresh scene and passes no image list, so the images are not
        // part of the comparison.
        if (Load(ui, o.output, back) != 0)
            return 1;
        // To float precision: transforms pass through TRS, bind places
        // through their inverses.
        SceneCompareOptions close;
        close.tolerance = 1e-5f;
        const auto differences = CompareScenes(scene, back, close);
        // Each difference gets its own line before the total, so three of them give three lines
        // and then "3 differences after writing". The written file stays in place although the
        // status is 1.
        for (const auto& d : differences)
            ui.Terminal().Print("difference: " + d);
        if (!differences.empty()) {
            ui.Terminal().Message(tarnwick::app::TerminalUI::Box::Error, "",
                                  std::to_string(differences.size()) + " differences after writing");
            return 1;
        }
        std::printf("%s: the scene reads back the same\n", o.output.c_str());
    }
    // Catches errors that were shown on the way without making the load or save result fail.
    return ui.ErrorShown() ? 1 : 0;
}

void SetupScene(CLI::App& app, tarnwick::app::CommandResult& result) {
    // One options object serves both subcommands, which is sound because exactly one of them must
    // be given. The callbacks share its ownership, as parsing fills it after this function
    // returns; result is held by reference and must outlive the parse.
    auto options = std::make_shared<SceneOptions>();
    auto* cmd = app.add_subcommand("scene", "Read and write glTF scenes (.gltf, .glb)");
    cmd->require_subcommand(1);

    auto* info = cmd->add_subcommand("info", "Show the nodes, objects and materials of a scene file");
    info->add_option("file", options->input, "Scene file (.gltf or .glb)")->required();
    tarnwick::app::AddTerminalFlags(info, options->ui);
    info->callback([options, &result] { result.status = RunInfo(*options); });

    auto* convert = cmd->add_subcommand("convert", "Read a scene file and write it again (.gltf or .glb)");
    convert->add_option("input", options->input, "Scene file to read")->required();
    convert->add_option("output", options->output, "Scene file to write")->required();
    convert->add_flag("--check", options->check, "Read the written file back and report any difference");
    tarnwick::app::AddTerminalFlags(convert, options->ui);
    convert->callback([options, &result] { result.status = RunConvert(*options); });
}

} // namespace

TARNWICK_COMMAND(scene, SetupScene)
