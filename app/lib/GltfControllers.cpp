// Controllers and note tracks as JSON, and TRS <-> host matrices in glTF axes.
#include "app/lib/GltfMapping.h"

#include "host/Controller.h"
#include "host/NoteTrack.h"
#include "host/Scene.h"

#include <cmath>

namespace tarnwick::gltf {

namespace {

Json P3(const Point3& p) { return {p.x, p.y, p.z}; }
Json Q4(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

// Guards the fixed indexing in ToP3 and ToQ4: the array must have exactly n elements, all of them
// numbers.
bool IsNumbers(const Json& j, std::size_t n)
{
    if (!j.is_array() || j.size() != n)
        return false;
    for (const Json& e : j)
        if (!e.is_number())
            return false;
    return true;
}

Point3 ToP3(const Json& j, const Point3& fallback = Point3())
{
    return IsNumbers(j, 3) ? Point3(Num(j[0], 0.0f), Num(j[1], 0.0f), Num(j[2], 0.0f)) : fallback;
}

Quat ToQ4(const Json& j)
{
    return IsNumbers(j, 4) ? Quat(Num(j[0], 0.0f), Num(j[1], 0.0f), Num(j[2], 0.0f), Num(j[3], 1.0f)) : Quat();
}

Json ScaleJson(const ScaleValue& v) { return {{"s", P3(v.s)}, {"q", Q4(v.q)}}; }
ScaleValue ToScale(const Json& j)
{
    if (!j.is_object())
        return ScaleValue();
    // A missing or malformed "s" falls back to 1, 1, 1, so it does not shrink the object to
    // nothing.
    return ScaleValue(ToP3(j.value("s", Json()), Point3(1.0f, 1.0f, 1.0f)), ToQ4(j.value("q", Json())));
}

Json KeyHead(const IKey& k) { return {{"t", k.time}, {"flags", k.flags}}; }
void ReadKeyHead(const Json& j, IKey& k)
{
    k.time = NumAt(j, "t", 0);
    k.flags = NumAt(j, "flags", DWORD(0));
}

// 1 << 22 is 4,194,304. ControllerFromJson treats a longer array as having no keys; it does not
// cut it short.
const std::size_t kMaxKeys = 1u << 22;

// How each kind of controller value is written and read.
Json ValueJson(float v) { return v; }
// The ValueJson and ReadValue overloads let the templates below handle each value type alike. They
// must be declared before those templates, because a call with a plain float finds only overloads
// already visible there.
Json ValueJson(const Point3& v) { return P3(v); }
Json ValueJson(const Quat& v) { return Q4(v); }
Json ValueJson(const ScaleValue& v) { return ScaleJson(v); }
void ReadValue(const Json& j, float& v) { v = Num(j, 0.0f); }
void ReadValue(const Json& j, Point3& v) { v = ToP3(j); }
void ReadValue(const Json& j, Quat& v) { v = ToQ4(j); }
void ReadValue(const Json& j, ScaleValue& v) { v = ToScale(j); }

// A Bezier key's tangents; quaternion keys have none.
template <class Key>
void WriteTangents(Json& e, const Key& k)
{
    e["in"] = ValueJson(k.intan);
    e["out"] = ValueJson(k.outtan);
    e["inLen"] = ValueJson(k.inLength);
    e["outLen"] = ValueJson(k.outLength);
}
// Overload resolution prefers this non-template function for quaternion keys, so the template,
// which needs tangent fields, is not instantiated for them.
void WriteTangents(Json&, const IBezQuatKey&) {}
template <class Key>
void ReadTangents(const Json& e, Key& k)
{
    ReadValue(e.value("in", Json()), k.intan);
    ReadValue(e.value("out", Json()), k.outtan);
    ReadValue(e.value("inLen", Json()), k.inLength);
    ReadValue(e.value("outLen", Json()), k.outLength);
}
// The reading counterpart, chosen over the template in the same way.
void ReadTangents(const Json&, IBezQuatKey&) {}

// A keyed controller: its constant value and its keys.
template <class Ctrl>
void WriteKeyed(Json& j, const Ctrl& c)
{
    j["value"] = ValueJson(c.value);
    Json keys = Json::array();
    for (const auto& k : c.keys) {
        Json e = KeyHead(k);
        e["val"] = ValueJson(k.val);
        WriteTangents(e, k);
        keys.push_back(std::move(e));
    }
    j["keys"] = std::move(keys);
}
// `keys` comes separately from `j` because the caller has already checked its type and length. The
// controller is allocated here and passed to the caller.
template <class Ctrl>
Ctrl* ReadKeyed(const Json& j, const Json& keys)
{
    auto* c = new Ctrl();
    ReadValue(j.value("value", Json()), c->value);
    for (const Json& e : keys) {
        // Non-object entries are dropped, since the value() calls below work on objects only. The
        // controller can thus end up with fewer keys than the array has; their order is kept and
        // not sorted.
        if (!e.is_object())
            continue;
        // The key type is taken from the controller's own key list, which in turn selects the
        // right ReadValue and ReadTangents.
        typename decltype(c->keys)::value_type k;
        ReadKeyHead(e, k);
        ReadValue(e.value("val", Json()), k.val);
        ReadTangents(e, k);
        c->keys.push_back(k);
    }
    return c;
}

}  // namespace

Json NoteTracksToJson(Animatable* a)
{
    Json tracks = Json::array();
    if (!a)
        return tracks;
    for (int i = 0; i < a->NumNoteTracks(); ++i) {
        NoteTrack* nt = a->GetNoteTrack(i);
        Json keys = Json::array();
        // A null track still adds an empty array, so positions in the JSON match the track
        // numbers.
        if (nt)
            for (const NoteKey& k : nt->keys)
                keys.push_back({{"t", k.time}, {"note", k.note.str()}, {"flags", k.flags}});
        tracks.push_back(std::move(keys));
    }
    return tracks;
}

void NoteTracksFromJson(Animatable* a, const Json& j)
{
    if (!a || !j.is_array())
        return;
    // Tracks are added to those the object already has. A malformed track is skipped, and the ones
    // after it move up a place.
    for (const Json& track : j) {
        if (!track.is_array())
            continue;
        NoteTrack* nt = NewDefaultNoteTrack();
        // A key without a string "note" is kept with an empty text; only entries that are not
        // objects are dropped.
        for (const Json& k : track)
            if (k.is_object())
                nt->keys.emplace_back(NumAt(k, "t", 0),
                                      k.contains("note") && k["note"].is_string() ? k["note"].get<std::string>().c_str() : "",
                                      NumAt(k, "flags", DWORD(0)));
        a->AddNoteTrack(nt);
    }
}

Json ControllerToJson(Control* c)
{
    // An empty slot becomes JSON null, which ControllerFromJson turns back into a null pointer.
    if (!c)
        return nullptr;
    const Class_ID id = c->ClassID();
    // The two ids are written for every controller, as ControllerFromJson picks the class by them.
    // A class that none of the casts below match is stored with just its ids and any note tracks.
    Json j = {{"class", {id.PartA(), id.PartB()}}, {"super", c->SuperClassID()}};
    if (auto* prs = dynamic_cast<PRSControl*>(c)) {
        // Position, rotation, scale: ControllerFromJson reads them back by index, so this order is
        // part of the format.
        j["subs"] = {ControllerToJson(prs->GetPositionController()), ControllerToJson(prs->GetRotationController()),
                     ControllerToJson(prs->GetScaleController())};
        j["inherit"] = prs->GetInheritanceFlags();
    } else if (auto* xyz = dynamic_cast<XYZControl*>(c)) {
        j["subs"] = {ControllerToJson(xyz->GetXController()), ControllerToJson(xyz->GetYController()),
                     ControllerToJson(xyz->GetZController())};
    } else if (auto* f = dynamic_cast<BezierFloatControl*>(c)) {
        WriteKeyed(j, *f);
    } else if (auto* p = dynamic_cast<BezierPositionControl*>(c)) {
        WriteKeyed(j, *p);
    } else if (auto* q = dynamic_cast<QuatRotationControl*>(c)) {
        WriteKeyed(j, *q);
    } else if (auto* s = dynamic_cast<BezierScaleControl*>(c)) {
        WriteKeyed(j, *s);
    }
    if (c->HasNoteTracks())
        j["noteTracks"] = NoteTracksToJson(c);
    return j;
}

Control* ControllerFromJson(const Json& j)
{
    // Without both ids the class cannot be chosen, so the whole entry is refused before anything
    // is allocated.
    if (!j.is_object() || !IsNumbers(j.value("class", Json()), 2) || !j.value("super", Json()).is_number())
        return nullptr;
    const Class_ID id(Num(j["class"][0], ULONG(0)), Num(j["class"][1], ULONG(0)));
    const SClass_ID sid = Num(j["super"], SClass_ID(0));
    // The conditional makes a temporary array, which the reference keeps alive to the end of the
    // function. contains() must be asked first, because indexing a const object needs the key to
    // exist.
    const Json& keys = j.contains("keys") && j["keys"].is_array() && j["keys"].size() <= kMaxKeys ? j["keys"]
                                                                                                  : Json::array();
    Control* c = nullptr;
    if (id == PRS_CONTROL_CLASS_ID && sid == CTRL_MATRIX3_CLASS_ID) {
        auto* prs = new PRSControl();
        const Json& subs = j.value("subs", Json::array());
        // A sub-controller that cannot be built is left as the new PRSControl has it, and does not
        // fail the parent. If the array does not have three elements, none is replaced.
        if (subs.is_array() && subs.size() == 3) {
            if (Control* s = ControllerFromJson(subs[0])) prs->SetPositionController(s);
            if (Control* s = ControllerFromJson(subs[1])) prs->SetRotationController(s);
            if (Control* s = ControllerFromJson(subs[2])) prs->SetScaleController(s);
        }
        prs->SetInheritanceFlags(NumAt(j, "inherit", INHERIT_ALL), FALSE);
        c = prs;
    } else if ((id == IPOS_CONTROL_CLASS_ID && sid == CTRL_POSITION_CLASS_ID) ||
               (id == EULER_CONTROL_CLASS_ID && sid == CTRL_ROTATION_CLASS_ID)) {
        // Both classes are handled through their XYZControl base, so one loop fills either.
        // Indices 0, 1, 2 follow the X, Y, Z order written by ControllerToJson.
        XYZControl* xyz = id == IPOS_CONTROL_CLASS_ID ? static_cast<XYZControl*>(new PositionXYZControl())
                                                      : static_cast<XYZControl*>(new EulerXYZControl());
        const Json& subs = j.value("subs", Json::array());
        if (subs.is_array() && subs.size() == 3)
            for (int i = 0; i < 3; ++i)
                if (Control* s = ControllerFromJson(subs[std::size_t(i)]))
                    xyz->ReplaceReference(i, s);
        c = xyz;
    } else if (id == HYBRIDINTERP_FLOAT_CLASS_ID && sid == CTRL_FLOAT_CLASS_ID) {
        c = ReadKeyed<BezierFloatControl>(j, keys);
    } else if (id == HYBRIDINTERP_POSITION_CLASS_ID && sid == CTRL_POSITION_CLASS_ID) {
        c = ReadKeyed<BezierPositionControl>(j, keys);
    } else if (id == HYBRIDINTERP_ROTATION_CLASS_ID && sid == CTRL_ROTATION_CLASS_ID) {
        c = ReadKeyed<QuatRotationControl>(j, keys);
    } else if (id == HYBRIDINTERP_SCALE_CLASS_ID && sid == CTRL_SCALE_CLASS_ID) {
        c = ReadKeyed<BezierScaleControl>(j, keys);
    } else {
        // A class of a plug-in: made by its descriptor when one is registered.
        void* made = CreateInstance(sid, id);
        // A void pointer carries no type, so it is first taken as Animatable, and the dynamic_cast
        // then tests whether the object really is a Control. An unregistered class gives null.
        c = made ? dynamic_cast<Control*>(static_cast<Animatable*>(made)) : nullptr;
    }
    // Done after the branches so that note tracks reach a controller of any class, plug-in ones
    // included.
    if (c && j.contains("noteTracks"))
        NoteTracksFromJson(c, j["noteTracks"]);
    return c;
}

// ---------------------------------------------------------------- TRS

bool DecomposeToGltf(const Matrix3& local, Trs& out)
{
    // The array is column by column: axis c takes elements 4c to 4c + 2, and 12 to 14 hold the
    // translation.
    const std::array<double, 16> g = MatrixToGltf(local);
    double col[3][3];
    double len[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            col[c][r] = g[std::size_t(c * 4 + r)];
        len[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
    }
    // Set before the early return, so the translation is filled in even when the function reports
    // false.
    out.t = {g[12], g[13], g[14]};
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                       col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                       col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
    // A zero-length axis cannot be normalised and leaves the rotation undetermined. The lengths
    // are kept, the rotation becomes identity and false tells the caller that the parts do not
    // reproduce the matrix.
    if (len[0] == 0 || len[1] == 0 || len[2] == 0 || !std::isfinite(det)) {
        out.s = {len[0], len[1], len[2]};
        out.r = {0, 0, 0, 1};
        return false;
    }
    // A quaternion cannot express mirroring, so a negative determinant is moved into the x scale.
    // For diag(1, -1, 1) the scale becomes (-1, 1, 1) and the rotation diag(-1, -1, 1), half a
    // turn about z; their product is the original.
    if (det < 0)
        len[0] = -len[0];
    double m[3][3];  // m[r][c], the rotation
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m[r][c] = col[c][r] / len[c];
    // Shear: the axes must be orthogonal.
    auto dot = [&](int a, int b) { return m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b]; };
    // The axes have unit length here, so each dot product is the cosine of the angle between two
    // axes, and 1e-4 allows about 0.006 degrees off square. A sheared matrix still gets scale and
    // rotation below, but the result is false.
    const bool orthogonal = std::abs(dot(0, 1)) < 1e-4 && std::abs(dot(0, 2)) < 1e-4 && std::abs(dot(1, 2)) < 1e-4;
    out.s = {len[0], len[1], len[2]};
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // Each branch divides by four times the component it computes first, so the branches pick one
    // that is well away from zero. Identity has trace 3, so s is 4 and w is 1.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        // Half a turn about z, diag(-1, -1, 1), ends up here: its trace is -1, s is 4, z is 1 and
        // w is 0. The first branch would have divided by zero.
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // Rounding or shear leaves the quaternion slightly off unit length, so it is rescaled.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    out.r = {x / n, y / n, z / n, w / n};
    // glTF writes unit quaternions as floats: normalise in float precision.
    return orthogonal;
}

Matrix3 ComposeFromGltf(const std::array<double, 3>& t, const std::array<double, 4>& q, const std::array<double, 3>& s)
{
    double x = q[0], y = q[1], z = q[2], w = q[3];
    // The matrix formula below holds for unit quaternions only. An all-zero one cannot be
    // normalised and is taken as no rotation by setting w to 1.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n > 0) {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
    } else {
        w = 1;
    }
    // Rotation matrix (column vectors), m[r][c].
    const double m[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    // Zero-filled, so elements 3, 7 and 11, which the loop does not write, stay 0 as an affine
    // matrix needs.
    std::array<double, 16> g{};
    // Scaling whole columns applies the scale before the rotation, undoing the division in
    // DecomposeToGltf; a negative x scale brings a mirrored axis back.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            g[std::size_t(c * 4 + r)] = m[r][c] * s[std::size_t(c)];
    g[12] = t[0];
    g[13] = t[1];
    g[14] = t[2];
    g[15] = 1;
    return MatrixFromGltf(g);
}

}  // namespace tarnwick::gltf
