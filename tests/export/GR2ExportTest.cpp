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
