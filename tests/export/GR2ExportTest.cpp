// Skeletons and animation clips of a host scene as Granny files: a rig made
// from nothing (bones in metres, a mesh bound to them, a clip) read back
// with the Granny reader in the game's units and conventions, and the scenes
// that cannot be written.
#include "ExportTestSupport.h"

#include "export/GR2Export.h"
#include "format/FileStream.h"
#include "format/NodeTags.h"
#include "granny/GR2Structures.h"
#include "host/Scene.h"
#include "runtime/granny2/GrannyConvert.h"

#include <cmath>
#include <functional>

using namespace tarnwick::test;

namespace {

using tarnwick::exporter::BuildGR2Files;
using tarnwick::exporter::GR2ExportResult;

NWN2::FileInfo Read(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> image;
    EXPECT_TRUE(tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image).Ok());
    NWN2::FileInfo file;
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    EXPECT_TRUE(NWN2::ReadFileInfo(s, file).Ok());
    return file;
}

const tarnwick::exporter::GR2OutputFile* FileNamed(const GR2ExportResult& r, const std::string& name) {
    for (const auto& f : r.files)
        if (f.name == name)
            return &f;
    return nullptr;
}

// p turned by Granny's quaternion q (x, y, z, w).
Point3 Turn(const NWN2::Quat& q, const Point3& p) {
    const Point3 u(q.x, q.y, q.z);
    const Point3 t = CrossProd(u, p) * 2.0f;
    return p + t * q.w + CrossProd(u, t);
}

class GR2ExportTest : public ExportTest {
protected:
    INode* Bone(const char* name, INode* parent, const Matrix3& local) {
        INode* n = scene.CreateNode(new BoneObject, name);
        if (parent)
            parent->AttachChild(n, 0);
        n->SetNodeTM(0, parent ? local * parent->GetNodeTM(0) : local);
        return n;
    }
    // A rig as an artist makes it: bones in metres, a quad bound to them
    // with its skeleton named, a clip turning the arm.
    void MakeRig() {
        root = Bone("c_rig", nullptr, TransMatrix(Point3(0, 0, 1)));
        Matrix3 armLocal = RotateZMatrix(float(M_PI / 2));
        armLocal.SetTrans(Point3(0.5f, 0, 0));
        arm = Bone("arm", root, armLocal);
        hand = Bone("hand", arm, TransMatrix(Point3(0.25f, 0, 0)));
        INode* mesh = AddSkinned("body", QuadMesh(), {root, arm}, nullptr);
        mesh->SetUserPropString(NWN2::Tags::Skeleton, "c_rig");
        AnimationClip clip;
        clip.name = "c_rig_wave";
        clip.range = Interval(0, 4800);
        AnimationClip::Track track;
        track.node = arm;
        for (int k = 0; k <= 30; ++k) {
            const float a = float(M_PI / 2) * float(k) / 30.0f;
            track.rotation.push_back({TimeValue(k * 160), Quat(RotateZMatrix(float(M_PI / 2) + a))});
        }
        track.position = {{0, Point3(0.5f, 0, 0)}, {4800, Point3(0.5f, 0, 0)}};
        clip.tracks.push_back(track);
        scene.AnimationClips().push_back(clip);
    }
    INode *root = nullptr, *arm = nullptr, *hand = nullptr;
};

} // namespace

TEST_F(GR2ExportTest, RigMadeFromNothingComesBackInTheGameUnits) {
    MakeRig();
    const GR2ExportResult r = BuildGR2Files(scene, "rig.glb");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.files.size(), 2u);
    const auto* skeletonFile = FileNamed(r, "c_rig_skel.gr2");
    const auto* animationFile = FileNamed(r, "c_rig_wave.gr2");
    ASSERT_TRUE(skeletonFile && animationFile);

    const NWN2::FileInfo skel = Read(skeletonFile->bytes);
    ASSERT_EQ(skel.Skeletons.size(), 1u);
    ASSERT_EQ(skel.Models.size(), 1u);
    EXPECT_STREQ(skel.FromFileName.c_str(), "c_rig_skel.gr2");
    const auto& bones = skel.Skeletons[0]->Bones;
    // The hand, which the mesh does not bind, is a bone of the skeleton too.
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_STREQ(bones[0].Name.c_str(), "c_rig");
    EXPECT_STREQ(bones[1].Name.c_str(), "arm");
    EXPECT_STREQ(bones[2].Name.c_str(), "hand");
    EXPECT_EQ(bones[0].ParentIndex, -1);
    EXPECT_EQ(bones[1].ParentIndex, 0);
    EXPECT_EQ(bones[2].ParentIndex, 1);
    // Centimetres; the flags say which parts are set.
    EXPECT_NEAR(bones[0].Transform.Origin.z, 100.0f, 1e-4f);
    EXPECT_EQ(bones[0].Transform.Dimensions, 1u);
    EXPECT_EQ(bones[1].Transform.Dimensions, 3u);
    EXPECT_NEAR(bones[1].Transform.Origin.x, 50.0f, 1e-4f);
    // Granny's quaternion turns the arm's x axis where the host's local
    // matrix takes it.
    const Point3 turned = Turn(bones[1].Transform.Rotation, Point3(1, 0, 0));
    const Point3 expected = VectorTransform(arm->GetNodeTM(0) * Inverse(root->GetNodeTM(0)), Point3(1, 0, 0));
    EXPECT_NEAR(turned.x, expected.x, 1e-6f);
    EXPECT_NEAR(turned.y, expected.y, 1e-6f);
    // The inverse world transform takes the hand's world origin to its own
    // origin, in centimetres.
    const Point3 handWorld = hand->GetNodeTM(0).GetTrans() * 100.0f;
    const auto& m = bones[2].InverseWorldTransform.m;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(handWorld.x * m[0][c] + handWorld.y * m[1][c] + handWorld.z * m[2][c] + m[3][c], 0.0f, 1e-3f);

    const NWN2::FileInfo anim = Read(animationFile->bytes);
    ASSERT_EQ(anim.Animations.size(), 1u);
    EXPECT_TRUE(anim.Skeletons.empty());
    const auto& a = *anim.Animations[0];
    EXPECT_STREQ(a.Name.c_str(), "c_rig_wave");
    EXPECT_FLOAT_EQ(a.Duration, 1.0f);
    EXPECT_NEAR(a.TimeStep, 1.0f / 30, 1e-6f);
    ASSERT_EQ(a.TrackGroups.size(), 1u);
    EXPECT_STREQ(a.TrackGroups[0]->Name.c_str(), "c_rig");
    ASSERT_EQ(a.TrackGroups[0]->TransformTracks.size(), 1u);
    const auto& track = a.TrackGroups[0]->TransformTracks[0];
    EXPECT_STREQ(track.Name.c_str(), "arm");
    // A held position is a constant; the turn keeps its keys (a turn is
    // not a straight line of quaternions), the last one at the end.
    std::vector<float> knots;
    std::vector<NWN2::Point3> points;
    std::vector<NWN2::Quat> quats;
    track.PositionCurve->points(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].x, 50.0f, 1e-4f);
    track.OrientationCurve->knots(knots);
    track.OrientationCurve->quats(quats);
    ASSERT_GE(knots.size(), 3u);
    ASSERT_EQ(knots.size(), quats.size());
    EXPECT_EQ(knots.front(), 0.0f);
    EXPECT_FLOAT_EQ(knots.back(), 1.0f);
    const Point3 last = Turn(quats.back(), Point3(1, 0, 0));
    EXPECT_NEAR(last.x, -1.0f, 1e-5f); // turned a half turn in all
    EXPECT_NEAR(last.y, 0.0f, 1e-5f);
}

// Rotation keys keep the sign the scene gives them (q and -q are one
// rotation; the first key here has Granny's w below 0), and keys whose sign
// a host chose stay on the side of the key before them, so that the curve
// between two keys takes the short way round.
TEST_F(GR2ExportTest, RotationKeysKeepTheirSignAndTurnTheShortWay) {
    MakeRig();
    AnimationClip::Track& track = scene.AnimationClips()[0].tracks[0];
    track.rotation.clear();
    // Granny's (0, 0, -sin h, -cos h) for h = 15 to 195 degrees, a turn
    // about z: the host's key as the Granny import makes it, (x, y, z, -w),
    // the first as it is, the others with w of either sign as a host's own
    // rotations come (w at least 0).
    for (int k = 0; k <= 12; ++k) {
        const double h = (15.0 + 15.0 * k) * M_PI / 180;
        Quat q(0, 0, float(-std::sin(h)), float(std::cos(h)));
        if (k > 0 && q.w < 0)
            q = Quat(-q.x, -q.y, -q.z, -q.w);
        track.rotation.push_back({TimeValue(k * 400), q});
    }
    const GR2ExportResult r = BuildGR2Files(scene, "rig.glb");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto* animationFile = FileNamed(r, "c_rig_wave.gr2");
    ASSERT_NE(animationFile, nullptr);
    const NWN2::FileInfo anim = Read(animationFile->bytes);
    ASSERT_EQ(anim.Animations.size(), 1u);
    const auto& written = anim.Animations[0]->TrackGroups[0]->TransformTracks[0];
    std::vector<NWN2::Quat> quats;
    written.OrientationCurve->quats(quats);
    ASSERT_GE(quats.size(), 12u);
    EXPECT_LT(quats.front().w, 0.0f);
    EXPECT_NEAR(quats.front().w, -std::cos(M_PI / 12), 1e-5);
    for (std::size_t i = 1; i < quats.size(); ++i) {
        const auto& a = quats[i - 1];
        const auto& b = quats[i];
        EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f) << i;
    }
}

TEST_F(GR2ExportTest, ScenesThatCannotBeWrittenSayWhyAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a clip keys a node that is no joint",
         [this] { scene.AnimationClips()[0].tracks[0].node = AddPointHelper("lamp"); },
         "animation 'c_rig_wave' keys 'lamp', which is not a joint"},
        {"keys not in time order",
         [this] {
             std::swap(scene.AnimationClips()[0].tracks[0].rotation[3].first,
                       scene.AnimationClips()[0].tracks[0].rotation[4].first);
         },
         "animation 'c_rig_wave': the rotation keys of 'arm' are not in time order"},
        {"a key that is not finite",
         [this] { scene.AnimationClips()[0].tracks[0].position[1].second.y = std::nanf(""); },
         "animation 'c_rig_wave': a position key of 'arm' is not finite"},
        {"joints that are not one tree",
         [this] {
             INode* other = Bone("loose", nullptr, Matrix3());
             INode* mesh = AddSkinned("boots", QuadMesh(), {hand, other}, nullptr);
             mesh->SetUserPropString(NWN2::Tags::Skeleton, "c_boots");
         },
         "both have no parent among them (the joints are not one tree)"},
        {"two skins name one skeleton with other bones",
         [this] {
             INode* mesh = AddSkinned("head", QuadMesh(), {arm}, nullptr);
             mesh->SetUserPropString(NWN2::Tags::Skeleton, "c_rig");
         },
         "both name skeleton 'c_rig' but bind different bones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<INode*> nodes = scene.AllNodes();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            scene.DeleteNode(*it);
        scene.AnimationClips().clear();
        MakeRig();
        c.spoil();
        const GR2ExportResult r = BuildGR2Files(scene, "rig.glb");
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_TRUE(r.files.empty());
    }
}

TEST_F(GR2ExportTest, LongBoneNamesAreWarnedOf) {
    MakeRig();
    arm->SetName("a_bone_name_longer_than_the_game_takes");
    const GR2ExportResult r = BuildGR2Files(scene, "rig.glb");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("more than 32 characters"), std::string::npos);
}

// A rig under an object that is not at the origin (an armature's object in
// Blender): the root bone's rest and its keys are both carried into the
// model's space, so the animation starts where the rest is.
TEST_F(GR2ExportTest, RootKeysFollowTheObjectTheRigHangsUnder) {
    INode* holder = AddPointHelper("Armature");
    Matrix3 place = RotateZMatrix(float(M_PI / 2));
    place.SetTrans(Point3(0, 0, 2));
    holder->SetNodeTM(0, place);
    INode* root = Bone("c_held", holder, TransMatrix(Point3(1, 0, 0)));
    AnimationClip clip;
    clip.name = "c_held_move";
    clip.range = Interval(0, 4800);
    AnimationClip::Track track;
    track.node = root;
    track.position = {{0, Point3(1, 0, 0)}, {4800, Point3(2, 0, 0)}};
    track.rotation = {{0, Quat(0, 0, 0, 1)}, {4800, Quat(0, 0, 0, 1)}};
    clip.tracks.push_back(track);
    scene.AnimationClips().push_back(clip);
    const GR2ExportResult r = BuildGR2Files(scene, "held.glb");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto* skel = FileNamed(r, "c_held_skel.gr2");
    const auto* move = FileNamed(r, "c_held_move.gr2");
    ASSERT_TRUE(skel && move);
    const NWN2::FileInfo s = Read(skel->bytes);
    const NWN2::FileInfo a = Read(move->bytes);
    ASSERT_EQ(s.Skeletons.size(), 1u);
    ASSERT_EQ(a.TrackGroups.size(), 1u);
    const auto& rest = s.Skeletons[0]->Bones[0].Transform;
    std::vector<NWN2::Point3> points;
    std::vector<NWN2::Quat> quats;
    a.TrackGroups[0]->TransformTracks[0].PositionCurve->points(points);
    a.TrackGroups[0]->TransformTracks[0].OrientationCurve->quats(quats);
    ASSERT_EQ(points.size(), 2u);
    ASSERT_GE(quats.size(), 1u);
    // The first key is the rest: 1 m along the holder's x (the world's y),
    // 2 m up.
    EXPECT_NEAR(points[0].x, rest.Origin.x, 1e-3f);
    EXPECT_NEAR(points[0].y, rest.Origin.y, 1e-3f);
    EXPECT_NEAR(points[0].z, rest.Origin.z, 1e-3f);
    EXPECT_NEAR(std::abs(points[0].y), 100.0f, 1e-3f);
    EXPECT_NEAR(points[0].z, 200.0f, 1e-3f);
    EXPECT_NEAR(std::abs(points[1].y), 200.0f, 1e-3f);
    const double dot = double(quats[0].x) * rest.Rotation.x + double(quats[0].y) * rest.Rotation.y +
                       double(quats[0].z) * rest.Rotation.z + double(quats[0].w) * rest.Rotation.w;
    EXPECT_NEAR(std::abs(dot), 1.0, 1e-6);
}

// A rig under a scaled object (an armature scaled in Blender): its scale is
// part of the root's place like its turn and position, in the rest and in
// every key, with or without scale keys of the bone's own; the child's
// offset stays the bone's own (the root's scale carries it).
TEST_F(GR2ExportTest, RootKeysCarryTheScaleOfTheObjectTheRigHangsUnder) {
    for (const bool scaleKeys : {false, true}) {
        SCOPED_TRACE(scaleKeys ? "with scale keys" : "without scale keys");
        scene.AnimationClips().clear();
        INode* holder = AddPointHelper(scaleKeys ? "ArmatureS" : "Armature");
        Matrix3 place = ScaleMatrix(Point3(2, 2, 2)) * RotateZMatrix(float(M_PI / 2));
        place.SetTrans(Point3(0, 0, 1));
        holder->SetNodeTM(0, place);
        const char* name = scaleKeys ? "c_bigs" : "c_big";
        INode* root = Bone(name, holder, TransMatrix(Point3(0.5f, 0, 0)));
        Bone(scaleKeys ? "spines" : "spine", root, TransMatrix(Point3(0, 0, 0.5f)));
        AnimationClip clip;
        clip.name = std::string(name) + "_move";
        clip.range = Interval(0, 4800);
        AnimationClip::Track track;
        track.node = root;
        track.position = {{0, Point3(0.5f, 0, 0)}, {4800, Point3(1, 0, 0)}};
        track.rotation = {{0, Quat(0, 0, 0, 1)}, {4800, Quat(RotateZMatrix(0.5f))}};
        if (scaleKeys)
            track.scale = {{0, Point3(1, 1, 1)}, {4800, Point3(1.5f, 1.5f, 1.5f)}};
        clip.tracks.push_back(track);
        scene.AnimationClips().push_back(clip);
        const GR2ExportResult r = BuildGR2Files(scene, "big.glb");
        ASSERT_TRUE(r.ok()) << r.error;
        const auto* skel = FileNamed(r, std::string(name) + "_skel.gr2");
        const auto* move = FileNamed(r, clip.name + ".gr2");
        ASSERT_TRUE(skel && move);
        const NWN2::FileInfo s = Read(skel->bytes);
        const NWN2::FileInfo a = Read(move->bytes);
        ASSERT_EQ(s.Skeletons.size(), 1u);
        ASSERT_EQ(s.Skeletons[0]->Bones.size(), 2u);
        ASSERT_EQ(a.TrackGroups.size(), 1u);
        const auto& rest = s.Skeletons[0]->Bones[0].Transform;
        // The rest: 1 m along the world's y, 1 m up, twice the size; the
        // child 0.5 m above the root in the root's own units.
        EXPECT_NEAR(std::abs(rest.Origin.y), 100.0f, 1e-3f);
        EXPECT_NEAR(rest.Origin.z, 100.0f, 1e-3f);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(rest.Scale.m[i][j], i == j ? 2.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(s.Skeletons[0]->Bones[1].Transform.Origin.z, 50.0f, 1e-3f);
        const auto& t = a.TrackGroups[0]->TransformTracks[0];
        std::vector<NWN2::Point3> points;
        std::vector<NWN2::Quat> quats;
        std::vector<NWN2::Matrix3> scales;
        t.PositionCurve->points(points);
        t.OrientationCurve->quats(quats);
        ASSERT_TRUE(t.ScaleShearCurve);
        t.ScaleShearCurve->matrices(scales);
        ASSERT_EQ(points.size(), 2u);
        ASSERT_GE(quats.size(), 1u);
        ASSERT_GE(scales.size(), 1u);
        // The first key is the rest, scale and all; the last one's scale is
        // the bone's own times the object's.
        EXPECT_NEAR(points[0].x, rest.Origin.x, 1e-3f);
        EXPECT_NEAR(points[0].y, rest.Origin.y, 1e-3f);
        EXPECT_NEAR(points[0].z, rest.Origin.z, 1e-3f);
        EXPECT_NEAR(std::abs(points[1].y), 200.0f, 1e-3f);
        const double dot = double(quats[0].x) * rest.Rotation.x + double(quats[0].y) * rest.Rotation.y +
                           double(quats[0].z) * rest.Rotation.z + double(quats[0].w) * rest.Rotation.w;
        EXPECT_NEAR(std::abs(dot), 1.0, 1e-6);
        const float last = scaleKeys ? 3.0f : 2.0f;
        const float rows[3][3] = {{scales.front().rows[0].x, scales.front().rows[0].y, scales.front().rows[0].z},
                                  {scales.front().rows[1].x, scales.front().rows[1].y, scales.front().rows[1].z},
                                  {scales.front().rows[2].x, scales.front().rows[2].y, scales.front().rows[2].z}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(rows[i][j], rest.Scale.m[i][j], 1e-4f);
        EXPECT_NEAR(scales.back().rows[0].x, last, 1e-3f);
        EXPECT_NEAR(scales.back().rows[2].z, last, 1e-3f);
    }
}

namespace {

// A bone's rest as a Granny file holds it, and as the host's local matrix.
struct GameBone {
    const char* name;
    int parent;
    Point3 origin;
    NWN2::Quat rotation;             // Granny's (x, y, z, w)
    std::array<float, 9> scaleShear; // Granny's, by rows (it turns column vectors)
};
constexpr std::array<float, 9> kUnit{1, 0, 0, 0, 1, 0, 0, 0, 1};
Matrix3 HostScale(const GameBone& b) {
    Matrix3 m;
    for (int row = 0; row < 3; ++row)
        m.SetRow(row, Point3(b.scaleShear[std::size_t(row)], b.scaleShear[std::size_t(3 + row)],
                             b.scaleShear[std::size_t(6 + row)]));
    return m;
}
Matrix3 HostLocal(const GameBone& b) {
    Matrix3 r;
    r.SetRotate(Quat(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w).Inverse());
    Matrix3 local = HostScale(b) * r;
    local.SetTrans(b.origin);
    return local;
}
std::string RestText(const GameBone& b) {
    std::string text;
    char number[32];
    for (float v : {b.origin.x, b.origin.y, b.origin.z, b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w}) {
        std::snprintf(number, sizeof number, "%.9g ", double(v));
        text += number;
    }
    for (float v : b.scaleShear) {
        std::snprintf(number, sizeof number, "%.9g ", double(v));
        text += number;
    }
    text.pop_back();
    return text;
}
double QuatDistance(const NWN2::Quat& a, const NWN2::Quat& b) {
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    return 1 - std::abs(dot);
}

} // namespace

// A game skeleton as Blender gives it back: each bone's axes turned by
// quarter turns (Blender points bones at their children) and the rest scale
// of an attachment point and a sheared bone dropped, its animation keyed in
// those axes. Export
// puts the bones back in the game's axes: rest, inverse world transforms and
// keys as the game has them. A bone turned otherwise was edited and stays as
// the scene has it; a bone made in Blender (no game rest) follows its
// parent's axes.
TEST_F(GR2ExportTest, BonesATurnedGoBackInTheGameAxes) {
    const float h = std::sqrt(0.5f);
    const std::vector<GameBone> game = {
        {"c_turn", -1, {0, 0, 1}, {0, 0, 0, 1}, kUnit},
        {"arm", 0, {0.5f, 0, 0}, {0, 0, h, h}, kUnit},
        {"ap_small", 1, {0.2f, 0, 0}, {0, 0, 0, 1}, {0.3f, 0, 0, 0, 0.3f, 0, 0, 0, 0.3f}},
        {"bent", 0, {0, 0.5f, 0}, {0, 0, 0, 1}, kUnit},
        {"sheared", 0, {0, 0, 0.5f}, {h, 0, 0, h}, {1, 0.2f, 0, 0, 1, 0, 0.1f, 0, 2}},
    };
    // How the scene holds each bone's axes against the game's: quarter
    // turns, the attachment point's scale and the sheared bone's
    // scale-shear gone, the bent bone turned 30 degrees (an edit).
    const std::vector<Matrix3> turns = {RotateXMatrix(float(-M_PI / 2)), RotateYMatrix(float(M_PI / 2)),
                                        RotateZMatrix(float(M_PI)) * Inverse(HostScale(game[2])),
                                        RotateZMatrix(float(M_PI / 6)),
                                        RotateXMatrix(float(M_PI / 2)) * Inverse(HostScale(game[4]))};
    std::vector<Matrix3> gameWorld, sceneWorld;
    std::vector<INode*> nodes;
    for (std::size_t i = 0; i < game.size(); ++i) {
        const int p = game[i].parent;
        gameWorld.push_back(HostLocal(game[i]) * (p >= 0 ? gameWorld[std::size_t(p)] : Matrix3()));
        sceneWorld.push_back(turns[i] * gameWorld[i]);
        INode* n = scene.CreateNode(new BoneObject, game[i].name);
        if (p >= 0)
            nodes[std::size_t(p)]->AttachChild(n, 0);
        n->SetNodeTM(0, sceneWorld[i]);
        n->SetUserPropInt(NWN2::Tags::GR2BoneIndex, int(i));
        n->SetUserPropString(NWN2::Tags::GR2Rest, RestText(game[i]).c_str());
        nodes.push_back(n);
    }
    INode* extra = scene.CreateNode(new BoneObject, "made_in_blender");
    nodes[1]->AttachChild(extra, 0);
    extra->SetNodeTM(0, TransMatrix(Point3(0.1f, 0, 0)) * sceneWorld[1]);
    extra->SetUserPropInt(NWN2::Tags::GR2BoneIndex, 5); // the file's order
    INode* mesh = AddSkinned("body", QuadMesh(), {nodes[0], nodes[1]}, nullptr);
    mesh->SetUserPropString(NWN2::Tags::Skeleton, "c_turn");
    // The arm turning a quarter turn more, keyed in the scene's axes.
    AnimationClip clip;
    clip.name = "c_turn_wave";
    clip.range = Interval(0, 4800);
    AnimationClip::Track track;
    track.node = nodes[1];
    std::vector<NWN2::Quat> gameKeys;
    for (int k = 0; k <= 2; ++k) {
        const float a = float(M_PI / 4) * float(k);
        const NWN2::Quat g{0, 0, std::sin(float(M_PI / 4) + a / 2), std::cos(float(M_PI / 4) + a / 2)};
        gameKeys.push_back(g);
        GameBone keyed = game[1];
        keyed.rotation = g;
        const Matrix3 local = turns[1] * HostLocal(keyed) * Inverse(turns[0]);
        track.rotation.push_back({TimeValue(k * 2400), Quat(local)});
        track.position.push_back({TimeValue(k * 2400), local.GetTrans()});
    }
    clip.tracks.push_back(track);
    scene.AnimationClips().push_back(clip);

    const GR2ExportResult r = BuildGR2Files(scene, "turn.glb");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto* skel = FileNamed(r, "c_turn_skel.gr2");
    const auto* wave = FileNamed(r, "c_turn_wave.gr2");
    ASSERT_TRUE(skel && wave);
    const NWN2::FileInfo s = Read(skel->bytes);
    ASSERT_EQ(s.Skeletons.size(), 1u);
    const auto& bones = s.Skeletons[0]->Bones;
    ASSERT_EQ(bones.size(), 6u);
    for (std::size_t i = 0; i < game.size(); ++i) {
        SCOPED_TRACE(game[i].name);
        ASSERT_STREQ(bones[i].Name.c_str(), game[i].name);
        const auto& t = bones[i].Transform;
        const bool edited = i == 3;
        // The edited bone keeps its 30 degrees (1 - cos 15 degrees off).
        EXPECT_NEAR(QuatDistance(t.Rotation, game[i].rotation), edited ? 1 - std::cos(M_PI / 12) : 0, 1e-6);
        EXPECT_NEAR(t.Origin.x, game[i].origin.x, 1e-5f);
        EXPECT_NEAR(t.Origin.y, game[i].origin.y, 1e-5f);
        EXPECT_NEAR(t.Origin.z, game[i].origin.z, 1e-5f);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(t.Scale.m[r][k], game[i].scaleShear[std::size_t(r * 3 + k)], 1e-5f);
        // The inverse world transform takes the game's world axes home.
        const Matrix3 world = edited ? sceneWorld[i] : gameWorld[i];
        Matrix3 inverseWorld;
        for (int row = 0; row < 4; ++row)
            inverseWorld.SetRow(row, Point3(bones[i].InverseWorldTransform.m[row][0],
                                            bones[i].InverseWorldTransform.m[row][1],
                                            bones[i].InverseWorldTransform.m[row][2]));
        EXPECT_TRUE((world * inverseWorld).Equals(Matrix3(), 1e-5f));
    }
    // The bone made in Blender hangs 0.1 along the arm's axis in the scene,
    // which is the game arm's z.
    EXPECT_STREQ(bones[5].Name.c_str(), "made_in_blender");
    EXPECT_NEAR(bones[5].Transform.Origin.z, -0.1f, 1e-5f);
    EXPECT_NEAR(std::abs(bones[5].Transform.Origin.x) + std::abs(bones[5].Transform.Origin.y), 0.0f, 1e-5f);

    const NWN2::FileInfo a = Read(wave->bytes);
    ASSERT_EQ(a.TrackGroups.size(), 1u);
    const auto& written = a.TrackGroups[0]->TransformTracks[0];
    std::vector<NWN2::Quat> quats;
    std::vector<NWN2::Point3> points;
    written.OrientationCurve->quats(quats);
    written.PositionCurve->points(points);
    ASSERT_EQ(quats.size(), gameKeys.size());
    for (std::size_t k = 0; k < quats.size(); ++k)
        EXPECT_NEAR(QuatDistance(quats[k], gameKeys[k]), 0, 1e-6) << k;
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].x, 0.5f, 1e-5f);
    EXPECT_NEAR(points[0].y, 0.0f, 1e-5f);
}
