// Render normals from smoothing groups, and specified normals.
#include "host/Mesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>

namespace {
// A disjoint-set forest over a small index range, on a buffer reused from
// vertex to vertex.
struct UnionFind {
    std::vector<int>& parent;
    // The buffer keeps its capacity between vertices, while iota makes each element its own root
    // again, so nothing carries over from the previous vertex. Two forests must not use one buffer
    // at the same time.
    UnionFind(std::vector<int>& buffer, std::size_t n) : parent(buffer) {
        parent.resize(n);
        std::iota(parent.begin(), parent.end(), 0);
    }
    // Path halving: each step points x at its grandparent, which shortens the chain for later
    // calls. A root is its own parent.
    int Find(int x) {
        while (parent[static_cast<std::size_t>(x)] != x) {
            parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
            x = parent[static_cast<std::size_t>(x)];
        }
        return x;
    }
    // The higher root goes under the lower one, so a set's root is its smallest index. Joining 3
    // with 1 makes parent[3] = 1.
    void Union(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a != b)
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
};

// The angle (radians) of face fc at its vertex v (Mesh::CornerAngle).
inline float AngleAt(const std::vector<Point3>& verts, const Face& fc, DWORD v) {
    int c = fc.getVertIndex(v);
    if (c < 0)
        return 0.0f;
    const std::size_t n = verts.size();
    DWORD a = fc.v[(c + 1) % 3], b = fc.v[(c + 2) % 3];
    if (a >= n || b >= n)
        return 0.0f;
    Point3 e1 = verts[a] - verts[v], e2 = verts[b] - verts[v];
    float l = e1.Length() * e2.Length();
    if (!(l > 0.0f))
        return 0.0f;
    float cosA = std::clamp((e1 % e2) / l, -1.0f, 1.0f);
    return std::acos(cosA);
}

// The angle of every corner of the smoothed faces (3 f + c) whose vertex
// is not in `skip` (a vertex carrying a specified normal): what AngleAt
// gives for the face at the corner's vertex (a vertex a face holds twice
// takes its first corner's angle there too), 0 where no angle is needed.
// Face by face, so no corner looks its vertex up in its face again.
std::vector<float> CornerAngles(const Mesh& m, const std::vector<int>& skip) {
    static constexpr int kNext[3] = {1, 2, 0}, kPrev[3] = {2, 0, 1};
    const std::vector<Point3>& verts = m.verts;
    const std::size_t nf = m.faces.size(), n = verts.size();
    std::vector<float> angles(3 * nf, 0.0f);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& fc = m.faces[f];
        // A face with a vertex out of range has no angle at its others.
        if (!fc.smGroup || fc.v[0] >= n || fc.v[1] >= n || fc.v[2] >= n)
            continue;
        if (fc.v[0] != fc.v[1] && fc.v[1] != fc.v[2] && fc.v[0] != fc.v[2] && skip[fc.v[0]] < 0 && skip[fc.v[1]] < 0 &&
            skip[fc.v[2]] < 0) {
            // Each corner's two edges are two of the face's three edges or
            // their negations, which change no length and only the sign of
            // a dot product: the same angles from three lengths, not six.
            const Point3 &p0 = verts[fc.v[0]], &p1 = verts[fc.v[1]], &p2 = verts[fc.v[2]];
            const Point3 e01 = p1 - p0, e02 = p2 - p0, e12 = p2 - p1;
            const float l01 = e01.Length(), l02 = e02.Length(), l12 = e12.Length();
            auto angle = [](float dot, float l) {
                return l > 0.0f ? std::acos(std::clamp(dot / l, -1.0f, 1.0f)) : 0.0f;
            };
            angles[3 * f] = angle(e01 % e02, l01 * l02);
            angles[3 * f + 1] = angle(-(e12 % e01), l12 * l01);
            angles[3 * f + 2] = angle(e02 % e12, l02 * l12);
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const DWORD v = fc.v[k];
            if (skip[v] >= 0)
                continue;
            const int c = fc.v[0] == v ? 0 : (fc.v[1] == v ? 1 : 2);
            if (c < k) {
                angles[3 * f + static_cast<std::size_t>(k)] = angles[3 * f + static_cast<std::size_t>(c)];
                continue;
            }
            const Point3 e1 = verts[fc.v[kNext[c]]] - verts[v], e2 = verts[fc.v[kPrev[c]]] - verts[v];
            const float l = e1.Length() * e2.Length();
            angles[3 * f + static_cast<std::size_t>(k)] =
                l > 0.0f ? std::acos(std::clamp((e1 % e2) / l, -1.0f, 1.0f)) : 0.0f;
        }
    }
    return angles;
}

// The corners of smoothed faces around each vertex, in compressed rows:
// row v holds 3 f + c for every corner c of a smoothed face f at v, in face
// order.
struct CornersAround {
    std::vector<std::uint32_t> start; // nv + 1
    std::vector<std::uint32_t> corner;
};

void FindCornersAround(const Mesh& m, CornersAround& out) {
    const std::size_t nv = m.verts.size(), nf = m.faces.size();
    out.start.assign(nv + 1, 0);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& fc = m.faces[f];
        if (!fc.smGroup)
            continue;
        for (DWORD v : fc.v)
            if (v < nv)
                ++out.start[v + 1];
    }
    for (std::size_t i = 0; i < nv; ++i)
        out.start[i + 1] += out.start[i];
    out.corner.resize(out.start[nv]);
    std::vector<std::uint32_t> fill(out.start.begin(), out.start.end() - 1);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& fc = m.faces[f];
        if (!fc.smGroup)
            continue;
        for (int c = 0; c < 3; ++c)
            if (const DWORD v = fc.v[c]; v < nv)
                out.corner[fill[v]++] = static_cast<std::uint32_t>(3 * f + static_cast<std::size_t>(c));
    }
}

// The explicit specified normal all corners of each vertex use, or -1 (mixed,
// none, or the specified normals do not cover the faces).
std::vector<int> VertexSpecifiedNormals(const Mesh& m) {
    const std::size_t nv = m.verts.size(), nf = m.faces.size();
    std::vector<int> vertNormal(nv, -1);
    const MeshNormalSpec* specified = m.GetSpecifiedNormals();
    if (!specified || static_cast<std::size_t>(specified->GetNumFaces()) != nf)
        return vertNormal;
    // -2: no corner seen yet.
    std::fill(vertNormal.begin(), vertNormal.end(), -2);
    for (std::size_t f = 0; f < nf; ++f) {
        const MeshNormalFace& nfc = specified->Face(static_cast<int>(f));
        for (int c = 0; c < 3; ++c) {
            DWORD v = m.faces[f].v[c];
            if (v >= nv)
                continue;
            int id = nfc.specified[c] ? nfc.normID[c] : -1;
            if (id < 0 || id >= specified->GetNumNormals() || !specified->GetNormalExplicit(id))
                id = -1;
            int& cur = vertNormal[v];
            cur = cur == -2 ? id : (cur == id ? cur : -1);
        }
    }
    for (int& id : vertNormal)
        id = std::max(id, -1);
    return vertNormal;
}

// For each vertex with smoothed faces around it: its render normals, one per
// set of those faces that share smoothing bits (transitively: a face with
// bits 1|2 joins the faces of 1 and of 2), each the sum of its faces'
// normals weighted by their angles at the vertex, in face order, made unit.
// Calls use(v, groups, groupOf), groupOf giving the group of each entry of
// the vertex's row. A vertex that carries a specified normal gets its groups
// (smoothing bits, material) without the sums.
template <class Use>
void ForEachVertexGroups(const Mesh& m, const CornersAround& around, const std::vector<Point3>& faceNormals,
                         const std::vector<int>& vertNormal, Use&& use) {
    const std::size_t nv = m.verts.size();
    std::vector<RNormal> groups;
    std::vector<int> ufBuffer, rootGroup, groupOf;
    const std::vector<float> angles = CornerAngles(m, vertNormal);
    for (std::size_t v = 0; v < nv; ++v) {
        const std::uint32_t b = around.start[v], e = around.start[v + 1];
        if (b == e)
            continue;
        const bool specified = vertNormal[v] >= 0;
        const int n = static_cast<int>(e - b);
        auto faceAt = [&](int i) {
            return static_cast<std::size_t>(around.corner[b + static_cast<std::uint32_t>(i)] / 3);
        };
        groups.clear();
        groupOf.assign(static_cast<std::size_t>(n), 0);
        const DWORD firstBits = m.faces[faceAt(0)].smGroup;
        bool oneGroup = true;
        for (int i = 1; i < n && oneGroup; ++i)
            oneGroup = m.faces[faceAt(i)].smGroup == firstBits;
        if (!oneGroup) {
            UnionFind uf(ufBuffer, static_cast<std::size_t>(n));
            // Linear in the faces around the vertex: each face joins the
            // first face seen with each of its bits.
            int firstWithBit[32];
            std::fill(std::begin(firstWithBit), std::end(firstWithBit), -1);
            for (int i = 0; i < n; ++i)
                for (DWORD rest = m.faces[faceAt(i)].smGroup; rest; rest &= rest - 1) {
                    const int bit = std::countr_zero(rest);
                    if (firstWithBit[bit] < 0)
                        firstWithBit[bit] = i;
                    else
                        uf.Union(i, firstWithBit[bit]);
                }
            rootGroup.assign(static_cast<std::size_t>(n), -1);
            for (int i = 0; i < n; ++i) {
                int& g = rootGroup[static_cast<std::size_t>(uf.Find(i))];
                if (g < 0) {
                    g = static_cast<int>(groups.size());
                    groups.emplace_back();
                }
                groupOf[static_cast<std::size_t>(i)] = g;
            }
        } else {
            groups.emplace_back();
        }
        for (int i = 0; i < n; ++i) {
            RNormal& g = groups[static_cast<std::size_t>(groupOf[static_cast<std::size_t>(i)])];
            const std::uint32_t corner = around.corner[b + static_cast<std::uint32_t>(i)];
            const std::size_t f = corner / 3;
            // Each face counts by its angle at the vertex, so a side split
            // into more triangles does not weigh more.
            if (!specified)
                g.normal += faceNormals[f] * angles[corner];
            g.smGroup |= m.faces[f].smGroup;
            g.mtlIndex = m.faces[f].matID;
        }
        if (!specified)
            for (auto& g : groups)
                g.normal = g.normal.Normalize();
        use(v, groups, groupOf);
    }
}

// Each vertex's smoothing bits (0 for a vertex of no smoothed face) into
// `bits`; false when some vertex's smoothed faces carry different bits.
bool OneSmoothingGroupAtEachVertex(const Mesh& m, std::vector<DWORD>& bits) {
    const std::size_t nv = m.verts.size();
    bits.assign(nv, 0);
    for (const Face& fc : m.faces) {
        if (!fc.smGroup)
            continue;
        for (const DWORD v : fc.v)
            if (v < nv) {
                if (bits[v] == 0)
                    bits[v] = fc.smGroup;
                else if (bits[v] != fc.smGroup)
                    return false;
            }
    }
    return true;
}

// Each vertex's render normal when every vertex's smoothed faces share one
// set of smoothing bits and no vertex carries a specified normal: what
// ForEachVertexGroups gives then, each vertex's sum taken in face order as
// there, without the corners' rows (zero for a vertex of no smoothed face).
// False, with `sums` untouched, for any other mesh.
bool OneGroupAtEachVertex(const Mesh& m, const std::vector<Point3>& faceNormals, const std::vector<int>& vertNormal,
                          std::vector<Point3>& sums) {
    const std::size_t nv = m.verts.size(), nf = m.faces.size();
    if (std::any_of(vertNormal.begin(), vertNormal.end(), [](int id) { return id >= 0; }))
        return false;
    std::vector<DWORD> bits;
    if (!OneSmoothingGroupAtEachVertex(m, bits))
        return false;
    const std::vector<float> angles = CornerAngles(m, vertNormal);
    sums.assign(nv, Point3());
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& fc = m.faces[f];
        if (!fc.smGroup)
            continue;
        for (int c = 0; c < 3; ++c)
            if (const DWORD v = fc.v[c]; v < nv)
                sums[v] += faceNormals[f] * angles[3 * f + static_cast<std::size_t>(c)];
    }
    for (std::size_t v = 0; v < nv; ++v)
        if (bits[v])
            sums[v] = sums[v].Normalize();
    return true;
}

// Mesh::FaceNormal(f, true) of every face, without a call and its checks
// per face.
std::vector<Point3> FaceNormals(const Mesh& m) {
    const std::size_t n = m.verts.size();
    std::vector<Point3> normals(m.faces.size());
    for (std::size_t f = 0; f < normals.size(); ++f) {
        const Face& fc = m.faces[f];
        if (fc.v[0] >= n || fc.v[1] >= n || fc.v[2] >= n)
            continue; // no normal: zero
        const Point3& a = m.verts[fc.v[0]];
        normals[f] = ((m.verts[fc.v[1]] - a) ^ (m.verts[fc.v[2]] - a)).Normalize();
    }
    return normals;
}
} // namespace

float Mesh::CornerAngle(int f, DWORD v) const { return AngleAt(verts, faces[static_cast<std::size_t>(f)], v); }

void Mesh::buildNormals() {
    const std::size_t nv = verts.size();
    faceNormals_ = FaceNormals(*this);
    CornersAround around;
    FindCornersAround(*this, around);
    // A vertex whose corners all use one explicit specified normal carries
    // it, so its smoothing-group normals need not be summed.
    const std::vector<int> vertNormal = VertexSpecifiedNormals(*this);
    rVerts_.assign(nv, RVertex());
    ForEachVertexGroups(*this, around, faceNormals_, vertNormal,
                        [&](std::size_t v, const std::vector<RNormal>& groups, const std::vector<int>&) {
                            RVertex& rv = rVerts_[v];
                            rv.rFlags = static_cast<DWORD>(std::min<std::size_t>(groups.size(), NORCT_MASK));
                            if (groups.size() == 1)
                                rv.rn = groups[0];
                            else
                                rv.ern = groups;
                        });
    for (std::size_t v = 0; v < nv; ++v) {
        if (vertNormal[v] < 0)
            continue;
        RVertex& rv = rVerts_[v];
        rv.rFlags = SPECIFIED_NORMAL | 1u;
        rv.ern.clear();
        rv.rn.normal = normalSpec_->Normal(vertNormal[v]);
    }
}

void Mesh::RenderCornerNormals(std::vector<Point3>& out) const {
    const std::size_t nv = verts.size(), nf = faces.size();
    // A corner takes its vertex's specified normal, else the normal of its
    // face's group at the vertex (the one group whose bits its face shares),
    // else the face normal: what getCornerNormal gives after buildNormals.
    std::vector<Point3> faceNormals = FaceNormals(*this);
    out.resize(3 * nf);
    for (std::size_t f = 0; f < nf; ++f)
        out[3 * f] = out[3 * f + 1] = out[3 * f + 2] = faceNormals[f];
    const std::vector<int> vertNormal = VertexSpecifiedNormals(*this);
    if (std::vector<Point3> sums; OneGroupAtEachVertex(*this, faceNormals, vertNormal, sums)) {
        for (std::size_t f = 0; f < nf; ++f) {
            const Face& fc = faces[f];
            if (!fc.smGroup)
                continue;
            for (int c = 0; c < 3; ++c)
                if (const DWORD v = fc.v[c]; v < nv)
                    out[3 * f + static_cast<std::size_t>(c)] = sums[v];
        }
        return;
    }
    CornersAround around;
    FindCornersAround(*this, around);
    ForEachVertexGroups(*this, around, faceNormals, vertNormal,
                        [&](std::size_t v, const std::vector<RNormal>& groups, const std::vector<int>& groupOf) {
                            const std::uint32_t b = around.start[v];
                            for (std::size_t i = 0; i < groupOf.size(); ++i)
                                out[around.corner[b + i]] = groups[static_cast<std::size_t>(groupOf[i])].normal;
                        });
    for (std::size_t f = 0; f < nf; ++f)
        for (int c = 0; c < 3; ++c)
            if (const DWORD v = faces[f].v[c]; v < nv && vertNormal[v] >= 0)
                out[3 * f + static_cast<std::size_t>(c)] = normalSpec_->Normal(vertNormal[v]);
}

bool Mesh::RenderVertexNormals(std::vector<Point3>& out) const {
    if (std::any_of(faces.begin(), faces.end(), [](const Face& fc) { return !fc.smGroup; }))
        return false;
    const std::size_t nv = verts.size(), nf = faces.size();
    if (const MeshNormalSpec* specified = GetSpecifiedNormals();
        specified && static_cast<std::size_t>(specified->GetNumFaces()) == nf) {
        const std::vector<int> vertNormal = VertexSpecifiedNormals(*this);
        if (std::any_of(vertNormal.begin(), vertNormal.end(), [](int id) { return id >= 0; }))
            return false;
    }
    // No vertex carries a specified normal: what OneGroupAtEachVertex gives,
    // in one pass over the faces, each face's normal and corner angles made
    // where they are added (the same operations in the same order) instead
    // of kept in arrays first.
    std::vector<DWORD> bits;
    if (!OneSmoothingGroupAtEachVertex(*this, bits))
        return false;
    out.assign(nv, Point3());
    auto angle = [](float dot, float l) { return l > 0.0f ? std::acos(std::clamp(dot / l, -1.0f, 1.0f)) : 0.0f; };
    for (const Face& fc : faces) {
        Point3 normal;
        float angles[3] = {0.0f, 0.0f, 0.0f};
        if (fc.v[0] < nv && fc.v[1] < nv && fc.v[2] < nv) {
            const Point3 &p0 = verts[fc.v[0]], &p1 = verts[fc.v[1]], &p2 = verts[fc.v[2]];
            normal = ((p1 - p0) ^ (p2 - p0)).Normalize();
            if (fc.v[0] != fc.v[1] && fc.v[1] != fc.v[2] && fc.v[0] != fc.v[2]) {
                const Point3 e01 = p1 - p0, e02 = p2 - p0, e12 = p2 - p1;
                const float l01 = e01.Length(), l02 = e02.Length(), l12 = e12.Length();
                angles[0] = angle(e01 % e02, l01 * l02);
                angles[1] = angle(-(e12 % e01), l12 * l01);
                angles[2] = angle(e02 % e12, l02 * l12);
            } else {
                // A vertex the face holds twice takes its first corner's
                // angle at both.
                static constexpr int kNext[3] = {1, 2, 0}, kPrev[3] = {2, 0, 1};
                for (int k = 0; k < 3; ++k) {
                    const DWORD v = fc.v[k];
                    const int c = fc.v[0] == v ? 0 : (fc.v[1] == v ? 1 : 2);
                    if (c < k) {
                        angles[k] = angles[c];
                        continue;
                    }
                    const Point3 e1 = verts[fc.v[kNext[c]]] - verts[v], e2 = verts[fc.v[kPrev[c]]] - verts[v];
                    angles[k] = angle(e1 % e2, e1.Length() * e2.Length());
                }
            }
        }
        for (int c = 0; c < 3; ++c)
            if (const DWORD v = fc.v[c]; v < nv)
                out[v] += normal * angles[c];
    }
    for (std::size_t v = 0; v < nv; ++v)
        if (bits[v])
            out[v] = out[v].Normalize();
    return true;
}

void Mesh::checkNormals(BOOL) {
    // Vertices and faces are open arrays, so the normals are rebuilt each
    // time (linear in the mesh size).
    buildNormals();
}

// With several groups at the vertex this returns just the first; getCornerNormal picks the one
// matching a face.
Point3 Mesh::getNormal(int v) const {
    if (v < 0 || static_cast<std::size_t>(v) >= rVerts_.size())
        return Point3();
    const RVertex& rv = rVerts_[static_cast<std::size_t>(v)];
    if ((rv.rFlags & SPECIFIED_NORMAL) || rv.NumNormals() == 1)
        return rv.rn.normal;
    if (!rv.ern.empty())
        return rv.ern[0].normal;
    return Point3();
}

// A specified normal wins, then the group sharing a smoothing bit with the face, then the face
// normal. Faces without a smoothing group therefore stay flat unless their vertex is specified.
Point3 Mesh::getCornerNormal(int f, int corner) const {
    if (f < 0 || static_cast<std::size_t>(f) >= faces.size() || corner < 0 || corner > 2)
        return Point3();
    const Face& fc = faces[static_cast<std::size_t>(f)];
    Point3 faceN = static_cast<std::size_t>(f) < faceNormals_.size() ? faceNormals_[static_cast<std::size_t>(f)]
                                                                     : FaceNormal(f, true);
    DWORD v = fc.v[corner];
    if (v >= rVerts_.size())
        return faceN;
    const RVertex& rv = rVerts_[v];
    if (rv.rFlags & SPECIFIED_NORMAL)
        return rv.rn.normal;
    int count = rv.NumNormals();
    if (count > 0 && fc.smGroup) {
        if (count == 1)
            return rv.rn.normal;
        Point3 found = faceN;
        for (const auto& e : rv.ern)
            if (e.smGroup & fc.smGroup)
                found = e.normal;
        return found;
    }
    return faceN;
}

// ---- MeshNormalSpec ----

void MeshNormalSpec::SetNumFaces(int n) { faces_.resize(n < 0 ? 0 : static_cast<std::size_t>(n)); }

// The explicit flags are resized with the normals so that ids index both. A negative count empties
// the list.
void MeshNormalSpec::SetNumNormals(int n) {
    normals_.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    explicit_.SetSize(GetNumNormals(), 1);
}

void MeshNormalSpec::SetAllExplicit(bool on) {
    explicit_.SetSize(GetNumNormals(), 1);
    if (on)
        explicit_.SetAll();
    else
        explicit_.ClearAll();
}

Point3 MeshNormalSpec::GetNormal(int face, int corner) const {
    if (face < 0 || static_cast<std::size_t>(face) >= faces_.size() || corner < 0 || corner > 2)
        return Point3();
    int id = faces_[static_cast<std::size_t>(face)].normID[corner];
    if (id < 0 || static_cast<std::size_t>(id) >= normals_.size())
        return Point3();
    return normals_[static_cast<std::size_t>(id)];
}

// Appends a new normal instead of overwriting the corner's current one, because other corners may
// refer to the same id. The replaced normal stays in the list.
void MeshNormalSpec::SetNormal(int face, int corner, const Point3& n) {
    if (face < 0 || static_cast<std::size_t>(face) >= faces_.size() || corner < 0 || corner > 2)
        return;
    int id = GetNumNormals();
    SetNumNormals(id + 1);
    normals_[static_cast<std::size_t>(id)] = n;
    SetNormalExplicit(id, true);
    faces_[static_cast<std::size_t>(face)].SpecifyNormalID(corner, id);
}

// Tests only that each id is in range, not the specified flags. With no faces it returns true.
bool MeshNormalSpec::IsComplete() const {
    for (const auto& f : faces_)
        for (int c = 0; c < 3; ++c)
            if (f.normID[c] < 0 || static_cast<std::size_t>(f.normID[c]) >= normals_.size())
                return false;
    return true;
}

// Gives each corner a valid normal id. Bad ids are cleared first, then the parent mesh rebuilds
// its render normals, and the gaps are filled from those. Without a parent only the flag array is
// resized.
void MeshNormalSpec::CheckNormals() {
    explicit_.SetSize(GetNumNormals(), 1);
    if (!parent_)
        return;
    Mesh& m = *parent_;
    if (faces_.size() != m.faces.size())
        faces_.resize(m.faces.size());
    bool missing = false;
    for (auto& f : faces_)
        for (int c = 0; c < 3; ++c)
            if (f.normID[c] < 0 || static_cast<std::size_t>(f.normID[c]) >= normals_.size()) {
                // A stale id must be cleared before normals are appended: with 5 normals, an old
                // id of 6 would become valid once two were added, and the fill loop looks only for
                // negative ids.
                f.normID[c] = -1;
                f.specified[c] = false;
                missing = true;
            }
    if (!missing)
        return;
    // Corners without a normal take the render normal of the mesh. The
    // render normals see only the explicit normals (buildNormals).
    m.buildNormals();
    for (std::size_t fi = 0; fi < faces_.size(); ++fi) {
        auto& f = faces_[fi];
        for (int c = 0; c < 3; ++c) {
            if (f.normID[c] >= 0)
                continue;
            // Each missing corner gets its own entry. Its specified flag stays false, so
            // buildNormals does not take it for a specified normal.
            int id = GetNumNormals();
            SetNumNormals(id + 1);
            normals_[static_cast<std::size_t>(id)] = m.getCornerNormal(static_cast<int>(fi), c);
            f.normID[c] = id;
        }
    }
}
