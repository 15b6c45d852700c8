/*
 * Turns a node's triangle mesh into mesh packets. ExportMeshNode takes the node's world transform,
 * has BuildVertexGroups split the faces by material id and weld their corners, then names and
 * fills one packet per group. The groups stay in the node's own space: FillMeshPacket transforms
 * positions, normals and scene tangents, while winding and the texture's UV transform are settled
 * as the groups are built, so both steps must get the same transform. Normals have to be prepared
 * before corners are read, and ExportRigid adds flags and tangent frames once the packets are
 * filled.
 */
#include "export/MeshExport.h"

#include "export/ExportContext.h"
#include "export/MaterialExport.h"
#include "export/TangentSpace.h"
#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "host/ClassIDs.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Mesh.h"
#include "common/NodeTagAccess.h"

#include <cstring>
#include <unordered_map>
#include <stdexcept>

namespace {

Point3 ToPoint3(const Float3& v) { return Point3(v.x, v.y, v.z); }
Float3 ToFloat3(const Point3& p) { return {p.x, p.y, p.z}; }

// An attached but empty normal spec counts as none. Ask only after PrepareNormals, whose
// CheckNormals call can fill the spec.
bool HasSpecifiedNormals(Mesh& mesh) {
    MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
    return normalSpec != nullptr && normalSpec->GetNumNormals() > 0;
}

// The normal of one corner: the specified normal when the mesh has them,
// otherwise the render normal of the vertex as seen from the face.
Point3 CornerNormalOf(Mesh& mesh, bool specified, int face, int corner, int vertex) {
    // Specified normals are looked up by face and corner, so `corner` must be the host's corner
    // number, not the place in a reversed face.
    if (specified)
        return mesh.GetSpecifiedNormals()->GetNormal(face, corner);
    return CornerNormal(mesh, face, vertex);
}

// CheckNormals comes before the count is read because it may build the normals being counted. Only
// if there are still none are the render normals, which CornerNormal reads, brought up to date.
void PrepareNormals(Mesh& mesh) {
    MeshNormalSpec* normalSpec = mesh.GetSpecifiedNormals();
    if (normalSpec != nullptr)
        normalSpec->CheckNormals();
    if (normalSpec == nullptr || normalSpec->GetNumNormals() == 0)
        mesh.checkNormals(TRUE);
}

// The simple ("debug") conversion: one group, one packet vertex per host
// vertex, the host's faces as they are.
VertexGroups SimpleVertexGroups(Mesh& mesh) {
    // Everything goes into group 0 whatever the material ids, so this path gives a single packet
    // without a letter, even for a mesh without faces.
    VertexGroups groups;
    VertexGroup& group = groups[0];
    const int numVerts = mesh.getNumVerts();
    const int numFaces = mesh.getNumFaces();
    const bool specified = HasSpecifiedNormals(mesh);
    group.vertices.resize(static_cast<std::size_t>(numVerts));
    std::vector<bool> seen(static_cast<std::size_t>(numVerts), false);
    group.faces.reserve(static_cast<std::size_t>(numFaces));
    for (int f = 0; f < numFaces; ++f) {
        ExportFace out;
        for (int k = 0; k < 3; ++k) {
            const int v = static_cast<int>(mesh.faces[static_cast<std::size_t>(f)].v[k]);
            out.v[k] = static_cast<std::uint16_t>(v);
            // The first face to reach a vertex settles its normal; later corners only refer to it.
            // With faces (0,1,2) and (2,1,3), the second face fills vertex 3 alone.
            if (v < 0 || v >= numVerts || seen[static_cast<std::size_t>(v)])
                continue;
            seen[static_cast<std::size_t>(v)] = true;
            ExportVertex& ev = group.vertices[static_cast<std::size_t>(v)];
            ev.source = v;
            ev.position = ToFloat3(mesh.getVert(v));
            ev.normal = ToFloat3(CornerNormalOf(mesh, specified, f, k, v));
            if (v < mesh.getNumTVerts()) {
                const Point3 t = mesh.getTVert(v);
                ev.uvw = {t.x, -t.y, t.z};
            }
        }
        group.faces.push_back(out);
    }
    // The loop above passes over vertices that no face uses; numbering them here keeps packet
    // vertex i tied to host vertex i.
    for (int v = 0; v < numVerts; ++v)
        group.vertices[static_cast<std::size_t>(v)].source = v;
    return groups;
}

} // namespace

Matrix3 ExportTransform(ExportContext& context, INode* node) {
    Matrix3 t = node->GetObjTMAfterWSM(0);
    // The scale is multiplied on the right, so it acts after the node's transform and moves
    // positions as well as sizes: at scale 2, a node standing at x = 10 goes out at x = 20.
    if (context.scale != 1.0f)
        t = t * ScaleMatrix(Point3(context.scale, context.scale, context.scale));
    return t;
}

// The triple product of the axis rows has the sign of the determinant. Axes (-1,0,0), (0,1,0),
// (0,0,1) give -1, which is mirrored; flipping two axes gives +1, a plain rotation.
bool IsMirrored(const Matrix3& t) { return DotProd(CrossProd(t.GetRow(0), t.GetRow(1)), t.GetRow(2)) < 0.0f; }

Mtl* SubMaterial(Mtl* material, int id) {
    if (material == nullptr)
        return nullptr;
    const int count = material->NumSubMtls();
    if (count < 1)
        return material;
    // Ids from BuildVertexGroups are already reduced by this count, so the modulo leaves them as
    // they are. A sub-material slot can be empty, so callers must accept null.
    return material->GetSubMtl(id % count);
}

BitmapTex* FindBitmapTexture(Mtl* material) {
    if (material == nullptr)
        return nullptr;
    // Slots are searched in the host's order and the first hit wins. A normal-bump map counts only
    // if its own first map is a bitmap; otherwise the search goes on.
    for (int i = 0; i < material->NumSubTexmaps(); ++i) {
        Texmap* t = material->GetSubTexmap(i);
        if (t == nullptr)
            continue;
        if (t->ClassID() == BMTEX_CLASS_ID)
            return static_cast<BitmapTex*>(t);
        if (t->ClassID() == GNORMAL_CLASS_ID) {
            Texmap* inner = t->GetSubTexmap(0);
            if (inner != nullptr && inner->ClassID() == BMTEX_CLASS_ID)
                return static_cast<BitmapTex*>(inner);
        }
    }
    return nullptr;
}

Point3 CornerNormal(Mesh& mesh, int face, int vertex) {
    const DWORD s = mesh.faces[static_cast<std::size_t>(face)].smGroup;
    if (vertex < 0 || vertex >= mesh.numRVerts())
        return mesh.getFaceNormal(face);
    const RVertex& rv = mesh.getRVert(vertex);
    // The low eight bits of rFlags hold the number of normals at the vertex.
    const DWORD count = rv.rFlags & 0xFF;
    if (rv.rFlags & SPECIFIED_NORMAL)
        return rv.rn.getNormal();
    if (count > 0 && s != 0) {
        if (count == 1)
            return rv.rn.getNormal();
        // Several normals are kept in ern, each with its smoothing groups, and the last one
        // sharing a bit with the face wins: a face in group bit 4 takes an entry with bits 6 but
        // not one with bits 3. The face normal stands if none matches.
        Point3 normal = mesh.getFaceNormal(face);
        for (DWORD i = 0; i < count && i < rv.ern.size(); ++i)
            if (rv.ern[i].getSmGroup() & s)
                normal = rv.ern[i].getNormal();
        return normal;
    }
    // Reached by faces in no smoothing group, which are shaded flat, and by vertices without
    // normals.
    return mesh.getFaceNormal(face);
}

VertexGroups BuildVertexGroups(ExportContext& context, Mesh& mesh, const Matrix3& transform, Mtl* material) {
    static const int kForward[3] = {0, 1, 2};
    static const int kReversed[3] = {2, 1, 0};
    // Under a mirroring transform host corners a, b, c are written as c, b, a, which keeps the
    // face's front side in front.
    const int* order = IsMirrored(transform) ? kReversed : kForward;

    PrepareNormals(mesh);
    if (context.simpleExport == 1)
        return SimpleVertexGroups(mesh);

    const int n = material != nullptr ? material->NumSubMtls() : 0;
    const int numVerts = mesh.getNumVerts();
    const int numFaces = mesh.getNumFaces();
    const bool specified = HasSpecifiedNormals(mesh);
    const int numTVerts = mesh.getNumTVerts();
    // Texture faces run in step with mesh faces, so there must be at least as many; otherwise
    // corners keep their default coordinates.
    const bool hasUV = numTVerts > 0 && mesh.getNumTVFaces() >= numFaces;
    // The scene's own tangent frames, when they are what is exported and
    // the mesh has them for every face.
    auto usable = [&](int channel) {
        return mesh.mapSupport(channel) && mesh.getNumMapFaces(channel) >= numFaces && mesh.getNumMapVerts(channel) > 0;
    };
    // Tangent and binormal are used together or not at all, so both channels must pass.
    const bool sceneTangents =
        context.tangentSpace == kTangentScene && usable(TANGENT_CHANNEL) && usable(BINORMAL_CHANNEL);
    auto frame = [&](int channel, int f, int c) {
        const DWORD i = mesh.mapFaces(channel)[f].t[c];
        return i < static_cast<DWORD>(mesh.getNumMapVerts(channel)) ? ToFloat3(mesh.mapVerts(channel)[i]) : Float3{};
    };

    VertexGroups groups;
    // The UV transform of each sub-material's texture, looked up once.
    std::unordered_map<int, Matrix3> uvTransforms;
    for (int f = 0; f < numFaces; ++f) {
        const Face& hostFace = mesh.faces[static_cast<std::size_t>(f)];
        // A face naming a vertex the mesh does not have cannot be exported.
        if (hostFace.v[0] >= static_cast<DWORD>(numVerts) || hostFace.v[1] >= static_cast<DWORD>(numVerts) ||
            hostFace.v[2] >= static_cast<DWORD>(numVerts))
            continue;
        const int matId = static_cast<int>(hostFace.getMatID());
        // With three sub-materials, material ids 1 and 4 both give 1 and share a group. Without
        // sub-materials all faces fall into group 0.
        const int id = n > 0 ? matId % n : 0;
        auto [uvIt, uvNew] = uvTransforms.try_emplace(id); // identity
        if (uvNew)
            if (BitmapTex* bitmap = FindBitmapTexture(SubMaterial(material, id)))
                bitmap->GetUVTransform(uvIt->second);
        const Matrix3& uvTransform = uvIt->second;

        auto [it, created] = groups.try_emplace(id);
        VertexGroup& group = it->second;
        // The first group gets room for the whole mesh up front; later ones
        // grow as needed, so a mesh of many material ids cannot make every
        // group reserve the whole mesh.
        if (created && groups.size() == 1) {
            group.vertices.reserve(static_cast<std::size_t>(numVerts));
            group.faces.reserve(static_cast<std::size_t>(numFaces));
            group.index.reserve(static_cast<std::size_t>(numVerts));
        }
        ExportFace out;
        for (int k = 0; k < 3; ++k) {
            // `c` is the host's corner and `k` the packet's. The lookups below all use `c`, so
            // each attribute stays with its vertex when the order is reversed.
            const int c = order[k];
            const int v = static_cast<int>(hostFace.v[c]);
            ExportVertex ev;
            ev.source = v;
            ev.position = ToFloat3(mesh.getVert(v));
            ev.normal = ToFloat3(CornerNormalOf(mesh, specified, f, c, v));
            if (hasUV) {
                const DWORD tv = mesh.tvFace(f).t[c];
                if (tv < static_cast<DWORD>(numTVerts))
                    ev.uvw = ToFloat3(mesh.getTVert(static_cast<int>(tv)) * uvTransform);
            }
            if (sceneTangents) {
                ev.tangent = frame(TANGENT_CHANNEL, f, c);
                ev.binormal = frame(BINORMAL_CHANNEL, f, c);
            }
            // The cast can cut an index only in a group past the 16-bit range, and FillMeshPacket
            // refuses such a group by its vertex count before copying any face.
            out.v[k] = static_cast<std::uint16_t>(group.AddVertex(ev));
        }
        group.faces.push_back(out);
    }
    return groups;
}

void SetPacketName(char* field, const char* nodeName, bool withLetter, char letter) {
    const std::string name = withLetter ? FormatStdText("%s%c", nodeName, letter) : std::string(nodeName);
    // strncpy adds no terminator when the name fills all 32 characters, hence the explicit one;
    // `field` must have room for 33 bytes.
    std::strncpy(field, name.c_str(), 32);
    field[32] = '\0';
}

void FillMeshPacket(ExportContext& context, NWN2::IMESH* packet, const VertexGroup& group, Mtl* sub,
                    const Matrix3& transform) {
    const std::size_t count = group.vertices.size();
    if (count > kMaxPacketVertices)
        throw tarnwick::RunError(tarnwick::ErrorKind::TooLarge,
                                 FormatStdText("Mesh '%s' has more than %d vertices and cannot be exported.",
                                               packet->GetName(), static_cast<int>(kMaxPacketVertices)));

    const TextureCrop crop = ReadTextureCrop(sub);

    // Directions take the rotation alone: a translation means nothing to them, and scale would
    // bend them under uneven scaling.
    Matrix3 rotation = transform;
    rotation.NoScale();
    rotation.NoTrans();

    packet->SetVertexCount(count);
    for (std::size_t i = 0; i < count; ++i) {
        const ExportVertex& ev = group.vertices[i];
        NWN2::IVERT& out = packet->GetVertex(i);
        const Point3 position = ToPoint3(ev.position) * transform;
        const Float3 normal = Normalized(ToFloat3(VectorTransform(ToPoint3(ev.normal), rotation)));
        const float u = ev.uvw.x, v = ev.uvw.y, w = ev.uvw.z;
        out.GetPosition() = {position.x, position.y, position.z};
        out.GetNormal() = {normal.x, normal.y, normal.z};
        if (context.tangentSpace == kTangentScene && out.HasTangentSpace()) {
            // The scene's frames turn with the node, as the normals do.
            const Float3 tangent = Normalized(ToFloat3(VectorTransform(ToPoint3(ev.tangent), rotation)));
            const Float3 binormal = Normalized(ToFloat3(VectorTransform(ToPoint3(ev.binormal), rotation)));
            out.GetTangent() = {tangent.x, tangent.y, tangent.z};
            out.GetBinormal() = {binormal.x, binormal.y, binormal.z};
        }
        // V is flipped before the crop is applied, so the flip stays inside the cropped part. With
        // height 0.5 and offset 0.25, v = 0.25 flips to 0.75 and ends at 0.625.
        out.GetUVW() = {crop.width * u + crop.offsetU, crop.height * (context.flipUV ? 1.0f - v : v) + crop.offsetV, w};
    }
    auto& faces = packet->GetFaces();
    faces.resize(group.faces.size());
    for (std::size_t f = 0; f < group.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].v[k] = group.faces[f].v[k];

    // The class check is what makes the cast valid; with another kind of material, or none, the
    // packet's material block is left as CreateMesh made it.
    if (sub != nullptr && sub->ClassID() == DMTL_CLASS_ID)
        ConvertMaterial(context, static_cast<StdMat2*>(sub), *packet->GetMaterial());
}

std::vector<NWN2::MeshPtr> ExportMeshNode(ExportContext& context, const char* type, INode* node, Mesh& mesh) {
    Mtl* material = node->GetMtl();
    const Matrix3 transform = ExportTransform(context, node);
    const std::string gameName = context.GameName(node);
    const char* name = gameName.c_str();
    VertexGroups groups = BuildVertexGroups(context, mesh, transform, material);
    const bool lettered = groups.size() > 1;

    std::vector<NWN2::MeshPtr> packets;
    // Letters count groups, not ids: groups 0 and 5 become "NameA" and "NameB".
    int letter = 'A';
    for (auto& [id, group] : groups) {
        Mtl* sub = SubMaterial(material, id);
        NWN2::IMESH* packet = packets.emplace_back(NWN2::CreateMesh(type)).get();
        // The name is set before the packet is filled because FillMeshPacket quotes it in its
        // vertex limit error.
        SetPacketName(packet->GetName(), name, lettered, static_cast<char>(letter));
        if (!lettered)
            RestoreNameBytes(node, packet->GetName());
        context.ClaimPacketName(packet->GetName(), node);
        FillMeshPacket(context, packet, group, sub, transform);
        ++letter;
    }
    return packets;
}

void ExportRigid(ExportContext& context, INode* node, Mesh& mesh) {
    ReportProgress(context, node->GetName(), "RIGD");
    const std::uint32_t flags =
        MaterialFlagsFromTags(node, TextToFlags(context.defaultMaterialFlag, NWN2::MaterialFlagNames));
    // All packets of the node are built before the first is handed over, so an error in
    // ExportMeshNode leaves the model without a partial set. The flags go in after the material is
    // converted, and tangent frames need the finished vertices and faces.
    for (NWN2::MeshPtr& packet : ExportMeshNode(context, "RIGD", node, mesh)) {
        packet->GetMaterial()->uiFlags = flags;
        GenerateTangentSpace(context, packet.get());
        context.model->packets.push_back(NWN2::ReleasePacket(std::move(packet)));
    }
}
