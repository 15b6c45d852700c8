// What an artist sees: corpus models imported with `tarnwick import` and
// opened with Blender's own glTF importer (in background mode) show their
// textures, see-through walk and collision meshes, and the game's tags as
// custom properties. Skips where Blender is not installed.
#include "TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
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

// An artist changes how a game model's materials blend in Blender (the
// nodes say trans 0 or 1 as the model did): the body, cut out in the game,
// set to Opaque, one level of detail to Alpha Clip, the other to Alpha
// Blend; a pan's only material replaced by a new one set to Alpha Clip.
// The exported models draw them so; an untouched round trip keeps the
// model's flags.
TEST(BlenderView, BlendModesSetInBlenderReachTheModel) {
    TARNWICK_REQUIRE_CORPUS();
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    ScratchDir dir;
    std::filesystem::create_directories(dir / "plugcfg");
    std::filesystem::create_directories(dir / "tmp");
    WriteText(dir / "plugcfg" / "Tarnwick.ini",
              "[Environment]\nTexturePath=" + (*CorpusDir() / "textures").string() + "\n");
    const std::string program = TarnwickCommand(dir / "plugcfg");
    std::string out, err;
    for (const char* model : {"P_HHM_PF_Body01", "i_Pan01"})
        ASSERT_EQ(RunCommand(program + " import " + ShellQuote(*CorpusDir() / "mdb" / (std::string(model) + ".MDB")) +
                                 " -o " + ShellQuote(dir / (std::string(model) + ".glb")),
                             &out, &err),
                  0)
            << err;
    // The material flags of each mesh packet, by name, as `tarnwick dump` says them.
    auto flags = [&](const char* source, const std::string& scene, const std::string& changes) {
        const auto edited = dir / (scene + ".glb");
        const auto model = dir / (scene + ".mdb");
        std::map<std::string, std::string> byName;
        EXPECT_EQ(RunCommand("HOME=" + ShellQuote(dir.path()) + " TMPDIR=" + ShellQuote(dir / "tmp") +
                                 " blender -b --factory-startup --python-exit-code 1 -P " +
                                 ShellQuote(FixturePath("blender/alpha_modes.py")) + " -- " +
                                 ShellQuote(dir / (std::string(source) + ".glb")) + " " + ShellQuote(edited) + changes,
                             &out, &err),
                  0)
            << out << err;
        EXPECT_EQ(RunCommand(program + " export " + ShellQuote(edited) + " -o " + ShellQuote(model), &out, &err), 0)
            << err;
        EXPECT_EQ(err, "") << "export warned";
        EXPECT_EQ(RunCommand(program + " dump " + ShellQuote(model), &out, &err), 0) << err;
        std::istringstream lines(out);
        std::string name;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("  Name: ", 0) == 0)
                name = line.substr(8);
            else if (line.rfind("    uiFlags: ", 0) == 0 && !byName.count(name))
                byName[name] = line.substr(13);
        }
        return byName;
    };
    const std::map<std::string, std::string> same = flags("P_HHM_PF_Body01", "same", "");
    EXPECT_EQ(same, (std::map<std::string, std::string>{{"P_HHM_PF_Body01", "Alpha_Test | Environment_Mapped"},
                                                        {"P_HHM_PF_Body01_L01", "Environment_Mapped"},
                                                        {"P_HHM_PF_Body01_L02", "Environment_Mapped"}}));
    const std::map<std::string, std::string> edited = flags(
        "P_HHM_PF_Body01", "edited", " P_HHM_PF_Body01=OPAQUE P_HHM_PF_Body01_L01=CLIP P_HHM_PF_Body01_L02=BLEND");
    EXPECT_EQ(edited,
              (std::map<std::string, std::string>{{"P_HHM_PF_Body01", "Environment_Mapped"},
                                                  {"P_HHM_PF_Body01_L01", "Alpha_Test | Environment_Mapped"},
                                                  {"P_HHM_PF_Body01_L02", "Alpha_Blend | Environment_Mapped"}}));
    EXPECT_EQ(flags("i_Pan01", "pan", " +i_pan01=CLIP"),
              (std::map<std::string, std::string>{{"i_pan01", "Alpha_Test"}}));
}
