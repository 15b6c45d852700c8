// Shared pieces of the scene <-> glTF mapping (GltfExport.cpp, GltfImport.cpp,
// GltfMesh.cpp, GltfTransforms.cpp), described in docs/gltf-mapping.md.
#pragma once

#include "gltf/GltfDocument.h"

#include "host/Mesh.h"
#include "host/Point3.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::gltf {

// A number from JSON that a file wrote: the fallback when it is missing,
// not a number, or outside the range of T (never an undefined conversion).
template <class T>
T Num(const Json& j, T fallback) {
    if (!j.is_number())
        return fallback;
    const double d = j.get<double>();
    if (!std::isfinite(d))
        return fallback;
    if constexpr (std::is_integral_v<T>) {
        if (d < double(std::numeric_limits<T>::lowest()) || d > double(std::numeric_limits<T>::max()))
            return fallback;
        if (j.is_number_unsigned())
            return T(j.get<std::uint64_t>());
        if (j.is_number_integer())
            return T(j.get<std::int64_t>());
        return T(d);
    } else {
        if (std::abs(d) > double(std::numeric_limits<T>::max()))
            return fallback;
        return T(d);
    }
}
template <class T>
T NumAt(const Json& object, const char* key, T fallback) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it == object.end() ? fallback : Num(*it, fallback);
}
inline bool BoolAt(const Json& object, const char* key, bool fallback) {
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>();
    return it->is_number() ? Num(*it, 0.0) != 0.0 : fallback;
}

// Axes: the host is Z-up, glTF Y-up. (x, y, z) -> (x, z, -y); both ways are
// exact in floating point (a swap and a negation).
inline Point3 ToGltf(const Point3& p) { return {p.x, p.z, -p.y}; }
inline Point3 FromGltf(const Point3& p) { return {p.x, -p.z, p.y}; }
inline Point3 FromGltf(float x, float y, float z) { return {x, -z, y}; }

// A host matrix (row vectors, p * M) as a glTF column-major 4x4 in glTF
// axes, and back. Exact: only moves and negates entries.
std::array<double, 16> MatrixToGltf(const Matrix3& m);
Matrix3 MatrixFromGltf(const std::array<double, 16>& g);

// Accessors from host arrays.
int AddFloats(Document& d, std::vector<float> values, int components, int target = 0, bool minMax = false);
int AddInts(Document& d, std::vector<std::uint32_t> values, int components, int target = 0,
            int componentType = kUnsignedInt);

// ---- meshes ----

// The viewer's form of a mesh: one primitive per material id present, with
// positions, per-corner normals (specified, else from smoothing groups),
// texture coordinates, vertex colours with alpha. materialFor gives the
// glTF material of a material id (-1 for none). Appends the primitives to
// out; none when the mesh has no faces.
// hostVerts (when given) gets, per primitive, the host vertex of each glTF vertex.
// meshExtras (when given) gets the faces' order where grouping them by
// material changes it (kFaceOrderKey), which MeshFromPrimitives restores.
// shapeNormals (when given) carries the render normals by vertex between
// meshes of one shape at different scales (spheres of one segment count
// and smoothing): when it holds one normal a vertex they are used instead
// of computing them again, else it gets the ones computed.
void MeshToPrimitives(const Mesh& mesh, Document& d, const std::function<int(MtlID)>& materialFor,
                      std::vector<std::vector<std::uint32_t>>* hostVerts, std::vector<Primitive>& out,
                      Json* meshExtras = nullptr, std::vector<Point3>* shapeNormals = nullptr);

// The start of the generator our own files name; a file from anywhere else
// may hold rounded normals (see MeshFromPrimitives).
inline constexpr const char* kOwnGenerator = "Tarnwick ";
// Largest difference, per component, of two unit vectors (normals,
// tangents) at one position that an editor's rounding makes of one.
inline constexpr float kEditorRounding = 5e-4f;

// Mesh extras key: runs of (primitive, face count) in the host's face order.
inline constexpr const char* kFaceOrderKey = "tarnwick_faceOrder";

// A mesh from glTF primitives: positions welded where they are equal,
// texture coordinates, colours and normals kept per corner (normals as
// specified normals), one material id per primitive (matIds[i]), texture
// coordinates mapped by uvAffine[i] when given (a KHR_texture_transform:
// u' = a0 u + a1 v + a2, v' = a3 u + a4 v + a5 in glTF texture space).
// TANGENT gives the tangent channels (the binormal is normal x tangent,
// times w); without it, _TARNWICK_TANGENT (x, y, z) and _TARNWICK_TANGENT_W
// (w), as Blender writes the frames the add-on keeps. In a file another program wrote, the normals and tangents at one
// position that differ by at most kEditorRounding become one value.
// Smoothing groups are given by AutoSmooth. False with the reason for
// primitives it cannot use.
bool MeshFromPrimitives(const Document& d, const MeshEntry& gm, const std::vector<MtlID>& matIds,
                        const std::vector<std::optional<std::array<double, 6>>>& uvAffine, ::Mesh& mesh,
                        std::vector<int>* vertexOfGltfVertex, std::string& why);

// A host rotation key as a glTF rotation quaternion (x, y, z, w), and back.
// The host's matrix of q turns points by conjugate(q) (host/Point3.h);
// glTF's quaternion turns them by itself: r is -conjugate(q), the same
// rotation, with its axis in glTF axes. The sign is the one the host's keys
// have for the quaternion a file gave (the Granny import keys (x, y, z, -w)
// of the file's), so that the glTF keys carry the file's values, sign
// included. Exact (moves and negations only).
inline std::array<float, 4> QuatToGltf(const Quat& q) { return {q.x, q.z, -q.y, -q.w}; }
inline Quat QuatFromGltf(float x, float y, float z, float w) { return Quat(x, -z, y, -w); }

// TRS of a host local matrix in glTF axes; false when the matrix has shear
// (TRS cannot hold it).
struct Trs {
    std::array<double, 3> t{0, 0, 0};
    std::array<double, 4> r{0, 0, 0, 1};
    std::array<double, 3> s{1, 1, 1};
};
bool DecomposeToGltf(const Matrix3& local, Trs& out);
// The host matrix of glTF TRS values.
Matrix3 ComposeFromGltf(const std::array<double, 3>& t, const std::array<double, 4>& r, const std::array<double, 3>& s);

} // namespace tarnwick::gltf
