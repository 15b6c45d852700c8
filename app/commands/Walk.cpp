// `tarnwick walk SCENE --node NAME (--faces LIST | --from-material NAME)
// --surface SURFACE [-o OUT]`: sets the walk surface (NoWalk, Dirt, Grass,
// ... Puddles, or 0 to 11) of faces of a walk mesh. The library's walk-mesh
// modifier is put on the mesh, the faces are selected through its
// mesh-selection interface, and the selection it passes up the stack is
// painted: the faces take the surface as their material id under the
// twelve-surface material, as a walk mesh is imported and exported. The
// modifier comes off again (a scene file keeps no modifier but the skin),
// and the scene is saved in place, or to -o, in one step.
//
// --faces takes face indices from 0, single or as ranges: 1,2,5-9.
// --from-material takes the faces of a surface, or of a material by name.
// Bad input (no such node, a node that is no walk mesh, a face out of
// range, an unknown surface) is said on standard error, with a non-zero
// exit status, and nothing is written.
#include "Command.h"

#include "session/Failure.h"
#include "session/PluginOptions.h"
#include "session/SceneEdit.h"
#include "session/SceneFiles.h"
#include "common/WalkSurface.h"
#include "common/WildcardMatch.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "modifier/WalkPaint.h"
#include "common/ClassIDs.h"
#include "format/NoCase.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr ParamID kExportWalkMatch = 6;

struct WalkOptions {
    std::string scene;
    std::string output;
    std::string node;
    std::string faces;
    std::string fromMaterial;
    std::string surface;
};

bool ParseIndex(const std::string& s, long long& out) {
    const char* e = s.data() + s.size();
    auto r = std::from_chars(s.data(), e, out);
    return !s.empty() && r.ec == std::errc() && r.ptr == e;
}

// "1,2,5-9" as a selection of `count` faces. False with a message.
bool ParseFaces(const std::string& list, int count, const std::string& node, BitArray* faces, std::string* error) {
    faces->SetSize(count);
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(start, end - start);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front())))
            item.erase(item.begin());
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back())))
            item.pop_back();
        const std::size_t dash = item.find('-', 1);
        long long lo = 0, hi = 0;
        const bool ok = dash == std::string::npos
                            ? ParseIndex(item, lo) && (hi = lo, true)
                            : ParseIndex(item.substr(0, dash), lo) && ParseIndex(item.substr(dash + 1), hi);
        if (!ok || lo > hi) {
            *error = "\"" + item + "\" is not a face index or a range of them (from 0: 1,2,5-9)";
            return false;
        }
        for (long long v : {lo, hi})
            if (v < 0 || v >= count) {
                *error = "face " + std::to_string(v) + " is out of range: " + node + " has " + std::to_string(count) +
                         " faces (0 to " + std::to_string(count - 1) + ")";
                return false;
            }
        for (long long f = lo; f <= hi; ++f)
            faces->Set(static_cast<int>(f));
        start = end + 1;
    }
    return true;
}

// The exporter's walk-mesh name pattern (its option, through the library).
std::string WalkPattern() {
    auto* exporter = dynamic_cast<ClassDesc2*>(FindClassDesc(SCENE_EXPORT_CLASS_ID, NWN2EXPORT_CLASS_ID));
    IParamBlock2* pb = exporter != nullptr ? exporter->GetParamBlock(0) : nullptr;
    const char* pattern = pb != nullptr ? pb->GetStr(kExportWalkMatch) : nullptr;
    return pattern != nullptr ? pattern : "*_W";
}

int RunWalk(const WalkOptions& options) {
    // Every failure is about the scene (the file to write, for a bad -o).
    auto fail = [&options](const std::string& message) {
        return tarnwick::app::ReportFailure("walk", options.scene,
                                            tarnwick::app::WithoutFileName(message, options.scene));
    };
    if (options.faces.empty() && options.fromMaterial.empty()) {
        // A usage error: said as the others are, status 2.
        std::fprintf(stderr, "tarnwick walk: --faces or --from-material is required (see tarnwick help walk)\n");
        return 2;
    }
    if (!tarnwick::app::IsSceneFile(options.scene))
        return fail("not a scene file name (.gltf or .glb)");
    if (!options.output.empty() && !tarnwick::app::IsSceneFile(options.output))
        return tarnwick::app::ReportFailure("walk", options.output, "not a scene file name (.gltf or .glb)");
    if (const auto problem = tarnwick::app::InputFileProblem(options.scene))
        return fail(*problem);
    const int surface = tarnwick::modifier::ParseWalkSurface(options.surface);
    if (surface < 0) {
        std::string names;
        for (const WalkSurface& row : kWalkSurfaces)
            names += (names.empty() ? "" : ", ") + std::string(row.subName);
        return fail("\"" + options.surface + "\" is not a walk surface (" + names + ", or 0 to 11)");
    }

    tarnwick::app::PluginRun run(false, tarnwick::app::Answer::Ask, "walk");
    Scene& scene = run.scene;
    std::string error;
    if (!run.Load(&error))
        return fail(error);
    tarnwick::app::EditedScene edited;
    if (!tarnwick::app::LoadSceneForEdit(options.scene, scene, edited, &error, "walk"))
        return fail(error);

    INode* node = scene.FindNode(options.node.c_str());
    if (node == nullptr)
        return fail("the scene has no node named \"" + options.node + "\"; nothing written");
    TSTR type;
    node->GetUserPropString(TSTR(NWN2::Tags::Type), type);
    const std::string role = tarnwick::Lower(type.str());
    if (role != "walk" && !WildcardMatch(WalkPattern(), node->GetName()))
        return fail("\"" + options.node + "\" is not a walk mesh (its name does not match " + WalkPattern() +
                    " and it is not tagged type=walk); nothing written");
    Object* object = node->GetObjectRef();
    ObjectState before = node->EvalWorldState(0);
    if (object == nullptr || before.obj == nullptr || before.obj->SuperClassID() != GEOMOBJECT_CLASS_ID ||
        !before.obj->CanConvertToType(triObjectClassID))
        return fail("\"" + options.node + "\" is not a mesh; nothing written");

    // The modifier, on top of the node's stack.
    auto made = run.Create<Modifier>(WSM_CLASS_ID, WALKMESHMODIFIER_CLASS_ID, "walk-mesh modifier", {}, &error);
    if (!made)
        return fail(error);
    Modifier* mod = made.release(); // the stack owns it from here
    auto* derived = dynamic_cast<IDerivedObject*>(object);
    const bool ownStack = derived == nullptr;
    if (ownStack) {
        derived = CreateDerivedObject(object);
        node->SetObjectRef(derived);
    }
    derived->AddModifier(mod, nullptr, 0);
    auto takeOff = [&] {
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (derived->GetModifier(i) == mod) {
                derived->DeleteModifier(i);
                break;
            }
        if (ownStack)
            node->SetObjectRef(derived->GetObjRef());
    };
    auto* tri = dynamic_cast<TriObject*>(node->EvalWorldState(0).obj);
    ModContext* mc = derived->FindModContext(mod);
    auto* select = static_cast<IMeshSelect*>(mod->GetInterface(I_MESHSELECT));
    auto* data = mc != nullptr && mc->localData != nullptr
                     ? static_cast<IMeshSelectData*>(mc->localData->GetInterface(I_MESHSELECTDATA))
                     : nullptr;
    if (tri == nullptr || select == nullptr || data == nullptr) {
        takeOff();
        return fail("the walk-mesh modifier gives no face selection for \"" + options.node + "\"");
    }

    BitArray faces;
    const bool chosen =
        options.faces.empty()
            ? tarnwick::modifier::FacesOfMaterial(node, options.fromMaterial, &faces, &error)
            : ParseFaces(options.faces, tri->GetMesh().getNumFaces(), "\"" + options.node + "\"", &faces, &error);
    if (!chosen) {
        takeOff();
        return fail((options.faces.empty() ? "\"" + options.node + "\" " : std::string()) + error +
                    "; nothing written");
    }
    data->SetFaceSel(faces, select, 0);
    select->LocalDataChanged();
    tri = dynamic_cast<TriObject*>(node->EvalWorldState(0).obj);
    const BitArray passed = tri != nullptr ? tri->GetMesh().faceSel : BitArray();
    takeOff();

    int painted = 0;
    if (!tarnwick::modifier::PaintWalkSurface(node, passed, surface, &painted, &error))
        return fail("\"" + options.node + "\" " + error + "; nothing written");

    const bool saved = tarnwick::app::SaveEditedScene(scene, edited, options.output, &error, "walk");
    if (!saved)
        return fail(error);
    std::printf("%s: %d faces set to %s\n", options.node.c_str(), painted, kWalkSurfaces[surface].subName);
    return 0;
}

void SetupWalk(CLI::App& app, tarnwick::app::CommandResult& result) {
    auto options = std::make_shared<WalkOptions>();
    auto* cmd = app.add_subcommand("walk", "Set the walk surface of faces of a walk mesh (through the walk-mesh "
                                           "modifier); the model exports with the new walk flags");
    cmd->add_option("SCENE", options->scene, "The scene file (.gltf or .glb)")->required();
    cmd->add_option("--node", options->node, "The walk mesh, by name")->required();
    auto* faces =
        cmd->add_option("--faces", options->faces, "The faces, by index from 0: single ones or ranges, e.g. 1,2,5-9");
    auto* material = cmd->add_option("--from-material", options->fromMaterial,
                                     "The faces of this surface (e.g. Dirt) or of the material of this name");
    faces->excludes(material);
    cmd->add_option("--surface", options->surface,
                    "The surface to set: NoWalk, Dirt, Grass, Stone, Wood, Carpet, Metal, Swamp, Mud, Leaves, Water, "
                    "Puddles, or its number 0 to 11")
        ->required();
    cmd->add_option("-o,--output", options->output, "Write the scene here instead of over SCENE");
    cmd->callback([options, &result] { result.status = RunWalk(*options); });
}

} // namespace

TARNWICK_COMMAND(walk, SetupWalk)
