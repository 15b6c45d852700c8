// Shared pieces of the scene <-> glTF mapping (GltfExport.cpp, GltfImport.cpp,
// GltfMesh.cpp). The schema of what goes into `extras` is described in
// docs/gltf-mapping.md.
#pragma once

#include "app/lib/GltfDocument.h"

#include "host/Mesh.h"
#include "host/Point3.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

class IParamBlock2;
class Control;
class Animatable;

namespace tarnwick::gltf {

// The key under which our own data sits in every extras object.
inline constexpr const char* kExtrasKey = "tarnwick";

// A number from JSON that a file wrote: the fallback when it is missing,
// not a number, or outside the range of T (never an undefined conversion).
template <class T>
T Num(const Json& j, T fallback)
{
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
T NumAt(const Json& object, const char* key, T fallback)
{
    if (!object.is_object())
        return fallback;
    auto it = object.find(key);
    return it == object.end() ? fallback : Num(*it, fallback);
}
inline bool BoolAt(const Json& object, const char* key, bool fallback)
{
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

// A host matrix as twelve numbers, row by row, and back (false when the
// JSON is not twelve numbers).
Json MatrixRows(const Matrix3& m);
bool MatrixFromRows(const Json& j, Matrix3& m);

// Accessors from host arrays.
int AddFloats(Document& d, const std::vector<float>& values, int components, int target = 0, bool minMax = false);
int AddInts(Document& d, const std::vector<std::uint32_t>& values, int components, int target = 0,
            int componentType = kUnsignedInt);

// Reading accessors named in extras. Each fails (returns false, sets why)
// when the index is missing, out of range or of another shape.
bool GetFloats(const Document& d, const Json& index, int components, std::vector<float>& out, std::string& why);
bool GetInts(const Document& d, const Json& index, int components, std::vector<std::uint32_t>& out, std::string& why);

// Parameter blocks <-> a JSON object of script name -> value.
Json ParamBlockToJson(IParamBlock2* pb);
void ParamBlockFromJson(IParamBlock2* pb, const Json& values);

// ---- meshes ----

// The exact content of a mesh, as accessors named in a JSON object.
Json MeshTablesToJson(const Mesh& mesh, Document& d);
// Rebuilds a mesh from its tables; false with the reason when they do not
// fit together (wrong sizes, indices out of range).
bool MeshTablesFromJson(const Json& tables, const Document& d, Mesh& mesh, std::string& why);

// The viewer's form of a mesh: one primitive per material id present, with
// positions, per-corner normals (specified, else from smoothing groups),
// texture coordinates, vertex colours with alpha. materialFor gives the
// glTF material of a material id (-1 for none). Appends the primitives to
// out; none when the mesh has no faces.
// hostVerts (when given) gets, per primitive, the host vertex of each glTF vertex.
void MeshToPrimitives(const Mesh& mesh, Document& d, const std::function<int(MtlID)>& materialFor,
                      std::vector<std::vector<std::uint32_t>>* hostVerts, std::vector<Primitive>& out);

// A mesh from glTF primitives made elsewhere: positions welded where they
// are equal, texture coordinates, colours and normals kept per corner
// (normals as specified normals), one material id per primitive
// (matIds[i]). Smoothing groups are given by AutoSmooth. False with the
// reason for primitives it cannot use.
bool MeshFromPrimitives(const Document& d, const MeshEntry& gm, const std::vector<MtlID>& matIds,
                        ::Mesh& mesh, std::vector<int>* vertexOfGltfVertex, std::string& why);

// Whether primitives written for `mesh` would hold the positions that `gm`
// holds (tables still describe the geometry the file shows).
bool PrimitivesMatch(const ::Mesh& mesh, const Document& d, const MeshEntry& gm);

// Controllers <-> JSON (class, constant value, keys, sub-controllers, note
// tracks). ControllerFromJson makes a new controller (null when the class
// is unknown and CreateInstance has no such class either).
Json ControllerToJson(Control* c);
Control* ControllerFromJson(const Json& j);
Json NoteTracksToJson(Animatable* a);
void NoteTracksFromJson(Animatable* a, const Json& j);

// TRS of a host local matrix in glTF axes; false when the matrix has shear
// (TRS cannot hold it).
struct Trs {
    std::array<double, 3> t{0, 0, 0};
    std::array<double, 4> r{0, 0, 0, 1};
    std::array<double, 3> s{1, 1, 1};
};
bool DecomposeToGltf(const Matrix3& local, Trs& out);
// The host matrix of glTF TRS values.
Matrix3 ComposeFromGltf(const std::array<double, 3>& t, const std::array<double, 4>& r,
                        const std::array<double, 3>& s);

}  // namespace tarnwick::gltf
