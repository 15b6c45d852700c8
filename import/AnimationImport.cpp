// Animation import: the scene's animation is cleared, then every transform
// track of the file's animations becomes keys on the node of its name: one
// Bezier key per knot of its position curve (through a Position XYZ
// controller's float sub-controllers) and of its orientation curve
// (quaternion keys for the Da formats, Euler XYZ float keys for the D4n
// formats), and of its scale-shear curve where that is not the identity
// (Bezier scale keys of its diagonal). Each animation's keys are
// then recorded as an animation clip of the scene.
#include "import/GR2Importer.h"

#include "granny/GR2Structures.h"
#include "host/Host.h"
#include "host/NoteTrack.h"
#include "host/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace NWN2 {

namespace {

constexpr DWORD kKeyFlags = 0x1200;
constexpr const char* kRootBoneName = "GrannyRootBone";
constexpr const char* kUnitScaleProp = "GR2UnitScale";

// A time in seconds as a tick: trunc(float(t) * 30 * ticks per frame).
// Times outside the tick range (and NaN) are held at its ends.
TimeValue SecondsToTicks(double seconds) {
    double ticks = static_cast<double>(static_cast<float>(seconds)) * 30.0 * GetTicksPerFrame();
    if (!(ticks > INT_MIN))
        return ticks != ticks ? 0 : INT_MIN;
    if (ticks >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<TimeValue>(std::trunc(ticks));
}

// The animation's sample times (at most `limit` of them: nothing beyond the
// controls that would use them is needed).
std::vector<float> SampleTimes(const Animation& a, std::size_t limit) {
    std::vector<float> s;
    double q = static_cast<double>(a.Duration) / static_cast<double>(a.TimeStep);
    if (!(q >= 1.0))
        return s;
    std::size_t n = q >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(q);
    s.reserve(n);
    float t = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
        s.push_back(t);
        t = static_cast<float>(t + a.TimeStep);
    }
    return s;
}

// The knot list of a curve keyed with `controls` controls: the curve's own
// knots, or the sample times when it has none. The key count is the
// shorter of knots and controls, so no key reads past either list.
std::size_t KnotList(const CurveData& curve, const Animation& a, std::size_t controls, std::vector<float>& knots) {
    curve.knots(knots);
    if (knots.empty() && controls > 0)
        knots = SampleTimes(a, controls);
    return std::min(knots.size(), controls);
}

Control* NewController(Interface* ip, SClass_ID sid, Class_ID cid) {
    return static_cast<Control*>(ip->CreateInstance(sid, cid));
}

// Deletes a controller nothing refers to.
void Discard(Control* c) {
    if (c && c->NumDependents() == 0)
        c->DeleteThis();
}

IBezFloatKey FloatKey(TimeValue t, float v) {
    IBezFloatKey k;
    k.time = t;
    k.flags = kKeyFlags;
    k.val = v;
    return k;
}

// Gives `c` float sub-controllers of class (0x2007, 0) wherever an X, Y or
// Z sub-controller of another class exists.
void EnsureFloatSubs(Interface* ip, Control* c) {
    Control* subs[3] = {c->GetXController(), c->GetYController(), c->GetZController()};
    for (int i = 0; i < 3; ++i) {
        if (!subs[i] || subs[i]->ClassID() == HYBRIDINTERP_FLOAT_CLASS_ID)
            continue;
        if (Control* f = NewController(ip, CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID)) {
            c->ReplaceReference(i, f);
            Discard(f);
        }
    }
}

// Writes `count` keys with values v(i) on the X, Y and Z sub-controllers.
template <class Value>
void KeyXYZ(Control* c, const std::vector<float>& knots, std::size_t count, Value value) {
    IKeyControl* keys[3] = {GetKeyControlInterface(c->GetXController()), GetKeyControlInterface(c->GetYController()),
                            GetKeyControlInterface(c->GetZController())};
    if (!keys[0] || !keys[1] || !keys[2])
        return;
    for (IKeyControl* k : keys)
        k->SetNumKeys(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const TimeValue t = SecondsToTicks(knots[i]);
        const ::Point3 v = value(i);
        for (int a = 0; a < 3; ++a) {
            IBezFloatKey key = FloatKey(t, v[a]);
            keys[a]->SetKey(static_cast<int>(i), &key);
        }
    }
    for (IKeyControl* k : keys)
        k->SortKeys();
}

// Installs a rotation controller of class `cid` on c when its rotation
// controller is of another class; answers the controller to key.
Control* EnsureRotation(Interface* ip, Control* c, Class_ID cid) {
    Control* rot = c->GetRotationController();
    if (!rot)
        return nullptr;
    if (rot->ClassID() != cid) {
        if (Control* fresh = NewController(ip, CTRL_ROTATION_CLASS_ID, cid)) {
            if (c->SetRotationController(fresh))
                rot = fresh;
            else
                Discard(fresh);
        }
    }
    if (Control* roll = c->GetRollController(); roll && roll->ClassID() != HYBRIDINTERP_FLOAT_CLASS_ID) {
        if (Control* f = NewController(ip, CTRL_FLOAT_CLASS_ID, HYBRIDINTERP_FLOAT_CLASS_ID);
            f && !c->SetRollController(f))
            Discard(f);
    }
    return rot;
}

void PositionKeys(Interface* ip, const TransformTrack& track, const Animation& a, Control* c, float scale) {
    Control* pos = c->GetPositionController();
    if (!pos)
        return;
    if (pos->ClassID() != IPOS_CONTROL_CLASS_ID) {
        if (Control* fresh = NewController(ip, CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID)) {
            if (c->SetPositionController(fresh))
                pos = fresh;
            else
                Discard(fresh);
        }
    }
    EnsureFloatSubs(ip, pos);
    if (!GetKeyControlInterface(pos->GetXController()) || !GetKeyControlInterface(pos->GetYController()) ||
        !GetKeyControlInterface(pos->GetZController()))
        return;
    const CurveData* curve = track.PositionCurve.get();
    if (!dynamic_cast<const Point3CurveData*>(curve))
        return;
    std::vector<float> knots;
    std::vector<Point3> points;
    curve->points(points);
    const std::size_t count = KnotList(*curve, a, points.size(), knots);
    KeyXYZ(pos, knots, count,
           [&](std::size_t i) { return ::Point3(points[i].x * scale, points[i].y * scale, points[i].z * scale); });
}

void RotationKeys(Interface* ip, const TransformTrack& track, const Animation& a, Control* c) {
    const CurveData* curve = track.OrientationCurve.get();
    if (!dynamic_cast<const RotationCurveData*>(curve))
        return;
    std::vector<float> knots;
    if (curve->kind() == 2) {
        Control* rot = EnsureRotation(ip, c, HYBRIDINTERP_ROTATION_CLASS_ID);
        IKeyControl* keys = GetKeyControlInterface(rot);
        if (!keys)
            return;
        std::vector<Quat> quats;
        curve->quats(quats);
        const std::size_t count = KnotList(*curve, a, quats.size(), knots);
        keys->SetNumKeys(static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            IBezQuatKey key;
            key.time = SecondsToTicks(knots[i]);
            key.flags = kKeyFlags;
            // Granny turns points by its quaternion; the host's rotation of
            // q turns them by q's conjugate, which is (x, y, z, -w) up to sign.
            key.val = ::Quat(quats[i].x, quats[i].y, quats[i].z, -quats[i].w);
            keys->SetKey(static_cast<int>(i), &key);
        }
        keys->SortKeys();
    } else if (curve->kind() == 4) {
        Control* rot = EnsureRotation(ip, c, EULER_CONTROL_CLASS_ID);
        if (!rot)
            return;
        std::vector<Point3> angles;
        curve->points(angles);
        const std::size_t count = KnotList(*curve, a, angles.size(), knots);
        KeyXYZ(rot, knots, count, [&](std::size_t i) { return ::Point3(angles[i].x, angles[i].y, angles[i].z); });
    }
}

// Scale keys from the track's scale-shear curve where it is not the
// identity (a stretching tongue, a growing effect): the diagonal of each of
// its 3x3 controls, on a Bezier scale controller. The host's scale keys (and
// glTF's) hold no shear, which is left out.
void ScaleKeys(Interface* ip, const TransformTrack& track, const Animation& a, Control* c) {
    const CurveData* curve = track.ScaleShearCurve.get();
    if (!curve)
        return;
    std::vector<Matrix3> shears;
    curve->matrices(shears);
    auto identity = [](const Matrix3& m) {
        for (int r = 0; r < 3; ++r) {
            const float row[3] = {m.rows[r].x, m.rows[r].y, m.rows[r].z};
            for (int k = 0; k < 3; ++k)
                if (!(std::fabs(row[k] - (r == k ? 1.0f : 0.0f)) <= 1e-5f))
                    return false;
        }
        return true;
    };
    if (std::all_of(shears.begin(), shears.end(), identity))
        return;
    Control* scale = c->GetScaleController();
    if (!scale)
        return;
    if (scale->ClassID() != HYBRIDINTERP_SCALE_CLASS_ID) {
        if (Control* fresh = NewController(ip, CTRL_SCALE_CLASS_ID, HYBRIDINTERP_SCALE_CLASS_ID)) {
            if (c->SetScaleController(fresh))
                scale = fresh;
            else
                Discard(fresh);
        }
    }
    IKeyControl* keys = scale->ClassID() == HYBRIDINTERP_SCALE_CLASS_ID ? GetKeyControlInterface(scale) : nullptr;
    if (!keys)
        return;
    std::vector<float> knots;
    const std::size_t count = KnotList(*curve, a, shears.size(), knots);
    keys->SetNumKeys(static_cast<int>(count));
    for (std::size_t i = 0; i < count; ++i) {
        IBezScaleKey key;
        key.time = SecondsToTicks(knots[i]);
        key.flags = kKeyFlags;
        const Matrix3& m = shears[i];
        key.val = ScaleValue(::Point3(m.rows[0].x, m.rows[1].y, m.rows[2].z));
        keys->SetKey(static_cast<int>(i), &key);
    }
    keys->SortKeys();
}

// Sets the key count of c and of its sub-controllers to 0.
void ClearControllerKeys(Control* c, int depth = 0) {
    if (!c || c->IsColorController() || depth > 16)
        return;
    if (IKeyControl* keys = GetKeyControlInterface(c))
        keys->SetNumKeys(0);
    Control* subs[] = {c->GetWController(),    c->GetXController(),        c->GetYController(),
                       c->GetZController(),    c->GetRotationController(), c->GetPositionController(),
                       c->GetScaleController()};
    for (Control* s : subs)
        if (s && s != c)
            ClearControllerKeys(s, depth + 1);
}

void ClearSceneAnimation(Scene& scene) {
    std::vector<INode*> nodes = scene.AllNodes();
    nodes.insert(nodes.begin(), scene.GetRootNode());
    for (INode* node : nodes) {
        while (node->HasNoteTracks())
            node->DeleteNoteTrack(node->GetNoteTrack(node->NumNoteTracks() - 1));
        node->DeleteKeys(TRACK_DOALL);
        ClearControllerKeys(node->GetTMController());
    }
}

// The keys of a keyed controller as (time, value) in time order, one per
// time (the last key of a time wins, as evaluation gives it). False when c
// holds no keys of class K.
template <class K, class V>
bool ReadKeys(Control* c, std::vector<std::pair<TimeValue, V>>& out) {
    out.clear();
    IKeyControl* keys = GetKeyControlInterface(c);
    if (!keys)
        return false;
    const int n = keys->GetNumKeys();
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        K k;
        k.time = INT_MIN;
        keys->GetKey(i, &k);
        if (k.time == INT_MIN)
            return false;
        out.emplace_back(k.time, k.val);
    }
    // Keys the host has sorted come in time order; only others are sorted.
    auto earlier = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(out.begin(), out.end(), earlier))
        std::stable_sort(out.begin(), out.end(), earlier);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (kept > 0 && out[kept - 1].first == out[i].first)
            out[kept - 1].second = out[i].second;
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
    return true;
}

// The (time, (x, y, z)) keys of a controller with three float
// sub-controllers keyed at the same times. False when they differ.
bool ReadXYZKeys(Control* c, std::vector<std::pair<TimeValue, ::Point3>>& out) {
    out.clear();
    std::vector<std::pair<TimeValue, float>> axis[3];
    Control* subs[3] = {c->GetXController(), c->GetYController(), c->GetZController()};
    for (int a = 0; a < 3; ++a)
        if (!subs[a] || !ReadKeys<IBezFloatKey>(subs[a], axis[a]))
            return false;
    if (axis[1].size() != axis[0].size() || axis[2].size() != axis[0].size())
        return false;
    for (std::size_t i = 0; i < axis[0].size(); ++i) {
        if (axis[1][i].first != axis[0][i].first || axis[2][i].first != axis[0][i].first)
            return false;
        out.emplace_back(axis[0][i].first, ::Point3(axis[0][i].second, axis[1][i].second, axis[2][i].second));
    }
    return true;
}

// The controller's values at the key times of it and its X, Y and Z
// sub-controllers, by evaluation (for controllers of other classes).
template <class V>
void EvaluateAtKeys(Control* c, std::vector<std::pair<TimeValue, V>>& out) {
    out.clear();
    std::vector<TimeValue> times;
    Control* parts[] = {c, c->GetXController(), c->GetYController(), c->GetZController()};
    for (Control* p : parts) {
        if (!p)
            continue;
        for (int i = 0, n = p->NumKeys(); i < n; ++i)
            times.push_back(p->GetKeyTime(i));
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    for (TimeValue t : times) {
        V v{};
        Interval valid = FOREVER;
        c->GetValue(t, &v, valid, CTRL_ABSOLUTE);
        out.emplace_back(t, v);
    }
}

// The keys now on the node's position and rotation controllers, as the
// controllers' values at their key times (rotations as unit quaternions). The classes this import installs
// are read key by key; others are evaluated.
AnimationClip::Track RecordTrack(INode* node) {
    AnimationClip::Track track;
    track.node = node;
    Control* tm = node->GetTMController();
    if (!tm)
        return track;
    if (Control* pos = tm->GetPositionController()) {
        if (pos->ClassID() != IPOS_CONTROL_CLASS_ID || !ReadXYZKeys(pos, track.position))
            EvaluateAtKeys(pos, track.position);
    }
    if (Control* rot = tm->GetRotationController()) {
        std::vector<std::pair<TimeValue, ::Point3>> angles;
        if (rot->ClassID() == HYBRIDINTERP_ROTATION_CLASS_ID && ReadKeys<IBezQuatKey>(rot, track.rotation)) {
            // The file's quaternions, keyed as (x, y, z, -w): their sign kept.
        } else {
            if (rot->ClassID() == EULER_CONTROL_CLASS_ID && ReadXYZKeys(rot, angles)) {
                for (const auto& [t, a] : angles)
                    track.rotation.emplace_back(t, EulerToQuat(a));
            } else {
                EvaluateAtKeys(rot, track.rotation);
            }
            // Rotations of no sign of their own (angles, evaluations) as the
            // quaternion keys stand for a file's: the first with the file's w
            // at least 0 (the key's w at most 0), each later one on the side
            // of the one before, so that curves run on without a jump.
            for (std::size_t k = 0; k < track.rotation.size(); ++k) {
                ::Quat& q = track.rotation[k].second;
                const ::Quat* before = k > 0 ? &track.rotation[k - 1].second : nullptr;
                const float side =
                    before ? q.x * before->x + q.y * before->y + q.z * before->z + q.w * before->w : -q.w;
                if (side < 0)
                    q = ::Quat(-q.x, -q.y, -q.z, -q.w);
            }
        }
        // The controls of a spline of higher degree lie near the unit
        // sphere, not on it: the clip holds the rotations they stand for.
        for (auto& key : track.rotation)
            if (key.second.Length() > 0.0f)
                key.second.Normalize();
    }
    if (Control* scale = tm->GetScaleController(); scale && scale->NumKeys() > 0) {
        std::vector<std::pair<TimeValue, ScaleValue>> keys;
        if (!(scale->ClassID() == HYBRIDINTERP_SCALE_CLASS_ID && ReadKeys<IBezScaleKey>(scale, keys)))
            EvaluateAtKeys(scale, keys);
        for (const auto& [t, v] : keys)
            track.scale.emplace_back(t, v.s);
    }
    return track;
}

} // namespace

void ImportAnimations(GR2ImportContext& context, bool keepRootBoneAnimation) {
    Interface* ip = context.maxInterface;
    if (!ip || !context.file)
        return;
    Scene& scene = ip->GetScene();
    if (context.clearAnimation)
        ClearSceneAnimation(scene);

    // Node lookup by name, the first of each name in depth-first order, built
    // once so that the import stays linear in tracks.
    std::unordered_map<std::string, INode*> names;
    for (INode* n : scene.AllNodes())
        names.emplace(n->GetName(), n);
    auto find = [&names](const Text& name) -> INode* {
        auto it = names.find(name.c_str());
        return it == names.end() ? nullptr : it->second;
    };
    auto unitScale = [&context](INode* node) {
        float s = 0.0f;
        if (node->GetUserPropFloat(kUnitScaleProp, s) && std::isfinite(s) && s > 0.0f)
            return s * context.positionScale;
        return context.positionScale;
    };

    TimeValue maxEnd = 0;
    for (const ValuePtr<Animation>& ap : context.file->Animations) {
        if (!ap)
            continue;
        const Animation& a = *ap;
        const TimeValue end = std::max<TimeValue>(0, SecondsToTicks(static_cast<double>(a.Duration)));
        maxEnd = std::max(maxEnd, end);
        std::vector<INode*> keyed; // in the order first keyed
        std::unordered_set<INode*> seen;
        for (const ValuePtr<TrackGroup>& gp : a.TrackGroups) {
            if (!gp)
                continue;
            const TrackGroup& g = *gp;
            // The group is named after its model, which need not be a bone
            // (a rig made outside the game's tools has a root of another
            // name): its tracks are keyed by their bones' names either way.
            INode* groupNode = find(g.Name);
            bool groupKeyed = false;
            for (const TransformTrack& k : g.TransformTracks) {
                INode* node = find(k.Name);
                Control* c = node ? node->GetTMController() : nullptr;
                if (!c)
                    continue;
                // The pose the node had before any keys is its rest.
                if (::Matrix3 rest; !node->GetSkinPose(rest))
                    node->SetSkinPose(node->GetLocalTM(0));
                c->SetInheritanceFlags(INHERIT_ALL, FALSE);
                PositionKeys(ip, k, a, c, unitScale(node));
                RotationKeys(ip, k, a, c);
                ScaleKeys(ip, k, a, c);
                if (!keepRootBoneAnimation && std::strcmp(k.Name.c_str(), kRootBoneName) == 0)
                    ClearControllerKeys(c);
                if (seen.insert(node).second)
                    keyed.push_back(node);
                groupKeyed = groupKeyed || node == groupNode;
            }
            // The group's initial placement at time 0, on a group node that
            // no track of the group keys: placed over a track's own key at
            // time 0 it would move the first frame away from the others.
            if (groupKeyed || !groupNode)
                continue;
            const granny_transform& p = g.InitialPlacement;
            ::Matrix3 r = ::Quat(p.Rotation.x, p.Rotation.y, p.Rotation.z, p.Rotation.w).MakeMatrix();
            ::Point3 origin = ::Point3(p.Origin.x, p.Origin.y, p.Origin.z) * unitScale(groupNode);
            ::Matrix3 m = TransMatrix(origin) * Inverse(r) *
                          ScaleMatrix(::Point3(p.Scale.m[0][0], p.Scale.m[1][1], p.Scale.m[2][2]));
            if (::Matrix3 rest; !groupNode->GetSkinPose(rest))
                groupNode->SetSkinPose(groupNode->GetLocalTM(0));
            SetNodeTransform(groupNode, m, kSetPosition | kSetRotation | kSetScale, 0);
        }
        // The animation as a clip: what its tracks left on the nodes.
        AnimationClip clip;
        clip.name = context.clipName.empty() ? std::string(a.Name.c_str()) : context.clipName;
        if (clip.name != a.Name.c_str())
            clip.sourceName = a.Name.c_str();
        clip.range = Interval(0, end);
        for (INode* node : keyed) {
            AnimationClip::Track t = RecordTrack(node);
            if (!t.position.empty() || !t.rotation.empty() || !t.scale.empty())
                clip.tracks.push_back(std::move(t));
        }
        // An animation that keyed nothing in this scene leaves no clip.
        if (!clip.tracks.empty())
            scene.AnimationClips().push_back(std::move(clip));
    }
    ip->SetAnimRange(Interval(0, maxEnd));
}

} // namespace NWN2
