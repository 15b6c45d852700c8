// The importer on terrain files: each tile a mesh node with its positions,
// texture coordinates, normals, vertex colour and alpha and a multi-material
// of its textures; files without tiles import nothing; bad tiles are refused
// before anything is built.
#include "TerrainTestSupport.h"

#include "platform/Limits.h"

#include <cmath>
#include <limits>

using namespace tarnwick::test;

namespace {

struct Options {
    const char* name;
    bool flipUV;
    bool renderTextures;
};

void PrintTo(const Options& options, std::ostream* out) { *out << options.name; }

class TerrainImport : public ImportTest, public ::testing::WithParamInterface<Options> {};

std::string MapName(Mtl* material) {
    auto* bitmap = material ? dynamic_cast<BitmapTex*>(material->GetSubTexmap(ID_DI)) : nullptr;
    return bitmap ? bitmap->GetMapName() : "<none>";
}

} // namespace

TEST_P(TerrainImport, EachTileIsAMeshNodeWithColoursAndItsTextures) {
    const Options& options = GetParam();
    SetImportOption(ImportParam::flipUV, options.flipUV ? 1 : 0);
    SetImportOption(ImportParam::renderTextures, options.renderTextures ? 1 : 0);
    // Terrain keeps the file's units whatever the model import scales by.
    SetImportOption(ImportParam::enableScale, 1);
    SetImportOption(ImportParam::scaleFactor, 50.0f);

    NWN2::MDBFile file;
    MakeTerrainFile(file);
    AddOpaquePacket(file, "TRWH", {1, 0, 0, 0, 2, 0, 0, 0});
    NWN2::TRRN& tile = AddQuadTile(file);
    AddOpaquePacket(file, "ASWM", {7, 7, 7});
    NWN2::TRRN& bare = AddTile(file, "tile02", {"", "", "", "", "", ""});
    bare.Verts = {TileVertex({0, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 0}),
                  TileVertex({1, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {1, 0}),
                  TileVertex({0, 1, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 1})};
    bare.Faces = {{{0, 1, 2}}};
    AddOpaquePacket(file, "WATR", {});
    ui.log.clear();
    ASSERT_EQ(ImportModel(file, "area.trx"), std::vector<std::string>{});
    // The face naming vertex 9 of the four is left out, and said (the
    // degenerate one goes without a word).
    std::vector<std::string> warnings;
    for (const auto& line : ui.log)
        if (line.kind == LogKind::Warning)
            warnings.push_back(line.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("area.trx: terrain tile tile01: 1 of its 4 faces name vertices beyond its 4 and are "
                               "left out"),
              std::string::npos)
        << warnings[0];

    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    INode* node = nodes[0];
    EXPECT_STREQ(node->GetName(), "tile01");
    EXPECT_STREQ(nodes[1]->GetName(), "tile02");
    TSTR type;
    EXPECT_FALSE(node->GetUserPropString("type", type)) << "terrain has no packet type tag";
    EXPECT_EQ(node->GetCVertMode(), 1);

    const Mesh& m = MeshOf(node);
    ASSERT_EQ(m.getNumVerts(), 4);
    // The degenerate triangle and the one past the vertices are gone; every
    // channel keeps one face per face.
    ASSERT_EQ(m.getNumFaces(), 2);
    for (int channel : {TEXTURE_CHANNEL, VERTEX_COLOR_CHANNEL, MAP_ALPHA}) {
        SCOPED_TRACE(channel);
        ASSERT_TRUE(m.mapSupport(channel));
        ASSERT_EQ(m.getNumMapVerts(channel), 4);
        ASSERT_EQ(m.getNumMapFaces(channel), 2);
    }
    EXPECT_EQ(m.getVCDisplayChannel(), VERTEX_COLOR_CHANNEL);
    const int expectedFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c) {
            const DWORD v = DWORD(expectedFaces[f][c]);
            EXPECT_EQ(m.faces[f].v[c], v);
            for (int channel : {TEXTURE_CHANNEL, VERTEX_COLOR_CHANNEL, MAP_ALPHA})
                EXPECT_EQ(m.Map(channel).tf[f].t[c], v) << "face " << f << " channel " << channel;
            const NWN2::Point3& n = tile.Verts[v].Normal;
            EXPECT_EQ(m.GetSpecifiedNormals()->GetNormal(f, c), Point3(n.x, n.y, n.z)) << "face " << f;
        }

    // Per vertex: position unscaled, "UV" (never "wUV") with V negated when
    // flipping, colour from ARGB bytes 3, 2, 1 and alpha from byte 0.
    struct Expected {
        Point3 position;
        Point3 uv; // before the flip
        Point3 colour;
        float alpha;
    };
    const Expected expected[4] = {
        {{0, 0, 0}, {0.5f, 0.25f, 0}, {1, 64 / 255.0f, 0}, 128 / 255.0f},
        {{10, 0, 1}, {1, 0, 0}, {30 / 255.0f, 20 / 255.0f, 10 / 255.0f}, 1},
        {{10, 10, 2}, {1, 1, 0}, {1, 1, 1}, 0},
        {{0, 10, 0}, {0, 1, 0}, {3 / 255.0f, 2 / 255.0f, 1 / 255.0f}, 64 / 255.0f},
    };
    for (int v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        const Expected& e = expected[v];
        EXPECT_EQ(m.verts[v], e.position);
        const Point3 uv = m.Map(TEXTURE_CHANNEL).tv[v];
        EXPECT_EQ(uv, Point3(e.uv.x, options.flipUV ? -e.uv.y : e.uv.y, 0));
        const Point3 colour = m.Map(VERTEX_COLOR_CHANNEL).tv[v];
        EXPECT_FLOAT_EQ(colour.x, e.colour.x);
        EXPECT_FLOAT_EQ(colour.y, e.colour.y);
        EXPECT_FLOAT_EQ(colour.z, e.colour.z);
        EXPECT_EQ(m.Map(MAP_ALPHA).tv[v], Point3(e.alpha, e.alpha, e.alpha));
    }

    // Sub-material i for each named slot i, named "i + 1", with the slot's
    // texture and tint; the empty slot between stays empty.
    auto* multi = dynamic_cast<MultiMtl*>(node->GetMtl());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->GetName(), "tile01");
    ASSERT_EQ(multi->NumSubMtls(), 3);
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    struct Slot {
        int index;
        const char* name;
        const char* slotName;
        Color tint;
    };
    for (const Slot& slot :
         {Slot{0, "grass01", "1", Color(0.5f, 0.6f, 0.7f)}, Slot{2, "rock02", "3", Color(0.1f, 0.2f, 0.3f)}}) {
        SCOPED_TRACE(slot.name);
        auto* sub = dynamic_cast<StdMat2*>(multi->GetSubMtl(slot.index));
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->GetName(), slot.name);
        EXPECT_EQ(multi->GetSubMtlSlotName(slot.index), slot.slotName);
        EXPECT_EQ(sub->GetDiffuse(), slot.tint);
        EXPECT_EQ(MapName(sub), std::string(slot.name) + ".dds");
        EXPECT_EQ(sub->GetMtlFlags() & 0x100008u, options.renderTextures ? 0x100008u : 0u);
    }
    EXPECT_EQ(multi->GetMtlFlags() & 0x100008u, options.renderTextures ? 0x100008u : 0u);

    // A tile without texture names has a multi-material without slots.
    auto* bareMaterial = dynamic_cast<MultiMtl*>(nodes[1]->GetMtl());
    ASSERT_NE(bareMaterial, nullptr);
    EXPECT_EQ(bareMaterial->NumSubMtls(), 0);
    EXPECT_EQ(MeshOf(nodes[1]).getNumFaces(), 1);
}

INSTANTIATE_TEST_SUITE_P(Options, TerrainImport,
                         ::testing::Values(Options{"FlipAndShowMaps", true, true}, Options{"AsStored", false, false}),
                         [](const ::testing::TestParamInfo<Options>& info) { return std::string(info.param.name); });

// A terrain file without tiles (only the packets this library leaves alone,
// or none) imports nothing, shows no error and says so in one log line,
// whatever the case of its extension.
TEST_F(ImportTest, TerrainWithoutTilesImportsNothingAndSaysSo) {
    NWN2::MDBFile packets;
    MakeTerrainFile(packets);
    AddOpaquePacket(packets, "TRWH", {1, 0, 0, 0});
    AddOpaquePacket(packets, "ASWM", {2, 2});
    AddOpaquePacket(packets, "WATR", {});
    NWN2::MDBFile none;
    MakeTerrainFile(none);
    struct Case {
        NWN2::MDBFile* file;
        const char* name;
    };
    for (const Case& c : {Case{&packets, "area.trx"}, Case{&packets, "area.TRN"}, Case{&none, "empty.trx"}}) {
        SCOPED_TRACE(c.name);
        ui.log.clear();
        EXPECT_EQ(ImportModel(*c.file, c.name), std::vector<std::string>{});
        EXPECT_TRUE(Nodes().empty());
        ASSERT_EQ(ui.log.size(), 1u);
        EXPECT_NE(ui.log[0].text.find("no terrain"), std::string::npos) << ui.log[0].text;
        EXPECT_NE(ui.log[0].text.find(c.name), std::string::npos) << ui.log[0].text;
        EXPECT_EQ(ui.log[0].text.find('\n'), std::string::npos) << ui.log[0].text;
    }
}

// Files the terrain import refuses: one error box naming the problem, and
// nothing of the file in the scene, not even its sound tiles.
TEST_F(ImportTest, BadTerrainIsRefusedWholeWithAClearMessage) {
    auto terrainBytes = [](auto change) {
        NWN2::MDBFile file;
        MakeTerrainFile(file);
        AddQuadTile(file, "good");
        change(AddQuadTile(file, "bad"));
        return ModelBytes(file);
    };
    std::vector<unsigned char> pastTheBytes = terrainBytes([](NWN2::TRRN&) {});
    {
        // The second tile's vertex count (at 400 in the packet) claims more
        // vertices than the file has bytes. Its offset is in table entry 1
        // (after the signature, version and count: type, then offset).
        uint32_t second = 0;
        std::memcpy(&second, &pastTheBytes[12 + 8 + 4], 4);
        const uint32_t huge = 0x01000000;
        std::memcpy(&pastTheBytes[second + 400], &huge, 4);
    }
    NWN2::MDBFile model;
    AddTriangleMesh<NWN2::RIGD>(model, "Crate");

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<const char*> said;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"counts past the bytes",
         pastTheBytes,
         {"Invalid File Header for file:", "tile.trx", "count too large", "packet 1 (TRRN)"}},
        {"blank texture name",
         terrainBytes([](NWN2::TRRN& t) { std::strcpy(t.Textures[3].data(), "   "); }),
         {"Invalid terrain in file:", "tile.trx", "blanks only", "\"bad\"", "field Textures", "item 3"}},
        {"position not a number",
         terrainBytes([&](NWN2::TRRN& t) { t.Verts[2].Position.y = nan; }),
         {"Invalid terrain in file:", "not a finite number", "Position", "item 2"}},
        {"tint not a number",
         terrainBytes([&](NWN2::TRRN& t) { t.TexColor[0].x = nan; }),
         {"Invalid terrain in file:", "not a finite number", "TexColor"}},
        {"a model's version", ModelBytes(model), {"Unknown File Version (1.12) expecting (2.3)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(dir / "tile.trx", c.bytes);
        const auto errors = ImportPath((dir / "tile.trx").string());
        ASSERT_EQ(errors.size(), 1u);
        for (const char* part : c.said)
            EXPECT_NE(errors[0].find(part), std::string::npos) << part << " in: " << errors[0];
        EXPECT_TRUE(Nodes().empty());
    }
}

// Tiles without a face (none at all, or none within their vertices) would be
// nodes without a mesh: they are left out with one warning counting them.
TEST_F(ImportTest, TilesWithoutFacesAreLeftOutAndSaidOnce) {
    {
        NWN2::MDBFile file;
        MakeTerrainFile(file);
        AddTile(file, "empty1", {"", "", "", "", "", ""});
        AddQuadTile(file, "kept");
        NWN2::TRRN& outside = AddTile(file, "empty2", {"", "", "", "", "", ""});
        outside.Verts = {TileVertex({0, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 0})};
        outside.Faces = {{{0, 1, 2}}};
        ui.log.clear();
        ASSERT_EQ(ImportModel(file, "area.trx"), std::vector<std::string>{});
        const auto nodes = Nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(std::string(nodes[0]->GetName()), "kept");
        std::size_t said = 0;
        for (const auto& line : ui.log)
            if (line.kind == LogKind::Warning &&
                line.text.find("area.trx: 2 terrain tiles without faces are left out") != std::string::npos)
                ++said;
        EXPECT_EQ(said, 1u);
    }
}

// A file with more tiles than a scene holds is refused before anything is
// built, naming the first tile past the limit.
TEST_F(ImportTest, MoreTilesThanASceneHoldsAreRefused) {
    {
        NWN2::MDBFile file;
        MakeTerrainFile(file);
        for (std::size_t i = 0; i <= tarnwick::platform::limits::kMaxSceneNodes; ++i) {
            NWN2::TRRN& t =
                AddTile(file, i == tarnwick::platform::limits::kMaxSceneNodes ? "last" : "t", {"", "", "", "", "", ""});
            t.Verts = {TileVertex({0, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 0}),
                       TileVertex({1, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {1, 0}),
                       TileVertex({0, 1, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 1})};
            t.Faces = {{{0, 1, 2}}};
        }
        const auto errors = ImportModel(file, "huge.trx");
        ASSERT_EQ(errors.size(), 1u);
        for (const char* part : {"Invalid terrain in file:", "huge.trx", "too large", "more terrain tiles than a scene",
                                 "32768", "packet 32768 (TRRN)", "\"last\""})
            EXPECT_NE(errors[0].find(part), std::string::npos) << part << " in: " << errors[0];
        EXPECT_TRUE(Nodes().empty());
    }
}

// Many small tiles cost far more built than their bytes in the file: past
// the run's memory budget the file is refused before the first is built.
TEST_F(ImportTest, TilesPastTheMemoryBudgetAreRefused) {
    NWN2::MDBFile file;
    MakeTerrainFile(file);
    for (int i = 0; i < 9000; ++i) {
        NWN2::TRRN& t = AddTile(file, "small", {"", "", "", "", "", ""});
        t.Verts = {TileVertex({0, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 0}),
                   TileVertex({1, 0, 0}, {0, 0, 1}, {255, 0, 0, 0}, {1, 0}),
                   TileVertex({0, 1, 0}, {0, 0, 1}, {255, 0, 0, 0}, {0, 1})};
        t.Faces = {{{0, 1, 2}}};
    }
    const auto errors = ImportModel(file, "many.trx");
    ASSERT_EQ(errors.size(), 1u);
    for (const char* part : {"Invalid terrain in file:", "many.trx", "too large",
                             "more than the memory a file of its size may take", "\"small\""})
        EXPECT_NE(errors[0].find(part), std::string::npos) << part << " in: " << errors[0];
    EXPECT_TRUE(Nodes().empty());
}
