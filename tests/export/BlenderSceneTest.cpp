// A model as an artist saves it from Blender (glTF written the way Blender's
// exporter writes it: meshes named by the patterns, empties HP_*, custom
// properties for the tags, an armature with a skinned mesh whose bones carry
// MDBBoneIndex) exports to the packets the artist expects; and the export
// command around it.
#include "ExportTestSupport.h"

#include "session/SceneFiles.h"

#include <cmath>
#include <filesystem>
#include <sstream>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

using BlenderScene = ExportTest;

// The fixture goes through the whole path: loaded into the test's scene, exported to the scratch
// folder, read back, then checked one packet type at a time. ASSERT_EQ guards each packet count
// because the lines after it index element 0, which would be out of bounds on an empty list.
TEST_F(BlenderScene, ExportsThePacketsTheArtistExpects) {
    const auto loaded = tarnwick::app::LoadScene(tarnwick::test::FixturePath("export/blender_scene.gltf"), scene);
    ASSERT_TRUE(loaded) << loaded.error;

    ExportedModel file = Export();
    // Comparing the whole list pins the order of the packets in the file as well as their types,
    // and it fails if an extra packet appears.
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"RIGD", "COL2", "WALK", "HOOK", "HAIR", "SKIN"}));

    // PacketsOf picks packets by the type string and then casts without a check, so the template
    // argument and the string must name the same type. The pointers it returns belong to `file`,
    // which has to outlive them.
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_STREQ(rigid[0]->Name, "Crate");
    EXPECT_EQ(rigid[0]->Verts.size(), 24u); // flat shaded: four corners per side
    EXPECT_EQ(rigid[0]->Faces.size(), 12u);
    EXPECT_EQ(rigid[0]->Mtl.uiFlags, 0x41u); // UIFlag Alpha_Test, nocast 1
    EXPECT_FLOAT_EQ(rigid[0]->Mtl.Kd.x, 0.8f);

    auto col2 = PacketsOf<NWN2::COL2>(file, "COL2");
    ASSERT_EQ(col2.size(), 1u);
    EXPECT_EQ(col2[0]->Verts.size(), 4u);
    // The node's glTF translation (0, 0, -2) is Blender's (0, 2, 0).
    float meanY = 0.0f;
    // Adding a quarter of each y gives the mean of the four vertices without assuming which one
    // comes first. glTF's y becomes z here and its negated z becomes y, so z stays at 0 and the
    // mean of y is 2.
    for (const auto& v : col2[0]->Verts) {
        EXPECT_NEAR(v.Position.z, 0.0f, 1e-6);
        meanY += v.Position.y / 4.0f;
    }
    EXPECT_NEAR(meanY, 2.0f, 1e-6);

    auto walk = PacketsOf<NWN2::WALK>(file, "WALK");
    ASSERT_EQ(walk.size(), 1u);
    // Faces 0 and 2 are the samples taken from the two materials, so the count has to be certain
    // before they are indexed.
    ASSERT_EQ(walk[0]->Faces.size(), 4u);
    EXPECT_EQ(walk[0]->Faces[0].flags, 0x0000u); // material "NoWalk"
    // 0x0009 is the flag word of material id 1: its surface bit 0x0008 plus 0x0001.
    EXPECT_EQ(walk[0]->Faces[2].flags, 0x0009u); // material "Dirt"

    auto hook = PacketsOf<NWN2::HOOK>(file, "HOOK");
    ASSERT_EQ(hook.size(), 1u);
    EXPECT_NEAR(hook[0]->Position.x, 0.5f, 1e-6);
    EXPECT_NEAR(hook[0]->Position.y, 0.25f, 1e-6);
    EXPECT_NEAR(hook[0]->Position.z, 1.0f, 1e-6);
    // The scale stays in the orientation rows instead of being normalised away, so the first row
    // starts with 2 and not 1.
    EXPECT_NEAR(hook[0]->Orientation.rows[0].x, 2.0f, 1e-6); // the empty is scaled by 2

    auto hair = PacketsOf<NWN2::HAIR>(file, "HAIR");
    ASSERT_EQ(hair.size(), 1u);
    EXPECT_EQ(hair[0]->Value, 1); // HairFlag "Short"

    auto skin = PacketsOf<NWN2::SKIN>(file, "SKIN");
    ASSERT_EQ(skin.size(), 1u);
    EXPECT_STREQ(skin[0]->Name, "Body");
    EXPECT_STREQ(skin[0]->Skeleton, "c_human_skel");
    ASSERT_EQ(skin[0]->Verts.size(), 6u);
    // Vertices are told apart by height, with limits halfway between the rings at 0.5 and 1.5, so
    // the checks hold in whatever order the exporter numbers them.
    for (const auto& v : skin[0]->Verts) {
        // The count is 4 even for a vertex that follows one bone; its unused influences are
        // expected to be padding, not a smaller count.
        EXPECT_EQ(v.BoneCount, 4.0f);
        if (v.Position.z < 0.5f) { // bottom: Root alone
            EXPECT_EQ(v.BoneIndex[0], 0);
            EXPECT_FLOAT_EQ(v.BoneWeights.x, 1.0f);
        } else if (v.Position.z < 1.5f) { // middle: Root 0.25, Spine 0.75
            EXPECT_EQ(v.BoneIndex[0], 0);
            // The second influence carries index 5, not 1, so the number doesn't come from its
            // place in the vertex's list.
            EXPECT_EQ(v.BoneIndex[1], 5);
            EXPECT_FLOAT_EQ(v.BoneWeights.x, 0.25f);
            EXPECT_FLOAT_EQ(v.BoneWeights.y, 0.75f);
        } else { // top: Spine alone
            // A lone influence takes the first slot, so Spine sits at 0 here although it was at 1
            // in the middle ring.
            EXPECT_EQ(v.BoneIndex[0], 5);
            EXPECT_FLOAT_EQ(v.BoneWeights.x, 1.0f);
        }
    }
}

// ---- tarnwick export ----

class ExportCommand : public ::testing::Test {
protected:
    // Runs the built program through a shell line, with TARNWICK_PLUGCFG pointing into this test's
    // scratch folder so that stored options can't leak between tests. `args` is appended as it is:
    // callers quote their own paths and may add redirections such as `< file`. Zero means success.
    int Run(const std::string& args, std::string* err = nullptr) {
        const fs::path program = tarnwick::test::BinaryDir() / "bin" / "tarnwick";
        return tarnwick::test::RunCommand("TARNWICK_PLUGCFG='" + (scratch / "cfg").string() + "' '" + program.string() +
                                              "' export " + args,
                                          nullptr, err);
    }
    // Reads into the fixture's own model, so packet pointers taken from the result stay good until
    // the test ends. The check is EXPECT_TRUE because gtest's ASSERT macros can't be used in a
    // function that returns a value.
    NWN2::MDBFile& Read(const fs::path& path) {
        FileStream stream(path.string().c_str(), true);
        EXPECT_TRUE(NWN2::ReadMDBFile(stream, model));
        return model;
    }
    // The path comes back already in single quotes, ready to be put into the arguments of Run.
    std::string Fixture() const {
        return "'" + tarnwick::test::FixturePath("export/blender_scene.gltf").string() + "'";
    }
    tarnwick::test::ScratchDir scratch;
    NWN2::MDBFile model;
};

// The names are given as hook first, crate second, yet the file holds RIGD before HOOK: the
// selection decides what is exported, not the order of the packets.
TEST_F(ExportCommand, WritesTheModelWithOptionsAndSelection) {
    const fs::path out = scratch / "model.mdb";
    ASSERT_EQ(Run(Fixture() + " -o '" + out.string() + "' --set scaleFactor=50 --selected HP_Hand_R Crate"), 0);
    NWN2::MDBFile& file = Read(out);
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"RIGD", "HOOK"}));
    auto hook = PacketsOf<NWN2::HOOK>(file, "HOOK");
    ASSERT_EQ(hook.size(), 1u);
    EXPECT_NEAR(hook[0]->Position.z, 0.5f, 1e-6); // half of 1.0
}

TEST_F(ExportCommand, DialogInTheTerminal) {
    const fs::path out = scratch / "model.mdb";
    const fs::path accept = scratch / "accept.txt";
    tarnwick::test::WriteText(accept, "11499=150\n1003:3\nok\n");
    ASSERT_EQ(Run(Fixture() + " -o '" + out.string() + "' --dialog < '" + accept.string() + "'"), 0);
    NWN2::MDBFile& file = Read(out);
    auto hook = PacketsOf<NWN2::HOOK>(file, "HOOK");
    ASSERT_EQ(hook.size(), 1u);
    EXPECT_NEAR(hook[0]->Position.z, 1.5f, 1e-6);
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 1u);
    EXPECT_EQ(rigid[0]->Verts[0].UVW.z, 0.0f); // "Ostrevin" leaves w alone

    const fs::path cancelled = scratch / "cancelled.mdb";
    const fs::path cancel = scratch / "cancel.txt";
    tarnwick::test::WriteText(cancel, "cancel\n");
    std::string err;
    EXPECT_EQ(Run(Fixture() + " -o '" + cancelled.string() + "' --dialog < '" + cancel.string() + "'", &err), 1);
    EXPECT_NE(err.find("not exported: the dialog was cancelled\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(cancelled));
}

// The options a dialog accepted are kept in the configuration file; one
// that cannot take them (read-only, left as it is) fails the command.
TEST_F(ExportCommand, DialogChoicesThatCannotBeStoredFail) {
    const fs::path ini = scratch / "cfg" / "Tarnwick.ini";
    fs::create_directories(ini.parent_path());
    const std::string old = "[MDBExport]\nScaleFactor=100\n";
    tarnwick::test::WriteText(ini, old);
    const fs::path accept = scratch / "accept.txt";
    tarnwick::test::WriteText(accept, "11499=150\nok\n");
    const fs::path out = scratch / "model.mdb";
    ASSERT_EQ(Run(Fixture() + " -o '" + out.string() + "' --dialog < '" + accept.string() + "'"), 0);
    EXPECT_NE(tarnwick::test::ReadText(ini).find("ScaleFactor=150"), std::string::npos)
        << tarnwick::test::ReadText(ini);

    tarnwick::test::WriteText(ini, old);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string err;
    EXPECT_EQ(Run(Fixture() + " -o '" + out.string() + "' --dialog < '" + accept.string() + "'", &err), 1);
    EXPECT_NE(err.find("the options chosen were not saved: " + ini.string() + " cannot be written"), std::string::npos)
        << err;
    EXPECT_EQ(tarnwick::test::ReadText(ini), old);
}

TEST_F(ExportCommand, FailuresSayWhyAndExitNonZero) {
    std::string err;
    const fs::path out = scratch / "model.mdb";
    const std::string scene = tarnwick::test::FixturePath("export/blender_scene.gltf").string();
    // Each failure is one line, "tarnwick export: FILE: what happened" (no
    // FILE for an option), and the exit status 1; beneath it the kind and
    // place, where the reader knows them.
    struct Case {
        std::string args;
        std::string line;
    };
    const Case cases[] = {
        {Fixture() + " -o '" + out.string() + "' --set noSuchOption=1",
         "tarnwick export: the exporter has no option \"noSuchOption\" (options: "},
        {Fixture() + " -o '" + out.string() + "' --set tangentSpace=two",
         "tarnwick export: option tangentSpace wants a whole number, not \"two\""},
        {Fixture() + " -o '" + out.string() + "' --set tangentSpace=7",
         "tarnwick export: option tangentSpace must be between 0 and 3, not 7"},
        {Fixture() + " -o '" + out.string() + "' --set flipUV=maybe",
         "tarnwick export: option flipUV is on or off (1/0, yes/no, true/false or on/off), not \"maybe\""},
        {Fixture() + " -o '" + out.string() + "' --selected Nobody",
         "tarnwick export: " + scene + ": no node named \"Nobody\""},
        {Fixture() + " -o '" + (scratch / "model.txt").string() + "'",
         "tarnwick export: " + (scratch / "model.txt").string() + ": not a model file name (.mdb)"},
        {"'" + (scratch / "missing.gltf").string() + "' -o '" + out.string() + "'",
         "tarnwick export: " + (scratch / "missing.gltf").string() + ": no such file"},
        {Fixture() + " -o '" + (scratch / "no" / "such" / "dir.mdb").string() + "'",
         "tarnwick export: " + (scratch / "no" / "such" / "dir.mdb").string() + ": Unable to open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args, &err), 1);
        // One line that is not a warning, and it is the failure's.
        std::vector<std::string> failures;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("tarnwick export: ", 0) == 0 && line.find(": warning: ") == std::string::npos)
                failures.push_back(line);
        ASSERT_EQ(failures.size(), 1u) << err;
        EXPECT_EQ(failures[0].rfind(c.line, 0), 0u) << err;
        EXPECT_EQ(err.find("Export Error"), std::string::npos) << err;
        // Said once: no guess about a cancelled dialog after the reason.
        EXPECT_EQ(err.find("dialog was cancelled"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
