// Meshes, matrices, accessors and parameter blocks between the host and
// glTF documents.
#include "app/lib/GltfMapping.h"

#include "host/ParamBlock2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace tarnwick::gltf {

// ---------------------------------------------------------------- matrices

std::array<double, 16> MatrixToGltf(const Matrix3& m)
{
    // Column c of the glTF matrix is the image of glTF axis c:
    // glTF x = host x, glTF y = host z, glTF z = host -y.
    const Point3 cols[4] = {ToGltf(m.GetRow(0)), ToGltf(m.GetRow(2)), ToGltf(-m.GetRow(1)), ToGltf(m.GetRow(3))};
    // An identity host matrix comes out as the identity: row 2, (0, 0, 1), becomes (0, 1, 0) in
    // column 1, and minus row 1, (0, -1, 0), becomes (0, 0, 1) in column 2. The second and third
    // columns therefore swap rows, and one of them changes sign.
    std::array<double, 16> g{};
    for (int c = 0; c < 4; ++c) {
        g[c * 4 + 0] = cols[c].x;
        g[c * 4 + 1] = cols[c].y;
        g[c * 4 + 2] = cols[c].z;
        // The fourth entry of a column is 0 for the three axes and 1 for the translation, which
        // makes the matrix affine.
        g[c * 4 + 3] = c == 3 ? 1.0 : 0.0;
    }
    return g;
}

// Inverse of MatrixToGltf. Host y is minus glTF z, so row 1 is the negated column 2 and row 2 is
// column 1. The fourth entry of each column is not read, so any projective part of a foreign
// matrix is dropped.
Matrix3 MatrixFromGltf(const std::array<double, 16>& g)
{
    auto col = [&](int c) { return Point3(float(g[c * 4 + 0]), float(g[c * 4 + 1]), float(g[c * 4 + 2])); };
    return Matrix3(FromGltf(col(0)), -FromGltf(col(2)), FromGltf(col(1)), FromGltf(col(3)));
}

// The matrix is assigned only after all twelve entries have passed, so a false return leaves m as
// the caller had it. A number too large for a float passes the check but is read as 0, the
// fallback given to Num.
bool MatrixFromRows(const Json& j, Matrix3& m)
{
    if (!j.is_array() || j.size() != 12)
        return false;
    float v[12];
    for (std::size_t i = 0; i < 12; ++i) {
        if (!j[i].is_number())
            return false;
        v[i] = Num(j[i], 0.0f);
    }
    m = Matrix3(Point3(v[0], v[1], v[2]), Point3(v[3], v[4], v[5]), Point3(v[6], v[7], v[8]), Point3(v[9], v[10], v[11]));
    return true;
}

// ---------------------------------------------------------------- accessors

int AddFloats(Document& d, const std::vector<float>& values, int components, int target, bool minMax)
{
    // No accessor is made for an empty array. Callers in the table writer test for a result >= 0
    // and leave the key out, and the reader in turn asks for an accessor only when the stored
    // count is above zero.
    if (values.empty())
        return -1;
    Accessor a;
    a.componentType = kFloat;
    a.components = components;
    // The count is in elements, not in floats: 12 values with 3 components give 4. The length of
    // values should be a multiple of components, since the division drops a remainder.
    a.count = values.size() / std::size_t(components);
    a.floats = values;
    a.target = target;
    a.minMax = minMax;
    return d.addAccessor(std::move(a));
}

int AddInts(Document& d, const std::vector<std::uint32_t>& values, int components, int target, int componentType)
{
    // The same rule as in AddFloats: empty input adds nothing and gives -1.
    if (values.empty())
        return -1;
    Accessor a;
    a.componentType = componentType;
    a.components = components;
    a.count = values.size() / std::size_t(components);
    a.ints = values;
    a.target = target;
    return d.addAccessor(std::move(a));
}

namespace {

// Shared lookup of GetFloats and GetInts. The result points into d.accessors, so it holds only
// while that list is left alone. On failure it is null and why says what was wrong; on success why
// is not touched.
const Accessor* AccessorAt(const Document& d, const Json& index, int components, std::string& why)
{
    // Callers pass a null Json when the key is absent from the tables, and it ends here as a
    // missing index instead of throwing in the get below.
    if (!index.is_number_integer()) {
        why = "an accessor index is missing";
        return nullptr;
    }
    const auto i = index.get<std::int64_t>();
    // The sign is tested before the cast, because a negative index would turn into a huge unsigned
    // one and the message would no longer be the only thing that depends on it.
    if (i < 0 || std::size_t(i) >= d.accessors.size()) {
        why = "accessor " + std::to_string(i) + " does not exist";
        return nullptr;
    }
    const Accessor& a = d.accessors[std::size_t(i)];
    if (a.components != components) {
        why = "accessor " + std::to_string(i) + " has the wrong number of components";
        return nullptr;
    }
    return &a;
}

}  // namespace

bool GetFloats(const Document& d, const Json& index, int components, std::vector<float>& out, std::string& why)
{
    const Accessor* a = AccessorAt(d, index, components, why);
    if (!a)
        return false;
    // An accessor keeps its values either in floats or in ints, so the kind is checked before
    // copying; otherwise the caller would get an array that has nothing to do with the stored
    // data. On failure out keeps its old content.
    if (!a->isFloat()) {
        why = "accessor " + std::to_string(index.get<std::int64_t>()) + " does not hold floats";
        return false;
    }
    out = a->floats;
    return true;
}

bool GetInts(const Document& d, const Json& index, int components, std::vector<std::uint32_t>& out, std::string& why)
{
    const Accessor* a = AccessorAt(d, index, components, why);
    if (!a)
        return false;
    if (a->isFloat()) {
        why = "accessor " + std::to_string(index.get<std::int64_t>()) + " does not hold integers";
        return false;
    }
    out = a->ints;
    return true;
}

// ---------------------------------------------------------------- parameter blocks

namespace {

// These type groups decide how a parameter travels, in both directions. A type that belongs to
// none of the four groups is left out by ParamBlockToJson and ignored by ParamBlockFromJson, so a
// new type has to be added here before it is kept.
bool IsIntType(ParamType2 t)
{
    switch (t) {
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TIMEVALUE:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_INDEX:
    case TYPE_ENUM: return true;
    default: return false;
    }
}

bool IsFloatType(ParamType2 t)
{
    switch (t) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL: return true;
    default: return false;
    }
}

bool IsStringType(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME || t == TYPE_TSTR; }
bool IsPointType(ParamType2 t) { return t == TYPE_POINT3 || t == TYPE_RGBA; }

}  // namespace

// Walks the descriptor, not the stored values, so each parameter of a known type gets an entry. A
// null block, or one without a descriptor, gives an empty object and not a JSON null.
Json ParamBlockToJson(IParamBlock2* pb)
{
    Json out = Json::object();
    if (!pb || !pb->GetDesc())
        return out;
    ParamBlockDesc2* desc = pb->GetDesc();
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& def = desc->GetParamDef(i);
        // A parameter without a script name is filed under its id in decimal, so id 7 becomes "7".
        // ParamBlockFromJson has to build the key in the same way or the value is not found again.
        const std::string& name = def.int_name.empty() ? std::to_string(def.id) : def.int_name;
        if (IsIntType(def.type))
            out[name] = pb->StoredInt(def.id);
        else if (IsFloatType(def.type))
            out[name] = pb->StoredFloat(def.id);
        else if (IsStringType(def.type))
            out[name] = pb->StoredStr(def.id);
        else if (IsPointType(def.type)) {
            const Point3 p = pb->GetPoint3(def.id);
            out[name] = {p.x, p.y, p.z};
        }
    }
    return out;
}

// Applies what fits and passes over the rest without an error: a parameter whose key is absent, or
// whose JSON value has the wrong type, keeps the value the block already has. Keys that the
// descriptor does not know are ignored, because the loop goes over the descriptor.
void ParamBlockFromJson(IParamBlock2* pb, const Json& values)
{
    if (!pb || !pb->GetDesc() || !values.is_object())
        return;
    ParamBlockDesc2* desc = pb->GetDesc();
    for (int i = 0; i < desc->Count(); ++i) {
        const ParamDef& def = desc->GetParamDef(i);
        const std::string& name = def.int_name.empty() ? std::to_string(def.id) : def.int_name;
        auto it = values.find(name);
        if (it == values.end())
            continue;
        const Json& v = *it;
        // Integer parameters accept JSON booleans as well, as 1 or 0. Numbers go through Num, so
        // one outside the range of int sets 0 and does not overflow in the conversion.
        if (IsIntType(def.type) && (v.is_number() || v.is_boolean()))
            pb->SetValue(def.id, 0, v.is_boolean() ? int(v.get<bool>()) : Num(v, 0));
        else if (IsFloatType(def.type) && v.is_number())
            pb->SetValue(def.id, 0, Num(v, 0.0f));
        else if (IsStringType(def.type) && v.is_string())
            pb->SetValue(def.id, 0, v.get<std::string>().c_str());
        else if (IsPointType(def.type) && v.is_array() && v.size() == 3 && v[0].is_number() && v[1].is_number() &&
                 v[2].is_number())
            pb->SetValue(def.id, 0, Point3(Num(v[0], 0.0f), Num(v[1], 0.0f), Num(v[2], 0.0f)));
    }
}

// ---------------------------------------------------------------- mesh tables

namespace {

std::vector<float> PointsToFloats(const std::vector<Point3>& pts)
{
    std::vector<float> f;
    f.reserve(pts.size() * 3);
    for (const Point3& p : pts) {
        f.push_back(p.x);
        f.push_back(p.y);
        f.push_back(p.z);
    }
    return f;
}

// Inverse of PointsToFloats. One or two trailing floats would be dropped by the division, which is
// why MeshTablesFromJson compares the array lengths with the counts before it calls this.
std::vector<Point3> FloatsToPoints(const std::vector<float>& f)
{
    std::vector<Point3> pts(f.size() / 3);
    for (std::size_t i = 0; i < pts.size(); ++i)
        pts[i] = Point3(f[i * 3], f[i * 3 + 1], f[i * 3 + 2]);
    return pts;
}

// Stores the indices of the set bits together with the size, as clear bits at the end would
// otherwise be lost. Five bits with 1 and 3 set give {"size": 5, "set": [1, 3]}.
Json BitsToJson(const BitArray& bits)
{
    Json set = Json::array();
    for (int i = 0; i < bits.GetSize(); ++i)
        if (bits[i])
            set.push_back(i);
    return {{"size", bits.GetSize()}, {"set", set}};
}

// A missing or excessive size fails the whole selection, while single entries of "set" that are
// not integers or lie outside the size are just skipped.
bool BitsFromJson(const Json& j, BitArray& bits, std::size_t maxSize, std::string& why)
{
    if (!j.is_object() || !j.contains("size") || !j["size"].is_number_integer()) {
        why = "a selection has no size";
        return false;
    }
    const auto size = j["size"].get<std::int64_t>();
    // The limit is checked before SetSize, so a size from the file cannot make the bit array grow
    // far beyond what the mesh could need.
    if (size < 0 || std::size_t(size) > maxSize) {
        why = "a selection is larger than its mesh";
        return false;
    }
    bits.SetSize(int(size));
    if (j.contains("set") && j["set"].is_array())
        for (const Json& i : j["set"])
            if (i.is_number_integer() && i.get<std::int64_t>() >= 0 && i.get<std::int64_t>() < size)
                bits.Set(int(i.get<std::int64_t>()));
    return true;
}


}  // namespace

// The bulk arrays go into d as accessors, and the returned object holds only their indices, next
// to counts and small values. The result is therefore meaningful only together with the same
// document. Counts are written even when they are zero, since MeshTablesFromJson requires them.
Json MeshTablesToJson(const Mesh& mesh, Document& d)
{
    Json t = Json::object();
    t["numVerts"] = mesh.getNumVerts();
    t["numFaces"] = mesh.getNumFaces();
    if (int a = AddFloats(d, PointsToFloats(mesh.verts), 3); a >= 0)
        t["verts"] = a;
    // Two parallel arrays with three integers per face: the corners in fv, the attributes in fd.
    // MeshTablesFromJson unpacks fd by position, so the order of the attributes is part of the
    // format.
    std::vector<std::uint32_t> fv, fd;
    for (const Face& f : mesh.faces) {
        fv.insert(fv.end(), {f.v[0], f.v[1], f.v[2]});
        fd.insert(fd.end(), {f.smGroup, f.flags, f.matID});
    }
    if (int a = AddInts(d, fv, 3); a >= 0)
        t["faces"] = a;
    if (int a = AddInts(d, fd, 3); a >= 0)
        t["faceData"] = a;  // smoothing groups, flags (edge visibility, hidden), material id

    t["numMaps"] = mesh.getNumMaps();
    Json maps = Json::array();
    // Hidden channels have negative numbers, so the loop starts below zero; starting at 0 would
    // lose them, the alpha channel among them if it is hidden.
    for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
        const MeshMap& map = mesh.Map(mp);
        // Only a channel that is both unused and empty is left out. An unused one that still holds
        // data is written with "used" false, so that nothing of it is lost.
        if (!map.used && map.tv.empty() && map.tf.empty())
            continue;
        Json m = {{"channel", mp}, {"used", map.used}, {"numVerts", map.tv.size()}, {"numFaces", map.tf.size()}};
        if (int a = AddFloats(d, PointsToFloats(map.tv), 3); a >= 0)
            m["verts"] = a;
        std::vector<std::uint32_t> tf;
        for (const TVFace& f : map.tf)
            tf.insert(tf.end(), {f.t[0], f.t[1], f.t[2]});
        if (int a = AddInts(d, tf, 3); a >= 0)
            m["faces"] = a;
        maps.push_back(std::move(m));
    }
    if (!maps.empty())
        t["maps"] = std::move(maps);

    // A mesh without specified normals gets no "normals" key, and the reader then does not create
    // any. That keeps such a mesh distinct from one whose specified normals are present but empty.
    if (const MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals()) {
        Json n = {{"numNormals", normalSpec->GetNumNormals()}, {"numFaces", normalSpec->GetNumFaces()}};
        std::vector<Point3> normals;
        Json explicitSet = Json::array();
        for (int i = 0; i < normalSpec->GetNumNormals(); ++i) {
            normals.push_back(normalSpec->Normal(i));
            if (normalSpec->GetNormalExplicit(i))
                explicitSet.push_back(i);
        }
        if (int a = AddFloats(d, PointsToFloats(normals), 3); a >= 0)
            n["normals"] = a;
        std::vector<std::uint32_t> ids, specified;
        for (int f = 0; f < normalSpec->GetNumFaces(); ++f) {
            const MeshNormalFace& nf = normalSpec->Face(f);
            // The three corner flags are packed into one integer, bit c for corner c: corners 0
            // and 2 specified give 1 + 4 = 5.
            std::uint32_t bits = 0;
            for (int c = 0; c < 3; ++c) {
                ids.push_back(std::uint32_t(nf.normID[c]));  // -1 stays 0xffffffff
                bits |= nf.specified[c] ? (1u << c) : 0u;
            }
            specified.push_back(bits);
        }
        if (int a = AddInts(d, ids, 3); a >= 0)
            n["faces"] = a;
        if (int a = AddInts(d, specified, 1); a >= 0)
            n["specified"] = a;
        n["explicit"] = std::move(explicitSet);
        t["normals"] = std::move(n);
    }
    t["vertSel"] = BitsToJson(mesh.vertSel);
    t["faceSel"] = BitsToJson(mesh.faceSel);
    t["edgeSel"] = BitsToJson(mesh.edgeSel);
    t["selLevel"] = mesh.selLevel;
    t["dispFlags"] = mesh.GetDispFlags();
    t["vcDisplayChannel"] = mesh.getVCDisplayChannel();
    Json vdata = Json::array();
    // Each vertex data channel is a plain list of floats, one component per element. The channel
    // number is stored because the list holds only the channels that exist.
    for (const auto& [chan, values] : mesh.VData()) {
        Json v = {{"channel", chan}, {"count", values.size()}};
        if (int a = AddFloats(d, values, 1); a >= 0)
            v["values"] = a;
        vdata.push_back(std::move(v));
    }
    if (!vdata.empty())
        t["vdata"] = std::move(vdata);
    return t;
}

// Checks the basic vertex and face tables completely before it touches mesh, so a failure there
// leaves the caller's mesh as it was. A failure in the maps, normals, selections or vertex data
// comes after the reset and leaves a partly built mesh, which the caller should not use.
bool MeshTablesFromJson(const Json& t, const Document& d, Mesh& mesh, std::string& why)
{
    if (!t.is_object()) {
        why = "the mesh tables are not an object";
        return false;
    }
    // Reads a count and bounds it before it is used to size anything. n is written only on
    // success; otherwise why names the offending key.
    auto count = [&](const Json& j, const char* key, std::int64_t& n) {
        if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<std::int64_t>() < 0 ||
            j[key].get<std::int64_t>() > std::int64_t(GltfLimits::kMaxDecodedValues)) {
            why = std::string("the mesh tables have no valid ") + key;
            return false;
        }
        n = j[key].get<std::int64_t>();
        return true;
    };
    std::int64_t numVerts = 0, numFaces = 0;
    if (!count(t, "numVerts", numVerts) || !count(t, "numFaces", numFaces))
        return false;
    std::vector<float> verts;
    std::vector<std::uint32_t> fv, fd;
    // With a count of zero the writer leaves out the accessor key, so it must not be asked for
    // here. The array then stays empty and passes the comparison of sizes below as 0 == 0.
    if (numVerts > 0 && !GetFloats(d, t.value("verts", Json()), 3, verts, why))
        return false;
    if (numFaces > 0 && (!GetInts(d, t.value("faces", Json()), 3, fv, why) ||
                         !GetInts(d, t.value("faceData", Json()), 3, fd, why)))
        return false;
    // Once the lengths agree, the indexing by f * 3 + 2 in the loops below cannot run past the end
    // of fv or fd.
    if (verts.size() != std::size_t(numVerts) * 3 || fv.size() != std::size_t(numFaces) * 3 ||
        fd.size() != std::size_t(numFaces) * 3) {
        why = "the mesh tables do not match their counts";
        return false;
    }
    // Faces may name vertices that do not exist in a host mesh too (the
    // host's clean-up removes them); keep them as they were.
    mesh = Mesh();
    mesh.setNumVerts(int(numVerts));
    mesh.verts = FloatsToPoints(verts);
    std::int64_t numMaps = 0;
    if (t.contains("numMaps")) {
        if (!count(t, "numMaps", numMaps) || numMaps > MAX_MESHMAPS) {
            why = "the mesh tables have an invalid map count";
            return false;
        }
        mesh.setNumMaps(int(numMaps));
    }
    mesh.setNumFaces(int(numFaces));
    for (std::size_t f = 0; f < std::size_t(numFaces); ++f) {
        Face& face = mesh.faces[f];
        face.setVerts(fv[f * 3], fv[f * 3 + 1], fv[f * 3 + 2]);
        // Same order as in MeshTablesToJson: smoothing group, flags, material id.
        face.smGroup = fd[f * 3];
        face.flags = fd[f * 3 + 1];
        face.matID = MtlID(fd[f * 3 + 2]);
    }
    if (t.contains("maps")) {
        for (const Json& m : t["maps"]) {
            if (!m.is_object() || !m.contains("channel") || !m["channel"].is_number_integer()) {
                why = "a map channel has no number";
                return false;
            }
            const auto mp = m["channel"].get<std::int64_t>();
            // Valid channels run from -NUM_HIDDENMAPS up to MAX_MESHMAPS - 1. The check has to
            // come before mesh.Map, which is given this number directly.
            if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS) {
                why = "map channel " + std::to_string(mp) + " does not exist";
                return false;
            }
            std::int64_t nv = 0, nf = 0;
            if (!count(m, "numVerts", nv) || !count(m, "numFaces", nf))
                return false;
            std::vector<float> tv;
            std::vector<std::uint32_t> tf;
            if (nv > 0 && !GetFloats(d, m.value("verts", Json()), 3, tv, why))
                return false;
            if (nf > 0 && !GetInts(d, m.value("faces", Json()), 3, tf, why))
                return false;
            if (tv.size() != std::size_t(nv) * 3 || tf.size() != std::size_t(nf) * 3) {
                why = "map channel " + std::to_string(mp) + " does not match its counts";
                return false;
            }
            // A channel may lie beyond the stored "numMaps", or that key may be absent; the map
            // count then grows to include it. Channel 3 in a mesh with 2 maps raises the count to
            // 4. Hidden channels are negative and never get here.
            if (mp >= mesh.getNumMaps())
                mesh.setNumMaps(int(mp) + 1, TRUE);
            MeshMap& map = mesh.Map(int(mp));
            // A listed channel without a "used" entry counts as used.
            map.used = BoolAt(m, "used", true);
            map.tv = FloatsToPoints(tv);
            map.tf.resize(std::size_t(nf));
            for (std::size_t f = 0; f < std::size_t(nf); ++f)
                map.tf[f].setTVerts(tf[f * 3], tf[f * 3 + 1], tf[f * 3 + 2]);
        }
    }
    if (t.contains("normals")) {
        const Json& n = t["normals"];
        std::int64_t nn = 0, nf = 0;
        if (!count(n, "numNormals", nn) || !count(n, "numFaces", nf))
            return false;
        std::vector<float> normals;
        std::vector<std::uint32_t> ids, specified;
        if (nn > 0 && !GetFloats(d, n.value("normals", Json()), 3, normals, why))
            return false;
        if (nf > 0 && (!GetInts(d, n.value("faces", Json()), 3, ids, why) ||
                       !GetInts(d, n.value("specified", Json()), 1, specified, why)))
            return false;
        if (normals.size() != std::size_t(nn) * 3 || ids.size() != std::size_t(nf) * 3 ||
            specified.size() != std::size_t(nf)) {
            why = "the specified normals do not match their counts";
            return false;
        }
        mesh.SpecifyNormals();
        MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
        normalSpec->SetNumNormals(int(nn));
        for (int i = 0; i < int(nn); ++i)
            normalSpec->Normal(i) = Point3(normals[std::size_t(i) * 3], normals[std::size_t(i) * 3 + 1],
                                     normals[std::size_t(i) * 3 + 2]);
        normalSpec->SetNumFaces(int(nf));
        for (int f = 0; f < int(nf); ++f) {
            MeshNormalFace& face = normalSpec->Face(f);
            for (int c = 0; c < 3; ++c) {
                // The stored 0xffffffff turns back into -1, the value a corner had when it was
                // written without a normal.
                face.normID[c] = int(ids[std::size_t(f) * 3 + c]);
                // Undoes the packing by bit: a stored 5 gives true, false, true for corners 0, 1
                // and 2.
                face.specified[c] = (specified[std::size_t(f)] >> c) & 1u;
            }
        }
        // The file lists only the explicit normals, so all flags are cleared first and then the
        // listed ones set. Without the clearing, the others would keep whatever state
        // SetNumNormals gave them.
        for (int i = 0; i < int(nn); ++i)
            normalSpec->SetNormalExplicit(i, false);
        if (n.contains("explicit") && n["explicit"].is_array())
            for (const Json& i : n["explicit"])
                if (i.is_number_integer() && i.get<std::int64_t>() >= 0 && i.get<std::int64_t>() < nn)
                    normalSpec->SetNormalExplicit(int(i.get<std::int64_t>()), true);
    }
    // One upper limit serves all three selections. Edges are the largest set in most meshes, three
    // per face, so 8 vertices and 12 faces give max(8, 36) + 1 = 37.
    const std::size_t selMax = std::size_t(std::max(numVerts, numFaces * 3)) + 1;
    if (t.contains("vertSel") && !BitsFromJson(t["vertSel"], mesh.vertSel, selMax, why))
        return false;
    if (t.contains("faceSel") && !BitsFromJson(t["faceSel"], mesh.faceSel, selMax, why))
        return false;
    if (t.contains("edgeSel") && !BitsFromJson(t["edgeSel"], mesh.edgeSel, selMax, why))
        return false;
    mesh.selLevel = NumAt(t, "selLevel", MESH_OBJECT);
    mesh.SetDispFlags(NumAt(t, "dispFlags", DWORD(0)));
    mesh.setVCDisplayData(NumAt(t, "vcDisplayChannel", 0));
    if (t.contains("vdata")) {
        for (const Json& v : t["vdata"]) {
            if (!v.is_object() || !v.contains("channel") || !v["channel"].is_number_integer())
                continue;
            const auto chan = v["channel"].get<std::int64_t>();
            if (chan < 0 || chan >= MAX_VERTDATA)
                continue;
            std::vector<float> values;
            // The count only tells whether an accessor is expected. An entry with a bad channel
            // number is skipped above, but a channel that announces values and has no readable
            // accessor fails the whole mesh.
            if (NumAt(v, "count", 0) > 0 && !GetFloats(d, v.value("values", Json()), 1, values, why))
                return false;
            mesh.setVDataSupport(int(chan), TRUE);
            float* dst = mesh.vertexFloat(int(chan));
            // Copies no more than one value per vertex: surplus values are dropped, and when there
            // are too few the remaining vertices keep what the channel held after it was set up.
            if (dst)
                std::copy_n(values.begin(), std::min<std::size_t>(values.size(), std::size_t(numVerts)), dst);
        }
    }
    return true;
}

// ---------------------------------------------------------------- primitives

namespace {

// What makes a glTF vertex: the host vertex and, per corner, the index into
// each channel the primitive carries, or the normal itself.
struct CornerKey {
    // An index is 0 when the primitive does not carry that channel, so it has no influence on the
    // comparison, and 0xffffffff when the face names a map vertex that does not exist.
    std::uint32_t vert, tvert, color, alpha;
    // The normal is held as the bit patterns of its floats. Integers always have a strict order,
    // which std::map needs and which a NaN among floats would break.
    std::uint32_t nx, ny, nz;
    bool operator<(const CornerKey& o) const
    {
        return std::tie(vert, tvert, color, alpha, nx, ny, nz) <
               std::tie(o.vert, o.tvert, o.color, o.alpha, o.nx, o.ny, o.nz);
    }
};

std::uint32_t Bits(float f)
{
    // Copying the bytes is the defined way to read a float as an integer; a pointer cast would
    // violate the aliasing rules.
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool MapUsable(const Mesh& mesh, int mp)
{
    // Only channels from 0 upward are held against the map count; hidden ones are negative and go
    // straight to the lookup. This must come before mesh.Map(mp), so that a channel the mesh lacks
    // is not looked up.
    if (mp >= mesh.getNumMaps() && mp >= 0)
        return false;
    const MeshMap& m = mesh.Map(mp);
    // The map needs exactly one face per mesh face, because MeshToPrimitives uses the mesh face
    // index to read the map faces.
    return m.used && !m.tv.empty() && m.tf.size() == mesh.faces.size();
}

Point3 UnitOr(const Point3& n, const Point3& fallback)
{
    const float len = n.Length();
    // Written as a negated comparison so that a NaN length also takes the fallback; len <= 1e-12f
    // would be false for it.
    if (!(len > 1e-12f) || !std::isfinite(len))
        return fallback;
    return n / len;
}

float Clamp01(float v)
{
    // Both NaN and infinity give 0, so plus infinity does not become 1. The test comes first
    // because std::clamp would hand a NaN through.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

// Faces are grouped by material id, and within a group corners with an equal CornerKey share one
// glTF vertex. A cube with one material, no maps and flat sides has 8 host vertices but needs 24
// glTF vertices, as each position occurs with three normals; its 12 triangles still give 36
// indices.
void MeshToPrimitives(const Mesh& source, Document& d, const std::function<int(MtlID)>& materialFor,
                      std::vector<std::vector<std::uint32_t>>* hostVerts, std::vector<Primitive>& out)
{
    // Cleared before the early return, so a mesh without faces does not leave the lists of an
    // earlier call in place.
    if (hostVerts)
        hostVerts->clear();
    if (source.faces.empty())
        return;
    // checkNormals works on the mesh it is called for, and source is const, so the normals are
    // prepared on a copy.
    Mesh mesh = source;
    mesh.checkNormals(TRUE);
    const std::size_t nv = mesh.verts.size();
    // Decided once for the whole mesh, so all its primitives carry the same set of attributes.
    const bool uv = MapUsable(mesh, TEXTURE_CHANNEL);
    const bool color = MapUsable(mesh, VERTEX_COLOR_CHANNEL);
    const bool alpha = MapUsable(mesh, MAP_ALPHA);
    const MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
    // Specified normals are read by face index, so they count only when there is one normal face
    // per mesh face. Otherwise the corner normals from the smoothing groups are used.
    const bool specNormals = normalSpec && normalSpec->GetNumFaces() == mesh.getNumFaces();

    // The ordered map makes the primitives come out by ascending material id, with faces in mesh
    // order inside each. PrimitivesMatch compares primitives by position and depends on this
    // order.
    std::map<MtlID, std::vector<std::size_t>> byMaterial;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const Face& face = mesh.faces[f];
        if (face.v[0] >= nv || face.v[1] >= nv || face.v[2] >= nv)
            continue;  // an illegal face has no place to be drawn
        byMaterial[face.matID].push_back(f);
    }
    for (const auto& [matID, faces] : byMaterial) {
        std::map<CornerKey, std::uint32_t> index;
        std::vector<float> pos, nrm, tex, col;
        std::vector<std::uint32_t> tris, verts;
        for (std::size_t f : faces) {
            const Face& face = mesh.faces[f];
            // Stands in for a corner normal without usable length. A degenerate face has no normal
            // either and takes the host's up axis.
            const Point3 faceNormal = UnitOr(mesh.FaceNormal(int(f)), Point3(0.0f, 0.0f, 1.0f));
            for (int c = 0; c < 3; ++c) {
                auto mapIndex = [&](int mp, bool on) -> std::uint32_t {
                    if (!on)
                        return 0;
                    const std::uint32_t t = mesh.Map(mp).tf[f].t[c];
                    // An index outside the map becomes a marker, not an error. The code below then
                    // writes a default: zero texture coordinates before the flip, white, or full
                    // alpha.
                    return t < mesh.Map(mp).tv.size() ? t : 0xffffffffu;
                };
                Point3 n = specNormals ? normalSpec->GetNormal(int(f), c) : mesh.getCornerNormal(int(f), c);
                n = UnitOr(n, faceNormal);
                const CornerKey key{face.v[c],       mapIndex(TEXTURE_CHANNEL, uv), mapIndex(VERTEX_COLOR_CHANNEL, color),
                                    mapIndex(MAP_ALPHA, alpha), Bits(n.x), Bits(n.y), Bits(n.z)};
                // The map's size before the insertion is the number of the new vertex. If the key
                // already exists, emplace inserts nothing and it points to the earlier vertex.
                auto [it, fresh] = index.emplace(key, std::uint32_t(index.size()));
                // The index is recorded for each corner, but the attributes only for a fresh
                // vertex. That keeps verts, pos, nrm, tex and col parallel, with one entry per
                // glTF vertex.
                tris.push_back(it->second);
                if (!fresh)
                    continue;
                verts.push_back(face.v[c]);
                const Point3 p = ToGltf(mesh.verts[face.v[c]]);
                pos.insert(pos.end(), {Finite(p.x), Finite(p.y), Finite(p.z)});
                const Point3 gn = ToGltf(n);
                nrm.insert(nrm.end(), {gn.x, gn.y, gn.z});
                if (uv) {
                    const Point3 t = key.tvert == 0xffffffffu ? Point3() : mesh.Map(TEXTURE_CHANNEL).tv[key.tvert];
                    // glTF's texture origin is the top left, the host's the bottom left.
                    tex.insert(tex.end(), {Finite(t.x), Finite(1.0f - t.y)});
                }
                // Colour and alpha are separate host channels but share one four-component
                // attribute. If only one of them is usable, the other is filled with white or with
                // 1.
                if (color || alpha) {
                    const Point3 rgb = color && key.color != 0xffffffffu ? mesh.Map(VERTEX_COLOR_CHANNEL).tv[key.color]
                                                                        : Point3(1.0f, 1.0f, 1.0f);
                    const float a = alpha && key.alpha != 0xffffffffu ? mesh.Map(MAP_ALPHA).tv[key.alpha].x : 1.0f;
                    col.insert(col.end(), {Clamp01(rgb.x), Clamp01(rgb.y), Clamp01(rgb.z), Clamp01(a)});
                }
            }
        }
        Primitive p;
        // A material id gets into byMaterial only along with a face, so pos is never empty here
        // and AddFloats does not return -1. The bounds are requested for positions alone, where
        // glTF requires them.
        p.attributes["POSITION"] = AddFloats(d, pos, 3, 34962, true);
        p.attributes["NORMAL"] = AddFloats(d, nrm, 3, 34962);
        if (uv)
            p.attributes["TEXCOORD_0"] = AddFloats(d, tex, 2, 34962);
        if (color || alpha)
            p.attributes["COLOR_0"] = AddFloats(d, col, 4, 34962);
        p.indices = AddInts(d, tris, 1, 34963);
        p.material = materialFor ? materialFor(matID) : -1;
        p.extras = {{kExtrasKey, {{"materialId", matID}}}};
        out.push_back(std::move(p));
        // Pushed together with the primitive, so entry i of hostVerts belongs to the i-th
        // primitive added by this call, even if out already held others.
        if (hostVerts)
            hostVerts->push_back(std::move(verts));
    }
}

// Exports mesh again into a scratch document and compares positions and indices exactly, without a
// tolerance. A file whose vertices were moved or reordered counts as different. Normals, texture
// coordinates and colours are not compared, although they influence how the expected vertices are
// split.
bool PrimitivesMatch(const Mesh& mesh, const Document& d, const MeshEntry& gm)
{
    Document scratch;
    std::vector<Primitive> expected;
    MeshToPrimitives(mesh, scratch, nullptr, nullptr, expected);
    std::vector<const Primitive*> actual;
    // Only primitives of separate triangles take part; others in gm are passed over and do not
    // cause a mismatch by themselves.
    for (const Primitive& p : gm.primitives)
        if (p.mode == 4)
            actual.push_back(&p);
    if (actual.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Accessor& e = scratch.accessors[expected[i].attributes.at("POSITION")];
        auto it = actual[i]->attributes.find("POSITION");
        if (it == actual[i]->attributes.end())
            return false;
        const Accessor& a = d.accessors[it->second];
        if (a.floats != e.floats || actual[i]->indices < 0)
            return false;
        if (d.accessors[actual[i]->indices].ints != scratch.accessors[expected[i].indices].ints)
            return false;
    }
    return true;
}

bool MeshFromPrimitives(const Document& d, const MeshEntry& gm, const std::vector<MtlID>& matIds, Mesh& mesh,
                        std::vector<int>* vertexOfGltfVertex, std::string& why)
{
    // The result is gathered in local arrays and put into mesh after the last primitive, so a
    // false return leaves an empty mesh.
    mesh = Mesh();
    // Welds by the exact bits of the host position, across all primitives. Vertices that were
    // split only for a normal or a texture seam become one again; positions that differ in the
    // last digit stay apart.
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, int> vertOf;
    // Unlike verts, the arrays tverts, colors, alphas and normals get one entry per glTF vertex
    // and are not welded, so they stay parallel and seams survive.
    std::vector<Point3> verts, tverts, colors, alphas;
    std::vector<Face> faces;
    std::vector<TVFace> tvFaces, colorFaces, alphaFaces;
    std::vector<Point3> normals;
    std::vector<std::array<int, 3>> normalFaces;
    bool anyUV = false, anyColor = false, anyNormal = false;
    if (vertexOfGltfVertex)
        vertexOfGltfVertex->clear();

    for (std::size_t pi = 0; pi < gm.primitives.size(); ++pi) {
        const Primitive& p = gm.primitives[pi];
        if (p.mode != 4 && p.mode != 5 && p.mode != 6)
            continue;  // points and lines are not faces
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end())
            continue;
        const Accessor& P = d.accessors[pos->second];
        const std::size_t n = P.count;
        // Gives null for an attribute that is absent, not float or has too few components; the
        // primitive is then treated as if it did not have it. More components are accepted, so
        // colours may have three or four.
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
        // Offset of this primitive's vertices in the arrays that are not welded. If an earlier
        // primitive had 24 vertices, index 5 of this one is entry 29.
        const std::size_t base = tverts.size();
        const std::size_t nbase = normals.size();
        std::vector<int> local(n);
        for (std::size_t v = 0; v < n; ++v) {
            const Point3 hp = FromGltf(P.f(v, 0), P.f(v, 1), P.f(v, 2));
            auto [it, fresh] = vertOf.emplace(std::make_tuple(Bits(hp.x), Bits(hp.y), Bits(hp.z)), int(verts.size()));
            if (fresh)
                verts.push_back(hp);
            local[v] = it->second;
            // Runs on over all primitives that are used, in their order; skipped ones add no
            // entries.
            if (vertexOfGltfVertex)
                vertexOfGltfVertex->push_back(it->second);
            // A placeholder is pushed when the attribute is absent, so that the arrays keep their
            // common numbering. The second coordinate is flipped as on export: 0.25 becomes 0.75.
            tverts.push_back(T ? Point3(T->f(v, 0), 1.0f - T->f(v, 1), 0.0f) : Point3());
            colors.push_back(C ? Point3(C->f(v, 0), C->f(v, 1), C->f(v, 2)) : Point3(1.0f, 1.0f, 1.0f));
            // The alpha channel stores points, so the value is repeated in all three components;
            // MeshToPrimitives reads back only x.
            alphas.push_back(C && C->components == 4 ? Point3(C->f(v, 3), C->f(v, 3), C->f(v, 3))
                                                     : Point3(1.0f, 1.0f, 1.0f));
            normals.push_back(N ? FromGltf(N->f(v, 0), N->f(v, 1), N->f(v, 2)) : Point3());
        }
        // One primitive with the attribute is enough to create the channel for the whole mesh. The
        // vertices of the others then show the placeholders.
        anyUV |= T != nullptr;
        anyColor |= C != nullptr;
        anyNormal |= N != nullptr;

        std::vector<std::uint32_t> idx;
        if (p.indices >= 0)
            idx = d.accessors[p.indices].ints;
        else
            for (std::size_t v = 0; v < n; ++v)
                idx.push_back(std::uint32_t(v));
        std::vector<std::array<std::uint32_t, 3>> tris;
        // Mode 4 takes separate triples, and the other two share vertices. In a strip every second
        // triangle swaps its first two corners to keep the winding: indices 0, 1, 2, 3 give (0, 1,
        // 2) and (2, 1, 3). In a fan they give (0, 1, 2) and (0, 2, 3). Writing the bound as i + 2
        // < size avoids the unsigned wrap that size - 2 would have on a short list.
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
        // matIds runs parallel to gm.primitives, including the skipped ones. Where it is too
        // short, the primitive's own index becomes the material id.
        const MtlID mat = pi < matIds.size() ? matIds[pi] : MtlID(pi);
        for (const auto& t : tris) {
            // Must come before local is indexed below. One bad index rejects the whole mesh, not
            // just the triangle.
            if (t[0] >= n || t[1] >= n || t[2] >= n) {
                why = "a primitive has a vertex index out of range";
                return false;
            }
            Face f;
            f.setVerts(DWORD(local[t[0]]), DWORD(local[t[1]]), DWORD(local[t[2]]));
            f.matID = mat;
            f.smGroup = 1;
            faces.push_back(f);
            // The corners use the welded numbering through local, whereas map and normal faces use
            // the unwelded one with its offset.
            tvFaces.emplace_back(DWORD(base + t[0]), DWORD(base + t[1]), DWORD(base + t[2]));
            normalFaces.push_back({int(nbase + t[0]), int(nbase + t[1]), int(nbase + t[2])});
        }
    }
    mesh.setNumVerts(int(verts.size()));
    mesh.verts = verts;
    mesh.setNumFaces(int(faces.size()));
    mesh.faces = faces;
    // The colour and alpha channels reuse the faces of the texture channel, which works because
    // all three vertex arrays share one numbering. The counts are set before each copy, so that
    // the destination has room.
    auto setMap = [&](int mp, const std::vector<Point3>& tv) {
        mesh.setMapSupport(mp, TRUE);
        mesh.setNumMapVerts(mp, int(tv.size()));
        std::copy(tv.begin(), tv.end(), mesh.mapVerts(mp));
        mesh.setNumMapFaces(mp, int(tvFaces.size()));
        std::copy(tvFaces.begin(), tvFaces.end(), mesh.mapFaces(mp));
    };
    if (anyUV)
        setMap(TEXTURE_CHANNEL, tverts);
    if (anyColor) {
        setMap(VERTEX_COLOR_CHANNEL, colors);
        setMap(MAP_ALPHA, alphas);
    }
    if (!faces.empty()) {
        // Smoothing by angle gives the artist groups to edit; the file's own
        // normals stay as specified normals.
        mesh.AutoSmooth(float(45.0 * 3.14159265358979 / 180.0));
    }
    // Done after the faces are in place, and SpecifyNormals comes before GetSpecifiedNormals,
    // whose result is null for a mesh that has no specified normals. Without faces there are no
    // corners to attach them to.
    if (anyNormal && !faces.empty()) {
        mesh.SpecifyNormals();
        MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
        normalSpec->SetNumNormals(int(normals.size()));
        for (std::size_t i = 0; i < normals.size(); ++i)
            normalSpec->Normal(int(i)) = normals[i];
        normalSpec->SetNumFaces(int(normalFaces.size()));
        for (std::size_t f = 0; f < normalFaces.size(); ++f)
            for (int c = 0; c < 3; ++c)
                normalSpec->Face(int(f)).SpecifyNormalID(c, normalFaces[f][std::size_t(c)]);
        normalSpec->SetAllExplicit(true);
    }
    return true;
}

}  // namespace tarnwick::gltf
