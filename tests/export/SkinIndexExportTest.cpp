// Where a SKIN vertex's bone indices come from: the index a skin kept from
// the model it was read from, the bones' MDBBoneIndex, or (for a rig that
// has none) the skin's own bone order; up to eight influences cut to four.
#include "ExportTestSupport.h"

#include "format/NodeTags.h"

using namespace tarnwick::test;

namespace {

class SkinIndexExport : public ExportTest {
protected:
    // A skinned quad on `count` point-helper bones, the Skeleton tag set.
    INode* Rig(int count, SkinModifier** skin) {
        for (int i = 0; i < count; ++i)
            bones.push_back(AddPointHelper(("Bone" + std::to_string(i)).c_str()));
        INode* body = AddSkinned("Body", QuadMesh(), bones, skin);
        body->SetUserPropString(NWN2::Tags::Skeleton, "c_rig");
        return body;
    }
    void Weigh(SkinModifier* skin, INode* node, int vertex, const std::vector<int>& which,
               const std::vector<float>& w) {
        Tab<INode*> b;
        Tab<float> t;
        for (int i : which)
            b.Append(bones[static_cast<std::size_t>(i)]);
        for (float f : w)
            t.Append(f);
        ASSERT_TRUE(skin->AddWeights(node, vertex, b, t));
    }
    std::vector<std::string> Warnings() const {
        std::vector<std::string> out;
        for (const auto& line : ui.log)
            if (line.kind == LogKind::Warning)
                out.push_back(line.text);
        return out;
    }
    std::vector<INode*> bones;
};

std::vector<int> Indices(const NWN2::SVERT& v) {
    return {v.BoneIndex[0], v.BoneIndex[1], v.BoneIndex[2], v.BoneIndex[3]};
}
std::vector<float> Weights(const NWN2::SVERT& v) {
    return {v.BoneWeights.x, v.BoneWeights.y, v.BoneWeights.z, v.BoneWeights.w};
}

} // namespace

TEST_F(SkinIndexExport, KeptIndexThenBoneTagThenTheSkinsOrder) {
    struct Case {
        const char* label;
        std::vector<int> kept;   // per slot, -1: none
        std::vector<int> tagged; // per bone, -1: no MDBBoneIndex
        std::vector<int> want;   // indices of vertex 0 (bones 0, 1, 2)
        const char* warning;     // nullptr: none
    };
    const Case cases[] = {
        // The skin's kept index wins over a tag another skin may have set.
        {"kept", {7, 8, 9}, {1, 2, 3}, {7, 8, 9, 0}, nullptr},
        {"tagged", {-1, -1, -1}, {4, 5, 6}, {4, 5, 6, 0}, nullptr},
        {"mixed", {12, -1, -1}, {-1, 5, 6}, {12, 5, 6, 0}, nullptr},
        // A rig made elsewhere: the skin's own bone order, said.
        {"none", {-1, -1, -1}, {-1, -1, -1}, {0, 1, 2, 0}, "bone indices follow the skin's bone order"},
        // Some without: those are bone 0, said.
        {"some missing", {-1, -1, -1}, {4, -1, 6}, {4, 0, 6, 0}, "1 of its bones carry no MDBBoneIndex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        scene.Reset();
        bones.clear();
        ui.log.clear();
        SkinModifier* skin = nullptr;
        INode* body = Rig(3, &skin);
        for (int b = 0; b < 3; ++b) {
            skin->SetBoneGameIndex(b, c.kept[static_cast<std::size_t>(b)]);
            if (c.tagged[static_cast<std::size_t>(b)] >= 0)
                bones[static_cast<std::size_t>(b)]->SetUserPropInt(NWN2::Tags::MDBBoneIndex,
                                                                   c.tagged[static_cast<std::size_t>(b)]);
        }
        Weigh(skin, body, 0, {0, 1, 2}, {0.5f, 0.3f, 0.2f});
        for (int v = 1; v < 4; ++v)
            Weigh(skin, body, v, {0}, {1.0f});
        ExportedModel file = Export();
        auto skins = PacketsOf<NWN2::SKIN>(file, "SKIN");
        ASSERT_EQ(skins.size(), 1u);
        EXPECT_EQ(Indices(skins[0]->Verts[0]), c.want);
        EXPECT_EQ(Weights(skins[0]->Verts[0]), (std::vector<float>{0.5f, 0.3f, 0.2f, 0.0f}));
        const auto warnings = Warnings();
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        }
    }
}

TEST_F(SkinIndexExport, EightInfluencesKeepTheFourLargestNormalised) {
    SkinModifier* skin = nullptr;
    INode* body = Rig(8, &skin);
    for (int b = 0; b < 8; ++b)
        bones[static_cast<std::size_t>(b)]->SetUserPropInt(NWN2::Tags::MDBBoneIndex, 10 + b);
    // As a glTF's JOINTS_0 and JOINTS_1 give them: eight influences.
    Weigh(skin, body, 0, {0, 1, 2, 3, 4, 5, 6, 7}, {0.05f, 0.2f, 0.1f, 0.15f, 0.2f, 0.1f, 0.15f, 0.05f});
    ExportedModel file = Export();
    auto skins = PacketsOf<NWN2::SKIN>(file, "SKIN");
    ASSERT_EQ(skins.size(), 1u);
    const NWN2::SVERT& v = skins[0]->Verts[0];
    // 0.2 (bone 1), 0.2 (bone 4, ranks after the earlier equal one), 0.15
    // (bone 3), 0.15 (bone 6); divided by their sum 0.7.
    EXPECT_EQ(Indices(v), (std::vector<int>{11, 14, 13, 16}));
    const auto w = Weights(v);
    const float want[] = {0.2f / 0.7f, 0.2f / 0.7f, 0.15f / 0.7f, 0.15f / 0.7f};
    for (int j = 0; j < 4; ++j)
        EXPECT_NEAR(w[static_cast<std::size_t>(j)], want[j], 1e-6f) << j;
    EXPECT_EQ(v.BoneCount, 4.0f);
}

TEST_F(SkinIndexExport, AMeshTaggedSkinWithoutBonesStaysASkin) {
    // Imported while its skeleton was not found: no Skin modifier, but the
    // tags say what it is.
    INode* body = AddMesh("Body", QuadMesh());
    body->SetUserPropString(NWN2::Tags::Type, "SKIN");
    body->SetUserPropString(NWN2::Tags::SkelFile, "c_reeBeholder");
    body->SetUserPropString(NWN2::Tags::Skeleton, "c_reeBeholder");
    INode* plain = AddMesh("Plain", QuadMesh());
    plain->SetUserPropString(NWN2::Tags::Type, "SKIN"); // no skeleton name: a rigid mesh
    ExportedModel file = Export();
    auto skins = PacketsOf<NWN2::SKIN>(file, "SKIN");
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_STREQ(skins[0]->Skeleton, "c_reeBeholder");
    for (const auto& v : skins[0]->Verts) {
        EXPECT_EQ(Weights(v), (std::vector<float>{0, 0, 0, 0}));
        EXPECT_EQ(v.BoneCount, 4.0f);
    }
    EXPECT_EQ(PacketsOf<NWN2::RIGD>(file, "RIGD").size(), 1u);
    const auto warnings = Warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("has no skin weights"), std::string::npos) << warnings[0];
}

// Weights a SKIN vertex cannot carry as given: a negative weight is written
// as 0 and the rest scaled to sum to 1, a sum over 1 is scaled, a vertex
// without weight is left unbound; each said once for the mesh. A game bone
// index past 255 refuses the mesh (the byte would name another bone).
TEST_F(SkinIndexExport, BadWeightsAreMendedAndWideIndicesRefused) {
    SkinModifier* skin = nullptr;
    INode* body = Rig(2, &skin);
    for (int b = 0; b < 2; ++b)
        bones[static_cast<std::size_t>(b)]->SetUserPropInt(NWN2::Tags::MDBBoneIndex, 5 + b);
    Weigh(skin, body, 0, {0, 1}, {2.0f, -1.0f});
    Weigh(skin, body, 1, {0, 1}, {0.9f, 0.6f});
    Weigh(skin, body, 2, {0}, {0.5f}); // below 1: as given
    ExportedModel file = Export();
    auto skins = PacketsOf<NWN2::SKIN>(file, "SKIN");
    ASSERT_EQ(skins.size(), 1u);
    EXPECT_EQ(Weights(skins[0]->Verts[0]), (std::vector<float>{1, 0, 0, 0}));
    const auto w1 = Weights(skins[0]->Verts[1]);
    EXPECT_FLOAT_EQ(w1[0], 0.6f);
    EXPECT_FLOAT_EQ(w1[1], 0.4f);
    EXPECT_EQ(Weights(skins[0]->Verts[2]), (std::vector<float>{0.5f, 0, 0, 0}));
    const auto warnings = Warnings();
    std::string all;
    for (const auto& line : warnings)
        all += line + "\n";
    EXPECT_EQ(warnings.size(), 3u) << all;
    for (const char* said : {"Skinned mesh Body: 1 vertices have negative or non-numeric bone weights, written as 0",
                             "Skinned mesh Body: 2 vertices have bone weights that sum to more than 1",
                             "Skinned mesh Body: 1 vertices have no bone weight"})
        EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;

    bones[1]->SetUserPropInt(NWN2::Tags::MDBBoneIndex, 299);
    ui.log.clear();
    MDBExporter exporter(OutputPath().c_str(), &scene.GetExpInterface(), &scene.GetInterface(), true, 0);
    try {
        exporter.Run();
        ADD_FAILURE() << "exported";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Skinned mesh Body: a vertex is bound to bone index 299"),
                  std::string::npos)
            << e.what();
    }
}
