// The install step as a user runs it: `cmake --install BUILD --prefix P`
// gives a P/bin/tarnwick that finds its plug-in module, its Granny runtime
// and the Blender add-on wherever P is (also through a link of its own),
// and whose add-on script links the add-on to it.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnwick::test;
namespace fs = std::filesystem;

TEST(Install, ThePrefixHoldsAProgramThatFindsItsParts) {
    ScratchDir dir;
    const fs::path prefix = dir / "pre fix";
    std::string out, err;
    ASSERT_EQ(RunCommand("cmake --install " + ShellQuote(BinaryDir()) + " --prefix " + ShellQuote(prefix), &out, &err),
              0)
        << out << err;
    const fs::path program = prefix / "bin" / "tarnwick";
    ASSERT_TRUE(fs::exists(program));
    const std::string env = "TARNWICK_PLUGCFG=" + ShellQuote(dir / "cfg") + " ";

    ASSERT_EQ(RunCommand(env + ShellQuote(program) + " info", &out, &err), 0) << err;
    EXPECT_NE(out.find("Library: " + (prefix / "lib" / "tarnwick" / "Tarnwick.dlu").string() + "\n"), std::string::npos)
        << out;
    EXPECT_NE(
        out.find("Blender add-on: " + (prefix / "share" / "tarnwick" / "blender" / "tarnwick_nwn2").string() + "\n"),
        std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "tarnwick" / "blender" / "tarnwick_nwn2" / "__init__.py"));

    // A model there and back, through the installed program.
    const fs::path model = dir / "crate.mdb", scene = dir / "crate.glb";
    ASSERT_EQ(RunCommand(env + ShellQuote(program) + " export " + ShellQuote(SourceDir() / "examples" / "crate.gltf") +
                             " -o " + ShellQuote(model),
                         &out, &err),
              0)
        << err;
    ASSERT_EQ(
        RunCommand(env + ShellQuote(program) + " import " + ShellQuote(model) + " -o " + ShellQuote(scene), &out, &err),
        0)
        << err;
    EXPECT_TRUE(fs::is_regular_file(scene));

    // The installed add-on script links the add-on to the installed program.
    const fs::path addons = dir / "addons";
    ASSERT_EQ(RunCommand(ShellQuote(prefix / "share" / "tarnwick" / "install-blender-addon.sh") +
                             " --no-enable --tarnwick " + ShellQuote(program) + " " + ShellQuote(addons),
                         &out, &err),
              0)
        << out << err;
    EXPECT_TRUE(fs::is_regular_file(addons / "tarnwick_nwn2" / "__init__.py"));
    EXPECT_TRUE(fs::equivalent(addons / "tarnwick_nwn2" / "tarnwick", program));

    // A link of the user's own elsewhere (~/bin/tarnwick) works as well.
    fs::create_directories(dir / "links");
    fs::create_symlink(program, dir / "links" / "tarnwick");
    ASSERT_EQ(RunCommand(env + ShellQuote(dir / "links" / "tarnwick") + " info", &out, &err), 0) << err;
    EXPECT_NE(out.find("Library: " + (prefix / "lib" / "tarnwick" / "Tarnwick.dlu").string() + "\n"), std::string::npos)
        << out;
}
