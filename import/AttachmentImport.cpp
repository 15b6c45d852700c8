// HOOK, HAIR and HELM packets to point helpers, placed and oriented as
// stored (never scaled); COLS packets to spheres under their bones.
#include "import/ImportContext.h"
#include "import/SkeletonLookup.h"

#include "format/FormatText.h"
#include "import/GR2Importer.h"
#include "host/UI.h"

#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Picks the error text by the first four characters of the kind; anything but HAIR and HELM gets
// the point helper's text.
const char* HelperMessage(const NWN2::AttachmentPacket& packet) {
    if (std::strncmp(packet.Kind(), "HAIR", 4) == 0)
        return "Unable to create Hair Helper";
    if (std::strncmp(packet.Kind(), "HELM", 4) == 0)
        return "Unable to create Helm Helper";
    return "Unable to create Point Helper";
}

} // namespace

INode* BuildAttachment(ImportContext& context, NWN2::AttachmentPacket& packet) {
    ImpInterface* imp = context.importer.impInterface;
    ImpNode* impNode = imp ? imp->CreateNode() : nullptr;
    if (!impNode)
        throw std::runtime_error("Unable to create ImpNode");
    Interface* ip = context.importer.maxInterface;
    auto* helper = ip ? static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID)) : nullptr;
    if (!helper)
        throw std::runtime_error(HelperMessage(packet));
    impNode->Reference(helper);
    impNode->SetName(packet.Name);

    if (IParamBlock2* block = helper->GetParamBlock(0)) {
        block->SetValue(1, 0, 1);    // centre marker
        block->SetValue(2, 0, 1);    // axis tripod
        block->SetValue(3, 0, 0);    // cross
        block->SetValue(0, 0, 1.0f); // size
    }

    const auto& rows = packet.Orientation.rows;
    const Matrix3 transform(Point3(rows[0].x, rows[0].y, rows[0].z), Point3(rows[1].x, rows[1].y, rows[1].z),
                            Point3(rows[2].x, rows[2].y, rows[2].z),
                            Point3(packet.Position.x, packet.Position.y, packet.Position.z));
    impNode->SetTransform(0, transform);

    imp->AddNodeToScene(impNode);
    INode* node = impNode->GetINode();
    node->EvalWorldState(0);
    return node;
}

void WriteAttachmentFlagTag(INode* node, const NWN2::AttachmentPacket& packet) {
    // The hair or helm flag goes where the exporter reads it, so a model
    // imported and exported again keeps it: the flag's name, or its decimal
    // number when the table has none (which reads back as the same value).
    const bool hair = std::strncmp(packet.Kind(), "HAIR", 4) == 0;
    // Packets of other kinds carry no such flag and leave the node untagged.
    if (!hair && std::strncmp(packet.Kind(), "HELM", 4) != 0)
        return;
    const NamedValue* table = hair ? NWN2::HairFlagNames : NWN2::HelmFlagNames;
    // The number is the fallback and is overwritten on a match. The table ends at the row with a
    // null name, and the first row with the value wins.
    std::string text = std::to_string(packet.Value);
    for (const NamedValue* row = table; row->name; ++row)
        if (row->value == packet.Value) {
            text = row->name;
            break;
        }
    node->SetUserPropString(hair ? NWN2::Tags::HairFlag : NWN2::Tags::HelmFlag, text.c_str());
}

namespace {

// A collision sphere node already in the scene under `parent` (a bone, or
// the scene's root for spheres kept without their skeleton) for bone
// `bone` of `skeleton` with this radius: the parts of one creature (body,
// head, boots) each carry the same spheres, and a scene holds one set.
INode* FindSphere(INode* parent, int bone, float radius, const std::string& skeleton, bool unlinked) {
    for (int c = 0; parent && c < parent->NumberOfChildren(); ++c) {
        INode* child = parent->GetChildNode(c);
        auto* sphere = dynamic_cast<SphereObject*>(child->GetObjectRef());
        int index = 0;
        if (!sphere || !child->GetUserPropInt(NWN2::Tags::GR2Index, index) || index != bone ||
            sphere->GetRadius(0) != radius)
            continue;
        if (unlinked) {
            TSTR owner;
            if (!child->GetUserPropString(NWN2::Tags::SkelFile, owner) || skeleton != owner.str())
                continue;
        }
        return child;
    }
    return nullptr;
}

} // namespace

void BuildCollisionSpheres(ImportContext& context, NWN2::COLS& cols) {
    if (context.skeletonName.empty()) {
        if (!cols.Spheres.empty())
            HostLog(LogKind::Warning, "Collision spheres skipped: no skinned mesh before them names a skeleton");
        return;
    }
    const std::vector<INode*>& bones =
        SkeletonBones(context, context.skeletonName, kGR2BoneOrder, false, "the collision spheres");
    // Without the skeleton the spheres stay at the scene's top, each with
    // its bone index and the skeleton's name, so that the export gives them
    // back (the game places a sphere on its bone, not where it is drawn).
    const bool unlinked = bones.empty();

    ImpInterface* imp = context.importer.impInterface;
    Interface* ip = context.importer.maxInterface;
    INode* root = ip ? ip->GetRootNode() : nullptr;
    int outside = 0;
    for (std::size_t i = 0; i < cols.Spheres.size(); ++i) {
        const NWN2::CollisionSphere& sphere = cols.Spheres[i];
        const float radius = context.enableScale ? sphere.radius * context.scale : sphere.radius;
        // A sphere naming a bone the skeleton does not have stays at the
        // scene's top, keeping its bone index for the export.
        const int b = sphere.boneIndex;
        INode* bone = !unlinked && b >= 0 && static_cast<std::size_t>(b) < bones.size()
                          ? bones[static_cast<std::size_t>(b)]
                          : nullptr;
        if (!unlinked && !bone)
            ++outside;
        if (FindSphere(bone ? bone : root, b, radius, context.skeletonName, !bone))
            continue;
        const std::string name = FormatStdText("COLS%.2d", static_cast<int>(i));
        ImpNode* impNode = imp ? imp->CreateNode() : nullptr;
        if (!impNode)
            throw std::runtime_error("Unable to create ImpNode");
        auto* object = ip ? dynamic_cast<SphereObject*>(
                                static_cast<Animatable*>(ip->CreateInstance(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID)))
                          : nullptr;
        if (!object)
            throw std::runtime_error("Unable to create Collision Sphere");
        impNode->Reference(object);
        impNode->SetName(name.c_str());
        INode* node = impNode->GetINode();
        node->SetUserPropInt(NWN2::Tags::GR2Index, sphere.boneIndex);
        if (!bone)
            node->SetUserPropString(NWN2::Tags::SkelFile, context.skeletonName.c_str());
        node->SetRenderable(FALSE);
        node->XRayMtl(TRUE);
        object->SetRadius(radius, 0);
        imp->AddNodeToScene(impNode);
        node->EvalWorldState(0);
        if (bone)
            bone->AttachChild(node, 0);
    }
    if (outside > 0)
        HostLog(LogKind::Warning, std::to_string(outside) + " collision spheres name bones outside the " +
                                      std::to_string(bones.size()) + " bones of skeleton " + context.skeletonName +
                                      "; they stay unlinked");
}
