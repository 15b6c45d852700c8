// `tarnwick info` and `tarnwick prop`: the plug-in library as the program
// loads it, with the per-user configuration folder given by TARNWICK_PLUGCFG.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sys/stat.h>

#include <algorithm>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Checks what the info and prop commands report about the plug-in library and how its settings are
// read from and stored in a configuration file. Each test gets its own fixture and so an empty
// scratch folder, which Run hands to the program as its per-user folder. A test typically writes
// the file named by Ini(), calls Run, then compares the output, the messages and the file's text.
// Every Run is a new process, so a setting reaches a later one only through that file.
class InfoProp : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running at all, so no test reads or changes
    // a configuration that is not its own.
    void SetUp() override {
        if (fs::exists(BinaryDir() / "bin" / "plugcfg" / "Tarnwick.ini"))
            GTEST_SKIP() << "bin/plugcfg/Tarnwick.ini exists and would be used instead of the test's file";
    }
    // Runs tarnwick with the scratch folder as the per-user configuration folder.
    int Run(const std::string& args, std::string* out, std::string* err) {
        // The single quotes keep paths with spaces whole. args stays unquoted for the shell to
        // split, which is also how '' in a case becomes an empty argument.
        std::string cmd = "TARNWICK_PLUGCFG='" + dir_.path().string() + "' '" +
                          (BinaryDir() / "bin" / "tarnwick").string() + "' " + args;
        return RunCommand(cmd, out, err);
    }
    fs::path Ini() const { return dir_ / "Tarnwick.ini"; }
    ScratchDir dir_;
};

TEST_F(InfoProp, InfoWithoutAConfigurationFile) {
    std::string out, err;
    ASSERT_EQ(Run("info", &out, &err), 0) << err;
    const char* lines[] = {
        "Description: Tarnwick\n",
        "LibVersion: 0x27101700\n",
        "Version: 2.0.1.0\n",
        "Configuration: none\n",
        "Classes: 4\n",
        "  1. RQ_MDB_Importer  category Tarnwick  super class 0xA10  class id (0x07181836, 0x159D4231)\n",
        "  2. RQ_MDB_Exporter  category Tarnwick  super class 0xA20  class id (0x01B635BE, 0x9D8165F8)\n",
        "  3. WalkMeshModifier  category Tarnwick  super class 0x820  class id (0x738F550E, 0xCF2D46E0)\n",
        "  4. NWN2 MDB Utility  category Tarnwick  super class 0x1020  class id (0x05152A30, 0x82F44F91)\n",
    };
    // Each search starts where the previous line was found, so the lines must come in this order,
    // though others may stand between them.
    std::size_t at = 0;
    for (const char* line : lines) {
        auto found = out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << out;
        at = found;
    }
    EXPECT_NE(out.find("Library: " + (BinaryDir() / "bin" / "Tarnwick.dlu").string()), std::string::npos) << out;
}

TEST_F(InfoProp, InfoAsJson) {
    std::string out, err;
    ASSERT_EQ(Run("info --json", &out, &err), 0) << err;
    // The last argument turns exceptions off: output that is not JSON gives a discarded value, and
    // the next assertion can then print it.
    const auto json = nlohmann::json::parse(out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << out;
    EXPECT_EQ(json["description"], "Tarnwick");
    EXPECT_EQ(json["version"], "2.0.1.0");
    EXPECT_TRUE(json["configuration"].is_null());
    ASSERT_EQ(json["classes"].size(), 4u);
    EXPECT_EQ(json["classes"][0]["name"], "RQ_MDB_Importer");
    // The ids are numbers here, in an array of two, where the plain listing writes them as
    // hexadecimal text.
    EXPECT_EQ(json["classes"][0]["classId"], nlohmann::json({0x07181836u, 0x159d4231u}));
    EXPECT_EQ(json["library"], (BinaryDir() / "bin" / "Tarnwick.dlu").string());
}

TEST_F(InfoProp, InfoFollowsTheConfigurationFile) {
    // Enable=0 takes out the exporter and EnableWalkMesh=0 the walk mesh modifier, which leaves
    // two of the four classes.
    WriteText(Ini(), "[System]\nMaxSDKVersion=12345\n[MDBExport]\nEnable=0\n[MDBUtility]\nEnableWalkMesh=0\n");
    std::string out, err;
    ASSERT_EQ(Run("info", &out, &err), 0) << err;
    // 12345 in hexadecimal: 3 * 4096 + 3 * 16 + 9 = 0x3039.
    EXPECT_NE(out.find("LibVersion: 0x00003039\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Configuration: " + Ini().string() + "\n"), std::string::npos) << out;
    // The numbers count the classes that are left: the utility, fourth without a configuration
    // file, is second here.
    EXPECT_NE(out.find("Classes: 2\n  1. RQ_MDB_Importer"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  2. NWN2 MDB Utility"), std::string::npos) << out;
}

TEST_F(InfoProp, PropertiesPersistThroughTheConfigurationFile) {
    std::string out, err;
    ASSERT_EQ(Run("prop get NWN2ExportProp col2Match", &out, &err), 0) << err;
    EXPECT_EQ(out, "*_C2\n");

    ASSERT_EQ(Run("prop list NWN2ImportProp", &out, &err), 0) << err;
    // One line for each property, so a property added to this interface changes the count.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 21);
    EXPECT_EQ(out.rfind("shortDescription string GR2 Importer\nflipUV bool true\n", 0), 0u) << out;
    EXPECT_NE(out.find("\nweldLimit float 1e-05\n"), std::string::npos) << out;

    // The values are those an import uses: prop starts the per-user file
    // as the first import would (scale factors at 100, not the built-in 1).
    EXPECT_NE(out.find("\nscaleFactor float 100\n"), std::string::npos) << out;
    // The test has written no file so far; it is there because prop created it.
    EXPECT_NE(ReadText(Ini()).find("ScaleFactor=100"), std::string::npos);

    // Replaces the file prop has started with a single setting, so that the exact text after the
    // set is known.
    WriteText(Ini(), "[MDBCommon]\nTrimWalkmesh=1\n");
    ASSERT_EQ(Run("prop set NWN2ImportProp walkmeshLimit -20", &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    // The set adds its key to the section, keeps the one already there and fills in no defaults.
    // The section is [MDBCommon], which the exporter's interface reads too.
    EXPECT_EQ(ReadText(Ini()), "[MDBCommon]\nTrimWalkmesh=1\nWalkmeshLimit=-20\n");
    // A later run, and the other plug-in, read it back.
    ASSERT_EQ(Run("prop get NWN2ExportProp walkmeshLimit", &out, &err), 0) << err;
    EXPECT_EQ(out, "-20\n");
    // "off" is taken as a bool and comes back as "false"; the get after it also shows that names
    // match in any case.
    ASSERT_EQ(Run("prop set NWN2ExportProp flipUV off", &out, &err), 0) << err;
    ASSERT_EQ(Run("prop get nwn2exportprop FLIPUV", &out, &err), 0) << err;
    EXPECT_EQ(out, "false\n");
}

TEST_F(InfoProp, BadRequestsFailWithAMessage) {
    WriteText(Ini(), "[MDBExport]\nFlipUVTextures=1\n");
    struct Case {
        // The bad values fail for different reasons: 1.5 is a number but not a whole one, 1e60 is
        // beyond the largest float (about 3.4e38), and '' is an argument with nothing in it.
        const char* args;
        const char* message;
    } cases[] = {
        {"prop get NoSuchProp x", "no interface named"},
        {"prop get NWN2ExportProp nope", "has no property"},
        {"prop set NWN2ExportProp flipUV maybe", "is not a bool value"},
        {"prop set NWN2ExportProp tangentSpace 1.5", "is not a int value"},
        {"prop set NWN2ExportProp scaleFactor 1e60", "is not a float value"},
        {"prop set NWN2ExportProp scaleFactor ''", "is not a float value"},
        {"info --library /nonexistent/Tarnwick.dlu", "not found"},
        {"info --library @FAKE@", "cannot load"},
    };
    // A file that exists but is no library, to tell "cannot load" from the "not found" of a path
    // that does not exist.
    WriteText(dir_ / "fake.dlu", "not a library");
    for (const auto& c : cases) {
        std::string out, err, args = c.args;
        // The scratch path is known only at run time, so the table holds a marker; 6 is the
        // marker's length.
        if (auto at = args.find("@FAKE@"); at != std::string::npos)
            args.replace(at, 6, (dir_ / "fake.dlu").string());
        EXPECT_NE(Run(args, &out, &err), 0) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
    }
    // Compared after all rows: not one of the refused requests may have touched the file.
    EXPECT_EQ(ReadText(Ini()), "[MDBExport]\nFlipUVTextures=1\n");
}

// A value the configuration file cannot take is said and the command
// fails: a read-only file (left as it is), a file past the size a profile
// file may have (sparse here), a pipe at its name (never waited on).
TEST_F(InfoProp, SetValuesThatCannotBeStoredFail) {
    // Starts at 0 so that setting flipUV to true is a real change that has to be stored.
    const std::string old = "[MDBExport]\nFlipUVTextures=0\n";
    struct Case {
        const char* what;
        // Puts the file in the state under test. It returns void because ASSERT_EQ needs that, and
        // a failure there leaves the lambda only, not the loop.
        std::function<void()> make;
    } cases[] = {
        {"read-only",
         [&] {
             // Written first and made read-only after, as the other order would stop the test's
             // own write.
             WriteText(Ini(), old);
             fs::permissions(Ini(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         }},
        {"over 16 MB",
         [&] {
             WriteText(Ini(), old);
             // 17 * 1048576 = 17825792 bytes, just past 16 MB; the text stays at the start and the
             // added part reads as zeros.
             fs::resize_file(Ini(), 17u << 20);
         }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(Ini().c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's file, which a new write or mkfifo could not replace. Deleting
        // needs write access to the folder, not to the file, so the read-only one goes too.
        fs::remove(Ini());
        c.make();
        // file_size throws for a pipe, so 0 stands in; asking for the status does not open it and
        // cannot block.
        const auto before = fs::status(Ini()).type() == fs::file_type::regular ? fs::file_size(Ini()) : 0;
        std::string out, err;
        const int status = Run("prop set NWN2ExportProp flipUV true", &out, &err);
        if (fs::is_regular_file(Ini())) {
            EXPECT_NE(status, 0);
            EXPECT_NE(err.find("flipUV was not stored: " + Ini().string() + " cannot be written"), std::string::npos)
                << err;
            EXPECT_EQ(fs::file_size(Ini()), before);
        } else {
            // A pipe is no configuration file: the value is not kept, said.
            EXPECT_EQ(status, 0);
            EXPECT_NE(err.find("not kept"), std::string::npos) << err;
        }
        std::string setupOut, setupErr;
        // Does nothing on later rows, when the folders exist. The game folder is set up so that
        // setup gets as far as writing its configuration.
        fs::create_directories(dir_ / "game" / "Data");
        WriteText(dir_ / "game" / "Data" / "NWN2_Models.zip", "");
        WriteText(dir_ / "game" / "Data" / "NWN2_Materials.zip", "");
        EXPECT_NE(Run("setup --game '" + (dir_ / "game").string() + "'", &setupOut, &setupErr), 0) << setupErr;
        // Expected of the pipe as well: setup fails there, while prop set only says that the value
        // was not kept and returns 0.
        EXPECT_NE(setupErr.find(": cannot write it; it is left as it was\n"), std::string::npos) << setupErr;
    }
}

} // namespace
