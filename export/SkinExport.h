// Skinned meshes: SKIN packets with the skeleton name and up to four bone
// influences per vertex.
#pragma once

#include <cstdint>

struct ExportContext;
class INode;
class Mesh;

void ExportSkin(ExportContext& context, INode* node, Mesh& mesh);

// The game bone index of a bone node: its "MDBBoneIndex", 0 when missing.
std::int32_t BoneIndexOf(INode* bone);
