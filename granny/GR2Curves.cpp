// The eight curve header formats: their field tables, their list
// operations, the curve reference reader and the curve dumps. Arithmetic is
// done in double and rounded to float once, when a value is stored.
#include "granny/GR2Curves.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "granny/GR2Limits.h"

namespace NWN2 {
namespace {

// The single-precision pi, used as a double.
constexpr double kPi = static_cast<double>(3.14159274f);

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

// Classes of a format 9 control byte around the quarter turns.
int ByteClass(unsigned b) {
    if (b == 0)
        return 0;
    if (b == 1)
        return 1;
    if (b <= 62)
        return 8;
    if (b == 63)
        return 2;
    if (b == 64)
        return 3;
    if (b <= 127)
        return 9;
    if (b == 128)
        return 4;
    if (b == 129)
        return 5;
    if (b <= 190)
        return 10;
    if (b == 191)
        return 6;
    if (b == 192)
        return 7;
    return 11;
}

// The rewrites' differences are signed: a difference of -42 steps is the
// angle of -42 steps. (Wrapped to an unsigned 16-bit number it would be
// 65494 steps: 256 turns plus a step off the intended angle.)
double Wrapped(int v) { return ((v / 255.0) * kPi) * 2; }

Point3 EulerFromBytes(unsigned b0, unsigned b1, unsigned b2) {
    int k0 = ByteClass(b0), k1 = ByteClass(b1), k2 = ByteClass(b2);
    int i0 = int(b0), i1 = int(b1), i2 = int(b2);
    auto P = [](double x, double y, double z) {
        return Point3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    };
    if (k0 == 9 && k1 == 4 && k2 == 4)
        return P(Wrapped(i0 - 64), 0, 0);
    if (k0 == 9 && k1 == 4 && k2 == 0)
        return P(0, 0, Wrapped(192 - i0));
    if (k0 == 9 && k1 == 7 && k2 == 1)
        return P(0, 0, Wrapped(i0 + 64));
    if (k0 == 0 && k1 == 0 && k2 == 9)
        return P(Wrapped(192 - i2), 0, 0);
    if (k0 == 0 && k1 == 4 && k2 == 10)
        return P(0, 0, Wrapped(i2 - 192));
    if (k0 == 10 && k1 == 4 && k2 == 4)
        return P(Wrapped(448 - i0), 0, 0);
    if (k0 == 10 && k1 == 6 && k2 == 9)
        return P(0, 0, Wrapped(i0 + i2));
    if (k0 == 4 && k1 == 4 && k2 == 10)
        return P(0, 0, Wrapped(448 - i2));
    if (k0 == 1 && k1 == 10 && k2 == 6)
        return P(0, Wrapped(i1 - 192), 0);
    if (k0 == 2 && k1 == 9 && k2 == 5)
        return P(0, Wrapped(192 - i1), 0);
    if (k0 == 2 && k1 == 10 && k2 == 10)
        return P(0, 0, Wrapped(i2 - i1));
    if (k0 == 5 && k1 == 10 && k2 == 6)
        return P(0, Wrapped(448 - i1), 0);
    if (k0 == 11 && k1 == 9 && k2 == 6)
        return P(0, 0, Wrapped(i0 - i1 - 32));
    if (k0 == 11 && k1 == 8 && k2 == 7)
        return P(0, 0, Wrapped(i0 - i1 - 32));
    return P(ByteAngle(b0), ByteAngle(b1), ByteAngle(b2));
}

} // namespace

double ByteAngle(unsigned v) { return ((v / 255.0) * kPi) * 2; }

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
GR2_CURVE_TABLE(CurveDataHeader_D4nK16uC15u, GR2_ROW(S, Format), GR2_ROW(S, Degree),
                GR2_ROW(S, ScaleOffsetTableEntries), GR2_ROW(S, OneOverKnotScale), GR2_ROW(S, KnotControls))
GR2_CURVE_TABLE(CurveDataHeader_D4nK8uC7u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, ScaleOffsetTableEntries),
                GR2_ROW(S, OneOverKnotScale), GR2_ROW(S, KnotsControls))
GR2_CURVE_TABLE(CurveDataHeader_D3K16uC16u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScales), GR2_ROW(S, ControlOffsets), GR2_ROW(S, KnotsControls))
GR2_CURVE_TABLE(CurveDataHeader_D3K8uC8u, GR2_ROW(S, Format), GR2_ROW(S, Degree), GR2_ROW(S, OneOverKnotScaleTrunc),
                GR2_ROW(S, ControlScales), GR2_ROW(S, ControlOffsets), GR2_ROW(S, KnotsControls))

#undef GR2_CURVE_TABLE

CurveData* CreateCurveHeader(std::uint8_t format) {
    switch (format) {
    case 0:
        return new CurveDataHeader_DaKeyframes32f();
    case 1:
        return new CurveDataHeader_DaK32fC32f();
    case 2:
        return new CurveDataHeader_DaIdentity();
    case 4:
        return new CurveDataHeader_D3Constant32f();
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

void CurveDataHeader_D4nK16uC15u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotControls[i], OneOverKnotScale));
}
void CurveDataHeader_D4nK16uC15u::points(std::vector<Point3>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotControls);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint16_t* e = &KnotControls[n + 3 * j];
        out.push_back({static_cast<float>(((e[0] - 16379.0) / 65535.0 * kPi) * 2),
                       static_cast<float>(((e[1] - 32757.0) / 65535.0 * kPi) * 2),
                       static_cast<float>(((e[2] - 32757.0) / 65535.0 * kPi) * 2)});
    }
}
void CurveDataHeader_D4nK16uC15u::quats(std::vector<Quat>& out) const {
    out.assign(KeyCount(KnotControls), Quat{0, 0, 0, 1});
}

void CurveDataHeader_D4nK8uC7u::knots(std::vector<float>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(Knot(KnotsControls[i], OneOverKnotScale));
}
void CurveDataHeader_D4nK8uC7u::points(std::vector<Point3>& out) const {
    out.clear();
    std::size_t n = KeyCount(KnotsControls);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t* b = &KnotsControls[n + 3 * j];
        out.push_back(EulerFromBytes(b[0], b[1], b[2]));
    }
}
void CurveDataHeader_D4nK8uC7u::quats(std::vector<Quat>& out) const { out.clear(); }

void CurveDataHeader_DaK32fC32f::knots(std::vector<float>& out) const { out.assign(Knots.begin(), Knots.end()); }
void CurveDataHeader_DaK32fC32f::points(std::vector<Point3>& out) const { FloatPoints(Controls, out); }
void CurveDataHeader_DaK32fC32f::quats(std::vector<Quat>& out) const { FloatQuats(Controls, out); }
void CurveDataHeader_DaK32fC32f::matrices(std::vector<Matrix3>& out) const {
    if (Degree == 1 && Controls.size() == 9 * Knots.size())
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
        if (!header)
            return true;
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
