// Blender's ".001" suffixes do not reach the game: packets take the names
// without them, the name patterns see those names, and two nodes whose
// packets would then share a name are warned about on export and listed by
// `tarnwick check`.
#include "ExportTestSupport.h"

#include "common/ToolSuffix.h"
#include "format/FileStream.h"
#include "gltf/GltfDocument.h"

#include <filesystem>

using namespace tarnwick::test;
namespace fs = std::filesystem;
namespace gltf = tarnwick::gltf;

namespace {

TEST(EditorNames, SuffixOfADotAndThreeOrMoreDigitsComesOff) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"hp_0.001", "hp_0"}, {"Sword.1000", "Sword"}, {"Sword.01", "Sword.01"}, {".001", ".001"},
                 {"a.b.002", "a.b"},   {"v1.0a1", "v1.0a1"},    {"Crate", "Crate"},       {"x.00a", "x.00a"}};
    for (const Case& c : cases)
        EXPECT_EQ(tarnwick::common::WithoutToolSuffix(c.in), c.out) << c.in;
}

// A triangle mesh node and empties, as Blender names a second copy.
void WriteScene(const fs::path& file, const std::vector<std::string>& meshes, const std::vector<std::string>& empties) {
    gltf::Document d;
    d.generator = "Khronos glTF Blender I/O v3.4.50";
    gltf::Accessor pos;
    pos.components = 3;
    pos.count = 3;
    pos.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    pos.target = 34962;
    pos.minMax = true;
    gltf::Primitive p;
    p.attributes["POSITION"] = d.addAccessor(std::move(pos));
    d.meshes.push_back({"tri", {p}, {}});
    for (const auto& name : meshes) {
        gltf::Node n;
        n.name = name;
        n.mesh = 0;
        d.nodes.push_back(n);
    }
    for (const auto& name : empties) {
        gltf::Node n;
        n.name = name;
        d.nodes.push_back(n);
    }
    for (std::size_t i = 0; i < d.nodes.size(); ++i)
        d.sceneNodes.push_back(int(i));
    ASSERT_TRUE(gltf::WriteGltfDocument(d, file, true).ok());
}

TEST(EditorNames, PacketsTakeTheGameNamesAndCollisionsAreNamed) {
    ScratchDir dir;
    const fs::path scene = dir / "scene.glb", model = dir / "m.mdb";
    WriteScene(scene, {"Sword.001", "Floor_W.002"}, {"hp_0", "HP_0.001", "HP_Hand.003"});
    std::string out, err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "cfg") + " export " + ShellQuote(scene) + " -o " + ShellQuote(model),
                         &out, &err),
              0)
        << err;
    NWN2::MDBFile file;
    FileStream stream(model.string().c_str(), true);
    ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"RIGD", "WALK", "HOOK", "HOOK", "HOOK"}));
    EXPECT_STREQ(PacketsOf<NWN2::RIGD>(file, "RIGD").at(0)->Name, "Sword");
    EXPECT_STREQ(PacketsOf<NWN2::WALK>(file, "WALK").at(0)->Name, "Floor_W");
    auto hooks = PacketsOf<NWN2::HOOK>(file, "HOOK");
    EXPECT_STREQ(hooks.at(0)->Name, "hp_0");
    EXPECT_STREQ(hooks.at(1)->Name, "HP_0");
    EXPECT_STREQ(hooks.at(2)->Name, "HP_Hand");
    // One warning, for the pair, naming both nodes; none for the others.
    EXPECT_NE(err.find("'hp_0' and 'HP_0.001' both give the packet name 'HP_0'"), std::string::npos) << err;
    EXPECT_EQ(err.find("Sword"), std::string::npos) << err;
    EXPECT_EQ(err.find("HP_Hand"), std::string::npos) << err;

    // check lists both nodes of the pair.
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "cfg") + " check " + ShellQuote(scene), &out, &err), 0) << err;
    const std::string all = out + err;
    EXPECT_NE(all.find("node 'hp_0': its packet is named 'hp_0' (the game knows no .001 suffix), as the packet of "
                       "'HP_0.001' is"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("node 'HP_0.001': its packet is named 'HP_0'"), std::string::npos) << all;
    EXPECT_EQ(all.find("node 'Sword.001'"), std::string::npos) << all;
}

} // namespace
