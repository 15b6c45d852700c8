// From a node's triangle mesh to mesh packets (RIGD, SKIN, COL2, COL3): one
// packet per material id, corners welded into packet vertices, the node
// transform and export scale applied, winding kept right under mirroring,
// texture coordinates through the texture's UV transform, bitmap cropping
// and the V flip, and the 16-bit vertex limit enforced.
#pragma once

#include "export/VertexWeld.h"
#include "format/MeshPackets.h"
#include "host/Point3.h"

#include <vector>

struct ExportContext;
class INode;
class Mesh;
class Mtl;
class Texmap;
class BitmapTex;

// RIGD packets of a node, flags from its tags, with tangent frames.
void ExportRigid(ExportContext& context, INode* node, Mesh& mesh);

// New packets of `type` for the node, one per material-id group in ascending
// id order, named "Name" or "NameA", "NameB", ... when there are several.
// The caller owns the packets (NWN2::ReleasePacket hands one to a model).
std::vector<NWN2::MeshPtr> ExportMeshNode(ExportContext& context, const char* type, INode* node, Mesh& mesh);

// The node's object-to-world transform at time 0, times the export scale.
Matrix3 ExportTransform(ExportContext& context, INode* node);

// Whether the transform turns right-handed frames into left-handed ones.
bool IsMirrored(const Matrix3& transform);

VertexGroups BuildVertexGroups(ExportContext& context, Mesh& mesh, const Matrix3& transform, Mtl* material);

// The render normal of vertex v as seen from face f.
Point3 CornerNormal(Mesh& mesh, int face, int vertex);

// The first bitmap among the material's maps (a normal-bump map's own bitmap
// counts); null when there is none.
BitmapTex* FindBitmapTexture(Mtl* material);

// The material the faces of one material id use: the material itself when it
// has no sub-materials, else sub-material id % count.
Mtl* SubMaterial(Mtl* material, int id);

// Vertices, faces and material of a packet from its group. Raises "Mesh '%s'
// has more than %d vertices and cannot be exported." past 65,535 vertices.
void FillMeshPacket(ExportContext& context, NWN2::IMESH* packet, const VertexGroup& group, Mtl* sub,
                    const Matrix3& transform);

// The packet name: the node name, plus the group's letter when the node gives
// several packets, cut to 32 characters.
void SetPacketName(char* field, const char* nodeName, bool withLetter, char letter);
