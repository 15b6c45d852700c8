// `tarnwick walk` as a user meets it: the surfaces of a walk mesh's faces
// set through the walk-mesh modifier, written as the model exports them
// (the WALK packet's face flags), and bad input refused with nothing written.
#include "TestSupport.h"

#include "format/AuxPackets.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

// The face flags of a model's first WALK packet (empty when it has none).
std::vector<std::uint32_t> WalkFlags(const std::filesystem::path& model) {
    const auto bytes = ReadAll(model);
    FileStream stream;
    stream.OpenMemory(bytes.data(), bytes.size());
    NWN2::MDBFile file;
    std::vector<std::uint32_t> flags;
    // An unreadable file gives the same empty list as a model with no walk mesh, so a caller that
    // compares with a non-empty list fails either way.
    if (!NWN2::ReadMDBFile(stream, file))
        return flags;
    for (const auto& p : file.packets)
        if (auto* walk = dynamic_cast<NWN2::WALK*>(p.get())) {
            for (const auto& f : walk->Faces)
                flags.push_back(f.flags);
            // Stops at the first WALK packet even when it has no faces, so an index into the
            // result is a face index of that one mesh.
            break;
        }
    return flags;
}

// A model with one walk mesh "Floor_W": a strip of six faces, Dirt, NoWalk,
// Grass, NoWalk, Dirt, Stone.
std::vector<unsigned char> FloorModel() {
    NWN2::MDBFile file;
    auto walk = std::make_unique<NWN2::WALK>();
    std::strncpy(walk->Name, "Floor_W", 32);
    // Two rows of four points: x is v / 2 and y is v % 2, so vertex 5 lies at (2, 1, 0).
    for (int v = 0; v < 8; ++v)
        walk->Verts.push_back({float(v / 2), float(v % 2), 0});
    // One entry per face, in face order; the first test expects these same values back after
    // import and export.
    const std::uint32_t flags[] = {0x09, 0x00, 0x11, 0x00, 0x09, 0x21};
    for (int f = 0; f < 6; ++f) {
        NWN2::WalkFace face;
        face.v[0] = std::uint16_t(f);
        // Odd faces swap their last two corners so that the whole strip winds one way: face 0 is
        // 0, 1, 2 and face 1 is 1, 3, 2.
        face.v[1] = std::uint16_t(f % 2 ? f + 2 : f + 1);
        face.v[2] = std::uint16_t(f % 2 ? f + 1 : f + 2);
        face.flags = flags[f];
        walk->Faces.push_back(face);
    }
    file.Add(std::move(walk));
    FileStream stream;
    stream.OpenMemoryWrite();
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(NWN2::WriteMDBFile(stream, file));
    return stream.WrittenBytes();
}

// Gives each test its own scratch folder with a freshly imported floor.glb. A fatal failure in
// SetUp keeps the test body from running.
class WalkCommand : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAll(dir / "floor.mdb", FloorModel());
        ASSERT_EQ(Run("import " + ShellQuote(dir / "floor.mdb") + " -o " + ShellQuote(dir / "floor.glb")), 0) << err;
    }
    // Returns the exit code and leaves the command's output in `out` and `err`. `args` goes into
    // the command line as it is, so callers quote their paths.
    int Run(const std::string& args) { return RunCommand(TarnwickCommand(dir / "plugcfg") + " " + args, &out, &err); }
    // Exports a scene and reads its flags back. The model takes the scene's stem, so grass.glb
    // becomes grass.mdb, and a second export of one scene goes to the same path.
    std::vector<std::uint32_t> Exported(const std::filesystem::path& scene) {
        const auto model = dir / (scene.stem().string() + ".mdb");
        EXPECT_EQ(Run("export " + ShellQuote(scene) + " -o " + ShellQuote(model)), 0) << err;
        return WalkFlags(model);
    }

    ScratchDir dir;
    std::string out, err;
};

} // namespace

TEST_F(WalkCommand, SetsTheSurfaceOfFacesByIndexOrByMaterial) {
    // Checks the round trip before any painting, so that later differences come from `walk` alone.
    ASSERT_EQ(Exported(dir / "floor.glb"), (std::vector<std::uint32_t>{0x09, 0x00, 0x11, 0x00, 0x09, 0x21}));

    ASSERT_EQ(Run("walk " + ShellQuote(dir / "floor.glb") + " --node Floor_W --faces 1,3-4 --surface Grass -o " +
                  ShellQuote(dir / "grass.glb")),
              0)
        << err;
    // The count covers the faces named, 1, 3 and 4; face 2 was Grass already and is not among
    // them.
    EXPECT_NE(out.find("3 faces set to Grass"), std::string::npos) << out;
    EXPECT_EQ(Exported(dir / "grass.glb"), (std::vector<std::uint32_t>{0x09, 0x11, 0x11, 0x11, 0x11, 0x21}));

    // The faces of a surface, painted in place.
    ASSERT_EQ(Run("walk " + ShellQuote(dir / "grass.glb") + " --node Floor_W --from-material Grass --surface Puddles"),
              0)
        << err;
    // Faces 1 to 4 were all Grass after the first step, so all four change, while Dirt and Stone
    // at the ends stay.
    EXPECT_EQ(Exported(dir / "grass.glb"), (std::vector<std::uint32_t>{0x09, 0x2001, 0x2001, 0x2001, 0x2001, 0x21}));
    // A surface can also be given as a number: 0 turns face 0 from 0x09 to 0x00.
    ASSERT_EQ(Run("walk " + ShellQuote(dir / "grass.glb") + " --node Floor_W --faces 0 --surface 0"), 0) << err;
    EXPECT_EQ(Exported(dir / "grass.glb"), (std::vector<std::uint32_t>{0x00, 0x2001, 0x2001, 0x2001, 0x2001, 0x21}));
}

TEST_F(WalkCommand, BadInputWritesNothing) {
    const auto before = ReadAll(dir / "floor.glb");
    const std::string scene = ShellQuote(dir / "floor.glb");
    // `args` goes between the scene and -o, and `message` need only occur somewhere in `err`. In
    // "2,6" face 2 exists and only 6 is past the last index, 5, so one bad index refuses the whole
    // list.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"--node Floor_W --faces 2,6 --surface Dirt", "face 6 is out of range"},
        {"--node Floor_W --faces 3-1 --surface Dirt", "not a face index"},
        {"--node Floor_W --faces x --surface Dirt", "not a face index"},
        {"--node Floor_W --faces -1 --surface Dirt", "face -1 is out of range"},
        {"--node Floor_W --faces 1 --surface Lava", "not a walk surface"},
        {"--node Floor_W --faces 1 --surface 12", "not a walk surface"},
        {"--node Nowhere --faces 1 --surface Dirt", "no node named \"Nowhere\""},
        {"--node Floor_W --from-material Water --surface Dirt", "no face of the material"},
        {"--node Floor_W --surface Dirt", "tarnwick walk: --faces or --from-material is required"},
        {"--node Floor_W --faces 1 --from-material Dirt --surface Dirt",
         "tarnwick walk: --faces excludes --from-material"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Run("walk " + scene + " " + c.args + " -o " + ShellQuote(dir / "out.glb")), 0) << c.args;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.args << ": " << err;
        // The cases share one output path, so a file left by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.glb")) << c.args;
    }
    // Compared once after all the cases: none may have touched the input scene either.
    EXPECT_EQ(ReadAll(dir / "floor.glb"), before);
}

TEST_F(WalkCommand, PaintsTheWalkMeshOfACorpusModel) {
    TARNWICK_REQUIRE_CORPUS();
    // The first corpus model with a walk mesh.
    std::filesystem::path model;
    std::vector<std::uint32_t> original;
    for (const auto& file : CorpusFiles("mdb", ".mdb")) {
        original = WalkFlags(file);
        // Ten faces are needed because the test paints up to index 9.
        if (original.size() >= 10) {
            model = file;
            break;
        }
    }
    // Tests `model`, not `original`, which still holds the flags of the last file tried when none
    // was large enough.
    if (model.empty())
        GTEST_SKIP() << "no corpus model has a walk mesh of ten faces";
    ASSERT_EQ(Run("import " + ShellQuote(model) + " -o " + ShellQuote(dir / "model.glb")), 0) << err;
    std::string walkName;
    {
        const auto bytes = ReadAll(model);
        FileStream stream;
        stream.OpenMemory(bytes.data(), bytes.size());
        NWN2::MDBFile file;
        ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
        for (const auto& p : file.packets)
            if (auto* walk = dynamic_cast<NWN2::WALK*>(p.get())) {
                // Takes the name from the first WALK packet, the same one WalkFlags reads, so the
                // mesh painted is the mesh compared.
                walkName = walk->Name;
                break;
            }
    }
    // The surfaces as the import reads them, exported again unpainted.
    std::filesystem::copy_file(dir / "model.glb", dir / "baseline.glb");
    const auto baseline = Exported(dir / "baseline.glb");
    // Only the face count is held against the source model; the flag values are compared with the
    // unpainted export.
    ASSERT_EQ(baseline.size(), original.size());
    ASSERT_EQ(Run("walk " + ShellQuote(dir / "model.glb") + " --node " + walkName + " --faces 1,2,5-9 --surface Grass"),
              0)
        << err;
    const auto flags = Exported(dir / "model.glb");
    // Fatal on a mismatch, since the loop below indexes `baseline` by the face numbers of `flags`.
    ASSERT_EQ(flags.size(), baseline.size());
    for (std::size_t f = 0; f < flags.size(); ++f) {
        // The same selection as "1,2,5-9", both ends of the range included; faces 0, 3, 4 and
        // those from 10 on must keep their baseline flags.
        const bool painted = f == 1 || f == 2 || (f >= 5 && f <= 9);
        EXPECT_EQ(flags[f], painted ? 0x11u : baseline[f]) << "face " << f;
    }
}
