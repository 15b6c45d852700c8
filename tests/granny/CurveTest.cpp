// Curve headers: reading by format byte, and the key lists of each format.
#include <gtest/gtest.h>

#include <cmath>

#include "ByteImage.h"
#include "granny/GR2Structures.h"

using namespace NWN2;
using tarnwick::test::ByteImage;

namespace {

// Reads a curve reference whose header bytes follow it.
ValuePtr<CurveData> ReadCurve(const ByteImage& header) {
    ByteImage image;
    image.u32(4);
    std::size_t base = image.size();
    image.bytes.insert(image.bytes.end(), header.bytes.begin(), header.bytes.end());
    // Array offsets in the header were written relative to the header.
    ValuePtr<CurveData> curve;
    FileStream s;
    s.OpenMemory(image.bytes.data(), image.size());
    EXPECT_TRUE(VTYPE<ValuePtr<CurveData>>().read(s, &curve));
    EXPECT_EQ(s.Tell(), 4);
    (void)base;
    return curve;
}

// Header bytes for the packed formats 8 to 11, with the array right behind.
template <typename E>
ByteImage PackedHeader(std::uint8_t format, const std::vector<E>& elements, float scaleOrTrunc,
                       Point3 scales = {1, 1, 1}, Point3 offsets = {0, 0, 0}) {
    ByteImage h;
    h.u8(format), h.u8(0);
    std::size_t arrayAt;
    if (format >= 10) {
        h.u16(static_cast<std::uint16_t>(scaleOrTrunc));
        for (float f : {scales.x, scales.y, scales.z})
            h.f32(f);
        for (float f : {offsets.x, offsets.y, offsets.z})
            h.f32(f);
    } else {
        h.u16(0);
        h.f32(scaleOrTrunc);
    }
    h.i32(static_cast<std::int32_t>(elements.size()));
    arrayAt = h.u32(0);
    h.set32(arrayAt, static_cast<std::uint32_t>(h.size() + 4)); // +4: the reference in front
    for (E e : elements) {
        if (sizeof(E) == 1)
            h.u8(static_cast<std::uint8_t>(e));
        else
            h.u16(static_cast<std::uint16_t>(e));
    }
    return h;
}

ByteImage FloatHeader(std::uint8_t format, std::uint8_t degree, std::int16_t dim, const std::vector<float>& knots,
                      const std::vector<float>& controls) {
    ByteImage h;
    h.u8(format), h.u8(degree), h.u16(static_cast<std::uint16_t>(dim));
    std::vector<std::size_t> slots;
    if (format == 1) {
        h.i32(static_cast<std::int32_t>(knots.size()));
        slots.push_back(h.u32(0));
    }
    h.i32(static_cast<std::int32_t>(controls.size()));
    slots.push_back(h.u32(0));
    std::size_t s = 0;
    if (format == 1) {
        h.set32(slots[s++], static_cast<std::uint32_t>(h.size() + 4));
        for (float f : knots)
            h.f32(f);
    }
    h.set32(slots[s], static_cast<std::uint32_t>(h.size() + 4));
    for (float f : controls)
        h.f32(f);
    return h;
}

} // namespace

TEST(GR2Curves, PackedThreeVectorsUseFourElementsPerKey) {
    // Ten elements: two knots, two points from elements 2..7, 8 and 9 ignored.
    std::vector<std::uint16_t> e{10, 20, 1, 2, 3, 4, 5, 6, 60000, 60000};
    // The truncated scale is the top half of a float: 0x4120 is 10.0.
    auto c16 = ReadCurve(PackedHeader<std::uint16_t>(10, e, 0x4120, {2, 1, 0.5f}, {1, 0, -1}));
    ASSERT_EQ(c16->kind(), 2);
    std::vector<float> knots;
    std::vector<Point3> points;
    c16->knots(knots);
    c16->points(points);
    EXPECT_EQ(knots, (std::vector<float>{1.f, 2.f}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 3.f);  // 1 * 2 + 1
    EXPECT_EQ(points[0].z, 0.5f); // 3 * 0.5 - 1
    EXPECT_EQ(points[1].y, 5.f);
    std::vector<Quat> quats{{}};
    c16->quats(quats);
    EXPECT_TRUE(quats.empty());

    std::vector<std::uint8_t> b{1, 2, 1, 2, 3, 4, 5, 6, 9, 9};
    auto c8 = ReadCurve(PackedHeader<std::uint8_t>(11, b, 0x3f80)); // 1.0
    c8->knots(knots);
    c8->points(points);
    EXPECT_EQ(knots, (std::vector<float>{1.f, 2.f}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].z, 6.f);

    // As the game's files store it: 95.625 truncated to 0x42bf (95.5), so
    // the last knot byte 255 lands at 2.670 for an animation of 2.667 s.
    std::vector<std::uint8_t> g{0, 255, 0, 0, 0, 0, 0, 0};
    auto game = ReadCurve(PackedHeader<std::uint8_t>(11, g, 0x42bf));
    game->knots(knots);
    ASSERT_EQ(knots.size(), 2u);
    EXPECT_FLOAT_EQ(knots[1], 255 / 95.5f);
}

namespace {

// Packed rotation keys: a quaternion in three numbers, its largest part left
// out. Cases from the game's files (the corpus skeletons' rest rotations of
// bones that do not move), each with the range indices of its curve.
struct PackedCase {
    std::uint16_t entries;
    unsigned e0, e1, e2;
    Quat expected;
};

void ExpectPackedRotations(std::uint8_t format, const std::vector<PackedCase>& cases, double tolerance) {
    const std::size_t n = cases.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PackedCase& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "format " << int(format) << ": " << c.e0 << " " << c.e1 << " " << c.e2
                                          << " ranges 0x" << std::hex << c.entries);
        // One curve per case: the range indices belong to the curve.
        ByteImage h;
        if (format == 8) {
            std::vector<std::uint16_t> e{0,
                                         10,
                                         static_cast<std::uint16_t>(c.e0),
                                         static_cast<std::uint16_t>(c.e1),
                                         static_cast<std::uint16_t>(c.e2),
                                         static_cast<std::uint16_t>(c.e0),
                                         static_cast<std::uint16_t>(c.e1),
                                         static_cast<std::uint16_t>(c.e2)};
            h = PackedHeader<std::uint16_t>(8, e, 2.f);
        } else {
            std::vector<std::uint8_t> e{0,
                                        10,
                                        static_cast<std::uint8_t>(c.e0),
                                        static_cast<std::uint8_t>(c.e1),
                                        static_cast<std::uint8_t>(c.e2),
                                        static_cast<std::uint8_t>(c.e0),
                                        static_cast<std::uint8_t>(c.e1),
                                        static_cast<std::uint8_t>(c.e2)};
            h = PackedHeader<std::uint8_t>(9, e, 2.f);
        }
        h.bytes[2] = static_cast<std::uint8_t>(c.entries & 0xff);
        h.bytes[3] = static_cast<std::uint8_t>(c.entries >> 8);
        auto curve = ReadCurve(h);
        ASSERT_EQ(curve->kind(), 4);
        std::vector<float> knots;
        std::vector<Quat> quats;
        std::vector<Point3> angles;
        curve->knots(knots);
        curve->quats(quats);
        curve->points(angles);
        EXPECT_EQ(knots, (std::vector<float>{0.f, 5.f}));
        ASSERT_EQ(quats.size(), 2u);
        ASSERT_EQ(angles.size(), 2u);
        const Quat& q = quats[0];
        EXPECT_NEAR(q.x, c.expected.x, tolerance);
        EXPECT_NEAR(q.y, c.expected.y, tolerance);
        EXPECT_NEAR(q.z, c.expected.z, tolerance);
        EXPECT_NEAR(q.w, c.expected.w, tolerance);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6);
        // The Euler angles are the same rotation: x, then y, then z.
        const Point3 a = angles[0];
        auto half = [](float t, int axis) {
            Quat r{0, 0, 0, std::cos(t / 2)};
            (axis == 0 ? r.x : axis == 1 ? r.y : r.z) = std::sin(t / 2);
            return r;
        };
        auto mul = [](const Quat& l, const Quat& r) {
            return Quat{l.w * r.x + l.x * r.w + l.y * r.z - l.z * r.y, l.w * r.y - l.x * r.z + l.y * r.w + l.z * r.x,
                        l.w * r.z + l.x * r.y - l.y * r.x + l.z * r.w, l.w * r.w - l.x * r.x - l.y * r.y - l.z * r.z};
        };
        const Quat e = mul(half(a.z, 2), mul(half(a.y, 1), half(a.x, 0)));
        EXPECT_NEAR(std::abs(e.x * q.x + e.y * q.y + e.z * q.z + e.w * q.w), 1.0, 1e-5)
            << a.x << " " << a.y << " " << a.z;
    }
}

} // namespace

TEST(GR2Curves, SixteenBitRotationsArePackedQuaternions) {
    ExpectPackedRotations(8,
                          {
                              // w left out (top bits of the second and third numbers),
                              // x and z in ranges 6 (+-1/8 of the span about 0), y in 0.
                              {0x0606, 16384, 32768, 49152, {0, -0.7071068f, 0, 0.7071068f}},
                              {0x0066, 16384, 49152, 65429, {0, 0, 0.702524f, 0.711659f}},
                              // x left out; y, z, w in turn.
                              {0x4240, 29145, 4518, 30117, {0.524424f, 0.491249f, -0.481578f, 0.501734f}},
                              // y left out; z, w, x in turn.
                              {0x4204, 3056, 26161, 63251, {0.505683f, 0.534977f, -0.497352f, 0.459048f}},
                              // z left out, negative (top bit of the first number).
                              {0x4044, 63512, 61825, 27694, {0.490304f, 0.475591f, -0.524248f, 0.508507f}},
                              {0x0707, 6083, 63663, 43778, {0.032816f, 0.626299f, 0.059397f, 0.776624f}},
                              {0x0602, 30848, 63285, 45007, {-0.19748f, 0.61f, -0.02236f, 0.767073f}},
                              {0x0405, 9497, 64097, 42223, {-0.12554f, 0.64504f, 0.278791f, 0.700313f}},
                              {0x0247, 22847, 46711, 55348, {0.123259f, 0.327225f, -0.286694f, 0.891929f}},
                              // A range index above 7 (in no game file) reads over the
                              // whole span: x at the top of it.
                              {0x066f, 32767, 49152, 49152, {0.7071068f, 0, 0, 0.7071068f}},
                              // Three parts alone longer than a unit quaternion (a damaged
                              // key) are scaled to unit length.
                              {0x0000, 32767, 32768, 32768, {0.57735f, -0.57735f, -0.57735f, 0}},
                          },
                          1e-4);
}

TEST(GR2Curves, ByteRotationsArePackedQuaternions) {
    ExpectPackedRotations(9,
                          {
                              {0x0706, 0, 127, 191, {0, 0.7071068f, 0, 0.7071068f}},
                              {0x0607, 0, 255, 191, {0, 0.7071068f, 0, 0.7071068f}},
                              {0x0707, 0, 128, 129, {0, -0.7071068f, 0, 0.7071068f}},
                              {0x0244, 115, 245, 140, {0.49676f, 0.503219f, -0.49676f, 0.503219f}},
                              {0x2702, 29, 23, 182, {-0.379532f, 0.797654f, 0.04057f, -0.466967f}},
                              {0x0225, 48, 234, 172, {-0.109382f, -0.23457f, -0.408218f, 0.875426f}},
                          },
                          // A 7-bit part is good to half a step of its range.
                          2e-3);

    // The dump lists the stored bytes of each key.
    std::vector<std::uint8_t> e{0, 1, 70, 128, 128, 0, 128, 150};
    auto curve = ReadCurve(PackedHeader<std::uint8_t>(9, e, 2.f));
    std::string out;
    DumpWriter w(out);
    VTYPE<ValuePtr<CurveData>>().dump(w, "OrientationCurve", &curve);
    EXPECT_EQ(out.rfind("OrientationCurve *:\n  CurveDataHeader_D4nK8uC7u: OrientationCurve\n    Format: 9\n", 0), 0u)
        << out;
    EXPECT_NE(
        out.find("    Points:\n    t        x        y        z       \n    0        70       128      128     \n"),
        std::string::npos)
        << out;
}

TEST(GR2Curves, PackedRotationAnglesDoNotJumpByTurns) {
    // Keys turning about z through half a turn: 170, 190 and 210 degrees
    // (the last two stored as -170 and -150) give z angles that keep going
    // up, so that interpolating them angle by angle turns 20 degrees a step.
    // The quaternions are stored with all parts over the whole span.
    auto part = [](double v) { return static_cast<std::uint16_t>(std::lround((v + 0.70710678) / 1.41421356 * 32767)); };
    std::vector<std::uint16_t> e{0, 1, 2};
    for (double deg : {170.0, 190.0, 210.0}) {
        const double t = deg * 3.14159265358979 / 180 / 2;
        // (0, 0, sin t, cos t): z is the largest part, left out; w, x, y in
        // turn, with the sign of z in the top bit of the first number.
        const double z = std::sin(t), w = std::cos(t);
        const std::uint16_t sign = z < 0 ? 0x8000 : 0;
        e.push_back(static_cast<std::uint16_t>(part(w) | sign));
        e.push_back(static_cast<std::uint16_t>(part(0) | 0x8000));
        e.push_back(part(0));
    }
    auto curve = ReadCurve(PackedHeader<std::uint16_t>(8, e, 1.f));
    std::vector<Point3> angles;
    curve->points(angles);
    ASSERT_GE(angles.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(angles[i].z * 180 / 3.14159265, 170 + 20 * i, 0.05) << i;
}

TEST(GR2Curves, FloatFormats) {
    std::vector<float> knots, none;
    std::vector<Point3> points;
    std::vector<Quat> quats;
    std::vector<Matrix3> matrices;

    // Format 0, four dimensions, eight floats: two quaternions, no points.
    auto q = ReadCurve(FloatHeader(0, 0, 4, {}, {0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 0.5f}));
    q->knots(knots), q->points(points), q->quats(quats);
    EXPECT_TRUE(knots.empty());
    EXPECT_TRUE(points.empty());
    ASSERT_EQ(quats.size(), 2u);
    EXPECT_EQ(quats[1].x, 0.5f);

    // Format 0, three dimensions, nine floats: three points, two identities.
    auto p = ReadCurve(FloatHeader(0, 0, 3, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    p->points(points), p->quats(quats), p->matrices(matrices);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2].z, 9.f);
    ASSERT_EQ(quats.size(), 2u);
    EXPECT_EQ(quats[0].w, 1.f);
    EXPECT_EQ(quats[0].x, 0.f);
    EXPECT_TRUE(matrices.empty());

    // Format 0, nine dimensions: one matrix.
    auto m = ReadCurve(FloatHeader(0, 0, 9, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    m->matrices(matrices);
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].rows[1].y, 5.f);

    // Format 1: knots copied; ten controls give three points (one float
    // dropped) and two quaternions; matrices only for 9 floats per knot (of
    // any degree: a scale-shear curve of degree 2 keys its scale too).
    std::vector<float> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto k = ReadCurve(FloatHeader(1, 2, 0, {0, 1}, ten));
    k->knots(knots), k->points(points), k->quats(quats), k->matrices(matrices);
    EXPECT_EQ(knots, (std::vector<float>{0, 1}));
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(quats.size(), 2u);
    EXPECT_EQ(quats[1].w, 8.f);
    EXPECT_TRUE(matrices.empty());
    std::vector<float> eighteen(18, 1.f);
    auto km = ReadCurve(FloatHeader(1, 1, 0, {0, 1}, eighteen));
    km->matrices(matrices);
    EXPECT_EQ(matrices.size(), 2u);
    auto kd = ReadCurve(FloatHeader(1, 2, 0, {0, 1}, eighteen));
    kd->matrices(matrices);
    EXPECT_EQ(matrices.size(), 2u);
}

TEST(GR2Curves, ConstantAndIdentity) {
    ByteImage c;
    c.u8(4), c.u8(0), c.u16(0);
    for (float f : {1.f, -2.f, 3.f})
        c.f32(f);
    auto constant = ReadCurve(c);
    std::vector<float> knots;
    std::vector<Point3> points;
    constant->knots(knots);
    constant->points(points);
    EXPECT_EQ(constant->kind(), 2);
    EXPECT_EQ(knots, std::vector<float>{0.f});
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].y, -2.f);

    // Format 5 holds one orientation.
    ByteImage q;
    q.u8(5), q.u8(0), q.u16(0);
    for (float f : {0.5f, -0.5f, 0.5f, 0.5f})
        q.f32(f);
    auto orientation = ReadCurve(q);
    std::vector<Quat> held;
    orientation->knots(knots);
    orientation->quats(held);
    EXPECT_EQ(orientation->kind(), 2);
    EXPECT_EQ(knots, std::vector<float>{0.f});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].y, -0.5f);
    EXPECT_EQ(held[0].w, 0.5f);

    ByteImage i;
    i.u8(2), i.u8(0), i.u16(4);
    auto identity = ReadCurve(i);
    std::vector<Quat> quats{{}};
    std::vector<Matrix3> matrices{{}};
    identity->knots(knots), identity->points(points), identity->quats(quats), identity->matrices(matrices);
    EXPECT_EQ(identity->kind(), 2);
    EXPECT_TRUE(knots.empty() && points.empty() && quats.empty() && matrices.empty());
}

TEST(GR2Curves, ZeroKnotScaleGivesZeroTimes) {
    std::vector<std::uint16_t> e{5, 0, 0, 0};
    auto c = ReadCurve(PackedHeader<std::uint16_t>(10, e, 0));
    std::vector<float> knots;
    c->knots(knots);
    ASSERT_EQ(knots.size(), 1u);
    EXPECT_EQ(knots[0], 0.f);
    EXPECT_TRUE(std::isfinite(knots[0]));
}

TEST(GR2Curves, ScaleShearFormats) {
    // Format 3: a constant of any dimension; nine floats are a 3x3 control.
    ByteImage c;
    c.u8(3), c.u8(0), c.u16(0);
    c.i32(9);
    const std::size_t controlsAt = c.u32(0);
    c.set32(controlsAt, static_cast<std::uint32_t>(c.size() + 4));
    for (float f : {2.f, 0.f, 0.f, 0.f, 1.5f, 0.f, 0.f, 0.f, 1.f})
        c.f32(f);
    auto constant = ReadCurve(c);
    ASSERT_TRUE(constant);
    std::vector<float> knots;
    std::vector<Matrix3> matrices;
    constant->knots(knots), constant->matrices(matrices);
    EXPECT_EQ(knots, std::vector<float>{0.f});
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].rows[0].x, 2.f);
    EXPECT_EQ(matrices[0].rows[1].y, 1.5f);

    // Formats 6 and 7: n knots, then nine numbers a key, each times its
    // scale plus its offset (the nine scales, then the nine offsets). The
    // knot scale 30 is stored as the upper half of its float bits (0x41F0).
    for (std::uint8_t format : {std::uint8_t(6), std::uint8_t(7)}) {
        SCOPED_TRACE(int(format));
        ByteImage h;
        h.u8(format), h.u8(1), h.u16(0x41F0);
        h.i32(18);
        const std::size_t scalesAt = h.u32(0);
        const std::vector<unsigned> elements = {0, 15,                       // knots: 0 s and 0.5 s
                                                1, 0,  0, 0, 1, 0, 0, 0, 1,  // key 0: identity
                                                3, 0,  0, 0, 2, 0, 0, 0, 1}; // key 1: 1.5, 1, 0.5 ...
        h.i32(static_cast<std::int32_t>(elements.size()));
        const std::size_t elementsAt = h.u32(0);
        h.set32(scalesAt, static_cast<std::uint32_t>(h.size() + 4));
        for (int k = 0; k < 9; ++k)
            h.f32(0.5f); // scales
        for (int k = 0; k < 9; ++k)
            h.f32(k % 4 == 0 ? 0.5f : 0.f); // offsets: 0.5 on the diagonal
        h.set32(elementsAt, static_cast<std::uint32_t>(h.size() + 4));
        for (unsigned e : elements) {
            if (format == 6)
                h.u16(static_cast<std::uint16_t>(e));
            else
                h.u8(static_cast<std::uint8_t>(e));
        }
        auto curve = ReadCurve(h);
        ASSERT_TRUE(curve);
        curve->knots(knots), curve->matrices(matrices);
        ASSERT_EQ(knots.size(), 2u);
        EXPECT_FLOAT_EQ(knots[1], 0.5f);
        ASSERT_EQ(matrices.size(), 2u);
        EXPECT_FLOAT_EQ(matrices[0].rows[0].x, 1.0f);
        EXPECT_FLOAT_EQ(matrices[0].rows[1].y, 1.0f);
        EXPECT_FLOAT_EQ(matrices[1].rows[0].x, 2.0f);
        EXPECT_FLOAT_EQ(matrices[1].rows[1].y, 1.5f);
        EXPECT_FLOAT_EQ(matrices[1].rows[2].z, 1.0f);
        EXPECT_FLOAT_EQ(matrices[1].rows[0].y, 0.0f);
    }
}
