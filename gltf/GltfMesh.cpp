// Meshes, matrices and accessors between the host and glTF documents.
#include "gltf/GltfMapping.h"

#include "host/FlatIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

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
};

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

} // namespace

void MeshToPrimitives(const Mesh& source, Document& d, const std::function<int(MtlID)>& materialFor,
                      std::vector<std::vector<std::uint32_t>>* hostVerts, std::vector<Primitive>& out,
                      Json* meshExtras) {
    if (hostVerts)
        hostVerts->clear();
    if (source.faces.empty())
        return;
    // Corner normals come from the specified normals where the mesh has them
    // for every face; else from render normals, built on a copy (the source
    // is the scene's).
    const MeshNormalSpec* normalSpec = source.GetSpecifiedNormals();
    const bool specNormals = normalSpec && normalSpec->GetNumFaces() == source.getNumFaces();
    std::optional<Mesh> built;
    if (!specNormals) {
        built.emplace(source);
        built->checkNormals(TRUE);
    }
    const Mesh& mesh = built ? *built : source;
    const std::size_t nv = mesh.verts.size();
    const bool uv = MapUsable(mesh, TEXTURE_CHANNEL);
    const bool color = MapUsable(mesh, VERTEX_COLOR_CHANNEL);
    const bool alpha = MapUsable(mesh, MAP_ALPHA);
    const bool tangents = MapUsable(mesh, TANGENT_CHANNEL) && MapUsable(mesh, BINORMAL_CHANNEL);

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
    for (const auto& [matID, faces] : byMaterial) {
        // Every corner's key; equal keys are one glTF vertex.
        std::vector<CornerKey> keys;
        keys.reserve(faces.size() * 3);
        for (std::size_t f : faces) {
            const Face& face = mesh.faces[f];
            const Point3 faceNormal = UnitOr(mesh.FaceNormal(int(f)), Point3(0.0f, 0.0f, 1.0f));
            for (int c = 0; c < 3; ++c) {
                auto mapIndex = [&](int mp, bool on) -> std::uint32_t {
                    if (!on)
                        return 0;
                    const std::uint32_t t = mesh.Map(mp).tf[f].t[c];
                    return t < mesh.Map(mp).tv.size() ? t : 0xffffffffu;
                };
                Point3 n = specNormals ? normalSpec->GetNormal(int(f), c) : mesh.getCornerNormal(int(f), c);
                n = UnitOr(n, faceNormal);
                keys.push_back({face.v[c], mapIndex(TEXTURE_CHANNEL, uv), mapIndex(VERTEX_COLOR_CHANNEL, color),
                                mapIndex(MAP_ALPHA, alpha), Bits(n.x), Bits(n.y), Bits(n.z),
                                mapIndex(TANGENT_CHANNEL, tangents), mapIndex(BINORMAL_CHANNEL, tangents)});
            }
        }
        // glTF vertices in key order, so in the order of their host vertices:
        // reading the file back gives the host vertices in the order they had.
        // The corners are placed by host vertex (linear), then each
        // vertex's few corners are sorted by the rest of their key; a
        // material using few of many vertices sorts its corners at once.
        std::vector<std::uint32_t> order(keys.size());
        auto byKey = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
        if (nv > 4 * keys.size()) {
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(), byKey);
        } else {
            std::vector<std::uint32_t> start(nv + 1, 0);
            for (const CornerKey& k : keys)
                ++start[k.vert + 1];
            for (std::size_t v = 0; v < nv; ++v)
                start[v + 1] += start[v];
            std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
            for (std::uint32_t i = 0; i < keys.size(); ++i)
                order[fill[keys[i].vert]++] = i;
            for (std::size_t v = 0; v < nv; ++v)
                if (start[v + 1] - start[v] > 1)
                    std::sort(order.begin() + start[v], order.begin() + start[v + 1], byKey);
        }
        std::vector<std::uint32_t> tris(keys.size());
        std::vector<const CornerKey*> unique;
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || keys[order[i - 1]] < keys[order[i]])
                unique.push_back(&keys[order[i]]);
            tris[order[i]] = std::uint32_t(unique.size() - 1);
        }
        std::vector<float> pos, nrm, tex, col, tan;
        std::vector<std::uint32_t> verts;
        pos.reserve(unique.size() * 3);
        nrm.reserve(unique.size() * 3);
        for (const CornerKey* k : unique) {
            const CornerKey& key = *k;
            verts.push_back(key.vert);
            const Point3 p = ToGltf(mesh.verts[key.vert]);
            pos.insert(pos.end(), {Finite(p.x), Finite(p.y), Finite(p.z)});
            const Point3 gn = ToGltf(Point3(Float(key.nx), Float(key.ny), Float(key.nz)));
            nrm.insert(nrm.end(), {gn.x, gn.y, gn.z});
            if (tangents) {
                auto value = [&](int mp, std::uint32_t i) { return i == 0xffffffffu ? Point3() : mesh.Map(mp).tv[i]; };
                const auto t = GltfTangent(Point3(Float(key.nx), Float(key.ny), Float(key.nz)),
                                           value(TANGENT_CHANNEL, key.tangent), value(BINORMAL_CHANNEL, key.binormal));
                tan.insert(tan.end(), t.begin(), t.end());
            }
            if (uv) {
                const Point3 t = key.tvert == 0xffffffffu ? Point3() : mesh.Map(TEXTURE_CHANNEL).tv[key.tvert];
                // glTF's texture origin is the top left, the host's the bottom left.
                tex.insert(tex.end(), {Finite(t.x), Finite(1.0f - t.y)});
            }
            if (color || alpha) {
                const Point3 rgb = color && key.color != 0xffffffffu ? mesh.Map(VERTEX_COLOR_CHANNEL).tv[key.color]
                                                                     : Point3(1.0f, 1.0f, 1.0f);
                const float a = alpha && key.alpha != 0xffffffffu ? mesh.Map(MAP_ALPHA).tv[key.alpha].x : 1.0f;
                col.insert(col.end(), {Clamp01(rgb.x), Clamp01(rgb.y), Clamp01(rgb.z), Clamp01(a)});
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
                   std::vector<Face>& faces, std::initializer_list<std::vector<std::array<int, 3>>*> corners) {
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
    for (auto* c : corners)
        permute(*c);
}

} // namespace

bool MeshFromPrimitives(const Document& d, const MeshEntry& gm, const std::vector<MtlID>& matIds,
                        const std::vector<std::optional<std::array<double, 6>>>& uvAffine, Mesh& mesh,
                        std::vector<int>* vertexOfGltfVertex, std::string& why) {
    mesh = Mesh();
    using Bits3 = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
    // Equal values are one entry (vertices, texture vertices, colours,
    // alphas, normals), in order of first use.
    // Values by their bits (numbered in the order first met).
    struct Bits3Hash {
        std::size_t operator()(const Bits3& b) const {
            std::uint64_t h = std::get<0>(b);
            h = (h * 0x100000001B3ull) ^ std::get<1>(b);
            h = (h * 0x100000001B3ull) ^ std::get<2>(b);
            return static_cast<std::size_t>(h ^ (h >> 31));
        }
    };
    struct Table {
        FlatIndex<Bits3, int, Bits3Hash> index;
        std::vector<Point3> values;
        int Add(const Point3& p) {
            const auto [found, fresh] = index.Insert(Bits3(Bits(p.x), Bits(p.y), Bits(p.z)), int(values.size()));
            if (fresh)
                values.push_back(p);
            return found;
        }
    };
    Table vertTable, tvTable, colorTable, alphaTable, normalTable, tangentTable, binormalTable;
    std::vector<Point3>& verts = vertTable.values;
    // A skinned mesh's vertices at one position are one host vertex only
    // when their influences are the same too (a seam between two bones'
    // vertex groups keeps both sides' weights): such positions go through
    // a second index keyed by the position and the influences' number.
    using Bits4 = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    struct Bits4Hash {
        std::size_t operator()(const Bits4& b) const {
            std::uint64_t h = Bits3Hash{}(Bits3(std::get<0>(b), std::get<1>(b), std::get<2>(b)));
            h = (h * 0x100000001B3ull) ^ std::get<3>(b);
            return static_cast<std::size_t>(h ^ (h >> 31));
        }
    };
    FlatIndex<Bits4, int, Bits4Hash> skinnedVerts;
    std::map<std::vector<std::uint32_t>, std::uint32_t> influenceKinds;
    auto addVert = [&](const Point3& p, const std::vector<std::uint32_t>* influences) {
        if (!influences)
            return vertTable.Add(p);
        const auto kind = influenceKinds.try_emplace(*influences, std::uint32_t(influenceKinds.size())).first->second;
        const auto [found, fresh] =
            skinnedVerts.Insert(Bits4(Bits(p.x), Bits(p.y), Bits(p.z), kind), int(verts.size()));
        if (fresh)
            verts.push_back(p);
        return found;
    };
    // per glTF vertex, over all primitives
    std::vector<int> tvOf, colorOf, alphaOf, normalOf, tangentOf, binormalOf;
    std::vector<Face> faces;
    std::vector<std::array<int, 3>> tvFaces, colorFaces, alphaFaces, normalFaces, tangentFaces, binormalFaces;
    bool anyUV = false, anyColor = false, anyNormal = false, anyTangent = false;
    if (vertexOfGltfVertex)
        vertexOfGltfVertex->clear();

    // A file from an editor carries the normals it rounded: Blender keeps
    // custom normals to about 1e-4, so the corners of one vertex come back
    // with normals a little apart. At each position, a normal (or tangent)
    // within kEditorRounding of one met before there, in every component,
    // takes that one's value, so that the corners weld again on export as
    // they were. Our own files hold the values exactly and are read as they
    // are (a model may hold vertices whose normals are that close on purpose).
    const bool snap = d.generator.rfind(kOwnGenerator, 0) != 0;
    struct Snapper {
        std::vector<std::vector<Point3>> seen; // per host vertex
        Point3 At(int vertex, const Point3& p) {
            if (vertex < 0)
                return p;
            if (std::size_t(vertex) >= seen.size())
                seen.resize(std::size_t(vertex) + 1);
            for (const Point3& q : seen[std::size_t(vertex)])
                if (std::abs(p.x - q.x) <= kEditorRounding && std::abs(p.y - q.y) <= kEditorRounding &&
                    std::abs(p.z - q.z) <= kEditorRounding)
                    return q;
            seen[std::size_t(vertex)].push_back(p);
            return p;
        }
    } snapNormals, snapTangents;

    std::vector<std::pair<std::size_t, std::size_t>> facesOf(gm.primitives.size()); // first face, count
    {
        // At most one value per glTF vertex in each table; positions,
        // coordinates and normals come near that, colours seldom do.
        std::size_t vertices = 0;
        for (const Primitive& p : gm.primitives)
            if (auto pos = p.attributes.find("POSITION"); pos != p.attributes.end())
                vertices += d.accessors[pos->second].count;
        for (Table* t : {&vertTable, &tvTable, &normalTable})
            t->index.reserve(std::min<std::size_t>(vertices, 1u << 17));
    }
    for (std::size_t pi = 0; pi < gm.primitives.size(); ++pi) {
        const Primitive& p = gm.primitives[pi];
        if (p.mode != 4 && p.mode != 5 && p.mode != 6)
            continue; // points and lines are not faces
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end())
            continue;
        const Accessor& P = d.accessors[pos->second];
        const std::size_t n = P.count;
        auto attr = [&](const char* name, int comps) -> const Accessor* {
            auto it = p.attributes.find(name);
            if (it == p.attributes.end())
                return nullptr;
            const Accessor& a = d.accessors[it->second];
            return a.isFloat() && a.components >= comps ? &a : nullptr;
        };
        const Accessor* N = attr("NORMAL", 3);
        const Accessor* T = attr("TEXCOORD_0", 2);
        const Accessor* C = attr("COLOR_0", 3);
        // The influences (JOINTS_n with WEIGHTS_n), as the skin reads them.
        std::vector<std::pair<const Accessor*, const Accessor*>> sets;
        for (const char* suffix : {"0", "1"}) {
            auto ji = p.attributes.find(std::string("JOINTS_") + suffix);
            auto wi = p.attributes.find(std::string("WEIGHTS_") + suffix);
            if (ji == p.attributes.end() || wi == p.attributes.end())
                break;
            const Accessor* J = &d.accessors[ji->second];
            const Accessor* W = &d.accessors[wi->second];
            if (J->isFloat() || !W->isFloat() || J->components != 4 || W->components != 4 || J->count < n ||
                W->count < n)
                break;
            sets.emplace_back(J, W);
        }
        std::vector<std::uint32_t> influences;
        // TANGENT, else the frames Blender's exporter writes as two
        // attributes of their own when the add-on kept them (Blender has no
        // tangents it would write as TANGENT): x, y, z and w apart.
        const Accessor* G = attr("TANGENT", 4);
        const Accessor* GW = G;
        if (!G) {
            G = attr("_TARNWICK_TANGENT", 3);
            GW = attr("_TARNWICK_TANGENT_W", 1);
            if (!G || !GW || G->count < n || GW->count < n)
                G = GW = nullptr;
        }
        const int sideComponent = GW == G ? 3 : 0;
        const std::size_t base = tvOf.size(); // glTF vertices of the primitives before
        std::vector<int> local(n);
        for (std::size_t v = 0; v < n; ++v) {
            influences.clear();
            for (const auto& [J, W] : sets)
                for (int c = 0; c < 4; ++c)
                    if (const float w = W->f(v, c); w > 0) {
                        influences.push_back(J->i(v, c));
                        influences.push_back(Bits(w));
                    }
            local[v] = addVert(FromGltf(P.f(v, 0), P.f(v, 1), P.f(v, 2)), sets.empty() ? nullptr : &influences);
            if (vertexOfGltfVertex)
                vertexOfGltfVertex->push_back(local[v]);
            Point3 uv = T ? Point3(T->f(v, 0), T->f(v, 1), 0.0f) : Point3();
            if (T && pi < uvAffine.size() && uvAffine[pi]) {
                const auto& a = *uvAffine[pi];
                uv = Point3(float(a[0] * uv.x + a[1] * uv.y + a[2]), float(a[3] * uv.x + a[4] * uv.y + a[5]), 0.0f);
            }
            // glTF's texture origin is the top left, the host's the bottom left.
            tvOf.push_back(tvTable.Add(T ? Point3(uv.x, 1.0f - uv.y, 0.0f) : Point3()));
            colorOf.push_back(
                colorTable.Add(C ? Point3(C->f(v, 0), C->f(v, 1), C->f(v, 2)) : Point3(1.0f, 1.0f, 1.0f)));
            const float a = C && C->components == 4 ? C->f(v, 3) : 1.0f;
            alphaOf.push_back(alphaTable.Add(Point3(a, a, a)));
            Point3 normal = N ? FromGltf(N->f(v, 0), N->f(v, 1), N->f(v, 2)) : Point3();
            // The binormal is glTF's bitangent: normal x tangent, times w.
            Point3 tangent = G ? FromGltf(G->f(v, 0), G->f(v, 1), G->f(v, 2)) : Point3();
            const float side = G && GW->f(v, sideComponent) < 0.0f ? -1.0f : 1.0f;
            if (snap) {
                normal = snapNormals.At(local[v], normal);
                tangent = snapTangents.At(local[v], tangent);
            }
            normalOf.push_back(normalTable.Add(normal));
            tangentOf.push_back(tangentTable.Add(tangent));
            binormalOf.push_back(binormalTable.Add(G ? CrossProd(normal, tangent) * side : Point3()));
        }
        anyUV |= T != nullptr;
        anyTangent |= G != nullptr;
        anyColor |= C != nullptr;
        anyNormal |= N != nullptr;

        std::vector<std::uint32_t> idx;
        if (p.indices >= 0)
            idx = d.accessors[p.indices].ints;
        else
            for (std::size_t v = 0; v < n; ++v)
                idx.push_back(std::uint32_t(v));
        std::vector<std::array<std::uint32_t, 3>> tris;
        if (p.mode == 4)
            for (std::size_t i = 0; i + 2 < idx.size(); i += 3)
                tris.push_back({idx[i], idx[i + 1], idx[i + 2]});
        else if (p.mode == 5)
            for (std::size_t i = 0; i + 2 < idx.size(); ++i)
                tris.push_back(i % 2 ? std::array<std::uint32_t, 3>{idx[i + 1], idx[i], idx[i + 2]}
                                     : std::array<std::uint32_t, 3>{idx[i], idx[i + 1], idx[i + 2]});
        else
            for (std::size_t i = 1; i + 1 < idx.size(); ++i)
                tris.push_back({idx[0], idx[i], idx[i + 1]});
        facesOf[pi] = {faces.size(), 0};
        const MtlID mat = pi < matIds.size() ? matIds[pi] : MtlID(pi);
        std::map<std::uint32_t, int> own; // glTF vertex -> a host vertex of its own
        for (const auto& t : tris) {
            if (t[0] >= n || t[1] >= n || t[2] >= n) {
                why = "a primitive has a vertex index out of range";
                return false;
            }
            // Two distinct glTF vertices of one face at the same position stay
            // two host vertices, so that the face keeps its three corners.
            int hv[3] = {local[t[0]], local[t[1]], local[t[2]]};
            for (int c = 1; c < 3; ++c)
                for (int e = 0; e < c; ++e)
                    if (hv[c] == hv[e] && t[c] != t[e]) {
                        auto [it, fresh] = own.emplace(t[c], int(verts.size()));
                        if (fresh) {
                            verts.push_back(verts[std::size_t(hv[c])]);
                            if (vertexOfGltfVertex)
                                (*vertexOfGltfVertex)[base + t[c]] = it->second;
                        }
                        hv[c] = it->second;
                    }
            Face f;
            f.setVerts(DWORD(hv[0]), DWORD(hv[1]), DWORD(hv[2]));
            f.matID = mat;
            f.smGroup = 1;
            faces.push_back(f);
            auto corners = [&](const std::vector<int>& of) {
                return std::array<int, 3>{of[base + t[0]], of[base + t[1]], of[base + t[2]]};
            };
            tvFaces.push_back(corners(tvOf));
            colorFaces.push_back(corners(colorOf));
            alphaFaces.push_back(corners(alphaOf));
            normalFaces.push_back(corners(normalOf));
            tangentFaces.push_back(corners(tangentOf));
            binormalFaces.push_back(corners(binormalOf));
        }
        facesOf[pi].second = faces.size() - facesOf[pi].first;
    }
    KeepFaceOrder(gm, facesOf, faces,
                  {&tvFaces, &colorFaces, &alphaFaces, &normalFaces, &tangentFaces, &binormalFaces});
    // Each table in the order its entries are first used by the faces, so
    // that the same faces always give the same tables.
    for (auto [table, corners] : {std::pair{&tvTable, &tvFaces}, std::pair{&colorTable, &colorFaces},
                                  std::pair{&alphaTable, &alphaFaces}, std::pair{&normalTable, &normalFaces},
                                  std::pair{&tangentTable, &tangentFaces}, std::pair{&binormalTable, &binormalFaces}}) {
        std::vector<int> renumber(table->values.size(), -1);
        std::vector<Point3> values;
        values.reserve(table->values.size());
        for (auto& face : *corners)
            for (int& c : face) {
                if (renumber[std::size_t(c)] < 0) {
                    renumber[std::size_t(c)] = int(values.size());
                    values.push_back(table->values[std::size_t(c)]);
                }
                c = renumber[std::size_t(c)];
            }
        table->values = std::move(values);
    }
    mesh.setNumVerts(int(verts.size()));
    mesh.verts = verts;
    mesh.setNumFaces(int(faces.size()));
    mesh.faces = faces;
    auto setMap = [&](int mp, const std::vector<Point3>& tv, const std::vector<std::array<int, 3>>& tf) {
        mesh.setMapSupport(mp, TRUE);
        mesh.setNumMapVerts(mp, int(tv.size()));
        std::copy(tv.begin(), tv.end(), mesh.mapVerts(mp));
        mesh.setNumMapFaces(mp, int(tf.size()));
        for (std::size_t f = 0; f < tf.size(); ++f)
            mesh.mapFaces(mp)[f].setTVerts(DWORD(tf[f][0]), DWORD(tf[f][1]), DWORD(tf[f][2]));
    };
    if (anyUV)
        setMap(TEXTURE_CHANNEL, tvTable.values, tvFaces);
    if (anyColor) {
        setMap(VERTEX_COLOR_CHANNEL, colorTable.values, colorFaces);
        setMap(MAP_ALPHA, alphaTable.values, alphaFaces);
    }
    if (anyTangent) {
        setMap(TANGENT_CHANNEL, tangentTable.values, tangentFaces);
        setMap(BINORMAL_CHANNEL, binormalTable.values, binormalFaces);
    }
    if (!faces.empty()) {
        // Smoothing by angle gives the artist groups to edit; the file's own
        // normals stay as specified normals.
        mesh.AutoSmooth(float(45.0 * 3.14159265358979 / 180.0));
    }
    if (anyNormal && !faces.empty()) {
        mesh.SpecifyNormals();
        MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
        normalSpec->SetNumNormals(int(normalTable.values.size()));
        for (std::size_t i = 0; i < normalTable.values.size(); ++i)
            normalSpec->Normal(int(i)) = normalTable.values[i];
        normalSpec->SetNumFaces(int(normalFaces.size()));
        for (std::size_t f = 0; f < normalFaces.size(); ++f)
            for (int c = 0; c < 3; ++c)
                normalSpec->Face(int(f)).SpecifyNormalID(c, normalFaces[f][std::size_t(c)]);
        normalSpec->SetAllExplicit(true);
    }
    return true;
}

} // namespace tarnwick::gltf
