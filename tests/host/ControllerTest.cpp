// Controllers, keys, note tracks and node transforms through controllers.
#include "host/NoteTrack.h"
#include "host/Scene.h"

#include <gtest/gtest.h>

namespace {
IBezFloatKey FloatKey(TimeValue t, float v) {
    IBezFloatKey k;
    k.time = t;
    k.flags = 0x1200;
    k.val = v;
    return k;
}
} // namespace

TEST(HostControllers, FloatKeysThroughTheKeyInterface) {
    BezierFloatControl c;
    IKeyControl* keys = GetKeyControlInterface(&c);
    ASSERT_NE(keys, nullptr);
    float v = 0;
    Interval iv = FOREVER;
    c.GetValue(0, &v, iv);
    EXPECT_EQ(v, 0.0f);
    keys->SetNumKeys(3);
    IBezFloatKey k = FloatKey(4800, 10);
    keys->SetKey(0, &k);
    k = FloatKey(0, 2);
    keys->SetKey(1, &k);
    k = FloatKey(2400, 4);
    keys->SetKey(2, &k);
    // Unsorted keys still evaluate by time; sorting orders them.
    c.GetValue(2400, &v, iv);
    EXPECT_EQ(v, 4.0f);
    keys->SortKeys();
    IBezFloatKey got;
    keys->GetKey(0, &got);
    EXPECT_EQ(got.time, 0);
    EXPECT_EQ(got.flags, 0x1200u);
    struct Case {
        TimeValue t;
        float expected;
    };
    const Case cases[] = {{-100, 2}, {0, 2}, {1200, 3}, {2400, 4}, {3600, 7}, {4800, 10}, {9999, 10}};
    for (const Case& cs : cases) {
        c.GetValue(cs.t, &v, iv);
        EXPECT_FLOAT_EQ(v, cs.expected) << cs.t; // zero tangents: straight lines
    }
    // Out-of-range indices and keys of another class are ignored.
    IBezQuatKey wrong;
    keys->SetKey(0, &wrong);
    keys->GetKey(7, &got);
    EXPECT_EQ(keys->GetNumKeys(), 3);
    // SetValue on a keyed controller sets or adds the key at that time.
    float nv = 5;
    c.SetValue(2400, &nv);
    c.SetValue(600, &nv);
    EXPECT_EQ(keys->GetNumKeys(), 4);
    c.GetValue(2400, &v, iv);
    EXPECT_EQ(v, 5.0f);
    c.DeleteKeys(TRACK_DOALL);
    EXPECT_EQ(keys->GetNumKeys(), 0);
}

// A relative set adds to the current value: the constant without keys, the
// key at that time, or the curve's value where a new key goes. A scale's
// relative set multiplies its constant only; its keys take the value given.
TEST(HostControllers, RelativeSetsStartFromTheCurrentValue) {
    BezierFloatControl f;
    float v = 2;
    f.SetValue(0, &v);
    v = 3;
    f.SetValue(0, &v, 1, CTRL_RELATIVE);
    EXPECT_EQ(f.value, 5.0f);
    f.keys = {FloatKey(0, 1), FloatKey(4800, 9)};
    Interval iv = FOREVER;
    float between = 0;
    f.GetValue(2400, &between, iv);
    v = 1;
    f.SetValue(2400, &v, 1, CTRL_RELATIVE); // a new key
    f.SetValue(4800, &v, 1, CTRL_RELATIVE); // the key there
    ASSERT_EQ(f.keys.size(), 3u);
    EXPECT_EQ(f.keys[1].time, 2400);
    EXPECT_FLOAT_EQ(f.keys[1].val, between + 1);
    EXPECT_EQ(f.keys[2].val, 10.0f);

    BezierPositionControl p;
    Point3 move(1, 2, 3);
    p.SetValue(0, &move, 1, CTRL_RELATIVE);
    p.SetValue(0, &move, 1, CTRL_RELATIVE);
    EXPECT_EQ(p.value, Point3(2, 4, 6));

    QuatRotationControl q;
    Quat quarter = QFromAngAxis(1.5707964f, Point3(0, 0, 1));
    q.SetValue(0, &quarter, 1, CTRL_RELATIVE);
    q.SetValue(0, &quarter, 1, CTRL_RELATIVE);
    Point3 x = q.value.MakeMatrix().VectorTransform(Point3(1, 0, 0));
    EXPECT_NEAR(x.x, -1.0f, 1e-5f); // two quarter turns about z
    EXPECT_NEAR(x.y, 0.0f, 1e-5f);

    BezierScaleControl s;
    ScaleValue twice(Point3(2, 2, 2));
    s.SetValue(0, &twice, 1, CTRL_RELATIVE);
    s.SetValue(0, &twice, 1, CTRL_RELATIVE);
    EXPECT_EQ(s.value.s, Point3(4, 4, 4));
    IBezScaleKey key;
    key.time = 0;
    key.val = ScaleValue(Point3(3, 3, 3));
    s.keys = {key};
    s.SetValue(0, &twice, 1, CTRL_RELATIVE);
    EXPECT_EQ(s.keys[0].val.s, Point3(2, 2, 2));
}

TEST(HostControllers, RotationControllers) {
    QuatRotationControl q;
    IKeyControl* keys = GetKeyControlInterface(&q);
    ASSERT_NE(keys, nullptr);
    keys->SetNumKeys(2);
    IBezQuatKey k;
    k.time = 0;
    k.val = Quat();
    keys->SetKey(0, &k);
    k.time = 1000;
    k.val = QuatZ(1.0f);
    keys->SetKey(1, &k);
    Quat mid;
    Interval iv = FOREVER;
    q.GetValue(500, &mid, iv);
    EXPECT_TRUE(mid.MakeMatrix().Equals(QuatZ(0.5f).MakeMatrix(), 1e-5f));

    // The Euler controller keeps radians in three float controllers.
    EulerXYZControl e;
    ASSERT_NE(e.GetXController(), nullptr);
    Quat target = EulerToQuat(Point3(0.1f, 0.2f, 0.3f));
    e.SetValue(0, &target);
    float z = 0;
    e.GetZController()->GetValue(0, &z, iv);
    EXPECT_NEAR(z, 0.3f, 1e-5f);
    Quat back;
    e.GetValue(0, &back, iv);
    EXPECT_TRUE(back.MakeMatrix().Equals(target.MakeMatrix(), 1e-5f));
    EXPECT_EQ(GetKeyControlInterface(&e), nullptr); // keys live in the sub-controllers
}

TEST(HostControllers, NodeTransformThroughPRS) {
    Scene scene;
    INode* n = scene.CreateNode(nullptr, "N");
    Control* tm = n->GetTMController();
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(tm->ClassID(), PRS_CONTROL_CLASS_ID);
    Matrix3 m = ScaleMatrix(Point3(2, 2, 2)) * QuatY(0.4f).MakeMatrix() * TransMatrix(Point3(1, 2, 3));
    n->SetNodeTM(0, m);
    EXPECT_TRUE(n->GetNodeTM(0).Equals(m, 1e-5f));

    // Installing sub-controllers: the right super class only.
    auto* pos = new PositionXYZControl();
    EXPECT_TRUE(tm->SetPositionController(pos));
    EXPECT_EQ(tm->GetPositionController(), pos);
    auto* wrong = new BezierFloatControl();
    EXPECT_FALSE(tm->SetRotationController(wrong));
    wrong->DeleteThis();
    auto* notTm = new QuatRotationControl();
    EXPECT_FALSE(n->SetTMController(notTm)); // not a transform controller
    EXPECT_EQ(n->GetTMController(), tm);
    notTm->DeleteThis();
    // Keys on the new position controller move the node.
    IKeyControl* xk = GetKeyControlInterface(pos->GetXController());
    ASSERT_NE(xk, nullptr);
    xk->SetNumKeys(2);
    IBezFloatKey k = FloatKey(0, 0);
    xk->SetKey(0, &k);
    k = FloatKey(160, 8);
    xk->SetKey(1, &k);
    EXPECT_NEAR(n->GetNodeTM(80).GetTrans().x, 4.0f, 1e-5f);
    n->DeleteKeys(TRACK_DOALL);
    EXPECT_EQ(xk->GetNumKeys(), 0);
    EXPECT_TRUE(tm->SetInheritanceFlags(INHERIT_ALL, FALSE));
    EXPECT_EQ(tm->GetInheritanceFlags(), INHERIT_ALL);
    EXPECT_EQ(GetTicksPerFrame(), 160);
}

TEST(HostControllers, NoteTracks) {
    Scene scene;
    INode* n = scene.CreateNode(nullptr, "N");
    EXPECT_FALSE(n->HasNoteTracks());
    NoteTrack* t = NewDefaultNoteTrack();
    t->AddNewKey(200, "b");
    t->AddNewKey(100, "a");
    t->AddNewKey(200, "c");
    n->AddNoteTrack(t);
    n->AddNoteTrack(NewDefaultNoteTrack());
    ASSERT_EQ(n->NumNoteTracks(), 2);
    ASSERT_EQ(t->NumKeys(), 3);
    EXPECT_EQ(t->keys[0].note.str(), "a");
    EXPECT_EQ(t->keys[2].note.str(), "c"); // equal times keep their order
    for (int i = n->NumNoteTracks() - 1; i >= 0; --i)
        n->DeleteNoteTrack(n->GetNoteTrack(i));
    EXPECT_FALSE(n->HasNoteTracks());
    EXPECT_EQ(n->GetNoteTrack(0), nullptr);
}
