// The curve header formats: their field tables, their list
// operations, the curve reference reader and the curve dumps. Arithmetic is
// done in double and rounded to float once, when a value is stored.
#include "granny/GR2Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "granny/GR2Limits.h"

namespace NWN2 {
namespace {

// A knot: a stored integer over a scale. A time that is not a finite number
// (a zero, infinite or NaN scale: only a damaged file has one) becomes 0, so
// that no key lands at an impossible time.
float Knot(double value, double scale) {
    double t = value / scale;
    return std::isfinite(t) && std::isfinite(static_cast<float>(t)) ? static_cast<float>(t) : 0.0f;
}

// OneOverKnotScaleTrunc holds the upper 16 bits of the float
// OneOverKnotScale (its lower 16 bits dropped): the scale is those bits
// shifted back into place. Read as a plain integer instead, the knots of the
// game's files run up to 1.4 times past their animation's end.
double TruncatedScale(std::uint16_t trunc) {
    std::uint32_t bits = std::uint32_t(trunc) << 16;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// n = E / 4 keys: knots first, then three controls per key.
template <typename E>
std::size_t KeyCount(const GR2Array<E>& a) {
    return a.size() / 4;
}

template <typename E>
void ScaledPoints(const GR2Array<E>& a, const Point3& scales, const Point3& offsets, std::vector<Point3>& out) {
    out.clear();
    std::size_t n = KeyCount(a);
    out.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const E* c = &a[n + 3 * j];
        out.push_back({static_cast<float>(double(c[0]) * scales.x + offsets.x),
                       static_cast<float>(double(c[1]) * scales.y + offsets.y),
                       static_cast<float>(double(c[2]) * scales.z + offsets.z)});
    }
}

void FloatPoints(const GR2Array<float>& c, std::vector<Point3>& out) {
    out.clear();
    for (std::size_t i = 0; i + 3 <= c.size(); i += 3)
        out.push_back({c[i], c[i + 1], c[i + 2]});
}

void FloatQuats(const GR2Array<float>& c, std::vector<Quat>& out) {
    out.clear();
    for (std::size_t i = 0; i + 4 <= c.size(); i += 4)
        out.push_back({c[i], c[i + 1], c[i + 2], c[i + 3]});
}

void FloatMatrices(const GR2Array<float>& c, std::vector<Matrix3>& out) {
    out.clear();
    for (std::size_t i = 0; i + 9 <= c.size(); i += 9) {
        Matrix3 m;
        for (int r = 0; r < 3; ++r)
            m.rows[r] = {c[i + 3 * r], c[i + 3 * r + 1], c[i + 3 * r + 2]};
        out.push_back(m);
    }
}

// Rotations of the D4n formats. Each key stores a unit quaternion in three
// numbers of 16 (format 8) or 8 (format 9) bits. The component of the
// largest magnitude is left out and rebuilt from the other three as
// sqrt(1 - a^2 - b^2 - c^2): the top bits of the second and third numbers
// give its index (x, y, z, w = 0..3, the second number's bit the higher),
// the top bit of the first its sign (set: negative). The other bits of the
// three numbers hold the components that follow the left-out one in turn
// (index + 1, + 2, + 3, modulo 4), each quantised over a range of its own:
// ScaleOffsetTableEntries holds one 4-bit range index per component (bits 0-3
// for x, 4-7 y, 8-11 z, 12-15 w). The ranges were measured on the game's
// animations: every constant track on a bone that does not move decodes to
// its rest rotation within one quantisation step with them, and no key of
// the corpus rebuilds a left-out component smaller than one it kept.
struct ControlRange {
    double offset, width;
};

// No component but the largest of a unit quaternion exceeds 1/sqrt(2).
constexpr double kHalfRoot2 = 0.70710678118654752;

// The measured ranges: the whole span, its middle half, three of width a
// quarter of it and three of width an eighth around zero.
constexpr ControlRange kControlRanges[8] = {
    {-kHalfRoot2, 2 * kHalfRoot2},         {-kHalfRoot2 / 2, kHalfRoot2},
    {-kHalfRoot2 * 3 / 4, kHalfRoot2 / 2}, {-kHalfRoot2 / 4, kHalfRoot2 / 2},
    {kHalfRoot2 / 4, kHalfRoot2 / 2},      {-kHalfRoot2 / 4, kHalfRoot2 / 4},
    {-kHalfRoot2 / 8, kHalfRoot2 / 4},     {0.0, kHalfRoot2 / 4},
};

// Indices 8 to 15 occur in no file we have seen; such a component is read
// over the whole span, which keeps the result a rotation.
const ControlRange& RangeOf(std::uint16_t entries, int component) {
    unsigned index = (entries >> (4 * component)) & 0xf;
    return index < 8 ? kControlRanges[index] : kControlRanges[0];
}

struct QuatD {
    double v[4]; // x, y, z, w
};

// One key's three stored numbers of `bits` + 1 bits each as a quaternion.
QuatD PackedQuat(const unsigned e[3], unsigned bits, std::uint16_t entries) {
    const unsigned top = 1u << bits, mask = top - 1;
    const int dropped = ((e[1] & top) ? 2 : 0) | ((e[2] & top) ? 1 : 0);
    QuatD q{};
    double sum = 0;
    for (int s = 0; s < 3; ++s) {
        const int c = (dropped + 1 + s) & 3;
        const ControlRange& r = RangeOf(entries, c);
        const double v = double(e[s] & mask) / double(mask) * r.width + r.offset;
        q.v[c] = v;
        sum += v * v;
    }
    if (sum > 1.0) {
        // Only a damaged key gets here: its three components alone are
        // longer than a unit quaternion. Scaled to unit length they still
        // make a rotation.
        const double k = 1.0 / std::sqrt(sum);
        for (double& v : q.v)
            v *= k;
        return q;
    }
    const double rest = std::sqrt(1.0 - sum);
    q.v[dropped] = (e[0] & top) ? -rest : rest;
    return q;
}

template <typename E>
void PackedQuats(const GR2Array<E>& a, unsigned bits, std::uint16_t entries, std::vector<Quat>& out) {
    out.clear();
    std::size_t n = KeyCount(a);
    out.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        const unsigned e[3] = {a[n + 3 * j], a[n + 3 * j + 1], a[n + 3 * j + 2]};
        QuatD q = PackedQuat(e, bits, entries);
        out.push_back({static_cast<float>(q.v[0]), static_cast<float>(q.v[1]), static_cast<float>(q.v[2]),
                       static_cast<float>(q.v[3])});
    }
}

// The angle nearest `previous` among a + 2 pi k.
double Unwrapped(double a, double previous) {
    constexpr double kTurn = 2 * 3.14159265358979323846;
    return a + kTurn * std::round((previous - a) / kTurn);
}

// The keys' rotations as Euler angles, as an Euler XYZ controller reads them:
// turns about the fixed x, then y, then z axes, with R = Rz(z) Ry(y) Rx(x)
// the quaternion's rotation matrix (column vectors); y in [-pi/2, pi/2].
// From one key to the next each angle moves by at most half a turn, so
// that keys interpolated angle by angle do not spin the long way round.
template <typename E>
void PackedEulers(const GR2Array<E>& a, unsigned bits, std::uint16_t entries, std::vector<Point3>& out) {
    out.clear();
    std::size_t n = KeyCount(a);
    out.reserve(n);
    double last[3] = {0, 0, 0};
    for (std::size_t j = 0; j < n; ++j) {
        const unsigned e[3] = {a[n + 3 * j], a[n + 3 * j + 1], a[n + 3 * j + 2]};
        const QuatD q = PackedQuat(e, bits, entries);
        const double x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
        const double r00 = 1 - 2 * (y * y + z * z), r10 = 2 * (x * y + w * z), r20 = 2 * (x * z - w * y);
        const double r21 = 2 * (y * z + w * x), r22 = 1 - 2 * (x * x + y * y);
        const double r11 = 1 - 2 * (x * x + z * z), r12 = 2 * (y * z - w * x);
        double angles[3];
        angles[1] = std::asin(std::clamp(-r20, -1.0, 1.0));
        if (std::cos(angles[1]) > 1e-5) {
            angles[0] = std::atan2(r21, r22);
            angles[2] = std::atan2(r10, r00);
        } else {
            // Gimbal lock: the z turn is folded into x.
            angles[0] = std::atan2(-r12, r11);
            angles[2] = 0.0;
        }
        for (int i = 0; i < 3; ++i) {
            if (j > 0)
                angles[i] = Unwrapped(angles[i], last[i]);
            last[i] = angles[i];
        }
        out.push_back({static_cast<float>(angles[0]), static_cast<float>(angles[1]), static_cast<float>(angles[2])});
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Field tables and constructors

#define GR2_CURVE_TABLE(Class, ...)                                                                                    \
    const FieldDesc* Class::Fields() {                                                                                 \
        using S = Class;                                                                                               \
        static const FieldTable table{__VA_ARGS__};                                                                    \
        return table.first();                                                                                          \
    }                                                                                                                  \
    Class::Class() { DefaultStruct(Fields(), this); }

GR2_CURVE_TABLE(CurveDataHeader_DaKeyframes32f, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Dimension),
                GR2_ROW(S, Controls))
GR2_CURVE_TABLE(CurveDataHeader_DaK32fC32f, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Padding),
                GR2_ROW(S, Knots), GR2_ROW(S, Controls))
GR2_CURVE_TABLE(CurveDataHeader_DaIdentity, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Dimension))
GR2_CURVE_TABLE(CurveDataHeader_D3Constant32f, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Padding),
                GR2_ROW(S, Controls))
GR2_CURVE_TABLE(CurveDataHeader_D4Constant32f, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Padding),
                GR2_ROW(S, Controls))
GR2_CURVE_TABLE(CurveDataHeader_D4nK16uC15u, GR2_ROW(S, Format), GR2_ROW(S, Degree),
                GR2_ROW(S, ScaleOffsetTableEntries), GR2_ROW(S, OneOverKnotScale), GR2_ROW(S, KnotControls))
GR2_CURVE_TABLE(CurveDataHeader_D4nK8uC7u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, ScaleOffsetTableEntries),
                GR2_ROW(S, OneOverKnotScale), GR2_ROW(S, KnotsControls))
GR2_CURVE_TABLE(CurveDataHeader_D3K16uC16u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScales), GR2_ROW(S, ControlOffsets), GR2_ROW(S, KnotsControls))
GR2_CURVE_TABLE(CurveDataHeader_D3K8uC8u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScales), GR2_ROW(S, ControlOffsets), GR2_ROW(S, KnotsControls))

GR2_CURVE_TABLE(CurveDataHeader_DaConstant32f, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, Padding),
                GR2_ROW(S, Controls))
GR2_CURVE_TABLE(CurveDataHeader_DaK16uC16u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScaleOffsets), GR2_ROW(S, KnotsControls))
GR2_CURVE_TABLE(CurveDataHeader_DaK8uC8u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScaleOffsets), GR2_ROW(S, KnotsControls))

#undef GR2_CURVE_TABLE

CurveData* CreateCurveHeader(std::uint8_t format) {
    switch (format) {
    case 0:
        return new CurveDataHeader_DaKeyframes32f();
    case 1:
        return new CurveDataHeader_DaK32fC32f();
    case 2:
        return new CurveDataHeader_DaIdentity();
    case 3:
        return new CurveDataHeader_DaConstant32f();
    case 4:
        return new CurveDataHeader_D3Constant32f();
    case 5:
        return new CurveDataHeader_D4Constant32f();
    case 6:
        return new CurveDataHeader_DaK16uC16u();
    case 7:
        return new CurveDataHeader_DaK8uC8u();
    case 8:
        return new CurveDataHeader_D4nK16uC15u();
    case 9:
        return new CurveDataHeader_D4nK8uC7u();
    case 10:
        return new CurveDataHeader_D3K16uC16u();
    case 11:
        return new CurveDataHeader_D3K8uC8u();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// List operations

void CurveDataHeader_D3K16uC16u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotsControls[i], TruncatedScale(OneOverKnotScaleTrunc)));
}
void CurveDataHeader_D3K16uC16u::points(std::vector<Point3>& out) const {
    ScaledPoints(KnotsControls, ControlScales, ControlOffsets, out);
}

void CurveDataHeader_D3K8uC8u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotsControls[i], TruncatedScale(OneOverKnotScaleTrunc)));
}
void CurveDataHeader_D3K8uC8u::points(std::vector<Point3>& out) const {
    ScaledPoints(KnotsControls, ControlScales, ControlOffsets, out);
}

void CurveDataHeader_D3Constant32f::knots(std::vector<float>& out) const { out.assign(1, 0.0f); }
void CurveDataHeader_D3Constant32f::points(std::vector<Point3>& out) const { out.assign(1, Controls); }
void CurveDataHeader_D4Constant32f::knots(std::vector<float>& out) const { out.assign(1, 0.0f); }
void CurveDataHeader_D4Constant32f::quats(std::vector<Quat>& out) const { out.assign(1, Controls); }

void CurveDataHeader_D4nK16uC15u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotControls[i], OneOverKnotScale));
}
void CurveDataHeader_D4nK16uC15u::points(std::vector<Point3>& out) const {
    PackedEulers(KnotControls, 15, static_cast<std::uint16_t>(ScaleOffsetTableEntries), out);
}
void CurveDataHeader_D4nK16uC15u::quats(std::vector<Quat>& out) const {
    PackedQuats(KnotControls, 15, static_cast<std::uint16_t>(ScaleOffsetTableEntries), out);
}

void CurveDataHeader_D4nK8uC7u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotsControls[i], OneOverKnotScale));
}
void CurveDataHeader_D4nK8uC7u::points(std::vector<Point3>& out) const {
    PackedEulers(KnotsControls, 7, static_cast<std::uint16_t>(ScaleOffsetTableEntries), out);
}
void CurveDataHeader_D4nK8uC7u::quats(std::vector<Quat>& out) const {
    PackedQuats(KnotsControls, 7, static_cast<std::uint16_t>(ScaleOffsetTableEntries), out);
}

void CurveDataHeader_DaK32fC32f::knots(std::vector<float>& out) const { out.assign(Knots.begin(), Knots.end()); }
void CurveDataHeader_DaK32fC32f::points(std::vector<Point3>& out) const { FloatPoints(Controls, out); }
void CurveDataHeader_DaK32fC32f::quats(std::vector<Quat>& out) const { FloatQuats(Controls, out); }
void CurveDataHeader_DaK32fC32f::matrices(std::vector<Matrix3>& out) const {
    // Nine floats a knot, whatever the degree (the controls stand for the
    // keys' values, as for positions and rotations).
    if (!Knots.empty() && Controls.size() == 9 * Knots.size())
        FloatMatrices(Controls, out);
    else
        out.clear();
}

void CurveDataHeader_DaKeyframes32f::knots(std::vector<float>& out) const { out.clear(); }
void CurveDataHeader_DaKeyframes32f::points(std::vector<Point3>& out) const {
    if (Dimension == 3)
        FloatPoints(Controls, out);
    else
        out.clear();
}
void CurveDataHeader_DaKeyframes32f::quats(std::vector<Quat>& out) const {
    if (Dimension == 4)
        FloatQuats(Controls, out);
    else
        out.assign(Controls.size() / 4, Quat{0, 0, 0, 1});
}
void CurveDataHeader_DaKeyframes32f::matrices(std::vector<Matrix3>& out) const {
    if (Dimension == 9)
        FloatMatrices(Controls, out);
    else
        out.clear();
}

void CurveDataHeader_DaConstant32f::knots(std::vector<float>& out) const { out.assign(1, 0.0f); }
void CurveDataHeader_DaConstant32f::points(std::vector<Point3>& out) const {
    if (Controls.size() == 3)
        FloatPoints(Controls, out);
    else
        out.clear();
}
void CurveDataHeader_DaConstant32f::quats(std::vector<Quat>& out) const {
    if (Controls.size() == 4)
        FloatQuats(Controls, out);
    else
        out.clear();
}
void CurveDataHeader_DaConstant32f::matrices(std::vector<Matrix3>& out) const {
    if (Controls.size() == 9)
        FloatMatrices(Controls, out);
    else
        out.clear();
}

namespace {

// The decoded controls of formats 6 and 7: `dimension` floats per key.
// n = E / (D + 1) keys of D components; none without scales and offsets.
template <typename E>
std::size_t DaKeys(const GR2Array<float>& scaleOffsets, const GR2Array<E>& a, std::size_t& dimension) {
    dimension = scaleOffsets.size() / 2;
    return dimension == 0 ? 0 : a.size() / (dimension + 1);
}

template <typename E>
void DaKnots(const GR2Array<float>& scaleOffsets, const GR2Array<E>& a, std::uint16_t trunc, std::vector<float>& out) {
    out.clear();
    std::size_t dimension = 0;
    const std::size_t n = DaKeys(scaleOffsets, a, dimension);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(a[i], TruncatedScale(trunc)));
}

template <typename E>
GR2Array<float> DaControls(const GR2Array<float>& scaleOffsets, const GR2Array<E>& a, std::size_t wanted) {
    GR2Array<float> out;
    std::size_t dimension = 0;
    const std::size_t n = DaKeys(scaleOffsets, a, dimension);
    if (dimension != wanted)
        return out;
    std::vector<float> values;
    values.reserve(n * dimension);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t d = 0; d < dimension; ++d)
            values.push_back(
                static_cast<float>(double(a[n + j * dimension + d]) * scaleOffsets[d] + scaleOffsets[dimension + d]));
    out.assign(values.begin(), values.end());
    return out;
}

} // namespace

void CurveDataHeader_DaK16uC16u::knots(std::vector<float>& out) const {
    DaKnots(ControlScaleOffsets, KnotsControls, OneOverKnotScaleTrunc, out);
}
void CurveDataHeader_DaK16uC16u::points(std::vector<Point3>& out) const {
    FloatPoints(DaControls(ControlScaleOffsets, KnotsControls, 3), out);
}
void CurveDataHeader_DaK16uC16u::quats(std::vector<Quat>& out) const {
    FloatQuats(DaControls(ControlScaleOffsets, KnotsControls, 4), out);
}
void CurveDataHeader_DaK16uC16u::matrices(std::vector<Matrix3>& out) const {
    FloatMatrices(DaControls(ControlScaleOffsets, KnotsControls, 9), out);
}

void CurveDataHeader_DaK8uC8u::knots(std::vector<float>& out) const {
    DaKnots(ControlScaleOffsets, KnotsControls, OneOverKnotScaleTrunc, out);
}
void CurveDataHeader_DaK8uC8u::points(std::vector<Point3>& out) const {
    FloatPoints(DaControls(ControlScaleOffsets, KnotsControls, 3), out);
}
void CurveDataHeader_DaK8uC8u::quats(std::vector<Quat>& out) const {
    FloatQuats(DaControls(ControlScaleOffsets, KnotsControls, 4), out);
}
void CurveDataHeader_DaK8uC8u::matrices(std::vector<Matrix3>& out) const {
    FloatMatrices(DaControls(ControlScaleOffsets, KnotsControls, 9), out);
}

// ---------------------------------------------------------------------------
// Reading and dumping a curve reference

bool VTYPE<ValuePtr<CurveData>>::read(FileStream& s, void* v) const {
    auto& curve = *static_cast<ValuePtr<CurveData>*>(v);
    std::uint32_t offset = 0;
    if (!s.Get(offset))
        return false;
    if (offset == 0)
        return true;
    ReadGuard guard(s);
    if (!guard)
        return false;
    return AtOffset(s, offset, [&] {
        std::uint8_t format = 0, degree = 0;
        if (!s.Get(format) || !s.Get(degree))
            return false;
        if (s.Seek(0, static_cast<long>(offset)) != 0)
            return false;
        CurveData* header = CreateCurveHeader(format);
        if (!header || s.Budget()->outline) {
            // Without its data: a curve that gives no keys, which still
            // tells whether its format is one this reader knows.
            const bool known = header != nullptr;
            delete header;
            auto* outline = new CurveData();
            outline->unknownFormat = known ? -1 : format;
            curve.reset(outline);
            return true;
        }
        bool ok = ReadStruct(header->fields(), s, header);
        curve.reset(header);
        return ok;
    });
}

void VTYPE<ValuePtr<CurveData>>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& curve = *static_cast<const ValuePtr<CurveData>*>(v);
    DumpPointerHeading(w, name, !curve);
    if (!curve || !curve->fields())
        return;
    DumpIndent in(w);
    DumpStruct(curve->fields(), curve->typeName(), w, name, curve.get());
    DumpIndent deeper(w);
    curve->dumpExtra(w);
}

void CurveDataHeader_D4nK8uC7u::dumpExtra(DumpWriter& w) const {
    w.WriteIndent();
    w.Write("Points:\n");
    w.WriteIndent();
    w.Printf("%-8s %-8s %-8s %-8s\n", "t", "x", "y", "z");
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t* b = &KnotsControls[n + 3 * j];
        w.WriteIndent();
        w.Printf("%-8u %-8u %-8u %-8u\n", unsigned(KnotsControls[j]), unsigned(b[0]), unsigned(b[1]), unsigned(b[2]));
    }
}

} // namespace NWN2
