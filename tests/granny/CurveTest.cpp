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

float Angle(int v) { return static_cast<float>(((v / 255.0) * static_cast<double>(3.14159274f)) * 2); }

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

TEST(GR2Curves, SixteenBitRotations) {
    std::vector<std::uint16_t> e{0, 30, 16379, 32757, 32757, 16379 + 65535 / 4, 0, 65535};
    auto c = ReadCurve(PackedHeader<std::uint16_t>(8, e, 0.5f));
    ASSERT_EQ(c->kind(), 4);
    std::vector<float> knots;
    std::vector<Point3> points;
    std::vector<Quat> quats;
    c->knots(knots);
    c->points(points);
    c->quats(quats);
    EXPECT_EQ(knots, (std::vector<float>{0.f, 60.f}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 0.f);
    EXPECT_FLOAT_EQ(points[0].y, 0.f);
    EXPECT_NEAR(points[1].x, 3.14159f / 2, 1e-4);
    EXPECT_NEAR(points[1].y, -2 * 3.14159274 * 32757 / 65535, 1e-5);
    ASSERT_EQ(quats.size(), 2u);
    EXPECT_EQ(quats[1].w, 1.f);
}

TEST(GR2Curves, ByteRotationsRewriteTheQuarterTurns) {
    struct Case {
        std::uint8_t b0, b1, b2;
        Point3 expected;
    };
    const Case cases[] = {
        {70, 128, 128, {Angle(6), 0, 0}},
        {0, 128, 150, {0, 0, Angle(-42)}}, // signed, not 65494 steps
        {100, 128, 0, {0, 0, Angle(92)}},
        {100, 192, 1, {0, 0, Angle(164)}},
        {0, 0, 100, {Angle(92), 0, 0}},
        {150, 128, 128, {Angle(298), 0, 0}},
        {150, 191, 100, {0, 0, Angle(250)}},
        {128, 128, 150, {0, 0, Angle(298)}},
        {1, 150, 191, {0, Angle(-42), 0}},
        {63, 100, 129, {0, Angle(92), 0}},
        {63, 140, 150, {0, 0, Angle(10)}},
        {129, 150, 191, {0, Angle(298), 0}},
        {200, 100, 191, {0, 0, Angle(68)}},
        {200, 30, 192, {0, 0, Angle(138)}},
        {10, 20, 30, {Angle(10), Angle(20), Angle(30)}},
    };
    std::vector<std::uint8_t> e;
    const std::size_t n = std::size(cases);
    for (std::size_t i = 0; i < n; ++i)
        e.push_back(static_cast<std::uint8_t>(i));
    for (const Case& c : cases)
        e.insert(e.end(), {c.b0, c.b1, c.b2});
    auto curve = ReadCurve(PackedHeader<std::uint8_t>(9, e, 2.f));
    std::vector<float> knots;
    std::vector<Point3> points;
    std::vector<Quat> quats{{}};
    curve->knots(knots);
    curve->points(points);
    curve->quats(quats);
    EXPECT_TRUE(quats.empty());
    ASSERT_EQ(points.size(), n);
    EXPECT_EQ(knots[3], 1.5f);
    for (std::size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << int(c.b0) << " " << int(c.b1) << " " << int(c.b2));
        EXPECT_FLOAT_EQ(points[i].x, c.expected.x);
        EXPECT_FLOAT_EQ(points[i].y, c.expected.y);
        EXPECT_FLOAT_EQ(points[i].z, c.expected.z);
    }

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
    // dropped) and two quaternions; matrices only for degree 1 and 9 per knot.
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
    EXPECT_TRUE(matrices.empty());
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
