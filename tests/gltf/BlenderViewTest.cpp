// What an artist sees: corpus models imported with `tarnwick import` and
// opened with Blender's own glTF importer (in background mode) show their
// textures, see-through walk and collision meshes, and the game's tags as
// custom properties. Skips where Blender is not installed.
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tarnwick::test;

namespace {

// Blender's report of a scene (tests/data/blender/report.py).
nlohmann::json BlenderReport(const std::filesystem::path& scene) {
    std::string out, err;
    // Factory startup keeps the user's own preferences and add-ons out of the result. Without
    // --python-exit-code, Blender would exit with 0 even after the script raised an exception.
    // Arguments after "--" are left for the script.
    const int status = RunCommand("cd " + ShellQuote(scene.parent_path()) + " && blender -b --factory-startup " +
                                      "--python-exit-code 1 -P " + ShellQuote(FixturePath("blender/report.py")) +
                                      " -- " + ShellQuote(scene),
                                  &out, &err);
    // An ASSERT cannot be used here because it returns without a value. The run goes on, so a
    // report printed before a failure is still returned.
    EXPECT_EQ(status, 0) << out << err;
    std::istringstream lines(out);
    // Blender writes its own messages to the same output, so only the first line with the
    // seven-character prefix "REPORT " is parsed as JSON.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("REPORT ", 0) == 0)
            return nlohmann::json::parse(line.substr(7));
    ADD_FAILURE() << "no report from Blender:\n" << out << err;
    // This is a JSON null, for which contains() is false, so the callers' first ASSERT ends the
    // test.
    return {};
}

} // namespace

// Each model goes through two programs: the importer writes a GLB file, then a separate Blender
// run loads it and reports the scene as JSON. The body model covers textures and material tags,
// the room model the helper meshes and the hook.
TEST(BlenderView, ImportedModelsShowTexturesSeeThroughHelpersAndTags) {
    TARNWICK_REQUIRE_CORPUS();
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    ScratchDir dir;
    // The textures are where the configuration says the game keeps them.
    std::filesystem::create_directories(dir / "plugcfg");
    {
        // The inner block closes the stream, and so flushes the file, before the first import
        // reads it.
        std::ofstream ini(dir / "plugcfg" / "Tarnwick.ini");
        ini << "[MDBImport]\nEnableScale=1\nScaleFactor=100\n[Environment]\nTexturePath="
            << (*CorpusDir() / "textures").string() << "\n";
    }
    std::string out, err;
    const auto body = dir / "body.glb";
    const auto room = dir / "room.glb";
    // A failed import ends the test here, since Blender would have no scene to open. Both imports
    // use the same configuration folder.
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " +
                             ShellQuote(*CorpusDir() / "mdb" / "P_HHM_PF_Body01.MDB") + " -o " + ShellQuote(body),
                         &out, &err),
              0)
        << err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " +
                             ShellQuote(*CorpusDir() / "mdb" / "TL_ES_DDXW_01.MDB") + " -o " + ShellQuote(room),
                         &out, &err),
              0)
        << err;

    const auto b = BlenderReport(body);
    ASSERT_TRUE(b.contains("images"));
    for (const char* image : {"P_HHM_PF_Body01", "P_HHM_PF_Body01_n"}) {
        // The report is const, and operator[] on a const JSON object must not be given a missing
        // key, so the name is checked first.
        ASSERT_TRUE(b["images"].contains(image)) << b.dump(1);
        EXPECT_TRUE(b["images"][image]["loaded"].get<bool>()) << image;
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        // The braces build the JSON array [512, 512].
        EXPECT_EQ(b["images"][image]["size"], (nlohmann::json{512, 512})) << image;
    }
    const auto& material = b["materials"]["P_HHM_PF_Body01"];
    // Arrays compare in order, so the report has to list the base texture before the "_n" one.
    EXPECT_EQ(material["textures"], (nlohmann::json{"P_HHM_PF_Body01", "P_HHM_PF_Body01_n"})) << b.dump(1);
    EXPECT_EQ(material["blend"], "CLIP"); // the model's Alpha_Test flag
    const auto& props = b["objects"]["P_HHM_PF_Body01"]["props"];
    EXPECT_EQ(props["type"], "SKIN");
    // The tag must arrive as a number; the text "1" would not compare equal.
    EXPECT_EQ(props["trans"], 1);
    EXPECT_EQ(props["UIFlag"], "Alpha_Test | Environment_Mapped");

    const auto r = BlenderReport(room);
    ASSERT_TRUE(r.contains("objects"));
    for (const char* node : {"TL_ES_DDXW_01_W", "TL_ES_DDXW_01_C3"}) {
        const auto& o = r["objects"][node];
        ASSERT_TRUE(o.contains("materials")) << r.dump(1);
        // With an empty list the loop below would check nothing and the test would pass.
        ASSERT_FALSE(o["materials"].empty()) << node;
        for (const auto& m : o["materials"])
            EXPECT_EQ(r["materials"][m.get<std::string>()]["blend"], "BLEND") << node << " " << m;
    }
    EXPECT_EQ(r["objects"]["TL_ES_DDXW_01_W"]["props"]["type"], "WALK");
    // A hook has no mesh, and Blender shows a node without one as an empty. Its tag therefore sits
    // on the object itself.
    EXPECT_EQ(r["objects"]["HP_DR_STD01"]["type"], "EMPTY");
    EXPECT_EQ(r["objects"]["HP_DR_STD01"]["props"]["type"], "HOOK");
}
