// The glTF is the truth: a corpus model imported with `tarnwick import`,
// edited in the file as a glTF editor would write it, and exported with
// `tarnwick export` gives a model that shows each edit, with no word about
// the file's inner structure.
#include "gltf/GltfDocument.h"

#include "format/AuxPackets.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "format/MeshPackets.h"
#include "common/WalkSurface.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Returns the first node with that exact name. On a miss the failure is only recorded and the test
// runs on with the first node, so the document must hold at least one. The reference points into
// d.nodes and goes stale if nodes are added.
gltf::Node& NodeNamed(gltf::Document& d, const std::string& name) {
    for (auto& n : d.nodes)
        if (n.name == name)
            return n;
    ADD_FAILURE() << "no node " << name;
    return d.nodes.front();
}

// Matches on packet type as well as name, so a packet of another type under the same name is
// passed over. strcmp stops at the first zero, so bytes after the name's end play no part. The
// file keeps ownership of the result.
template <class Packet>
Packet* PacketNamed(NWN2::MDBFile& file, const char* name) {
    for (auto& p : file.packets)
        if (auto* x = dynamic_cast<Packet*>(p.get()); x && std::strcmp(x->Name, name) == 0)
            return x;
    ADD_FAILURE() << "no packet " << name;
    return nullptr;
}

bool ReadModel(const std::filesystem::path& path, NWN2::MDBFile& file) {
    FileStream stream(path.string().c_str(), true);
    return NWN2::ReadMDBFile(stream, file).Ok();
}

// Walk faces by surface id.
std::map<int, int> Surfaces(const NWN2::WALK& w) {
    std::map<int, int> count;
    // A surface without faces gets no entry, which lets the result be compared directly with a map
    // built by adding up triangles.
    for (const auto& f : w.Faces)
        ++count[WalkMaterialId(f.flags)];
    return count;
}

} // namespace

TEST(GltfEdit, EditsMadeInTheGltfExportAsMade) {
    TARNWICK_REQUIRE_CORPUS();
    const auto model = *CorpusDir() / "mdb" / "TL_ES_DDXW_01.MDB";
    ScratchDir dir;
    const auto scene = dir / "scene.glb";
    std::string out, err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(model) + " -o " +
                             ShellQuote(scene) + " --set enableScale=1 --set scaleFactor=100",
                         &out, &err),
              0)
        << err;
    // Read straight from the corpus, not from the import's output, so the comparisons below
    // measure import and export together.
    NWN2::MDBFile original;
    ASSERT_TRUE(ReadModel(model, original));

    gltf::Document d;
    ASSERT_TRUE(gltf::ReadGltfDocument(scene, d).ok());
    // Moved vertices: the walls one metre up (glTF y is the game's z).
    {
        const gltf::Node& walls = NodeNamed(d, "TL_ES_DDXW_01");
        ASSERT_GE(walls.mesh, 0);
        // An accessor is raised once for each primitive that names it, so the expected rise of 1.0
        // needs primitives that don't share their positions.
        for (const auto& p : d.meshes[std::size_t(walls.mesh)].primitives) {
            auto& pos = d.accessors[std::size_t(p.attributes.at("POSITION"))];
            // Positions lie as x, y, z in one flat array: element 2 has its y at floats[7].
            for (std::size_t e = 0; e < pos.count; ++e)
                pos.floats[e * 3 + 1] += 1.0f;
        }
    }
    // A deleted face: the floor's last triangle.
    {
        const gltf::Node& floor = NodeNamed(d, "TL_ES_DDXW_01_F");
        auto& idx = d.accessors[std::size_t(d.meshes[std::size_t(floor.mesh)].primitives.at(0).indices)];
        // Three indices make a triangle, and the array and its count have to shrink together: 36
        // indices become 33, or 12 faces become 11. The vertices stay in their accessor.
        idx.ints.resize(idx.ints.size() - 3);
        idx.count -= 3;
    }
    // A new texture on the roof, which had none the import could find.
    {
        const gltf::Node& roof = NodeNamed(d, "TL_ES_DDXW_01_R");
        const int material = d.meshes[std::size_t(roof.mesh)].primitives.at(0).material;
        ASSERT_GE(material, 0);
        // The image gets a name and a uri but no data, and the test creates no newroof.png; the
        // check after export looks only at the map's name.
        gltf::Image im;
        im.name = "newroof";
        im.uri = "newroof.png";
        d.images.push_back(im);
        gltf::Texture t;
        // Material points to texture and texture to image by index, so each is appended first and
        // its index is then the new size less one.
        t.source = int(d.images.size()) - 1;
        d.textures.push_back(t);
        d.materials[std::size_t(material)].baseColorTexture.index = int(d.textures.size()) - 1;
        // A changed tag: the roof now alpha-tests.
        NodeNamed(d, "TL_ES_DDXW_01_R").extras["trans"] = 1;
    }
    // The walk mesh: its first material renamed Grass, its slots reversed.
    std::map<int, int> expected;
    {
        gltf::Node& walk = NodeNamed(d, "TL_ES_DDXW_01_W");
        auto& prims = d.meshes[std::size_t(walk.mesh)].primitives;
        ASSERT_GE(prims.size(), 2u);
        // The expected counts have to be taken before the rename and the reversal below, while
        // prims[0] is still the original first slot.
        for (const auto& p : prims) {
            const std::string name = d.materials[std::size_t(p.material)].name;
            const auto triangles = int(d.accessors[std::size_t(p.indices)].count / 3);
            // The first primitive is recognised by its address and counted under 2, the id
            // expected for Grass; the others are looked up by their material's name.
            const int surface = &p == &prims[0] ? 2 : WalkSurfaceByName(name.c_str());
            ASSERT_GE(surface, 0) << name;
            // Added up, not assigned, because several primitives can share a surface: 10 triangles
            // turned to Grass and 6 already there give 16.
            expected[surface] += triangles;
        }
        // A renamed copy is appended, so other primitives that use the old material keep their
        // surface.
        gltf::Material grass = d.materials[std::size_t(prims[0].material)];
        grass.name = "Grass";
        d.materials.push_back(grass);
        prims[0].material = int(d.materials.size()) - 1;
        // With the slots reversed, the counts come out right only if each surface follows its
        // material and not its position in the list.
        std::reverse(prims.begin(), prims.end());
    }
    const auto edited = dir / "edited.glb";
    ASSERT_TRUE(gltf::WriteGltfDocument(d, edited, true).ok());

    const auto again = dir / "again.mdb";
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " export " + ShellQuote(edited) + " -o " +
                             ShellQuote(again) + " --set scaleFactor=100",
                         &out, &err),
              0)
        << err;
    // Exit code 0 is not enough: the export must also not mention accessors to the user.
    EXPECT_EQ(err.find("accessor"), std::string::npos) << err;
    NWN2::MDBFile exported;
    ASSERT_TRUE(ReadModel(again, exported));

    // PacketNamed returns null on a miss without ending the test, so the ASSERT has to come before
    // any use of the pointers.
    auto* wallsBefore = PacketNamed<NWN2::RIGD>(original, "TL_ES_DDXW_01");
    auto* walls = PacketNamed<NWN2::RIGD>(exported, "TL_ES_DDXW_01");
    ASSERT_TRUE(wallsBefore && walls);
    // Comparing the lowest z of each model avoids relying on the same vertex order or count after
    // the round trip.
    float lowBefore = 1e9f, low = 1e9f;
    for (const auto& v : wallsBefore->Verts)
        lowBefore = std::min(lowBefore, v.Position.z);
    for (const auto& v : walls->Verts)
        low = std::min(low, v.Position.z);
    EXPECT_NEAR(low, lowBefore + 1.0f, 1e-5f);

    auto* floorBefore = PacketNamed<NWN2::RIGD>(original, "TL_ES_DDXW_01_F");
    auto* floor = PacketNamed<NWN2::RIGD>(exported, "TL_ES_DDXW_01_F");
    ASSERT_TRUE(floorBefore && floor);
    EXPECT_EQ(floor->Faces.size(), floorBefore->Faces.size() - 1);

    auto* roof = PacketNamed<NWN2::RIGD>(exported, "TL_ES_DDXW_01_R");
    ASSERT_NE(roof, nullptr);
    // The map name is expected without the .png of the uri.
    EXPECT_STREQ(roof->Mtl.DiffuseMap, "newroof");
    // Only the lowest bit, expected from trans = 1, is tested; other flags may be set.
    EXPECT_TRUE(roof->Mtl.uiFlags & 0x01) << roof->Mtl.uiFlags;

    auto* walk = PacketNamed<NWN2::WALK>(exported, "TL_ES_DDXW_01_W");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(Surfaces(*walk), expected);
}

namespace {

// The 32 bytes of a packet's name field, when it has one.
std::optional<std::string> NameField(NWN2::MDBPacket& p) {
    // The explicit length of 32 keeps the zeros and what follows them; building the string from
    // the pointer alone would stop at the name's end.
    if (auto* m = dynamic_cast<NWN2::IMESH*>(&p))
        return std::string(m->GetName(), 32);
    if (auto* w = dynamic_cast<NWN2::WALK*>(&p))
        return std::string(w->Name, 32);
    if (auto* a = dynamic_cast<NWN2::AttachmentPacket*>(&p))
        return std::string(a->Name, 32);
    return std::nullopt;
}

} // namespace

// Name fields with bytes after the name's end (left by the tools that wrote
// the models) come back byte for byte through a glTF scene.
TEST(GltfEdit, NameFieldsComeBackWithTheBytesAfterTheName) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    // Both rounds write to the same scene.gltf and again.mdb, so the exit code checks also keep a
    // failed second round from comparing the first one's files.
    for (const char* name : {"PLC_DC_StateB01.MDB", "P_GGF_CL_Body10.MDB"}) {
        SCOPED_TRACE(name);
        const auto model = *CorpusDir() / "mdb" / name;
        const auto scene = dir / "scene.gltf";
        const auto again = dir / "again.mdb";
        std::string out, err;
        ASSERT_EQ(
            RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(model) + " -o " + ShellQuote(scene),
                       &out, &err),
            0)
            << err;
        ASSERT_EQ(
            RunCommand(TarnwickCommand(dir / "plugcfg") + " export " + ShellQuote(scene) + " -o " + ShellQuote(again),
                       &out, &err),
            0)
            << err;
        NWN2::MDBFile original, exported;
        ASSERT_TRUE(ReadModel(model, original));
        ASSERT_TRUE(ReadModel(again, exported));
        std::vector<std::string> before, after;
        int tails = 0;
        for (auto& p : original.packets)
            if (auto f = NameField(*p)) {
                before.push_back(*f);
                // Adds 1 when a nonzero byte follows the name's end. For "AB", a zero, then "x",
                // the search starts at offset 2 and finds the x at 3. A name filling all 32 bytes
                // leaves an empty range and adds 0.
                tails += std::any_of(f->begin() + std::ptrdiff_t(std::strlen(f->c_str())), f->end(),
                                     [](char c) { return c != 0; });
            }
        for (auto& p : exported.packets)
            if (auto f = NameField(*p))
                after.push_back(*f);
        EXPECT_GT(tails, 0); // the model holds such a field
        // Compares the order and number of the named packets as well as their bytes.
        EXPECT_EQ(after, before);
    }
}

// Several models into one scene: each one's textures are looked for beside
// it, and written into the scene as images under the game's names.
TEST(GltfEdit, TexturesBesideEachImportedModelGoIntoTheScene) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    std::filesystem::create_directories(dir / "body");
    // Only this model gets a folder with its textures beside it; the other is imported from the
    // corpus's mdb folder, while the textures are copied from a separate one.
    std::filesystem::copy_file(*CorpusDir() / "mdb" / "P_HHM_PF_Body01.MDB", dir / "body" / "P_HHM_PF_Body01.MDB");
    for (const char* t : {"P_HHM_PF_Body01.dds", "P_HHM_PF_Body01_n.dds"})
        std::filesystem::copy_file(*CorpusDir() / "textures" / t, dir / "body" / t);
    const auto scene = dir / "both.glb";
    std::string out, err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " +
                             ShellQuote(*CorpusDir() / "mdb" / "PLC_DC_MAUS1_01.MDB") + " " +
                             ShellQuote(dir / "body" / "P_HHM_PF_Body01.MDB") + " -o " + ShellQuote(scene),
                         &out, &err),
              0)
        << err;
    gltf::Document d;
    ASSERT_TRUE(gltf::ReadGltfDocument(scene, d).ok());
    std::vector<std::string> images;
    for (const auto& im : d.images) {
        images.push_back(im.name);
        // The image must carry its own bytes in the scene, not just a name.
        EXPECT_FALSE(im.data.empty()) << im.name;
    }
    // An exact list, so an image added for the first model, a duplicate or a changed order fails
    // too.
    EXPECT_EQ(images, (std::vector<std::string>{"P_HHM_PF_Body01", "P_HHM_PF_Body01_n"}));
}
