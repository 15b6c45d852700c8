// Corner welding and the four-influence cut on plain data.
#include "export/SkinWeights.h"
#include "export/VertexWeld.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The defaults, a normal along +z and zero texture coordinates, let a test spell out only the part
// that differs.
ExportVertex Vertex(int source, Float3 p, Float3 n = {0, 0, 1}, Float3 uvw = {0, 0, 0}) {
    ExportVertex v;
    v.source = source;
    v.position = p;
    v.normal = n;
    v.uvw = uvw;
    return v;
}

// AddVertex returns the number of an equal vertex if there is one, otherwise the next free number.
// Comparison is exact: a difference of 1e-30 in the third texture coordinate is enough for a new
// vertex.
TEST(VertexWeld, EqualCornersShareOneVertexNumberedByFirstUse) {
    VertexGroup g;
    EXPECT_EQ(g.AddVertex(Vertex(0, {1, 0, 0})), 0u);
    EXPECT_EQ(g.AddVertex(Vertex(1, {0, 1, 0})), 1u);
    EXPECT_EQ(g.AddVertex(Vertex(0, {1, 0, 0})), 0u);
    // Same position, different normal or texture coordinate: a new vertex.
    EXPECT_EQ(g.AddVertex(Vertex(0, {1, 0, 0}, {0, 1, 0})), 2u);
    EXPECT_EQ(g.AddVertex(Vertex(0, {1, 0, 0}, {0, 0, 1}, {0.5f, 0, 0})), 3u);
    EXPECT_EQ(g.AddVertex(Vertex(0, {1, 0, 0}, {0, 0, 1}, {0, 0, 1e-30f})), 4u);
    EXPECT_EQ(g.vertices.size(), 5u);
    EXPECT_EQ(g.vertices[1].source, 1);
}

// The two zeros compare equal but have different bits, so a lookup keyed on raw bytes would give
// two vertices here.
TEST(VertexWeld, MinusZeroWeldsWithZero) {
    VertexGroup g;
    EXPECT_EQ(g.AddVertex(Vertex(0, {0.0f, 1, 0}, {0, 0.0f, 1})), 0u);
    EXPECT_EQ(g.AddVertex(Vertex(0, {-0.0f, 1, 0}, {0, -0.0f, 1})), 0u);
    EXPECT_EQ(g.vertices.size(), 1u);
}

// NaN is unequal to itself, so even the same corner given twice yields two vertices. The last two
// lines show that ordinary corners still weld with such entries in the group.
TEST(VertexWeld, NaNCornersNeverWeld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VertexGroup g;
    EXPECT_EQ(g.AddVertex(Vertex(0, {nan, 0, 0})), 0u);
    EXPECT_EQ(g.AddVertex(Vertex(0, {nan, 0, 0})), 1u);
    EXPECT_EQ(g.AddVertex(Vertex(1, {0, 0, 0})), 2u);
    EXPECT_EQ(g.AddVertex(Vertex(1, {0, 0, 0})), 2u);
}

// Up to four influences are copied in their given order, neither sorted nor normalised: the
// weights still add up to 0.8. Unused slots are zero, and indices are cut to one byte, so 300
// becomes 300 - 256 = 44.
TEST(SkinWeights, UpToFourKeptAsGiven) {
    const BoneInfluence in[] = {{0.3f, 7}, {0.5f, 300}};
    const FourInfluences out = KeepFourInfluences(in, 2);
    EXPECT_EQ(out.weights[0], 0.3f);
    EXPECT_EQ(out.weights[1], 0.5f);
    EXPECT_EQ(out.weights[2], 0.0f);
    EXPECT_EQ(out.weights[3], 0.0f);
    EXPECT_EQ(out.indices[0], 7);
    EXPECT_EQ(out.indices[1], 44); // 300 modulo 256
    EXPECT_EQ(out.indices[2], 0);
    EXPECT_EQ(out.indices[3], 0);
}

// The 0.05 and the second 0.1 are dropped. The rest come out in descending order, divided by their
// sum of 0.85, so 0.3 becomes about 0.353.
TEST(SkinWeights, MoreThanFourKeepsTheLargestNormalised) {
    const BoneInfluence in[] = {{0.1f, 1}, {0.3f, 2}, {0.2f, 3}, {0.05f, 4}, {0.25f, 5}, {0.1f, 6}};
    const FourInfluences out = KeepFourInfluences(in, 6);
    const float sum = 0.3f + 0.25f + 0.2f + 0.1f;
    const std::uint8_t indices[] = {2, 5, 3, 1}; // the first 0.1 wins the tie
    const float weights[] = {0.3f, 0.25f, 0.2f, 0.1f};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(out.indices[j], indices[j]) << j;
        EXPECT_FLOAT_EQ(out.weights[j], weights[j] / sum) << j;
    }
    EXPECT_NEAR(sum, 0.85f, 1e-6);
}

// Five influences are needed to reach the path that normalises. Their sum is zero, and dividing by
// it would give NaN instead of the zeros expected here.
TEST(SkinWeights, AllZeroInfluencesStayZero) {
    const BoneInfluence in[5] = {};
    const FourInfluences out = KeepFourInfluences(in, 5);
    for (float w : out.weights)
        EXPECT_EQ(w, 0.0f);
}

} // namespace
