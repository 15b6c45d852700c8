// Tangent frames on plain vertex arrays: each method on a flat quad, the
// degenerate cases, and method 2's grouping against the corner-by-vertex
// definition it replaces.
#include "export/TangentSpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Flat quad in the xy plane, normal +z, texture coordinates equal to x and y.
std::vector<TangentVertex> Quad(float w = 0.0f) {
    std::vector<TangentVertex> v(4);
    const float xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        v[i].position = {xy[i][0], xy[i][1], 0};
        v[i].normal = {0, 0, 1};
        v[i].uvw = {xy[i][0], xy[i][1], w};
    }
    return v;
}
const std::uint16_t kQuadFaces[] = {0, 1, 2, 0, 2, 3};

void ExpectVec(Float3 got, Float3 want, const char* what, int vertex) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what << " x of vertex " << vertex;
    EXPECT_FLOAT_EQ(got.y, want.y) << what << " y of vertex " << vertex;
    EXPECT_FLOAT_EQ(got.z, want.z) << what << " z of vertex " << vertex;
}

TEST(TangentSpace, QuadGivesTheSameFrameInEveryMethod) {
    struct Case {
        int method;
        float expectedW;
    };
    // Method 2 leaves w as exported (0.5 here, to see that it is not touched).
    for (Case c : {Case{kTangentObsidian, -1.0f}, Case{kTangentBrannoc, -1.0f}, Case{kTangentOstrevin, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << "method " << c.method);
        auto v = Quad(0.5f);
        ComputeTangentSpace(c.method, v, kQuadFaces, 2);
        for (int i = 0; i < 4; ++i) {
            ExpectVec(v[i].tangent, {-1, 0, 0}, "tangent", i);
            ExpectVec(v[i].binormal, {0, 1, 0}, "binormal", i);
            EXPECT_EQ(v[i].uvw.z, c.expectedW) << "w of vertex " << i;
        }
    }
}

TEST(TangentSpace, NoFaces) {
    for (int method : {kTangentObsidian, kTangentOstrevin}) {
        auto v = Quad();
        ComputeTangentSpace(method, v, nullptr, 0);
        for (const auto& x : v) {
            EXPECT_TRUE(IsZero(x.tangent)) << "method " << method;
            EXPECT_TRUE(IsZero(x.binormal)) << "method " << method;
        }
    }
    // Method 1 gives every untouched vertex the frame built from its normal.
    std::vector<TangentVertex> v(1);
    v[0].normal = {0.0f, 0.6f, 0.8f};
    ComputeTangentSpace(kTangentBrannoc, v, nullptr, 0);
    // t = (N.y, N.z, N.x) = (0.6, 0.8, 0); b = normalize(N x t) =
    // (-0.64, 0.48, -0.36) / 0.87727; (t x b) . N > 0, so t is negated, w = -1.
    ExpectVec(v[0].tangent, {-0.6f, -0.8f, 0.0f}, "tangent", 0);
    EXPECT_NEAR(v[0].binormal.x, -0.64 / 0.877268, 1e-5);
    EXPECT_NEAR(v[0].binormal.y, 0.48 / 0.877268, 1e-5);
    EXPECT_NEAR(v[0].binormal.z, -0.36 / 0.877268, 1e-5);
    EXPECT_EQ(v[0].uvw.z, -1.0f);
}

TEST(TangentSpace, BrannocSkipsFacesWithoutTextureArea) {
    auto v = Quad();
    // Second face: all three corners at the same texture coordinate.
    v.push_back(v[0]);
    v.push_back(v[1]);
    v.push_back(v[2]);
    for (int i = 4; i < 7; ++i) {
        v[i].uvw = {0.3f, 0.3f, 0};
        v[i].normal = {0, 0, 1};
    }
    const std::uint16_t faces[] = {4, 5, 6};
    ComputeTangentSpace(kTangentBrannoc, v, faces, 1);
    for (int i = 4; i < 7; ++i) // fallback frame: t = -(N.y, N.z, N.x) = (0, -1, 0)
        ExpectVec(v[i].tangent, {0, -1, 0}, "tangent", i);
}

TEST(TangentSpace, ObsidianWritesHandednessOnEveryVertex) {
    auto v = Quad();
    // Mirror the texture of the second face so that its frame flips.
    v[3].uvw.x = 2.0f;
    ComputeTangentSpace(kTangentObsidian, v, kQuadFaces, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(v[i].uvw.z == 1.0f || v[i].uvw.z == -1.0f) << i;
}

TEST(TangentSpace, OstrevinSharesFramesAcrossSeams) {
    // Two quads side by side whose middle edge is split at a texture seam.
    std::vector<TangentVertex> v(8);
    const float pos[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}};
    const float uv[8][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {5, 0}, {5, 2}, {4, 2}, {4, 0}};
    for (int i = 0; i < 8; ++i) {
        v[i].position = {pos[i][0], pos[i][1], 0};
        v[i].normal = {0, 0, 1};
        v[i].uvw = {uv[i][0], uv[i][1], 0};
    }
    const std::uint16_t faces[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    ComputeTangentSpace(kTangentOstrevin, v, faces, 4);
    ExpectVec(v[1].tangent, v[4].tangent, "seam tangent", 1);
    ExpectVec(v[1].binormal, v[4].binormal, "seam binormal", 1);
    ExpectVec(v[2].tangent, v[7].tangent, "seam tangent", 2);
    // The far corners see only their own quad's frame, and the two differ.
    EXPECT_FALSE(SameFloat3(v[0].tangent, v[5].tangent));
    for (const auto& x : v)
        EXPECT_EQ(x.uvw.z, 0.0f);
}

TEST(TangentSpace, UnknownMethodLeavesFramesZero) {
    auto v = Quad();
    ComputeTangentSpace(3, v, kQuadFaces, 2);
    for (const auto& x : v) {
        EXPECT_TRUE(IsZero(x.tangent));
        EXPECT_TRUE(IsZero(x.binormal));
        EXPECT_EQ(x.uvw.z, 0.0f);
    }
}

TEST(TangentSpace, FacesBeyondTheVertexListAreSkipped) {
    for (int method : {0, 1, 2}) {
        auto v = Quad();
        const std::uint16_t faces[] = {0, 1, 2, 0, 2, 9};
        ComputeTangentSpace(method, v, faces, 2);
        EXPECT_FALSE(IsZero(v[1].tangent)) << method;
    }
}

// Method 2 as first defined: every corner against every vertex.
void OstrevinByDefinition(std::vector<TangentVertex>& v, const std::uint16_t* faces, std::size_t faceCount) {
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint16_t* face = faces + 3 * f;
        const auto& v0 = v[face[0]];
        const auto& v1 = v[face[1]];
        const auto& v2 = v[face[2]];
        const Float3 e1 = v0.position - v1.position, e2 = v2.position - v1.position;
        const float du1 = v0.uvw.x - v1.uvw.x, dv1 = v0.uvw.y - v1.uvw.y;
        const float du2 = v2.uvw.x - v1.uvw.x, dv2 = v2.uvw.y - v1.uvw.y;
        const Float3 t = Normalized(dv2 * e1 - dv1 * e2);
        const Float3 b = Normalized(du2 * e1 - du1 * e2);
        for (int c = 0; c < 3; ++c) {
            const Float3 p = v[face[c]].position;
            for (auto& x : v)
                if (SameFloat3(x.position, p)) {
                    x.tangent += t;
                    x.binormal += b;
                }
        }
    }
    for (auto& x : v) {
        x.binormal = Normalized(x.binormal);
        x.tangent = Normalized(x.tangent);
        if (Dot(Cross(x.tangent, x.binormal), x.normal) > 0)
            x.binormal = -x.binormal;
    }
}

bool SameBits(Float3 a, Float3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TangentSpace, OstrevinEqualsTheCornerByVertexSumsBitForBit) {
    // A small grid with positions repeated at seams, a -0 against +0, a
    // face with two corners at one position and a NaN position.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(0, 5);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f);
    std::vector<TangentVertex> v(300);
    for (auto& x : v) {
        x.position = {cell(rng) * 0.5f, cell(rng) * 0.25f, cell(rng) == 0 ? -0.0f : 0.0f};
        x.normal = Normalized({any(rng), any(rng), 1.0f});
        x.uvw = {any(rng), any(rng), 0.0f};
    }
    v[17].position = {0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
    std::vector<std::uint16_t> faces;
    std::uniform_int_distribution<int> pick(0, 299);
    for (int f = 0; f < 600; ++f)
        for (int c = 0; c < 3; ++c)
            faces.push_back(static_cast<std::uint16_t>(pick(rng)));
    faces[0] = 3;
    faces[1] = 3; // two corners of one vertex
    faces[3] = 17;

    auto expected = v;
    OstrevinByDefinition(expected, faces.data(), faces.size() / 3);
    ComputeTangentSpace(kTangentOstrevin, v, faces.data(), faces.size() / 3);
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_TRUE(SameBits(v[i].tangent, expected[i].tangent)) << "tangent of vertex " << i;
        EXPECT_TRUE(SameBits(v[i].binormal, expected[i].binormal)) << "binormal of vertex " << i;
    }
}

} // namespace
