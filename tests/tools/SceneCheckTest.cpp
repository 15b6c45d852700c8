// The checks before a model is written: a table of scenes, each with one
// thing the game will not load as made, and what the check must say of it;
// then `tarnwick check` and `tarnwick export` on a scene file.
#include "TestSupport.h"

#include "gltf/GltfDocument.h"
#include "session/SceneCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarnwick::test;
using namespace tarnwick::gltf;
namespace fs = std::filesystem;

namespace {

// One triangle mesh node "Crate" with material "Wood".
Document Basic() {
    // Each part goes in as the first of its list, so the position accessor, the material, the mesh
    // and the node all have index 0. The table rows and Skin rely on that when they change
    // nodes[0], materials[0] or accessors[0].
    Document d;
    Accessor pos;
    pos.components = 3;
    pos.count = 3;
    // Three floats a vertex, so floats[4] is the y of the second vertex; the NaN row overwrites
    // that one.
    pos.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int p = d.addAccessor(pos);
    Material m;
    m.name = "Wood";
    d.materials.push_back(m);
    MeshEntry mesh;
    mesh.name = "Crate";
    Primitive prim;
    prim.attributes["POSITION"] = p;
    prim.material = 0;
    mesh.primitives.push_back(prim);
    d.meshes.push_back(mesh);
    Node n;
    n.name = "Crate";
    n.mesh = 0;
    d.nodes.push_back(n);
    // The scene names just the crate. Bones that Skin appends later are not in it, so a test that
    // writes a skinned document to disk adds them here itself.
    d.sceneNodes = {0};
    return d;
}

// Makes the crate skinned on `bones` joints (bone nodes added), with the
// given joints and weights per vertex (any number of influences).
void Skin(Document& d, int bones, const std::vector<std::vector<std::pair<int, float>>>& influences) {
    ::tarnwick::gltf::Skin skin;
    // On a document from Basic the crate is node 0, so bone b becomes node b + 1: nodes[2] in the
    // rows below is Bone1. The skin's joints hold node indices, while the influences passed in
    // count positions in that joint list.
    for (int b = 0; b < bones; ++b) {
        Node bone;
        bone.name = "Bone" + std::to_string(b);
        d.nodes.push_back(bone);
        skin.joints.push_back(int(d.nodes.size()) - 1);
    }
    d.skins.push_back(skin);
    // Index 0 is right just for the first skin of a document, so call this once on each.
    d.nodes[0].skin = 0;
    // The vertex with the most influences decides how many attribute sets every vertex gets.
    std::size_t most = 0;
    for (const auto& v : influences)
        most = std::max(most, v.size());
    // Each set holds four influences. With five at most, sets 0 and 1 are made (0 < 5, 4 < 5) and
    // 8 ends the loop; with four, set 0 is enough.
    for (std::size_t set = 0; set * 4 < most; ++set) {
        Accessor j, w;
        // Joint numbers such as 299 must survive a trip through a file, and a byte would not hold
        // them.
        j.componentType = kUnsignedShort;
        j.components = w.components = 4;
        // One element for each entry of influences, so callers pass as many entries as the mesh
        // has vertices, three for Basic's triangle.
        j.count = w.count = influences.size();
        for (const auto& v : influences)
            for (std::size_t c = 0; c < 4; ++c) {
                // The influence's place in the vertex's own list: set 1, component 0 is k = 4, the
                // fifth.
                const std::size_t k = set * 4 + c;
                // Slots past a vertex's own influences are filled with joint 0 at weight 0. The
                // expected counts below hold because such a slot is no influence: in the
                // five-influence row just one vertex is reported, though all three have eight
                // slots.
                j.ints.push_back(k < v.size() ? std::uint32_t(v[k].first) : 0);
                w.floats.push_back(k < v.size() ? v[k].second : 0.0f);
            }
        d.meshes[0].primitives[0].attributes["JOINTS_" + std::to_string(set)] = d.addAccessor(j);
        d.meshes[0].primitives[0].attributes["WEIGHTS_" + std::to_string(set)] = d.addAccessor(w);
    }
}

// Every row makes one change to a fresh Basic document, runs the check in memory and compares the
// number of findings as well as their text. A row must therefore be clean in all other respects,
// or a second finding fails it.
TEST(SceneCheck, EachThingTheGameWillNotLoadIsNamedWithWhatToDo) {
    ScratchDir dir;
    // Four characters are enough here, since the rows need the texture to be found by name and
    // expect nothing about its contents.
    WriteText(dir / "present.dds", "DDS ");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An empty said means that the check must stay silent. Several strings in said are pieces of
    // the same finding, not several findings.
    struct Case {
        const char* what;
        std::function<void(Document&)> change;
        std::vector<std::string> said; // each in one finding; no other finding
    } cases[] = {
        {"as made", [](Document&) {}, {}},
        {"a texture that is there",
         [](Document& d) {
             // The material names its texture without an extension, and present.dds beside the
             // scene satisfies it.
             d.materials[0].extras = Json{{"diffuseMap", "present"}};
         },
         {}},
        {"a long name",
         [](Document& d) { d.nodes[0].name = "Crate_with_a_name_longer_than_the_game_keeps"; },
         {"node 'Crate_with_a_name_longer_than_the_game_keeps': its name has 44 characters; the game keeps 32, so "
          "it becomes 'Crate_with_a_name_longer_than_th'; rename it to 32 characters or fewer"}},
        {"a name outside the code page",
         [](Document& d) { d.nodes[0].name = "Crate_\xe6\x97\xa5"; },
         {"node 'Crate_\xe6\x97\xa5': its name 'Crate_\xe6\x97\xa5' has characters the game's code page"}},
        {"five influences",
         [](Document& d) {
             // Five weights of .2 add up to 1 within rounding, so the number of influences is the
             // one thing to report. Skin spreads them over two attribute sets, so the count has to
             // be taken across both.
             Skin(d, 5, {{{0, .2f}, {1, .2f}, {2, .2f}, {3, .2f}, {4, .2f}}, {{0, 1}}, {{1, 1}}});
             // The skeleton is named here and in the other skin rows so that the finding about a
             // missing skeleton name does not come on top of the one under test.
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 1 vertices have more than 4 bone influences (up to 5)"}},
        {"a bone name past 32 characters",
         [](Document& d) {
             Skin(d, 2, {{{0, 1}}, {{1, 1}}, {{1, 1}}});
             // Node 2 is the second bone. Its name is too long both as a node and as a bone, but a
             // single finding, in the words for bones, is expected.
             d.nodes[2].name = "Bone_with_a_name_longer_than_the_game_keeps";
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Bone_with_a_name_longer_than_the_game_keeps': its bone name has more than 32 characters, which the "
          "game's models cannot refer to; rename the bone to 32 characters or fewer"}},
        {"a bone beyond the skeleton",
         [](Document& d) {
             // The first vertex is sound and the third splits its weight between two existing
             // bones, so the count is 1, for joint 9 of a two-bone skin.
             Skin(d, 2, {{{0, 1}}, {{9, 1}}, {{1, .5f}, {0, .5f}}});
             // This row names the skeleton by the property skelfile, which must serve as well as
             // Skeleton does.
             d.nodes[0].extras = Json{{"skelfile", "P_HHM_skel"}};
         },
         {"1 bone influences name bone 9 or another beyond the skeleton's 2 bones"}},
        {"a game bone index past 255",
         [](Document& d) {
             // With 300 bones joint 299 does exist, so this is not the finding about bones beyond
             // the skeleton; the number is simply too large for the vertex format.
             Skin(d, 300, {{{299, 1}}, {{0, 1}}, {{1, 1}}});
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 1 bone influences name bone index 299 or another past 255, which a model's skinned vertex "
          "cannot name; export refuses the mesh"}},
        {"a bone index past 255 by its MDBBoneIndex",
         [](Document& d) {
             Skin(d, 2, {{{0, 1}}, {{1, 1}}, {{1, 1}}});
             // MDBBoneIndex replaces the joint's own position as the game's bone number. Joint 1
             // thus becomes 256, the first number past the limit, and the two vertices that use it
             // give the count of 2.
             d.nodes[1].extras = Json{{"MDBBoneIndex", 0}};
             d.nodes[2].extras = Json{{"MDBBoneIndex", 256}};
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 2 bone influences name bone index 256"}},
        {"a negative weight",
         [](Document& d) {
             // The first vertex sums to 0 as given, but to 1 once the -1 is written as 0. Neither
             // the finding for missing weight nor the one for a sum above 1 may appear beside the
             // negative one.
             Skin(d, 2, {{{0, 1}, {1, -1}}, {{0, 1}}, {{1, 1}}});
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 1 vertices have negative bone weights; export writes them as 0"}},
        {"weights that sum to more than 1",
         [](Document& d) {
             // Just the 1.5 counts. A sum of .5 is below 1 and not reported, and .6 + .4 must pass
             // as 1 whatever float rounding adds.
             Skin(d, 2, {{{0, 1.5f}}, {{0, .5f}}, {{1, .6f}, {0, .4f}}});
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 1 vertices have bone weights that sum to more than 1; export scales them to 1"}},
        {"a vertex without weight",
         [](Document& d) {
             // The second vertex does name a bone, but at weight 0, which counts as no weight at
             // all.
             Skin(d, 2, {{{0, 1}}, {{0, 0}}, {{1, 1}}});
             d.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
         },
         {"node 'Crate': 1 vertices have no bone weight"}},
        {"a skin without a skeleton name",
         [](Document& d) {
             Skin(d, 1, {{{0, 1}}, {{0, 1}}, {{0, 1}}});
         },
         {"node 'Crate': is skinned but names no skeleton", "add the custom property Skeleton"}},
        {"too many vertices",
         [](Document& d) {
             auto& pos = d.accessors[0];
             // One more than the 65535 that a mesh may hold, to test the limit at its edge.
             pos.count = 65536;
             // The floats must grow with the count, three for each vertex, to keep the accessor
             // consistent.
             pos.floats.assign(pos.count * 3, 0.5f);
         },
         {"node 'Crate': its part with material 'Wood' has 65536 vertices; a model's mesh holds at most 65535"}},
        {"NaN in the vertices",
         [nan](Document& d) { d.accessors[0].floats[4] = nan; },
         {"node 'Crate': its POSITION values include some that are not numbers"}},
        {"infinity in a transform",
         [](Document& d) { d.nodes[0].translation[1] = std::numeric_limits<double>::infinity(); },
         {"node 'Crate': its transform holds values that are not numbers"}},
        // Reading tags it trans (a file of ours says its tags as they are).
        {"an alpha-clipped material on an untagged mesh", [](Document& d) { d.materials[0].alphaMode = "MASK"; }, {}},
        {"an alpha-clipped material on an untagged mesh of a file of ours",
         [](Document& d) {
             d.materials[0].alphaMode = "MASK";
             // The generator string marks the file as one of the program's own. The row before
             // makes the same material change without it and expects silence.
             d.generator = "Tarnwick 1.0";
         },
         {"node 'Crate': its material 'Wood' is cut out by its texture's alpha in the scene (alpha mode MASK, "
          "Blender's Alpha Clip), but the node is not tagged trans, so the game draws it opaque"}},
        {"a see-through material tagged off",
         [](Document& d) {
             d.materials[0].alphaMode = "BLEND";
             // Both tags are present but switched off, one as a number and one as text. Being
             // present must not be enough to count as tagged.
             d.nodes[0].extras = Json{{"alphablend", 0}, {"trans", "0"}};
         },
         {"node 'Crate': its material 'Wood' is see-through in the scene (alpha mode BLEND)"}},
        {"an alpha-clipped material tagged trans",
         [](Document& d) {
             d.materials[0].alphaMode = "MASK";
             d.nodes[0].extras = Json{{"trans", 1}};
         },
         {}},
        {"a see-through material flagged by UIFlag",
         [](Document& d) {
             d.materials[0].alphaMode = "BLEND";
             // A third way to ask for blending: the flag's name as text in UIFlag, with neither
             // alphablend nor trans set.
             d.nodes[0].extras = Json{{"UIFlag", "Alpha_Blend"}};
         },
         {}},
        {"a walk mesh's see-through surfaces",
         [](Document& d) {
             d.materials[0].alphaMode = "BLEND";
             // The _W ending makes the crate a walk mesh, for which a see-through material is no
             // matter to report.
             d.nodes[0].name = "Floor_W";
         },
         {}},
        {"a texture that is nowhere",
         [](Document& d) {
             d.materials[0].extras = Json{{"diffuseMap", "nosuchtex"}};
         },
         {"material 'Wood': its texture 'nosuchtex' is neither beside the scene nor in the game's textures",
          "put nosuchtex.dds in your override folder"}},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that no change carries over into the next.
        Document d = Basic();
        c.change(d);
        // The scene path tells the finder which folder to look in; no scene.glb is written there,
        // as CheckScene gets the document itself.
        auto finder = tarnwick::app::TextureFinderFor(dir / "scene.glb", "", "");
        const auto findings = tarnwick::app::CheckScene(d, &finder);
        // All findings joined into one text, which serves both for the search and for the failure
        // message.
        std::string all;
        for (const auto& f : findings)
            all += f.Text() + "\n";
        EXPECT_EQ(findings.size(), c.said.empty() ? 0u : 1u) << c.what << ":\n" << all;
        for (const auto& s : c.said)
            EXPECT_NE(all.find(s), std::string::npos) << c.what << ": wants\n" << s << "\ngot\n" << all;
    }
    // Textures are left alone when no place to look for them is given.
    Document d = Basic();
    // The same missing texture as in the last row, so the silence here comes from the null finder
    // alone.
    d.materials[0].extras = Json{{"diffuseMap", "nosuchtex"}};
    EXPECT_TRUE(tarnwick::app::CheckScene(d, nullptr).empty());
}

TEST(SceneCheck, CheckAndExportWarnAndStrictStops) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    // Keeps the program's settings folder inside the scratch directory. The paths are in single
    // quotes for the shell.
    auto run = [&](const std::string& args, std::string* out, std::string* err) {
        return RunCommand("TARNWICK_PLUGCFG='" + (dir / "cfg").string() + "' '" +
                              (BinaryDir() / "bin" / "tarnwick").string() + "' " + args,
                          out, err);
    };
    const fs::path scene = dir / "door.glb";
    std::string out, err;
    ASSERT_EQ(
        run("import '" + (*CorpusDir() / "mdb" / "PLC_DC_CKDoor_01.MDB").string() + "' -o '" + scene.string() + "'",
            &out, &err),
        0)
        << err;
    ASSERT_EQ(run("check '" + scene.string() + "'", &out, &err), 0) << err;
    // The imported door is the baseline: it must pass unchanged, so that the findings further down
    // come from the edit.
    EXPECT_NE(out.find("the game loads it as it is"), std::string::npos) << out;

    Document doc;
    ASSERT_TRUE(ReadGltfDocument(scene, doc).ok());
    ASSERT_FALSE(doc.nodes.empty());
    // 38 characters where the game keeps 32: a fault that export can mend by cutting, hence a
    // warning and not an error.
    doc.nodes[0].name = "PLC_DC_CKDoor_01_a_name_past_the_limit";
    const fs::path edited = dir / "edited.glb";
    ASSERT_TRUE(WriteGltfDocument(doc, edited, true).ok());

    // A warning leaves the exit status at 0.
    ASSERT_EQ(run("check '" + edited.string() + "'", &out, &err), 0) << err;
    EXPECT_NE(out.find(edited.string() + ": warning: node 'PLC_DC_CKDoor_01_a_name_past_the_limit': its name has 38 "
                                         "characters"),
              std::string::npos)
        << out;
    // With --strict the same finding is printed as an error and the status is no longer 0.
    EXPECT_NE(run("check --strict '" + edited.string() + "'", &out, &err), 0);
    EXPECT_NE(out.find(": error: node"), std::string::npos) << out;

    const fs::path model = dir / "door.mdb";
    ASSERT_EQ(run("export '" + edited.string() + "' -o '" + model.string() + "'", &out, &err), 0) << err;
    // Export prints its findings on standard error, whereas check printed them on standard output.
    EXPECT_NE(err.find("warning: node 'PLC_DC_CKDoor_01_a_name_past_the_limit'"), std::string::npos) << err;
    ASSERT_TRUE(fs::exists(model));
    // The model from the plain export has to go first, or the last check of this test could not
    // tell whether the strict run wrote one.
    fs::remove(model);
    EXPECT_EQ(run("export --strict '" + edited.string() + "' -o '" + model.string() + "'", &out, &err), 1);
    EXPECT_TRUE(OneFailure(err, "export",
                           "tarnwick export: " + edited.string() +
                               ": not exported: the scene has 1 error for the game (--strict)"))
        << err;
    // The findings follow the summary line, each indented by two spaces.
    EXPECT_NE(err.find("(--strict)\n  error: node 'PLC_DC_CKDoor_01_a_name"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(model));
}

// What stops an export is an error of `check` too, without --strict: both
// fail on a mesh part of more vertices than a model holds, and nothing is
// written.
TEST(SceneCheck, CheckAndExportAgreeOnWhatStopsAnExport) {
    ScratchDir dir;
    Document doc = Basic();
    // The attribute holds an accessor's index, not the accessor. The reference stays good because
    // no accessor is added after it.
    Accessor& pos = doc.accessors[std::size_t(doc.meshes[0].primitives[0].attributes["POSITION"])];
    pos.count = 66000;
    pos.floats.clear();
    // Lays the vertices out in rows of 300 so that no two share a position: vertex 301 becomes (1,
    // 1, 0). The 66000 then cannot fall below the limit by merging equal points.
    for (std::size_t v = 0; v < pos.count; ++v)
        for (float c : {float(v % 300), float(v / 300), float(v % 7)})
            pos.floats.push_back(c);
    const fs::path scene = dir / "big.glb";
    ASSERT_TRUE(WriteGltfDocument(doc, scene, true).ok());
    auto run = [&](const std::string& args, std::string* out, std::string* err) {
        return RunCommand(TarnwickCommand(dir / "cfg") + " " + args, out, err);
    };
    std::string out, err;
    // Status 1 without --strict, because this finding is an error in its own right.
    EXPECT_EQ(run("check " + ShellQuote(scene), &out, &err), 1) << out << err;
    EXPECT_NE(out.find(scene.string() + ": error: node 'Crate': its part with material 'Wood' has 66000 vertices"),
              std::string::npos)
        << out;
    EXPECT_EQ(run("check --json " + ShellQuote(scene), &out, &err), 1);
    // The JSON form says it twice: on the finding, as stopsExport, and for the scene as a whole,
    // as exports.
    EXPECT_NE(out.find("\"stopsExport\": true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"exports\": false"), std::string::npos) << out;
    const fs::path model = dir / "big.mdb";
    EXPECT_EQ(run("export " + ShellQuote(scene) + " -o " + ShellQuote(model), &out, &err), 1);
    EXPECT_TRUE(OneFailure(err, "export",
                           "tarnwick export: " + scene.string() + ": not exported: the scene has 1 error for the game"))
        << err;
    EXPECT_NE(err.find("\n  error: node 'Crate': its part with material 'Wood' has 66000 vertices"), std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(model));
}

// Export refuses a mesh whose vertices name a game bone index past 255 (the
// byte would name another bone: 299 became 43), as check says beforehand
// (an error of both), and mends weights that sum to more than 1 with a
// warning.
TEST(SceneCheck, ExportRefusesBoneIndicesAByteCannotHoldAndMendsWeights) {
    ScratchDir dir;
    auto run = [&](const std::string& args, std::string* out, std::string* err) {
        return RunCommand("TARNWICK_PLUGCFG='" + (dir / "cfg").string() + "' '" +
                              (BinaryDir() / "bin" / "tarnwick").string() + "' " + args,
                          out, err);
    };
    std::string out, err;
    Document wide = Basic();
    // Joint 299 belongs to a skin of 300 bones and is valid in the scene; it is the model's
    // one-byte index that cannot hold it (299 - 256 = 43).
    Skin(wide, 300, {{{299, 1}}, {{0, 1}}, {{1, 1}}});
    wide.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
    for (int n = 1; n < int(wide.nodes.size()); ++n)
        wide.sceneNodes.push_back(n); // the bones in the scene
    const fs::path wideScene = dir / "wide.glb";
    ASSERT_TRUE(WriteGltfDocument(wide, wideScene, true).ok());
    const fs::path model = dir / "out.mdb";
    // What the exporter refuses, check calls an error, and export stops on
    // it before the exporter runs.
    EXPECT_EQ(run("check '" + wideScene.string() + "'", &out, &err), 1);
    EXPECT_NE(out.find(": error: node 'Crate': 1 bone influences name bone index 299"), std::string::npos) << out;
    EXPECT_EQ(run("export '" + wideScene.string() + "' -o '" + model.string() + "'", &out, &err), 1);
    EXPECT_TRUE(OneFailure(
        err, "export", "tarnwick export: " + wideScene.string() + ": not exported: the scene has 1 error for the game"))
        << err;
    EXPECT_NE(err.find("\n  error: node 'Crate': 1 bone influences name bone index 299"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(model));

    Document heavy = Basic();
    // The first vertex sums to 1 as given, yet must be reported as above 1: the -1 becomes 0
    // first, which leaves 2, and scaling then gives 1 and 0.
    Skin(heavy, 2, {{{0, 2}, {1, -1}}, {{0, 1}}, {{1, 1}}});
    heavy.nodes[0].extras = Json{{"Skeleton", "P_HHM_skel"}};
    heavy.sceneNodes = {0, 1, 2};
    const fs::path heavyScene = dir / "heavy.glb";
    ASSERT_TRUE(WriteGltfDocument(heavy, heavyScene, true).ok());
    // The refused export above left no file at this path, so what dump reads next comes from this
    // run.
    ASSERT_EQ(run("export '" + heavyScene.string() + "' -o '" + model.string() + "'", &out, &err), 0) << err;
    EXPECT_NE(
        err.find(
            "Skinned mesh Crate: 1 vertices have bone weights that sum to more than 1; they are scaled to sum to 1"),
        std::string::npos)
        << err;
    ASSERT_EQ(run("dump '" + model.string() + "'", &out, &err), 0) << err;
    // Needed beside the next check, which the second and third vertices would satisfy by
    // themselves, as their single weight is 1 already. This one shows that the first vertex's 2
    // did not get through.
    EXPECT_EQ(out.find("BoneWeights: [2.0"), std::string::npos) << out;
    EXPECT_NE(out.find("BoneWeights: [1.000000, 0.000000, 0.000000, 0.000000]"), std::string::npos) << out;
}

} // namespace
