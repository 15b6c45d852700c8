#include "export/SceneCollect.h"

#include "export/AttachmentExport.h"
#include "export/ExportContext.h"
#include "export/MeshExport.h"
#include "export/SkinExport.h"
#include "format/NodeTags.h"
#include "host/ClassIDs.h"
#include "host/INode.h"
#include "host/Object.h"
#include "host/PluginRoles.h"
#include "common/NodeTagAccess.h"
#include "common/SkinModifier.h"
#include "common/WildcardMatch.h"
#include "common/ClassIDs.h"
#include "format/NoCase.h"

#include <cctype>
#include <string>
#include <vector>

namespace {

bool IsExcludedGeometry(Object* obj) {
    const Class_ID id = obj->ClassID();
    return id == BONE_OBJ_CLASSID || id == BONE_CLASS_ID || id == EXCLUDED_GEOMETRY_CLASS_ID;
}

bool IsPointHelper(Object* obj) {
    return obj->SuperClassID() == HELPER_CLASS_ID && obj->ClassID() == POINTHELP_CLASS_ID;
}

// Visits the node and its descendants depth first, pre-order, children in
// the host's order, without recursion (a deep hierarchy cannot exhaust the
// stack).
template <class Visit>
void WalkPreOrder(INode* top, Visit visit) {
    std::vector<INode*> pending{top};
    while (!pending.empty()) {
        INode* node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        visit(node);
        for (int i = node->NumberOfChildren() - 1; i >= 0; --i)
            pending.push_back(node->GetChildNode(i));
    }
}

// The role the importer or the utility panel tagged the node with ("type",
// compared without case), used only when the node's name fits none of the
// exporter's patterns. Without it a model imported and exported again would
// lose its hair and helm points and turn its collision meshes into rigid ones
// wherever the game's own names do not follow the patterns.
std::string TaggedRole(INode* node) { return tarnwick::Lower(GetTagText(node, NWN2::Tags::Type).value_or("")); }

bool HelperExports(ExportContext& context, INode* node) {
    const std::string gameName = context.GameName(node); // name patterns see the game's name
    const char* name = gameName.c_str();
    if (WildcardMatch(context.hookMatch.c_str(), name) || WildcardMatch(context.hairMatch.c_str(), name) ||
        WildcardMatch(context.helmMatch.c_str(), name))
        return true;
    const std::string role = TaggedRole(node);
    return role == "hook" || role == "hair" || role == "helm";
}

Object* EvaluatedObject(INode* node) { return node->EvalWorldState(0, TRUE).obj; }

// The geometry object as a triangle object, for the time of one converter.
// A conversion that made a new object deletes it at the end.
class TriangleView {
public:
    explicit TriangleView(Object* obj) {
        if (!obj->CanConvertToType(triObjectClassID))
            return;
        Object* converted = obj->ConvertToType(0, triObjectClassID);
        tri_ = static_cast<TriObject*>(converted);
        owned_ = converted != nullptr && converted != obj;
    }
    ~TriangleView() {
        if (owned_)
            tri_->DeleteThis();
    }
    TriangleView(const TriangleView&) = delete;
    TriangleView& operator=(const TriangleView&) = delete;
    TriObject* get() const { return tri_; }

private:
    TriObject* tri_ = nullptr;
    bool owned_ = false;
};

} // namespace

bool NodeQualifies(ExportContext& context, INode* node) {
    if (context.exporter->options & SCENE_EXPORT_SELECTED)
        return context.IsSelected(node) || context.SphereGoesWithSelection(node);
    return !(node->IsHidden(0, FALSE) && !context.exportHidden);
}

bool CountExportNodes(ExportContext& context, INode* top) {
    WalkPreOrder(top, [&context](INode* node) {
        if (!NodeQualifies(context, node) || node->IsBoneShowing())
            return;
        Object* obj = EvaluatedObject(node);
        if (obj == nullptr)
            return;
        if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID) {
            if (!IsExcludedGeometry(obj) && obj->CanConvertToType(triObjectClassID))
                context.totals[0] += 1;
        } else if (IsPointHelper(obj)) {
            if (HelperExports(context, node))
                context.totals[0] += 1;
        }
    });
    return true;
}

namespace {

// A skinned mesh goes out in the shape it is bound in, whatever pose its
// bones are in at the time exported (an animation's first frame, say): its
// Skin modifier is off while the node is converted.
class BindShape {
public:
    explicit BindShape(INode* node) : skin_(FindSkinModifier(node)) {
        if (skin_ && skin_->IsEnabled())
            skin_->DisableMod();
        else
            skin_ = nullptr;
    }
    ~BindShape() {
        if (skin_)
            skin_->EnableMod();
    }
    BindShape(const BindShape&) = delete;
    BindShape& operator=(const BindShape&) = delete;

private:
    Modifier* skin_;
};

void ConvertNode(ExportContext& context, INode* node) {
    if (!NodeQualifies(context, node) || node->IsBoneShowing())
        return;
    BindShape bindShape(node);
    Object* obj = EvaluatedObject(node);
    if (obj == nullptr)
        return;
    const std::string gameName = context.GameName(node); // name patterns see the game's name
    const char* name = gameName.c_str();
    if (obj->SuperClassID() == GEOMOBJECT_CLASS_ID) {
        if (IsExcludedGeometry(obj))
            return;
        if (obj->ClassID() == SPHERE_CLASS_ID && WildcardMatch(context.colsMatch.c_str(), name)) {
            ExportCollisionSphere(context, node, obj);
            return;
        }
        TriangleView tri(obj);
        if (tri.get() == nullptr)
            return;
        Mesh& mesh = tri.get()->GetMesh();
        if (WildcardMatch(context.col2Match.c_str(), name))
            ExportCollision2(context, node, mesh);
        else if (WildcardMatch(context.col3Match.c_str(), name))
            ExportCollision3(context, node, mesh);
        else if (WildcardMatch(context.walkMatch.c_str(), name))
            ExportWalkMesh(context, node, mesh);
        else if (HasTag(node, NWN2::Tags::Skeleton) && FindSkinModifier(node) != nullptr)
            ExportSkin(context, node, mesh);
        else if (const std::string role = TaggedRole(node); role == "col2")
            ExportCollision2(context, node, mesh);
        else if (role == "col3")
            ExportCollision3(context, node, mesh);
        else if (role == "walk")
            ExportWalkMesh(context, node, mesh);
        else if (role == "skin" && (HasTag(node, NWN2::Tags::Skeleton) || HasTag(node, NWN2::Tags::SkelFile)))
            // A skinned mesh whose skeleton was not found when it was
            // imported: still a SKIN packet, with its skeleton's name.
            ExportSkin(context, node, mesh);
        else
            ExportRigid(context, node, mesh);
    } else if (IsPointHelper(obj)) {
        const std::string role = TaggedRole(node);
        if (WildcardMatch(context.hookMatch.c_str(), name))
            ExportHook(context, node);
        else if (WildcardMatch(context.hairMatch.c_str(), name))
            ExportHair(context, node);
        else if (WildcardMatch(context.helmMatch.c_str(), name))
            ExportHelm(context, node);
        else if (role == "hook")
            ExportHook(context, node);
        else if (role == "hair")
            ExportHair(context, node);
        else if (role == "helm")
            ExportHelm(context, node);
    }
}

} // namespace

bool CollectNode(ExportContext& context, INode* top) {
    WalkPreOrder(top, [&context](INode* node) { ConvertNode(context, node); });
    return true;
}
