// `tarnwick import` on terrain files: the tiles written as glTF meshes with
// their vertex colour and alpha (COLOR_0) and their ground texture, clean by
// the Khronos validator; a file without tiles says so and writes an empty
// scene; a bad one is said and writes nothing.
#include "TerrainTestSupport.h"

#include "session/SceneFiles.h"

#include <nlohmann/json.hpp>

#include <filesystem>

using namespace tarnwick::test;

namespace {

// A 2 x 2 uncompressed 32-bit TGA of one colour.
std::vector<unsigned char> Tga() {
    std::vector<unsigned char> b(18, 0);
    b[2] = 2;
    b[12] = 2;
    b[14] = 2;
    b[16] = 32;
    b[17] = 8;
    for (int i = 0; i < 4; ++i)
        b.insert(b.end(), {40, 160, 60, 255});
    return b;
}

// The JSON chunk of a .glb.
nlohmann::json GlbJson(const std::filesystem::path& path) {
    const std::vector<unsigned char> bytes = ReadAll(path);
    if (bytes.size() < 20)
        return {};
    uint32_t length = 0;
    std::memcpy(&length, &bytes[12], 4);
    if (bytes.size() < 20 + std::size_t(length))
        return {};
    return nlohmann::json::parse(bytes.begin() + 20, bytes.begin() + 20 + length);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST(TerrainCommand, TilesBecomeAGltfSceneWithColourAlphaAndTexture) {
    ScratchDir dir;
    NWN2::MDBFile file;
    MakeTerrainFile(file);
    AddOpaquePacket(file, "TRWH", {1, 0, 0, 0});
    AddQuadTile(file);
    AddOpaquePacket(file, "WATR", {});
    WriteAll(dir / "tile.trx", ModelBytes(file));
    WriteAll(dir / "tile.trn", ModelBytes(file));
    WriteAll(dir / "grass01.tga", Tga()); // the texture of slot 0, beside the tile

    std::string out, err;
    for (const char* args :
         {" import tile.trx -o tile.glb", " import tile.trx -o tile.gltf", " import tile.trn -o fromtrn.glb"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(
            RunCommand("cd " + ShellQuote(dir.path()) + " && " + TarnwickCommand(dir / "plugcfg") + args, &out, &err),
            0)
            << err;
    }

    // The glTF's own words: COLOR_0 with alpha, the texture as an image.
    const nlohmann::json doc = GlbJson(dir / "tile.glb");
    ASSERT_TRUE(doc.contains("meshes")) << doc.dump();
    ASSERT_EQ(doc["meshes"].size(), 1u);
    const auto& primitive = doc["meshes"][0]["primitives"][0];
    ASSERT_TRUE(primitive["attributes"].contains("COLOR_0")) << primitive.dump();
    EXPECT_EQ(doc["accessors"][primitive["attributes"]["COLOR_0"].get<int>()]["type"], "VEC4");
    ASSERT_TRUE(primitive.contains("material"));
    const auto& material = doc["materials"][primitive["material"].get<int>()];
    EXPECT_EQ(material["name"], "grass01");
    ASSERT_TRUE(material["pbrMetallicRoughness"].contains("baseColorTexture")) << material.dump();
    ASSERT_EQ(doc["images"].size(), 1u);
    EXPECT_EQ(doc["images"][0]["name"], "grass01");

    // Read back, the colours and alphas are the tile's.
    for (const char* name : {"tile.glb", "fromtrn.glb"}) {
        SCOPED_TRACE(name);
        Scene scene;
        ScopedActiveScene active(scene);
        ASSERT_TRUE(tarnwick::app::LoadScene(dir / name, scene).ok());
        INode* node = scene.FindNode("tile01");
        ASSERT_NE(node, nullptr);
        const Mesh& m = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
        ASSERT_EQ(m.getNumFaces(), 2);
        std::vector<std::pair<float, float>> redAlpha;
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 3; ++c)
                redAlpha.emplace_back(m.Map(VERTEX_COLOR_CHANNEL).tv[m.Map(VERTEX_COLOR_CHANNEL).tf[f].t[c]].x,
                                      m.Map(MAP_ALPHA).tv[m.Map(MAP_ALPHA).tf[f].t[c]].x);
        std::sort(redAlpha.begin(), redAlpha.end());
        redAlpha.erase(std::unique(redAlpha.begin(), redAlpha.end()), redAlpha.end());
        const std::vector<std::pair<float, float>> expected = {
            {3 / 255.0f, 64 / 255.0f}, {30 / 255.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 128 / 255.0f}};
        EXPECT_EQ(redAlpha, expected);
    }

    const int status =
        RunCommand(ShellQuote(SourceDir() / "scripts" / "validate-gltf.sh") + " " + ShellQuote(dir.path()), &out, &err);
    EXPECT_EQ(status, 0) << out << err;
    EXPECT_NE(out.find("3 files validated, 0 with errors"), std::string::npos) << out << err;
}

// Without tiles: one line that says so, success, an empty scene. A bad
// tile: the message, a failure, and no scene file.
TEST(TerrainCommand, NoTerrainIsSaidInOneLineAndBadTerrainWritesNothing) {
    ScratchDir dir;
    NWN2::MDBFile empty;
    MakeTerrainFile(empty);
    AddOpaquePacket(empty, "TRWH", {1, 0, 0, 0});
    AddOpaquePacket(empty, "ASWM", {2, 2});
    AddOpaquePacket(empty, "WATR", {});
    WriteAll(dir / "area.trx", ModelBytes(empty));

    std::string out, err;
    // Terrain has no dialog: --dialog shows none and cancels nothing.
    for (const char* options : {"", " --dialog"}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "area.trx") + " -o " +
                                 ShellQuote(dir / "area.glb") + options + " </dev/null",
                             &out, &err),
                  0)
            << err;
        const auto lines = Lines(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_NE(lines[0].find("no terrain"), std::string::npos) << err;
    }
    Scene scene;
    ScopedActiveScene active(scene);
    ASSERT_TRUE(tarnwick::app::LoadScene(dir / "area.glb", scene).ok());
    EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 0);

    NWN2::MDBFile bad;
    MakeTerrainFile(bad);
    std::strcpy(AddQuadTile(bad).Textures[1].data(), " ");
    WriteAll(dir / "bad.trx", ModelBytes(bad));
    EXPECT_NE(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "bad.trx") + " -o " +
                             ShellQuote(dir / "bad.glb"),
                         &out, &err),
              0);
    EXPECT_NE(err.find("blanks only"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.glb"));
}
