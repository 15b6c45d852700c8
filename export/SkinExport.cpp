#include "export/SkinExport.h"

#include "export/ExportContext.h"
#include "export/MeshExport.h"
#include "export/SceneCollect.h"
#include "export/SkinWeights.h"
#include "export/TangentSpace.h"
#include "format/NamedValue.h"
#include "format/NodeTags.h"
#include "host/INode.h"
#include "host/ClassIDs.h"
#include "host/Object.h"
#include "host/Skin.h"
#include "plugin/common/NodeTagAccess.h"

#include <cstring>
#include <memory>
#include <vector>

std::int32_t BoneIndexOf(INode* bone)
{
    return GetTagInt(bone, NWN2::Tags::MDBBoneIndex).value_or(0);
}

namespace {

void WriteWeights(NWN2::SKIN& packet, const VertexGroup& group, ISkin* skin, ISkinContextData* data)
{
    const int points = data->GetNumPoints();
    std::vector<BoneInfluence> influences;
    for (std::size_t i = 0; i < packet.Verts.size(); ++i) {
        NWN2::SVERT& out = packet.Verts[i];
        out.BoneCount = 4.0f;
        const int h = group.vertices[i].source;
        if (h < 0 || h >= points)
            continue;
        const int n = data->GetNumAssignedBones(h);
        influences.clear();
        for (int j = 0; j < n; ++j) {
            INode* bone = skin->GetBone(data->GetAssignedBone(h, j));
            influences.push_back({data->GetBoneWeight(h, j), bone != nullptr ? BoneIndexOf(bone) : 0});
        }
        const FourInfluences kept = KeepFourInfluences(influences.data(), influences.size());
        out.BoneWeights = {kept.weights[0], kept.weights[1], kept.weights[2], kept.weights[3]};
        std::memcpy(out.BoneIndex, kept.indices, 4);
    }
}

}  // namespace

void ExportSkin(ExportContext& context, INode* node, Mesh& mesh)
{
    ReportProgress(context, node->GetName(), "SKIN");

    ISkin* skin = nullptr;
    ISkinContextData* skinData = nullptr;
    if (Modifier* mod = FindSkinModifier(node)) {
        skin = static_cast<ISkin*>(mod->GetInterface(I_SKIN));
        if (skin != nullptr)
            skinData = skin->GetContextInterface(node);
    }
    const std::uint32_t flags =
        MaterialFlagsFromTags(node, TextToFlags(context.defaultMaterialFlag, NWN2::MaterialFlagNames));
    const std::optional<std::string> skeleton = SkeletonNameFromTags(node);

    Mtl* material = node->GetMtl();
    const Matrix3 transform = ExportTransform(context, node);
    VertexGroups groups = BuildVertexGroups(context, mesh, transform, material);
    const bool lettered = groups.size() > 1;
    int letter = 'A';
    for (auto& [id, group] : groups) {
        auto packet = std::make_unique<NWN2::SKIN>();
        SetPacketName(packet->Name, node->GetName(), lettered, static_cast<char>(letter++));
        if (skeleton) {
            std::strncpy(packet->Skeleton, skeleton->c_str(), 32);
            packet->Skeleton[32] = '\0';
        }
        FillMeshPacket(context, packet.get(), group, SubMaterial(material, id), transform);
        NWN2::SKIN* raw = packet.get();
        context.model->packets.push_back(std::move(packet));
        raw->Mtl.uiFlags = flags;
        GenerateTangentSpace(context, raw);
        if (skinData != nullptr)
            WriteWeights(*raw, group, skin, skinData);
    }
}
