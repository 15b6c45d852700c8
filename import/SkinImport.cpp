// SKIN packets: the mesh, tagged with the skeleton it is skinned to.
#include "import/ImportContext.h"

#include "format/NodeTags.h"
#include "host/Host.h"
#include "host/Scene.h"

INode* BuildSkin(ImportContext& context, NWN2::SKIN& skin)
{
    INode* node = BuildMesh(context, skin);
    if (!context.enableBones)
        return node;
    context.skeletonName = skin.Skeleton;
    node->SetUserPropString(NWN2::Tags::SkelFile, skin.Skeleton);
    // The skeleton itself is searched for in the game's archives and read
    // by the Granny skeleton import, which binds the mesh to its bones; until
    // that import exists no archive yields a skeleton, and the mesh stays
    // unskinned with its skeleton name, as when no archive holds the file.
    return node;
}
