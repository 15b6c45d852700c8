// Meshes, matrices and accessors between the host and glTF documents.
#include "gltf/GltfMapping.h"

#include "host/FlatIndex.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

namespace tarnwick::gltf {

// ---------------------------------------------------------------- matrices

std::array<double, 16> MatrixToGltf(const Matrix3& m) {
    // Column c of the glTF matrix is the image of glTF axis c:
    // glTF x = host x, glTF y = host z, glTF z = host -y.
    const Point3 cols[4] = {ToGltf(m.GetRow(0)), ToGltf(m.GetRow(2)), ToGltf(-m.GetRow(1)), ToGltf(m.GetRow(3))};
    std::array<double, 16> g{};
    for (int c = 0; c < 4; ++c) {
        g[c * 4 + 0] = cols[c].x;
        g[c * 4 + 1] = cols[c].y;
        g[c * 4 + 2] = cols[c].z;
        g[c * 4 + 3] = c == 3 ? 1.0 : 0.0;
    }
    return g;
}

Matrix3 MatrixFromGltf(const std::array<double, 16>& g) {
    auto col = [&](int c) { return Point3(float(g[c * 4 + 0]), float(g[c * 4 + 1]), float(g[c * 4 + 2])); };
    return Matrix3(FromGltf(col(0)), -FromGltf(col(2)), FromGltf(col(1)), FromGltf(col(3)));
}

// ---------------------------------------------------------------- accessors

int AddFloats(Document& d, std::vector<float> values, int components, int target, bool minMax) {
    if (values.empty())
        return -1;
    Accessor a;
    a.componentType = kFloat;
    a.components = components;
    a.count = values.size() / std::size_t(components);
    a.floats = std::move(values);
    a.target = target;
    a.minMax = minMax;
    return d.addAccessor(std::move(a));
}

int AddInts(Document& d, std::vector<std::uint32_t> values, int components, int target, int componentType) {
    if (values.empty())
        return -1;
    Accessor a;
    a.componentType = componentType;
    a.components = components;
    a.count = values.size() / std::size_t(components);
    a.ints = std::move(values);
    a.target = target;
    return d.addAccessor(std::move(a));
}

// ---------------------------------------------------------------- primitives

namespace {

// What makes a glTF vertex: the host vertex and, per corner, the index into
// each channel the primitive carries, or the normal itself.
struct CornerKey {
    std::uint32_t vert, tvert, color, alpha;
    std::uint32_t nx, ny, nz;
    std::uint32_t tangent, binormal;
    bool operator<(const CornerKey& o) const {
        return std::tie(vert, tvert, color, alpha, nx, ny, nz, tangent, binormal) <
               std::tie(o.vert, o.tvert, o.color, o.alpha, o.nx, o.ny, o.nz, o.tangent, o.binormal);
    }
    bool operator==(const CornerKey& o) const { return std::memcmp(this, &o, sizeof(CornerKey)) == 0; }
};
static_assert(sizeof(CornerKey) == 9 * sizeof(std::uint32_t), "CornerKey compares as plain bytes");

std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float Float(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool MapUsable(const Mesh& mesh, int mp) {
    if (mp >= mesh.getNumMaps() && mp >= 0)
        return false;
    const MeshMap& m = mesh.Map(mp);
    return m.used && !m.tv.empty() && m.tf.size() == mesh.faces.size();
}

Point3 UnitOr(const Point3& n, const Point3& fallback) {
    const float len = n.Length();
    if (!(len > 1e-12f) || !std::isfinite(len))
        return fallback;
    // A normal of unit length to float precision stays as it is, so that
    // reading and writing it again changes nothing.
    if (std::abs(len - 1.0f) <= 4.0f * std::numeric_limits<float>::epsilon())
        return n;
    return n / len;
}

// n made unit as UnitOr does, the fallback computed only when it is used.
template <class Fallback>
requires std::invocable<Fallback> Point3 UnitOr(const Point3& n, Fallback&& fallback) {
    const float len = n.Length();
    if (!(len > 1e-12f) || !std::isfinite(len))
        return fallback();
    if (std::abs(len - 1.0f) <= 4.0f * std::numeric_limits<float>::epsilon())
        return n;
    return n / len;
}

// The map vertex of corner c of face f in the channel (0 without one), ~0
// where the index is out of range.
std::uint32_t MapIndex(const MeshMap* m, std::size_t f, int c) {
    if (!m)
        return 0;
    const std::uint32_t t = m->tf[f].t[c];
    return t < m->tv.size() ? t : 0xffffffffu;
}

// Any unit vector at right angles to the unit vector n.
Point3 Perpendicular(const Point3& n) {
    const Point3 axis = std::abs(n.x) < 0.9f ? Point3(1.0f, 0.0f, 0.0f) : Point3(0.0f, 1.0f, 0.0f);
    return UnitOr(CrossProd(n, axis), Point3(0.0f, 0.0f, 1.0f));
}

// The glTF TANGENT of a corner whose normal is n (unit): the tangent t made
// unit (any vector across the normal when t is zero, not finite or along
// the normal), and as w the side of the binormal b: +1 when b lies on the
// side of n x t, glTF's bitangent, else -1.
std::array<float, 4> GltfTangent(const Point3& n, const Point3& t, const Point3& b) {
    Point3 unit = UnitOr(t, Point3());
    if (unit == Point3() || !(std::abs(DotProd(unit, n)) < 0.9999f))
        unit = Perpendicular(n);
    const float w = DotProd(CrossProd(n, unit), b) < 0.0f ? -1.0f : 1.0f;
    const Point3 g = ToGltf(unit);
    return {g.x, g.y, g.z, w};
}

float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// The glTF vertices and indices of faces (legal ones, of a mesh of one
// render normal a vertex) when each vertex they use has a normal a key can
// hold: every used vertex, in vertex order, as the corner keys would make
// it. False, with nothing made, when a used vertex's normal is unusable
// (its corners then fall back each to its face's).
bool UsedVerticesOneEach(const Mesh& mesh, const std::vector<std::size_t>& faces,
                         const std::vector<Point3>& vertexNormals, std::vector<std::uint32_t>& tris,
                         std::vector<CornerKey>& unique) {
    const std::size_t nv = mesh.verts.size();
    std::vector<std::uint32_t> glTFVertex(nv, 0); // first 1 for a used vertex, then its glTF vertex
    for (std::size_t f : faces)
        for (const DWORD v : mesh.faces[f].v)
            glTFVertex[v] = 1;
    std::size_t used = 0;
    for (std::size_t v = 0; v < nv; ++v)
        if (glTFVertex[v]) {
            const float len = vertexNormals[v].Length();
            if (!(len > 1e-12f) || !std::isfinite(len))
                return false;
            ++used;
        }
    unique.reserve(used);
    for (std::size_t v = 0; v < nv; ++v)
        if (glTFVertex[v]) {
            const Point3 n = UnitOr(vertexNormals[v], Point3());
            glTFVertex[v] = std::uint32_t(unique.size());
            unique.push_back({std::uint32_t(v), 0, 0, 0, Bits(n.x), Bits(n.y), Bits(n.z), 0, 0});
        }
    std::size_t k = 0;
    for (std::size_t f : faces)
        for (const DWORD v : mesh.faces[f].v)
            tris[k++] = glTFVertex[v];
    return true;
}

} // namespace

void MeshToPrimitives(const Mesh& source, Document& d, const std::function<int(MtlID)>& materialFor,
                      std::vector<std::vector<std::uint32_t>>* hostVerts, std::vector<Primitive>& out, Json* meshExtras,
                      std::vector<Point3>* shapeNormals) {
    if (hostVerts)
        hostVerts->clear();
    if (source.faces.empty())
        return;
    // Corner normals come from the specified normals where the mesh has them
    // for every face; else from render normals, computed without touching
    // the mesh (it is the scene's).
    const Mesh& mesh = source;
    const MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
    const bool specNormals = normalSpec && normalSpec->GetNumFaces() == mesh.getNumFaces();
    const std::size_t nv = mesh.verts.size();
    const bool uv = MapUsable(mesh, TEXTURE_CHANNEL);
    const bool color = MapUsable(mesh, VERTEX_COLOR_CHANNEL);
    const bool alpha = MapUsable(mesh, MAP_ALPHA);
    const bool tangents = MapUsable(mesh, TANGENT_CHANNEL) && MapUsable(mesh, BINORMAL_CHANNEL);
    // A smooth mesh without channels (a sphere) has one normal a vertex, so
    // one glTF vertex a host vertex: its primitives need no corner keys.
    std::vector<Point3> renderNormals, vertexNormals;
    const bool plain = !specNormals && !uv && !color && !alpha && !tangents;
    bool byVertex = false;
    if (plain && shapeNormals && shapeNormals->size() == nv) {
        vertexNormals = *shapeNormals;
        byVertex = true;
    } else {
        byVertex = plain && mesh.RenderVertexNormals(vertexNormals);
        if (byVertex && shapeNormals)
            *shapeNormals = vertexNormals;
    }
    if (!specNormals && !byVertex)
        mesh.RenderCornerNormals(renderNormals);

    // The channels' corners: the map vertex, or ~0 where it does not exist.
    auto channel = [&](int mp, bool on) { return on ? &mesh.Map(mp) : nullptr; };
    const MeshMap *uvMap = channel(TEXTURE_CHANNEL, uv), *colorMap = channel(VERTEX_COLOR_CHANNEL, color),
                  *alphaMap = channel(MAP_ALPHA, alpha), *tangentMap = channel(TANGENT_CHANNEL, tangents),
                  *binormalMap = channel(BINORMAL_CHANNEL, tangents);

    std::map<MtlID, std::vector<std::size_t>> byMaterial;
    std::vector<MtlID> faceIds;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv)
            continue; // an illegal face has no place to be drawn
        byMaterial[face.matID].push_back(f);
        faceIds.push_back(face.matID);
    }
    if (meshExtras) {
        // Primitives group the faces by material; where that changes their
        // order, the order is kept as runs of (primitive, face count).
        std::map<MtlID, int> primitiveOf;
        for (const auto& [id, faces] : byMaterial)
            primitiveOf.emplace(id, int(out.size() + primitiveOf.size()));
        Json runs = Json::array();
        bool grouped = true;
        std::set<MtlID> seen;
        for (std::size_t f = 0; f < faceIds.size();) {
            std::size_t e = f;
            while (e < faceIds.size() && faceIds[e] == faceIds[f])
                ++e;
            grouped = grouped && seen.insert(faceIds[f]).second &&
                      (seen.size() == 1 || faceIds[f] > *std::prev(seen.end(), 2));
            runs.push_back(primitiveOf[faceIds[f]] - int(out.size()));
            runs.push_back(e - f);
            f = e;
        }
        if (!grouped)
            (*meshExtras)[kFaceOrderKey] = std::move(runs);
    }
    for (const auto& group : byMaterial) {
        const MtlID matID = group.first;
        const std::vector<std::size_t>& faces = group.second; // (a name the lambdas below can capture)
        const std::size_t corners = faces.size() * 3;
        // The key of the material's corner k (corner k % 3 of its face k / 3);
        // equal keys are one glTF vertex.
        auto keyOf = [&](std::size_t k) {
            const std::size_t f = faces[k / 3];
            const int c = int(k % 3);
            const Face& face = mesh.faces[f];
            Point3 n = specNormals ? normalSpec->GetNormal(int(f), c) : renderNormals[3 * f + std::size_t(c)];
            n = UnitOr(n, [&] { return UnitOr(mesh.FaceNormal(int(f)), Point3(0.0f, 0.0f, 1.0f)); });
            return CornerKey{face.v[c],
                             MapIndex(uvMap, f, c),
                             MapIndex(colorMap, f, c),
                             MapIndex(alphaMap, f, c),
                             Bits(n.x),
                             Bits(n.y),
                             Bits(n.z),
                             MapIndex(tangentMap, f, c),
                             MapIndex(binormalMap, f, c)};
        };
        // glTF vertices in key order, so in the order of their host vertices:
        // reading the file back gives the host vertices in the order they had.
        std::vector<std::uint32_t> tris(corners);
        std::vector<CornerKey> unique;
        if (!(byVertex && nv <= 4 * corners && UsedVerticesOneEach(mesh, faces, vertexNormals, tris, unique))) {
            if (!specNormals && renderNormals.empty())
                mesh.RenderCornerNormals(renderNormals);
            if (nv > 4 * corners) {
                // A material using few of many vertices sorts its corners at once.
                std::vector<CornerKey> keys;
                keys.reserve(corners);
                for (std::size_t k = 0; k < corners; ++k)
                    keys.push_back(keyOf(k));
                std::vector<std::uint32_t> order(corners);
                std::iota(order.begin(), order.end(), 0u);
                std::sort(order.begin(), order.end(),
                          [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
                for (std::size_t i = 0; i < order.size(); ++i) {
                    if (i == 0 || !(keys[order[i - 1]] == keys[order[i]]))
                        unique.push_back(keys[order[i]]);
                    tris[order[i]] = std::uint32_t(unique.size() - 1);
                }
            } else {
                // The corners placed by host vertex (linear), then each vertex's
                // few keys made and, unless they are all one, sorted: only the
                // glTF vertices' keys are kept, not every corner's.
                std::vector<std::uint32_t> start(nv + 1, 0), around(corners);
                for (std::size_t f : faces)
                    for (const DWORD v : mesh.faces[f].v)
                        ++start[v + 1];
                std::size_t used = 0;
                for (std::size_t v = 0; v < nv; ++v) {
                    used += start[v + 1] != 0;
                    start[v + 1] += start[v];
                }
                {
                    std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
                    std::uint32_t k = 0;
                    for (std::size_t f : faces)
                        for (const DWORD v : mesh.faces[f].v)
                            around[fill[v]++] = k++;
                }
                unique.reserve(used);
                std::vector<CornerKey> keys;
                std::vector<std::uint32_t> order;
                for (std::size_t v = 0; v < nv; ++v) {
                    const std::uint32_t b = start[v], e = start[v + 1];
                    if (b == e)
                        continue;
                    keys.clear();
                    for (std::uint32_t i = b; i < e; ++i)
                        keys.push_back(keyOf(around[i]));
                    // Most vertices' corners are all one glTF vertex: no sort.
                    if (std::all_of(keys.begin() + 1, keys.end(), [&](const CornerKey& k) { return k == keys[0]; })) {
                        unique.push_back(keys[0]);
                        for (std::uint32_t i = b; i < e; ++i)
                            tris[around[i]] = std::uint32_t(unique.size() - 1);
                        continue;
                    }
                    order.resize(keys.size());
                    std::iota(order.begin(), order.end(), 0u);
                    std::sort(order.begin(), order.end(),
                              [&](std::uint32_t x, std::uint32_t y) { return keys[x] < keys[y]; });
                    for (std::size_t i = 0; i < order.size(); ++i) {
                        if (i == 0 || !(keys[order[i - 1]] == keys[order[i]]))
                            unique.push_back(keys[order[i]]);
                        tris[around[b + order[i]]] = std::uint32_t(unique.size() - 1);
                    }
                }
            }
        }
        const std::size_t count = unique.size();
        std::vector<float> pos(3 * count), nrm(3 * count), tex(uv ? 2 * count : 0), col(color || alpha ? 4 * count : 0),
            tan(tangents ? 4 * count : 0);
        std::vector<std::uint32_t> verts(count);
        for (std::size_t u = 0; u < count; ++u) {
            const CornerKey& key = unique[u];
            verts[u] = key.vert;
            const Point3 p = ToGltf(mesh.verts[key.vert]);
            pos[3 * u] = Finite(p.x);
            pos[3 * u + 1] = Finite(p.y);
            pos[3 * u + 2] = Finite(p.z);
            const Point3 gn = ToGltf(Point3(Float(key.nx), Float(key.ny), Float(key.nz)));
            nrm[3 * u] = gn.x;
            nrm[3 * u + 1] = gn.y;
            nrm[3 * u + 2] = gn.z;
            if (tangents) {
                auto value = [&](const MeshMap* m, std::uint32_t i) { return i == 0xffffffffu ? Point3() : m->tv[i]; };
                const auto t = GltfTangent(Point3(Float(key.nx), Float(key.ny), Float(key.nz)),
                                           value(tangentMap, key.tangent), value(binormalMap, key.binormal));
                std::copy(t.begin(), t.end(), tan.begin() + std::ptrdiff_t(4 * u));
            }
            if (uv) {
                const Point3 t = key.tvert == 0xffffffffu ? Point3() : uvMap->tv[key.tvert];
                // glTF's texture origin is the top left, the host's the bottom left.
                tex[2 * u] = Finite(t.x);
                tex[2 * u + 1] = Finite(1.0f - t.y);
            }
            if (color || alpha) {
                const Point3 rgb =
                    color && key.color != 0xffffffffu ? colorMap->tv[key.color] : Point3(1.0f, 1.0f, 1.0f);
                const float a = alpha && key.alpha != 0xffffffffu ? alphaMap->tv[key.alpha].x : 1.0f;
                col[4 * u] = Clamp01(rgb.x);
                col[4 * u + 1] = Clamp01(rgb.y);
                col[4 * u + 2] = Clamp01(rgb.z);
                col[4 * u + 3] = Clamp01(a);
            }
        }
        Primitive p;
        p.attributes["POSITION"] = AddFloats(d, std::move(pos), 3, 34962, true);
        p.attributes["NORMAL"] = AddFloats(d, std::move(nrm), 3, 34962);
        if (uv)
            p.attributes["TEXCOORD_0"] = AddFloats(d, std::move(tex), 2, 34962);
        if (tangents)
            p.attributes["TANGENT"] = AddFloats(d, std::move(tan), 4, 34962);
        if (color || alpha)
            p.attributes["COLOR_0"] = AddFloats(d, std::move(col), 4, 34962);
        p.indices = AddInts(d, std::move(tris), 1, 34963);
        p.material = materialFor ? materialFor(matID) : -1;
        out.push_back(std::move(p));
        if (hostVerts)
            hostVerts->push_back(std::move(verts));
    }
}

namespace {

// Puts the faces back in the order the mesh's runs of (primitive, face
// count) give, when they still describe its primitives.
void KeepFaceOrder(const MeshEntry& gm, const std::vector<std::pair<std::size_t, std::size_t>>& facesOf,
                   std::vector<Face>& faces, std::vector<std::array<std::uint32_t, 3>>& corners) {
    const Json* runs = gm.extras.is_object() && gm.extras.contains(kFaceOrderKey) ? &gm.extras[kFaceOrderKey] : nullptr;
    if (!runs || !runs->is_array() || runs->size() % 2 != 0)
        return;
    std::vector<std::size_t> next(facesOf.size()), order;
    for (std::size_t p = 0; p < facesOf.size(); ++p)
        next[p] = facesOf[p].first;
    for (std::size_t r = 0; r < runs->size(); r += 2) {
        const auto p = Num((*runs)[r], std::size_t(-1));
        const auto n = Num((*runs)[r + 1], std::size_t(0));
        if (p >= facesOf.size() || n > facesOf[p].first + facesOf[p].second - next[p])
            return; // the mesh was edited: its primitives' order stands
        for (std::size_t k = 0; k < n; ++k)
            order.push_back(next[p]++);
    }
    if (order.size() != faces.size())
        return;
    auto permute = [&](auto& v) {
        auto copy = v;
        for (std::size_t i = 0; i < order.size(); ++i)
            v[i] = copy[order[i]];
    };
    permute(faces);
    permute(corners);
}

} // namespace

namespace {

// Values numbered by their bits in the order they are first met: an
// open-addressing table (linear probing) of indices into the values, with
// each index's hash beside it, so that a probe seldom reads a value.
class ValueTable {
public:
    std::vector<Point3> values;

    void reserve(std::size_t count) {
        values.reserve(count);
        if (count * 2 > slots_.size())
            Grow(count);
    }

    int Add(const Point3& p) {
        const std::array<std::uint32_t, 3> bits = {Bits(p.x), Bits(p.y), Bits(p.z)};
        // A value met again at once (the corners of one vertex follow one
        // another) needs no probe.
        if (last_ >= 0 && Same(values[std::size_t(last_)], bits))
            return last_;
        if ((size_ + 1) * 2 > slots_.size())
            Grow(size_ + 1);
        const std::uint32_t h = Hash(bits);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.index == 0) {
                s = {std::uint32_t(values.size()) + 1, h};
                values.push_back(p);
                ++size_;
                return last_ = int(values.size()) - 1;
            }
            if (s.hash == h && Same(values[s.index - 1], bits))
                return last_ = int(s.index - 1);
        }
    }

private:
    struct Slot {
        std::uint32_t index; // into values, plus one; 0 free
        std::uint32_t hash;
    };

    static bool Same(const Point3& q, const std::array<std::uint32_t, 3>& bits) {
        return Bits(q.x) == bits[0] && Bits(q.y) == bits[1] && Bits(q.z) == bits[2];
    }

    static std::uint32_t Hash(const std::array<std::uint32_t, 3>& b) {
        std::uint64_t x = (std::uint64_t(b[0]) << 32 | b[1]) * 0x9E3779B97F4A7C15ull;
        x ^= (x >> 29) ^ (std::uint64_t(b[2]) * 0xC2B2AE3D27D4EB4Full);
        x ^= x >> 32;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        return std::uint32_t(x);
    }

    // A power of two at least twice count (and at least 16) slots.
    void Grow(std::size_t count) {
        std::size_t buckets = 16;
        while (buckets < count * 2)
            buckets *= 2;
        std::vector<Slot> old(buckets, Slot{0, 0});
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.index) {
                std::size_t i = s.hash & mask;
                while (slots_[i].index)
                    i = (i + 1) & mask;
                slots_[i] = s;
            }
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
    int last_ = -1;
};

// A file from an editor carries the normals it rounded: Blender keeps
// custom normals to about 1e-4, so the corners of one vertex come back with
// normals a little apart. At each host vertex, a vector within
// kEditorRounding of one met before there, in every component, takes that
// one's value (the first such in the order they were met).
class Snapper {
public:
    Point3 At(int vertex, const Point3& p) {
        if (vertex < 0)
            return p;
        if (std::size_t(vertex) >= first_.size()) {
            first_.resize(std::size_t(vertex) + 1, -1);
            last_.resize(std::size_t(vertex) + 1, -1);
        }
        for (int e = first_[std::size_t(vertex)]; e >= 0; e = entries_[std::size_t(e)].next) {
            const Point3& q = entries_[std::size_t(e)].value;
            if (std::abs(p.x - q.x) <= kEditorRounding && std::abs(p.y - q.y) <= kEditorRounding &&
                std::abs(p.z - q.z) <= kEditorRounding)
                return q;
        }
        const int e = int(entries_.size());
        entries_.push_back({p, -1});
        if (last_[std::size_t(vertex)] >= 0)
            entries_[std::size_t(last_[std::size_t(vertex)])].next = e;
        else
            first_[std::size_t(vertex)] = e;
        last_[std::size_t(vertex)] = e;
        return p;
    }

private:
    struct Entry {
        Point3 value;
        int next;
    };
    std::vector<Entry> entries_;
    std::vector<int> first_, last_; // per host vertex: its first and last entry
};

// What one primitive draws with: its accessors, found once.
struct PrimitiveSources {
    const Accessor* P = nullptr; // null: the primitive makes no faces
    const Accessor *N = nullptr, *T = nullptr, *C = nullptr, *G = nullptr, *GW = nullptr;
    std::vector<std::pair<const Accessor*, const Accessor*>> sets; // JOINTS_n with WEIGHTS_n
    std::size_t triangles = 0;
};

PrimitiveSources SourcesOf(const Document& d, const Primitive& p) {
    PrimitiveSources s;
    if (p.mode != 4 && p.mode != 5 && p.mode != 6)
        return s; // points and lines are not faces
    auto pos = p.attributes.find("POSITION");
    if (pos == p.attributes.end())
        return s;
    s.P = &d.accessors[pos->second];
    const std::size_t n = s.P->count;
    auto attr = [&](const char* name, int comps) -> const Accessor* {
        auto it = p.attributes.find(name);
        if (it == p.attributes.end())
            return nullptr;
        const Accessor& a = d.accessors[it->second];
        return a.isFloat() && a.components >= comps ? &a : nullptr;
    };
    s.N = attr("NORMAL", 3);
    s.T = attr("TEXCOORD_0", 2);
    s.C = attr("COLOR_0", 3);
    // The influences (JOINTS_n with WEIGHTS_n), as the skin reads them.
    for (const char* suffix : {"0", "1"}) {
        auto ji = p.attributes.find(std::string("JOINTS_") + suffix);
        auto wi = p.attributes.find(std::string("WEIGHTS_") + suffix);
        if (ji == p.attributes.end() || wi == p.attributes.end())
            break;
        const Accessor* J = &d.accessors[ji->second];
        const Accessor* W = &d.accessors[wi->second];
        if (J->isFloat() || !W->isFloat() || J->components != 4 || W->components != 4 || J->count < n || W->count < n)
            break;
        s.sets.emplace_back(J, W);
    }
    // TANGENT, else the frames Blender's exporter writes as two attributes
    // of their own when the add-on kept them (Blender has no tangents it
    // would write as TANGENT): x, y, z and w apart.
    s.G = attr("TANGENT", 4);
    s.GW = s.G;
    if (!s.G) {
        s.G = attr("_TARNWICK_TANGENT", 3);
        s.GW = attr("_TARNWICK_TANGENT_W", 1);
        if (!s.G || !s.GW || s.G->count < n || s.GW->count < n)
            s.G = s.GW = nullptr;
    }
    const std::size_t indices = p.indices >= 0 ? d.accessors[std::size_t(p.indices)].ints.size() : n;
    s.triangles = p.mode == 4 ? indices / 3 : (indices >= 3 ? indices - 2 : 0);
    return s;
}

} // namespace

bool MeshFromPrimitives(const Document& d, const MeshEntry& gm, const std::vector<MtlID>& matIds,
                        const std::vector<std::optional<std::array<double, 6>>>& uvAffine, Mesh& mesh,
                        std::vector<int>* vertexOfGltfVertex, std::string& why) {
    mesh = Mesh();
    std::vector<PrimitiveSources> sources;
    sources.reserve(gm.primitives.size());
    std::size_t vertices = 0, triangles = 0;
    bool anyUV = false, anyColor = false, anyNormal = false, anyTangent = false, anySkinned = false;
    for (const Primitive& p : gm.primitives) {
        sources.push_back(SourcesOf(d, p));
        const PrimitiveSources& s = sources.back();
        if (!s.P)
            continue;
        vertices += s.P->count;
        triangles += s.triangles;
        anyUV |= s.T != nullptr;
        anyTangent |= s.G != nullptr;
        anyColor |= s.C != nullptr;
        anyNormal |= s.N != nullptr;
        anySkinned |= !s.sets.empty();
    }

    // Equal values are one entry (vertices, texture vertices, colours,
    // alphas, normals, tangents, binormals), numbered by their bits in the
    // order first met; a channel no primitive has keeps no table.
    ValueTable vertTable, tvTable, colorTable, alphaTable, normalTable, tangentTable, binormalTable;
    std::vector<Point3>& verts = vertTable.values;
    // At most one value per glTF vertex in each table; positions,
    // coordinates and normals come near that, colours seldom do.
    const std::size_t expected = std::min<std::size_t>(vertices, 1u << 17);
    vertTable.reserve(expected);
    if (anyUV)
        tvTable.reserve(expected);
    if (anyNormal)
        normalTable.reserve(expected);
    if (anyTangent) {
        tangentTable.reserve(expected);
        binormalTable.reserve(expected);
    }
    // A skinned mesh's vertices at one position are one host vertex only
    // when their influences are the same too (a seam between two bones'
    // vertex groups keeps both sides' weights): such positions go through
    // a second index keyed by the position and the influences' number.
    using Bits4 = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    struct Bits4Hash {
        std::size_t operator()(const Bits4& b) const {
            std::uint64_t h = std::get<0>(b);
            h = (h * 0x100000001B3ull) ^ std::get<1>(b);
            h = (h * 0x100000001B3ull) ^ std::get<2>(b);
            h = static_cast<std::size_t>(h ^ (h >> 31));
            h = (h * 0x100000001B3ull) ^ std::get<3>(b);
            return static_cast<std::size_t>(h ^ (h >> 31));
        }
    };
    FlatIndex<Bits4, int, Bits4Hash> skinnedVerts;
    if (anySkinned)
        skinnedVerts.reserve(expected);
    // Each distinct set of influences numbered in the order first met; a
    // vertex with its predecessor's influences takes its number at once.
    struct InfluencesHash {
        std::size_t operator()(const std::vector<std::uint32_t>& v) const {
            std::uint64_t h = 1469598103934665603ull;
            for (std::uint32_t x : v)
                h = (h ^ x) * 1099511628211ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<std::vector<std::uint32_t>, std::uint32_t, InfluencesHash> influenceKinds;
    std::vector<std::uint32_t> lastInfluences;
    std::uint32_t lastKind = 0;
    auto addVert = [&](const Point3& p, const std::vector<std::uint32_t>* influences) {
        if (!influences)
            return vertTable.Add(p);
        if (influenceKinds.empty() || *influences != lastInfluences) {
            lastKind = influenceKinds.try_emplace(*influences, std::uint32_t(influenceKinds.size())).first->second;
            lastInfluences = *influences;
        }
        const auto kind = lastKind;
        const auto [found, fresh] =
            skinnedVerts.Insert(Bits4(Bits(p.x), Bits(p.y), Bits(p.z), kind), int(verts.size()));
        if (fresh)
            verts.push_back(p);
        return found;
    };
    // Per glTF vertex, over all primitives: its entry in each table kept.
    std::vector<int> tvOf, colorOf, alphaOf, normalOf, tangentOf, binormalOf;
    for (auto [of, on] :
         {std::pair{&tvOf, anyUV}, std::pair{&colorOf, anyColor}, std::pair{&alphaOf, anyColor},
          std::pair{&normalOf, anyNormal}, std::pair{&tangentOf, anyTangent}, std::pair{&binormalOf, anyTangent}})
        if (on)
            of->reserve(vertices);
    std::vector<Face> faces;
    // Per face: its corners' glTF vertices (numbered over all primitives).
    std::vector<std::array<std::uint32_t, 3>> corners;
    faces.reserve(triangles);
    corners.reserve(triangles);
    if (vertexOfGltfVertex) {
        vertexOfGltfVertex->clear();
        vertexOfGltfVertex->reserve(vertices);
    }

    // Our own files hold the values exactly and are read as they are (a
    // model may hold vertices whose normals are that close on purpose);
    // others' have their normals and tangents snapped (see Snapper).
    const bool snap = d.generator.rfind(kOwnGenerator, 0) != 0;
    Snapper snapNormals, snapTangents;

    std::vector<std::pair<std::size_t, std::size_t>> facesOf(gm.primitives.size()); // first face, count
    std::size_t base = 0; // glTF vertices of the primitives before
    std::vector<int> local;
    std::vector<std::uint32_t> influences;
    for (std::size_t pi = 0; pi < gm.primitives.size(); ++pi) {
        const Primitive& p = gm.primitives[pi];
        const PrimitiveSources& s = sources[pi];
        if (!s.P)
            continue;
        const Accessor &P = *s.P, *N = s.N, *T = s.T, *C = s.C, *G = s.G, *GW = s.GW;
        const std::size_t n = P.count;
        const int sideComponent = GW == G ? 3 : 0;
        // The tables of channels this primitive lacks take one value for all
        // its vertices.
        const int tvNone = anyUV && !T ? tvTable.Add(Point3()) : -1;
        const int colorNone = anyColor && !C ? colorTable.Add(Point3(1.0f, 1.0f, 1.0f)) : -1;
        const int alphaNone = anyColor && !(C && C->components == 4) ? alphaTable.Add(Point3(1.0f, 1.0f, 1.0f)) : -1;
        local.resize(n);
        for (std::size_t v = 0; v < n; ++v) {
            influences.clear();
            for (const auto& [J, W] : s.sets)
                for (int c = 0; c < 4; ++c)
                    if (const float w = W->f(v, c); w > 0) {
                        influences.push_back(J->i(v, c));
                        influences.push_back(Bits(w));
                    }
            local[v] = addVert(FromGltf(P.f(v, 0), P.f(v, 1), P.f(v, 2)), s.sets.empty() ? nullptr : &influences);
            if (vertexOfGltfVertex)
                vertexOfGltfVertex->push_back(local[v]);
            if (anyUV) {
                if (T) {
                    Point3 uv(T->f(v, 0), T->f(v, 1), 0.0f);
                    if (pi < uvAffine.size() && uvAffine[pi]) {
                        const auto& a = *uvAffine[pi];
                        uv = Point3(float(a[0] * uv.x + a[1] * uv.y + a[2]), float(a[3] * uv.x + a[4] * uv.y + a[5]),
                                    0.0f);
                    }
                    // glTF's texture origin is the top left, the host's the bottom left.
                    tvOf.push_back(tvTable.Add(Point3(uv.x, 1.0f - uv.y, 0.0f)));
                } else {
                    tvOf.push_back(tvNone);
                }
            }
            if (anyColor) {
                colorOf.push_back(C ? colorTable.Add(Point3(C->f(v, 0), C->f(v, 1), C->f(v, 2))) : colorNone);
                if (alphaNone >= 0) {
                    alphaOf.push_back(alphaNone);
                } else {
                    const float a = C->f(v, 3);
                    alphaOf.push_back(alphaTable.Add(Point3(a, a, a)));
                }
            }
            Point3 normal = N ? FromGltf(N->f(v, 0), N->f(v, 1), N->f(v, 2)) : Point3();
            if (anyNormal || anyTangent) {
                if (snap)
                    normal = snapNormals.At(local[v], normal);
                if (anyNormal)
                    normalOf.push_back(normalTable.Add(normal));
            }
            if (anyTangent) {
                // The binormal is glTF's bitangent: normal x tangent, times w.
                Point3 tangent = G ? FromGltf(G->f(v, 0), G->f(v, 1), G->f(v, 2)) : Point3();
                const float side = G && GW->f(v, sideComponent) < 0.0f ? -1.0f : 1.0f;
                if (snap)
                    tangent = snapTangents.At(local[v], tangent);
                tangentOf.push_back(tangentTable.Add(tangent));
                binormalOf.push_back(binormalTable.Add(G ? CrossProd(normal, tangent) * side : Point3()));
            }
        }

        const std::vector<std::uint32_t>* idx = p.indices >= 0 ? &d.accessors[std::size_t(p.indices)].ints : nullptr;
        const std::size_t count = idx ? idx->size() : n;
        auto index = [&](std::size_t i) { return idx ? (*idx)[i] : std::uint32_t(i); };
        facesOf[pi] = {faces.size(), 0};
        const MtlID mat = pi < matIds.size() ? matIds[pi] : MtlID(pi);
        std::map<std::uint32_t, int> own; // glTF vertex -> a host vertex of its own
        auto addFace = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
            const std::uint32_t t[3] = {a, b, c};
            if (t[0] >= n || t[1] >= n || t[2] >= n) {
                why = "a primitive has a vertex index out of range";
                return false;
            }
            // Two distinct glTF vertices of one face at the same position stay
            // two host vertices, so that the face keeps its three corners.
            int hv[3] = {local[t[0]], local[t[1]], local[t[2]]};
            for (int k = 1; k < 3; ++k)
                for (int e = 0; e < k; ++e)
                    if (hv[k] == hv[e] && t[k] != t[e]) {
                        auto [it, fresh] = own.emplace(t[k], int(verts.size()));
                        if (fresh) {
                            verts.push_back(verts[std::size_t(hv[k])]);
                            if (vertexOfGltfVertex)
                                (*vertexOfGltfVertex)[base + t[k]] = it->second;
                        }
                        hv[k] = it->second;
                    }
            Face f;
            f.setVerts(DWORD(hv[0]), DWORD(hv[1]), DWORD(hv[2]));
            f.matID = mat;
            f.smGroup = 1;
            faces.push_back(f);
            corners.push_back({std::uint32_t(base + t[0]), std::uint32_t(base + t[1]), std::uint32_t(base + t[2])});
            return true;
        };
        bool ok = true;
        if (p.mode == 4)
            for (std::size_t i = 0; ok && i + 2 < count; i += 3)
                ok = addFace(index(i), index(i + 1), index(i + 2));
        else if (p.mode == 5)
            for (std::size_t i = 0; ok && i + 2 < count; ++i)
                ok = i % 2 ? addFace(index(i + 1), index(i), index(i + 2))
                           : addFace(index(i), index(i + 1), index(i + 2));
        else
            for (std::size_t i = 1; ok && i + 1 < count; ++i)
                ok = addFace(index(0), index(i), index(i + 1));
        if (!ok)
            return false;
        facesOf[pi].second = faces.size() - facesOf[pi].first;
        base += n;
    }
    KeepFaceOrder(gm, facesOf, faces, corners);
    // Each table in the order its entries are first used by the faces, so
    // that the same faces always give the same tables: the table's values
    // renumbered, and each corner's number by out(face, corner, number).
    auto renumber = [&](const ValueTable& table, const std::vector<int>& of, auto&& out) {
        std::vector<int> renumbered(table.values.size(), -1);
        std::vector<Point3> values;
        values.reserve(table.values.size());
        for (std::size_t f = 0; f < corners.size(); ++f)
            for (int c = 0; c < 3; ++c) {
                int& r = renumbered[std::size_t(of[corners[f][std::size_t(c)]])];
                if (r < 0) {
                    r = int(values.size());
                    values.push_back(table.values[std::size_t(of[corners[f][std::size_t(c)]])]);
                }
                out(f, c, r);
            }
        return values;
    };
    const int nf = int(faces.size());
    mesh.verts = std::move(verts);
    mesh.setNumVerts(int(mesh.verts.size()), TRUE);
    mesh.faces = std::move(faces);
    mesh.setNumFaces(nf, TRUE);
    auto setMap = [&](int mp, const ValueTable& table, const std::vector<int>& of) {
        mesh.setMapSupport(mp, TRUE);
        mesh.setNumMapFaces(mp, nf);
        TVFace* tf = mesh.mapFaces(mp);
        const std::vector<Point3> tv = renumber(table, of, [&](std::size_t f, int c, int r) { tf[f].t[c] = DWORD(r); });
        mesh.setNumMapVerts(mp, int(tv.size()));
        std::copy(tv.begin(), tv.end(), mesh.mapVerts(mp));
    };
    if (anyUV)
        setMap(TEXTURE_CHANNEL, tvTable, tvOf);
    if (anyColor) {
        setMap(VERTEX_COLOR_CHANNEL, colorTable, colorOf);
        setMap(MAP_ALPHA, alphaTable, alphaOf);
    }
    if (anyTangent) {
        setMap(TANGENT_CHANNEL, tangentTable, tangentOf);
        setMap(BINORMAL_CHANNEL, binormalTable, binormalOf);
    }
    if (nf > 0) {
        // Smoothing by angle gives the artist groups to edit; the file's own
        // normals stay as specified normals.
        mesh.AutoSmooth(float(45.0 * 3.14159265358979 / 180.0));
    }
    if (anyNormal && nf > 0) {
        mesh.SpecifyNormals();
        MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
        normalSpec->SetNumFaces(nf);
        MeshNormalFace* nfaces = normalSpec->GetFaceArray();
        const std::vector<Point3> normals =
            renumber(normalTable, normalOf, [&](std::size_t f, int c, int r) { nfaces[f].SpecifyNormalID(c, r); });
        normalSpec->SetNumNormals(int(normals.size()));
        std::copy(normals.begin(), normals.end(), normalSpec->GetNormalArray());
        normalSpec->SetAllExplicit(true);
    }
    return true;
}

} // namespace tarnwick::gltf
