// Animation import: keys per knot on the controllers it installs, key
// times and the animation range, the root-bone question, the clearing of
// the scene's animation, the clips recorded per animation, and curves whose
// lists disagree.
#include "GR2ImportSupport.h"

#include "granny/GR2Writer.h"
#include "host/NoteTrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tarnwick::test;

namespace {

using NWN2::Animation;
using NWN2::TrackGroup;
using NWN2::TransformTrack;

// A format-1 curve with the given knots and float controls.
NWN2::CurveData* Da(std::vector<float> knots, std::vector<float> controls) {
    // The curve is returned as a bare pointer that nobody owns yet; Track() hands it to the
    // track's smart pointer, so each result belongs in exactly one track.
    auto* c = new NWN2::CurveDataHeader_DaK32fC32f();
    c->Format = 1;
    c->Knots = std::move(knots);
    c->Controls = std::move(controls);
    return c;
}

// Takes ownership of both curves. A null argument leaves the track's default curve in place, which
// is how a test asks for a channel without keys.
TransformTrack Track(const char* name, NWN2::CurveData* position, NWN2::CurveData* orientation) {
    TransformTrack t;
    t.Name = NWN2::Text(name);
    if (position)
        t.PositionCurve.reset(position);
    if (orientation)
        t.OrientationCurve.reset(orientation);
    return t;
}

// An animation of one track group named `group`.
NWN2::ValuePtr<Animation> MakeAnimation(const char* name, const char* group, std::vector<TransformTrack> tracks,
                                        float duration = 1.0f, float timeStep = 1.0f / 30.0f) {
    NWN2::ValuePtr<Animation> a;
    a->Name = NWN2::Text(name);
    a->Duration = duration;
    // The step matters to curves that store no knots, whose key times are counted out from it;
    // curves built by Da() bring their own times.
    a->TimeStep = timeStep;
    NWN2::ValuePtr<TrackGroup> g;
    g->Name = NWN2::Text(group);
    g->TransformTracks = std::move(tracks);
    // Ones on the diagonal make the placement's scale neutral, so a test that sets only Origin or
    // Rotation sees their effect alone.
    for (int i = 0; i < 3; ++i)
        g->InitialPlacement.Scale.m[i][i] = 1;
    a->TrackGroups.push_back(std::move(g));
    return a;
}

// Gives -1 for a missing controller, so a failed check tells "no controller" apart from "a
// controller with 0 keys".
int Keys(Control* c) { return c ? c->NumKeys() : -1; }

struct PositionKeys {
    int x, y, z;
};
// Reads the key count of each axis from the X, Y and Z sub-controllers. The position controller
// itself must exist, while a missing sub-controller shows up as -1.
PositionKeys PosKeys(INode* n) {
    Control* p = n->GetTMController()->GetPositionController();
    return {Keys(p->GetXController()), Keys(p->GetYController()), Keys(p->GetZController())};
}

} // namespace

// Hand-built files go straight to ImportAnimations through Import(), with the root-bone answer
// given as an argument. Corpus files go through the base fixture's Run(), where the answer comes
// from the UI.
class AnimationImport : public GR2ImportTest {
protected:
    INode* Node(const char* name) { return scene.CreateNode(nullptr, name); }
    void Import(NWN2::FileInfo& file, bool keepRoot = true) {
        NWN2::GR2ImportContext c = Context(&file);
        NWN2::ImportAnimations(c, keepRoot);
    }
};

TEST_F(AnimationImport, KeysPerKnotOnTheControllersTheyNeed) {
    INode* a = Node("a");
    INode* b = Node("b");
    INode* c = Node("c");
    NWN2::FileInfo file;
    // a: position knots 0.5 s and 1 s, quaternion keys; b: Euler keys from a
    // D4n orientation and a position from D4n angles; c: a D3 orientation
    // (no rotation keys) and a position still the default curve (no keys).
    auto* d4n = new NWN2::CurveDataHeader_D4nK8uC7u();
    d4n->Format = 9;
    d4n->OneOverKnotScale = 1.0f;
    // A quarter turn about y, stored twice with different parts left out.
    d4n->ScaleOffsetTableEntries = 0x0706;
    d4n->KnotsControls = {0, 1, 0, 127, 191, 63, 255, 128};
    std::vector<NWN2::Quat> quats;
    // The expected rotations are decoded from the curve itself, to be compared further down with
    // what the Euler keys produce.
    d4n->quats(quats);
    // A clone is needed because the position and orientation of track b each own their curve;
    // sharing one pointer would delete it twice.
    auto* d4nPos = static_cast<NWN2::CurveData*>(d4n->clone());
    auto* d3 = new NWN2::CurveDataHeader_D3Constant32f();
    d3->Format = 4;
    d3->Controls = {1, 2, 3};
    file.Animations.push_back(MakeAnimation(
        "walk", "a",
        {Track("a", Da({0.5f, 1.0f}, {1, 2, 3, 4, 5, 6}), Da({0.0f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.9f, 0, 0, 0, 1})),
         Track("b", d4nPos, d4n), Track("c", nullptr, d3)},
        2.0f));
    // The node gives the "idle" group something to be found by. With no tracks it adds no keys,
    // yet its 3.5 s still count towards the scene's range.
    Node("m");
    file.Animations.push_back(MakeAnimation("idle", "m", {}, 3.5f));
    Import(file);

    Control* pa = a->GetTMController()->GetPositionController();
    EXPECT_EQ(pa->ClassID(), IPOS_CONTROL_CLASS_ID);
    ASSERT_EQ(Keys(pa->GetXController()), 2);
    IBezFloatKey fk;
    // Index 1 on the Z controller is the second knot and the third value of its point: controls 1
    // to 6 make (1, 2, 3) and (4, 5, 6), hence 6.0, and 1 s is 30 frames of 160 ticks, hence 4800.
    GetKeyControlInterface(pa->GetZController())->GetKey(1, &fk);
    EXPECT_EQ(fk.time, 4800);
    EXPECT_EQ(fk.val, 6.0f);
    EXPECT_EQ(fk.flags, 0x1200u);
    EXPECT_EQ(fk.intan, 0.0f);
    EXPECT_EQ(fk.outLength, 0.0f);
    GetKeyControlInterface(pa->GetXController())->GetKey(0, &fk);
    EXPECT_EQ(fk.time, 2400) << "0.5 s at 160 ticks a frame";
    Control* ra = a->GetTMController()->GetRotationController();
    EXPECT_EQ(ra->ClassID(), HYBRIDINTERP_ROTATION_CLASS_ID);
    ASSERT_EQ(Keys(ra), 2);
    IBezQuatKey qk;
    GetKeyControlInterface(ra)->GetKey(0, &qk);
    // The fourth component changes sign on the way in: the control 0.9 is keyed as -0.9, while x,
    // y and z pass unchanged.
    EXPECT_EQ(qk.val, ::Quat(0.1f, 0.2f, 0.3f, -0.9f));
    EXPECT_EQ(qk.flags, 0x1200u);

    Control* rb = b->GetTMController()->GetRotationController();
    EXPECT_EQ(rb->ClassID(), EULER_CONTROL_CLASS_ID);
    // An Euler rotation keeps its keys on the three axis sub-controllers, so they are counted
    // there and not on the rotation controller.
    ASSERT_EQ(Keys(rb->GetXController()), 2);
    // The Euler keys turn the node as the curve's quaternions do: the host's
    // rotation of a Granny quaternion q is (x, y, z, -w).
    ASSERT_EQ(quats.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        ::Point3 angles;
        for (int axis = 0; axis < 3; ++axis) {
            Control* sub = axis == 0 ? rb->GetXController() : axis == 1 ? rb->GetYController() : rb->GetZController();
            GetKeyControlInterface(sub)->GetKey(i, &fk);
            angles[axis] = fk.val;
        }
        const ::Quat keyed = EulerToQuat(angles);
        const NWN2::Quat& q = quats[i];
        // This is the dot product of the keyed rotation with (x, y, z, -w). Its absolute value is
        // compared because a quaternion and its negative describe the same rotation, so both 1 and
        // -1 are a match.
        EXPECT_NEAR(std::abs(keyed.x * q.x + keyed.y * q.y + keyed.z * q.z - keyed.w * q.w), 1.0, 1e-5) << i;
        // A turn of 90 degrees has sin(45 degrees) = 0.7071068 in the component of its axis, with
        // either sign.
        EXPECT_NEAR(std::abs(q.y), 0.7071068, 2e-3) << "a quarter turn about y";
    }
    EXPECT_EQ(PosKeys(b).x, 2) << "a position curve in a D4n format is keyed from its angles";

    EXPECT_EQ(c->GetTMController()->GetRotationController()->NumKeys(), 0);
    Control* pc = c->GetTMController()->GetPositionController();
    EXPECT_EQ(pc->ClassID(), IPOS_CONTROL_CLASS_ID) << "set up even without keys";
    EXPECT_EQ(pc->GetXController()->ClassID(), HYBRIDINTERP_FLOAT_CLASS_ID);
    EXPECT_EQ(PosKeys(c).x, 0);

    // Two animations of 2.0 s and 3.5 s: the range ends at 16800 ticks.
    EXPECT_EQ(ip().GetAnimRange().Start(), 0);
    EXPECT_EQ(ip().GetAnimRange().End(), 16800);
    // "idle" keys nothing and leaves no clip.
    ASSERT_EQ(scene.AnimationClips().size(), 1u);
    EXPECT_EQ(scene.AnimationClips()[0].name, "walk");
    // The clip keeps the length of its own animation, 2.0 * 30 * 160 = 9600 ticks, and is not
    // stretched to the scene's 16800.
    EXPECT_EQ(scene.AnimationClips()[0].range.End(), 9600);
    EXPECT_EQ(scene.AnimationClips()[0].tracks.size(), 2u) << "c holds no keys";
}

// A curve that stores controls but no knots gets its key times from the animation's duration and
// time step. The 40 stored quaternions outnumber the 29 sample times, so the smaller number
// decides how many keys appear.
TEST_F(AnimationImport, SampleTimesStandInForMissingKnots) {
    // Duration 1 and a time step of 1/30 (0.0333333351 as a float): 29
    // sample times, since 29.9999984 truncates to 29.
    INode* n = Node("bone");
    NWN2::CurveDataHeader_DaKeyframes32f keyframes;
    keyframes.Dimension = 4;
    for (int j = 0; j < 40; ++j)
        for (float v : {0.0f, 0.0f, 0.0f, 1.0f})
            keyframes.Controls.push_back(v);
    NWN2::FileInfo file;
    // The track gets a clone, since it deletes its curve and this one lives on the stack; the
    // original is cloned again for each step below.
    file.Animations.push_back(
        MakeAnimation("a", "bone", {Track("bone", nullptr, keyframes.clone())}, 1.0f, 0.0333333351f));
    Import(file);
    Control* r = n->GetTMController()->GetRotationController();
    ASSERT_EQ(r->NumKeys(), 29);
    float s = 0;
    for (int j = 0; j < 29; ++j) {
        EXPECT_EQ(r->GetKeyTime(j), static_cast<TimeValue>(s * 30.0 * 160)) << j;
        // The time is summed in float, one step after another, and not computed as j * step. The
        // ticks are truncated, so a different rounding could move a key by one tick and break the
        // exact comparison.
        s = static_cast<float>(s + 0.0333333351f);
    }

    // A time step of zero, or one that is no number: no sample times.
    for (float step : {0.0f, std::nanf(""), -1.0f}) {
        auto* k = keyframes.clone();
        NWN2::FileInfo f;
        f.Animations.push_back(MakeAnimation("a", "bone", {Track("bone", nullptr, k)}, 1.0f, step));
        Import(f);
        // A step of 0 is expected to key all 40 stored controls, while NaN and -1 key none. NaN
        // compares unequal to 0.0f and so takes the 0 branch. Each import clears the earlier keys,
        // so the counts do not add up across passes.
        EXPECT_EQ(n->GetTMController()->GetRotationController()->NumKeys(), step == 0.0f ? 40 : 0) << step;
    }
}

TEST_F(AnimationImport, ScaleShearCurvesKeyScaleWhereTheyAreNotIdentity) {
    INode* grows = Node("grows");
    INode* still = Node("still");
    auto track = [](const char* name, std::vector<float> knots, std::vector<float> controls) {
        TransformTrack t = Track(name, nullptr, nullptr);
        t.ScaleShearCurve.reset(Da(std::move(knots), std::move(controls)));
        return t;
    };
    NWN2::FileInfo file;
    file.Animations.push_back(
        MakeAnimation("a", "grows",
                      {track("grows", {0.0f, 0.5f}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0, 0, 4}),
                       track("still", {0.0f, 0.5f}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1})}));
    Import(file);
    Control* s = grows->GetTMController()->GetScaleController();
    ASSERT_EQ(s->NumKeys(), 2);
    EXPECT_EQ(s->GetKeyTime(1), 2400);
    ScaleValue v;
    Interval valid = FOREVER;
    s->GetValue(2400, &v, valid, CTRL_ABSOLUTE);
    EXPECT_EQ(v.s, ::Point3(2, 3, 4));
    EXPECT_EQ(still->GetTMController()->GetScaleController()->NumKeys(), 0) << "identity keys nothing";
    // The clip holds the scale keys, for glTF's scale channel.
    const auto& clip = scene.AnimationClips().back();
    ASSERT_EQ(clip.tracks.size(), 1u);
    ASSERT_EQ(clip.tracks[0].scale.size(), 2u);
    EXPECT_EQ(clip.tracks[0].scale[1].second, ::Point3(2, 3, 4));
}

TEST_F(AnimationImport, CurvesWithFewerControlsThanKnotsKeyOnlyWhatTheyHold) {
    INode* n = Node("bone");
    NWN2::FileInfo file;
    // Only whole values become keys. Four position controls hold one point of three with one
    // number left over, so one key for four knots; nine orientation controls hold two quaternions
    // of four with one left over, so two keys for five knots.
    file.Animations.push_back(MakeAnimation("a", "bone",
                                            {Track("bone", Da({0, 0.1f, 0.2f, 0.3f}, {1, 2, 3, 4}),
                                                   Da({0, 0.1f, 0.2f, 0.3f, 0.4f}, {0, 0, 0, 1, 0, 0, 1, 0, 5}))}));
    Import(file);
    EXPECT_EQ(PosKeys(n).x, 1);
    EXPECT_EQ(PosKeys(n).z, 1);
    EXPECT_EQ(n->GetTMController()->GetRotationController()->NumKeys(), 2);
}

TEST_F(AnimationImport, RootBoneKeysStayOnlyWhenTheAnswerIsYes) {
    Node("Model");
    INode* root = Node("GrannyRootBone");
    INode* tip = Node("GrannyRootBoneTip");
    // Both passes import into the same nodes. The pass with keep set must key the root bone again
    // after the pass before it left the bone without keys.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        NWN2::FileInfo file;
        file.Animations.push_back(MakeAnimation(
            "a", "Model",
            {Track("GrannyRootBone", Da({0, 1}, {1, 2, 3, 4, 5, 6}), Da({0, 1}, {0, 0, 0, 1, 0, 0, 1, 0})),
             Track("GrannyRootBoneTip", Da({0, 1}, {1, 2, 3, 4, 5, 6}), nullptr)}));
        Import(file, keep);
        EXPECT_EQ(PosKeys(root).x, keep ? 2 : 0);
        EXPECT_EQ(root->GetTMController()->GetRotationController()->NumKeys(), keep ? 2 : 0);
        EXPECT_EQ(PosKeys(tip).y, 2) << "a name that merely begins so is never cleared";
        // Clips pile up from one import to the next, so back() is the one this pass made. Without
        // the root bone's keys only the tip is recorded, which leaves one track.
        const auto& clip = scene.AnimationClips().back();
        EXPECT_EQ(clip.tracks.size(), keep ? 2u : 1u);
    }
}

TEST_F(AnimationImport, QuestionAskedThroughTheUiAndAnswered) {
    TARNWICK_REQUIRE_CORPUS();
    const auto skel = Copy(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    const auto idle = Copy(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02_idle.GR2");
    Run(skel);
    EXPECT_TRUE(ui.messages.empty()) << "a file without animations asks nothing";
    for (int answer : {IDNO, IDYES}) {
        ui.messages.clear();
        ui.onMessage = [answer](const DefaultUI::Message&) { return answer; };
        const bool kept = Run(idle);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, std::string(kRootBoneQuestion) + "\n" + idle.filename().string())
            << "the question names its file";
        EXPECT_EQ(ui.messages[0].caption, kGR2ImportCaption);
        EXPECT_EQ(ui.messages[0].type & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(kept, answer == IDYES);
    }
}

TEST_F(AnimationImport, CorpusAnimationsKeyTheirSkeletons) {
    TARNWICK_REQUIRE_CORPUS();
    struct Case {
        const char* folder;
        const char* skeleton;
        std::vector<const char*> animations;
    };
    const Case cases[] = {
        {"skinned", "c_reebeholder_skel.gr2", {"c_reebeholder_idle.gr2"}},
        {"skinned", "c_reeDriderF_skel.GR2", {"c_reeDriderF_idle.GR2", "c_reeDriderF_una_walk.GR2"}},
        {"gr2", "PLC_MC_CHANDL02.GR2", {"PLC_MC_CHANDL02_idle.GR2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skeleton);
        scene.Reset();
        Run(Copy(*CorpusDir() / c.folder / c.skeleton));
        const int bones = scene.NodeCount();
        std::size_t clipCount = 0;
        for (const char* animation : c.animations) {
            SCOPED_TRACE(animation);
            const auto source = Copy(*CorpusDir() / c.folder / animation);
            NWN2::FileInfo file;
            ASSERT_TRUE(ReadGranny(source, file));
            Run(source);
            EXPECT_EQ(scene.NodeCount(), bones) << "animations make no nodes";
            ASSERT_EQ(file.Animations.size(), 1u);
            const Animation& a = *file.Animations[0];
            const auto end = static_cast<TimeValue>(static_cast<float>(a.Duration) * 30.0 * GetTicksPerFrame());
            EXPECT_EQ(ip().GetAnimRange().End(), end);

            clipCount += 1;
            ASSERT_EQ(scene.AnimationClips().size(), clipCount);
            const AnimationClip& clip = scene.AnimationClips().back();
            EXPECT_EQ(clip.name, std::filesystem::path(animation).stem().string()) << "the game's name of it";
            EXPECT_EQ(clip.sourceName, a.Name.c_str());
            EXPECT_EQ(clip.range.End(), end);
            std::size_t tracks = 0, keyed = 0;
            for (const auto& g : a.TrackGroups) {
                ASSERT_NE(scene.FindNode(g->Name.c_str()), nullptr) << "the group is the skeleton's root bone";
                for (const TransformTrack& t : g->TransformTracks) {
                    INode* n = scene.FindNode(t.Name.c_str());
                    if (!n)
                        continue;
                    ++tracks;
                    std::vector<float> knots;
                    std::vector<NWN2::Point3> points;
                    t.PositionCurve->knots(knots);
                    t.PositionCurve->points(points);
                    const int positions = static_cast<int>(std::min(knots.size(), points.size()));
                    PositionKeys pk = PosKeys(n);
                    EXPECT_EQ(pk.x, positions) << t.Name.c_str();
                    EXPECT_EQ(pk.z, positions) << t.Name.c_str();
                    t.OrientationCurve->knots(knots);
                    Control* r = n->GetTMController()->GetRotationController();
                    const int rotations = r->GetXController() ? Keys(r->GetXController()) : r->NumKeys();
                    EXPECT_EQ(rotations, static_cast<int>(knots.size())) << t.Name.c_str();
                    // Every key lies inside the animation (knots may pass the
                    // end by their stored scale's rounding).
                    for (const auto& track : clip.tracks)
                        if (track.node == n) {
                            ++keyed;
                            // One clip key per distinct key time.
                            Control* x = n->GetTMController()->GetPositionController()->GetXController();
                            std::vector<TimeValue> times;
                            for (int i = 0; i < x->NumKeys(); ++i)
                                times.push_back(x->GetKeyTime(i));
                            times.erase(std::unique(times.begin(), times.end()), times.end());
                            ASSERT_EQ(track.position.size(), times.size());
                            for (std::size_t i = 0; i < times.size(); ++i)
                                EXPECT_EQ(track.position[i].first, times[i]);
                            for (const auto& [time, q] : track.rotation) {
                                EXPECT_GE(time, 0);
                                EXPECT_LE(time, end + end / 50 + 160);
                                EXPECT_NEAR(q.Length(), 1.0f, 1e-3f);
                            }
                        }
                }
            }
            EXPECT_GT(tracks, 0u);
            EXPECT_EQ(keyed, clip.tracks.size());
            EXPECT_EQ(clip.tracks.size(), tracks);
        }
    }
}

TEST_F(AnimationImport, EachImportClearsTheSceneButKeepsTheClips) {
    INode* bone = Node("bone");
    INode* other = Node("other");
    // Keys and a note track from before.
    Control* p = other->GetTMController()->GetPositionController();
    ::Point3 v(1, 1, 1);
    IBezPoint3Key key;
    GetKeyControlInterface(p)->AppendKey(&key);
    p->SetValue(800, &v);
    other->AddNoteTrack(new DefNoteTrack());
    // Makes sure there are keys to clear; otherwise the count of 0 after the import would prove
    // nothing.
    ASSERT_GT(p->NumKeys(), 0);

    NWN2::FileInfo first;
    first.Animations.push_back(
        MakeAnimation("first", "bone", {Track("bone", Da({0, 1}, {1, 2, 3, 4, 5, 6}), nullptr)}));
    Import(first);
    // "other" has no track in the file, so its keys and notes must go because the whole scene is
    // cleared, not because new keys replaced them.
    EXPECT_EQ(p->NumKeys(), 0);
    EXPECT_FALSE(other->HasNoteTracks());

    NWN2::FileInfo second;
    second.Animations.push_back(MakeAnimation("second", "bone", {Track("bone", Da({0}, {7, 8, 9}), nullptr)}));
    Import(second);
    EXPECT_EQ(PosKeys(bone).x, 1) << "the first file's keys are gone";
    ASSERT_EQ(scene.AnimationClips().size(), 2u);
    // The bone's controller now holds the second file's single key, while the first clip still has
    // both of its own. Clips therefore keep their own copy of the keys and do not read them from
    // the controllers.
    const auto& a = scene.AnimationClips()[0];
    ASSERT_EQ(a.tracks.size(), 1u);
    EXPECT_EQ(a.tracks[0].node, bone);
    ASSERT_EQ(a.tracks[0].position.size(), 2u);
    EXPECT_EQ(a.tracks[0].position[1], (std::pair<TimeValue, ::Point3>{4800, ::Point3(4, 5, 6)}));
    EXPECT_EQ(scene.AnimationClips()[1].tracks[0].position[0].second, ::Point3(7, 8, 9));

    // A deleted node leaves no track behind; Reset removes the clips.
    scene.DeleteNode(bone);
    // Tracks point at their node, so one left behind would hold a dangling pointer.
    for (const auto& clip : scene.AnimationClips())
        EXPECT_TRUE(clip.tracks.empty()) << clip.name;
    scene.Reset();
    EXPECT_TRUE(scene.AnimationClips().empty());
}

// A group is named after its model, which need not be a node of the scene
// (a rig whose root bone has another name): its tracks still key their
// bones; only a group node that is there gets the initial placement.
TEST_F(AnimationImport, GroupWithoutItsNodeStillKeysItsBonesAndPlacementAppliesToUnkeyedGroups) {
    INode* bone = Node("bone");
    INode* model = Node("model");
    NWN2::FileInfo file;
    file.Animations.push_back(MakeAnimation("a", "absent", {Track("bone", Da({0}, {1, 2, 3}), nullptr)}));
    auto placed = MakeAnimation("b", "model", {Track("bone", Da({0}, {1, 2, 3}), nullptr)});
    placed->TrackGroups[0]->InitialPlacement.Origin = {5, 0, 0};
    placed->TrackGroups[0]->InitialPlacement.Rotation = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    file.Animations.push_back(std::move(placed));
    Import(file);
    ASSERT_EQ(scene.AnimationClips().size(), 2u);
    EXPECT_EQ(scene.AnimationClips()[0].name, "a");
    ASSERT_EQ(scene.AnimationClips()[0].tracks.size(), 1u);
    EXPECT_EQ(scene.AnimationClips()[0].tracks[0].node, bone);
    EXPECT_EQ(scene.AnimationClips()[1].name, "b");
    EXPECT_EQ(PosKeys(bone).x, 1);
    // Origin carried through the inverse rotation: (5, 0, 0) turned a
    // quarter the other way about z.
    const ::Point3 at = model->GetNodeTM(0).GetTrans();
    EXPECT_NEAR(at.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::abs(at.y), 5.0f, 1e-5f);
}

TEST_F(AnimationImport, PositionsFollowTheUnitsOfBonesLoadedForAModel) {
    TARNWICK_REQUIRE_CORPUS();
    // The skeleton loaded as a model's (in metres), then the animation file
    // (in inches): the keyed positions are in metres too, so the animation's
    // first frame puts each bone near where the skeleton put it.
    const auto skelPath = *CorpusDir() / "skinned" / "c_reebeholder_skel.gr2";
    GR2Importer loader("c_reeBeholder", &scene.GetImpInterface(), &ip(), TRUE);
    Tab<INode*> table;
    loader.LoadSkeletonFile(skelPath.string(), table, kGR2MDBOrder, true);
    ASSERT_GT(table.Count(), 0);
    // The rest positions are copied before the animation is imported, because the import keys the
    // same nodes and changes their transforms at time 0.
    std::vector<::Point3> rest;
    for (int i = 0; i < table.Count(); ++i)
        rest.push_back(table[i]->GetLocalTM(0).GetTrans());
    // Answering yes keeps the root bone's keys.
    ui.onMessage = [](const DefaultUI::Message&) { return IDYES; };
    Run(Copy(*CorpusDir() / "skinned" / "c_reebeholder_idle.gr2"));
    // The largest distance over all bones is held below 5 cm. A metre is about 39.37 inches, so a
    // bone 0.1 m from its parent would land near 3.94 if its keys stayed in inches, far beyond the
    // limit.
    double worst = 0;
    for (int i = 0; i < table.Count(); ++i)
        worst = std::max(worst, static_cast<double>(
                                    (table[i]->GetLocalTM(0).GetTrans() - rest[static_cast<std::size_t>(i)]).Length()));
    EXPECT_LT(worst, 0.05) << "metres";
}

TEST_F(AnimationImport, CommandImportsSkeletonAndAnimationIntoOneScene) {
    TARNWICK_REQUIRE_CORPUS();
    const auto program = BinaryDir() / "bin" / "tarnwick";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "tarnwick is not built";
    const auto skel = Copy(*CorpusDir() / "skinned" / "c_reebeholder_skel.gr2");
    const auto idle = Copy(*CorpusDir() / "skinned" / "c_reebeholder_idle.gr2");
    const auto out = dir / "beholder.glb";
    // Quotes each path so that one with spaces reaches the program as a single argument.
    auto q = [](const std::filesystem::path& p) { return "\"" + p.string() + "\""; };
    std::string stdoutText, stderrText;
    // --no settles the root-bone question on the command line, yet the question's text is still
    // expected on stderr.
    ASSERT_EQ(RunCommand(q(program) + " import " + q(skel) + " " + q(idle) + " -o " + q(out) + " --no", &stdoutText,
                         &stderrText),
              0)
        << stderrText;
    EXPECT_NE(stderrText.find(kRootBoneQuestion), std::string::npos) << stderrText;
    // The import writes its side files next to the skeleton, adding the suffix to the full name,
    // as in c_reebeholder_skel.gr2.smd. Working on a copy keeps them out of the corpus.
    EXPECT_TRUE(std::filesystem::exists(skel.string() + ".smd"));
    EXPECT_TRUE(std::filesystem::exists(skel.string() + ".dat"));
    // A second run of the program opens the written file, so the node count comes from what was
    // saved and not from the importing process.
    ASSERT_EQ(RunCommand(q(program) + " scene info " + q(out), &stdoutText, &stderrText), 0) << stderrText;
    EXPECT_EQ(stdoutText.rfind(out.string() + ": 56 nodes, animation 0..", 0), 0u) << stdoutText;
}

namespace {

// The knot times of the wave's arm track: bytes found nowhere else in the
// file.
constexpr float kWaveKnots[] = {0.0f, 0.3125f, 0.6875f, 1.0f};

// A Granny file of the skeleton "hero" (bones root and arm) or of the
// animation "wave" keying the arm's position, as the game's files are.
std::vector<std::uint8_t> HeroFile(bool animation) {
    NWN2::GR2WriteFile f;
    if (!animation) {
        NWN2::GR2WriteSkeleton skeleton{"hero", {}};
        skeleton.bones.push_back({"root", -1, {}, {}});
        NWN2::GR2WriteBone arm{"arm", 0, {}, {}};
        arm.transform.flags = 1;
        arm.transform.position = {0, 0, 50};
        skeleton.bones.push_back(arm);
        f.skeletons.push_back(skeleton);
    } else {
        NWN2::GR2WriteAnimation wave;
        wave.name = "wave";
        wave.duration = 1;
        wave.timeStep = 1.0f / 30;
        wave.trackGroupName = "hero";
        NWN2::GR2WriteTrack arm;
        arm.name = "arm";
        arm.position.kind = NWN2::GR2WriteCurve::Kind::Keyed;
        arm.position.knots.assign(std::begin(kWaveKnots), std::end(kWaveKnots));
        arm.position.controls = {0, 0, 50, 0, 10, 50, 0, 20, 50, 0, 0, 50};
        arm.orientation.dimension = 4;
        arm.scaleShear.dimension = 9;
        wave.tracks.push_back(arm);
        f.animations.push_back(wave);
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(NWN2::EncodeGR2File(f, bytes).Ok());
    return bytes;
}

// The wave with the count of its arm's knots made impossibly large: the
// file reads up to the curve's data, and fails there.
std::vector<std::uint8_t> DamagedWave() {
    std::vector<std::uint8_t> bytes = HeroFile(true);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    const auto found = std::search(bytes.begin(), bytes.end(), reinterpret_cast<const std::uint8_t*>(kWaveKnots),
                                   reinterpret_cast<const std::uint8_t*>(kWaveKnots) + sizeof kWaveKnots);
    EXPECT_NE(found, bytes.end());
    const std::size_t knotsAt = static_cast<std::size_t>(found - bytes.begin());
    std::vector<tarnwick::granny2::SectionInfo> sections;
    EXPECT_TRUE(tarnwick::granny2::ReadSectionTable(bytes.data(), bytes.size(), sections).Ok());
    // The pointer fixup that leads to the knots; the array's count is the
    // word before its pointer.
    for (const auto& from : sections)
        for (std::uint32_t k = 0; k < from.fixupCount; ++k) {
            const std::size_t fixup = from.fixupOffset + 12u * k;
            const auto& to = sections.at(u32(fixup + 4));
            if (to.dataOffset + u32(fixup + 8) != knotsAt)
                continue;
            const std::uint32_t huge = 0x40000000;
            std::memcpy(&bytes[from.dataOffset + u32(fixup) - 4], &huge, 4);
            return bytes;
        }
    ADD_FAILURE() << "no reference to the knots";
    return bytes;
}

} // namespace

// An animation that has to look for its skeleton is read without its keys
// first: the import is refused for a missing skeleton before its curves are
// read, and once one is found the keys are read as they would have been.
TEST_F(AnimationImport, KeysAreReadOnlyOnceTheSkeletonIsFound) {
    const auto skeleton = dir / "hero_skel.gr2";
    const auto wave = dir / "wave" / "hero_wave.gr2";
    const auto damaged = dir / "damaged" / "hero_wave.gr2";
    std::filesystem::create_directories(wave.parent_path());
    std::filesystem::create_directories(damaged.parent_path());
    WriteAll(skeleton, HeroFile(false));
    WriteAll(wave, HeroFile(true));
    WriteAll(damaged, DamagedWave());
    ui.onMessage = [](const DefaultUI::Message&) { return IDNO; };
    auto failure = [&](const std::filesystem::path& path) -> std::string {
        GR2Importer importer(path.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
        try {
            importer.Run();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    auto armKeys = [&] {
        INode* arm = ip().GetINodeByName("arm");
        return arm ? PosKeys(arm).y : -1;
    };
    const std::string unreadable = "Unable to process file: ";

    // Nowhere to be found: refused by the names alone, damaged or not.
    for (const auto& alone : {wave, damaged}) {
        scene.Reset();
        EXPECT_EQ(failure(alone).rfind(kNoSkeletonForAnimation, 0), 0u) << alone;
        EXPECT_EQ(scene.NodeCount(), 0);
    }
    // Its skeleton beside it: the keys of the lookup's import are those of
    // an import onto the skeleton loaded first.
    std::filesystem::copy_file(skeleton, dir / "wave" / "hero_skel.gr2");
    std::filesystem::copy_file(skeleton, dir / "damaged" / "hero_skel.gr2");
    scene.Reset();
    EXPECT_EQ(failure(wave), "");
    const int found = armKeys();
    EXPECT_EQ(found, 4);
    scene.Reset();
    Run(skeleton);
    Run(wave);
    EXPECT_EQ(armKeys(), found);
    // A damaged one is refused once its keys are read, whether the lookup
    // found its skeleton or the scene held it.
    scene.Reset();
    EXPECT_EQ(failure(damaged).rfind(unreadable + damaged.string(), 0), 0u);
    EXPECT_LE(armKeys(), 0);
    scene.Reset();
    Run(skeleton);
    EXPECT_EQ(failure(damaged).rfind(unreadable + damaged.string(), 0), 0u);
    EXPECT_LE(armKeys(), 0);
}
