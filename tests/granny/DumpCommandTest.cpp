// `tarnwick dump FILE.gr2` end to end: the program, the runtime module beside
// it, the reader and the dumps.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// The path has no executable suffix, so the existence check in the test below holds only where the
// build names the program exactly this way.
std::filesystem::path Program() { return tarnwick::test::BinaryDir() / "bin" / "tarnwick"; }

} // namespace

TEST(GR2DumpCommand, PrintsSkeletonsAndAnimations) {
    TARNWICK_REQUIRE_CORPUS();
    // Skipping here keeps a build without the program from failing at the first exit status.
    if (!std::filesystem::exists(Program()))
        GTEST_SKIP() << "tarnwick is not built";
    std::string out, err;
    auto skeleton = *tarnwick::test::CorpusDir() / "gr2" / "c_werewolf_skel.GR2";
    // Both paths are quoted so that spaces in them survive the command line; the assert stops the
    // test, since the text checks below mean nothing after a failed run.
    ASSERT_EQ(
        tarnwick::test::RunCommand("\"" + Program().string() + "\" dump \"" + skeleton.string() + "\"", &out, &err), 0)
        << err;
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // output begins with this text.
    EXPECT_EQ(out.rfind("artInfo *:\n  ArtToolInfo: artInfo\n    FromArtToolName: 3D Studio MAX\n", 0), 0u)
        << out.substr(0, 200);
    EXPECT_NE(
        out.find(
            "Skeletons: (size=1)\n  [0] *:\n    Skeleton: [0]\n      Name: c_werewolf_skel\n      Bones: (size=68)\n"),
        std::string::npos);
    // An empty list is still printed, with its size.
    EXPECT_NE(out.find("Animations: (size=0)\n"), std::string::npos);

    auto animation = *tarnwick::test::CorpusDir() / "skinned" / "c_reeDriderF_idle.GR2";
    ASSERT_EQ(
        tarnwick::test::RunCommand("\"" + Program().string() + "\" dump \"" + animation.string() + "\"", &out, &err), 0)
        << err;
    EXPECT_NE(out.find("Animations: (size=1)\n  [0] *:\n    Animation: [0]\n"), std::string::npos);
    EXPECT_NE(out.find("CurveDataHeader_D4nK8uC7u: OrientationCurve\n"), std::string::npos);

    tarnwick::test::ScratchDir dir;
    // The extension is right and the content wrong, so the refusal has to come from the bytes.
    tarnwick::test::WriteText(dir / "bad.gr2", "this is not a Granny file, whatever its name says");
    EXPECT_NE(tarnwick::test::RunCommand("\"" + Program().string() + "\" dump \"" + (dir / "bad.gr2").string() + "\"",
                                         &out, &err),
              0);
    EXPECT_NE(err.find("magic"), std::string::npos) << err;
    // The runtime's kind and place beneath the message.
    EXPECT_EQ(
        err.rfind("tarnwick dump: " + (dir / "bad.gr2").string() + ": Unable to process file\n  bad signature: ", 0),
        0u)
        << err;
    // Searched for rather than matched as a prefix, because the wording after "bad signature: " is
    // left open.
    EXPECT_NE(err.find("\n  at file " + (dir / "bad.gr2").string() + ", byte 0"), std::string::npos) << err;
}
