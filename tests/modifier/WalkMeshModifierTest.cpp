// The walk-mesh modifier in the host's modifier stack: the face selection it
// keeps per object and passes up the stack, the mesh-select interfaces with
// undo, the vertex-colour display, "paintType"; and the painting of walk
// surfaces onto the selected faces.
#include "common/ParamBlocks.h"
#include "common/WalkSurface.h"
#include "host/Host.h"
#include "modifier/WalkMeshModifier.h"
#include "modifier/WalkPaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tarnwick::modifier;

namespace {

// A strip of `faces` triangles.
TriObject* Strip(int faces) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    // Each further triangle adds one vertex to the first three, so 12 faces take 14 vertices.
    m.setNumVerts(faces + 2);
    for (int v = 0; v < faces + 2; ++v)
        m.setVert(v, float(v / 2), float(v % 2), 0);
    m.setNumFaces(faces);
    for (int f = 0; f < faces; ++f)
        m.faces[f].setVerts(f, f + 1, f + 2);
    return tri;
}

// Builds a selection of `size` bits with the listed ones set. The size matters as well as the
// bits: PaintWalkSurface refuses a selection that does not have one bit for each face.
BitArray Bits(int size, std::vector<int> set) {
    BitArray b(size);
    for (int i : set)
        b.Set(i);
    return b;
}

// Lists the set bits in ascending order, so expected lists must be written in that order too.
std::vector<int> SetBits(const BitArray& b) {
    std::vector<int> out;
    for (int i = 0; i < b.GetSize(); ++i)
        if (b[i])
            out.push_back(i);
    return out;
}

// A scene with one node "Floor_W" and the modifier on top of its object. The scene is declared
// before `active`, which refers to it: members are built in this order and destroyed in reverse.
// If the modifier cannot be applied, `mod` and `mc` stay null, so tests check them before use.
struct Applied {
    Scene scene;
    ScopedActiveScene active{scene};
    INode* node = nullptr;
    WalkMeshModifier* mod = nullptr;
    ModContext* mc = nullptr;

    explicit Applied(Object* obj) {
        node = scene.CreateNode(obj, "Floor_W");
        mod = ApplyWalkMeshModifier(node);
        if (mod)
            FindWalkMeshModifier(node, &mc);
    }
    // The selection belongs to the object under the modifier, not to the modifier itself, so it is
    // reached through the ModContext. The result is null when there is no local data, as with an
    // input that is not a mesh.
    IMeshSelectData* Data() {
        return mc && mc->localData ? static_cast<IMeshSelectData*>(mc->localData->GetInterface(I_MESHSELECTDATA))
                                   : nullptr;
    }
    // The mesh the stack passes on.
    Mesh* Result() {
        // Evaluates the stack at time 0 on each call, so a selection set just before is seen. The
        // result is null when the stack does not end in a TriObject.
        auto* tri = dynamic_cast<TriObject*>(node->EvalWorldState(0).obj);
        return tri ? &tri->GetMesh() : nullptr;
    }
};

} // namespace

TEST(WalkMeshModifier, PassesEveryFaceSelectedAtFaceLevelAndShowsVertexColours) {
    ClearDebugOutputLog();
    Applied a(Strip(12));
    ASSERT_NE(a.mod, nullptr);
    ASSERT_NE(a.Data(), nullptr);
    Mesh* m = a.Result();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getNumFaces(), 12);
    // Nothing has been selected yet: a fresh modifier starts with all the faces selected.
    EXPECT_EQ(m->faceSel.NumberSet(), 12);
    EXPECT_EQ(m->selLevel, MESH_FACE);
    EXPECT_EQ(m->GetDispFlags(), DWORD{0x800});
    EXPECT_TRUE(a.node->GetCVertMode());
    const auto& log = DebugOutputLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "WalkMeshModifier::ModifyObject\n"), log.end());
    // The base object keeps its own selection: the modifier works on the copy.
    auto* base = dynamic_cast<TriObject*>(a.node->GetObjectRef()->FindBaseObject());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->GetMesh().faceSel.NumberSet(), 0);

    // What other tools ask of it.
    auto* sel = static_cast<IMeshSelect*>(a.mod->GetInterface(I_MESHSELECT));
    // GetInterface hands back an untyped pointer, so it must already point at the IMeshSelect part
    // of the modifier. The cast on the right gives that address, which can differ from the
    // modifier's own.
    ASSERT_EQ(sel, static_cast<IMeshSelect*>(a.mod));
    EXPECT_EQ(sel->GetSelLevel(), IMESHSEL_FACE);
    EXPECT_EQ(a.mod->GetInterface(ULONG(0x1234)), nullptr);
    EXPECT_EQ(a.mod->ChannelsChanged(), ChannelMask{0x33});
    EXPECT_EQ(a.mod->LocalValidity(0), FOREVER);
    a.mod->BeginEditParams(&a.scene.GetInterface(), 0, nullptr);
    // The local validity is NEVER only between BeginEditParams and EndEditParams, so the two calls
    // must be paired for it to return to FOREVER.
    EXPECT_EQ(a.mod->LocalValidity(0), NEVER);
    a.mod->EndEditParams(&a.scene.GetInterface(), END_EDIT_REMOVEUI, nullptr);
    EXPECT_EQ(a.mod->LocalValidity(0), FOREVER);
}

TEST(WalkMeshModifier, FaceSelectionWithUndoAndRedo) {
    Applied a(Strip(4));
    IMeshSelectData* data = a.Data();
    ASSERT_NE(data, nullptr);
    auto* local = static_cast<WalkMeshLocalData*>(a.mc->localData);
    BitArray faces = Bits(4, {0, 2});

    // theHold is shared by the whole program; records left by another test would upset the depth
    // counted below.
    theHold.Clear();
    theHold.Begin();
    data->SetFaceSel(faces, a.mod, 0);
    // `held` is true while the hold is open with a change recorded, and is expected false again
    // once the hold has been accepted and LocalDataChanged called.
    EXPECT_TRUE(local->held);
    theHold.Accept("Select");
    a.mod->LocalDataChanged();
    EXPECT_FALSE(local->held);
    EXPECT_EQ(theHold.UndoDepth(), 1);
    EXPECT_EQ(SetBits(a.Result()->faceSel), (std::vector<int>{0, 2}));
    EXPECT_EQ(SetBits(data->GetFaceSel()), (std::vector<int>{0, 2}));

    ASSERT_TRUE(theHold.Undo());
    // Undo brings back the starting selection, which is all four faces and not an empty set.
    EXPECT_EQ(SetBits(a.Result()->faceSel), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(SetBits(a.Result()->faceSel), (std::vector<int>{0, 2}));
    // The cached mesh has its own copy of the selection, which must follow undo and redo along
    // with the one passed up the stack.
    EXPECT_EQ(SetBits(local->meshCache->faceSel), (std::vector<int>{0, 2}));

    // Not holding: the selection changes, no record is kept.
    BitArray one = Bits(4, {3});
    data->SetFaceSel(one, a.mod, 0);
    EXPECT_EQ(SetBits(a.Result()->faceSel), (std::vector<int>{3}));
    // The depth still counts only the accepted "Select" step.
    EXPECT_EQ(theHold.UndoDepth(), 1);
    // Vertex and edge selections are kept as given.
    BitArray verts = Bits(6, {5});
    data->SetVertSel(verts, a.mod, 0);
    EXPECT_EQ(SetBits(data->GetVertSel()), (std::vector<int>{5}));
    // The records concern objects that go away with `a`, so they are dropped before it is
    // destroyed.
    theHold.Clear();
}

TEST(WalkMeshModifier, NewFacesOfAGrowingMeshComeUnselected) {
    Applied a(Strip(3));
    BitArray faces = Bits(3, {1, 2});
    a.Data()->SetFaceSel(faces, a.mod, 0);
    auto* base = static_cast<TriObject*>(a.node->GetObjectRef()->FindBaseObject());
    Mesh& m = base->GetMesh();
    // TRUE keeps the existing vertices and faces while the arrays grow. Five faces need seven
    // vertices, and only the new faces 3 and 4 have to be filled in.
    m.setNumVerts(7, TRUE);
    m.setNumFaces(5, TRUE);
    m.faces[3].setVerts(3, 4, 5);
    m.faces[4].setVerts(4, 5, 6);
    Mesh* out = a.Result();
    ASSERT_EQ(out->getNumFaces(), 5);
    // Faces 3 and 4 stay unselected although a fresh modifier selects everything: once a selection
    // exists, growth extends it with clear bits.
    EXPECT_EQ(SetBits(out->faceSel), (std::vector<int>{1, 2}));
}

TEST(WalkMeshModifier, PaintTypeIsKeptAndChangesNothingInTheMesh) {
    Applied a(Strip(2));
    // Copied by value, because a pointer into the stack could show the later state and make the
    // comparison meaningless.
    const Mesh before = *a.Result();
    FPValue three = FPValue::Int(3);
    ASSERT_TRUE(SetScriptProperty(a.mod, "paintType", three));
    EXPECT_EQ(a.mod->pblock->GetInt(WalkMeshParam::paintType), 3);
    // Setting the property by its script name must reach both the parameter block and the
    // modifier's own member.
    EXPECT_EQ(a.mod->currentPaintType, 3);
    a.mod->pblock->SetValue(WalkMeshParam::paintType, 0, 9); // clamped to the range
    EXPECT_EQ(a.mod->pblock->GetInt(WalkMeshParam::paintType), 4);
    const Mesh* after = a.Result();
    EXPECT_EQ(after->faceSel, before.faceSel);
    EXPECT_EQ(after->verts, before.verts);

    // A copy of the node's stack keeps the paint type and the selection.
    BitArray faces = Bits(2, {1});
    a.Data()->SetFaceSel(faces, a.mod, 0);
    RemapDir remap;
    // Cloning the derived object copies the modifier together with its local data. The twin must
    // therefore show face 1 alone, and the paint type 4 left by the clamping above.
    auto* copy = static_cast<IDerivedObject*>(a.node->GetObjectRef()->Clone(remap));
    INode* twin = a.scene.CreateNode(copy, "Twin");
    auto* copiedMod = static_cast<WalkMeshModifier*>(copy->GetModifier(0));
    EXPECT_NE(copiedMod, a.mod);
    EXPECT_EQ(copiedMod->pblock->GetInt(WalkMeshParam::paintType), 4);
    auto* tri = dynamic_cast<TriObject*>(twin->EvalWorldState(0).obj);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(SetBits(tri->GetMesh().faceSel), (std::vector<int>{1}));
}

TEST(WalkMeshModifier, AnInputThatCannotBecomeAMeshPassesUnchanged) {
    Applied a(new PointHelpObject());
    ASSERT_NE(a.mod, nullptr);
    // Result() would give null here, so the object is taken from the evaluation directly.
    Object* out = a.node->EvalWorldState(0).obj;
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->ClassID(), POINTHELP_CLASS_ID);
    EXPECT_EQ(a.mc->localData, nullptr);
    // Taken off again, the node holds its object as before.
    RemoveWalkMeshModifier(a.node, a.mod);
    // The modifier's wrapper must be gone as well, leaving the helper itself as the node's object.
    EXPECT_EQ(a.node->GetObjectRef()->ClassID(), POINTHELP_CLASS_ID);
}

TEST(WalkPaint, SelectedFacesTakeTheSurfaceAndTheOthersKeepTheirs) {
    Scene scene;
    ScopedActiveScene active(scene);
    // As a glTF scene gives a walk mesh back: only the materials its faces
    // use, in the order of first use.
    TriObject* tri = Strip(5);
    Mesh& m = tri->GetMesh();
    // With the names below, the faces are Dirt, NoWalk, NoWalk, Stone, Dirt.
    const MtlID ids[] = {0, 1, 1, 2, 0};
    for (int f = 0; f < 5; ++f)
        m.setFaceMtlIndex(f, ids[f]);
    INode* node = scene.CreateNode(tri, "Floor_W");
    MultiMtl* multi = NewDefaultMultiMtl();
    multi->SetNumSubMtls(3);
    const char* names[] = {"WalkDirt", "NoWalk", "Stone"};
    for (int k = 0; k < 3; ++k) {
        StdMat2* sub = NewDefaultStdMat();
        sub->SetName(names[k]);
        multi->SetSubMtlAndName(k, sub, names[k]);
    }
    node->SetMtl(multi);

    BitArray dirt;
    std::string error;
    ASSERT_TRUE(FacesOfMaterial(node, "Dirt", &dirt, &error)) << error;
    // "Dirt" finds the material named "WalkDirt", so the prefix may be left out; "stone" below
    // shows that case does not matter.
    EXPECT_EQ(SetBits(dirt), (std::vector<int>{0, 4}));
    BitArray byName;
    ASSERT_TRUE(FacesOfMaterial(node, "stone", &byName, &error)) << error;
    EXPECT_EQ(SetBits(byName), (std::vector<int>{3}));
    BitArray none;
    EXPECT_FALSE(FacesOfMaterial(node, "Water", &none, &error));

    int painted = 0;
    ASSERT_TRUE(PaintWalkSurface(node, Bits(5, {1, 4}), ParseWalkSurface("Grass"), &painted, &error)) << error;
    EXPECT_EQ(painted, 2);
    std::vector<int> after;
    for (int f = 0; f < 5; ++f)
        after.push_back(m.getFaceMtlIndex(f));
    // Unselected faces keep their surface but not their id, because the new material is ordered by
    // surface number. Face 2 is NoWalk and goes from id 1 to 0, and face 3 is Stone and goes from
    // 2 to 3.
    EXPECT_EQ(after, (std::vector<int>{1, 2, 0, 3, 2})); // Dirt, Grass, NoWalk, Stone, Grass
    // The twelve-surface material, each face's flag word as the exporter
    // makes it from the id.
    Mtl* now = node->GetMtl();
    ASSERT_TRUE(now->IsMultiMtl());
    ASSERT_EQ(now->NumSubMtls(), kWalkSurfaceCount);
    for (int k = 0; k < kWalkSurfaceCount; ++k)
        EXPECT_EQ(FaceWalkSurface(now, MtlID(k)), k);
    EXPECT_EQ(WalkFlags(m.getFaceMtlIndex(1)), 0x0011u);

    // Painting again keeps the material; bad input changes nothing.
    ASSERT_TRUE(PaintWalkSurface(node, Bits(5, {0}), 11, &painted, &error));
    // The same pointer shows that a material already in the twelve-surface form is reused, not
    // rebuilt.
    EXPECT_EQ(node->GetMtl(), now);
    EXPECT_EQ(m.getFaceMtlIndex(0), 11);
    // Two refusals: four bits for a mesh of five faces, and surface 12 where the last is 11. Face
    // 0 must still have id 11 afterwards.
    EXPECT_FALSE(PaintWalkSurface(node, Bits(4, {0}), 2, &painted, &error));
    EXPECT_FALSE(PaintWalkSurface(node, Bits(5, {0}), 12, &painted, &error));
    EXPECT_EQ(m.getFaceMtlIndex(0), 11);
    // A number must be in range and fill the whole string, so "3x" is not read as 3; -1 is the
    // answer for whatever names no surface.
    for (const char* bad : {"12", "-1", "Lava", "3x", ""})
        EXPECT_EQ(ParseWalkSurface(bad), -1) << bad;
    EXPECT_EQ(ParseWalkSurface("walkpuddles"), 11);
    EXPECT_EQ(ParseWalkSurface("7"), 7);
}
