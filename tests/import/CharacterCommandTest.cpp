// Characters through `tarnwick import` and `tarnwick export`: a scene that
// holds animations keeps its bones at rest and exports the model's bind
// shape; clips are named after their files.
#include "ImportTestSupport.h"

#include "gltf/GltfDocument.h"
#include "gltf/GltfScene.h"
#include "session/SceneFiles.h"

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

using namespace tarnwick::test;

namespace {

// Runs the command-line program on corpus models and animations, then reads back the scenes and
// models it wrote and compares them with each other or with counts. The helpers run a command,
// load a glTF document, or boil a scene or model down to one number: a largest difference, a count
// of nodes or a count of spheres. The tests chain these steps: a scene is imported, checked and,
// in most tests, exported again, so later steps need the files of earlier ones. Runs within a test
// share one scratch folder and the configuration folder plugcfg inside it.
const char* kMetres = " --set enableScale=1 --set scaleFactor=100";

// Returns the exit status and drops what the program prints on standard output. A given err is
// overwritten, not appended to, so it holds the words of the latest run only. Runs with the same
// dir also share plugcfg, so they are not isolated from each other's configuration.
int Tarnwick(const ScratchDir& dir, const std::string& args, std::string* err = nullptr) {
    std::string out, errText;
    const int status = RunCommand(TarnwickCommand(dir / "plugcfg") + " " + args, &out, &errText);
    if (err)
        *err = errText;
    return status;
}

// A failed read is recorded with EXPECT because a function that returns a value cannot use ASSERT.
// The caller then goes on with whatever doc holds, so callers assert the sizes of its lists before
// they index them.
tarnwick::gltf::Document ReadScene(const std::filesystem::path& path) {
    tarnwick::gltf::Document doc;
    const auto read = tarnwick::gltf::ReadGltfDocument(path.string(), doc);
    EXPECT_TRUE(read.ok()) << read.error;
    return doc;
}

// The largest difference of a node's translation, rotation or scale
// between two scenes, over the nodes of the same name.
double LargestTransformDifference(const tarnwick::gltf::Document& a, const tarnwick::gltf::Document& b,
                                  std::size_t& compared) {
    // The map points into b.nodes, which must stay unchanged while it is in use. When two nodes of
    // b share a name, the later one is compared.
    std::map<std::string, const tarnwick::gltf::Node*> byName;
    for (const auto& n : b.nodes)
        byName[n.name] = &n;
    double worst = 0;
    compared = 0;
    for (const auto& n : a.nodes) {
        auto it = byName.find(n.name);
        // A node without a namesake is left out of both the result and the count. Two scenes with
        // no name in common would therefore differ by 0, which is why the caller has to check
        // compared as well.
        if (it == byName.end())
            continue;
        const auto& m = *it->second;
        ++compared;
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(n.translation[k] - m.translation[k]));
            worst = std::max(worst, std::abs(n.scale[k] - m.scale[k]));
        }
        double same = 0, opposite = 0; // q and -q are one rotation
        for (int k = 0; k < 4; ++k) {
            same = std::max(same, std::abs(n.rotation[k] - m.rotation[k]));
            opposite = std::max(opposite, std::abs(n.rotation[k] + m.rotation[k]));
        }
        // The sign is chosen once for the whole quaternion. For (0, 0, 0, 1) against (0, 0, 0,
        // -1), same is 2 and opposite is 0, so the difference is 0. Choosing per component would
        // go wrong: (0.7, 0, 0, 0.7) against (0.7, 0, 0, -0.7) would also give 0, though the
        // rotations differ; here both sums reach 1.4 and the difference shows.
        worst = std::max(worst, std::min(same, opposite));
    }
    return worst;
}

} // namespace

// Each model is imported twice, once alone and once with an animation. The scene without animation
// is the reference: nodes, inverse bind matrices and the exported model of the animated scene must
// agree with it.
TEST(CharacterCommand, AnimatedSceneStaysAtRestAndExportsTheBindShape) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    struct Case {
        const char* model;
        const char* animation;
    };
    for (const Case& c : {Case{"c_reebeholder_cl_body01.mdb", "c_reebeholder_idle.gr2"},
                          Case{"c_reedriderf_head01.MDB", "c_reeDriderF_una_walk.GR2"}}) {
        SCOPED_TRACE(c.model);
        // The stem keeps the spelling of the animation's file, such as c_reeDriderF_una_walk,
        // though the model's name is spelled differently. It keeps the outputs of the two cases
        // apart and is also the name the glTF animation must carry.
        const std::string stem = std::filesystem::path(c.animation).stem().string();
        const auto still = dir / (stem + "_still.glb"), animated = dir / (stem + "_animated.glb");
        std::string err;
        ASSERT_EQ(Tarnwick(dir, "import " + ShellQuote(corpus / c.model) + " -o " + ShellQuote(still) + kMetres, &err),
                  0)
            << err;
        ASSERT_EQ(Tarnwick(dir,
                           "import " + ShellQuote(corpus / c.model) + " " + ShellQuote(corpus / c.animation) + " -o " +
                               ShellQuote(animated) + " --no" + kMetres,
                           &err),
                  0)
            << err;

        // The nodes hold the rest pose; the animation lives in the glTF
        // animation, named after its file.
        const auto a = ReadScene(still), b = ReadScene(animated);
        // With no animation in it, the still scene can serve as the rest pose. The count of the
        // other scene is asserted before its first animation is used, as indexing an empty list
        // would be undefined.
        ASSERT_TRUE(a.animations.empty());
        ASSERT_EQ(b.animations.size(), 1u);
        EXPECT_EQ(b.animations[0].name, stem);
        EXPECT_TRUE(b.animations[0].extras.contains(tarnwick::gltf::kSourceNameKey)) << "the Granny name is kept";
        std::size_t compared = 0;
        EXPECT_LT(LargestTransformDifference(a, b, compared), 1e-6);
        // Every node of the still scene must have found its namesake. Without this check the small
        // difference above could come from nodes that were never compared.
        EXPECT_EQ(compared, a.nodes.size());
        // The skins bind at rest too, also by the bones of the model's table
        // that no vertex of a part weights.
        ASSERT_EQ(a.skins.size(), b.skins.size());
        for (std::size_t k = 0; k < a.skins.size(); ++k) {
            // An index outside the accessors makes at() throw and fails the test instead of
            // reading foreign memory. The floats are compared by position, so the two scenes must
            // list their skins, and the joints within them, in the same order.
            const auto& ia = a.accessors.at(std::size_t(a.skins[k].inverseBindMatrices)).floats;
            const auto& ib = b.accessors.at(std::size_t(b.skins[k].inverseBindMatrices)).floats;
            ASSERT_EQ(ia.size(), ib.size()) << "skin " << k;
            double worst = 0;
            for (std::size_t v = 0; v < ia.size(); ++v)
                worst = std::max(worst, double(std::abs(ia[v] - ib[v])));
            EXPECT_LT(worst, 1e-6) << "skin " << k << ": inverse bind matrices of the animated scene";
        }

        // Export writes the bind shape, not the animation's first frame.
        const auto fromStill = dir / (stem + "_still.mdb"), fromAnimated = dir / (stem + "_animated.mdb");
        // Both exports get the same scale option, so a difference between the two models can only
        // come from the scenes. The results are compared whole, with no tolerance as for the nodes
        // above.
        ASSERT_EQ(Tarnwick(dir,
                           "export " + ShellQuote(still) + " -o " + ShellQuote(fromStill) + " --set scaleFactor=100",
                           &err),
                  0)
            << err;
        ASSERT_EQ(
            Tarnwick(dir,
                     "export " + ShellQuote(animated) + " -o " + ShellQuote(fromAnimated) + " --set scaleFactor=100",
                     &err),
            0)
            << err;
        EXPECT_EQ(ReadAll(fromStill), ReadAll(fromAnimated));
    }
}

namespace {

// Nodes of a scene whose extras hold `key`.
int NodesWith(const tarnwick::gltf::Document& doc, const char* key) {
    // A node without extras, or with extras that are not an object, counts as 0. The && binds
    // tighter than ?:, so both conditions together choose between 1 and 0.
    int count = 0;
    for (const auto& n : doc.nodes)
        count += n.extras.is_object() && n.extras.contains(key) ? 1 : 0;
    return count;
}

// Adds up the spheres over all COLS packets, so a model without such a packet gives 0. A failed
// read is recorded as a test failure and the function still returns a number. The kind is checked
// before the static_cast, which does no check of its own.
std::size_t SpheresIn(const std::filesystem::path& model) {
    NWN2::MDBFile file;
    FileStream stream(model.string().c_str(), true);
    EXPECT_TRUE(NWN2::ReadMDBFile(stream, file).Ok());
    std::size_t spheres = 0;
    for (auto& p : file.packets)
        if (std::strncmp(p->Kind(), "COLS", 4) == 0)
            spheres += static_cast<NWN2::COLS&>(*p).Spheres.size();
    return spheres;
}

} // namespace

// The same animation is imported in four settings: a skeleton in its own folder, none at all, one
// given by option, and one given that does not fit. The first and third must make a scene, the
// others must fail without leaving a file.
TEST(CharacterCommand, AnAnimationAloneFindsItsSkeletonOrSaysSo) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    std::filesystem::create_directories(dir / "alone");
    // The copy stands in a folder without a skeleton. In the corpus folder the search would
    // succeed, and the failing cases and the convert run below would have nothing to show.
    std::filesystem::copy_file(corpus / "c_reeDriderF_una_walk.GR2", dir / "alone" / "c_reeDriderF_una_walk.GR2");
    const std::string alone = ShellQuote(dir / "alone" / "c_reeDriderF_una_walk.GR2");
    struct Case {
        const char* label;
        std::string args;
        int status;
        const char* says;
    };
    // The expected words are looked for on standard error in the successful cases too, since the
    // choice of skeleton is reported there.
    const std::vector<Case> cases = {
        {"its skeleton beside it", ShellQuote(corpus / "c_reeDriderF_una_walk.GR2"), 0,
         "Skeleton c_reeDriderF for the animation"},
        {"nowhere", alone, 1, "No skeleton for the animation"},
        {"given", alone + " --skeleton " + ShellQuote(corpus / "c_reeDriderF_skel.GR2"), 0,
         "Skeleton c_reeDriderF for the animation"},
        {"a chandelier", alone + " --skeleton " + ShellQuote(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2"), 1,
         "its tracks key none of the bones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case writes to a scene named after its label. A shared name would let the file of
        // an earlier success stand in the way of the check that a failure writes nothing.
        const auto scene = dir / (std::string(c.label) + ".glb");
        std::string err;
        EXPECT_EQ(Tarnwick(dir, "import " + c.args + " -o " + ShellQuote(scene) + " --no", &err), c.status) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::filesystem::exists(scene), c.status == 0) << "nothing written on failure";
        if (c.status != 0)
            continue;
        const auto doc = ReadScene(scene);
        ASSERT_EQ(doc.animations.size(), 1u);
        EXPECT_EQ(doc.animations[0].name, "c_reeDriderF_una_walk");
        EXPECT_GT(doc.animations[0].channels.size(), 50u) << "the tracks key the skeleton's bones";
        // The count is the same whether the skeleton was found beside the animation or given by
        // option, so both ways must lead to the same set of bones.
        EXPECT_EQ(NodesWith(doc, "GR2BoneIndex"), 70);
    }

    // convert counts it as skipped, with the reason (and with --verbose the
    // importer's words as its note), and converts the rest.
    std::string out, err;
    // The exit status is not looked at here; the test rests on the printed text. The folder holds
    // just the one animation, so the count of skipped files is 1 and no line may report it as
    // converted.
    RunCommand(TarnwickCommand(dir / "plugcfg") + " convert " + ShellQuote(dir / "alone") + " -o " +
                   ShellQuote(dir / "converted") + " --verbose",
               &out, &err);
    EXPECT_NE(out.find("  skipped 1: no skeleton for the animation"), std::string::npos) << out << err;
    EXPECT_NE(out.find("  note c_reeDriderF_una_walk.GR2: No skeleton for the animation"), std::string::npos)
        << out << err;
    EXPECT_EQ(out.find("converted c_reeDriderF_una_walk.GR2"), std::string::npos) << out;
}

TEST(CharacterCommand, ASkeletonAloneIsInMetresWithItsDescriptionsBesideTheScene) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    // The source gets a folder apart from the output. If both were one folder, files written
    // beside the source could not be told from files written beside the scene.
    std::filesystem::create_directories(dir / "game");
    const auto source = dir / "game" / "c_werewolf_skel.GR2";
    std::filesystem::copy_file(*CorpusDir() / "gr2" / "c_werewolf_skel.GR2", source);
    std::filesystem::create_directories(dir / "out");
    std::string err;
    // No scale option is passed, unlike in the other model imports of this file, so the height
    // measured below depends on the configuration the program starts with.
    ASSERT_EQ(Tarnwick(dir, "import " + ShellQuote(source) + " -o " + ShellQuote(dir / "out" / "wolf.gltf"), &err), 0)
        << err;
    // A werewolf stands about two metres tall, as it does on its model.
    Scene scene;
    ScopedActiveScene active(scene);
    ASSERT_TRUE(tarnwick::app::LoadScene(dir / "out" / "wolf.gltf", scene).ok());
    // The height is the largest z of the node origins, not of any mesh.
    float top = 0;
    for (INode* node : scene.AllNodes())
        top = std::max(top, node->GetNodeTM(0).GetTrans().z);
    // The bounds are loose on purpose of catching a wrong unit, not a wrong pose: a height of 2
    // that is off by a factor of 100 becomes 0.02 or 200, and both fall outside 1 to 4.
    EXPECT_GT(top, 1.0f);
    EXPECT_LT(top, 4.0f);
    // The descriptions go beside the scene, none into the game's folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "c_werewolf_skel.GR2.smd"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "c_werewolf_skel.GR2.dat"));
    EXPECT_FALSE(std::filesystem::exists(source.string() + ".smd"));
    EXPECT_FALSE(std::filesystem::exists(source.string() + ".dat"));
    // Or nowhere.
    std::filesystem::create_directories(dir / "none");
    ASSERT_EQ(Tarnwick(dir,
                       "import " + ShellQuote(source) + " -o " + ShellQuote(dir / "none" / "wolf.glb") +
                           " --no-skeleton-files",
                       &err),
              0)
        << err;
    // Exactly one entry means that the scene was written and nothing else. The output is a .glb
    // because that format can hold its buffers in the same file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "none"), {}), 1);
}

// Both parts carry the same spheres, so a plain merge would give twice the number. The scene, the
// model exported from it and the export of a single part must each hold the number of one head.
TEST(CharacterCommand, PartsOnOneSkeletonShareOneSetOfSpheres) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    // The drider's head twice, as two parts of one creature: with its
    // skeleton, and without it (on stand-in bones).
    std::filesystem::create_directories(dir / "alone");
    for (const char* copy : {"alone/head.mdb", "alone/helm.mdb", "helm.mdb"})
        std::filesystem::copy_file(corpus / "c_reedriderf_head01.MDB", dir / copy);
    const std::size_t spheres = SpheresIn(corpus / "c_reedriderf_head01.MDB");
    // With a count of 0 the comparisons below would hold even if all spheres were lost.
    ASSERT_GT(spheres, 0u);
    struct Case {
        const char* label;
        std::string parts;
        const char* skeleton;
    };
    const std::vector<Case> cases = {
        {"with the skeleton",
         ShellQuote(corpus / "c_reedriderf_head01.MDB") + " " + ShellQuote(dir / "helm.mdb") + " --skeleton " +
             ShellQuote(corpus / "c_reeDriderF_skel.GR2"),
         "found"},
        {"on stand-in bones", ShellQuote(dir / "alone" / "head.mdb") + " " + ShellQuote(dir / "alone" / "helm.mdb"),
         "stand-in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto scene = dir / (std::string(c.label) + ".glb");
        std::string err;
        ASSERT_EQ(Tarnwick(dir, "import " + c.parts + " -o " + ShellQuote(scene) + kMetres, &err), 0) << err;
        // Each sphere is expected as one node with this key, so the duplicate set of the second
        // part would show up here before any export.
        EXPECT_EQ(NodesWith(ReadScene(scene), "GR2Index"), static_cast<int>(spheres));
        const auto model = dir / (std::string(c.label) + ".mdb");
        ASSERT_EQ(
            Tarnwick(dir, "export " + ShellQuote(scene) + " -o " + ShellQuote(model) + " --set scaleFactor=100", &err),
            0)
            << err;
        EXPECT_EQ(SpheresIn(model), spheres);
        // One part exported alone takes its skeleton's spheres with it.
        ASSERT_EQ(Tarnwick(dir,
                           "export " + ShellQuote(scene) + " -o " + ShellQuote(model) +
                               " --set scaleFactor=100 --selected c_reeDriderF_eye01",
                           &err),
                  0)
            << err;
        // The second export writes to the same path as the first, so this count is that of the
        // selected part alone.
        EXPECT_EQ(SpheresIn(model), spheres);
    }
}

TEST(CharacterCommand, AStandInSkinThatNoLongerStandsForBoneIndicesIsRefused) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    std::filesystem::create_directories(dir / "alone");
    std::filesystem::copy_file(*CorpusDir() / "skinned" / "c_reedriderf_head01.MDB", dir / "alone" / "head.mdb");
    // The scene is a .gltf, not a .glb, because the edits below parse it as JSON text.
    const auto scene = dir / "head.gltf";
    std::string err;
    ASSERT_EQ(
        Tarnwick(dir, "import " + ShellQuote(dir / "alone" / "head.mdb") + " -o " + ShellQuote(scene) + kMetres, &err),
        0)
        << err;
    const auto original = tarnwick::gltf::Json::parse(ReadText(scene));
    // An edit of the skin's joint, and one that takes the skin away.
    auto edited = [&](const std::function<void(tarnwick::gltf::Json&)>& edit) {
        // Each edit starts from a fresh copy, so edits do not add up. All of them are written to
        // the same path, so a scene must be used before the next edit is made. That path lies
        // beside the imported scene, where relative buffer references still hold.
        auto doc = original;
        edit(doc);
        const auto path = dir / "edited.gltf";
        WriteText(path, doc.dump());
        return path;
    };
    auto jointNamed = [](tarnwick::gltf::Json& doc, const std::string& name) -> tarnwick::gltf::Json& {
        for (auto& n : doc["nodes"])
            if (n.value("name", "") == name)
                return n;
        // Throwing stops the test when the joint is missing. Going on would export a scene without
        // the intended edit, and the result would say nothing about it.
        throw std::runtime_error("no node " + name);
    };
    struct Case {
        const char* label;
        std::function<void(tarnwick::gltf::Json&)> edit;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"renamed, its index gone",
         [&](tarnwick::gltf::Json& doc) {
             // The name, the joint's MDBBoneIndex and the tarnwick_boneIndices of the nodes go
             // together, since the expected message says that no index is left.
             auto& joint = jointNamed(doc, "c_reeDriderF bone 29");
             joint["name"] = "Bone.003";
             joint["extras"].erase("MDBBoneIndex");
             // The check for extras comes first because operator[] would add the key to a node
             // that lacks it.
             for (auto& n : doc["nodes"])
                 if (n.contains("extras"))
                     n["extras"].erase("tarnwick_boneIndices");
         },
         "stands for no bone index"},
        {"two indices",
         [&](tarnwick::gltf::Json& doc) {
             auto& joint = jointNamed(doc, "c_reeDriderF bone 29");
             // The name still says 29 while the key now says 30. The message has to give both
             // numbers, so a user can see which two disagree.
             joint["extras"]["MDBBoneIndex"] = 30;
             for (auto& n : doc["nodes"])
                 if (n.contains("extras"))
                     n["extras"].erase("tarnwick_boneIndices");
         },
         "is named for bone index 29 but has MDBBoneIndex 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto path = edited(c.edit);
        const auto model = dir / "head.mdb";
        EXPECT_NE(Tarnwick(dir, "export " + ShellQuote(path) + " -o " + ShellQuote(model), &err), 0);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find("head.mdb"), std::string::npos) << "names the file: " << err;
        // Both cases export to this path, so the check holds for the second only because the first
        // wrote nothing either.
        EXPECT_FALSE(std::filesystem::exists(model)) << "nothing written";
    }

    // A SKIN mesh that lost its skin: check names it, --strict refuses it.
    const auto unskinned = edited([](tarnwick::gltf::Json& doc) {
        // Only the skin goes; meshes and extras stay as they were. Erasing a key that a node does
        // not have does nothing, so no check is needed.
        for (auto& n : doc["nodes"])
            n.erase("skin");
    });
    std::string out;
    // check reports the problem in its output and still exits with 0. Only the export with
    // --strict turns it into a failure.
    EXPECT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " check " + ShellQuote(unskinned), &out, &err), 0);
    EXPECT_NE(out.find("goes to the game without bone weights"), std::string::npos) << out;
    EXPECT_NE(RunCommand(TarnwickCommand(dir / "plugcfg") + " export " + ShellQuote(unskinned) + " -o " +
                             ShellQuote(dir / "unskinned.mdb") + " --strict",
                         &out, &err),
              0);
    EXPECT_FALSE(std::filesystem::exists(dir / "unskinned.mdb"));
    EXPECT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " check " + ShellQuote(scene), &out, &err), 0);
    EXPECT_EQ(out.find("without bone weights"), std::string::npos) << "the stand-in skin holds them: " << out;
}
