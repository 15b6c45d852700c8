// `tarnwick import` as a user meets it: a scene written, the options set,
// the default configuration that keeps the game's metres, and every failure
// said on standard error with a non-zero exit status.
#include "ImportTestSupport.h"

#include "session/SceneFiles.h"

using namespace tarnwick::test;

namespace {

// The program with a configuration folder of the test's own.
} // namespace

TEST(ImportCommand, WritesTheSceneInMetresWithADefaultConfiguration) {
    ScratchDir dir;
    NWN2::MDBFile file;
    auto& rigd = AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    rigd.Verts[1].Position = {2, 0, 0};
    WriteAll(dir / "crate.mdb", ModelBytes(file));

    std::string out, err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "crate.mdb") + " -o " +
                             ShellQuote(dir / "crate.glb"),
                         &out, &err),
              0)
        << err;
    // The configuration a user meets first keeps the game's metres.
    const std::string config = ReadText(dir / "plugcfg" / "Tarnwick.ini");
    EXPECT_NE(config.find("[MDBImport]"), std::string::npos);
    EXPECT_NE(config.find("ScaleFactor=100"), std::string::npos);
    EXPECT_NE(config.find("[MDBExport]"), std::string::npos);

    Scene scene;
    ScopedActiveScene active(scene);
    ASSERT_TRUE(tarnwick::app::LoadScene(dir / "crate.glb", scene).ok());
    INode* crate = scene.FindNode("Crate");
    ASSERT_NE(crate, nullptr);
    TSTR type;
    ASSERT_TRUE(crate->GetUserPropString("type", type));
    EXPECT_EQ(type.str(), "RIGD");
    auto* tri = static_cast<TriObject*>(crate->GetObjectRef());
    ASSERT_NE(tri, nullptr);
    float maxX = 0;
    for (int i = 0; i < tri->GetMesh().getNumVerts(); ++i)
        maxX = std::max(maxX, tri->GetMesh().getVert(i).x);
    EXPECT_FLOAT_EQ(maxX, 2.0f);

    // A user's own configuration is kept as it is; --set changes an option
    // for the run (and, through the configuration, keeps it).
    WriteText(dir / "plugcfg" / "Tarnwick.ini", "[MDBImport]\nScaleFactor=50\n");
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "crate.mdb") + " -o " +
                             ShellQuote(dir / "half.gltf"),
                         &out, &err),
              0)
        << err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "crate.mdb") + " -o " +
                             ShellQuote(dir / "set.gltf") + " --set scaleFactor=300",
                         &out, &err),
              0)
        << err;
    for (const auto& [name, x] : {std::pair{"half.gltf", 1.0f}, std::pair{"set.gltf", 6.0f}}) {
        Scene s;
        ScopedActiveScene a(s);
        ASSERT_TRUE(tarnwick::app::LoadScene(dir / name, s).ok());
        auto* t = static_cast<TriObject*>(s.FindNode("Crate")->GetObjectRef());
        float m = 0;
        for (int i = 0; i < t->GetMesh().getNumVerts(); ++i)
            m = std::max(m, t->GetMesh().getVert(i).x);
        EXPECT_FLOAT_EQ(m, x) << name;
    }
}

TEST(ImportCommand, FailuresAreSaidAndExitNonZero) {
    ScratchDir dir;
    // Version 1.12 and a table of 2^32 - 1 entries in a file of 12 bytes.
    WriteAll(dir / "bad.mdb", {'N', 'W', 'N', '2', 1, 0, 12, 0, 0xff, 0xff, 0xff, 0xff});
    WriteText(dir / "skel.gr2", "x");
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    WriteAll(dir / "crate.mdb", ModelBytes(file));
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {ShellQuote(dir / "missing.mdb") + " -o " + ShellQuote(dir / "a.glb"),
         "Unable to open file: " + (dir / "missing.mdb").string()},
        {ShellQuote(dir / "bad.mdb") + " -o " + ShellQuote(dir / "a.glb"),
         "Invalid File Header for file: " + (dir / "bad.mdb").string()},
        {ShellQuote(dir / "skel.gr2") + " -o " + ShellQuote(dir / "a.glb"),
         "Unable to process file: " + (dir / "skel.gr2").string()},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "a.obj"), ".gltf or .glb"},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "a.glb") + " --set noSuchOption=1",
         "no option \"noSuchOption\""},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "a.glb") + " --set weldLimit=far", "wants a number"},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "no" / "folder" / "a.glb"), "a.glb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, err;
        EXPECT_NE(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + c.args, &out, &err), 0);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.glb"));
}
