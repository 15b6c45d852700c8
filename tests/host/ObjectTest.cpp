// Objects, conversion, the modifier stack and the Skin modifier.
#include "host/Scene.h"
#include "host/Skin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Shared by every LiftModifier, which appends its name each time it runs. Nothing here empties it
// automatically, so a test clears it just before the evaluation whose order it checks.
std::vector<std::string> pipelineLog;

// Per-object data that counts its evaluations.
struct CountData : LocalModData {
    int evaluations = 0;
    // Copies the count too, so a cloned context goes on from the same number rather than from
    // zero.
    LocalModData* Clone() override { return new CountData(*this); }
};

// A modifier that logs its name, moves every vertex up by one and keeps a
// count in its context.
struct LiftModifier : Modifier {
    explicit LiftModifier(std::string n) : name(std::move(n)) {}
    std::string name;
    Class_ID ClassID() override { return Class_ID(0x777, 0x1); }
    ChannelMask ChannelsUsed() override { return PART_GEOM; }
    ChannelMask ChannelsChanged() override { return PART_GEOM; }
    Class_ID InputType() override { return mapObjectClassID; }
    // The call is logged and counted before the conversion check, so the log shows that the
    // modifier ran even when the object cannot become a mesh and passes through unchanged.
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode*) override {
        pipelineLog.push_back(name);
        if (!mc.localData)
            mc.localData = new CountData();
        static_cast<CountData*>(mc.localData)->evaluations++;
        if (!os->obj->CanConvertToType(triObjectClassID))
            return;
        Object* tri = os->obj->ConvertToType(t, triObjectClassID);
        for (auto& v : static_cast<TriObject*>(tri)->mesh.verts)
            v.z += 1.0f;
        // Conversion can give a different object, as it does for a sphere. Without this store the
        // lifted mesh would be lost and the next modifier would work on the unlifted object.
        os->obj = tri;
    }
    // Only the name is carried over. The evaluation count belongs to the ModContext, not to the
    // modifier.
    ReferenceTarget* Clone(RemapDir&) override { return new LiftModifier(name); }
};

// Vertices 1 and 2 start at z = 0, so after a run their z equals the number of lifts applied.
// HostSkin enlarges the same triangle to four vertices.
TriObject* Triangle() {
    TriObject* t = CreateNewTriObject();
    Mesh& m = t->mesh;
    m.setNumVerts(3);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    return t;
}
} // namespace

TEST(HostObjects, PrimitivesAndConversion) {
    auto* sphere = new SphereObject();
    EXPECT_EQ(sphere->SuperClassID(), GEOMOBJECT_CLASS_ID);
    // The radius through the old-style index access, as exporters read it.
    IParamArray* pa = sphere->GetParamBlock();
    // The index is looked up from the parameter id, and a negative result means there is none, so
    // it must be checked before it is used.
    int index = sphere->GetParamBlockIndex(SPHERE_RADIUS);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(pa->SetValue(index, 0, 0.3f));
    float r = 0;
    Interval iv = FOREVER;
    EXPECT_TRUE(pa->GetValue(index, 0, r, iv));
    EXPECT_EQ(r, 0.3f);
    ASSERT_TRUE(sphere->CanConvertToType(triObjectClassID));
    auto* tri = dynamic_cast<TriObject*>(sphere->ConvertToType(0, triObjectClassID));
    ASSERT_NE(tri, nullptr);
    // The mesh is a separate object from the sphere, which is why the test deletes each of them.
    // Both sides are cast to Object so that the addresses are compared at the same base.
    EXPECT_NE(static_cast<Object*>(tri), static_cast<Object*>(sphere));
    for (const Point3& v : tri->mesh.verts)
        EXPECT_NEAR(v.Length(), 0.3f, 1e-5f);
    tri->DeleteThis();
    // An id the sphere cannot convert to gives null, not the sphere itself, so callers have to
    // test the result.
    EXPECT_EQ(sphere->ConvertToType(0, Class_ID(0x1, 0x2)), nullptr);

    auto* helper = new PointHelpObject();
    EXPECT_EQ(helper->SuperClassID(), HELPER_CLASS_ID);
    auto* pb = dynamic_cast<IParamBlock2*>(helper->SubAnim(0));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetInt(pointobj_cross), 1);
    pb->SetValue(pointobj_centermarker, 0, TRUE);
    pb->SetValue(pointobj_size, 0, 1.0f);
    // The writes went through the pointer from SubAnim(0). Reading the size back through pblock
    // shows that both lead to the same block.
    EXPECT_EQ(helper->pblock->GetFloat(pointobj_size), 1.0f);
    EXPECT_FALSE(helper->CanConvertToType(triObjectClassID));
    sphere->DeleteThis();
    helper->DeleteThis();
}

TEST(HostObjects, ModifierStackEvaluatesBottomUpOnACopy) {
    Scene scene;
    TriObject* base = Triangle();
    IDerivedObject* d = CreateDerivedObject(base);
    INode* node = scene.CreateNode(d, "Lifted");
    d->AddModifier(new LiftModifier("bottom"));
    d->AddModifier(new LiftModifier("top")); // index 0 is the top
    ASSERT_EQ(d->NumModifiers(), 2);
    EXPECT_EQ(static_cast<LiftModifier*>(d->GetModifier(0))->name, "top");

    pipelineLog.clear();
    ObjectState os = node->EvalWorldState(0);
    EXPECT_EQ(pipelineLog, (std::vector<std::string>{"bottom", "top"}));
    auto* result = dynamic_cast<TriObject*>(os.obj);
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result, base);
    // The base has z = 0, "bottom" raises it to 1 and "top", working on that result, raises it to
    // 2.
    EXPECT_EQ(result->mesh.verts[1].z, 2.0f);
    EXPECT_EQ(base->mesh.verts[1].z, 0.0f); // the base is untouched
    // The contexts keep their data from one evaluation to the next.
    node->EvalWorldState(0);
    // Two evaluations have run, so the count is 2. It would be 1 if the context data were made
    // anew each time, or if the second call had not run the modifiers.
    EXPECT_EQ(static_cast<CountData*>(d->GetModContext(0)->localData)->evaluations, 2);

    // A converting modifier over a sphere: the stack's result is a mesh.
    INode* ball = scene.CreateNode(CreateDerivedObject(new SphereObject()), "Ball");
    static_cast<IDerivedObject*>(ball->GetObjectRef())->AddModifier(new LiftModifier("lift"));
    ObjectState bs = ball->EvalWorldState(0);
    ASSERT_NE(bs.obj, nullptr);
    EXPECT_EQ(bs.obj->ClassID(), triObjectClassID);
    // The modifier turned only the evaluated result into a mesh. The object at the bottom of the
    // stack is still the sphere.
    EXPECT_EQ(static_cast<IDerivedObject*>(ball->GetObjectRef())->FindBaseObject()->ClassID(), SPHERE_CLASS_ID);

    // Index 0 is the top of the stack, so "bottom" is the modifier that remains.
    d->DeleteModifier(0);
    pipelineLog.clear();
    node->EvalWorldState(0);
    EXPECT_EQ(pipelineLog, std::vector<std::string>{"bottom"});
    d->DeleteModifier(5); // out of range: nothing
    EXPECT_EQ(d->NumModifiers(), 1);
}

TEST(HostObjects, DerivedObjectThatContainsItselfDoesNotRecurse) {
    Scene scene;
    IDerivedObject* d = CreateDerivedObject(Triangle());
    INode* node = scene.CreateNode(d, "Self");
    d->ReferenceObject(d); // refused
    EXPECT_NE(d->GetObjRef(), d);
    // With the self-reference refused, the triangle is still below the stack and evaluation ends
    // with an object.
    EXPECT_NE(node->EvalWorldState(0).obj, nullptr);
}

// Gives each test a fresh scene with the skin modifier already on the body but no bones or weights
// yet; the tests add those through import and read them back through iskin.
class HostSkin : public ::testing::Test {
protected:
    void SetUp() override {
        // A skinned strip of 4 vertices and two bones.
        skinned = scene.CreateNode(Triangle(), "Body");
        auto* tri = static_cast<TriObject*>(skinned->GetObjectRef());
        // TRUE keeps the three existing positions while the array grows. The face list stays as it
        // was, so vertex 3 belongs to no face.
        tri->mesh.setNumVerts(4, TRUE);
        tri->mesh.setVert(3, 1, 1, 0);
        boneA = scene.CreateNode(new BoneObject(), "A");
        boneB = scene.CreateNode(new BoneObject(), "B");
        // Bone B is placed before any test adds it to the skin, because its position at that
        // moment becomes its bind matrix. Bone A keeps its starting transform.
        boneB->SetNodeTM(0, TransMatrix(Point3(0, 0, 5)));
        // The stack wraps the object the node already holds, and the node is then pointed at the
        // stack. Until that last step, evaluating the node would bypass the skin.
        derived = CreateDerivedObject(skinned->GetObjectRef());
        skin = static_cast<SkinModifier*>(scene.GetInterface().CreateInstance(OSM_CLASS_ID, SKIN_CLASSID));
        derived->AddModifier(skin);
        skinned->SetObjectRef(derived);
        iskin = static_cast<ISkin*>(skin->GetInterface(I_SKIN));
        import = static_cast<ISkinImportData*>(skin->GetInterface(I_SKINIMPORTDATA));
    }

    // Copies the two lists separately and does not compare their lengths, so a test can pass lists
    // that do not match and see AddWeights refuse them.
    bool Weights(int vertex, std::vector<INode*> bones, std::vector<float> weights) {
        Tab<INode*> b;
        Tab<float> w;
        for (INode* n : bones)
            b.Append(n);
        for (float f : weights)
            w.Append(f);
        return import->AddWeights(skinned, vertex, b, w) != FALSE;
    }

    Scene scene;
    INode* skinned = nullptr;
    INode* boneA = nullptr;
    INode* boneB = nullptr;
    IDerivedObject* derived = nullptr;
    SkinModifier* skin = nullptr;
    ISkin* iskin = nullptr;
    ISkinImportData* import = nullptr;
};

TEST_F(HostSkin, BonesAndWeightsAreKeptAsGiven) {
    ASSERT_NE(iskin, nullptr);
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->AddBoneEx(boneA, FALSE));
    EXPECT_TRUE(import->AddBoneEx(boneB, FALSE));
    EXPECT_FALSE(import->AddBoneEx(boneA, FALSE)); // already a bone
    EXPECT_FALSE(import->AddBoneEx(nullptr, FALSE));
    EXPECT_EQ(iskin->GetNumBones(), 2);
    EXPECT_EQ(iskin->GetBone(1), boneB);
    EXPECT_EQ(iskin->GetBone(2), nullptr);
    Matrix3 init;
    ASSERT_TRUE(iskin->GetBoneInitTM(boneB, init));
    // This is the translation SetUp gave to bone B before it was added.
    EXPECT_EQ(init.GetTrans(), Point3(0, 0, 5));

    skinned->EvalWorldState(0);
    ISkinContextData* data = iskin->GetContextInterface(skinned);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetNumPoints(), 4);
    // The weights add up to 0.8, which makes any rescaling to 1 visible in the exact comparisons
    // below.
    EXPECT_TRUE(Weights(0, {boneA, boneB}, {0.3f, 0.5f}));
    EXPECT_EQ(data->GetNumAssignedBones(0), 2);
    // Assigned bones are reported as indices into the skin's bone list, so 1 stands for boneB.
    EXPECT_EQ(data->GetAssignedBone(0, 1), 1);
    EXPECT_EQ(data->GetBoneWeight(0, 0), 0.3f); // not normalised
    EXPECT_EQ(data->GetBoneWeight(0, 1), 0.5f);
    // Refused: a vertex outside the mesh, a bone the skin does not have,
    // lists of different lengths.
    EXPECT_FALSE(Weights(4, {boneA}, {1}));
    EXPECT_FALSE(Weights(-1, {boneA}, {1}));
    EXPECT_FALSE(Weights(1, {skinned}, {1}));
    EXPECT_FALSE(Weights(1, {boneA, boneB}, {1}));
    // The refused calls for vertex 1 left nothing half assigned.
    EXPECT_EQ(data->GetNumAssignedBones(1), 0);
    EXPECT_EQ(data->GetAssignedBone(9, 0), -1);
    EXPECT_EQ(iskin->GetContextInterface(boneA), nullptr);
}

TEST_F(HostSkin, BoneLimitKeepsTheLargestWeights) {
    import->AddBoneEx(boneA, FALSE);
    import->AddBoneEx(boneB, FALSE);
    // The limit is set before the weights are added, since this test checks that AddWeights itself
    // drops the surplus. The call still succeeds: of 0.25 and 0.75 only the second is kept.
    skin->pblock->SetValue(skin_bonelimit, 0, 1);
    skinned->EvalWorldState(0);
    EXPECT_TRUE(Weights(2, {boneA, boneB}, {0.25f, 0.75f}));
    ISkinContextData* data = iskin->GetContextInterface(skinned);
    ASSERT_EQ(data->GetNumAssignedBones(2), 1);
    EXPECT_EQ(data->GetAssignedBone(2, 0), 1);
    EXPECT_TRUE(Weights(3, {boneA, boneB}, {0.5f, 0.5f})); // a tie keeps the first
    EXPECT_EQ(data->GetAssignedBone(3, 0), 0);
}

TEST_F(HostSkin, MeshDeformsOnlyWhenABoneMoves) {
    import->AddBoneEx(boneA, FALSE);
    import->AddBoneEx(boneB, FALSE);
    skinned->EvalWorldState(0);
    for (int v = 0; v < 4; ++v)
        ASSERT_TRUE(Weights(v, {v < 2 ? boneA : boneB}, {1.0f}));
    auto* base = static_cast<TriObject*>(derived->GetObjRef());
    // This takes a copy of the vertices, so the comparison does not depend on what later
    // evaluations do to the result mesh.
    auto bound = static_cast<TriObject*>(skinned->EvalWorldState(0).obj)->mesh.verts;
    EXPECT_EQ(bound, base->mesh.verts); // bit for bit at the bind pose
    // Bone B was bound at (0, 0, 5), so this shifts it by 2 along x. Vertex 3 follows with full
    // weight from x = 1 to x = 3, while vertex 0 hangs on the unmoved bone A and must match
    // exactly.
    boneB->SetNodeTM(0, TransMatrix(Point3(2, 0, 5)));
    auto moved = static_cast<TriObject*>(skinned->EvalWorldState(0).obj)->mesh.verts;
    EXPECT_EQ(moved[0], base->mesh.verts[0]);
    EXPECT_NEAR(moved[3].x, base->mesh.verts[3].x + 2.0f, 1e-5f);
    EXPECT_NEAR(moved[3].y, base->mesh.verts[3].y, 1e-5f);
}

TEST_F(HostSkin, DeletedBoneLeavesAnEmptySlot) {
    import->AddBoneEx(boneA, FALSE);
    import->AddBoneEx(boneB, FALSE);
    scene.DeleteNode(boneA);
    EXPECT_EQ(iskin->GetNumBones(), 2);
    EXPECT_EQ(iskin->GetBone(0), nullptr);
    // The slot stays so that later bones keep their indices; closing the gap would make an
    // assigned index 1 point at the wrong bone.
    EXPECT_EQ(iskin->GetBone(1), boneB);
    EXPECT_NE(skinned->EvalWorldState(0).obj, nullptr);
}
