// WALK packets to mesh nodes whose face material ids are the surface types,
// with one coloured, faceted sub-material per type.
#include "import/ImportContext.h"

#include "host/Host.h"
#include "host/Scene.h"
#include "common/WalkSurface.h"

#include <stdexcept>

MultiMtl* BuildWalkMaterial(ImportContext& context, const char* name) {
    float opacity = context.Number(ImportParam::walkmeshOpacity);
    // An opacity of 0 counts as not set and becomes 1, so the parameter cannot ask for 0 itself.
    if (opacity == 0.0f)
        opacity = 1.0f;
    return BuildWalkSurfaceMaterial(name, opacity);
}

INode* BuildWalkMesh(ImportContext& context, NWN2::WALK& walk) {
    ImpInterface* imp = context.importer.impInterface;
    ImpNode* impNode = imp ? imp->CreateNode() : nullptr;
    if (!impNode)
        throw std::runtime_error("Unable to create ImpNode");
    // The height given to vertices at or below kWalkDepthMark: the user's limit when trimming is
    // on, else the mark itself, which levels deeper vertices to it.
    const float limit =
        context.Flag(ImportParam::trimWalkmesh) ? context.Number(ImportParam::walkmeshLimit) : kWalkDepthMark;

    INode* node = impNode->GetINode();
    TriObject* object = CreateNewTriObject();
    impNode->Reference(object);
    impNode->SetName(walk.Name);

    WriteMaterialTags(node, walk.uiFlags);
    MultiMtl* material = BuildWalkMaterial(context, walk.Name);
    if (Interface* ip = context.importer.maxInterface)
        ip->GetScene().GetMaterialLibrary().Add(material);
    node->SetMtl(material);

    Mesh& m = object->GetMesh();
    const int vertexCount = static_cast<int>(walk.Verts.size());
    m.setNumVerts(vertexCount);
    for (int i = 0; i < vertexCount; ++i) {
        const NWN2::Point3& p = walk.Verts[static_cast<size_t>(i)];
        Point3 position(p.x, p.y, p.z);
        // Scaling comes before the depth test, so the mark is compared with scaled heights, and
        // the limit is stored as given, unscaled.
        if (context.enableScale)
            position *= context.scale;
        if (position.z <= kWalkDepthMark)
            position.z = limit;
        m.setVert(i, position);
    }
    const int faceCount = static_cast<int>(walk.Faces.size());
    m.setNumFaces(faceCount);
    for (int i = 0; i < faceCount; ++i) {
        const NWN2::WalkFace& f = walk.Faces[static_cast<size_t>(i)];
        m.faces[i].setVerts(f.v[0], f.v[1], f.v[2]);
        m.faces[i].Show();
        m.faces[i].setEdgeVisFlags(1, 1, 1);
        // The material id carries the surface type and so picks the face's sub-material.
        m.faces[i].setMatID(static_cast<MtlID>(WalkMaterialId(f.flags)));
    }
    // These run after all faces are filled in. Removing a face renumbers those behind it, so from
    // here on a face's number need not match its place in the packet.
    m.RemoveDegenerateFaces();
    m.RemoveIllegalFaces();

    // The node enters the scene only when its mesh and material are complete.
    imp->AddNodeToScene(impNode);
    node->EvalWorldState(0);
    return node;
}
