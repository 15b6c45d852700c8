// `tarnwick import` as a user meets it: a scene written, the options set,
// the default configuration that keeps the game's metres, and every failure
// said on standard error with a non-zero exit status.
#include "ImportTestSupport.h"

#include "session/SceneFiles.h"

using namespace tarnwick::test;

namespace {

// The program with a configuration folder of the test's own.
} // namespace

// Builds small triangle models in a scratch folder, imports them by running the program, and
// judges it from outside by exit status, printed text and written files. The first test follows
// the scale from the configuration file to a vertex of the scene read back. Its order matters: the
// first import must meet an empty configuration folder, the second a file the test has written,
// and the one with --set comes last because it may change that file. The second test runs a table
// of bad command lines and then the accepted spellings of an on/off option.
TEST(ImportCommand, WritesTheSceneInMetresWithADefaultConfiguration) {
    ScratchDir dir;
    NWN2::MDBFile file;
    auto& rigd = AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    // This vertex has the largest x of the mesh, and the checks below measure just that. It comes
    // back as 2 * factor / 100: 2 at the default of 100, 1 at 50 and 6 at 300.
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
    // The pieces are looked for one by one, so the file may hold other entries and order them
    // freely.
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
    // The configuration says 50 at this point, so a result of 6 shows that the option on the
    // command line wins over the file.
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "crate.mdb") + " -o " +
                             ShellQuote(dir / "set.gltf") + " --set scaleFactor=300",
                         &out, &err),
              0)
        << err;
    // Each file is loaded into a scene of its own. In a shared one, both would bring a node named
    // Crate and the lookup by name could return the wrong one.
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

// Every row must end with status 1 and a single failure line. Where a row tests an option or the
// output path, the model is a good one, so that nothing else can be the reason.
TEST(ImportCommand, FailuresAreSaidAndExitNonZero) {
    ScratchDir dir;
    // Version 1.12 and a table of 2^32 - 1 entries in a file of 12 bytes.
    WriteAll(dir / "bad.mdb", {'N', 'W', 'N', '2', 1, 0, 12, 0, 0xff, 0xff, 0xff, 0xff});
    // The file exists but holds one byte, so the import fails on its content and not on a missing
    // file.
    WriteText(dir / "skel.gr2", "x");
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    WriteAll(dir / "crate.mdb", ModelBytes(file));
    struct Case {
        std::string args;
        std::string message;
    };
    // One line each, "tarnwick import: FILE: what happened", status 1 (2 for
    // a usage error).
    const std::string glb = (dir / "a.glb").string();
    // The second row gives a folder both as the input and as the skeleton, and the input is the
    // one that must be named. The third row has a good model, so there the skeleton is reported.
    const Case cases[] = {
        {ShellQuote(dir / "missing.mdb") + " -o " + ShellQuote(glb),
         "tarnwick import: " + (dir / "missing.mdb").string() + ": no such file"},
        {ShellQuote(dir.path()) + "/ -o " + ShellQuote(glb) + " --skeleton " + ShellQuote(dir.path()),
         "tarnwick import: " + dir.path().string() + "/: not a file the importer reads"},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(glb) + " --skeleton " + ShellQuote(dir.path()),
         "tarnwick import: " + dir.path().string() + ": is a folder, not a file"},
        {ShellQuote(dir / "bad.mdb") + " -o " + ShellQuote(glb),
         "tarnwick import: " + (dir / "bad.mdb").string() + ": Invalid File Header for file"},
        {ShellQuote(dir / "skel.gr2") + " -o " + ShellQuote(glb),
         "tarnwick import: " + (dir / "skel.gr2").string() + ": Unable to process file"},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "a.obj"),
         "tarnwick import: " + (dir / "a.obj").string() + ": not a scene file name (.gltf or .glb)"},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(glb) + " --set noSuchOption=1",
         "tarnwick import: the importer has no option \"noSuchOption\""},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(glb) + " --set weldLimit=far",
         "tarnwick import: option weldLimit wants a number, not \"far\""},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(glb) + " --set enableWalkmesh=maybe",
         "tarnwick import: option enableWalkmesh is on or off (1/0, yes/no, true/false or on/off), not \"maybe\""},
        {ShellQuote(dir / "crate.mdb") + " -o " + ShellQuote(dir / "no" / "folder" / "a.glb"),
         "tarnwick import: " + (dir / "no" / "folder" / "a.glb").string() + ": "},
    };
    for (const auto& c : cases) {
        // The arguments serve as the trace, which tells the failing row apart without a separate
        // label.
        SCOPED_TRACE(c.args);
        std::string out, err;
        EXPECT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + c.args, &out, &err), 1);
        EXPECT_TRUE(OneFailure(err, "import", c.message)) << err;
        EXPECT_EQ(err.find("Import Error"), std::string::npos) << err;
    }
    // Every on/off spelling is taken, in any case.
    for (const char* on : {"1", "0", "yes", "No", "TRUE", "false", "on", "Off"}) {
        std::string out, err;
        // Only acceptance is tested, through the exit status; the effect of the switch on the
        // scene is not looked at. The runs write to the same path one after another, so they also
        // show that an existing scene is no obstacle.
        EXPECT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "crate.mdb") + " -o " +
                                 ShellQuote(glb) + " --set enableWalkmesh=" + on,
                             &out, &err),
                  0)
            << on << ": " << err;
    }
    std::filesystem::remove(glb);
    EXPECT_FALSE(std::filesystem::exists(dir / "a.glb"));
}
