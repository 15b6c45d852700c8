#include "export/TangentSpace.h"

#include <algorithm>
#include <numeric>

namespace {

struct Corners {
    std::uint16_t a, b, c;
};

bool FaceInRange(const std::uint16_t* face, std::size_t count) {
    return face[0] < count && face[1] < count && face[2] < count;
}

// Method 0: edges from the second vertex, handedness into w face by face
// (the last face touching a vertex decides its w).
void Obsidian(std::vector<TangentVertex>& v, const std::uint16_t* faces, std::size_t faceCount) {
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint16_t* face = faces + 3 * f;
        if (!FaceInRange(face, v.size()))
            continue;
        TangentVertex& v0 = v[face[0]];
        TangentVertex& v1 = v[face[1]];
        TangentVertex& v2 = v[face[2]];
        const Float3 e1 = v0.position - v1.position;
        const Float3 e2 = v2.position - v1.position;
        const float du1 = v0.uvw.x - v1.uvw.x, dv1 = v0.uvw.y - v1.uvw.y;
        const float du2 = v2.uvw.x - v1.uvw.x, dv2 = v2.uvw.y - v1.uvw.y;
        const Float3 t = Normalized(dv2 * e1 - dv1 * e2);
        Float3 b = Normalized(du2 * e1 - du1 * e2);
        const Float3 n = Normalized(Cross(e1, e2));
        float h = -1.0f;
        if (Dot(Cross(t, b), n) < 0.0f) {
            b = -b;
            h = 1.0f;
        }
        v2.uvw.z = h;
        v1.uvw.z = h;
        v0.uvw.z = h;
        for (TangentVertex* x : {&v0, &v1, &v2}) {
            x->tangent += t;
            x->binormal += b;
        }
    }
    for (TangentVertex& x : v) {
        x.binormal = Normalized(x.binormal);
        x.tangent = Normalized(x.tangent);
    }
}

// Method 1: edges from the first vertex, divided by the UV determinant.
void Brannoc(std::vector<TangentVertex>& v, const std::uint16_t* faces, std::size_t faceCount) {
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint16_t* face = faces + 3 * f;
        if (!FaceInRange(face, v.size()))
            continue;
        TangentVertex& v0 = v[face[0]];
        TangentVertex& v1 = v[face[1]];
        TangentVertex& v2 = v[face[2]];
        const Float3 e1 = v1.position - v0.position;
        const Float3 e2 = v2.position - v0.position;
        const float s1 = v1.uvw.x - v0.uvw.x, t1 = v1.uvw.y - v0.uvw.y;
        const float s2 = v2.uvw.x - v0.uvw.x, t2 = v2.uvw.y - v0.uvw.y;
        const float det = t2 * s1 - t1 * s2;
        if (std::fabs(det) <= 0.0001) // a NaN determinant is not skipped
            continue;
        const float r = 1.0f / det;
        const Float3 t = Normalized(r * (t2 * e1 - t1 * e2));
        const Float3 b = Normalized(r * (s1 * e2 - s2 * e1));
        for (TangentVertex* x : {&v0, &v1, &v2}) {
            x->tangent += t;
            x->binormal += b;
        }
    }
    for (TangentVertex& x : v) {
        const Float3 n = x.normal;
        Float3 t = x.tangent;
        Float3 b = x.binormal;
        if (IsZero(t) || IsZero(b)) {
            // No usable face touched the vertex: a frame from the normal alone.
            t = {n.y, n.z, n.x};
            b = Normalized(Cross(n, t));
        } else {
            t = Normalized(t - Dot(n, t) * n);
            b = Normalized(b - Dot(n, b) * n);
        }
        if (Dot(Cross(t, b), n) < 0.0f) {
            x.uvw.z = 1.0f;
        } else {
            t = -t;
            x.uvw.z = -1.0f;
        }
        x.tangent = t;
        x.binormal = b;
    }
}

// Method 2: every corner's face frame goes to all vertices that share the
// corner's position. The vertices are grouped by exact position once; each
// corner adds to its group's sums in face and corner order, which is the
// order in which every vertex of the group would receive the additions one
// by one, so each sum is the same float. Vertices start from zero, so the
// group sums (started at +0) are their sums exactly.
void Ostrevin(std::vector<TangentVertex>& v, const std::uint16_t* faces, std::size_t faceCount) {
    constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;
    const std::size_t count = v.size();

    // Sort vertex indices by position; runs of equal positions are groups.
    // A position with a NaN equals no position, its own included, so such a
    // vertex receives nothing.
    auto hasNaN = [](const Float3& p) { return p.x != p.x || p.y != p.y || p.z != p.z; };
    auto less = [](const Float3& a, const Float3& b) {
        if (a.x != b.x)
            return a.x < b.x;
        if (a.y != b.y)
            return a.y < b.y;
        return a.z < b.z;
    };
    struct Keyed {
        Float3 p;
        std::uint32_t index;
    };
    std::vector<Keyed> order;
    order.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!hasNaN(v[i].position))
            order.push_back({v[i].position, i});
    std::sort(order.begin(), order.end(), [&](const Keyed& a, const Keyed& b) { return less(a.p, b.p); });
    std::vector<std::uint32_t> groupOf(count, kNoGroup);
    std::uint32_t groups = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k == 0 || !SameFloat3(order[k - 1].p, order[k].p))
            ++groups;
        groupOf[order[k].index] = groups - 1;
    }

    std::vector<Float3> tangentSum(groups), binormalSum(groups);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint16_t* face = faces + 3 * f;
        if (!FaceInRange(face, count))
            continue;
        const TangentVertex& v0 = v[face[0]];
        const TangentVertex& v1 = v[face[1]];
        const TangentVertex& v2 = v[face[2]];
        const Float3 e1 = v0.position - v1.position;
        const Float3 e2 = v2.position - v1.position;
        const float du1 = v0.uvw.x - v1.uvw.x, dv1 = v0.uvw.y - v1.uvw.y;
        const float du2 = v2.uvw.x - v1.uvw.x, dv2 = v2.uvw.y - v1.uvw.y;
        const Float3 t = Normalized(dv2 * e1 - dv1 * e2);
        const Float3 b = Normalized(du2 * e1 - du1 * e2);
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t g = groupOf[face[c]];
            if (g == kNoGroup)
                continue;
            tangentSum[g] += t;
            binormalSum[g] += b;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        TangentVertex& x = v[i];
        const std::uint32_t g = groupOf[i];
        if (g != kNoGroup) {
            x.tangent += tangentSum[g];
            x.binormal += binormalSum[g];
        }
        x.binormal = Normalized(x.binormal);
        x.tangent = Normalized(x.tangent);
        if (Dot(Cross(x.tangent, x.binormal), x.normal) > 0.0f)
            x.binormal = -x.binormal;
    }
}

} // namespace

void ComputeTangentSpace(int method, std::vector<TangentVertex>& vertices, const std::uint16_t* faces,
                         std::size_t faceCount) {
    switch (method) {
    case kTangentObsidian:
        Obsidian(vertices, faces, faceCount);
        break;
    case kTangentBrannoc:
        Brannoc(vertices, faces, faceCount);
        break;
    case kTangentOstrevin:
        Ostrevin(vertices, faces, faceCount);
        break;
    default:
        break;
    }
}

#include "export/ExportContext.h"
#include "format/MeshPackets.h"

void GenerateTangentSpace(ExportContext& context, NWN2::IMESH* mesh) {
    const int method = context.tangentSpace;
    if (mesh == nullptr || method < kTangentObsidian || method > kTangentOstrevin)
        return;
    const std::size_t count = mesh->GetVertexCount();
    if (count == 0 || !mesh->GetVertex(0).HasTangentSpace())
        return;
    std::vector<TangentVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        NWN2::IVERT& v = mesh->GetVertex(i);
        vertices[i] = {Float3::From(v.GetPosition()), Float3::From(v.GetNormal()), Float3::From(v.GetUVW()),
                       Float3::From(v.GetTangent()), Float3::From(v.GetBinormal())};
    }
    const std::vector<NWN2::Face>& faces = mesh->GetFaces();
    std::vector<std::uint16_t> corners;
    corners.reserve(faces.size() * 3);
    for (const NWN2::Face& f : faces)
        corners.insert(corners.end(), {f.v[0], f.v[1], f.v[2]});
    ComputeTangentSpace(method, vertices, corners.data(), faces.size());
    for (std::size_t i = 0; i < count; ++i) {
        NWN2::IVERT& v = mesh->GetVertex(i);
        vertices[i].uvw.To(v.GetUVW());
        vertices[i].tangent.To(v.GetTangent());
        vertices[i].binormal.To(v.GetBinormal());
    }
}
