// What the packets become: meshes with their texture coordinates, normals,
// clean-up and weld; materials and their tags; walk meshes by surface type;
// attachment helpers; skinned meshes with their skeleton name.
#include "ImportTestSupport.h"

#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "common/WalkSurface.h"

#include <cmath>

using namespace tarnwick::test;

namespace {

// Fills model packets in memory, writes them out as a model file, runs the importer on it and
// inspects the nodes, meshes, materials and properties that appear in the scene. Options are set
// before the import they are meant for and stay set during a test, so loops set again the ones
// their cases vary. A second import within a test follows a scene reset, since nodes from the
// first would otherwise still be counted. The cast to a standard material is unchecked, so it
// suits only nodes known to carry one.
StdMat2* StdMtlOf(INode* node) { return static_cast<StdMat2*>(node->GetMtl()); }

} // namespace

TEST_F(ImportTest, MeshTexcoordsFlipAndPositionsScaleButNormalsDoNot) {
    struct Case {
        int flipUV;
        int enableScale;
        float scaleFactor;
        float position[3];
        float v;
    };
    // The scale factor is a percentage: 250 turns (1,2,3) into (2.5,5,7.5), and 1 turns it into
    // hundredths. With scaling off, the 250 has no effect. Flipping negates the v coordinate, so
    // 0.75 becomes -0.75 and not 0.25.
    const Case cases[] = {
        {1, 1, 100.0f, {1, 2, 3}, -0.75f},           {0, 1, 100.0f, {1, 2, 3}, 0.75f},
        {1, 1, 250.0f, {2.5f, 5, 7.5f}, -0.75f},     {1, 0, 250.0f, {1, 2, 3}, -0.75f},
        {1, 1, 1.0f, {0.01f, 0.02f, 0.03f}, -0.75f}, // the library's default: a hundredth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scaleFactor);
        SCOPED_TRACE(c.flipUV);
        scene.Reset();
        SetImportOption(ImportParam::flipUV, c.flipUV);
        SetImportOption(ImportParam::enableScale, c.enableScale);
        SetImportOption(ImportParam::scaleFactor, c.scaleFactor);
        NWN2::MDBFile file;
        auto& rigd = AddTriangleMesh<NWN2::RIGD>(file, "Crate");
        rigd.Verts[0].Position = {1, 2, 3};
        rigd.Verts[0].UVW = {0.25f, 0.75f, 0};
        rigd.Verts[0].Normal = {0, 0.6f, 0.8f};
        WriteAll(dir / "m.mdb", ModelBytes(file));
        NWN2Import().DoImport((dir / "m.mdb").string().c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ip().GetRootNode()->NumberOfChildren(), 1);
        Mesh& m = MeshOf(ip().GetRootNode()->GetChildNode(0));
        EXPECT_NEAR(m.getVert(0).x, c.position[0], 1e-6f);
        EXPECT_NEAR(m.getVert(0).y, c.position[1], 1e-6f);
        EXPECT_NEAR(m.getVert(0).z, c.position[2], 1e-6f);
        EXPECT_EQ(m.getTVert(0), Point3(0.25f, c.v, 0.0f));
        ASSERT_NE(m.GetSpecifiedNormals(), nullptr);
        // The stored normal has length 1 and must arrive untouched; a factor of 250 applied to it
        // would give (0,1.5,2).
        EXPECT_EQ(m.GetSpecifiedNormals()->GetNormal(0, 0), Point3(0.0f, 0.6f, 0.8f));
    }
}

TEST_F(ImportTest, MeshKeepsOrderDropsBadFacesAndWelds) {
    NWN2::MDBFile file;
    auto& rigd = AddPacket<NWN2::RIGD>(file, "A_name_of_exactly_32_characters!");
    rigd.Verts.resize(5);
    // Vertices 1 and 4 lie 0.000001 apart, a tenth of the default weld limit, and have different
    // texture coordinates.
    const NWN2::Point3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0.000001f, 0}};
    for (int i = 0; i < 5; ++i) {
        rigd.Verts[static_cast<size_t>(i)].Position = positions[i];
        rigd.Verts[static_cast<size_t>(i)].Normal = {0, 0, 1};
        rigd.Verts[static_cast<size_t>(i)].UVW = {0.1f * static_cast<float>(i), 0, 0};
    }
    // The first and last faces are valid, the middle two are not. The last one uses vertex 4, so
    // the weld has to redirect it to the merged vertex.
    rigd.Faces = {{{0, 1, 2}}, {{0, 0, 1}}, {{0, 1, 7}}, {{2, 4, 3}}};
    // Without the weld the vertex count and indices can be compared directly with the packet.
    SetImportOption(ImportParam::enableWeld, 0);
    ASSERT_TRUE(ImportModel(file).empty());
    INode* node = Only();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetName(), "A_name_of_exactly_32_characters!");
    {
        Mesh& m = MeshOf(node);
        EXPECT_EQ(m.getNumVerts(), 5);
        ASSERT_EQ(m.getNumFaces(), 2); // (0,0,1) repeats a vertex, (0,1,7) leaves the list
        EXPECT_EQ(m.faces[0].v[2], 2u);
        // The second face kept is the fourth in the packet, which shows that the survivors stay in
        // order.
        EXPECT_EQ(m.faces[1].v[0], 2u);
        // Texture faces and normal faces run parallel to the mesh faces, so a dropped face has to
        // be missing from all three lists.
        EXPECT_EQ(m.getNumTVFaces(), 2);
        EXPECT_EQ(m.GetSpecifiedNormals()->GetNumFaces(), 2);
        EXPECT_FALSE(m.faces[0].Hidden());
        EXPECT_EQ(m.faces[0].getEdgeVis(2), EDGE_VIS);
    }

    // With the weld (default limit 0.00001) vertices 1 and 4 become one.
    scene.Reset();
    SetImportOption(ImportParam::enableWeld, 1);
    WriteAll(dir / "w.mdb", ModelBytes(file));
    NWN2Import().DoImport((dir / "w.mdb").string().c_str(), &imp(), &ip(), TRUE);
    ASSERT_EQ(ip().GetRootNode()->NumberOfChildren(), 1);
    Mesh& welded = MeshOf(ip().GetRootNode()->GetChildNode(0));
    EXPECT_EQ(welded.getNumVerts(), 4);
    // Both faces survive: (2,4,3) now uses vertex 1 in place of 4 and still has three different
    // corners.
    EXPECT_EQ(welded.getNumFaces(), 2);
}

TEST_F(ImportTest, AutoSmoothFollowsItsOption) {
    NWN2::MDBFile file;
    auto& rigd = AddPacket<NWN2::RIGD>(file, "Fold");
    // Two triangles meeting at 90 degrees along the edge (0, 1).
    rigd.Verts.resize(4);
    rigd.Verts[1].Position = {1, 0, 0};
    rigd.Verts[2].Position = {0, 1, 0};
    rigd.Verts[3].Position = {0, 0, 1};
    // The faces run along the shared edge in opposite directions, so they are wound consistently
    // and their normals (0,0,1) and (0,1,0) are 90 degrees apart.
    rigd.Faces = {{{0, 1, 2}}, {{1, 0, 3}}};
    // A limit of 100 degrees lies above the 90 of the fold, so the two faces must be smoothed
    // together.
    SetImportOption(ImportParam::autoSmoothAngle, 100.0f);
    ASSERT_TRUE(ImportModel(file).empty());
    Mesh& m = MeshOf(Only());
    // Smoothing groups are bit masks; two faces are smooth across their edge when they share at
    // least one bit.
    EXPECT_NE(m.faces[0].smGroup & m.faces[1].smGroup, 0u);
}

TEST_F(ImportTest, MaterialFlagsBecomeTags) {
    struct Case {
        uint32_t flags;
        std::vector<std::pair<const char*, std::string>> tags;
    };
    // With no flag set, "trans", "alphablend" and "addblend" are written as 0, while the other
    // tags are left out. 0x11 has bits 0x01 and 0x10, which give Alpha_Test and Cutscene_Mesh.
    // 0xfe has all of the low eight bits except 0x01, so "trans" alone stays 0.
    const Case cases[] = {
        {0x00,
         {{"UIFlag", "None"},
          {"trans", "0"},
          {"alphablend", "0"},
          {"addblend", "0"},
          {"envmap", "<missing>"},
          {"head", "<missing>"},
          {"nolight", "<missing>"},
          {"nocast", "<missing>"},
          {"projtexture", "<missing>"}}},
        {0x11, {{"UIFlag", "Alpha_Test | Cutscene_Mesh"}, {"trans", "1"}, {"head", "1"}, {"envmap", "<missing>"}}},
        {0x101, {{"UIFlag", "Alpha_Test|0x100"}, {"trans", "1"}}}, // reads back as 0x101
        {0xfe,
         {{"trans", "0"},
          {"alphablend", "1"},
          {"addblend", "1"},
          {"envmap", "1"},
          {"head", "1"},
          {"nolight", "1"},
          {"nocast", "1"},
          {"projtexture", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        scene.Reset();
        NWN2::MDBFile file;
        AddTriangleMesh<NWN2::RIGD>(file, "Mesh").Mtl.uiFlags = c.flags;
        // Walk meshes carry the same flags field, so both nodes are checked against the same list
        // of tags.
        AddPacket<NWN2::WALK>(file, "Walk").uiFlags = c.flags;
        WriteAll(dir / "m.mdb", ModelBytes(file));
        NWN2Import().DoImport((dir / "m.mdb").string().c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ip().GetRootNode()->NumberOfChildren(), 2);
        for (int n = 0; n < 2; ++n)
            for (const auto& [key, value] : c.tags)
                EXPECT_EQ(Prop(ip().GetRootNode()->GetChildNode(n), key), value) << key;
    }
}

TEST_F(ImportTest, MaterialBlockBecomesAStandardMaterialWithGameTextures) {
    NWN2::MDBFile file;
    auto& rigd = AddTriangleMesh<NWN2::RIGD>(file, "Rock");
    std::strcpy(rigd.Mtl.DiffuseMap, "rock01");
    rigd.Mtl.Kd = {0.5f, 0.25f, 0.125f};
    rigd.Mtl.Ks = {0.9f, 0.8f, 0.7f};
    rigd.Mtl.specularPower = 50;
    rigd.Mtl.specularValue = 0.3f;
    auto& bumpy = AddTriangleMesh<NWN2::RIGD>(file, "Bumpy");
    std::strcpy(bumpy.Mtl.NormalMap, "bumpy_n");
    std::strcpy(bumpy.Mtl.TintMap, "bumpy_t");
    std::strcpy(bumpy.Mtl.GlowMap, "bumpy_g");
    // With this option on, the normal texture is expected inside a bump map instead of directly in
    // the slot.
    SetImportOption(ImportParam::normalBump, 1);
    ASSERT_TRUE(ImportModel(file).empty());
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);

    StdMat2* rock = StdMtlOf(nodes[0]);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(std::string(rock->GetName().data()), "Rock");
    EXPECT_EQ(rock->GetDiffuse(0), Color(0.5f, 0.25f, 0.125f));
    // The packet's diffuse colour is used for ambient as well.
    EXPECT_EQ(rock->GetAmbient(0), Color(0.5f, 0.25f, 0.125f));
    EXPECT_EQ(rock->GetSpecular(0), Color(0.9f, 0.8f, 0.7f));
    // The power is divided by 100, so 50 becomes 0.5, while the specular value of 0.3 is passed on
    // as it is.
    EXPECT_FLOAT_EQ(rock->GetShininess(0), 0.5f);
    EXPECT_FLOAT_EQ(rock->GetShinStr(0), 0.3f);
    auto* diffuse = static_cast<BitmapTex*>(rock->GetSubTexmap(1));
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(std::string(diffuse->GetName().data()), "rock01");
    // The extension is added to the file name only; the texture itself keeps the bare name from
    // the packet.
    EXPECT_EQ(std::string(diffuse->GetMapName()), "rock01.dds");
    // These are the slots that glow, tint and normal maps take on the second mesh. The first names
    // none of them, so the slots must stay empty instead of holding textures without a file.
    for (int slot : {5, 7, 8})
        EXPECT_EQ(rock->GetSubTexmap(slot), nullptr) << slot;

    StdMat2* bumpyMtl = StdMtlOf(nodes[1]);
    ASSERT_NE(bumpyMtl, nullptr);
    Texmap* bump = bumpyMtl->GetSubTexmap(8);
    ASSERT_NE(bump, nullptr);
    EXPECT_EQ(bump->ClassID(), Class_ID(0x243e22c6, 0x63f6a014));
    EXPECT_EQ(std::string(bump->GetName().data()), "bumpy_n");
    // The bitmap sits one level down, inside the bump map, and has its own file name.
    auto* normal = static_cast<BitmapTex*>(bump->GetSubTexmap(0));
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(std::string(normal->GetMapName()), "bumpy_n.dds");
    ASSERT_NE(bumpyMtl->GetSubTexmap(7), nullptr);
    EXPECT_EQ(std::string(static_cast<BitmapTex*>(bumpyMtl->GetSubTexmap(7))->GetMapName()), "bumpy_t.dds");
    ASSERT_NE(bumpyMtl->GetSubTexmap(5), nullptr);
    EXPECT_EQ(std::string(static_cast<BitmapTex*>(bumpyMtl->GetSubTexmap(5))->GetMapName()), "bumpy_g.dds");
}

TEST_F(ImportTest, WalkMeshFacesCarryTheirSurfaceAndDeepVerticesRise) {
    NWN2::MDBFile file;
    auto& walk = AddPacket<NWN2::WALK>(file, "Floor_W");
    // The first vertex sits at -1000000, the depth the trim lifts. The second is one unit higher
    // and must stay, as must the third at -7, although both lie below a limit of -5.
    walk.Verts = {{0, 0, -1000000.0f}, {1, 0, -999999.0f}, {0, 1, -7.0f}, {1, 1, 0}};
    const uint32_t flags[] = {0x0000, 0x0001, 0x0009, 0x0011, 0x0031, 0x2001};
    // Expected material IDs, in the order of the flags. 0x0001 and 0x0009 both give 1, so bit
    // 0x0008 does not affect the choice. 0x0031 gives 3 and not the 2 of 0x0011, although it
    // contains the same bits.
    const int ids[] = {0, 1, 1, 2, 3, 11};
    // The faces share their corners and differ in flags alone. They must all be kept even though
    // they cover one another.
    for (uint32_t f : flags)
        walk.Faces.push_back({{0, 1, 2}, f});
    walk.Faces.push_back({{0, 0, 2}, 0x0009}); // degenerate: dropped

    struct Case {
        int trim;
        float limit;
        float opacity;
        float deepZ;
        float shownOpacity;
    };
    // The second case turns the trim off, so the deep vertex stays where it was. The third asks
    // for opacity 0 and expects 1, so zero does not make the walk mesh invisible.
    const Case cases[] = {
        {1, -5.0f, 0.5f, -5.0f, 0.5f},
        {0, -5.0f, 0.25f, -1000000.0f, 0.25f},
        {1, -20.0f, 0.0f, -20.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        scene.Reset();
        SetImportOption(ImportParam::trimWalkmesh, c.trim);
        SetImportOption(ImportParam::walkmeshLimit, c.limit);
        SetImportOption(ImportParam::walkmeshOpacity, c.opacity);
        // A factor of 100 leaves coordinates as stored, so the depths can be compared with the
        // packet.
        SetImportOption(ImportParam::scaleFactor, 100.0f);
        WriteAll(dir / "w.mdb", ModelBytes(file));
        NWN2Import().DoImport((dir / "w.mdb").string().c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ip().GetRootNode()->NumberOfChildren(), 1);
        INode* node = ip().GetRootNode()->GetChildNode(0);
        Mesh& m = MeshOf(node);
        EXPECT_FLOAT_EQ(m.getVert(0).z, c.deepZ);
        EXPECT_FLOAT_EQ(m.getVert(1).z, -999999.0f);
        EXPECT_FLOAT_EQ(m.getVert(2).z, -7.0f);
        // Seven faces went in; the one that repeats a corner is gone, and the rest still line up
        // with the expected IDs.
        ASSERT_EQ(m.getNumFaces(), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m.faces[static_cast<size_t>(i)].matID, ids[i]) << i;
        EXPECT_EQ(m.getNumTVerts(), 0);
        EXPECT_EQ(m.GetSpecifiedNormals(), nullptr);

        auto* multi = static_cast<MultiMtl*>(node->GetMtl());
        ASSERT_NE(multi, nullptr);
        ASSERT_EQ(multi->ClassID(), MULTI_CLASS_ID);
        EXPECT_EQ(std::string(multi->GetName().data()), "Floor_W");
        // Material IDs run from 0 to 11, so twelve slots are needed for face IDs to index them
        // directly.
        ASSERT_EQ(multi->NumSubMtls(), 12);
        for (const WalkSurface& row : kWalkSurfaces) {
            SCOPED_TRACE(row.subName);
            // The slot is looked up by the row's material ID, not by its position in the table.
            auto* sub = static_cast<StdMat2*>(multi->GetSubMtl(row.materialId));
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(std::string(sub->GetName().data()), row.materialName);
            EXPECT_EQ(std::string(multi->GetSubMtlSlotName(row.materialId).data()), row.subName);
            EXPECT_EQ(sub->GetDiffuse(0), Color(row.colour[0], row.colour[1], row.colour[2]));
            EXPECT_TRUE(sub->GetFaceted());
            EXPECT_FLOAT_EQ(sub->GetOpacity(0), c.shownOpacity);
        }
    }
}

TEST_F(ImportTest, AttachmentsArePlacedAsStoredWhateverTheScale) {
    NWN2::MDBFile file;
    auto& hook = AddPacket<NWN2::HOOK>(file, "HP_Hand_R");
    hook.Position = {1, 2, 3};
    auto& hair = AddPacket<NWN2::HAIR>(file, "Head_Hair");
    hair.Position = {0, 0, 1.5f};
    // Together with the row below, a quarter turn about z; the third row is left at its default,
    // expected as (0,0,1).
    hair.Orientation.rows[0] = {0, 1, 0};
    hair.Orientation.rows[1] = {-1, 0, 0};
    hair.Value = 2;
    // Applied to the helpers, this factor would move the hook to (2.5,5,7.5); the checks expect
    // the stored (1,2,3).
    SetImportOption(ImportParam::scaleFactor, 250.0f);
    ASSERT_TRUE(ImportModel(file).empty());
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);

    EXPECT_STREQ(nodes[0]->GetName(), "HP_Hand_R");
    const Matrix3 tm = nodes[0]->GetNodeTM(0);
    EXPECT_EQ(tm.GetRow(0), Point3(1, 0, 0));
    EXPECT_EQ(tm.GetRow(1), Point3(0, 1, 0));
    EXPECT_EQ(tm.GetRow(2), Point3(0, 0, 1));
    // Row 3 of the matrix holds the position; the rows above it are the axes.
    EXPECT_EQ(tm.GetRow(3), Point3(1, 2, 3));
    Object* helper = nodes[0]->GetObjectRef();
    ASSERT_NE(helper, nullptr);
    EXPECT_EQ(helper->ClassID(), Class_ID(0x2013, 0));
    IParamBlock2* block = helper->GetParamBlock(0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetInt(1), 1);
    EXPECT_EQ(block->GetInt(2), 1);
    EXPECT_EQ(block->GetInt(3), 0);
    EXPECT_FLOAT_EQ(block->GetFloat(0), 1.0f);

    // A turned helper keeps its rows within a rounding of the host's
    // rotation store.
    const Matrix3 hairTm = nodes[1]->GetNodeTM(0);
    const Point3 want[] = {{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.5f}};
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(hairTm.GetRow(r).x, want[r].x, 1e-6f) << r;
        EXPECT_NEAR(hairTm.GetRow(r).y, want[r].y, 1e-6f) << r;
        EXPECT_NEAR(hairTm.GetRow(r).z, want[r].z, 1e-6f) << r;
    }
    // The hair flag goes where the exporter reads it; the panel's own
    // "flag" key is not written.
    EXPECT_EQ(Prop(nodes[1], "flag"), "<missing>");
    // The packet's value 2 is written by its name. The hook has no such value, so it gets no tag.
    EXPECT_EQ(Prop(nodes[1], "HairFlag"), "PonyTail");
    EXPECT_EQ(Prop(nodes[0], "HairFlag"), "<missing>");
}

TEST_F(ImportTest, HairAndHelmFlagsBecomeTextTheExporterReadsBack) {
    // The first field selects the packet type, and with it the property key and the table of names
    // used for reading back.
    struct Case {
        bool hair;
        int32_t value;
        const char* text;
    };
    // Named values by name; values the table has no name for in decimal, so
    // that they read back as the same number (the table's hexadecimal form
    // of 26, "1a", would read back as 1).
    const Case cases[] = {
        {true, 0, "Low"}, {true, 3, "3"}, {true, 26, "26"}, {false, 3, "Head_Hidden"}, {false, 4, "4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        scene.Reset();
        NWN2::MDBFile file;
        if (c.hair)
            AddPacket<NWN2::HAIR>(file, "Head_Hair").Value = c.value;
        else
            AddPacket<NWN2::HELM>(file, "Head_Helm").Value = c.value;
        ASSERT_TRUE(ImportModel(file).empty());
        const auto nodes = Nodes();
        ASSERT_EQ(nodes.size(), 1u);
        const std::string text = Prop(nodes[0], c.hair ? "HairFlag" : "HelmFlag");
        EXPECT_EQ(text, c.text);
        // Parses the text with the same table of names, so a value must survive the round trip
        // whether it was written as a name or as a number.
        EXPECT_EQ(ParseNamedValue(text.c_str(), c.hair ? NWN2::HairFlagNames : NWN2::HelmFlagNames), c.value);
    }
}

TEST_F(ImportTest, SkinnedMeshesNameTheirSkeletonUnlessBonesAreOff) {
    for (int bones : {1, 0}) {
        SCOPED_TRACE(bones);
        scene.Reset();
        SetImportOption(ImportParam::enableBones, bones);
        NWN2::MDBFile file;
        std::strcpy(AddTriangleMesh<NWN2::SKIN>(file, "Body").Skeleton, "P_HHM_skel");
        WriteAll(dir / "s.mdb", ModelBytes(file));
        NWN2Import().DoImport((dir / "s.mdb").string().c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ip().GetRootNode()->NumberOfChildren(), 1);
        INode* node = ip().GetRootNode()->GetChildNode(0);
        EXPECT_EQ(Prop(node, "type"), "SKIN");
        // With bones off the skeleton name is left out, while the type tag and the mesh are the
        // same in both runs.
        EXPECT_EQ(Prop(node, "skelfile"), bones ? "P_HHM_skel" : "<missing>");
        EXPECT_EQ(MeshOf(node).getNumFaces(), 1);
    }
}
