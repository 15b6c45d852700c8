// Options on the command line: --set holds for its run only (even with a
// configuration file whose keys would otherwise win), --save and `prop set`
// keep a value, --set before the input path leaves the path alone, and
// `prop set` of a value the option refuses fails.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

class Options : public ::testing::Test {
protected:
    void SetUp() override {
        if (fs::exists(BinaryDir() / "bin" / "plugcfg" / "Tarnwick.ini"))
            GTEST_SKIP() << "bin/plugcfg/Tarnwick.ini exists and would be used instead of the test's file";
    }
    int Run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        std::string cmd = TarnwickCommand(dir_.path()) + " " + args;
        std::string o, e;
        int status = RunCommand(cmd, out ? out : &o, err ? err : &e);
        return status;
    }
    // The node lines of `tarnwick scene info`.
    int Nodes(const fs::path& scene) {
        std::string out;
        EXPECT_EQ(Run("scene info '" + scene.string() + "'", &out), 0);
        return std::stoi(out.substr(out.find(": ") + 2));
    }
    fs::path Ini() const { return dir_ / "Tarnwick.ini"; }
    ScratchDir dir_;
};

TEST_F(Options, SetHoldsForItsRunOnlyAndSaveKeepsIt) {
    TARNWICK_REQUIRE_CORPUS();
    // A rigid mesh and a collision mesh; the file says to import collision.
    const fs::path model = *CorpusDir() / "mdb" / "PLC_DC_StateB01.MDB";
    const std::string ini = "; mine\n[MDBImport]\nEnableCollision=1\nEnableScale=1\nScaleFactor=100\n";
    WriteText(Ini(), ini);
    const fs::path scene = dir_ / "s.glb";

    std::string err;
    // --set before the model: the model stays the model.
    ASSERT_EQ(Run("import --set enableCollision=0 '" + model.string() + "' -o '" + scene.string() + "'", nullptr, &err),
              0)
        << err;
    EXPECT_EQ(Nodes(scene), 1);
    EXPECT_EQ(ReadText(Ini()), ini);
    // The next run has the file's value again.
    ASSERT_EQ(Run("import '" + model.string() + "' -o '" + scene.string() + "'", nullptr, &err), 0) << err;
    EXPECT_EQ(Nodes(scene), 2);
    EXPECT_EQ(ReadText(Ini()), ini);

    // An export (its options dialog accepted unseen) keeps nothing either.
    ASSERT_EQ(Run("export '" + scene.string() + "' -o '" + (dir_ / "m.mdb").string() + "' --set tangentSpace=2",
                  nullptr, &err),
              0)
        << err;
    EXPECT_EQ(ReadText(Ini()), ini);

    // --save keeps it; the next run reads it.
    ASSERT_EQ(Run("import '" + model.string() + "' --set enableCollision=0 --save -o '" + scene.string() + "'", nullptr,
                  &err),
              0)
        << err;
    EXPECT_NE(ReadText(Ini()).find("EnableCollision=0\n"), std::string::npos) << ReadText(Ini());
    EXPECT_EQ(ReadText(Ini()).rfind("; mine\n", 0), 0u);
    ASSERT_EQ(Run("import '" + model.string() + "' -o '" + scene.string() + "'", nullptr, &err), 0) << err;
    EXPECT_EQ(Nodes(scene), 1);
}

// --save of values the configuration file cannot take fails the command
// before it converts anything, whichever command it is: a read-only file
// (left as it is), a pipe at its name (no configuration file).
TEST_F(Options, SaveFailsWhenTheValuesCannotBeStored) {
    TARNWICK_REQUIRE_CORPUS();
    const fs::path model = *CorpusDir() / "mdb" / "PLC_DC_StateB01.MDB";
    const fs::path scene = dir_ / "s.glb";
    ASSERT_EQ(Run("import '" + model.string() + "' -o '" + scene.string() + "'"), 0);
    const std::string ini = "[MDBImport]\nEnableCollision=1\n";
    struct Case {
        const char* what;
        std::function<void()> make;
    } files[] = {
        {"read-only",
         [&] {
             WriteText(Ini(), ini);
             fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(Ini().c_str(), 0644), 0); }},
    };
    const fs::path out = dir_ / "out";
    const std::string commands[] = {
        "import '" + model.string() + "' --set enableCollision=0 --save -o '" + (out / "i.glb").string() + "'",
        "export '" + scene.string() + "' --set tangentSpace=2 --save -o '" + (out / "e.mdb").string() + "'",
        "convert '" + model.string() + "' --set enableCollision=0 --save -o '" + out.string() + "'",
    };
    for (const Case& c : files)
        for (const std::string& command : commands) {
            SCOPED_TRACE(std::string(c.what) + ": " + command);
            fs::remove(Ini());
            fs::remove_all(out);
            c.make();
            std::string err;
            EXPECT_NE(Run(command, nullptr, &err), 0);
            EXPECT_NE(err.find("the --set values were not saved"), std::string::npos) << err;
            if (fs::is_regular_file(Ini()))
                EXPECT_EQ(ReadText(Ini()), ini);
            EXPECT_FALSE(fs::exists(out)) << "converted although the values were not saved";
        }
}

TEST_F(Options, PropSetRefusesWhatTheOptionWouldNotHold) {
    WriteText(Ini(), "[MDBExport]\nTangentSpaceAlgorithm=1\n");
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"prop set NWN2ExportProp tangentSpace 7", "must be between 0 and 3"},
        {"prop set NWN2ExportProp tangentSpace -1", "must be between 0 and 3"},
        {"prop set NWN2ImportProp weldLimit -3", "must be between"},
        {"prop set NWN2ExportProp col2Match '*_A *_B'", "does not hold"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_NE(Run(c.args, &out, &err), 0) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    }
    std::string out;
    ASSERT_EQ(Run("prop get NWN2ExportProp tangentSpace", &out), 0);
    EXPECT_EQ(out, "1\n");
    // A value it takes is kept.
    ASSERT_EQ(Run("prop set NWN2ExportProp tangentSpace 2"), 0);
    EXPECT_NE(ReadText(Ini()).find("TangentSpaceAlgorithm=2\n"), std::string::npos);
}

} // namespace
