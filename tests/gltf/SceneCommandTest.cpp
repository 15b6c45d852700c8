// `tarnwick scene`: info and convert as a user runs them.
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick::test;

namespace {
std::string Tarnwick() { return (BinaryDir() / "bin" / "tarnwick").string(); }
} // namespace

TEST(SceneCommand, InfoListsWhatTheSceneHolds) {
    std::string out, err;
    ASSERT_EQ(RunCommand(Tarnwick() + " scene info " + ShellQuote(FixturePath("gltf/blender_style.gltf")), &out, &err),
              0)
        << err;
    // The match stops at "0..", so the last frame of the range is left open.
    EXPECT_NE(out.find("7 nodes, animation 0.."), std::string::npos) << out;
    // The leading spaces are part of the match: two for Crate, four for Body and six for Arm, so a
    // node listed at a shallower depth than that is not found.
    EXPECT_NE(out.find("  Crate: mesh (6 vertices, 4 faces), material Crate materials, properties tint=3 type=RIGD"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    Body: mesh (6 vertices, 4 faces), modifier Skin (2 bones)"), std::string::npos) << out;
    EXPECT_NE(out.find("      Arm: Bone"), std::string::npos) << out;
    // A still scene says so, not the host's default animation range.
    ASSERT_EQ(RunCommand(Tarnwick() + " scene info " + ShellQuote(SourceDir() / "examples" / "crate.gltf"), &out, &err),
              0)
        << err;
    // With the newline in the match, nothing may follow "no animation" on that line.
    EXPECT_NE(out.find("crate.gltf: 2 nodes, no animation\n"), std::string::npos) << out;
}

TEST(SceneCommand, ConvertChecksTheRoundTripAndAsksBeforeOverwriting) {
    ScratchDir dir;
    const auto glb = dir / "scene.glb";
    const auto gltf = dir / "scene.gltf";
    std::string out, err;
    // The steps build on each other: glTF to GLB here, that GLB back to glTF next, and the glTF
    // file is then the existing output that the --no and --yes runs meet. ASSERT ends the test if
    // one of these two conversions fails, since the later steps need their output.
    ASSERT_EQ(RunCommand(Tarnwick() + " scene convert --check " + ShellQuote(FixturePath("gltf/blender_style.gltf")) +
                             " " + ShellQuote(glb),
                         &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("reads back the same"), std::string::npos) << out;
    ASSERT_EQ(RunCommand(Tarnwick() + " scene convert --check " + ShellQuote(glb) + " " + ShellQuote(gltf), &out, &err),
              0)
        << err;
    // An existing output is kept unless the user says yes.
    const std::string before = ReadText(gltf);
    EXPECT_NE(RunCommand(Tarnwick() + " scene convert --no " + ShellQuote(glb) + " " + ShellQuote(gltf), &out, &err),
              0);
    EXPECT_NE(err.find("exists. Overwrite it? no (--no)"), std::string::npos) << err;
    EXPECT_EQ(RunCommand(Tarnwick() + " scene convert --yes " + ShellQuote(glb) + " " + ShellQuote(gltf), &out, &err),
              0)
        << err;
    EXPECT_EQ(ReadText(gltf), before); // the same scene writes the same bytes
}

TEST(SceneCommand, BadFilesFailWithTheFileAndTheProblem) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    };
    // find returns 0 for an empty text, so cut.gltf is held only to the exit code and the start of
    // the message. index.gltf has one node, number 0, while its scene asks for node 3.
    const std::vector<Case> cases = {
        {"text.gltf", "not a scene", "not a glTF file"},
        {"cut.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", ""},
        {"nobuffer.gltf", R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":12,"uri":"gone.bin"}]})", "gone.bin"},
        {"index.gltf", R"({"asset":{"version":"2.0"},"scenes":[{"nodes":[3]}],"nodes":[{"name":"a"}]})", "node 3"},
        {"scene.obj", "o cube", "not a scene file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        WriteText(file, c.content);
        std::string out, err;
        EXPECT_EQ(RunCommand(Tarnwick() + " scene info " + ShellQuote(file), &out, &err), 1);
        // rfind from position 0 can match only at the very start, so the message has to begin with
        // the command and the file.
        EXPECT_EQ(err.rfind("tarnwick scene info: " + file.string() + ": ", 0), 0u) << err;
        // The command prefix is 21 characters long, so the path ends at 21 plus its length and the
        // search starts behind the colon that follows it.
        EXPECT_EQ(err.find(file.string(), 22 + file.string().size()), std::string::npos) << "named twice: " << err;
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
}
