// What one MDB import run knows: the importer, the options read at its
// start, and the skeletons found so far. The builders of meshes, materials,
// walk meshes, helpers and skins work through it.
#pragma once

#include "format/MDBFile.h"
#include "import/BaseImporter.h"
#include "common/ParamBlocks.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class INode;
class IParamBlock2;
class Mtl;
class MultiMtl;
class Texmap;
class BitmapTex;

struct ImportContext {
    explicit ImportContext(BaseImporter& owner);

    BaseImporter& importer;
    IParamBlock2* params = nullptr;

    std::string skeletonName;
    // Bone tables by skeleton (and order, and face mode; see SkeletonBones):
    // in MDB order for skinned meshes, in bone order for collision spheres.
    // A skeleton that was not found is cached with an empty table.
    std::map<std::string, std::vector<INode*>> skeletonCache;
    std::map<std::string, std::vector<INode*>> skeletonBoneOrderCache;
    std::set<std::string> skeletonsReported; // names the log has spoken of

    bool enableCollision = true;
    bool enableWalkmesh = true;
    bool enableHooks = true;
    bool enableHairOrHelm = true;
    bool enableBones = true;
    bool enableScale = true;
    float scale = 0.01f;
    bool normalBump = false;
    bool enableWeld = true;
    float weldLimit = 0.00001f;

    // Options read when they are used.
    bool Flag(ParamID id) const;
    float Number(ParamID id) const;
};

// Mesh packets (RIGD, SKIN, COL2, COL3) to a mesh node with its material.
// `vertexMap`, when given, receives for each packet vertex the index of the
// mesh vertex it became (the weld merges vertices and renumbers the rest).
// `weldKinds` (one number per packet vertex), when given, keeps vertices of
// different kinds apart in the weld (a SKIN packet's vertices whose weights
// differ).
INode* BuildMesh(ImportContext& context, NWN2::IMESH& mesh, std::vector<int>* vertexMap = nullptr,
                 const std::vector<std::uint32_t>* weldKinds = nullptr);
// SKIN: the mesh, tagged with its skeleton, bound to it when it is found.
INode* BuildSkin(ImportContext& context, NWN2::SKIN& skin);
// COLS: a sphere per collision sphere, linked under its bone.
void BuildCollisionSpheres(ImportContext& context, NWN2::COLS& cols);
// WALK: a mesh whose faces carry the surface type as material id.
INode* BuildWalkMesh(ImportContext& context, NWN2::WALK& walk);
// HOOK, HAIR, HELM: a point helper placed and oriented as stored.
INode* BuildAttachment(ImportContext& context, NWN2::AttachmentPacket& packet);
// HAIR, HELM: the packet's flag as "HairFlag" / "HelmFlag" text.
void WriteAttachmentFlagTag(INode* node, const NWN2::AttachmentPacket& packet);

// Material flags as user properties on the node.
void WriteMaterialTags(INode* node, uint32_t uiFlags);
// The standard material of a mesh packet; null when it has none.
Mtl* BuildMaterial(ImportContext& context, NWN2::IMESH& mesh);
// The texture inside a Normal Bump map, or the texture itself when the host
// has no Normal Bump map.
Texmap* WrapNormalBump(ImportContext& context, const char* name, Texmap* texture);
// The walk mesh's multi-material: one faceted, coloured slot per surface.
MultiMtl* BuildWalkMaterial(ImportContext& context, const char* name);
