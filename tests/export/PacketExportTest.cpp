// Skins, walk meshes, collision spheres, attachment points, material blocks
// and flags, as the exporter writes them from scenes built through the host.
#include "ExportTestSupport.h"

#include "export/MaterialExport.h"
#include "format/NodeTags.h"
#include "host/INode.h"
#include "host/Tab.h"
#include "common/NodeTagAccess.h"
#include "common/WalkSurface.h"

#include <cmath>

using namespace tarnwick::test;

namespace {

using PacketExport = ExportTest;

// Copies the two parallel lists into host tabs and binds them to one vertex; weights[i] belongs to
// bones[i]. ASSERT_TRUE returns from this helper only, so after a refused AddWeights the failure
// is recorded but the calling test carries on.
void SetWeights(SkinModifier* skin, INode* node, int vertex, const std::vector<INode*>& bones,
                const std::vector<float>& weights) {
    Tab<INode*> boneTab;
    Tab<float> weightTab;
    for (INode* b : bones)
        boneTab.Append(b);
    for (float w : weights)
        weightTab.Append(w);
    ASSERT_TRUE(skin->AddWeights(node, vertex, boneTab, weightTab));
}

// Follows one skinned quad through an export: two material ids split it into two packets, and
// vertices 0, 1 and 2 carry two, six and no influences, to cover weights kept as given, weights
// cut to four, and an unbound vertex.
TEST_F(PacketExport, SkinWeightsBoneIndicesAndSkeleton) {
    std::vector<INode*> bones;
    // No value equals its bone's position in the list (bone 0 has 30, bone 1 has 2, bone 2 has 3),
    // so writing list positions in place of the tagged indices would fail the checks below.
    const int boneIndex[] = {30, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        INode* bone = AddPointHelper(("Bone" + std::to_string(i)).c_str());
        bone->SetUserPropInt(NWN2::Tags::MDBBoneIndex, boneIndex[i]);
        bones.push_back(bone);
    }
    // Has no MDBBoneIndex on purpose. It shares the weight 0.1 with bones[1] on vertex 1 and comes
    // later, so it should lose the tie and its lack of an index never reaches the packet.
    INode* noIndex = AddPointHelper("NoIndex");
    bones.push_back(noIndex);

    SkinModifier* skin = nullptr;
    Mesh quad = QuadMesh();
    // The quad's two faces now use different sub-materials, which is what yields two SKIN packets,
    // named with the suffixes A and B.
    quad.faces[1].setMatID(1);
    INode* body = AddSkinned("Body", quad, bones, &skin);
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(2);
    multi->SetSubMtl(0, NewDefaultStdMat());
    multi->SetSubMtl(1, NewDefaultStdMat());
    body->SetMtl(multi);
    // Both skeleton tags are set with different values; the packets must show the SkelFile one, so
    // SkelFile ranks above Skeleton.
    body->SetUserPropString(NWN2::Tags::Skeleton, "other");
    body->SetUserPropString(NWN2::Tags::SkelFile, "c_human_skel_with_a_very_long_name_indeed");
    // Sums to 0.8. A sum below 1 with no influence dropped is not scaled up, hence the exact
    // comparisons with 0.3f and 0.5f further down.
    SetWeights(skin, body, 0, {bones[0], bones[1]}, {0.3f, 0.5f});
    // Six influences for four places. Ranked by weight they are 0.3 (index 3), 0.25 (index 6), 0.2
    // (index 4), then the earlier 0.1 (index 2); the other 0.1 and the 0.05 drop out.
    SetWeights(skin, body, 1, {bones[1], bones[2], bones[3], bones[4], bones[5], noIndex},
               {0.1f, 0.3f, 0.2f, 0.05f, 0.25f, 0.1f});

    ExportedModel file = Export();
    auto skins = PacketsOf<NWN2::SKIN>(file, "SKIN");
    ASSERT_EQ(skins.size(), 2u);
    EXPECT_STREQ(skins[0]->Name, "BodyA");
    EXPECT_STREQ(skins[1]->Name, "BodyB");
    for (auto* s : skins)
        EXPECT_STREQ(s->Skeleton, "c_human_skel_with_a_very_long_na"); // first 32

    // Packet 0 holds face 0: host vertices 0, 1, 2 as packet vertices 0, 1, 2.
    const NWN2::SVERT& v0 = skins[0]->Verts[0];
    EXPECT_EQ(v0.BoneWeights.x, 0.3f);
    EXPECT_EQ(v0.BoneWeights.y, 0.5f);
    EXPECT_EQ(v0.BoneWeights.z, 0.0f);
    EXPECT_EQ(v0.BoneWeights.w, 0.0f);
    EXPECT_EQ(v0.BoneIndex[0], 30);
    EXPECT_EQ(v0.BoneIndex[1], 2);
    EXPECT_EQ(v0.BoneIndex[2], 0);

    const NWN2::SVERT& v1 = skins[0]->Verts[1];
    // Only the four kept weights count, 0.85 in all, so the first becomes 0.3 / 0.85, about 0.353.
    // They are added largest first, and EXPECT_FLOAT_EQ allows for the rounding of the division.
    const float sum = 0.3f + 0.25f + 0.2f + 0.1f;
    EXPECT_FLOAT_EQ(v1.BoneWeights.x, 0.3f / sum);
    EXPECT_FLOAT_EQ(v1.BoneWeights.y, 0.25f / sum);
    EXPECT_FLOAT_EQ(v1.BoneWeights.z, 0.2f / sum);
    EXPECT_FLOAT_EQ(v1.BoneWeights.w, 0.1f / sum);
    const std::uint8_t expected[] = {3, 6, 4, 2}; // the first 0.1 (bone index 2) wins the tie
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(v1.BoneIndex[j], expected[j]) << j;

    // BoneCount is a constant 4 rather than the number of bones used: vertex 0 has two influences
    // and vertex 2 none, yet both must hold 4.
    for (auto* s : skins)
        for (const auto& v : s->Verts)
            EXPECT_EQ(v.BoneCount, 4.0f);
    // Unweighted vertex 2 keeps zero weights.
    EXPECT_EQ(skins[0]->Verts[2].BoneWeights.x, 0.0f);
}

// Builds a multi-material with one entry for each row of kWalkSurfaces, placed at the row's
// materialId. The sub-material's own name and the slot name are both set, so a test can override
// one and leave the other.
MultiMtl* WalkMaterial() {
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(0);
    for (const WalkSurface& row : kWalkSurfaces) {
        StdMat2* sub = NewDefaultStdMat();
        sub->SetName(row.materialName);
        multi->SetSubMtlAndName(row.materialId, sub, row.subName);
    }
    return multi;
}

// Makes one face per id, in order, so the exported flags can be compared with the id list position
// by position. Neighbouring faces share vertices: n faces take n + 2, and face f uses f, f + 1 and
// f + 2. Five ids give seven vertices, in pairs along x, each 1 lower than the last.
Mesh WalkStrip(const std::vector<int>& materialIds) {
    Mesh m;
    const int faces = static_cast<int>(materialIds.size());
    m.setNumVerts(faces + 2);
    for (int i = 0; i < faces + 2; ++i)
        m.setVert(i, static_cast<float>(i / 2), static_cast<float>(i % 2), -static_cast<float>(i));
    m.setNumFaces(faces);
    for (int f = 0; f < faces; ++f) {
        m.faces[f].setVerts(f, f + 1, f + 2);
        m.faces[f].setMatID(static_cast<MtlID>(materialIds[f]));
    }
    return m;
}

TEST_F(PacketExport, WalkFlagsFromMaterialIds) {
    AddMesh("Surface_W", WalkStrip({0, 1, 11, 14, 3}))->SetMtl(WalkMaterial());

    MultiMtl* custom = WalkMaterial();
    // The slot name changes while the sub-material's own name stays, and the slot name wins: slot
    // 3 yields 3 instead of 0x0021 and slot 1 yields 0 instead of 0x0009. Slot 2 is untouched and
    // keeps 0x0011.
    custom->SetSubMtlName(3, "0x40");
    custom->SetSubMtlName(1, "0xFF");
    AddMesh("Custom_W", WalkStrip({3, 1, 2}))->SetMtl(custom);

    // A single material whose name is no surface: both faces get 0, although ids 1 and 2 would
    // pick surfaces in a walk multi-material.
    AddMesh("Plain_W", WalkStrip({1, 2}))->SetMtl(NewDefaultStdMat());

    ExportedModel file = Export();
    auto walks = PacketsOf<NWN2::WALK>(file, "WALK");
    ASSERT_EQ(walks.size(), 3u);
    auto flags = [](NWN2::WALK* w) {
        std::vector<std::uint32_t> out;
        for (const auto& f : w->Faces)
            out.push_back(f.flags);
        return out;
    };
    EXPECT_EQ(flags(walks[0]), (std::vector<std::uint32_t>{0x0000, 0x0009, 0x2001, 0x0000, 0x0021}));
    EXPECT_EQ(flags(walks[1]), (std::vector<std::uint32_t>{3, 0, 0x0011}));
    EXPECT_EQ(flags(walks[2]), (std::vector<std::uint32_t>{0, 0}));
    // Every host vertex and face, indices as they are.
    EXPECT_EQ(walks[0]->Verts.size(), 7u);
    // Face 2 of the strip was built on vertices 2, 3 and 4; the same numbers in the packet show
    // that vertices were neither merged nor reordered.
    EXPECT_EQ(walks[0]->Faces[2].v[0], 2);
    EXPECT_EQ(walks[0]->Faces[2].v[2], 4);
}

// A walk material named after a surface gives that surface whatever its
// slot; a one-material walk mesh takes its material's name; other names
// keep the slot number.
TEST_F(PacketExport, WalkSurfacesFollowMaterialNames) {
    MultiMtl* reordered = NewDefaultMultiMtl();
    reordered->SetNumSubMtls(3);
    // Grass sits in slot 0 and walkstone in slot 1, away from their usual numbers 2 and 3, so a
    // lookup by slot would give other flags. Rubble names no surface. The lower-case walkstone,
    // like PUDDLES below, also checks that case is ignored.
    const char* names[] = {"Grass", "walkstone", "Rubble"};
    for (int k = 0; k < 3; ++k) {
        StdMat2* sub = NewDefaultStdMat();
        sub->SetName(names[k]);
        reordered->SetSubMtlAndName(k, sub, TSTR(names[k]));
    }
    AddMesh("Reordered_W", WalkStrip({0, 1, 2}))->SetMtl(reordered);
    // Each mesh has one plain material and faces with ids 0 and 3. Both faces must get the same
    // flags, since the name decides for the whole mesh and the ids play no part.
    for (const char* name : {"PUDDLES", "Dirt", "Marble"}) {
        StdMat2* single = NewDefaultStdMat();
        single->SetName(name);
        AddMesh((std::string(name) + "_W").c_str(), WalkStrip({0, 3}))->SetMtl(single);
    }

    ExportedModel file = Export();
    auto walks = PacketsOf<NWN2::WALK>(file, "WALK");
    ASSERT_EQ(walks.size(), 4u);
    auto flags = [](NWN2::WALK* w) {
        std::vector<std::uint32_t> out;
        for (const auto& f : w->Faces)
            out.push_back(f.flags);
        return out;
    };
    EXPECT_EQ(flags(walks[0]), (std::vector<std::uint32_t>{0x0011, 0x0021, 0x0011})); // slot 2: Grass by number
    EXPECT_EQ(flags(walks[1]), (std::vector<std::uint32_t>{0x2001, 0x2001}));
    EXPECT_EQ(flags(walks[2]), (std::vector<std::uint32_t>{0x0009, 0x0009}));
    EXPECT_EQ(flags(walks[3]), (std::vector<std::uint32_t>{0, 0})); // no surface name: NoWalk, as before
}

TEST_F(PacketExport, WalkMeshDepthLimit) {
    Mesh m;
    // Picked around the two limits: -4.9 lies just above the -5 trim limit, -5.0 exactly on it and
    // -7 below it, while -1000000 and -2000000 lie on and beyond the lowest height that is
    // written.
    const float heights[] = {0.0f, -4.9f, -5.0f, -7.0f, -1000000.0f, -2000000.0f};
    m.setNumVerts(6);
    for (int i = 0; i < 6; ++i)
        m.setVert(i, static_cast<float>(i), 0, heights[i]);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(3, 4, 5);
    AddMesh("Deep_W", m);

    auto zs = [](NWN2::MDBFile& f) {
        std::vector<float> out;
        for (const auto& v : PacketsOf<NWN2::WALK>(f, "WALK").at(0)->Verts)
            out.push_back(v.z);
        return out;
    };
    // With trimming on, a vertex at or below the limit is moved to -1e6, so -5.0 itself goes too.
    // Vertices are moved, not removed: six go in and six come out.
    Params()->SetValue(ExportParam::trimWalkmesh, 0, 1);
    Params()->SetValue(ExportParam::walkmeshLimit, 0, -5.0f);
    {
        ExportedModel f = Export();
        EXPECT_EQ(zs(f), (std::vector<float>{0.0f, -4.9f, -1e6f, -1e6f, -1e6f, -1e6f}));
    }
    // The limit stays at -5 and only the switch changes, so -5 and -7 now survive. The floor of
    // -1e6 does not depend on the switch: -2000000 is still raised to it.
    Params()->SetValue(ExportParam::trimWalkmesh, 0, 0);
    {
        ExportedModel f = Export();
        EXPECT_EQ(zs(f), (std::vector<float>{0.0f, -4.9f, -5.0f, -7.0f, -1e6f, -1e6f}));
    }
}

// Spheres are added with indices 9, 7 and 5 and must come out as 5, 7, 9 in a single packet. Two
// of them precede the chair in the scene, yet the COLS packet follows its RIGD.
TEST_F(PacketExport, CollisionSpheresCollectedSortedAndLast) {
    INode* bone = AddPointHelper("Spine");
    // Serves as the fallback for a child sphere: the sphere's own GR2Index is tried first, then
    // this GR2BoneIndex on its parent.
    bone->SetUserPropInt(NWN2::Tags::GR2BoneIndex, 7);
    AddSphere("COLS_b", 0.25f)->SetUserPropInt(NWN2::Tags::GR2Index, 9);
    AddSphere("COLS_parent", 0.5f, bone); // no GR2Index: the parent's 7
    AddMesh("Chair", QuadMesh());
    AddSphere("COLS_a", 0.3f)->SetUserPropInt(NWN2::Tags::GR2Index, 5);
    AddSphere("COLS_none", 0.4f);                                          // no bone index: left out
    AddSphere("COLS_flat", 0.0f)->SetUserPropInt(NWN2::Tags::GR2Index, 1); // radius 0: left out

    ExportedModel file = Export();
    EXPECT_EQ(PacketTypes(file), (std::vector<std::string>{"RIGD", "COLS"}));
    auto cols = PacketsOf<NWN2::COLS>(file, "COLS");
    ASSERT_EQ(cols.size(), 1u);
    ASSERT_EQ(cols[0]->Spheres.size(), 3u);
    EXPECT_EQ(cols[0]->Spheres[0].boneIndex, 5);
    EXPECT_FLOAT_EQ(cols[0]->Spheres[0].radius, 0.3f);
    EXPECT_EQ(cols[0]->Spheres[1].boneIndex, 7);
    EXPECT_EQ(cols[0]->Spheres[2].boneIndex, 9);

    // A model whose only sphere has no bone index still gets its COLS packet.
    scene.Reset();
    AddSphere("COLS_lonely", 1.0f);
    ExportedModel lonely = Export();
    auto empty = PacketsOf<NWN2::COLS>(lonely, "COLS");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0]->Spheres.empty());
}

TEST_F(PacketExport, AttachmentPointsAndTheirFlags) {
    // A factor other than 1 shows that hooks ignore it: the position must still be 1, 2, 3.
    Params()->SetValue(ExportParam::scaleFactor, 0, 100.0f);
    INode* hook = AddPointHelper("HP_Hand_R");
    // The node scale of 2 must survive in the exported orientation, so each row is expected to
    // have length 2 and not 1. SetTrans replaces only the translation and leaves the scale in
    // place.
    Matrix3 tm = ScaleMatrix(Point3(2, 2, 2));
    tm.SetTrans(Point3(1, 2, 3));
    hook->SetNodeTM(0, tm);

    struct Hair {
        const char* name;
        const char* key;
        const char* value; // null: no property
        int expected;
    };
    // Values may be names, in either case, or numbers, decimal or hex; a missing property gives 0.
    // The nodes are created in table order, and the packets are later compared in that same order.
    const Hair helpers[] = {
        {"A_Hair1", NWN2::Tags::HairFlag, "Short", 1},       {"A_Hair2", NWN2::Tags::HairFlag, "short", 1},
        {"A_Hair3", NWN2::Tags::HairFlag, "2", 2},           {"A_Hair4", NWN2::Tags::HairFlag, nullptr, 0},
        {"A_Helm1", NWN2::Tags::HelmFlag, "Head_Hidden", 3}, {"A_Helm2", NWN2::Tags::HelmFlag, "0x2", 2},
    };
    for (const Hair& h : helpers) {
        INode* n = AddPointHelper(h.name);
        if (h.value)
            n->SetUserPropString(h.key, h.value);
        n->SetUserPropInt(NWN2::Tags::Flag, 3); // the panel's key is not read
    }

    ExportedModel file = Export();
    auto hooks = PacketsOf<NWN2::HOOK>(file, "HOOK");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0]->Value, 0);
    EXPECT_FLOAT_EQ(hooks[0]->Position.x, 1.0f);
    EXPECT_FLOAT_EQ(hooks[0]->Position.y, 2.0f);
    EXPECT_FLOAT_EQ(hooks[0]->Position.z, 3.0f);
    for (int r = 0; r < 3; ++r) {
        const NWN2::Point3& row = hooks[0]->Orientation.rows[r];
        EXPECT_FLOAT_EQ(std::sqrt(row.x * row.x + row.y * row.y + row.z * row.z), 2.0f) << "row " << r;
    }

    // HAIR and HELM packets are gathered in one pass to keep their order in the file. The type
    // test must come before the static_cast, which does no check of its own.
    std::vector<int> values;
    for (auto& packet : file.packets)
        if (packet->type.Is("HAIR") || packet->type.Is("HELM"))
            values.push_back(static_cast<NWN2::AttachmentPacket*>(packet.get())->Value);
    std::vector<int> expected;
    for (const Hair& h : helpers)
        expected.push_back(h.expected);
    EXPECT_EQ(values, expected);
}

TEST_F(PacketExport, MaterialFlagsFromTags) {
    struct Case {
        const char* uiFlag; // null: none
        std::vector<std::pair<const char*, const char*>> tags;
        std::uint32_t defaults;
        std::uint32_t expected;
    };
    // The starting value is the UIFlag if present, else the defaults; single tags then set or
    // clear their own bit. First row: Alpha_Blend 0x02 and Glow 0x20 make 0x22, and nolight 0
    // clears 0x20, leaving 0x02. A UIFlag replaces the defaults even when its name is unknown, so
    // "nothing" turns 0x80 into 0. A tag value such as 5 counts as set, just like 1.
    const Case cases[] = {
        {"Alpha_Blend | Glow", {{"nolight", "0"}}, 0, 0x02},
        {"Alpha_Test|Glow", {{"nolight", "0"}}, 0, 0x01},
        {nullptr, {}, 0, 0},
        {nullptr, {}, 0x02, 0x02},
        {nullptr, {{"trans", "1"}}, 0x02, 0x03},
        {"glow|8", {}, 0x80, 0x28},
        {"nothing", {}, 0x80, 0},
        {"0x30", {}, 0, 0x30},
        {nullptr, {{"nocast", "x"}}, 0x40, 0}, // present but unreadable clears
        {nullptr, {{"projtexture", "5"}, {"head", "1"}}, 0, 0x90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiFlag ? c.uiFlag : "(no UIFlag)");
        INode* n = AddMesh("Tagged", QuadMesh());
        if (c.uiFlag)
            n->SetUserPropString(NWN2::Tags::UIFlag, c.uiFlag);
        for (auto [key, value] : c.tags)
            n->SetUserPropString(key, value);
        EXPECT_EQ(MaterialFlagsFromTags(n, c.defaults), c.expected);
    }

    // Through a run: the default flag option, then a tag on top of it.
    Params()->SetValue(ExportParam::defaultMaterialFlag, 0, "Alpha_Blend");
    // Clears the meshes the loop left in the scene, which would otherwise be exported too and
    // break the count of two RIGD packets.
    scene.Reset();
    AddMesh("Default", QuadMesh())->SetMtl(NewDefaultStdMat());
    // Has no material of its own, yet the default flag still applies: 0x02 from the option plus
    // 0x01 from the tag gives 0x03.
    AddMesh("Tagged", QuadMesh())->SetUserPropInt(NWN2::Tags::Trans, 1);
    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 2u);
    EXPECT_EQ(rigid[0]->Mtl.uiFlags, 0x02u);
    EXPECT_EQ(rigid[1]->Mtl.uiFlags, 0x03u);
}

TEST_F(PacketExport, MaterialBlockAndCompanionTextures) {
    // chair.tga with chair_n.tga and chair_i.tga beside it (no chair_g.tga).
    const std::string folder = scratch.path().string();
    // The content is a dummy, not an image: companions are found by file name alone. With no
    // chair_g.tga present, the tint map must stay empty.
    for (const char* name : {"chair.tga", "chair_n.tga", "chair_i.tga"})
        tarnwick::test::WriteText(scratch / name, "x");
    StdMat2* mat = NewDefaultStdMat();
    BitmapTex* diffuse = NewDefaultBitmapTex();
    diffuse->SetMapName((folder + "/chair.tga").c_str());
    mat->SetSubTexmap(ID_DI, diffuse);
    mat->SetDiffuse(Color(0.25f, 0.5f, 0.75f), 0);
    mat->SetSpecular(Color(0.1f, 0.2f, 0.3f), 0);
    // Written multiplied by 100, so 0.25 becomes a specularPower of 25, whereas the strength 0.7
    // below reaches specularValue unchanged.
    mat->SetShininess(0.25f, 0);
    mat->SetShinStr(0.7f, 0);
    AddMesh("Chair", QuadMesh())->SetMtl(mat);

    // A bump slot holding a normal-bump map over rock_n.dds, and a diffuse
    // name longer than 32 characters.
    StdMat2* rock = NewDefaultStdMat();
    BitmapTex* longName = NewDefaultBitmapTex();
    // The folder and extension are dropped before the name is cut to 32 characters, which leaves
    // "a_diffuse_texture_name_longer_th".
    longName->SetMapName("textures/a_diffuse_texture_name_longer_than_32.dds");
    rock->SetSubTexmap(ID_DI, longName);
    // The bump slot holds a wrapper with no file name of its own; the exporter has to look into
    // its sub-map 0 to find rock_n.
    auto* bump = new NormalBumpMap;
    BitmapTex* normal = NewDefaultBitmapTex();
    normal->SetMapName("rock_n.dds");
    bump->SetSubTexmap(0, normal);
    rock->SetSubTexmap(ID_BU, bump);
    BitmapTex* filter = NewDefaultBitmapTex();
    filter->SetMapName("tint_filter.dds");
    BitmapTex* specular = NewDefaultBitmapTex();
    specular->SetMapName("tint_spec.dds");
    rock->SetSubTexmap(ID_SP, specular);
    rock->SetSubTexmap(ID_FI, filter);
    BitmapTex* glow = NewDefaultBitmapTex();
    // A path with backslashes, unlike the others, must also be reduced to its bare name. The test
    // creates no such file, so a map set in a slot is written without having to exist on disk.
    glow->SetMapName("C:\\art\\rock_glow.dds");
    rock->SetSubTexmap(ID_SI, glow);
    AddMesh("Rock", QuadMesh())->SetMtl(rock);

    ExportedModel file = Export();
    auto rigid = PacketsOf<NWN2::RIGD>(file, "RIGD");
    ASSERT_EQ(rigid.size(), 2u);
    const NWN2::Material& chair = rigid[0]->Mtl;
    EXPECT_STREQ(chair.DiffuseMap, "chair");
    EXPECT_STREQ(chair.NormalMap, "chair_n");
    EXPECT_STREQ(chair.TintMap, "");
    EXPECT_STREQ(chair.GlowMap, "chair_i");
    EXPECT_FLOAT_EQ(chair.Kd.y, 0.5f);
    EXPECT_FLOAT_EQ(chair.Ks.z, 0.3f);
    EXPECT_FLOAT_EQ(chair.specularPower, 25.0f);
    EXPECT_FLOAT_EQ(chair.specularValue, 0.7f);

    const NWN2::Material& r = rigid[1]->Mtl;
    EXPECT_STREQ(r.DiffuseMap, "a_diffuse_texture_name_longer_th");
    EXPECT_STREQ(r.NormalMap, "rock_n");
    EXPECT_STREQ(r.TintMap, "tint_filter"); // the filter map wins over the specular map
    EXPECT_STREQ(r.GlowMap, "rock_glow");
}

} // namespace
