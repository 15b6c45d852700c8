/*
 * Keeps a triangle mesh consistent while its vertices and faces are resized, copied or deleted,
 * and builds box and sphere meshes. Selection bits, map faces and specified normals sit in arrays
 * parallel to the faces, so a new face count goes through setNumFaces and a deletion through
 * CompactFaces, which carry those arrays along. Map channels are reached through Map, whose
 * non-const form creates missing ones on demand. The clean-up methods first mark what has to go,
 * then leave the removal to CompactFaces or DeleteVertSet.
 */
#include "host/Mesh.h"

#include <algorithm>
#include <cmath>

// ---- Face ----

void Face::setEdgeVisFlags(int va, int vb, int vc) {
    // Only the three edge bits are cleared, so whatever else is stored in flags survives.
    flags &= ~EDGE_ALL;
    if (va)
        flags |= EDGE_A;
    if (vb)
        flags |= EDGE_B;
    if (vc)
        flags |= EDGE_C;
}

void Face::setEdgeVis(int edge, int visFlag) {
    if (edge < 0 || edge > 2)
        return;
    // The shift relies on the three edge bits being adjacent from EDGE_A upwards: edge 2 is EDGE_A
    // << 2.
    if (visFlag)
        flags |= (EDGE_A << edge);
    else
        flags &= ~(EDGE_A << edge);
}

int Face::getVertIndex(DWORD vi) const {
    for (int i = 0; i < 3; ++i)
        if (v[i] == vi)
            return i;
    return -1;
}

Box3& Box3::operator+=(const Point3& p) {
    pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
    pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
    return *this;
}

// ---- Mesh ----

Mesh::Mesh() { maps_.resize(2); }
Mesh::~Mesh() = default;

// Copies the specified normals into an object of their own and points it at this mesh; a plain
// pointer to the parent would otherwise still refer to the source.
Mesh::Mesh(const Mesh& o)
    : vertSel(o.vertSel), faceSel(o.faceSel), edgeSel(o.edgeSel), selLevel(o.selLevel), verts(o.verts), faces(o.faces),
      maps_(o.maps_), rVerts_(o.rVerts_), faceNormals_(o.faceNormals_), vdata_(o.vdata_), dispFlags_(o.dispFlags_),
      curVCChan_(o.curVCChan_) {
    for (int i = 0; i < NUM_HIDDENMAPS; ++i)
        hidden_[i] = o.hidden_[i];
    if (o.normalSpec_) {
        normalSpec_ = std::make_unique<MeshNormalSpec>(*o.normalSpec_);
        normalSpec_->SetParent(this);
    }
}

Mesh& Mesh::operator=(const Mesh& o) {
    if (this == &o)
        return *this;
    // The copy is made before anything here changes, so if an allocation throws, this mesh keeps
    // its old content. The move assignment then also sets the parent of the normals.
    Mesh copy(o);
    *this = std::move(copy);
    return *this;
}

Mesh::Mesh(Mesh&& o) noexcept
    : vertSel(std::move(o.vertSel)), faceSel(std::move(o.faceSel)), edgeSel(std::move(o.edgeSel)), selLevel(o.selLevel),
      verts(std::move(o.verts)), faces(std::move(o.faces)), maps_(std::move(o.maps_)),
      normalSpec_(std::move(o.normalSpec_)), rVerts_(std::move(o.rVerts_)), faceNormals_(std::move(o.faceNormals_)),
      vdata_(std::move(o.vdata_)), dispFlags_(o.dispFlags_), curVCChan_(o.curVCChan_) {
    for (int i = 0; i < NUM_HIDDENMAPS; ++i)
        hidden_[i] = std::move(o.hidden_[i]);
    if (normalSpec_)
        normalSpec_->SetParent(this);
    // A mesh that was moved from can be left with no channels. Moving from it again would carry
    // that over, so the minimum of two is restored here.
    if (maps_.size() < 2)
        maps_.resize(2);
}

Mesh& Mesh::operator=(Mesh&& o) noexcept {
    if (this == &o)
        return *this;
    vertSel = std::move(o.vertSel);
    faceSel = std::move(o.faceSel);
    edgeSel = std::move(o.edgeSel);
    selLevel = o.selLevel;
    verts = std::move(o.verts);
    faces = std::move(o.faces);
    maps_ = std::move(o.maps_);
    for (int i = 0; i < NUM_HIDDENMAPS; ++i)
        hidden_[i] = std::move(o.hidden_[i]);
    normalSpec_ = std::move(o.normalSpec_);
    if (normalSpec_)
        normalSpec_->SetParent(this);
    rVerts_ = std::move(o.rVerts_);
    faceNormals_ = std::move(o.faceNormals_);
    vdata_ = std::move(o.vdata_);
    dispFlags_ = o.dispFlags_;
    curVCChan_ = o.curVCChan_;
    if (maps_.size() < 2)
        maps_.resize(2);
    return *this;
}

// Move-assigns a fresh mesh, so selection level, display flags and the current vertex colour
// channel return to their defaults along with the geometry.
void Mesh::FreeAll() { *this = Mesh(); }

// Resizes the vertices with their selection and every float channel, new floats being 0. Without
// keep the lists are emptied first, so old values don't show through. Faces aren't touched: after
// shrinking, some may index past the end until RemoveIllegalFaces drops them.
BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL) {
    if (n < 0)
        n = 0;
    if (!keep)
        verts.clear();
    verts.resize(static_cast<std::size_t>(n));
    vertSel.SetSize(n, keep);
    for (auto& [c, v] : vdata_) {
        if (!keep)
            v.clear();
        v.resize(static_cast<std::size_t>(n), 0.0f);
    }
    return TRUE;
}

// Brings the arrays parallel to the faces to n entries. Edge selection has three bits per face,
// edge e of face f being bit 3 * f + e. Map channels not in use are passed over; setMapSupport
// sizes them when they are switched on.
void Mesh::ResizeFaceArrays(int n, bool keep) {
    faceSel.SetSize(n, keep);
    edgeSel.SetSize(3 * n, keep);
    for (auto& m : maps_)
        if (m.used) {
            if (!keep)
                m.tf.clear();
            m.tf.resize(static_cast<std::size_t>(n));
        }
    for (auto& m : hidden_)
        if (m.used) {
            if (!keep)
                m.tf.clear();
            m.tf.resize(static_cast<std::size_t>(n));
        }
    if (normalSpec_) {
        if (!keep)
            normalSpec_->faces_.clear();
        normalSpec_->faces_.resize(static_cast<std::size_t>(n));
    }
}

BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL) {
    if (n < 0)
        n = 0;
    if (!keep)
        faces.clear();
    faces.resize(static_cast<std::size_t>(n));
    ResizeFaceArrays(n, keep != 0);
    // Stored face normals are dropped rather than resized, so no entry is left that belongs to an
    // earlier set of faces.
    faceNormals_.clear();
    return TRUE;
}

BOOL Mesh::setNumTVerts(int n, BOOL keep) {
    // Support comes first: switching on a new channel gives it a map face per mesh face, and
    // ResizeFaceArrays keeps only used channels in step.
    setMapSupport(TEXTURE_CHANNEL, TRUE);
    setNumMapVerts(TEXTURE_CHANNEL, n, keep);
    return TRUE;
}

UVVert Mesh::getTVert(int i) const {
    const MeshMap& m = Map(TEXTURE_CHANNEL);
    if (i < 0 || i >= m.getNumVerts())
        return UVVert();
    return m.tv[static_cast<std::size_t>(i)];
}

BOOL Mesh::setNumTVFaces(int n, BOOL keep, int) {
    setMapSupport(TEXTURE_CHANNEL, TRUE);
    setNumMapFaces(TEXTURE_CHANNEL, n, keep);
    return TRUE;
}

void Mesh::setNumMaps(int n, BOOL keep) {
    // At least two channels stay allocated, whatever n is. Lowering the number discards the
    // channels above it with their content.
    n = std::clamp(n, 2, MAX_MESHMAPS);
    if (!keep)
        maps_.clear();
    maps_.resize(static_cast<std::size_t>(n));
}

// Negative numbers select hidden maps, -1 being hidden_[0] and -2 hidden_[1]. A number outside the
// range yields a per-thread scratch map that is reset on each such call, so writes to it are lost.
// Asking for a channel past the end grows maps_, which can invalidate references and pointers to
// other channels obtained earlier.
MeshMap& Mesh::Map(int mp) {
    if (mp < 0) {
        if (mp >= -NUM_HIDDENMAPS)
            return hidden_[-mp - 1];
        static thread_local MeshMap scratch;
        scratch = MeshMap();
        return scratch;
    }
    if (mp >= MAX_MESHMAPS) {
        static thread_local MeshMap scratch;
        scratch = MeshMap();
        return scratch;
    }
    if (static_cast<std::size_t>(mp) >= maps_.size()) {
        // The tangent frame's two channels are the last ones: room for all
        // channels at once, not twice the size for the second of them.
        const std::size_t room = mp >= TANGENT_CHANNEL ? MAX_MESHMAPS : static_cast<std::size_t>(mp) + 1;
        // Reserving comes before resize so that the growth moves the existing channels at most
        // once.
        if (maps_.capacity() < room)
            maps_.reserve(room);
        maps_.resize(static_cast<std::size_t>(mp) + 1);
    }
    return maps_[static_cast<std::size_t>(mp)];
}

// Never grows the list: a channel that doesn't exist reads as a shared empty map, so queries such
// as mapSupport leave the mesh unchanged.
const MeshMap& Mesh::Map(int mp) const {
    static const MeshMap empty;
    if (mp < 0)
        return mp >= -NUM_HIDDENMAPS ? hidden_[-mp - 1] : empty;
    if (static_cast<std::size_t>(mp) >= maps_.size())
        return empty;
    return maps_[static_cast<std::size_t>(mp)];
}

BOOL Mesh::mapSupport(int mp) const { return Map(mp).used ? TRUE : FALSE; }

void Mesh::setMapSupport(int mp, BOOL support) {
    // Checked here because Map would answer with its scratch map and the change would vanish.
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS)
        return;
    MeshMap& m = Map(mp);
    if (support) {
        // A channel already in use keeps its map faces and vertices, so switching support on twice
        // is harmless.
        if (!m.used) {
            m.used = true;
            // A new channel has one map face per face.
            m.tf.resize(faces.size());
        }
    } else {
        m.Clear();
    }
}

// Changes the size only and doesn't mark the channel as used; that is left to setMapSupport. Map
// faces that point past a shorter list stay as they are.
void Mesh::setNumMapVerts(int mp, int n, BOOL keep) {
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS)
        return;
    MeshMap& m = Map(mp);
    if (n < 0)
        n = 0;
    if (!keep)
        m.tv.clear();
    m.tv.resize(static_cast<std::size_t>(n));
}

int Mesh::getNumMapVerts(int mp) const { return Map(mp).getNumVerts(); }

// The count is independent of the mesh's face count. While the two differ, CompactFaces leaves the
// channel alone and RemoveIllegalFaces doesn't check it.
void Mesh::setNumMapFaces(int mp, int n, BOOL keep, int) {
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS)
        return;
    MeshMap& m = Map(mp);
    if (n < 0)
        n = 0;
    if (!keep)
        m.tf.clear();
    m.tf.resize(static_cast<std::size_t>(n));
}

int Mesh::getNumMapFaces(int mp) const { return Map(mp).getNumFaces(); }

// The pointer is good only until the channel's vertices are resized or the channel is replaced. An
// empty list gives null.
UVVert* Mesh::mapVerts(int mp) {
    MeshMap& m = Map(mp);
    return m.tv.empty() ? nullptr : m.tv.data();
}

TVFace* Mesh::mapFaces(int mp) {
    MeshMap& m = Map(mp);
    return m.tf.empty() ? nullptr : m.tf.data();
}

void Mesh::setMapVert(int mp, int i, const UVVert& v) {
    MeshMap& m = Map(mp);
    if (i >= 0 && i < m.getNumVerts())
        m.tv[static_cast<std::size_t>(i)] = v;
}

void Mesh::SpecifyNormals() {
    // Existing normals are left untouched. New ones get a normal face per mesh face, the size
    // ResizeFaceArrays and CompactFaces then maintain.
    if (!normalSpec_) {
        normalSpec_ = std::make_unique<MeshNormalSpec>(this);
        normalSpec_->faces_.resize(faces.size());
    }
}

void Mesh::ClearSpecifiedNormals() { normalSpec_.reset(); }

void Mesh::setVDataSupport(int chan, BOOL support) {
    if (chan < 0 || chan >= MAX_VERTDATA)
        return;
    if (support) {
        // Creates the channel or finds the existing one, whose values are kept; entries added to
        // reach the vertex count are 0.
        auto& v = vdata_[chan];
        v.resize(verts.size(), 0.0f);
    } else {
        vdata_.erase(chan);
    }
}

BOOL Mesh::vDataSupport(int chan) const { return vdata_.count(chan) ? TRUE : FALSE; }

float* Mesh::vertexFloat(int chan) {
    auto it = vdata_.find(chan);
    if (it == vdata_.end() || it->second.empty())
        return nullptr;
    return it->second.data();
}

Box3 Mesh::getBoundingBox(const Matrix3* tm) const {
    Box3 b;
    // Each vertex is transformed before the box grows, so the result fits the mesh in the target
    // space more closely than a transformed box would. Without vertices the default box comes
    // back.
    for (const auto& p : verts)
        b += tm ? (p * *tm) : p;
    return b;
}

Point3 Mesh::FaceNormal(int f, bool normalize) const {
    if (f < 0 || static_cast<std::size_t>(f) >= faces.size())
        return Point3();
    const Face& fc = faces[static_cast<std::size_t>(f)];
    const std::size_t n = verts.size();
    if (fc.v[0] >= n || fc.v[1] >= n || fc.v[2] >= n)
        return Point3();
    const Point3& a = verts[fc.v[0]];
    // The cross product follows the corner order: corners running counter-clockwise as seen by the
    // viewer give a normal towards the viewer. Unnormalized, its length is twice the triangle's
    // area.
    Point3 nrm = (verts[fc.v[1]] - a) ^ (verts[fc.v[2]] - a);
    return normalize ? nrm.Normalize() : nrm;
}

Point3 Mesh::FaceCenter(int f) const {
    if (f < 0 || static_cast<std::size_t>(f) >= faces.size())
        return Point3();
    const Face& fc = faces[static_cast<std::size_t>(f)];
    Point3 c;
    for (int k = 0; k < 3; ++k)
        if (fc.v[k] < verts.size())
            c += verts[fc.v[k]];
    return c / 3.0f;
}

// ---- clean-up ----

void Mesh::CompactFaces(const std::vector<bool>& keep) {
    const std::size_t n = faces.size();
    std::size_t j = 0;
    auto compactMap = [&](MeshMap& m) {
        // A channel whose count differs from the faces has no one-to-one relation to them, so it
        // is left as it is.
        if (m.tf.size() != n)
            return;
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (keep[i])
                m.tf[k++] = m.tf[i];
        m.tf.resize(k);
    };
    for (auto& m : maps_)
        compactMap(m);
    for (auto& m : hidden_)
        compactMap(m);
    if (normalSpec_ && normalSpec_->faces_.size() == n) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (keep[i])
                normalSpec_->faces_[k++] = normalSpec_->faces_[i];
        normalSpec_->faces_.resize(k);
    }
    BitArray fs(0), es(0);
    std::size_t kept = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    fs.SetSize(static_cast<int>(kept));
    es.SetSize(static_cast<int>(3 * kept));
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i])
            continue;
        faces[j] = faces[i];
        fs.Set(static_cast<int>(j), faceSel[static_cast<int>(i)]);
        for (int e = 0; e < 3; ++e)
            es.Set(static_cast<int>(3 * j) + e, edgeSel[static_cast<int>(3 * i) + e]);
        if (faceNormals_.size() == n)
            faceNormals_[j] = faceNormals_[i];
        ++j;
    }
    faces.resize(j);
    // The size is still the old one here, so this repeats the test of the loop. Normals that
    // didn't match the faces are discarded.
    if (faceNormals_.size() == n)
        faceNormals_.resize(j);
    else
        faceNormals_.clear();
    faceSel = fs;
    edgeSel = es;
    rVerts_.clear();
}

// Deletes the faces set in the bit array. If isoVert is given, it receives every vertex that no
// remaining face uses, including those that were already unused before; the vertices themselves
// stay and can be passed to DeleteVertSet.
void Mesh::DeleteFaceSet(const BitArray& set, BitArray* isoVert) {
    std::vector<bool> keep(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i)
        keep[i] = !set[static_cast<int>(i)];
    CompactFaces(keep);
    if (isoVert) {
        isoVert->SetSize(getNumVerts());
        isoVert->SetAll();
        for (const Face& f : faces)
            for (DWORD v : f.v)
                if (v < verts.size())
                    isoVert->Clear(static_cast<int>(v));
    }
}

BOOL Mesh::RemoveDegenerateFaces() {
    std::vector<bool> keep(faces.size(), true);
    bool any = false;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        // Compares indices, not positions: {4, 4, 7} goes, while a face with two different
        // vertices at the same place stays.
        if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[0] == f.v[2]) {
            keep[i] = false;
            any = true;
        }
    }
    if (any)
        CompactFaces(keep);
    return any ? TRUE : FALSE;
}

// Drops faces with a vertex or map vertex index out of range. A used channel with matching map
// faces but no map vertices makes every face illegal, since any index is >= 0, so fill the map
// vertices before calling this.
BOOL Mesh::RemoveIllegalFaces() {
    std::vector<bool> keep(faces.size(), true);
    bool any = false;
    const std::size_t nv = verts.size();
    // Only the maps in use with a face for each face are checked: most of
    // the channels are unused, and were looked at for every face.
    std::vector<const MeshMap*> checked;
    auto check = [&](const MeshMap& m) {
        if (m.used && m.tf.size() == faces.size())
            checked.push_back(&m);
    };
    for (const auto& m : maps_)
        check(m);
    for (const auto& m : hidden_)
        check(m);
    auto mapBad = [&](const MeshMap& m, std::size_t i) {
        const TVFace& t = m.tf[i];
        return t.t[0] >= m.tv.size() || t.t[1] >= m.tv.size() || t.t[2] >= m.tv.size();
    };
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        bool bad = f.v[0] >= nv || f.v[1] >= nv || f.v[2] >= nv;
        for (const MeshMap* m : checked)
            bad = bad || mapBad(*m, i);
        if (bad) {
            keep[i] = false;
            any = true;
        }
    }
    if (any)
        CompactFaces(keep);
    return any ? TRUE : FALSE;
}

// Deletes the marked vertices and each face that uses one, then renumbers the rest. Deleting 1 and
// 3 out of five gives remap = {0, -1, 1, -1, 2}, so a face {0, 2, 4} becomes {0, 1, 2}.
void Mesh::DeleteVertSet(const BitArray& set) {
    const std::size_t nv = verts.size();
    std::vector<int> remap(nv, -1);
    int j = 0;
    for (std::size_t i = 0; i < nv; ++i)
        if (!set[static_cast<int>(i)])
            remap[i] = j++;
    std::vector<bool> keep(faces.size(), true);
    bool anyFace = false;
    for (std::size_t i = 0; i < faces.size(); ++i)
        for (DWORD v : faces[i].v)
            if (v >= nv || remap[v] < 0) {
                keep[i] = false;
                anyFace = true;
            }
    // Has to precede the renumbering: the remaining faces hold only indices below nv with a valid
    // remap entry, so the lookup below can't run out of range or store -1.
    if (anyFace)
        CompactFaces(keep);
    for (Face& f : faces)
        for (DWORD& v : f.v)
            v = static_cast<DWORD>(remap[v]);
    BitArray vs(j);
    for (std::size_t i = 0; i < nv; ++i) {
        if (remap[i] < 0)
            continue;
        // remap[i] is never above i, so moving upwards through the vertices overwrites only slots
        // already dealt with.
        verts[static_cast<std::size_t>(remap[i])] = verts[i];
        vs.Set(remap[i], vertSel[static_cast<int>(i)]);
        for (auto& [c, v] : vdata_)
            if (v.size() == nv)
                v[static_cast<std::size_t>(remap[i])] = v[i];
    }
    verts.resize(static_cast<std::size_t>(j));
    for (auto& [c, v] : vdata_)
        v.resize(static_cast<std::size_t>(j), 0.0f);
    vertSel = vs;
    rVerts_.clear();
}

void Mesh::DeleteIsoVerts() {
    // Starts with every vertex marked and clears those a face refers to; what remains set is
    // unused.
    BitArray iso(getNumVerts());
    iso.SetAll();
    for (const Face& f : faces)
        for (DWORD v : f.v)
            if (v < verts.size())
                iso.Clear(static_cast<int>(v));
    if (iso.NumberSet())
        DeleteVertSet(iso);
}

// ---- primitives ----

void BuildBoxMesh(Mesh& mesh, float length, float width, float height) {
    // Width runs along x and length along y, both centred on the origin, while the base lies at z
    // = 0. In the vertex number, bit 0 means +x, bit 1 +y and bit 2 the top, so 5 is (x, -y,
    // height).
    const float x = width * 0.5f, y = length * 0.5f;
    mesh.setNumVerts(8);
    mesh.setVert(0, -x, -y, 0);
    mesh.setVert(1, x, -y, 0);
    mesh.setVert(2, -x, y, 0);
    mesh.setVert(3, x, y, 0);
    mesh.setVert(4, -x, -y, height);
    mesh.setVert(5, x, -y, height);
    mesh.setVert(6, -x, y, height);
    mesh.setVert(7, x, y, height);
    // Two triangles per side, ordered bottom, top, -y, +x, +y, -x, and wound so that normals point
    // outwards for positive sizes. Each triangle's third edge is the diagonal it shares with its
    // partner, which is why that edge is hidden below.
    static const int f[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                 {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
    mesh.setNumFaces(12);
    for (int i = 0; i < 12; ++i) {
        Face& fc = mesh.faces[static_cast<std::size_t>(i)];
        fc.setVerts(f[i]);
        fc.setEdgeVisFlags(1, 1, 0);
        // Each side has its own smoothing bit, so the box edges stay sharp: faces 0 and 1 get 1 <<
        // 1 and material 0, faces 10 and 11 get 1 << 6 and material 5.
        fc.setSmGroup(1u << (i / 2 + 1));
        fc.setMatID(static_cast<MtlID>(i / 2));
    }
}

void BuildSphereMesh(Mesh& mesh, float radius, int segments, BOOL smooth) {
    segments = std::clamp(segments, 4, 200);
    const int rings = segments / 2;
    // Two poles plus rings - 1 circles of segments vertices. With 8 segments there are 4 rings,
    // hence 2 + 3 * 8 = 26 vertices: top 0, circles 1 to 24, bottom 25.
    const int nv = 2 + (rings - 1) * segments;
    mesh.setNumVerts(nv);
    mesh.setVert(0, 0, 0, radius);
    const float pi = 3.14159265358979f;
    int k = 1;
    for (int r = 1; r < rings; ++r) {
        float phi = pi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            float th = 2 * pi * static_cast<float>(s) / static_cast<float>(segments);
            mesh.setVert(k++, radius * std::sin(phi) * std::cos(th), radius * std::sin(phi) * std::sin(th),
                         radius * std::cos(phi));
        }
    }
    mesh.setVert(k, 0, 0, -radius);
    const int bottom = k;
    std::vector<Face> faces;
    faces.reserve(static_cast<std::size_t>(2 * segments * (rings - 1)));
    auto add = [&](int a, int b, int c) {
        // One shared smoothing group rounds the whole sphere; 0 leaves it faceted.
        Face f;
        f.setVerts(static_cast<DWORD>(a), static_cast<DWORD>(b), static_cast<DWORD>(c));
        f.setSmGroup(smooth ? 1u : 0u);
        faces.push_back(f);
    };
    for (int s = 0; s < segments; ++s)
        add(0, 1 + s, 1 + (s + 1) % segments);
    // Joins neighbouring circles with two triangles per segment. For 8 segments this runs twice
    // and adds 32 faces, which with 8 at each pole makes the 48 reserved. For 4 segments there is
    // one circle and the loop is skipped.
    for (int r = 0; r + 1 < rings - 1; ++r) {
        int a0 = 1 + r * segments, b0 = 1 + (r + 1) * segments;
        for (int s = 0; s < segments; ++s) {
            int s1 = (s + 1) % segments;
            add(a0 + s, b0 + s, b0 + s1);
            add(b0 + s1, a0 + s1, a0 + s);
        }
    }
    int last = 1 + (rings - 2) * segments;
    for (int s = 0; s < segments; ++s)
        add(bottom, last + (s + 1) % segments, last + s);
    // Sizes the selection, map and normal arrays to the new count first; the list moved in
    // afterwards has that same length, so they stay parallel.
    mesh.setNumFaces(static_cast<int>(faces.size()));
    mesh.faces = std::move(faces);
}
