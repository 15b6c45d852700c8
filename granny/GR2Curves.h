// Animation curves: the header formats a curve reference can lead to, and
// how each turns its stored data into lists of knot times, 3-vectors,
// quaternions and 3x3 matrices. Every knot becomes one key; nothing is
// evaluated between knots.
#pragma once

#include <vector>

#include "granny/GR2Descriptors.h"

namespace NWN2 {

// What every curve reference holds until a header is read: no keys.
class CurveData {
public:
    virtual ~CurveData() = default;
    // 0 here; 2 for the D3 and Da formats, 4 for the D4n formats (rotations
    // that an Euler XYZ controller is keyed with).
    virtual int kind() const { return 0; }
    // Each list operation empties the caller's list, then fills it.
    virtual void knots(std::vector<float>& out) const { out.clear(); }
    virtual void points(std::vector<Point3>& out) const { out.clear(); }
    virtual void quats(std::vector<Quat>& out) const { out.clear(); }
    virtual void matrices(std::vector<Matrix3>& out) const { out.clear(); }

    virtual CurveData* clone() const { return new CurveData(*this); }
    // The header's field table and class name; null for the default object.
    virtual const FieldDesc* fields() const { return nullptr; }
    virtual const char* typeName() const { return "CurveData"; }
    // Extra dump lines after the header's members (format 9's key table).
    virtual void dumpExtra(DumpWriter&) const {}

    // The format byte of a header met in the file that has no class here
    // (its curve gives no keys); -1 when the reference led to none.
    int unknownFormat = -1;
};

class Point3CurveData : public CurveData {
public:
    int kind() const override { return 2; }
};

class RotationCurveData : public Point3CurveData {};

class Matrix3CurveData : public RotationCurveData {};

#define GR2_CURVE_COMMON(Class)                                                                                        \
    static const FieldDesc* Fields();                                                                                  \
    static constexpr const char* TypeName = #Class;                                                                    \
    Class();                                                                                                           \
    CurveData* clone() const override { return new Class(*this); }                                                     \
    const FieldDesc* fields() const override { return Fields(); }                                                      \
    const char* typeName() const override { return TypeName; }

// Format 10: 16-bit knots and 16-bit scaled and offset 3-vector controls.
class CurveDataHeader_D3K16uC16u : public Point3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D3K16uC16u)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::uint16_t OneOverKnotScaleTrunc = 0;
    Point3 ControlScales;
    Point3 ControlOffsets;
    GR2Array<std::uint16_t> KnotsControls;
};

// Format 11: as format 10 with bytes.
class CurveDataHeader_D3K8uC8u : public Point3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D3K8uC8u)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::uint16_t OneOverKnotScaleTrunc = 0;
    Point3 ControlScales;
    Point3 ControlOffsets;
    GR2Array<std::uint8_t> KnotsControls;
};

// Format 4: one constant 3-vector.
class CurveDataHeader_D3Constant32f : public Point3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D3Constant32f)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Padding = 0;
    Point3 Controls;
};

// Format 5: one orientation (x, y, z, w) held for the whole animation.
class CurveDataHeader_D4Constant32f : public RotationCurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D4Constant32f)
    void knots(std::vector<float>& out) const override;
    void quats(std::vector<Quat>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Padding = 0;
    Quat Controls;
};

// Format 8: 16-bit knots, rotations as quaternions packed in three 16-bit
// numbers. quats gives them; points gives the same rotations as Euler
// angles (radians, about the fixed x, y and z axes in turn).
class CurveDataHeader_D4nK16uC15u : public RotationCurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D4nK16uC15u)
    int kind() const override { return 4; }
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t ScaleOffsetTableEntries = 0;
    float OneOverKnotScale = 0;
    GR2Array<std::uint16_t> KnotControls;
};

// Format 9: byte knots, rotations as quaternions packed in three bytes; the
// lists as for format 8.
class CurveDataHeader_D4nK8uC7u : public RotationCurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_D4nK8uC7u)
    int kind() const override { return 4; }
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void dumpExtra(DumpWriter& w) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t ScaleOffsetTableEntries = 0;
    float OneOverKnotScale = 0;
    GR2Array<std::uint8_t> KnotsControls;
};

// Format 1: float knots and float controls.
class CurveDataHeader_DaK32fC32f : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaK32fC32f)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void matrices(std::vector<Matrix3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Padding = 0;
    GR2Array<float> Knots;
    GR2Array<float> Controls;
};

// Format 0: float controls at the animation's sample times.
class CurveDataHeader_DaKeyframes32f : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaKeyframes32f)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void matrices(std::vector<Matrix3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Dimension = 0;
    GR2Array<float> Controls;
};

// Format 2: no keys at all.
class CurveDataHeader_DaIdentity : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaIdentity)

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Dimension = 0;
};

// Format 3: one constant control of any dimension (a constant scale-shear
// is nine floats).
class CurveDataHeader_DaConstant32f : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaConstant32f)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void matrices(std::vector<Matrix3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::int16_t Padding = 0;
    GR2Array<float> Controls;
};

// Format 6: 16-bit knots and 16-bit controls of any dimension D, each
// component scaled and offset: ControlScaleOffsets holds the D scales, then
// the D offsets; KnotsControls the n knots, then D numbers per key.
class CurveDataHeader_DaK16uC16u : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaK16uC16u)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void matrices(std::vector<Matrix3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::uint16_t OneOverKnotScaleTrunc = 0;
    GR2Array<float> ControlScaleOffsets;
    GR2Array<std::uint16_t> KnotsControls;
};

// Format 7: as format 6 with bytes.
class CurveDataHeader_DaK8uC8u : public Matrix3CurveData {
public:
    GR2_CURVE_COMMON(CurveDataHeader_DaK8uC8u)
    void knots(std::vector<float>& out) const override;
    void points(std::vector<Point3>& out) const override;
    void quats(std::vector<Quat>& out) const override;
    void matrices(std::vector<Matrix3>& out) const override;

    std::uint8_t Format = 0;
    std::uint8_t Degree = 0;
    std::uint16_t OneOverKnotScaleTrunc = 0;
    GR2Array<float> ControlScaleOffsets;
    GR2Array<std::uint8_t> KnotsControls;
};

#undef GR2_CURVE_COMMON

// The header object for a format byte; null for formats without a class.
CurveData* CreateCurveHeader(std::uint8_t format);

// A reference to a curve header: the format byte picks the header class.
template <>
class VTYPE<ValuePtr<CurveData>> : public TYPE {
public:
    bool read(FileStream& s, void* v) const override;
    bool write(FileStream&, const void*) const override { return false; }
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    int size(FileStream&, const void*) const override { return 4; }
    int stored() const override { return 4; }
};

} // namespace NWN2
