// Meshes: per-face arrays in step, clean-up, render normals, specified
// normals, auto-smooth and weld.
#include "host/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {
void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A mesh of n vertices (placed on a line) and the given faces, with a
// texture channel, specified normals and a face selection that follow the
// faces (texture face i = (i, i, i), normal ids = face index, face i
// selected when i is odd).
Mesh Tagged(int n, const std::vector<std::array<DWORD, 3>>& faces) {
    Mesh m;
    m.setNumVerts(n);
    for (int i = 0; i < n; ++i)
        m.setVert(i, static_cast<float>(i), static_cast<float>(i * i), 0.0f);
    m.setNumFaces(static_cast<int>(faces.size()));
    m.setNumTVerts(static_cast<int>(faces.size()));
    m.setNumTVFaces(static_cast<int>(faces.size()));
    m.SpecifyNormals();
    MeshNormalSpec* ns = m.GetSpecifiedNormals();
    ns->SetNumFaces(static_cast<int>(faces.size()));
    ns->SetNumNormals(static_cast<int>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
        m.faces[i].setVerts(faces[i][0], faces[i][1], faces[i][2]);
        m.faces[i].setMatID(static_cast<MtlID>(i));
        DWORD t = static_cast<DWORD>(i);
        m.tvFace(static_cast<int>(i)).setTVerts(t, t, t);
        for (int c = 0; c < 3; ++c)
            ns->Face(static_cast<int>(i)).SpecifyNormalID(c, static_cast<int>(i));
        if (i % 2)
            m.faceSel.Set(static_cast<int>(i));
    }
    return m;
}

// Every surviving face still carries its own texture face, normal ids and
// selection (found through the material id, which is the original index).
void ExpectInStep(Mesh& m) {
    ASSERT_EQ(m.getNumTVFaces(), m.getNumFaces());
    ASSERT_EQ(m.GetSpecifiedNormals()->GetNumFaces(), m.getNumFaces());
    ASSERT_EQ(m.faceSel.GetSize(), m.getNumFaces());
    for (int f = 0; f < m.getNumFaces(); ++f) {
        DWORD orig = m.faces[static_cast<std::size_t>(f)].matID;
        EXPECT_EQ(m.tvFace(f).getTVert(0), orig);
        EXPECT_EQ(m.GetSpecifiedNormals()->Face(f).GetNormalID(2), static_cast<int>(orig));
        EXPECT_EQ(m.faceSel[f], static_cast<int>(orig % 2));
    }
}

std::vector<DWORD> OriginalIds(const Mesh& m) {
    std::vector<DWORD> ids;
    for (const Face& f : m.faces)
        ids.push_back(f.matID);
    return ids;
}

// A unit cube with 8 shared corners and one smoothing group per side.
Mesh Cube() {
    Mesh m;
    BuildBoxMesh(m, 2, 2, 2);
    return m;
}
} // namespace

TEST(HostMesh, RemoveDegenerateAndIllegalFacesKeepsArraysInStep) {
    Mesh m = Tagged(5, {{0, 1, 2}, {0, 0, 1}, {1, 2, 3}, {2, 3, 2}, {0, 1, 7}, {4, 4, 4}, {2, 3, 4}, {3, 9, 1}});
    EXPECT_TRUE(m.RemoveDegenerateFaces());
    EXPECT_EQ(OriginalIds(m), (std::vector<DWORD>{0, 2, 4, 6, 7}));
    ExpectInStep(m);
    EXPECT_TRUE(m.RemoveIllegalFaces());
    EXPECT_EQ(OriginalIds(m), (std::vector<DWORD>{0, 2, 6}));
    ExpectInStep(m);
    EXPECT_FALSE(m.RemoveDegenerateFaces());
    EXPECT_FALSE(m.RemoveIllegalFaces());
    // A face whose texture face names a missing texture vertex is illegal too.
    m.tvFace(1).setTVerts(0, 0, 99);
    EXPECT_TRUE(m.RemoveIllegalFaces());
    EXPECT_EQ(OriginalIds(m), (std::vector<DWORD>{0, 6}));
}

TEST(HostMesh, ResizingFacesResizesUsedChannels) {
    Mesh m = Tagged(3, {{0, 1, 2}});
    m.setMapSupport(MAP_ALPHA);
    m.setNumFaces(4, TRUE);
    EXPECT_EQ(m.getNumTVFaces(), 4);
    EXPECT_EQ(m.getNumMapFaces(MAP_ALPHA), 4);
    EXPECT_EQ(m.GetSpecifiedNormals()->GetNumFaces(), 4);
    EXPECT_EQ(m.faceSel.GetSize(), 4);
    EXPECT_EQ(m.edgeSel.GetSize(), 12);
    EXPECT_EQ(m.tvFace(0).getTVert(0), 0u);
    EXPECT_FALSE(m.mapSupport(5));
    EXPECT_EQ(m.getNumMapFaces(5), 0);
    // Channels beyond the range are refused, not created.
    m.setMapSupport(MAX_MESHMAPS + 3);
    m.setNumMapVerts(-7, 10);
    EXPECT_FALSE(m.mapSupport(MAX_MESHMAPS + 3));
    EXPECT_EQ(m.getNumMapVerts(-7), 0);
}

TEST(HostMesh, RenderNormalsFollowSmoothingGroups) {
    Mesh cube = Cube();
    cube.checkNormals(TRUE);
    for (int v = 0; v < 8; ++v) {
        // Three sides meet at every corner: three normals, axis-aligned.
        const RVertex& rv = cube.getRVert(v);
        ASSERT_EQ(rv.NumNormals(), 3);
        for (const RNormal& n : rv.ern)
            EXPECT_NEAR(std::fabs(n.normal.x) + std::fabs(n.normal.y) + std::fabs(n.normal.z), 1.0f, 1e-5f);
    }
    for (int f = 0; f < 12; ++f)
        for (int c = 0; c < 3; ++c)
            ExpectNear(cube.getCornerNormal(f, c), cube.getFaceNormal(f));

    // One group everywhere: one normal per corner, along the diagonal.
    for (Face& f : cube.faces)
        f.setSmGroup(1);
    cube.checkNormals(TRUE);
    float s = 1.0f / std::sqrt(3.0f);
    EXPECT_EQ(cube.getRVert(7).NumNormals(), 1);
    ExpectNear(cube.getNormal(7), Point3(s, s, s));

    // No group: the face normal.
    for (Face& f : cube.faces)
        f.setSmGroup(0);
    cube.checkNormals(TRUE);
    EXPECT_EQ(cube.getRVert(0).NumNormals(), 0);
    ExpectNear(cube.getCornerNormal(4, 0), cube.getFaceNormal(4));
}

TEST(HostMesh, SmoothingGroupsJoinThroughABridgingFace) {
    // Three faces fanned around vertex 0 with groups 1, 1|2 and 2: all three
    // smooth together at vertex 0.
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, 0, 0, 0);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setVert(3, 0, 0, 1);
    m.setNumFaces(3);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[0].setSmGroup(1);
    m.faces[1].setVerts(0, 2, 3);
    m.faces[1].setSmGroup(3);
    m.faces[2].setVerts(0, 3, 1);
    m.faces[2].setSmGroup(2);
    m.checkNormals(TRUE);
    EXPECT_EQ(m.getRVert(0).NumNormals(), 1);
    EXPECT_EQ(m.getRVert(0).rn.smGroup, 3u);
    // Without the bridge the two outer faces stay apart.
    m.faces[1].setSmGroup(4);
    m.checkNormals(TRUE);
    EXPECT_EQ(m.getRVert(0).NumNormals(), 3);
}

// The corner normals computed without touching the mesh are, bit for bit,
// what getCornerNormal gives once the render normals are built: across
// several groups at a vertex, bits bridging groups, faces without a group,
// degenerate and illegal faces, and vertices carrying a specified normal.
TEST(HostMesh, RenderCornerNormalsMatchBuiltNormals) {
    auto withGroups = [](std::vector<DWORD> groups) {
        Mesh m = Cube();
        for (std::size_t f = 0; f < m.faces.size(); ++f)
            m.faces[f].setSmGroup(groups[f]);
        return m;
    };
    Mesh odd = withGroups({1, 1, 3, 2, 4, 0, 8, 8, 6, 2, 0, 5});
    odd.setNumFaces(14, TRUE);
    odd.faces[12].setVerts(0, 0, 1); // degenerate
    odd.faces[12].setSmGroup(1);
    odd.faces[13].setVerts(0, 1, 99); // names a vertex that does not exist
    odd.faces[13].setSmGroup(1);
    Mesh specified = withGroups(std::vector<DWORD>(12, 1));
    {
        // Vertex 0's corners all use one explicit normal, vertex 1's two.
        specified.SpecifyNormals();
        MeshNormalSpec* ns = specified.GetSpecifiedNormals();
        ns->SetNumNormals(2);
        ns->Normal(0) = Point3(0, 0, 3);
        ns->Normal(1) = Point3(0, 1, 0);
        ns->SetAllExplicit();
        for (int f = 0; f < 12; ++f)
            for (int c = 0; c < 3; ++c)
                if (DWORD v = specified.faces[static_cast<std::size_t>(f)].v[c]; v < 2)
                    ns->Face(f).SpecifyNormalID(c, v == 0 ? 0 : f % 2);
    }
    // One group at every vertex, beside a face without one and the odd faces.
    Mesh smooth = withGroups({1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1});
    smooth.setNumFaces(14, TRUE);
    smooth.faces[12] = odd.faces[12];
    smooth.faces[13] = odd.faces[13];
    // The same with every face smoothed: normals by vertex, odd faces too.
    Mesh allSmooth = smooth;
    allSmooth.faces[5].setSmGroup(1);
    const struct {
        const char* name;
        Mesh mesh;
        bool byVertex;
    } cases[] = {{"a group per side", Cube(), false},
                 {"one group", withGroups(std::vector<DWORD>(12, 1)), true},
                 {"one group, odd faces", smooth, false},
                 {"one group, odd faces, all smoothed", allSmooth, true},
                 {"mixed bits", odd, false},
                 {"specified", specified, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point3> corners;
        c.mesh.RenderCornerNormals(corners);
        // Normals by vertex only where each vertex has one (every face
        // smoothed, one set of bits at each vertex), the corners' own.
        std::vector<Point3> byVertex;
        ASSERT_EQ(c.mesh.RenderVertexNormals(byVertex), c.byVertex);
        for (std::size_t k = 0; k < corners.size() && !byVertex.empty(); ++k) {
            const DWORD v = c.mesh.faces[k / 3].v[k % 3];
            if (v >= byVertex.size())
                continue; // an illegal face's corner: no vertex
            const Point3 want = byVertex[v];
            EXPECT_EQ(std::memcmp(&want, &corners[k], sizeof(Point3)), 0) << "corner " << k;
        }
        Mesh built = c.mesh;
        built.checkNormals(TRUE);
        ASSERT_EQ(corners.size(), 3 * built.faces.size());
        for (int f = 0; f < built.getNumFaces(); ++f)
            for (int k = 0; k < 3; ++k) {
                const Point3 want = built.getCornerNormal(f, k), got = corners[static_cast<std::size_t>(3 * f + k)];
                EXPECT_EQ(std::memcmp(&want, &got, sizeof(Point3)), 0) << "face " << f << " corner " << k;
            }
    }
}

TEST(HostMesh, SpecifiedNormalsAndCheckNormals) {
    Mesh m;
    m.setNumVerts(3);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[0].setSmGroup(1);
    m.SpecifyNormals();
    MeshNormalSpec* ns = m.GetSpecifiedNormals();
    ns->SetNumFaces(1);
    ns->SetNumNormals(3);
    ns->Normal(0) = Point3(0, 0, 2); // kept as given, not normalised
    ns->Face(0).SpecifyNormalID(0, 0);
    ns->Face(0).SpecifyNormalID(1, 0);
    ns->SetAllExplicit();
    // Corner 2 has no normal: CheckNormals gives it the render normal.
    ns->CheckNormals();
    EXPECT_TRUE(ns->IsComplete());
    ExpectNear(ns->GetNormal(0, 0), Point3(0, 0, 2));
    ExpectNear(ns->GetNormal(0, 2), Point3(0, 0, 1));
    EXPECT_FALSE(ns->Face(0).GetSpecified(2));
    // A vertex whose corners all use one explicit normal carries it.
    m.checkNormals(TRUE);
    EXPECT_TRUE(m.getRVert(0).rFlags & SPECIFIED_NORMAL);
    ExpectNear(m.getCornerNormal(0, 0), Point3(0, 0, 2));
    // Out-of-range ids read as zero, never out of bounds.
    ns->Face(0).SetNormalID(1, 50);
    ExpectNear(ns->GetNormal(0, 1), Point3());
    ExpectNear(ns->GetNormal(7, 0), Point3());
    // Copies keep their own specified normals.
    Mesh copy = m;
    copy.GetSpecifiedNormals()->Normal(0) = Point3(1, 1, 1);
    ExpectNear(ns->Normal(0), Point3(0, 0, 2));
    EXPECT_EQ(copy.GetSpecifiedNormals()->GetParent(), &copy);
}

TEST(HostMesh, AutoSmoothByAngle) {
    Mesh cube = Cube();
    for (Face& f : cube.faces)
        f.setSmGroup(0);
    cube.AutoSmooth(30.0f * 3.14159265f / 180.0f);
    for (int side = 0; side < 6; ++side) {
        DWORD g = cube.faces[static_cast<std::size_t>(2 * side)].smGroup;
        EXPECT_NE(g, 0u);
        EXPECT_EQ(std::popcount(g), 1);
        EXPECT_EQ(cube.faces[static_cast<std::size_t>(2 * side + 1)].smGroup, g); // the two halves of a side
    }
    // Sides that share an edge never share a group.
    cube.checkNormals(TRUE);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(cube.getRVert(v).NumNormals(), 3);

    // Above 90 degrees every side joins one patch.
    cube.AutoSmooth(100.0f * 3.14159265f / 180.0f);
    std::set<DWORD> groups;
    for (const Face& f : cube.faces)
        groups.insert(f.smGroup);
    EXPECT_EQ(groups.size(), 1u);

    // With useSel only selected faces change.
    for (Face& f : cube.faces)
        f.setSmGroup(0x80000000u);
    cube.faceSel.SetSize(12);
    cube.faceSel.Set(0);
    cube.faceSel.Set(1);
    cube.AutoSmooth(0.5f, TRUE);
    EXPECT_EQ(cube.faces[5].smGroup, 0x80000000u);
    EXPECT_NE(cube.faces[0].smGroup, 0x80000000u); // avoids its unselected neighbours' bit
    EXPECT_EQ(cube.faces[0].smGroup, cube.faces[1].smGroup);
}

TEST(HostMesh, AutoSmoothLeavesDegenerateFacesAlone) {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setVert(3, 2, 0, 0);
    m.setNumFaces(3);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 1, 3); // zero area
    m.faces[2].setVerts(0, 9, 2); // illegal index
    m.AutoSmooth(1.0f);
    EXPECT_NE(m.faces[0].smGroup, 0u);
    EXPECT_EQ(m.faces[1].smGroup, 0u);
    EXPECT_EQ(m.faces[2].smGroup, 0u);
}

TEST(HostMesh, WeldByThreshold) {
    // Two triangles sharing an edge through near-duplicate vertices, plus a
    // sliver that collapses in the weld.
    Mesh m;
    m.setNumVerts(7);
    m.setVert(0, 0, 0, 0);
    m.setVert(1, 1, 0, 0);
    m.setVert(2, 0, 1, 0);
    m.setVert(3, 1.000001f, 0, 0); // ~ 1
    m.setVert(4, 0, 1.000001f, 0); // ~ 2
    m.setVert(5, 1, 1, 0);
    m.setVert(6, 5, 5, 5); // used by nothing, welded with nothing
    m.setNumFaces(3);
    m.setNumTVerts(9);
    m.setNumTVFaces(3);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(3, 5, 4);
    m.faces[2].setVerts(1, 3, 5); // degenerate after the weld
    for (int f = 0; f < 3; ++f)
        m.tvFace(f).setTVerts(3 * f, 3 * f + 1, 3 * f + 2);
    m.vertSel.Set(6);

    MeshDelta md(m);
    BitArray all(m.getNumVerts());
    all.SetAll();
    ASSERT_TRUE(md.WeldByThreshold(m, all, 0.00001f));
    EXPECT_EQ(md.Remap()[3], 1);
    EXPECT_EQ(md.Remap()[4], 2);
    md.Apply(m);
    ASSERT_EQ(m.getNumVerts(), 5);
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[1].v[0], 1u);
    EXPECT_EQ(m.faces[1].v[1], 3u); // vertex 5 renumbered
    EXPECT_EQ(m.faces[1].v[2], 2u);
    EXPECT_NEAR(m.verts[1].x, 1.0000005f, 1e-7f); // the average of the pair
    ExpectNear(m.verts[4], Point3(5, 5, 5));
    EXPECT_EQ(m.vertSel[4], 1);             // selection moved with its vertex
    EXPECT_EQ(m.tvFace(1).getTVert(0), 3u); // texture faces untouched, but in step
    EXPECT_EQ(m.getNumTVFaces(), 2);
}

TEST(HostMesh, WeldEdgeCases) {
    struct Case {
        const char* what;
        std::vector<Point3> verts;
        float thresh;
        int selectOnly; // -1: all
        int expectedVerts;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"zero threshold welds exact copies", {{0, 0, 0}, {0, 0, 0}, {0, 0, 1e-7f}}, 0.0f, -1, 2},
        {"chains weld transitively", {{0, 0, 0}, {0.9f, 0, 0}, {1.8f, 0, 0}, {2.7f, 0, 0}}, 1.0f, -1, 1},
        {"just beyond the threshold stays", {{0, 0, 0}, {1.001f, 0, 0}}, 1.0f, -1, 2},
        {"across a cell boundary", {{0.999f, 0, 0}, {1.001f, 0, 0}}, 0.01f, -1, 1},
        {"negative coordinates", {{-0.001f, -5, -5}, {0.001f, -5, -5}}, 0.01f, -1, 1},
        {"only selected vertices weld", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.1f, 1, 3},
        {"NaN and infinity never weld", {{nan, 0, 0}, {nan, 0, 0}, {inf, 0, 0}, {inf, 0, 0}}, 1.0f, -1, 4},
        {"huge coordinates", {{3e38f, 3e38f, 0}, {3e38f, 3e38f, 0}, {-3e38f, 0, 0}}, 1e-6f, -1, 2},
        {"negative threshold welds nothing", {{0, 0, 0}, {0, 0, 0}}, -1.0f, -1, 2},
    };
    for (const Case& c : cases) {
        Mesh m;
        m.setNumVerts(static_cast<int>(c.verts.size()));
        m.verts = c.verts;
        BitArray set(m.getNumVerts());
        if (c.selectOnly < 0)
            set.SetAll();
        else
            set.Set(c.selectOnly);
        MeshDelta md(m);
        md.WeldByThreshold(m, set, c.thresh);
        md.Apply(m);
        EXPECT_EQ(m.getNumVerts(), c.expectedVerts) << c.what;
    }
}
