/*
 * Turns one scene node per call into model packets: collision meshes, walk meshes, spheres and
 * attachment points. Each exporter first reports its progress step, then builds its data from the
 * node's tags, transform and geometry. Finished packets are appended to the shared context's model
 * in call order, while spheres gather across calls in the context's single pending COLS packet.
 * Attachment points share one routine for name and placement, and the helm and hair exporters add
 * a value parsed from a tag.
 */
#include "export/AttachmentExport.h"

#include "export/ExportContext.h"
#include "export/MeshExport.h"
#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/INode.h"
#include "host/Material.h"
#include "host/Mesh.h"
#include "host/Object.h"
#include "common/ParamBlocks.h"
#include "common/NodeTagAccess.h"
#include "common/WalkSurface.h"
#include "common/WildcardMatch.h"

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

// The field must hold at least 33 characters. strncpy writes no terminator when the name has 32 or
// more, so the last byte is set by hand; longer names are cut to 32, and a null name gives an
// empty field.
void CopyName(char* field, const char* name) {
    std::strncpy(field, name ? name : "", 32);
    field[32] = '\0';
}

void ExportCollision(ExportContext& context, INode* node, Mesh& mesh, const char* type) {
    ReportProgress(context, node->GetName(), type);
    // Worked out once from the node, then written over the material flags of each packet the mesh
    // yields, so they all agree.
    const std::uint32_t flags =
        MaterialFlagsFromTags(node, TextToFlags(context.defaultMaterialFlag, NWN2::MaterialFlagNames));
    for (NWN2::MeshPtr& packet : ExportMeshNode(context, type, node, mesh)) {
        packet->GetMaterial()->uiFlags = flags;
        context.model->packets.push_back(NWN2::ReleasePacket(std::move(packet)));
    }
}

// Name, position and orientation of an attachment point: the node's export
// transform as it is (its scale and the export scale included).
void FillAttachment(ExportContext& context, INode* node, NWN2::AttachmentPacket& packet) {
    CopyName(packet.Name, context.GameName(node).c_str());
    RestoreNameBytes(node, packet.Name);
    // The claim comes last because it must record the name as it finally stands in the packet,
    // after the cut to 32 characters and the restored bytes.
    context.ClaimPacketName(packet.Name, node);
    const Matrix3 t = ExportTransform(context, node);
    // Row 3 of a host matrix is its translation; rows 0 to 2 are the axes copied below.
    const Point3 p = t.GetRow(3);
    packet.Position = {p.x, p.y, p.z};
    for (int r = 0; r < 3; ++r) {
        const Point3 row = t.GetRow(r);
        packet.Orientation.rows[r] = {row.x, row.y, row.z};
    }
}

// The sphere's radius parameter at time 0, as stored.
float SphereRadius(Object* sphere) {
    float radius = 0.0f;
    IParamArray* params = sphere->GetParamBlock();
    const int index = sphere->GetParamBlockIndex(SPHERE_RADIUS);
    Interval valid = FOREVER;
    // The order of the tests matters: the block and index are checked before GetValue uses them. A
    // failure gives 0, which the caller takes as "no sphere".
    if (params == nullptr || index < 0 || !params->GetValue(index, 0, radius, valid))
        return 0.0f;
    return radius;
}

} // namespace

void ExportCollision2(ExportContext& context, INode* node, Mesh& mesh) { ExportCollision(context, node, mesh, "COL2"); }

void ExportCollision3(ExportContext& context, INode* node, Mesh& mesh) { ExportCollision(context, node, mesh, "COL3"); }

void ExportWalkMesh(ExportContext& context, INode* node, Mesh& mesh) {
    ReportProgress(context, node->GetName(), "WALK");
    auto packet = std::make_unique<NWN2::WALK>();
    CopyName(packet->Name, context.GameName(node).c_str());
    RestoreNameBytes(node, packet->Name);
    context.ClaimPacketName(packet->Name, node);
    packet->uiFlags = MaterialFlagsFromTags(node, 0);

    const int numVerts = mesh.getNumVerts();
    const int numFaces = mesh.getNumFaces();
    // Faces index the vertices in 16 bits.
    if (static_cast<unsigned>(numVerts) > kMaxPacketVertices)
        throw tarnwick::RunError(tarnwick::ErrorKind::TooLarge,
                                 FormatStdText("Mesh '%s' has more than %d vertices and cannot be exported.",
                                               packet->Name, static_cast<int>(kMaxPacketVertices)));

    const Matrix3 t = ExportTransform(context, node);
    IParamBlock2* pb = ExporterParameters();
    const bool trim = pb != nullptr && pb->GetInt(ExportParam::trimWalkmesh, 0) != 0;
    // Without trimming the limit is the depth mark itself, so only vertices already at or below
    // the mark are affected.
    const float limit = trim ? pb->GetFloat(ExportParam::walkmeshLimit, 0) : kWalkDepthMark;

    packet->Verts.resize(static_cast<std::size_t>(numVerts));
    for (int v = 0; v < numVerts; ++v) {
        // The height is compared after the export transform, so the limit is in exported units.
        // With a limit of -5, a vertex at z = -5 is moved to the mark and one at -4.9 stays. The
        // negated test also catches a NaN height.
        Point3 p = mesh.getVert(v) * t;
        if (!(limit < p.z))
            p.z = kWalkDepthMark;
        packet->Verts[static_cast<std::size_t>(v)] = {p.x, p.y, p.z};
    }

    // A face's surface: the one its material is named after (whatever its
    // slot), else its material id.
    Mtl* material = node->GetMtl();
    MultiMtl* multi = material != nullptr && material->IsMultiMtl() ? static_cast<MultiMtl*>(material) : nullptr;
    // Stays -1 for a missing material, a multi-material or a name that is no surface.
    const int single = material != nullptr && multi == nullptr ? WalkSurfaceByName(material->GetName().c_str()) : -1;
    packet->Faces.resize(static_cast<std::size_t>(numFaces));
    for (int f = 0; f < numFaces; ++f) {
        NWN2::WalkFace& out = packet->Faces[static_cast<std::size_t>(f)];
        for (int k = 0; k < 3; ++k)
            out.v[k] = static_cast<std::uint16_t>(mesh.faces[f].v[k]);
        // Without a multi-material the face ids are ignored: the whole mesh takes the named
        // surface's word, or 0 when there is none.
        if (multi == nullptr) {
            out.flags = single >= 0 ? WalkFlags(single) : 0u;
            continue;
        }
        const int id = static_cast<int>(mesh.getFaceMtlIndex(f));
        TSTR name;
        multi->GetSubMtlName(id, name);
        // The slot's name, then its material's: a surface name gives that
        // surface; a "0x" slot name keeps the id as the flag word.
        Mtl* sub = id < multi->NumSubMtls() ? multi->GetSubMtl(id) : nullptr;
        int surface = WalkSurfaceByName(name.c_str());
        if (surface < 0 && sub != nullptr && !WildcardMatch("0x*", name.c_str()))
            surface = WalkSurfaceByName(sub->GetName().c_str());
        // The name outranks the slot number. Under a "0x" slot name, id 5 is written as the word 5
        // itself, but id 1 becomes 0, so that slot does not yield a bare walkable bit. With no
        // telling name, id 13 falls outside the table and gets NoWalk's word.
        if (surface >= 0)
            out.flags = WalkFlags(surface);
        else if (WildcardMatch("0x*", name.c_str()))
            out.flags = id == 1 ? 0u : static_cast<std::uint32_t>(id);
        else
            out.flags = WalkFlags(id);
    }
    // Added only once complete, so the vertex-limit exception above leaves no partial packet in
    // the model.
    context.model->packets.push_back(std::move(packet));
}

// The pending packet is created before the checks, so it exists even when this sphere is skipped.
void ExportCollisionSphere(ExportContext& context, INode* node, Object* sphere) {
    if (!context.pendingSpheres)
        context.pendingSpheres = std::make_unique<NWN2::COLS>();
    ReportProgress(context, node->GetName(), "COLS");

    // The node's own tag wins outright: if it holds -1 the sphere is skipped without asking the
    // parent.
    int bone = -1;
    if (auto own = GetTagInt(node, NWN2::Tags::GR2Index))
        bone = *own;
    else if (INode* parent = node->GetParentNode())
        bone = GetTagInt(parent, NWN2::Tags::GR2BoneIndex).value_or(-1);
    if (bone == -1)
        return;

    const float radius = SphereRadius(sphere);
    if (radius == 0.0f)
        return;
    context.pendingSpheres->Spheres.push_back({bone, radius});
}

void ExportHook(ExportContext& context, INode* node) {
    ReportProgress(context, node->GetName(), "HOOK");
    auto packet = std::make_unique<NWN2::HOOK>();
    FillAttachment(context, node, *packet);
    context.model->packets.push_back(std::move(packet));
}

void ExportHair(ExportContext& context, INode* node) {
    ReportProgress(context, node->GetName(), "HAIR");
    auto packet = std::make_unique<NWN2::HAIR>();
    FillAttachment(context, node, *packet);
    // A missing tag is parsed as empty text, so the packet is written either way.
    packet->Value = ParseNamedValue(GetTagText(node, NWN2::Tags::HairFlag).value_or(""), NWN2::HairFlagNames);
    context.model->packets.push_back(std::move(packet));
}

void ExportHelm(ExportContext& context, INode* node) {
    ReportProgress(context, node->GetName(), "HELM");
    auto packet = std::make_unique<NWN2::HELM>();
    FillAttachment(context, node, *packet);
    packet->Value = ParseNamedValue(GetTagText(node, NWN2::Tags::HelmFlag).value_or(""), NWN2::HelmFlagNames);
    context.model->packets.push_back(std::move(packet));
}
