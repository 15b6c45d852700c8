// Skeletons and animation clips of a host scene into the writer's form
// (granny/GR2Writer.h): bone order, rest transforms, inverse world
// transforms from the skins' bind places, tracks from the clips' keys.
#include "export/GR2Export.h"
#include "format/NoCase.h"

#include "common/SkinModifier.h"
#include "common/StandInBones.h"
#include "format/NodeTags.h"
#include "granny/GR2Writer.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <strings.h>

namespace tarnwick::exporter {
namespace {

// Keys a straight line between their neighbours gives back within these
// are dropped: far inside what the game shows (0.05 degrees, 1e-3 units).
constexpr float kPositionTolerance = 1e-4f;    // centimetres
constexpr float kOrientationTolerance = 1e-5f; // quaternion components
constexpr float kScaleTolerance = 1e-5f;

std::string Prop(INode* n, const char* key) {
    TSTR v;
    if (!n->GetUserPropString(key, v))
        return {};
    return v.str();
}

bool EndsWithSkel(const std::string& name) {
    return name.size() >= 5 && strcasecmp(name.c_str() + name.size() - 5, "_skel") == 0;
}

bool IsBone(INode* n) { return n && dynamic_cast<BoneObject*>(n->GetObjectRef()) != nullptr; }

// Bones are in the scene's units; the game's files in centimetres. A bone
// the Granny import made says its scale ("GR2UnitScale"), and has none when
// it kept the file's units; a bone made elsewhere is in metres.
float UnitFactor(INode* bone) {
    float s = 0;
    if (bone->GetUserPropFloat("GR2UnitScale", s) && std::isfinite(s) && s > 0)
        return 1.0f / s;
    if (bone->UserPropExists(NWN2::Tags::GR2BoneIndex))
        return 1.0f;
    return 100.0f;
}

// A host matrix's rotation (a matrix whose rows are the rotated axes, as
// Quat::MakeMatrix gives) as Granny's quaternion, which turns points the
// other way round in the host's terms.
std::array<float, 4> GrannyQuat(const Quat& host) {
    Quat q = host.Inverse();
    if (q.w < 0)
        q = Quat(-q.x, -q.y, -q.z, -q.w);
    return {q.x, q.y, q.z, q.w};
}

// A rotation key as Granny's quaternion with the sign the scene's key
// stands for (q and -q are one rotation): the Granny import keys (x, y, z,
// -w) of the file's quaternion, and this gives it back, so that a curve
// starts on the file's side. `host` is the key as written, `key` the
// scene's key it was made from, whose side it takes. The curve writer turns
// each later key to the side of the one before it.
std::array<float, 4> GrannyKeyQuat(const Quat& host, const Quat& key) {
    const Quat q = host.Inverse(), k = key.Inverse();
    const float s = q.x * k.x + q.y * k.y + q.z * k.z + q.w * k.w < 0 ? 1.0f : -1.0f;
    return {s * q.x, s * q.y, s * q.z, s * q.w};
}

// A local host matrix as a Granny transform: the 3x3 part split into a
// rotation and the scale-shear applied before it (rows: local3 = S * R).
NWN2::GR2WriteTransform ToGranny(const Matrix3& local, float factor) {
    NWN2::GR2WriteTransform t;
    const Point3 p = local.GetTrans() * factor;
    t.position = {p.x, p.y, p.z};
    Matrix3 r = local;
    r.NoTrans();
    const bool mirrored = r.Parity();
    r.Orthogonalize();
    if (mirrored)
        r.SetRow(2, -r.GetRow(2));
    t.orientation = GrannyQuat(Quat(r));
    // S = local3 * transpose(R); Granny keeps the transpose (column vectors).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.scaleShear[std::size_t(j * 3 + i)] = DotProd(local.GetRow(i), r.GetRow(j));
    t.SetFlagsFromValues();
    // A part the flags leave out is exactly the identity (rounding of the
    // matrices it came from differs from scene to scene, and scenes that
    // share a skeleton must write it to the same bytes); no negative zeros.
    if (!(t.flags & 1))
        t.position = {0, 0, 0};
    if (!(t.flags & 2))
        t.orientation = {0, 0, 0, 1};
    if (!(t.flags & 4))
        t.scaleShear = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (float* part : {t.position.data(), t.orientation.data(), t.scaleShear.data()})
        for (std::size_t i = 0, n = part == t.position.data() ? 3 : part == t.orientation.data() ? 4 : 9; i < n; ++i)
            part[i] += 0.0f;
    return t;
}

std::array<float, 16> ToGranny4(const Matrix3& m, float factor) {
    std::array<float, 16> out{};
    for (int i = 0; i < 4; ++i) {
        const Point3 row = m.GetRow(i) * (i == 3 ? factor : 1.0f);
        out[std::size_t(i * 4)] = row.x;
        out[std::size_t(i * 4 + 1)] = row.y;
        out[std::size_t(i * 4 + 2)] = row.z;
        out[std::size_t(i * 4 + 3)] = i == 3 ? 1.0f : 0.0f;
    }
    for (float& v : out)
        v += 0.0f;
    return out;
}

std::string SafeFileName(const std::string& name) {
    std::string out;
    for (char c : name)
        out += (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32) ? '_' : c;
    return out;
}

// A node's rest: its skin pose when it has one (a keyed bone keeps the pose
// it had before its keys), else its transform at time 0.
Matrix3 RestLocal(INode* n) {
    Matrix3 local;
    if (n->GetSkinPose(local))
        return local;
    INode* parent = n->GetParentNode();
    const Matrix3 world = n->GetNodeTM(0);
    return parent ? world * Inverse(parent->GetNodeTM(0)) : world;
}
Matrix3 RestWorld(INode* n) {
    Matrix3 world = RestLocal(n);
    for (INode* p = n->GetParentNode(); p; p = p->GetParentNode())
        world = world * RestLocal(p);
    return world;
}

// The rest a Granny import gave the bone ("GR2Rest": the file's local
// transform), in the scene's units, and its scale-shear alone. False when
// it has none.
bool GameRestValues(INode* n, float (&v)[16]) {
    const std::string text = Prop(n, NWN2::Tags::GR2Rest);
    int used = 0;
    return std::sscanf(text.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f%n", &v[0], &v[1], &v[2], &v[3],
                       &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15],
                       &used) == 16 &&
           text.find_first_not_of(' ', std::size_t(used)) == std::string::npos &&
           std::all_of(v, v + 16, [](float x) { return std::isfinite(x); });
}
bool GameRest(INode* n, float factor, Matrix3& local, Matrix3& scale) {
    float v[16];
    if (!GameRestValues(n, v))
        return false;
    Matrix3 r;
    r.SetRotate(Quat(v[3], v[4], v[5], v[6]).Normalize().Inverse());
    // Granny's scale-shear turns column vectors: its columns are the host's rows.
    scale = Matrix3();
    for (int row = 0; row < 3; ++row)
        scale.SetRow(row, Point3(v[7 + row], v[10 + row], v[13 + row]));
    local = scale * r;
    local.SetTrans(Point3(v[0], v[1], v[2]) / factor);
    return true;
}

// Whether m is the axes, signed and in some order, turning (not
// mirroring): a bone's axes turned by quarter turns, as a tool that points
// bones at their children turns them.
bool QuarterTurns(const Matrix3& m) {
    for (int i = 0; i < 3; ++i) {
        const Point3 row = m.GetRow(i);
        int ones = 0;
        for (int k = 0; k < 3; ++k) {
            const float a = std::fabs(row[k]);
            if (std::fabs(a - 1) <= 1e-4f)
                ++ones;
            else if (a > 1e-4f)
                return false;
        }
        if (ones != 1)
            return false;
    }
    return !m.Parity();
}

// One skeleton being built: its bones in file order.
struct SkeletonPlan {
    std::string name;
    std::vector<INode*> bones;
    std::map<INode*, Matrix3> bind; // world bind place of each bone
    std::string from;               // what it came from, for messages
    // Bones whose axes the scene holds turned from the game's (a tool's
    // bones point at their children) or whose rest lost its scale: from
    // the bone's axes in the scene to the game's, at rest (turn and scale)
    // and in animations (the turn alone: the keys keep their scale). Bones
    // not listed have the game's axes.
    std::map<INode*, Matrix3> restFrame, keyFrame;
};

// The frame of every bone of `plan` whose rest differs from the game's one
// ("GR2Rest") by its axes alone: turned by quarter turns, its scale-shear
// kept or gone (Blender's bones hold none). The scene's rest (position and
// all) is kept; only the axes go back. A bone turned otherwise, or scaled
// other than the game has it, has been edited: its axes stay as they are.
void FindFrames(SkeletonPlan& plan) {
    std::map<INode*, int> index;
    for (INode* b : plan.bones) {
        INode* parent = b->GetParentNode();
        auto p = index.find(parent);
        index[b] = 0;
        Matrix3 game, gameScale;
        if (!GameRest(b, UnitFactor(b), game, gameScale))
            continue;
        const Matrix3 local = p == index.end() ? RestWorld(b) : RestLocal(b);
        auto up = plan.restFrame.find(parent);
        Matrix3 frame =
            local * (p != index.end() && up != plan.restFrame.end() ? up->second : Matrix3()) * Inverse(game);
        frame.NoTrans();
        if (frame.Equals(Matrix3(), 1e-5f))
            continue;
        // The turn: the frame itself, or what it is with the game's
        // scale-shear put back (Blender's bones hold none).
        Matrix3 turn = frame;
        if (!QuarterTurns(turn)) {
            turn = frame * gameScale;
            if (!QuarterTurns(turn))
                continue;
        }
        plan.restFrame[b] = frame;
        if (!turn.Equals(Matrix3(), 1e-5f))
            plan.keyFrame[b] = turn;
    }
}

Matrix3 FrameOf(const std::map<INode*, Matrix3>& frames, INode* n) {
    auto it = frames.find(n);
    return it == frames.end() ? Matrix3() : it->second;
}

// Orders `joints` so that a parent comes before its children: by the
// bones' "GR2BoneIndex" where every bone has a distinct one (the order of
// the skeleton file they came from), else as given. Fails naming a joint
// when the joints are not one tree.
std::string OrderBones(const std::vector<INode*>& given, std::vector<INode*>& out) {
    std::vector<INode*> joints = given;
    std::set<INode*> in(joints.begin(), joints.end());
    std::map<int, INode*> byIndex;
    for (INode* j : joints) {
        int k = -1;
        if (!j->GetUserPropInt(NWN2::Tags::GR2BoneIndex, k) || k < 0 || !byIndex.emplace(k, j).second) {
            byIndex.clear();
            break;
        }
    }
    if (byIndex.size() == joints.size()) {
        joints.clear();
        for (auto& [k, j] : byIndex)
            joints.push_back(j);
    }
    INode* root = nullptr;
    for (INode* j : joints)
        if (!in.count(j->GetParentNode())) {
            if (root)
                return "its joints '" + std::string(root->GetName()) + "' and '" + j->GetName() +
                       "' both have no parent among them (the joints are not one tree)";
            root = j;
        }
    if (!root)
        return "its joints are not one tree";
    out.clear();
    std::set<INode*> placed;
    while (out.size() < joints.size()) {
        bool progress = false;
        for (INode* j : joints)
            if (!placed.count(j) && (j == root || placed.count(j->GetParentNode()))) {
                out.push_back(j);
                placed.insert(j);
                progress = true;
            }
        if (!progress)
            return "its joints are not one tree";
    }
    return {};
}

// The skeletons of the scene: one per skin (two skins naming one skeleton
// must bind the same bones), then one per bone tree that no skin binds.
std::string CollectSkeletons(Scene& scene, std::vector<SkeletonPlan>& plans, std::vector<std::string>& warnings) {
    std::set<INode*> bound;
    for (INode* n : scene.AllNodes()) {
        auto* skin = dynamic_cast<SkinModifier*>(FindSkinModifier(n));
        if (!skin || skin->GetNumBones() == 0)
            continue;
        SkeletonPlan plan;
        plan.from = std::string("skin of '") + n->GetName() + "'";
        std::vector<INode*> joints;
        for (int b = 0; b < skin->GetNumBones(); ++b) {
            INode* bone = skin->GetBone(b);
            if (!bone)
                continue;
            Matrix3 bind;
            if (!skin->GetBoneInitTM(bone, bind))
                return "the " + plan.from + ": joint '" + bone->GetName() + "' has no inverse bind matrix";
            plan.bind[bone] = bind;
            joints.push_back(bone);
        }
        // Bones hanging under the joints belong to the skeleton too (a model
        // binds only the bones its vertices use; attachment points and the
        // like are bones of the same skeleton).
        for (std::size_t k = 0; k < joints.size(); ++k) {
            INode* j = joints[k];
            for (int c = 0; c < j->NumberOfChildren(); ++c) {
                INode* child = j->GetChildNode(c);
                if (IsBone(child) && !plan.bind.count(child)) {
                    plan.bind[child] = RestWorld(child);
                    joints.push_back(child);
                }
            }
        }
        plan.name = Prop(n, NWN2::Tags::SkelFile);
        if (plan.name.empty())
            plan.name = Prop(n, NWN2::Tags::Skeleton);
        // A skin of stand-in bones has no skeleton to write: the game has it.
        if (!plan.name.empty() && std::any_of(joints.begin(), joints.end(),
                                              [&](INode* j) { return IsStandInBoneName(j->GetName(), plan.name); })) {
            for (INode* b : joints)
                bound.insert(b);
            warnings.push_back("the skin of '" + std::string(n->GetName()) + "' is bound to stand-ins for skeleton '" +
                               plan.name +
                               "' (it was not at hand when the model was imported): no skeleton file "
                               "is written for it");
            continue;
        }
        if (std::string why = OrderBones(joints, plan.bones); !why.empty())
            return "the " + plan.from + ": " + why;
        if (plan.name.empty())
            plan.name = plan.bones.front()->GetName();
        bool same = false;
        for (const SkeletonPlan& other : plans)
            if (strcasecmp(other.name.c_str(), plan.name.c_str()) == 0) {
                if (std::set<INode*>(other.bones.begin(), other.bones.end()) !=
                    std::set<INode*>(plan.bones.begin(), plan.bones.end()))
                    return "the " + plan.from + " and the " + other.from + " both name skeleton '" + plan.name +
                           "' but bind different bones";
                same = true;
            }
        for (INode* b : plan.bones)
            bound.insert(b);
        if (!same)
            plans.push_back(std::move(plan));
    }
    // Bone trees no skin binds: a skeleton each, named after its root.
    for (INode* n : scene.AllNodes()) {
        if (!IsBone(n) || bound.count(n) || IsBone(n->GetParentNode()))
            continue;
        SkeletonPlan plan;
        plan.name = n->GetName();
        plan.from = std::string("bones under '") + n->GetName() + "'";
        std::vector<INode*> stack{n};
        while (!stack.empty()) {
            INode* b = stack.back();
            stack.pop_back();
            plan.bones.push_back(b);
            plan.bind[b] = RestWorld(b);
            for (int c = b->NumberOfChildren() - 1; c >= 0; --c)
                if (IsBone(b->GetChildNode(c)))
                    stack.push_back(b->GetChildNode(c));
        }
        std::vector<INode*> ordered;
        if (std::string why = OrderBones(plan.bones, ordered); !why.empty())
            return "the " + plan.from + ": " + why;
        plan.bones = ordered;
        plans.push_back(std::move(plan));
    }
    return {};
}

NWN2::GR2WriteSkeleton WriteSkeleton(const SkeletonPlan& plan, std::vector<std::string>& warnings) {
    NWN2::GR2WriteSkeleton s;
    s.name = plan.name;
    std::map<INode*, int> index;
    for (INode* b : plan.bones) {
        NWN2::GR2WriteBone bone;
        bone.name = b->GetName();
        if (bone.name.size() > 32)
            warnings.push_back("bone '" + bone.name + "' has a name of more than 32 characters, which the game's " +
                               "models cannot refer to");
        INode* parent = b->GetParentNode();
        auto p = index.find(parent);
        bone.parent = p == index.end() ? -1 : p->second;
        const float factor = UnitFactor(b);
        // The root's local transform is its place in the world.
        Matrix3 local = p == index.end() ? RestWorld(b) : RestLocal(b);
        Matrix3 inverseWorld = Inverse(plan.bind.at(b));
        // In the game's axes where the scene turned them.
        const bool own = plan.restFrame.count(b) != 0;
        if (own || (p != index.end() && plan.restFrame.count(parent))) {
            const Matrix3 frame = FrameOf(plan.restFrame, b);
            local = Inverse(frame) * local * (p != index.end() ? FrameOf(plan.restFrame, parent) : Matrix3());
            inverseWorld = inverseWorld * frame;
        }
        bone.transform = ToGranny(local, factor);
        // A bone back in the game's axes where the game has it: its rest as
        // the game's file holds it (a shear splits into scale-shear and
        // rotation in more than one way).
        Matrix3 game, gameScale;
        float v[16];
        if (own && GameRest(b, factor, game, gameScale) && GameRestValues(b, v) &&
            local.Equals(game, 1e-5f * std::max(1.0f, game.GetTrans().Length()))) {
            NWN2::GR2WriteTransform t;
            std::copy(v, v + 3, t.position.begin());
            std::copy(v + 3, v + 7, t.orientation.begin());
            std::copy(v + 7, v + 16, t.scaleShear.begin());
            t.SetFlagsFromValues();
            bone.transform = t;
        }
        bone.inverseWorld = ToGranny4(inverseWorld, factor);
        index[b] = int(s.bones.size());
        s.bones.push_back(bone);
    }
    return s;
}

// A key's time in seconds: the float nearest the tick's time, or the next
// one up when that is below it, so that reading the file back (which
// truncates seconds x ticks per second) gives the same tick.
float KnotTime(TimeValue ticks) {
    float t = float(double(ticks) / TIME_TICKSPERSEC);
    if (std::trunc(double(t) * TIME_TICKSPERSEC) < double(ticks))
        t = std::nextafter(t, 2.0f * t + 1.0f);
    return t;
}

// One clip as an animation of the skeleton that holds its bones.
std::string WriteAnimation(const AnimationClip& clip, const std::vector<SkeletonPlan>& plans,
                           NWN2::GR2WriteAnimation& out) {
    out = {};
    // The file is named after the clip; inside, the animation keeps the
    // name it had in the file the clip came from.
    out.name = clip.sourceName.empty() ? clip.name : clip.sourceName;
    const std::string where = "animation '" + clip.name + "'";
    const SkeletonPlan* skeleton = nullptr;
    for (const AnimationClip::Track& t : clip.tracks) {
        if (!t.node)
            continue;
        const SkeletonPlan* holder = nullptr;
        for (const SkeletonPlan& p : plans)
            if (std::find(p.bones.begin(), p.bones.end(), t.node) != p.bones.end())
                holder = &p;
        if (!holder)
            return where + " keys '" + t.node->GetName() + "', which is not a joint of any skeleton in the scene";
        if (skeleton && holder != skeleton)
            return where + " keys bones of two skeletons ('" + skeleton->name + "' and '" + holder->name + "')";
        skeleton = holder;
    }
    if (!skeleton)
        return where + " keys no bone";
    out.trackGroupName = skeleton->name;
    const TimeValue start = clip.range.Start();
    const double seconds = double(clip.range.End() - start) / TIME_TICKSPERSEC;
    out.duration = float(seconds);
    double step = 0;
    auto interval = [&](const auto& keys) {
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const double d = double(keys[k].first - keys[k - 1].first) / TIME_TICKSPERSEC;
            if (d > 0 && (step == 0 || d < step))
                step = d;
        }
    };
    for (const AnimationClip::Track& t : clip.tracks) {
        if (!t.node)
            continue;
        NWN2::GR2WriteTrack track;
        track.name = t.node->GetName();
        const float factor = UnitFactor(t.node);
        // The root bone's keys are in its parent's space (an armature's
        // object in Blender); the file's are in the model's: a parent that
        // is not at the origin is carried into them, as into the rest.
        Matrix3 above;
        const bool carried = t.node == skeleton->bones.front() && t.node->GetParentNode() &&
                             !(above = RestWorld(t.node->GetParentNode())).Equals(Matrix3(), 1e-6f);
        const Quat aboveTurn = carried ? Quat(above) : Quat(0, 0, 0, 1);
        // The parent's scale (an armature object scaled in Blender) is part
        // of that place too: the rest holds it, so every key does, as a
        // scale-shear, whether or not the bone has scale keys of its own.
        Matrix3 aboveScale;
        if (carried) {
            Matrix3 a = above;
            a.NoTrans();
            aboveScale = a * Inverse(aboveTurn.MakeMatrix());
        }
        const bool scaled = carried && !aboveScale.Equals(Matrix3(), 1e-5f);
        // Keys in the game's axes where the scene turned the bone's or its
        // parent's: key' = turn(bone)^-1 x key x turn(parent), which leaves
        // a scale a scale along the (reordered) axes.
        const auto own = skeleton->keyFrame.find(t.node);
        const auto up = skeleton->keyFrame.find(t.node->GetParentNode());
        const bool turned = own != skeleton->keyFrame.end() || up != skeleton->keyFrame.end();
        const Matrix3 ownTurn = own != skeleton->keyFrame.end() ? own->second : Matrix3();
        const Matrix3 upTurn = up != skeleton->keyFrame.end() ? up->second : Matrix3();
        const Quat ownQuat = Quat(ownTurn).Inverse(), upQuat(upTurn);
        auto times = [&](const auto& keys, std::vector<float>& out, const char* what) -> std::string {
            out.clear();
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (k > 0 && keys[k].first <= keys[k - 1].first)
                    return where + ": the " + what + " keys of '" + track.name + "' are not in time order";
                out.push_back(KnotTime(keys[k].first - start));
            }
            return {};
        };
        std::vector<float> knots, values;
        if (t.position.empty()) {
            track.position.dimension = 3;
        } else {
            if (std::string why = times(t.position, knots, "position"); !why.empty())
                return why;
            values.clear();
            for (const auto& [time, p] : t.position) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                    return where + ": a position key of '" + track.name + "' is not finite";
                Point3 at = carried ? above.PointTransform(p) : p;
                if (turned)
                    at = upTurn.VectorTransform(at);
                values.insert(values.end(), {at.x * factor, at.y * factor, at.z * factor});
            }
            track.position = NWN2::CurveFromKeys(knots, values, 3, kPositionTolerance, nullptr);
            interval(t.position);
        }
        if (t.rotation.empty()) {
            track.orientation.dimension = 4;
        } else {
            if (std::string why = times(t.rotation, knots, "rotation"); !why.empty())
                return why;
            values.clear();
            for (const auto& [time, q] : t.rotation) {
                if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
                    return where + ": a rotation key of '" + track.name + "' is not finite";
                const auto g = GrannyKeyQuat(turned    ? ownQuat * (carried ? q * aboveTurn : q) * upQuat
                                             : carried ? q * aboveTurn
                                                       : q,
                                             q);
                values.insert(values.end(), g.begin(), g.end());
            }
            track.orientation = NWN2::CurveFromKeys(knots, values, 4, kOrientationTolerance, nullptr);
            interval(t.rotation);
        }
        track.scaleShear.dimension = 9;
        if (scaled) {
            // A key's scale-shear is what is left of key x parent once the
            // key's turn (as written above) is taken out: scale x (turn x
            // parent's scale x turn^-1), the parent's scale turned by the
            // rotation key at or before the scale key's time (the bone's rest
            // one when it has none).
            const Quat restTurn(RestLocal(t.node));
            auto turnAt = [&](TimeValue time) {
                if (t.rotation.empty())
                    return restTurn.MakeMatrix();
                std::size_t k = 0;
                while (k + 1 < t.rotation.size() && t.rotation[k + 1].first <= time)
                    ++k;
                return t.rotation[k].second.MakeMatrix();
            };
            std::vector<std::pair<TimeValue, Point3>> keys = t.scale;
            if (keys.empty())
                keys.push_back({start, Point3(1, 1, 1)});
            if (std::string why = times(keys, knots, "scale"); !why.empty())
                return why;
            values.clear();
            for (const auto& [time, v] : keys) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return where + ": a scale key of '" + track.name + "' is not finite";
                const Matrix3 r = turnAt(time);
                Matrix3 m = ScaleMatrix(v) * r * aboveScale * Inverse(r);
                if (turned)
                    m = Inverse(ownTurn) * m * ownTurn;
                // Granny's scale-shear turns column vectors: the host's rows
                // are its columns.
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        values.push_back(m[i][j] + 0.0f);
            }
            const float identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            track.scaleShear = NWN2::CurveFromKeys(knots, values, 9, kScaleTolerance, identity9);
            interval(t.scale);
        } else if (!t.scale.empty()) {
            if (std::string why = times(t.scale, knots, "scale"); !why.empty())
                return why;
            values.clear();
            for (const auto& [time, v] : t.scale) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return where + ": a scale key of '" + track.name + "' is not finite";
                Point3 scale = v;
                if (turned) {
                    const Matrix3 m = Inverse(ownTurn) * ScaleMatrix(v) * ownTurn;
                    scale = Point3(m[0][0], m[1][1], m[2][2]);
                }
                values.insert(values.end(), {scale.x, 0, 0, 0, scale.y, 0, 0, 0, scale.z});
            }
            const float identity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            track.scaleShear = NWN2::CurveFromKeys(knots, values, 9, kScaleTolerance, identity9);
            interval(t.scale);
        }
        out.tracks.push_back(std::move(track));
    }
    out.timeStep = float(step > 0 ? step : 1.0 / 30);
    out.oversampling = 1;
    return {};
}

} // namespace

bool HasModelContent(Scene& scene) {
    for (INode* n : scene.AllNodes()) {
        Object* obj = n->GetObjectRef();
        if (dynamic_cast<TriObject*>(obj) || dynamic_cast<IDerivedObject*>(obj) || dynamic_cast<SphereObject*>(obj))
            return true;
        if (!IsBone(n) && !Prop(n, NWN2::Tags::Type).empty())
            return true;
    }
    return false;
}

bool HasGR2Content(Scene& scene) {
    if (!scene.AnimationClips().empty())
        return true;
    for (INode* n : scene.AllNodes())
        if (IsBone(n))
            return true;
    return false;
}

GR2ExportResult BuildGR2Files(Scene& scene, const std::string& sourceName) {
    GR2ExportResult result;
    auto fail = [&](const std::string& why) {
        result.files.clear();
        result.error = why;
        return result;
    };
    std::vector<SkeletonPlan> plans;
    if (std::string why = CollectSkeletons(scene, plans, result.warnings); !why.empty())
        return fail(why);
    std::set<std::string> names;
    auto add = [&](std::string name, const NWN2::GR2WriteFile& f) -> std::string {
        name = SafeFileName(name);
        if (name.empty() || name == "." || name == "..")
            return "a Granny file would have no name";
        if (!names.insert(tarnwick::Lower(name)).second)
            return "two Granny files would both be named " + name;
        GR2OutputFile out;
        out.name = name;
        if (tarnwick::Error e = NWN2::EncodeGR2File(f, out.bytes); !e)
            return e.Message();
        result.files.push_back(std::move(out));
        return {};
    };
    for (SkeletonPlan& plan : plans)
        FindFrames(plan);
    for (const SkeletonPlan& plan : plans) {
        NWN2::GR2WriteFile f;
        const std::string file = EndsWithSkel(plan.name) ? plan.name + ".gr2" : plan.name + "_skel.gr2";
        // Named after itself: scenes that share a skeleton (a model's, its
        // animations') write the same file to the byte.
        f.fromFileName = SafeFileName(file);
        f.skeletons.push_back(WriteSkeleton(plan, result.warnings));
        if (std::string why = add(file, f); !why.empty())
            return fail(why);
    }
    for (const AnimationClip& clip : scene.AnimationClips()) {
        NWN2::GR2WriteFile f;
        f.fromFileName = clip.sourceName.empty() ? sourceName : clip.sourceName;
        NWN2::GR2WriteAnimation a;
        if (std::string why = WriteAnimation(clip, plans, a); !why.empty())
            return fail(why);
        f.animations.push_back(std::move(a));
        if (std::string why = add(clip.name + ".gr2", f); !why.empty())
            return fail(why);
    }
    return result;
}

} // namespace tarnwick::exporter
