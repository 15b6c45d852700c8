// Controllers: animated values. Each controller class keeps keys (through
// IKeyControl, asked for with GetInterface(I_KEYCONTROL)) or sub-controllers.
//
//   class                     super class            value        keys / subs
//   BezierFloatControl        CTRL_FLOAT (0x2007)    float        IBezFloatKey
//   BezierPositionControl     CTRL_POSITION (0x2008) Point3       IBezPoint3Key
//   PositionXYZControl        CTRL_POSITION          Point3       X, Y, Z float subs
//                             (0x118f7e02, 0xffee238a)
//   QuatRotationControl       CTRL_ROTATION (0x2009) Quat         IBezQuatKey
//   EulerXYZControl           CTRL_ROTATION (0x2012) Quat         X, Y, Z float subs (radians)
//   BezierScaleControl        CTRL_SCALE (0x2010)    ScaleValue   IBezScaleKey
//   PRSControl                CTRL_MATRIX3 (0x2005)  Matrix3      position, rotation, scale subs
//
// Evaluation: without keys a controller holds one constant value. With
// keys, before the first key the first key's value holds and after the last
// the last one's; between two keys floats and points follow a cubic Hermite
// curve through the keys' out and in tangents (value per tick; zero tangents
// give a straight line), quaternions are interpolated spherically. SetValue
// at time t replaces the value of a key at t, adds a key at t when the
// controller has keys but none at t, and sets the constant when it has none.
// Rotation values follow the conventions of host/Point3.h; the Euler
// controller turns its angles into a rotation with EulerToQuat.
//
// The PRS controller's value relative to a parent matrix P is
// S * R * T * P (scale, then rotation, then translation, then the parent),
// with S from the scale value (scale along the axes of its rotation q:
// q^-1 * diag(s) * q), R from the rotation and T from the position.
// Inheritance flags are kept and reported; evaluation always inherits the
// whole parent transform.
#pragma once

#include "host/Animatable.h"
#include "host/Point3.h"

#include <vector>

enum GetSetMethod { CTRL_ABSOLUTE = 0, CTRL_RELATIVE = 1 };

// Key-deletion flags.
inline constexpr DWORD TRACK_DOSEL = 1u << 0;
inline constexpr DWORD TRACK_DOALL = 1u << 1;
// Inheritance flags (all nine: inherit everything).
inline constexpr DWORD INHERIT_POS_X = 1u << 0;
inline constexpr DWORD INHERIT_POS_Y = 1u << 1;
inline constexpr DWORD INHERIT_POS_Z = 1u << 2;
inline constexpr DWORD INHERIT_ROT_X = 1u << 3;
inline constexpr DWORD INHERIT_ROT_Y = 1u << 4;
inline constexpr DWORD INHERIT_ROT_Z = 1u << 5;
inline constexpr DWORD INHERIT_SCL_X = 1u << 6;
inline constexpr DWORD INHERIT_SCL_Y = 1u << 7;
inline constexpr DWORD INHERIT_SCL_Z = 1u << 8;
inline constexpr DWORD INHERIT_ALL = 511;

class ScaleValue {
public:
    Point3 s{1.0f, 1.0f, 1.0f};
    Quat q;
    ScaleValue() = default;
    explicit ScaleValue(const Point3& as) : s(as) {}
    ScaleValue(const Point3& as, const Quat& aq) : s(as), q(aq) {}
    bool operator==(const ScaleValue& o) const { return s == o.s && q == o.q; }
};
// The matrix of a scale value (no translation).
Matrix3 ScaleValueMatrix(const ScaleValue& v);

// Key flags.
inline constexpr DWORD IKEY_SELECTED = 1u << 0;
inline constexpr DWORD IKEY_XSEL = 1u << 1;
inline constexpr DWORD IKEY_FLAGGED = 1u << 13;

class IKey {
public:
    TimeValue time = 0;
    DWORD flags = 0;
    virtual ~IKey() = default;
};
class IBezFloatKey : public IKey {
public:
    float intan = 0.0f, outtan = 0.0f;
    float val = 0.0f;
    float inLength = 0.0f, outLength = 0.0f;
};
class IBezPoint3Key : public IKey {
public:
    Point3 intan, outtan;
    Point3 val;
    Point3 inLength, outLength;
};
class IBezQuatKey : public IKey {
public:
    Quat val;
};
class IBezScaleKey : public IKey {
public:
    Point3 intan, outtan;
    ScaleValue val;
    Point3 inLength, outLength;
};

class IKeyControl {
public:
    virtual ~IKeyControl() = default;
    virtual int GetNumKeys() = 0;
    // New keys are default keys at time 0.
    virtual void SetNumKeys(int n) = 0;
    // The key must be of the controller's key class; out-of-range indices
    // are ignored.
    virtual void GetKey(int i, IKey* key) = 0;
    virtual void SetKey(int i, IKey* key) = 0;
    virtual int AppendKey(IKey* key) = 0;
    // Orders the keys by time (stable).
    virtual void SortKeys() = 0;
    virtual int GetKeySize() = 0;
};
inline IKeyControl* GetKeyControlInterface(Animatable* a) {
    return a ? static_cast<IKeyControl*>(a->GetInterface(I_KEYCONTROL)) : nullptr;
}

class Control : public ReferenceTarget {
public:
    // val points at a float, Point3, Quat, ScaleValue or Matrix3 by the
    // controller's super class. For CTRL_RELATIVE, *val holds the value to
    // compose with (the parent matrix for CTRL_MATRIX3).
    virtual void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;

    virtual Control* GetPositionController() { return nullptr; }
    virtual Control* GetRotationController() { return nullptr; }
    virtual Control* GetScaleController() { return nullptr; }
    virtual BOOL SetPositionController(Control* c) { return FALSE; }
    virtual BOOL SetRotationController(Control* c) { return FALSE; }
    virtual BOOL SetScaleController(Control* c) { return FALSE; }
    virtual Control* GetRollController() { return nullptr; }
    virtual BOOL SetRollController(Control* c) { return FALSE; }
    virtual Control* GetXController() { return nullptr; }
    virtual Control* GetYController() { return nullptr; }
    virtual Control* GetZController() { return nullptr; }
    virtual Control* GetWController() { return nullptr; }
    virtual BOOL IsColorController() { return FALSE; }
    virtual BOOL IsLeaf() { return TRUE; }
    virtual BOOL IsKeyable() { return FALSE; }
    virtual BOOL SetInheritanceFlags(DWORD f, BOOL keepPos) { return FALSE; }
    virtual DWORD GetInheritanceFlags() { return INHERIT_ALL; }
    // Removes keys (TRACK_DOALL: every key) of this controller and its subs.
    virtual void DeleteKeys(DWORD flags);
    virtual int NumKeys() { return 0; }
    virtual TimeValue GetKeyTime(int index) { return 0; }
};

// Keyed controllers of one key class.
template <class KeyT, SClass_ID SID, ULONG CIDA>
class KeyedControl : public Control, public IKeyControl {
public:
    SClass_ID SuperClassID() override { return SID; }
    Class_ID ClassID() override { return Class_ID(CIDA, 0); }
    void* GetInterface(ULONG id) override {
        return id == I_KEYCONTROL ? static_cast<IKeyControl*>(this) : Control::GetInterface(id);
    }
    BOOL IsKeyable() override { return TRUE; }
    int GetNumKeys() override { return static_cast<int>(keys.size()); }
    void SetNumKeys(int n) override { keys.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }
    void GetKey(int i, IKey* key) override {
        if (auto* k = dynamic_cast<KeyT*>(key); k && i >= 0 && i < GetNumKeys())
            *k = keys[static_cast<std::size_t>(i)];
    }
    void SetKey(int i, IKey* key) override {
        if (auto* k = dynamic_cast<KeyT*>(key); k && i >= 0 && i < GetNumKeys())
            keys[static_cast<std::size_t>(i)] = *k;
    }
    int AppendKey(IKey* key) override {
        auto* k = dynamic_cast<KeyT*>(key);
        if (!k)
            return -1;
        keys.push_back(*k);
        return GetNumKeys() - 1;
    }
    void SortKeys() override;
    int GetKeySize() override { return static_cast<int>(sizeof(KeyT)); }
    void DeleteKeys(DWORD flags) override { keys.clear(); }
    int NumKeys() override { return GetNumKeys(); }
    TimeValue GetKeyTime(int index) override {
        return index >= 0 && index < GetNumKeys() ? keys[static_cast<std::size_t>(index)].time : 0;
    }

    std::vector<KeyT> keys;

protected:
    // Index of the key at exactly t, or -1.
    int KeyAt(TimeValue t) const;
    // The pair of keys around t: i0 <= i1; equal when t is outside or on a key.
    void Bracket(TimeValue t, int& i0, int& i1, float& u) const;

    // The value at t: `constant` without keys, else the key's value on a key
    // or outside them, else between(before, after, u) for u in (0, 1).
    template <class V, class Between>
    V ValueAt(TimeValue t, const V& constant, Interval& valid, Between between) {
        if (keys.empty())
            return constant;
        int a, b;
        float u;
        Bracket(t, a, b, u);
        valid.SetInstant(t);
        const KeyT& ka = keys[static_cast<std::size_t>(a)];
        return a == b ? ka.val : between(ka, keys[static_cast<std::size_t>(b)], u);
    }

    // Sets the value at t to apply(old value): `constant` without keys, else
    // the key at t, which is added (its old value being the curve's value
    // there) when there is none. Then tells the dependents.
    template <class V, class Apply>
    void SetAt(TimeValue t, V& constant, Apply apply) {
        if (keys.empty()) {
            constant = apply(constant);
        } else if (int i = KeyAt(t); i >= 0) {
            auto& k = keys[static_cast<std::size_t>(i)];
            k.val = apply(k.val);
        } else {
            KeyT k;
            k.time = t;
            Interval iv;
            V current{};
            GetValue(t, &current, iv, CTRL_ABSOLUTE);
            k.val = apply(current);
            keys.push_back(k);
            SortKeys();
        }
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    // A copy of `self` (a controller of this class) with its keys and value.
    template <class Derived>
    static ReferenceTarget* CloneKeyed(Derived* self, RemapDir& remap) {
        auto* c = new Derived();
        c->keys = self->keys;
        c->value = self->value;
        BaseClone(self, c, remap);
        return c;
    }
};

class BezierFloatControl : public KeyedControl<IBezFloatKey, CTRL_FLOAT_CLASS_ID, 0x2007> {
public:
    void GetClassName(TSTR& s) override { s = "Bezier Float"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    float value = 0.0f; // the constant value without keys
};

class BezierPositionControl : public KeyedControl<IBezPoint3Key, CTRL_POSITION_CLASS_ID, 0x2008> {
public:
    void GetClassName(TSTR& s) override { s = "Bezier Position"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    Point3 value;
};

class QuatRotationControl : public KeyedControl<IBezQuatKey, CTRL_ROTATION_CLASS_ID, 0x2009> {
public:
    void GetClassName(TSTR& s) override { s = "Quaternion Rotation"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    Quat value;
};

class BezierScaleControl : public KeyedControl<IBezScaleKey, CTRL_SCALE_CLASS_ID, 0x2010> {
public:
    void GetClassName(TSTR& s) override { s = "Bezier Scale"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    ScaleValue value;
};

// Three float sub-controllers (references 0, 1, 2).
class XYZControl : public Control {
public:
    XYZControl();
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    TSTR SubAnimName(int i) override;
    BOOL IsLeaf() override { return FALSE; }
    Control* GetXController() override { return sub_[0]; }
    Control* GetYController() override { return sub_[1]; }
    Control* GetZController() override { return sub_[2]; }
    void DeleteKeys(DWORD flags) override;

protected:
    Point3 Components(TimeValue t, Interval& valid);
    void SetComponents(TimeValue t, const Point3& v, int commit);
    Control* sub_[3] = {nullptr, nullptr, nullptr};
};

class PositionXYZControl : public XYZControl {
public:
    SClass_ID SuperClassID() override { return CTRL_POSITION_CLASS_ID; }
    Class_ID ClassID() override { return IPOS_CONTROL_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Position XYZ"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
};

class EulerXYZControl : public XYZControl {
public:
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return EULER_CONTROL_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Euler XYZ"; }
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
};

// Position, rotation and scale (references 0, 1, 2).
class PRSControl : public Control {
public:
    PRSControl();
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return PRS_CONTROL_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Position/Rotation/Scale"; }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    TSTR SubAnimName(int i) override;
    BOOL IsLeaf() override { return FALSE; }

    // *val (a Matrix3): for CTRL_RELATIVE the parent matrix in, the
    // composed matrix out; for CTRL_ABSOLUTE the local matrix out.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_RELATIVE) override;
    // *val: a local Matrix3, split into position, rotation and scale.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    Control* GetPositionController() override { return sub_[0]; }
    Control* GetRotationController() override { return sub_[1]; }
    Control* GetScaleController() override { return sub_[2]; }
    // Refuses a controller of the wrong super class.
    BOOL SetPositionController(Control* c) override;
    BOOL SetRotationController(Control* c) override;
    BOOL SetScaleController(Control* c) override;
    BOOL SetInheritanceFlags(DWORD f, BOOL keepPos) override {
        inherit_ = f & INHERIT_ALL;
        return TRUE;
    }
    DWORD GetInheritanceFlags() override { return inherit_; }
    void DeleteKeys(DWORD flags) override;
    ReferenceTarget* Clone(RemapDir& remap) override;

    // The local matrix at t (scale * rotation * translation).
    Matrix3 LocalMatrix(TimeValue t);

private:
    Control* sub_[3] = {nullptr, nullptr, nullptr};
    DWORD inherit_ = INHERIT_ALL;
};

class INode;

// The component setters of the transform controllers that take position,
// rotation and scale through an interface of their own (asked for with
// GetInterface(I_BONE_CTRL); the classes BIPSLAVE_CONTROL_CLASS_ID,
// BIPBODY_CONTROL_CLASS_ID and FOOTPRINT_CLASS_ID). The host itself makes
// no such controller; plug-ins may.
class IBoneTransformControl {
public:
    virtual ~IBoneTransformControl() = default;
    virtual void SetScale(const ScaleValue& scale, TimeValue t, INode* node) = 0;
    virtual void SetRotation(const Quat& rotation, TimeValue t, INode* node) = 0;
    virtual void SetPosition(const Point3& position, TimeValue t, INode* node) = 0;
};

// The host's default controllers.
Control* NewDefaultFloatController();
Control* NewDefaultPositionController();
Control* NewDefaultRotationController();
Control* NewDefaultScaleController();
Control* NewDefaultMatrix3Controller();
