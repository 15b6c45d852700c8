/*
 * Evaluates and edits animation controllers: keyed tracks, controllers built from three float
 * tracks, and one that joins position, rotation and scale into a matrix. Reading goes down the
 * tree, with PRSControl asking its children for absolute values and the XYZ controllers asking
 * their float tracks; writing splits a value, passes the parts down and then notifies dependents.
 * The val pointer is untyped, so its real type must fit the controller and the method: a relative
 * read of a position, rotation or scale composes onto a Matrix3, whereas SetValue takes the
 * controller's own value type in both modes. Children are held as references and must be swapped
 * through ReplaceReference.
 */
#include "host/Controller.h"

#include <algorithm>
#include <cmath>

Matrix3 ScaleValueMatrix(const ScaleValue& v) {
    // Scale along the axes of q: q^-1 * diag(s) * q.
    if (v.q.IsIdentity())
        return ScaleMatrix(v.s);
    Matrix3 r = v.q.MakeMatrix();
    return r.Inverse() * ScaleMatrix(v.s) * r;
}

void Control::DeleteKeys(DWORD flags) {
    // Recurses through the sub-animatables and passes over those that are not controllers. The
    // test against this stops endless recursion when a controller lists itself as a child.
    for (int i = 0; i < NumSubs(); ++i)
        if (auto* c = dynamic_cast<Control*>(SubAnim(i)); c && c != this)
            c->DeleteKeys(flags);
}

// ---- keyed controllers ----

template <class KeyT, SClass_ID SID, ULONG CIDA>
void KeyedControl<KeyT, SID, CIDA>::SortKeys() {
    // A stable sort, so keys that share a time keep the order in which they were added.
    std::stable_sort(keys.begin(), keys.end(), [](const KeyT& a, const KeyT& b) { return a.time < b.time; });
}

// Matches the exact tick only and returns the first such key, or -1. The scan is linear because
// the keys may not be sorted yet.
template <class KeyT, SClass_ID SID, ULONG CIDA>
int KeyedControl<KeyT, SID, CIDA>::KeyAt(TimeValue t) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i].time == t)
            return static_cast<int>(i);
    return -1;
}

// Finds the keys around t as indices into keys, with u the fraction between them; keys must not be
// empty. At or beyond either end both indices name the end key and u is 0. With keys at 0, 100 and
// 200, t = 125 gives i0 = 1, i1 = 2 and u = 0.25.
template <class KeyT, SClass_ID SID, ULONG CIDA>
void KeyedControl<KeyT, SID, CIDA>::Bracket(TimeValue t, int& i0, int& i1, float& u) const {
    const int n = static_cast<int>(keys.size());
    const auto before = [](const KeyT& a, const KeyT& b) { return a.time < b.time; };
    if (std::is_sorted(keys.begin(), keys.end(), before)) {
        // Keys in time order (as after SortKeys): the last key at or before
        // t and the one after it, found by halving.
        u = 0.0f;
        if (t <= keys.front().time) {
            i0 = i1 = 0;
            return;
        }
        if (t >= keys.back().time) {
            i0 = i1 = n - 1;
            return;
        }
        // Here t lies strictly between the first and last times, so the result is neither the
        // first key nor the end, and both indices are valid. The key found is later than t, so the
        // division below cannot be by zero, even when keys share a time.
        const auto after =
            std::upper_bound(keys.begin(), keys.end(), t, [](TimeValue time, const KeyT& k) { return time < k.time; });
        i1 = static_cast<int>(after - keys.begin());
        i0 = i1 - 1;
        const auto& a = keys[static_cast<std::size_t>(i0)];
        const auto& b = keys[static_cast<std::size_t>(i1)];
        // The division is done in double because a float holds whole numbers exactly only up to
        // 16,777,216, which tick counts can exceed.
        u = static_cast<float>(static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time));
        return;
    }
    // Keys may be unsorted between SetKey and SortKeys; evaluation sorts a
    // copy of the times.
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        order[static_cast<std::size_t>(i)] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return keys[static_cast<std::size_t>(a)].time < keys[static_cast<std::size_t>(b)].time;
    });
    u = 0.0f;
    if (t <= keys[static_cast<std::size_t>(order.front())].time) {
        i0 = i1 = order.front();
        return;
    }
    if (t >= keys[static_cast<std::size_t>(order.back())].time) {
        i0 = i1 = order.back();
        return;
    }
    for (int k = 0; k + 1 < n; ++k) {
        const auto& a = keys[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
        const auto& b = keys[static_cast<std::size_t>(order[static_cast<std::size_t>(k + 1)])];
        // The half-open test passes over spans of zero length, which would otherwise divide by
        // zero.
        if (t >= a.time && t < b.time) {
            i0 = order[static_cast<std::size_t>(k)];
            i1 = order[static_cast<std::size_t>(k + 1)];
            u = static_cast<float>(static_cast<double>(t - a.time) / static_cast<double>(b.time - a.time));
            return;
        }
    }
    i0 = i1 = order.back();
}

namespace {
// Cubic Hermite between p0 and p1 with slopes m0, m1 (value per tick) over
// dt ticks, at u in [0, 1].
template <class T>
T Hermite(const T& p0, const T& m0, const T& p1, const T& m1, float dt, float u) {
    // Slopes are per tick, so multiplying by dt turns them into change over the whole span. From 0
    // to 10 over 100 ticks with both slopes 0.1, u = 0.5 gives 5 + 1.25 + 0 - 1.25 = 5, a straight
    // line.
    float u2 = u * u, u3 = u2 * u;
    float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    return p0 * h00 + m0 * (h10 * dt) + p1 * h01 + m1 * (h11 * dt);
}
} // namespace

// The template's members are defined in this source file, so each key type used elsewhere needs
// its instantiation here or linking fails. The last argument repeats the first part of the
// matching class id.
template class KeyedControl<IBezFloatKey, CTRL_FLOAT_CLASS_ID, 0x2007>;
template class KeyedControl<IBezPoint3Key, CTRL_POSITION_CLASS_ID, 0x2008>;
template class KeyedControl<IBezQuatKey, CTRL_ROTATION_CLASS_ID, 0x2009>;
template class KeyedControl<IBezScaleKey, CTRL_SCALE_CLASS_ID, 0x2010>;

void BezierFloatControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    // The curve leaves key a with its outgoing slope and reaches key b with its incoming one, so
    // the two sides of a key can have different slopes.
    float v = ValueAt(t, value, valid, [](const IBezFloatKey& a, const IBezFloatKey& b, float u) {
        return Hermite(a.val, a.outtan, b.val, b.intan, static_cast<float>(b.time - a.time), u);
    });
    // A relative read adds to the caller's float, which must therefore be set beforehand; an
    // absolute read overwrites it.
    auto* out = static_cast<float*>(val);
    *out = method == CTRL_RELATIVE ? *out + v : v;
}

void BezierFloatControl::SetValue(TimeValue t, void* val, int, GetSetMethod method) {
    float v = *static_cast<float*>(val);
    // The function given to SetAt works out the new value from the old one. The commit argument is
    // ignored.
    SetAt(t, value, [&](float old) { return method == CTRL_RELATIVE ? old + v : v; });
}

ReferenceTarget* BezierFloatControl::Clone(RemapDir& remap) { return CloneKeyed(this, remap); }

void BezierPositionControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    Point3 v = ValueAt(t, value, valid, [](const IBezPoint3Key& a, const IBezPoint3Key& b, float u) {
        return Hermite(a.val, a.outtan, b.val, b.intan, static_cast<float>(b.time - a.time), u);
    });
    if (method == CTRL_RELATIVE) {
        // Relative to a matrix: translate it.
        auto* m = static_cast<Matrix3*>(val);
        // Pre-translating applies the offset before the matrix, so it moves along the matrix's own
        // axes.
        m->PreTranslate(v);
    } else {
        *static_cast<Point3*>(val) = v;
    }
}

// Here val is a Point3 in both modes, unlike in GetValue, where a relative call expects a Matrix3.
void BezierPositionControl::SetValue(TimeValue t, void* val, int, GetSetMethod method) {
    Point3 v = *static_cast<Point3*>(val);
    SetAt(t, value, [&](const Point3& old) { return method == CTRL_RELATIVE ? old + v : v; });
}

ReferenceTarget* BezierPositionControl::Clone(RemapDir& remap) { return CloneKeyed(this, remap); }

void QuatRotationControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    Quat v = ValueAt(t, value, valid,
                     [](const IBezQuatKey& a, const IBezQuatKey& b, float u) { return Slerp(a.val, b.val, u); });
    if (method == CTRL_RELATIVE) {
        auto* m = static_cast<Matrix3*>(val);
        *m = v.MakeMatrix() * *m;
    } else {
        *static_cast<Quat*>(val) = v;
    }
}

void QuatRotationControl::SetValue(TimeValue t, void* val, int, GetSetMethod method) {
    Quat v = *static_cast<Quat*>(val);
    // Quaternion products depend on order: the new turn goes on the left, as in
    // EulerXYZControl::SetValue.
    SetAt(t, value, [&](const Quat& old) { return method == CTRL_RELATIVE ? v * old : v; });
}

ReferenceTarget* QuatRotationControl::Clone(RemapDir& remap) { return CloneKeyed(this, remap); }

void BezierScaleControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    // The tangents shape only the three factors; the scale axes turn by Slerp between the keys.
    ScaleValue v = ValueAt(t, value, valid, [](const IBezScaleKey& a, const IBezScaleKey& b, float u) {
        return ScaleValue(Hermite(a.val.s, a.outtan, b.val.s, b.intan, static_cast<float>(b.time - a.time), u),
                          Slerp(a.val.q, b.val.q, u));
    });
    if (method == CTRL_RELATIVE) {
        auto* m = static_cast<Matrix3*>(val);
        *m = ScaleValueMatrix(v) * *m;
    } else {
        *static_cast<ScaleValue*>(val) = v;
    }
}

void BezierScaleControl::SetValue(TimeValue t, void* val, int, GetSetMethod method) {
    // A relative scale multiplies the constant's factors; a key takes the
    // value as given.
    ScaleValue v = *static_cast<ScaleValue*>(val);
    // With no keys, a constant of (2,2,2) and a relative (1,1,3) give (2,2,6). The old axes are
    // kept and those of v are dropped.
    bool relative = method == CTRL_RELATIVE && keys.empty();
    SetAt(t, value, [&](const ScaleValue& old) { return relative ? ScaleValue(old.s * v.s, old.q) : v; });
}

ReferenceTarget* BezierScaleControl::Clone(RemapDir& remap) { return CloneKeyed(this, remap); }

// ---- XYZ controllers ----

XYZControl::XYZControl() {
    // ReplaceReference stores each pointer through the virtual SetReference. During construction
    // that call reaches XYZControl's own version, not an override in a derived class.
    for (int i = 0; i < 3; ++i)
        ReplaceReference(i, new BezierFloatControl());
}

RefTargetHandle XYZControl::GetReference(int i) { return i >= 0 && i < 3 ? sub_[i] : nullptr; }

void XYZControl::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && i < 3)
        sub_[i] = dynamic_cast<Control*>(rtarg);
}

TSTR XYZControl::SubAnimName(int i) {
    static const char* names[] = {"X", "Y", "Z"};
    return i >= 0 && i < 3 ? TSTR(names[i]) : TSTR();
}

void XYZControl::DeleteKeys(DWORD flags) {
    for (Control* c : sub_)
        if (c)
            c->DeleteKeys(flags);
}

Point3 XYZControl::Components(TimeValue t, Interval& valid) {
    Point3 v;
    for (int i = 0; i < 3; ++i) {
        // A missing track counts as 0. The same valid interval passes through all three tracks, so
        // each can narrow it.
        float f = 0.0f;
        if (sub_[i])
            sub_[i]->GetValue(t, &f, valid, CTRL_ABSOLUTE);
        v[i] = f;
    }
    return v;
}

void XYZControl::SetComponents(TimeValue t, const Point3& v, int commit) {
    for (int i = 0; i < 3; ++i) {
        float f = v[i];
        if (sub_[i])
            sub_[i]->SetValue(t, &f, commit, CTRL_ABSOLUTE);
    }
    // Sent after all three tracks are written, so a dependent that reads back on this message sees
    // the complete value.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void PositionXYZControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    Point3 v = Components(t, valid);
    if (method == CTRL_RELATIVE)
        static_cast<Matrix3*>(val)->PreTranslate(v);
    else
        *static_cast<Point3*>(val) = v;
}

void PositionXYZControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    Point3 v = *static_cast<Point3*>(val);
    // SetComponents writes absolute values only, so an offset is first added to the current
    // position: (1,2,3) with offset (0,0,5) writes (1,2,8). The interval is needed only for the
    // call.
    if (method == CTRL_RELATIVE) {
        Interval iv;
        v += Components(t, iv);
    }
    SetComponents(t, v, commit);
}

ReferenceTarget* PositionXYZControl::Clone(RemapDir& remap) {
    auto* c = new PositionXYZControl();
    // Replacing the references releases the default tracks made by the constructor. CloneRef
    // returns an existing clone if there is one, so a track shared by several owners stays shared
    // among their copies.
    for (int i = 0; i < 3; ++i)
        c->ReplaceReference(i, remap.CloneRef(sub_[i]));
    BaseClone(this, c, remap);
    return c;
}

void EulerXYZControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    // The angles are interpolated separately and converted afterwards, so a track running from
    // zero to a full turn really spins; Slerp between the two end rotations would not move.
    Quat q = EulerToQuat(Components(t, valid));
    if (method == CTRL_RELATIVE) {
        auto* m = static_cast<Matrix3*>(val);
        *m = q.MakeMatrix() * *m;
    } else {
        *static_cast<Quat*>(val) = q;
    }
}

void EulerXYZControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    Quat q = *static_cast<Quat*>(val);
    if (method == CTRL_RELATIVE) {
        Interval iv;
        q = q * EulerToQuat(Components(t, iv));
    }
    // A quaternion does not record whole turns, so angles beyond a full turn are not preserved by
    // a write.
    SetComponents(t, QuatToEuler(q), commit);
}

ReferenceTarget* EulerXYZControl::Clone(RemapDir& remap) {
    auto* c = new EulerXYZControl();
    for (int i = 0; i < 3; ++i)
        c->ReplaceReference(i, remap.CloneRef(sub_[i]));
    BaseClone(this, c, remap);
    return c;
}

// ---- PRS ----

PRSControl::PRSControl() {
    // The slots are fixed as 0 position, 1 rotation and 2 scale; LocalMatrix, SetValue and the
    // typed setters below rely on this order.
    ReplaceReference(0, NewDefaultPositionController());
    ReplaceReference(1, NewDefaultRotationController());
    ReplaceReference(2, NewDefaultScaleController());
}

RefTargetHandle PRSControl::GetReference(int i) { return i >= 0 && i < 3 ? sub_[i] : nullptr; }

void PRSControl::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && i < 3)
        sub_[i] = dynamic_cast<Control*>(rtarg);
}

TSTR PRSControl::SubAnimName(int i) {
    static const char* names[] = {"Position", "Rotation", "Scale"};
    return i >= 0 && i < 3 ? TSTR(names[i]) : TSTR();
}

Matrix3 PRSControl::LocalMatrix(TimeValue t) {
    Interval valid = FOREVER;
    Point3 pos;
    Quat rot;
    ScaleValue scl;
    if (sub_[0])
        sub_[0]->GetValue(t, &pos, valid, CTRL_ABSOLUTE);
    if (sub_[1])
        sub_[1]->GetValue(t, &rot, valid, CTRL_ABSOLUTE);
    if (sub_[2])
        sub_[2]->GetValue(t, &scl, valid, CTRL_ABSOLUTE);
    // Scale comes first, then rotation. The position is set last so that neither affects it: with
    // scale 2 and position (5,0,0), the point (1,0,0) lands at (7,0,0).
    Matrix3 m = ScaleValueMatrix(scl) * rot.MakeMatrix();
    m.SetTrans(pos);
    return m;
}

void PRSControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    // For a relative read the caller passes the parent's matrix in val and gets the combined one
    // back. The local matrix goes on the left so that it applies before the parent's.
    auto* m = static_cast<Matrix3*>(val);
    Matrix3 local = LocalMatrix(t);
    *m = method == CTRL_RELATIVE ? local * *m : local;
}

void PRSControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    Matrix3 m = *static_cast<Matrix3*>(val);
    Point3 pos, s;
    Quat rot;
    DecomposeMatrix(m, pos, rot, s);
    // Only the three factors are handed to the scale track, as the decomposition returns no
    // separate scale axes.
    ScaleValue sv(s);
    if (sub_[2])
        sub_[2]->SetValue(t, &sv, commit, CTRL_ABSOLUTE);
    if (sub_[1])
        sub_[1]->SetValue(t, &rot, commit, CTRL_ABSOLUTE);
    if (sub_[0])
        sub_[0]->SetValue(t, &pos, commit, CTRL_ABSOLUTE);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

// The type check protects LocalMatrix, which passes a pointer to a Point3: a rotation controller
// in this slot would write a Quat through it. On FALSE the current controller stays and c remains
// the caller's; on TRUE the old one is released. The other two setters follow the same rule.
BOOL PRSControl::SetPositionController(Control* c) {
    if (!c || c->SuperClassID() != CTRL_POSITION_CLASS_ID)
        return FALSE;
    ReplaceReference(0, c);
    return TRUE;
}

BOOL PRSControl::SetRotationController(Control* c) {
    if (!c || c->SuperClassID() != CTRL_ROTATION_CLASS_ID)
        return FALSE;
    ReplaceReference(1, c);
    return TRUE;
}

BOOL PRSControl::SetScaleController(Control* c) {
    if (!c || c->SuperClassID() != CTRL_SCALE_CLASS_ID)
        return FALSE;
    ReplaceReference(2, c);
    return TRUE;
}

void PRSControl::DeleteKeys(DWORD flags) {
    for (Control* c : sub_)
        if (c)
            c->DeleteKeys(flags);
}

ReferenceTarget* PRSControl::Clone(RemapDir& remap) {
    auto* c = new PRSControl();
    for (int i = 0; i < 3; ++i)
        c->ReplaceReference(i, remap.CloneRef(sub_[i]));
    // BaseClone knows nothing of this class's own fields, so a field added to PRSControl has to be
    // copied here as well.
    c->inherit_ = inherit_;
    BaseClone(this, c, remap);
    return c;
}

Control* NewDefaultFloatController() { return new BezierFloatControl(); }
Control* NewDefaultPositionController() { return new BezierPositionControl(); }
// Rotations default to Euler angles rather than quaternion keys, so a new PRSControl has separate
// X, Y and Z rotation tracks. Like the other factories, this returns a new object that belongs to
// the caller until something refers to it.
Control* NewDefaultRotationController() { return new EulerXYZControl(); }
Control* NewDefaultScaleController() { return new BezierScaleControl(); }
Control* NewDefaultMatrix3Controller() { return new PRSControl(); }
