// `tarnwick tag` as a user meets it: the panel shown for a selection, its
// settings applied by --set or through the terminal dialog and written into
// the scene, and bad input refused with nothing written.
#include "TestSupport.h"
#include "UtilityTestSupport.h"

#include "session/SceneFiles.h"
#include "format/AuxPackets.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "format/MeshPackets.h"
#include "format/NamedValue.h"
#include "host/Host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

std::string Prop(Scene& scene, const char* node, const char* key) {
    INode* n = scene.FindNode(node);
    TSTR v;
    return n != nullptr && n->GetUserPropString(key, v) ? std::string(v.str()) : std::string("<none>");
}

// Each test starts from a newly saved scene.glb, changes it through Run and reads the result back
// through Load. Run leaves the command's output in out and err for the checks that follow it.
class TagCommand : public ::testing::Test {
protected:
    // Crate and Barrel carry the same type in different case, RIGD and rigd. The active-scene
    // guard is declared after the scene, so it ends while the scene still exists.
    void SetUp() override {
        Scene scene;
        ScopedActiveScene active(scene);
        scene.CreateNode(Triangle(), "Crate")->SetUserPropString("type", "RIGD");
        scene.CreateNode(Triangle(), "Barrel")->SetUserPropString("type", "rigd");
        scene.CreateNode(new PointHelpObject(), "Head_Hair")->SetUserPropString("type", "HAIR");
        ASSERT_TRUE(tarnwick::app::SaveScene(scene, dir / "scene.glb").ok());
    }
    // The shell's printf turns a written \n in input into a line break, so input is a printf
    // format inside single quotes and must hold no quote or bare percent sign. The status of a
    // pipe is that of its last command, tarnwick here.
    int Run(const std::string& args, const std::string& input = "") {
        const std::string feed = input.empty() ? "" : "printf '" + input + "' | ";
        return RunCommand(feed + TarnwickCommand(dir / "plugcfg") + " " + args, &out, &err);
    }
    // A failed ASSERT leaves only this helper; the calling test carries on.
    void Load(const std::filesystem::path& file) {
        loaded.Reset();
        ASSERT_TRUE(tarnwick::app::LoadScene(file, loaded).ok());
    }

    ScratchDir dir;
    std::string out, err;
    Scene loaded;
};

} // namespace

TEST_F(TagCommand, ShowsThePanelForTheSelectionAndWritesNothing) {
    const auto before = ReadAll(dir / "scene.glb");
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "scene.glb") + " --select Crate Head_Hair"), 0) << err;
    EXPECT_NE(out.find("Selected: multiple"), std::string::npos) << out;
    EXPECT_NE(out.find("-- MDB Material Flags --"), std::string::npos) << out;
    EXPECT_NE(out.find("-- MDB Hair Flags --"), std::string::npos) << out;  // the type compares without case
    EXPECT_NE(out.find("( ) Placeable (rigid)"), std::string::npos) << out; // a mixed selection shows no type
    // With one node selected its name replaces "multiple", and its type RIGD ticks the rigid
    // choice.
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "scene.glb") + " --select Crate"), 0) << err;
    EXPECT_NE(out.find("Selected: Crate"), std::string::npos) << out;
    EXPECT_NE(out.find("(*) Placeable (rigid)"), std::string::npos) << out;
    EXPECT_EQ(ReadAll(dir / "scene.glb"), before);
}

TEST_F(TagCommand, SettingsAreWrittenOnTheSelectedNodes) {
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "scene.glb") +
                  " --select Crate Barrel --set glow=1 --set trans=1 --set type=col2 -o " +
                  ShellQuote(dir / "out.glb")),
              0)
        << err;
    Load(dir / "out.glb");
    for (const char* node : {"Crate", "Barrel"}) {
        EXPECT_EQ(Prop(loaded, node, "nolight"), "1") << node;
        EXPECT_EQ(Prop(loaded, node, "trans"), "1") << node;
        EXPECT_EQ(Prop(loaded, node, "alphablend"), "0") << node;
        EXPECT_EQ(Prop(loaded, node, "type"), "col2") << node;
    }
    EXPECT_EQ(Prop(loaded, "Head_Hair", "type"), "HAIR");

    // A box already ticked on one of them is set on all of them again.
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "out.glb") + " --select Crate --set type=rigd --set glow=0"), 0) << err;
    // The two disagree here: Crate has nolight 0 from the run just before, Barrel still 1 from the
    // first run. Without -o the command writes back into out.glb, so each run builds on the last.
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "out.glb") + " --select Crate Barrel --set type=rigd --set glow=1"), 0)
        << err;
    Load(dir / "out.glb");
    EXPECT_EQ(Prop(loaded, "Crate", "nolight"), "1");
    EXPECT_EQ(Prop(loaded, "Barrel", "nolight"), "1");

    // Hair choices by label or number, on the hair helper.
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "out.glb") + " --select Head_Hair --set hair=Short"), 0) << err;
    Load(dir / "out.glb");
    // One choice fills two keys: flag takes the number and HairFlag the label.
    EXPECT_EQ(Prop(loaded, "Head_Hair", "flag"), "1");
    EXPECT_EQ(Prop(loaded, "Head_Hair", "HairFlag"), "Short");
}

TEST_F(TagCommand, TheDialogWorksTheRollups) {
    // Tick "Glow (nolight)" (1050), then accept.
    ASSERT_EQ(Run("tag " + ShellQuote(dir / "scene.glb") + " --select Barrel --dialog", "1050\\nok\\n"), 0) << err;
    // The dialog's panel is looked for on stderr, the plain one on stdout.
    EXPECT_NE(err.find("MDB Material Flags"), std::string::npos) << err;
    Load(dir / "scene.glb");
    EXPECT_EQ(Prop(loaded, "Barrel", "nolight"), "1");
    EXPECT_EQ(Prop(loaded, "Crate", "nolight"), "<none>");
    // Cancelled: nothing written.
    const auto before = ReadAll(dir / "scene.glb");
    // The bytes to compare were read after the accepted run, so they already hold Barrel's nolight
    // 1, and a cancel must keep that.
    EXPECT_NE(Run("tag " + ShellQuote(dir / "scene.glb") + " --select Barrel --dialog", "1050\\ncancel\\n"), 0);
    EXPECT_NE(err.find("cancelled"), std::string::npos) << err;
    EXPECT_EQ(ReadAll(dir / "scene.glb"), before);
}

TEST_F(TagCommand, BadInputWritesNothing) {
    const auto before = ReadAll(dir / "scene.glb");
    // A refused command line and a piece of the message expected on stderr. Some rows give a value
    // outside its range, such as type=9 where 8 is the highest; hair=1 is in range, but Crate does
    // not show that setting.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"--select Crate Nowhere --set glow=1", "no node named \"Nowhere\""},
        {"--select Crate --set glow=2", "glow=2: out of range (0 to 1)"},
        {"--select Crate --set type=9", "type=9: out of range (0 to 8)"},
        {"--select Crate --set type=bogus", "not one of"},
        {"--select Head_Hair --set hair=7", "hair=7: out of range (0 to 3)"},
        {"--select Crate --set hair=1", "hair is not shown for this selection"},
        {"--select Crate --set type=hook", "is not available for this selection"},
        {"--select Crate --set colour=red", "no setting named \"colour\""},
        {"--select Crate --set glow", "is not name=value"},
        // A later setting that fails leaves the earlier ones unwritten too.
        {"--select Crate --set glow=1 --set helm=2", "helm is not shown"},
    };
    // The rows share one out.glb, so a row that wrote it would fail the rows after it as well.
    for (const Case& c : cases) {
        EXPECT_NE(Run("tag " + ShellQuote(dir / "scene.glb") + " " + c.args + " -o " + ShellQuote(dir / "out.glb")), 0)
            << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.glb")) << c.args;
    }
    EXPECT_EQ(ReadAll(dir / "scene.glb"), before);
}

TEST_F(TagCommand, TagsOfACorpusModelReachItsExport) {
    TARNWICK_REQUIRE_CORPUS();
    // The first corpus model with a rigid mesh.
    for (const auto& model : CorpusFiles("mdb", ".mdb")) {
        const auto bytes = ReadAll(model);
        FileStream stream;
        stream.OpenMemory(bytes.data(), bytes.size());
        NWN2::MDBFile file;
        if (!NWN2::ReadMDBFile(stream, file))
            continue;
        std::string rigid;
        for (const auto& p : file.packets)
            if (auto* r = dynamic_cast<NWN2::RIGD*>(p.get())) {
                // A mesh that already glows would prove nothing, since its flag could come from
                // the import instead of the tag. The shadow flag is not screened this way.
                if (r->Mtl.uiFlags & NWN2::MF_Glow)
                    continue;
                rigid = r->Name;
                break;
            }
        if (rigid.empty())
            continue;
        // The tag run has no -o, so it changes model.glb in place and the export reads the tagged
        // scene.
        ASSERT_EQ(Run("import " + ShellQuote(model) + " -o " + ShellQuote(dir / "model.glb")), 0) << err;
        ASSERT_EQ(Run("tag " + ShellQuote(dir / "model.glb") + " --select " + rigid + " --set glow=1 --set noCast=1"),
                  0)
            << err;
        ASSERT_EQ(Run("export " + ShellQuote(dir / "model.glb") + " -o " + ShellQuote(dir / "back.mdb")), 0) << err;
        const auto back = ReadAll(dir / "back.mdb");
        FileStream in;
        in.OpenMemory(back.data(), back.size());
        NWN2::MDBFile exported;
        ASSERT_TRUE(NWN2::ReadMDBFile(in, exported));
        bool found = false;
        for (const auto& p : exported.packets)
            if (auto* r = dynamic_cast<NWN2::RIGD*>(p.get()); r && rigid == r->Name) {
                found = true;
                // The mask lets other flags differ, but both named bits must be set: glow alone
                // fails.
                EXPECT_EQ(r->Mtl.uiFlags & (NWN2::MF_Glow | NWN2::MF_NoCastShadows),
                          NWN2::MF_Glow | NWN2::MF_NoCastShadows)
                    << model;
            }
        // Without this check the test would pass if the export had lost the mesh.
        EXPECT_TRUE(found) << rigid;
        return;
    }
    // Reached only when no model qualified, as the first one that does ends the test.
    GTEST_SKIP() << "no corpus model has a rigid mesh without glow";
}
