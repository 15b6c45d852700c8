// Triangle meshes.
//
// A Mesh holds vertices and faces (three vertex indices, smoothing-group
// bits, a material id, edge visibility and a hidden flag), map channels
// (channel 1 is the texture channel, 0 the vertex colours, -1 and -2 the
// hidden illumination and alpha channels; each has its own vertices and one
// map face per face), specified normals (MeshNormalSpec: normals per face
// corner, as imported files give them), render normals built from the
// smoothing groups, tangent frames (TANGENT_CHANNEL, BINORMAL_CHANNEL),
// selections (vertex, face, edge), the selection level,
// display flags and per-vertex float data channels.
//
// Algorithms (each safe on any input: out-of-range indices are never
// followed):
//  - buildNormals / checkNormals: face normals and per-vertex render normals,
//    one per set of faces that share smoothing groups at the vertex (the
//    faces' normals weighted by their angles at the vertex);
//  - AutoSmooth: smoothing groups from the angle between adjacent faces;
//  - RemoveDegenerateFaces / RemoveIllegalFaces;
//  - MeshDelta::WeldByThreshold + Apply: merges vertices within a distance,
//    with a spatial hash (expected linear time).
// Removing faces keeps every per-face array in step: map faces, specified
// normal faces, face selection, edge selection.
#pragma once

#include "host/BitArray.h"
#include "host/MaxTypes.h"
#include "host/Point3.h"

#include <map>
#include <memory>
#include <vector>

using MtlID = WORD;
using UVVert = Point3;
using VertColor = Point3;

// Face flags.
inline constexpr DWORD EDGE_A = 1u << 0;
inline constexpr DWORD EDGE_B = 1u << 1;
inline constexpr DWORD EDGE_C = 1u << 2;
inline constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
inline constexpr DWORD FACE_HIDDEN = 1u << 5;
inline constexpr DWORD FACE_WORK = 1u << 7;
inline constexpr int EDGE_INVIS = 0;
inline constexpr int EDGE_VIS = 1;

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0;
    DWORD flags = EDGE_ALL;
    MtlID matID = 0;

    void setVerts(DWORD a, DWORD b, DWORD c) {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    void setVerts(const int* p) {
        setVerts(static_cast<DWORD>(p[0]), static_cast<DWORD>(p[1]), static_cast<DWORD>(p[2]));
    }
    DWORD getVert(int i) const { return v[i]; }
    DWORD* getAllVerts() { return v; }
    void setSmGroup(DWORD g) { smGroup = g; }
    DWORD getSmGroup() const { return smGroup; }
    void setMatID(MtlID id) { matID = id; }
    MtlID getMatID() const { return matID; }
    // Visibility of the edges from corner 0, 1 and 2 (EDGE_VIS / EDGE_INVIS).
    void setEdgeVisFlags(int va, int vb, int vc);
    void setEdgeVis(int edge, int visFlag);
    int getEdgeVis(int edge) const { return (flags & (EDGE_A << edge)) ? EDGE_VIS : EDGE_INVIS; }
    void Hide() { flags |= FACE_HIDDEN; }
    void Show() { flags &= ~FACE_HIDDEN; }
    void SetHide(bool hide) { hide ? Hide() : Show(); }
    BOOL Hidden() const { return (flags & FACE_HIDDEN) ? TRUE : FALSE; }
    DWORD getFlags() const { return flags; }
    // Index (0..2) of vertex vi in this face, or -1.
    int getVertIndex(DWORD vi) const;
    bool operator==(const Face& o) const {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && smGroup == o.smGroup && flags == o.flags &&
               matID == o.matID;
    }
};

class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) {
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
    void setTVerts(const int* p) {
        setTVerts(static_cast<DWORD>(p[0]), static_cast<DWORD>(p[1]), static_cast<DWORD>(p[2]));
    }
    DWORD getTVert(int i) const { return t[i]; }
    DWORD* getAllTVerts() { return t; }
    bool operator==(const TVFace& o) const { return t[0] == o.t[0] && t[1] == o.t[1] && t[2] == o.t[2]; }
};

// Map channels.
inline constexpr int MAX_MESHMAPS = 100;
inline constexpr int NUM_HIDDENMAPS = 2;
inline constexpr int MAP_SHADING = -1;
inline constexpr int MAP_ALPHA = -2;
inline constexpr int VERTEX_COLOR_CHANNEL = 0;
inline constexpr int TEXTURE_CHANNEL = 1;
// The tangent frames a file gave its vertices (the game's tangent and
// binormal, per face corner), kept in the last two channels so that they
// reach a scene file and can be exported again as they were.
inline constexpr int TANGENT_CHANNEL = MAX_MESHMAPS - 2;
inline constexpr int BINORMAL_CHANNEL = MAX_MESHMAPS - 1;

class MeshMap {
public:
    bool used = false;
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;
    int getNumVerts() const { return static_cast<int>(tv.size()); }
    int getNumFaces() const { return static_cast<int>(tf.size()); }
    BOOL IsUsed() const { return used ? TRUE : FALSE; }
    void Clear() {
        used = false;
        tv.clear();
        tf.clear();
    }
    bool operator==(const MeshMap& o) const { return used == o.used && tv == o.tv && tf == o.tf; }
};

// Render normals.
inline constexpr DWORD NORCT_MASK = 0x000000ff;
inline constexpr DWORD SPECIFIED_NORMAL = 0x00004000;

class RNormal {
public:
    Point3 normal;
    DWORD smGroup = 0;
    MtlID mtlIndex = 0;
    const Point3& getNormal() const { return normal; }
    void setNormal(const Point3& n) { normal = n; }
    DWORD getSmGroup() const { return smGroup; }
    void setSmGroup(DWORD g) { smGroup = g; }
    MtlID getMtlIndex() const { return mtlIndex; }
};

class RVertex {
public:
    // Low 8 bits: number of normals; SPECIFIED_NORMAL: one specified normal.
    DWORD rFlags = 0;
    // The normal when there is one.
    RNormal rn;
    // The normals when there are more than one.
    std::vector<RNormal> ern;
    int NumNormals() const { return static_cast<int>(rFlags & NORCT_MASK); }
};

// Specified ("explicit") normals: a list of normals and, per face, the
// normal id of each corner.
class Mesh;

class MeshNormalFace {
public:
    int normID[3] = {-1, -1, -1};
    bool specified[3] = {false, false, false};
    void SpecifyNormalID(int corner, int id) {
        normID[corner] = id;
        specified[corner] = true;
    }
    void SetNormalID(int corner, int id) { normID[corner] = id; }
    int GetNormalID(int corner) const { return normID[corner]; }
    int* GetNormalIDArray() { return normID; }
    void SetSpecified(int corner, bool on = true) { specified[corner] = on; }
    bool GetSpecified(int corner) const { return specified[corner]; }
    void SpecifyAll(bool on = true) { specified[0] = specified[1] = specified[2] = on; }
    void Clear() { *this = MeshNormalFace(); }
    bool operator==(const MeshNormalFace& o) const {
        for (int c = 0; c < 3; ++c)
            if (normID[c] != o.normID[c] || specified[c] != o.specified[c])
                return false;
        return true;
    }
};

class MeshNormalSpec {
public:
    MeshNormalSpec() = default;
    explicit MeshNormalSpec(Mesh* parent) : parent_(parent) {}

    void ClearAndFree() {
        faces_.clear();
        normals_.clear();
        explicit_.SetSize(0);
    }
    void SetParent(Mesh* m) { parent_ = m; }
    Mesh* GetParent() const { return parent_; }

    void SetNumFaces(int n);
    int GetNumFaces() const { return static_cast<int>(faces_.size()); }
    void SetNumNormals(int n);
    int GetNumNormals() const { return static_cast<int>(normals_.size()); }
    Point3& Normal(int i) { return normals_[static_cast<std::size_t>(i)]; }
    const Point3& Normal(int i) const { return normals_[static_cast<std::size_t>(i)]; }
    Point3* GetNormalArray() { return normals_.data(); }
    MeshNormalFace& Face(int i) { return faces_[static_cast<std::size_t>(i)]; }
    const MeshNormalFace& Face(int i) const { return faces_[static_cast<std::size_t>(i)]; }
    MeshNormalFace* GetFaceArray() { return faces_.data(); }
    void SetNormalExplicit(int i, bool on) { explicit_.Set(i, on ? 1 : 0); }
    bool GetNormalExplicit(int i) const { return explicit_[i] != 0; }
    void SetAllExplicit(bool on = true);

    // The normal of a face corner: its normal id's normal, or the zero vector
    // when the id is missing or out of range.
    Point3 GetNormal(int face, int corner) const;
    // Gives a face corner a normal of its own (a new normal, specified).
    void SetNormal(int face, int corner, const Point3& n);

    // Brings the specified normals up to date with their mesh: the face count
    // follows the mesh; corners without a valid normal get the render normal
    // of the mesh (from its smoothing groups), as a new non-explicit normal.
    void CheckNormals();
    // Whether every corner of every face has a valid normal id.
    bool IsComplete() const;

    bool operator==(const MeshNormalSpec& o) const {
        return faces_ == o.faces_ && normals_ == o.normals_ && explicit_ == o.explicit_;
    }

private:
    friend class Mesh;
    Mesh* parent_ = nullptr;
    std::vector<MeshNormalFace> faces_;
    std::vector<Point3> normals_;
    BitArray explicit_;
};

// Selection levels and display flags.
inline constexpr DWORD MESH_OBJECT = 1;
inline constexpr DWORD MESH_VERTEX = 2;
inline constexpr DWORD MESH_EDGE = 3;
inline constexpr DWORD MESH_FACE = 4;
inline constexpr DWORD DISP_VERTTICKS = 0x0001;
inline constexpr DWORD DISP_SELVERTS = 0x0400;
inline constexpr DWORD DISP_SELFACES = 0x0800;
inline constexpr DWORD DISP_SELEDGES = 0x1000;
inline constexpr DWORD DISP_SELPOLYS = 0x2000;
// Vertex data channels.
inline constexpr int VDATA_SELECT = 0;
inline constexpr int VDATA_WEIGHT = 1;
inline constexpr int MAX_VERTDATA = 100;

class Box3 {
public:
    Point3 pmin{1e30f, 1e30f, 1e30f};
    Point3 pmax{-1e30f, -1e30f, -1e30f};
    bool IsEmpty() const { return pmin.x > pmax.x; }
    void Init() { *this = Box3(); }
    Box3& operator+=(const Point3& p);
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    Point3 Width() const { return pmax - pmin; }
};

class Mesh {
public:
    Mesh();
    Mesh(const Mesh& o);
    Mesh& operator=(const Mesh& o);
    Mesh(Mesh&&) noexcept;
    Mesh& operator=(Mesh&&) noexcept;
    ~Mesh();

    // Vertices and faces. Resizing with keep keeps the first elements; new
    // faces are (0, 0, 0) with all edges visible, smoothing group 0 and
    // material id 0. Resizing the faces resizes every map channel's faces,
    // the specified normals' faces and the face and edge selections too.
    BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumVerts() const { return static_cast<int>(verts.size()); }
    void setVert(int i, const Point3& p) { verts[static_cast<std::size_t>(i)] = p; }
    void setVert(int i, float x, float y, float z) { setVert(i, Point3(x, y, z)); }
    Point3& getVert(int i) { return verts[static_cast<std::size_t>(i)]; }
    const Point3& getVert(int i) const { return verts[static_cast<std::size_t>(i)]; }
    Point3* getVertPtr(int i) { return &verts[static_cast<std::size_t>(i)]; }
    BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
    int getNumFaces() const { return static_cast<int>(faces.size()); }
    MtlID getFaceMtlIndex(int f) const { return faces[static_cast<std::size_t>(f)].matID; }
    void setFaceMtlIndex(int f, MtlID id) { faces[static_cast<std::size_t>(f)].matID = id; }

    // The texture channel (map channel 1).
    BOOL setNumTVerts(int n, BOOL keep = FALSE);
    int getNumTVerts() const { return getNumMapVerts(TEXTURE_CHANNEL); }
    void setTVert(int i, const UVVert& p) { Map(TEXTURE_CHANNEL).tv[static_cast<std::size_t>(i)] = p; }
    void setTVert(int i, float u, float v, float w) { setTVert(i, UVVert(u, v, w)); }
    UVVert getTVert(int i) const;
    BOOL setNumTVFaces(int n, BOOL keep = FALSE, int oldCt = 0);
    int getNumTVFaces() const { return getNumMapFaces(TEXTURE_CHANNEL); }
    TVFace& tvFace(int i) { return Map(TEXTURE_CHANNEL).tf[static_cast<std::size_t>(i)]; }
    const TVFace& tvFace(int i) const { return Map(TEXTURE_CHANNEL).tf[static_cast<std::size_t>(i)]; }

    // Map channels -2 .. MAX_MESHMAPS-1.
    void setNumMaps(int n, BOOL keep = FALSE);
    int getNumMaps() const { return static_cast<int>(maps_.size()); }
    BOOL mapSupport(int mp) const;
    // Switches a channel on (keeping what it holds) or off (clearing it).
    void setMapSupport(int mp, BOOL support = TRUE);
    void setNumMapVerts(int mp, int n, BOOL keep = FALSE);
    int getNumMapVerts(int mp) const;
    void setNumMapFaces(int mp, int n, BOOL keep = FALSE, int oldCt = 0);
    int getNumMapFaces(int mp) const;
    UVVert* mapVerts(int mp);
    TVFace* mapFaces(int mp);
    void setMapVert(int mp, int i, const UVVert& v);
    // The channel (created empty, switched off, on first use of a valid
    // channel). An invalid channel number gives a scratch channel that is
    // never stored.
    MeshMap& Map(int mp);
    const MeshMap& Map(int mp) const;
    // The channel whose colours the viewport shows (0 by default).
    void setVCDisplayData(int mapChan, VertColor* vc = nullptr, TVFace* tvf = nullptr) { curVCChan_ = mapChan; }
    int getVCDisplayChannel() const { return curVCChan_; }

    // Specified normals.
    // Makes the mesh keep specified normals (creates an empty set).
    void SpecifyNormals();
    void ClearSpecifiedNormals();
    // Null when the mesh keeps none.
    MeshNormalSpec* GetSpecifiedNormals() { return normalSpec_.get(); }
    const MeshNormalSpec* GetSpecifiedNormals() const { return normalSpec_.get(); }

    // Render normals: face normals and per-vertex normals from the
    // smoothing groups (see the file comment). checkNormals rebuilds them.
    void buildNormals();
    void checkNormals(BOOL illum);
    int numRVerts() const { return static_cast<int>(rVerts_.size()); }
    RVertex& getRVert(int i) { return rVerts_[static_cast<std::size_t>(i)]; }
    const RVertex& getRVert(int i) const { return rVerts_[static_cast<std::size_t>(i)]; }
    RVertex* getRVertPtr(int i) { return &rVerts_[static_cast<std::size_t>(i)]; }
    // Unit face normal (zero for a face of zero area); valid after buildNormals.
    const Point3& getFaceNormal(int f) const { return faceNormals_[static_cast<std::size_t>(f)]; }
    void setFaceNormal(int f, const Point3& n) { faceNormals_[static_cast<std::size_t>(f)] = n; }
    // The vertex's single render normal (the first when it has several).
    Point3 getNormal(int v) const;
    // The render normal of a corner: the normal of the corner's vertex for
    // the face's smoothing groups, or the face normal.
    Point3 getCornerNormal(int face, int corner) const;
    // The render normal of every face corner (at 3 f + c), as getCornerNormal
    // gives it after buildNormals, computed without changing the mesh (for a
    // mesh that is only read, e.g. a scene's while it is written).
    void RenderCornerNormals(std::vector<Point3>& out) const;
    // When every face is smoothed, each vertex's faces share one set of
    // smoothing bits and no vertex carries a specified normal (a smooth
    // mesh, a sphere), every corner of a vertex has the same render normal:
    // those normals by vertex (zero for a vertex of no face), true; else
    // false. RenderCornerNormals gives the same normals at the corners.
    bool RenderVertexNormals(std::vector<Point3>& out) const;
    // Unit normal of a face computed from its vertices now.
    Point3 FaceNormal(int f, bool normalize = true) const;
    Point3 FaceCenter(int f) const;
    // The angle (radians) of face f at its vertex v (0 when v is not a
    // corner of f or the corner is degenerate).
    float CornerAngle(int f, DWORD v) const;

    // Smoothing groups by angle (radians): adjacent faces (sharing an edge)
    // whose normals differ by less than angle end up sharing a group, the
    // others never. With useSel only selected faces change.
    void AutoSmooth(float angle, BOOL useSel = FALSE, BOOL preventIndirectSmoothing = FALSE);

    // Clean-up; each returns whether faces were removed.
    // Faces with two or three equal vertex indices.
    BOOL RemoveDegenerateFaces();
    // Faces that name a vertex (or a map vertex of a used channel) that does
    // not exist.
    BOOL RemoveIllegalFaces();
    // Removes the faces whose bit is set (keeping every per-face array in step).
    void DeleteFaceSet(const BitArray& set, BitArray* isoVert = nullptr);
    // Removes the vertices whose bit is set and every face that uses one.
    void DeleteVertSet(const BitArray& set);
    // Removes vertices no face uses.
    void DeleteIsoVerts();

    // Selections.
    BitArray vertSel;
    BitArray faceSel;
    BitArray edgeSel; // 3 bits per face
    DWORD selLevel = MESH_OBJECT;
    BitArray& VertSel() { return vertSel; }
    BitArray& FaceSel() { return faceSel; }
    BitArray& EdgeSel() { return edgeSel; }

    // Display flags.
    void SetDispFlag(DWORD f) { dispFlags_ |= f; }
    DWORD GetDispFlag(DWORD f) const { return dispFlags_ & f; }
    void ClearDispFlag(DWORD f) { dispFlags_ &= ~f; }
    DWORD GetDispFlags() const { return dispFlags_; }
    void SetDispFlags(DWORD f) { dispFlags_ = f; }

    // Per-vertex float data channels (VDATA_SELECT: soft selection weights).
    void setVDataSupport(int chan, BOOL support = TRUE);
    BOOL vDataSupport(int chan) const;
    float* vertexFloat(int chan);
    const std::map<int, std::vector<float>>& VData() const { return vdata_; }

    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;
    // Geometry caches are rebuilt on demand; kept for callers.
    void InvalidateGeomCache() {}
    void InvalidateTopologyCache() {}
    void FreeAll();
    void DeepCopy(const Mesh* from, DWORD channels) {
        if (from && from != this)
            *this = *from;
    }

    std::vector<Point3> verts;
    std::vector<Face> faces;

private:
    void ResizeFaceArrays(int n, bool keep);
    // Removes faces by a keep map (new index of each kept face).
    void CompactFaces(const std::vector<bool>& keep);
    std::vector<MeshMap> maps_;      // channels 0 .. n-1
    MeshMap hidden_[NUM_HIDDENMAPS]; // channels -1, -2
    std::unique_ptr<MeshNormalSpec> normalSpec_;
    std::vector<RVertex> rVerts_;
    std::vector<Point3> faceNormals_;
    std::map<int, std::vector<float>> vdata_;
    DWORD dispFlags_ = 0;
    int curVCChan_ = 0;
};

// A set of changes to a mesh; here, the vertex weld.
class MeshDelta {
public:
    MeshDelta() = default;
    explicit MeshDelta(const Mesh& m) : numVerts_(m.getNumVerts()) {}
    void InitToMesh(const Mesh& m) {
        numVerts_ = m.getNumVerts();
        remap_.clear();
    }
    // Plans the weld of the vertices of vset (all when the set is smaller
    // than the mesh's vertex count and empty) whose distance is at most
    // thresh: every group of vertices linked by such distances becomes one
    // vertex at the group's average position. Returns whether any vertex
    // is welded. With `kinds` (one number per vertex), only vertices of the
    // same kind weld (a skinned mesh's vertices of different weights stay
    // apart).
    BOOL WeldByThreshold(Mesh& m, const BitArray& vset, float thresh,
                         const std::vector<std::uint32_t>* kinds = nullptr);
    // Applies the plan: faces are renumbered, faces that became degenerate
    // are removed, the welded-away vertices are removed (the survivor of a
    // group is its lowest index; vertex order is kept).
    void Apply(Mesh& m);
    // The planned target of each vertex (itself when not welded).
    const std::vector<int>& Remap() const { return remap_; }

private:
    int numVerts_ = 0;
    std::vector<int> remap_;
    std::vector<Point3> targets_;
};

// A new mesh of a box of the given size centred on the origin in x and y,
// standing on z = 0 (12 faces, one smoothing group per side), for tests and
// the host's box primitive.
void BuildBoxMesh(Mesh& mesh, float length, float width, float height);
// A sphere mesh (latitude/longitude), for the sphere primitive's world state.
void BuildSphereMesh(Mesh& mesh, float radius, int segments, BOOL smooth);
