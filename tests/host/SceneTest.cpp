// Nodes, hierarchy, transforms, user properties, references, undo, class
// directory, script properties and bones.
#include "host/FunctionPublish.h"
#include "host/Hold.h"
#include "host/Scene.h"
#include "host/SceneCompare.h"
#include "host/Skin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Each axis is held to the tolerance on its own, not the distance between the points. Callers pass
// 1e-4 where rotations or chained transforms add rounding.
void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A mesh object that counts how many of its kind are alive.
struct CountedTri : public TriObject {
    // One counter serves the whole test program, so a test that expects absolute numbers needs
    // every earlier instance to be gone.
    static int alive;
    CountedTri() { ++alive; }
    // Runs also when the object is deleted through a base pointer, which is how the scene lets go
    // of it.
    ~CountedTri() override { --alive; }
};
int CountedTri::alive = 0;
} // namespace

TEST(HostScene, HierarchyAndTransforms) {
    Scene scene;
    INode* parent = scene.CreateNode(nullptr, "Parent");
    INode* child = scene.CreateNode(nullptr, "Child");
    parent->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
    child->SetNodeTM(0, TransMatrix(Point3(0, 5, 0)));

    // Keeping the transform: the world position stays, the local one changes.
    parent->AttachChild(child, 1);
    EXPECT_EQ(child->GetParentNode(), parent);
    ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(0, 5, 0));
    // Local is world times the inverse of the parent's world: (0, 5, 0) less the parent's (10, 0,
    // 0) gives (-10, 5, 0).
    ExpectNear(child->GetLocalTM(0).GetTrans(), Point3(-10, 5, 0));
    // The world transform follows the parent.
    parent->SetNodeTM(0, TransMatrix(Point3(20, 0, 0)) * RotateZMatrix(3.14159265f / 2));
    // Row vectors apply the left matrix first: the local (-10, 5, 0) is shifted by 20 to (10, 5,
    // 0), then the quarter turn about z takes (x, y) to (-y, x), giving (-5, 10, 0).
    ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(-5, 10, 0), 1e-4f);

    // Without keeping: the local transform stays.
    INode* other = scene.CreateNode(nullptr, "Other");
    other->SetNodeTM(0, TransMatrix(Point3(1, 1, 1)));
    other->AttachChild(child, 0);
    // The local offset (-10, 5, 0) is carried over unchanged and now counts from (1, 1, 1), so the
    // child jumps in the world.
    ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(-9, 6, 1), 1e-4f);

    // Cycles, the root and self are refused.
    child->AttachChild(other, 1);
    // The child already hangs below this node, so accepting the call would have closed a loop; the
    // node stays directly under the root.
    EXPECT_EQ(other->GetParentNode(), scene.GetRootNode());
    child->AttachChild(child, 1);
    child->AttachChild(scene.GetRootNode(), 1);
    EXPECT_EQ(child->GetParentNode(), other);
    EXPECT_EQ(scene.GetRootNode()->GetParentNode(), nullptr);

    // The object transform adds the object offset before the node transform.
    child->SetObjOffsetPos(Point3(0, 0, 2));
    // The plain sum holds only because the child's node transform has no rotation left after the
    // last attach: (-9, 6, 1) becomes (-9, 6, 3). A turned node would turn the offset as well.
    ExpectNear(child->GetObjectTM(0).GetTrans(), child->GetNodeTM(0).GetTrans() + Point3(0, 0, 2), 1e-4f);
}

TEST(HostScene, LookupDeletionAndSelection) {
    Scene scene;
    INode* a = scene.CreateNode(nullptr, "Twin");
    INode* b = scene.CreateNode(nullptr, "B");
    INode* twin2 = scene.CreateNode(nullptr, "Twin");
    INode* c = scene.CreateNode(nullptr, "C");
    // The nodes end up as a > b > c with the second twin beside a, which differs from the order of
    // creation and so tells a depth-first walk from a plain list.
    b->AttachChild(c, 1);
    a->AttachChild(b, 1);
    Interface& ip = scene.GetInterface();
    EXPECT_EQ(ip.GetINodeByName("Twin"), a); // depth-first, first of the name
    EXPECT_EQ(ip.GetINodeByName("C"), c);
    EXPECT_EQ(ip.GetINodeByName("twin"), nullptr); // exact comparison
    EXPECT_EQ(scene.AllNodes(), (std::vector<INode*>{a, b, c, twin2}));

    ip.SelectNode(c);
    // The 0 keeps what is already selected, so c stays at index 0 and a joins behind it.
    ip.SelectNode(a, 0);
    EXPECT_EQ(ip.GetSelNodeCount(), 2);
    EXPECT_EQ(ip.GetSelNode(0), c);
    EXPECT_TRUE(a->Selected());

    // Deleting a node moves its children up, keeping their world transforms.
    c->SetNodeTM(0, TransMatrix(Point3(3, 4, 5)));
    b->SetNodeTM(0, TransMatrix(Point3(-1, 0, 0)));
    // Read only after b has moved, because moving b carries c along; a position taken earlier
    // would not be the one the deletion has to keep.
    Point3 before = c->GetNodeTM(0).GetTrans();
    ip.DeleteNode(b);
    EXPECT_EQ(c->GetParentNode(), a);
    ExpectNear(c->GetNodeTM(0).GetTrans(), before);
    ip.DeleteNode(c);
    // Deleting a selected node also takes it out of the selection, which leaves a alone.
    EXPECT_EQ(ip.GetSelNodeCount(), 1);
    EXPECT_EQ(ip.GetINodeByName("C"), nullptr);
    ip.DeleteNode(scene.GetRootNode()); // refused
    // The nodes left are a and the second twin; the root is not counted.
    EXPECT_EQ(scene.NodeCount(), 2);
}

TEST(HostScene, UserProperties) {
    Scene scene;
    INode* n = scene.CreateNode(nullptr, "Crate");
    n->SetUserPropString("type", "RIGD");
    n->SetUserPropInt("trans", 1);
    n->SetUserPropString("UIFlag", "Alpha_Test | Glow");
    n->SetUserPropInt("Trans", 0); // same key, other case: replaced in place
    // The first spelling of a key survives a later write in another case. Lines are joined with CR
    // LF and the last one has no line end.
    EXPECT_EQ(n->GetUserPropBuffer().str(), "type = RIGD\r\ntrans = 0\r\nUIFlag = Alpha_Test | Glow");

    TSTR s;
    int i = -1;
    // Blanks around the asked key and its case are both ignored.
    EXPECT_TRUE(n->GetUserPropString(" TYPE ", s));
    EXPECT_EQ(s.str(), "RIGD");
    EXPECT_TRUE(n->GetUserPropInt("trans", i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(n->GetUserPropInt("UIFlag", i)); // not a number
    EXPECT_FALSE(n->UserPropExists("skelfile"));
    EXPECT_FALSE(n->GetUserPropString("skelfile", s));

    // A buffer typed by an artist: blanks, LF line ends, lines without "=".
    n->SetUserPropBuffer("  MDBBoneIndex=  -12  \nnote\n\nskelfile = P_HHM_skel \n");
    // Reading trims blanks on both sides of the key and of the value, and accepts a bare LF as a
    // line end.
    EXPECT_TRUE(n->GetUserPropInt("mdbboneindex", i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(n->GetUserPropString("skelfile", s));
    EXPECT_EQ(s.str(), "P_HHM_skel");
    // A line without "=" counts as a key that exists with an empty value, so existence and a
    // non-empty value are separate questions.
    EXPECT_TRUE(n->UserPropExists("note"));
    EXPECT_TRUE(n->GetUserPropString("note", s));
    EXPECT_EQ(s.str(), "");
    // A value with line breaks stays on its line.
    n->SetUserPropString("skelfile", "a\r\nb");
    EXPECT_TRUE(n->GetUserPropString("skelfile", s));
    // CR and LF each become one blank, hence two between a and b. Otherwise the b would turn into
    // a line, and so a key, of its own.
    EXPECT_EQ(s.str(), "a  b");
    // The bare "note" line is left out: only lines with "=" are listed here, although the lookups
    // above find it.
    EXPECT_EQ(n->UserPropKeys(), (std::vector<std::string>{"MDBBoneIndex", "skelfile"}));
    float f = 0;
    n->SetUserPropFloat("w", 0.3f);
    EXPECT_TRUE(n->GetUserPropFloat("w", f));
    // Exact equality is meant: the number is stored as text, and that text must hold enough digits
    // to read back as the very same float.
    EXPECT_EQ(f, 0.3f);
}

// Many keys at once leave the buffer SetUserPropString one key after the
// other would: replaced in place in their first line's spelling, repeated
// keys in any case once, line breaks and "=" in keys mended, empty keys
// dropped.
TEST(HostScene, UserPropertiesSetManyAtOnce) {
    // The second spelling of trans and of fresh must overwrite the first, leaving one line each
    // with the values 0 and two.
    const std::vector<std::pair<std::string, std::string>> props = {
        {"type", "RIGD"}, {" Trans ", "1"}, {"note", "x"},    {"TRANS", "0"},   {"a=b", "c\nd"},
        {"", "lost"},     {"fresh", "one"}, {"FRESH", "two"}, {"skelfile", "s"}};
    // The starts cover an empty buffer, a hand-typed one whose "note" line has no "=", and one
    // where "type" already has a value to replace.
    for (const char* start : {"", "  MDBBoneIndex=  -12  \nnote\n\nskelfile = P_HHM_skel \n", "type = SKIN"}) {
        SCOPED_TRACE(start);
        Scene scene;
        INode* one = scene.CreateNode(nullptr, "one");
        INode* many = scene.CreateNode(nullptr, "many");
        one->SetUserPropBuffer(start);
        many->SetUserPropBuffer(start);
        for (const auto& [k, v] : props)
            one->SetUserPropString(k.c_str(), v.c_str());
        many->SetUserPropStrings(props);
        EXPECT_EQ(many->GetUserPropBuffer().str(), one->GetUserPropBuffer().str());
        // All keys with their values at once, as one key at a time gives them.
        std::vector<std::pair<std::string, std::string>> each;
        // Built from single lookups in buffer order, so the comparison below checks order and
        // spelling as well as values.
        for (const std::string& k : one->UserPropKeys()) {
            TSTR v;
            one->GetUserPropString(TSTR(k), v);
            each.emplace_back(k, v.str());
        }
        EXPECT_EQ(many->UserProps(), each);
    }
    // A line without "=" holds its key's value (empty) before a later line.
    Scene scene;
    INode* n = scene.CreateNode(nullptr, "n");
    n->SetUserPropBuffer("Note\nnote = 1\nTYPE = a\ntype = b\n");
    // The spelling comes from the first line with "=", but the value from the first line that
    // matches at all. So "note" gets the empty value of the bare "Note" line, not 1, and "TYPE =
    // a" hides "type = b".
    EXPECT_EQ(n->UserProps(), (std::vector<std::pair<std::string, std::string>>{{"note", ""}, {"TYPE", "a"}}));
}

TEST(HostScene, ReferencedObjectsLiveAsLongAsTheirUsers) {
    Scene scene;
    {
        auto* shared = new CountedTri();
        INode* a = scene.CreateNode(shared, "A");
        INode* b = scene.CreateNode(shared, "B");
        EXPECT_EQ(CountedTri::alive, 1);
        // Replacing the object releases only a's hold on the shared one, so two are alive until b
        // goes.
        a->SetObjectRef(new CountedTri());
        EXPECT_EQ(CountedTri::alive, 2); // b still holds the first
        scene.DeleteNode(b);
        EXPECT_EQ(CountedTri::alive, 1);
        Mtl* m = NewDefaultStdMat();
        a->SetMtl(m);
        // The library must take the material before the node lets go of it; otherwise the node
        // would be its last user and the pointer compared below would no longer be valid.
        scene.GetMaterialLibrary().Add(m);
        a->SetMtl(nullptr);
        EXPECT_EQ(scene.GetMaterialLibrary()[0], m); // kept by the library
    }
    scene.Reset();
    // The object that a still held goes with its node, which brings the counter back to zero.
    EXPECT_EQ(CountedTri::alive, 0);
    EXPECT_EQ(scene.NodeCount(), 0);
}

TEST(HostScene, ImportInterfaceNodesJoinTheSceneWhenAdded) {
    Scene scene;
    ImpInterface& ii = scene.GetImpInterface();
    ImpNode* in = ii.CreateNode();
    ASSERT_NE(in, nullptr);
    in->Reference(CreateNewTriObject());
    in->SetName("HP_Hand_R");
    in->SetTransform(0, TransMatrix(Point3(1, 2, 3)));
    EXPECT_EQ(scene.GetInterface().GetINodeByName("HP_Hand_R"), nullptr); // not in the hierarchy yet
    ii.AddNodeToScene(in);
    ii.AddNodeToScene(in); // once only
    INode* n = scene.GetInterface().GetINodeByName("HP_Hand_R");
    ASSERT_EQ(n, in->GetINode());
    // The second add must neither duplicate the node nor attach it again.
    EXPECT_EQ(scene.GetRootNode()->NumberOfChildren(), 1);
    // The transform was set before the node had a place in the hierarchy and must survive joining
    // it.
    ExpectNear(n->GetNodeTM(0).GetTrans(), Point3(1, 2, 3));
    // A node never added goes with its import node.
    ImpNode* dropped = ii.CreateNode();
    ii.DeleteNode(dropped);
    EXPECT_EQ(scene.NodeCount(), 1);
}

TEST(HostScene, UndoRecordsRestoreAndRedo) {
    struct Counter : RestoreObj {
        int* value;
        // The old value is read on construction, so a record has to be put before the change it
        // covers. The new value is known only at undo time.
        int before, after = 0;
        Counter(int* v) : value(v), before(*v) {}
        void Restore(int isUndo) override {
            // Only an undo can be followed by a redo, so only then is the current value saved; a
            // cancel just puts the old one back.
            if (isUndo)
                after = *value;
            *value = before;
        }
        void Redo() override { *value = after; }
    };
    // The hold is shared by the whole program, and records left by other tests would falsify the
    // depths checked here.
    theHold.Clear();
    int v = 1;
    theHold.Put(new Counter(&v)); // not holding: dropped
    EXPECT_EQ(theHold.UndoDepth(), 0);
    theHold.Begin();
    EXPECT_TRUE(theHold.Holding());
    theHold.Suspend();
    EXPECT_FALSE(theHold.Holding());
    theHold.Resume();
    theHold.Put(new Counter(&v));
    v = 2;
    theHold.Accept("change");
    EXPECT_EQ(theHold.UndoNames(), std::vector<std::string>{"change"});
    // Undo stores 2 as the value to redo and puts back 1; Redo then writes the 2 again.
    EXPECT_TRUE(theHold.Undo());
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(theHold.Redo());
    EXPECT_EQ(v, 2);
    theHold.Begin();
    theHold.Put(new Counter(&v));
    v = 3;
    theHold.Cancel();
    // Cancel runs the record's Restore, taking 3 back to 2, and adds no undo entry: the depth
    // stays at the one accepted change.
    EXPECT_EQ(v, 2);
    EXPECT_EQ(theHold.UndoDepth(), 1);
    EXPECT_FALSE(theHold.Redo());
    // The accepted record still points at the local v, so it has to go before this function
    // returns.
    theHold.Clear();
}

TEST(HostScene, CreateInstanceKnowsTheHostClasses) {
    struct Case {
        SClass_ID sid;
        Class_ID cid;
    };
    const Case known[] = {
        {GEOMOBJECT_CLASS_ID, triObjectClassID},
        {GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID},
        {GEOMOBJECT_CLASS_ID, BONE_OBJ_CLASSID},
        {HELPER_CLASS_ID, POINTHELP_CLASS_ID},
        {OSM_CLASS_ID, SKIN_CLASSID},
        {MATERIAL_CLASS_ID, DMTL_CLASS_ID},
        {MATERIAL_CLASS_ID, MULTI_CLASS_ID},
        {TEXMAP_CLASS_ID, BMTEX_CLASS_ID},
        {TEXMAP_CLASS_ID, GNORMAL_CLASS_ID},
        {CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID},
        {CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID},
        {CTRL_POSITION_CLASS_ID, HYBRIDINTERP_POSITION_CLASS_ID},
        {CTRL_ROTATION_CLASS_ID, HYBRIDINTERP_ROTATION_CLASS_ID},
        {CTRL_ROTATION_CLASS_ID, EULER_CONTROL_CLASS_ID},
        {CTRL_SCALE_CLASS_ID, HYBRIDINTERP_SCALE_CLASS_ID},
        {CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID},
        {GEN_DERIVOB_CLASS_ID, DERIVOB_CLASS},
    };
    Interface& ip = ActiveScene().GetInterface();
    for (const Case& c : known) {
        auto* a = static_cast<Animatable*>(ip.CreateInstance(c.sid, c.cid));
        ASSERT_NE(a, nullptr) << std::hex << c.sid << " " << c.cid.PartA();
        EXPECT_EQ(a->SuperClassID(), c.sid);
        EXPECT_EQ(a->ClassID(), c.cid);
        // Nothing references the instance, so the test has to free it itself.
        a->DeleteThis();
    }
    // Right class under the wrong super class, and unknown classes.
    EXPECT_EQ(ip.CreateInstance(HELPER_CLASS_ID, SPHERE_CLASS_ID), nullptr);
    EXPECT_EQ(ip.CreateInstance(GEOMOBJECT_CLASS_ID, Class_ID(0x8a63c0, 0)), nullptr);
    EXPECT_EQ(ip.CreateInstance(CTRL_MATRIX3_CLASS_ID, BIPSLAVE_CONTROL_CLASS_ID), nullptr);
}

TEST(HostScene, CreateInstanceUsesRegisteredDescriptors) {
    struct Desc : ClassDesc2 {
        int IsPublic() override { return 1; }
        // The type made here does not matter; the test only asks that the lookup reaches this
        // descriptor and hands back its object.
        void* Create(BOOL) override { return new SkinModifier(); }
        const TCHAR* ClassName() override { return "X"; }
        SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
        Class_ID ClassID() override { return Class_ID(0x738f550e, 0xcf2d46e0); }
        const TCHAR* Category() override { return "X"; }
    } desc;
    // Failing first shows that the later success comes from the registration alone.
    EXPECT_EQ(CreateInstance(WSM_CLASS_ID, desc.ClassID()), nullptr);
    RegisterClassDesc(&desc);
    auto* made = static_cast<Animatable*>(CreateInstance(WSM_CLASS_ID, desc.ClassID()));
    ASSERT_NE(made, nullptr);
    made->DeleteThis();
    // The registry knows the descriptor by address and the descriptor lives on this stack frame,
    // so it must be taken out before the test ends.
    UnregisterClassDesc(&desc);
    EXPECT_EQ(FindClassDesc(WSM_CLASS_ID, desc.ClassID()), nullptr);
}

TEST(HostScene, ScriptPropertiesByName) {
    auto* sphere = new SphereObject();
    auto* bitmap = NewDefaultBitmapTex();
    FPValue v;
    EXPECT_TRUE(SetScriptProperty(sphere, "Radius", FPValue::Float(0.3f)));
    EXPECT_EQ(sphere->GetRadius(), 0.3f);
    EXPECT_TRUE(GetScriptProperty(bitmap, "cropPlace", v));
    EXPECT_EQ(v.type, TYPE_INT);
    EXPECT_EQ(v.i, 0);
    EXPECT_TRUE(SetScriptProperty(bitmap, "clipu", FPValue::Float(0.5f)));
    EXPECT_TRUE(GetScriptProperty(bitmap, "clipu", v));
    EXPECT_EQ(v.f, 0.5f);
    EXPECT_TRUE(SetScriptProperty(bitmap, "fileName", FPValue::String("rock01.dds")));
    // The named property and the class's own getter have to see the same value.
    EXPECT_STREQ(bitmap->GetMapName(), "rock01.dds");
    EXPECT_FALSE(GetScriptProperty(bitmap, "nosuch", v));
    // A value of the wrong type is refused with false, as are an unknown name and a null object.
    EXPECT_FALSE(SetScriptProperty(sphere, "radius", FPValue::String("big")));
    EXPECT_FALSE(SetScriptProperty(nullptr, "radius", FPValue::Float(1)));
    // Neither object was given to a node, so both are freed by hand.
    sphere->DeleteThis();
    bitmap->DeleteThis();
}

TEST(HostScene, CreateBoneThroughThePublishedInterface) {
    Scene scene;
    // The published function takes no scene argument and builds in the active one, so this scene
    // has to be active during the call.
    ScopedActiveScene active(scene);
    auto* boneSys = GetCOREInterface(BONESYS_INTERFACE);
    ASSERT_NE(boneSys, nullptr);
    FunctionID fid = boneSys->GetDesc()->FindFn("createBone");
    FPParams params{FPValue::Point(Point3(1, 1, 0)), FPValue::Point(Point3(1, 11, 0)), FPValue::Point(Point3(0, 0, 1))};
    FPValue result;
    // Asserted rather than expected, because the result is meaningful only after a successful
    // call.
    ASSERT_EQ(boneSys->Invoke(fid, result, &params), FPS_OK);
    INode* bone = result.n;
    ASSERT_NE(bone, nullptr);
    Matrix3 tm = bone->GetNodeTM(0);
    ExpectNear(tm.GetTrans(), Point3(1, 1, 0));
    ExpectNear(tm[0], Point3(0, 1, 0)); // x points from start to end
    ExpectNear(tm[2], Point3(0, 0, 1));
    Object* obj = bone->GetObjectRef();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ClassID(), BONE_OBJ_CLASSID);
    FPValue len;
    ASSERT_TRUE(GetScriptProperty(obj, "length", len));
    // The length is the distance between the two ends: from y = 1 to y = 11.
    EXPECT_FLOAT_EQ(len.f, 10.0f);
    EXPECT_TRUE(SetScriptProperty(obj, "width", FPValue::Float(2.5f)));
    // A z axis parallel to the bone still gives a proper frame.
    INode* up = CreateBone(scene, Point3(0, 0, 0), Point3(0, 0, 4), Point3(0, 0, 1));
    // The bone runs along z, the same direction as the requested z axis, so the two alone span no
    // frame and another side direction is needed. A determinant of 1 shows that the axes did not
    // collapse or mirror.
    EXPECT_NEAR(up->GetNodeTM(0).Determinant(), 1.0f, 1e-5f);
    FPParams wrong{FPValue::Int(1)};
    // One integer in place of three points must be reported as a failure.
    EXPECT_EQ(boneSys->Invoke(fid, result, &wrong), FPS_FAIL);
}

TEST(HostScene, UtilityPanelOpensClosesAndFollowsTheSelection) {
    struct Log : UtilityObj {
        std::vector<std::string> calls;
        // Kept from BeginEditParams so that the test can close the panel from the utility's side.
        IUtil* util = nullptr;
        void BeginEditParams(Interface* ip, IUtil* iu) override {
            calls.push_back("begin " + std::to_string(ip->GetSelNodeCount()));
            util = iu;
        }
        void EndEditParams(Interface*, IUtil*) override { calls.push_back("end"); }
        void SelectionSetChanged(Interface* ip, IUtil*) override {
            calls.push_back("sel " + std::to_string(ip->GetSelNodeCount()));
        }
        // The utility is a local variable, so a request to delete it must do nothing.
        void DeleteThis() override {}
    } utility;
    Scene scene;
    Interface& ip = scene.GetInterface();
    INode* n = scene.CreateNode(nullptr, "N");
    // Declared after the utility and the scene, so it is destroyed before both of them.
    UtilityPanel panel(ip);
    panel.Open(&utility);
    ip.SelectNode(n);
    ip.ClearNodeSelection();
    utility.util->CloseUtility(); // the utility asks to close
    EXPECT_FALSE(panel.IsOpen());
    ip.SelectNode(n); // closed: not told
    ip.CloseUtility();
    // "end" appears once although closing is asked for twice, and the selection made after closing
    // leaves no entry.
    EXPECT_EQ(utility.calls, (std::vector<std::string>{"begin 0", "sel 1", "sel 0", "end"}));
}

TEST(HostScene, VeryDeepHierarchiesNeedNoDeepStack) {
    // A chain far deeper than a recursive walk could follow.
    Scene a;
    INode* parent = a.GetRootNode();
    for (int i = 0; i < 30000; ++i) {
        INode* n = a.CreateNode(nullptr, "link");
        n->SetNodeTM(0, TransMatrix(Point3(1, 0, 0)));
        // The 0 keeps the local transform, so each link adds its own 1 to x and the last one ends
        // at 30000.
        parent->AttachChild(n, 0);
        parent = n;
    }
    std::vector<INode*> all = a.AllNodes();
    ASSERT_EQ(all.size(), 30000u);
    EXPECT_EQ(all.back(), parent);
    // Exact comparison works because floats hold whole numbers of this size without rounding.
    EXPECT_EQ(parent->GetNodeTM(0).GetTrans().x, 30000.0f);
    EXPECT_EQ(a.FindNode("missing"), nullptr);
    // Attaching the chain's top below its bottom is refused (a cycle).
    parent->AttachChild(all.front(), 1);
    EXPECT_EQ(all.front()->GetParentNode(), a.GetRootNode());
    // Comparing the scene with itself finds no difference, and it too has to get through the full
    // depth.
    EXPECT_TRUE(CompareScenes(a, a).empty());
}

TEST(HostScene, FindNodeGivesTheFirstOfANameInHierarchyOrder) {
    // root: a (child: twin), twin, b: the nested twin comes first depth-first.
    Scene s;
    INode* a = s.CreateNode(nullptr, "a");
    INode* nested = s.CreateNode(nullptr, "twin");
    INode* top = s.CreateNode(nullptr, "twin");
    INode* b = s.CreateNode(nullptr, "b");
    // Attaching in this order fixes the order of the siblings; the nested twin is then moved below
    // a, ahead of the top one in a depth-first walk.
    for (INode* n : {a, top, b})
        s.GetRootNode()->AttachChild(n, 0);
    a->AttachChild(nested, 0);
    const std::vector<INode*> all = s.AllNodes();
    ASSERT_EQ(all, (std::vector<INode*>{a, nested, top, b}));
    EXPECT_EQ(s.FindNode("twin"), nested);
    EXPECT_EQ(s.FindNode("b"), b);
    // Neither a shorter nor a longer text than the stored name matches, and a null name finds
    // nothing.
    EXPECT_EQ(s.FindNode("tw"), nullptr); // whole names only
    EXPECT_EQ(s.FindNode("twin2"), nullptr);
    EXPECT_EQ(s.FindNode(nullptr), nullptr);
}
