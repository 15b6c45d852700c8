// Mesh packets to mesh nodes: positions (scaled), texture coordinates (V
// negated when flipping), faces as stored, the stored normals as explicit
// normals and the stored tangent frames in the tangent channels, then clean-up, weld, material and auto-smooth.
#include "import/ImportContext.h"

#include "host/Host.h"
#include "host/Scene.h"

#include <stdexcept>

namespace {

Point3 ToHost(const NWN2::Point3& p) { return Point3(p.x, p.y, p.z); }

} // namespace

INode* BuildMesh(ImportContext& context, NWN2::IMESH& mesh, std::vector<int>* vertexMap,
                 const std::vector<std::uint32_t>* weldKinds) {
    ImpInterface* imp = context.importer.impInterface;
    ImpNode* impNode = imp ? imp->CreateNode() : nullptr;
    if (!impNode)
        throw std::runtime_error("Unable to create ImpNode");
    INode* node = impNode->GetINode();
    TriObject* object = CreateNewTriObject();
    impNode->Reference(object);
    impNode->SetName(mesh.GetName());

    Mesh& m = object->GetMesh();
    const bool flipUV = context.Flag(ImportParam::flipUV);
    const int vertexCount = static_cast<int>(mesh.GetVertexCount());
    m.setNumVerts(vertexCount);
    m.setNumTVerts(vertexCount);
    // The channels' arrays are looked up once, not per vertex or face.
    UVVert* const tverts = m.mapVerts(TEXTURE_CHANNEL);
    for (int i = 0; i < vertexCount; ++i) {
        NWN2::IVERT& vertex = mesh.GetVertex(static_cast<size_t>(i));
        Point3 position = ToHost(vertex.GetPosition());
        if (context.enableScale)
            position *= context.scale;
        m.setVert(i, position);
        Point3 uvw = ToHost(vertex.GetUVW());
        if (flipUV)
            uvw.y = -uvw.y;
        tverts[i] = uvw;
    }

    const std::vector<NWN2::Face>& faces = mesh.GetFaces();
    const int faceCount = static_cast<int>(faces.size());
    m.setNumFaces(faceCount);
    m.setNumTVFaces(faceCount);
    TVFace* const tvFaces = m.mapFaces(TEXTURE_CHANNEL);
    for (int i = 0; i < faceCount; ++i) {
        const NWN2::Face& f = faces[static_cast<size_t>(i)];
        m.faces[i].setVerts(f.v[0], f.v[1], f.v[2]);
        m.faces[i].Show();
        m.faces[i].setEdgeVisFlags(1, 1, 1);
        tvFaces[i].setTVerts(f.v[0], f.v[1], f.v[2]);
    }

    // The stored tangent frames, per vertex, in the mesh's tangent
    // channels: a scene file shows normal maps with them, and an export
    // can take them back unchanged.
    if (vertexCount > 0 && mesh.GetVertex(0).HasTangentSpace()) {
        for (int channel : {TANGENT_CHANNEL, BINORMAL_CHANNEL}) {
            m.setMapSupport(channel, TRUE);
            m.setNumMapVerts(channel, vertexCount);
            m.setNumMapFaces(channel, faceCount);
            UVVert* const frame = m.mapVerts(channel);
            for (int i = 0; i < vertexCount; ++i) {
                NWN2::IVERT& vertex = mesh.GetVertex(static_cast<size_t>(i));
                frame[i] = ToHost(channel == TANGENT_CHANNEL ? vertex.GetTangent() : vertex.GetBinormal());
            }
            TVFace* const frameFaces = m.mapFaces(channel);
            for (int i = 0; i < faceCount; ++i) {
                const NWN2::Face& f = faces[static_cast<size_t>(i)];
                frameFaces[i].setTVerts(f.v[0], f.v[1], f.v[2]);
            }
        }
    }

    // The normals are specified before faces are cleaned up and vertices
    // welded, so those steps carry them along.
    m.SpecifyNormals();
    if (MeshNormalSpec* normals = m.GetSpecifiedNormals()) {
        normals->ClearAndFree();
        normals->SetNumFaces(faceCount);
        normals->SetNumNormals(vertexCount);
        for (int i = 0; i < vertexCount; ++i)
            normals->Normal(i) = ToHost(mesh.GetVertex(static_cast<size_t>(i)).GetNormal());
        for (int i = 0; i < faceCount; ++i) {
            const NWN2::Face& f = faces[static_cast<size_t>(i)];
            for (int c = 0; c < 3; ++c)
                normals->Face(i).SpecifyNormalID(c, f.v[c]);
        }
        normals->SetAllExplicit(true);
        normals->CheckNormals();
    }

    m.RemoveDegenerateFaces();
    m.RemoveIllegalFaces();

    if (vertexMap) {
        vertexMap->resize(static_cast<std::size_t>(vertexCount));
        for (int i = 0; i < vertexCount; ++i)
            (*vertexMap)[static_cast<std::size_t>(i)] = i;
    }
    if (context.enableWeld) {
        BitArray all(m.getNumVerts());
        all.SetAll();
        MeshDelta delta(m);
        delta.WeldByThreshold(m, all, context.weldLimit, weldKinds);
        if (vertexMap && delta.Remap().size() == static_cast<std::size_t>(vertexCount)) {
            // A welded vertex becomes its group's survivor (the lowest
            // index), and the survivors are renumbered in order.
            const std::vector<int>& remap = delta.Remap();
            std::vector<int> rank(remap.size(), -1);
            int next = 0;
            for (std::size_t i = 0; i < remap.size(); ++i)
                if (remap[i] == static_cast<int>(i))
                    rank[i] = next++;
            for (std::size_t i = 0; i < remap.size(); ++i) {
                const int target = remap[i];
                (*vertexMap)[i] = target >= 0 && static_cast<std::size_t>(target) < rank.size()
                                      ? rank[static_cast<std::size_t>(target)]
                                      : -1;
            }
        }
        delta.Apply(m);
    }

    if (mesh.HasMaterial()) {
        WriteMaterialTags(node, mesh.GetMaterial()->uiFlags);
        if (Mtl* material = BuildMaterial(context, mesh)) {
            if (Interface* ip = context.importer.maxInterface)
                ip->GetScene().GetMaterialLibrary().Add(material);
            node->SetMtl(material);
        }
    }

    imp->AddNodeToScene(impNode);
    node->EvalWorldState(0);

    if (context.Flag(ImportParam::autoSmooth)) {
        const float angle = context.Number(ImportParam::autoSmoothAngle);
        m.AutoSmooth(static_cast<float>(angle * 3.141592653589793 / 180.0), FALSE, FALSE);
    }
    return node;
}
