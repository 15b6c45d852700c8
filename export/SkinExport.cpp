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
#include "host/UI.h"
#include "common/NodeTagAccess.h"
#include "common/SkinModifier.h"
#include "common/StandInBones.h"
#include "format/FormatText.h"
#include "format/MDBLimits.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Looks at the tag alone, so the result can differ from the index written to the vertices when the
// skin kept its own indices or fell back to bone order.
std::int32_t BoneIndexOf(INode* bone) { return GetTagInt(bone, NWN2::Tags::MDBBoneIndex).value_or(0); }

namespace {

// Kept weights summing to more than 1 by this are scaled to sum to 1 (the
// game's files and their round trips hold sums a rounding away from 1);
// sums below 1 are written as given.
constexpr float kWeightSumTolerance = 1e-3f;

// The game bone index of every bone slot of the skin: the index the skin
// kept from the model it was read from, else the bone's "MDBBoneIndex", else,
// for a stand-in bone (common/StandInBones.h), the index its name says (0
// for a slot without a node). A rig none of whose bones carry an index (one
// made in another program) takes each bone's position in the skin's bone
// list instead. Either shortfall is logged. A skin of stand-in bones whose
// bone stands for no index, or for two, is refused: its weights would land
// on the wrong bones.
std::vector<std::int32_t> GameBoneIndices(ExportContext& context, ISkin* skin, INode* node) {
    const int count = skin->GetNumBones();
    auto* host = dynamic_cast<SkinModifier*>(skin);
    const std::string skeleton = SkeletonNameFromTags(node).value_or("");
    bool standIn = false;
    for (int b = 0; b < count && !standIn; ++b)
        if (INode* bone = skin->GetBone(b))
            standIn = IsStandInBoneName(bone->GetName(), skeleton);
    std::vector<std::int32_t> indices(static_cast<std::size_t>(count), 0);
    int missing = 0;
    for (int b = 0; b < count; ++b) {
        INode* bone = skin->GetBone(b);
        const int kept = host ? host->GetBoneGameIndex(b) : -1;
        const std::optional<int> tagged = bone ? GetTagInt(bone, NWN2::Tags::MDBBoneIndex) : std::nullopt;
        const std::optional<int> named = bone ? StandInBoneIndex(bone->GetName(), skeleton) : std::nullopt;
        if (standIn && bone) {
            auto refuse = [&](const std::string& why) {
                throw std::runtime_error(FormatStdText(
                    "%s: the skinned mesh %s is bound to stand-in bones of skeleton %s, and its bone %s %s. "
                    "Name each bone of its skin \"%s bone N\" after the bone index N it stands for (and keep its "
                    "MDBBoneIndex N), or import the model again with its skeleton (--skeleton, tarnwick setup).",
                    context.exporter->path.c_str(), node->GetName(), skeleton.c_str(), bone->GetName(), why.c_str(),
                    skeleton.c_str()));
            };
            if (!named && !tagged && kept < 0)
                refuse("stands for no bone index");
            if (named && tagged && *named != *tagged)
                refuse("is named for bone index " + std::to_string(*named) + " but has MDBBoneIndex " +
                       std::to_string(*tagged));
        }
        if (kept >= 0)
            indices[static_cast<std::size_t>(b)] = kept;
        else if (bone == nullptr)
            indices[static_cast<std::size_t>(b)] = 0;
        else if (tagged)
            indices[static_cast<std::size_t>(b)] = *tagged;
        else if (named)
            indices[static_cast<std::size_t>(b)] = *named;
        else
            ++missing;
    }
    if (missing > 0 && missing == count) {
        for (int b = 0; b < count; ++b)
            indices[static_cast<std::size_t>(b)] = b;
        HostLog(LogKind::Warning,
                std::string("Skinned mesh ") + node->GetName() +
                    ": its bones carry no MDBBoneIndex; the bone indices follow the skin's bone order");
    } else if (missing > 0) {
        HostLog(LogKind::Warning, std::string("Skinned mesh ") + node->GetName() + ": " + std::to_string(missing) +
                                      " of its bones carry no MDBBoneIndex and are written as bone 0");
    }
    return indices;
}

// What WriteWeights mended, for one warning per mesh.
struct WeightRepairs {
    std::size_t dropped = 0;    // vertices with negative or non-finite weights, set to 0
    std::size_t normalized = 0; // vertices whose kept weights summed to more than 1
    std::size_t unweighted = 0; // vertices bound to no bone with any weight
};

void WriteWeights(NWN2::SKIN& packet, const VertexGroup& group, ISkinContextData* data,
                  const std::vector<std::int32_t>& boneIndex, INode* node, WeightRepairs& repairs) {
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
        bool dropped = false;
        for (int j = 0; j < n; ++j) {
            const int slot = data->GetAssignedBone(h, j);
            const std::int32_t index = slot >= 0 && static_cast<std::size_t>(slot) < boneIndex.size()
                                           ? boneIndex[static_cast<std::size_t>(slot)]
                                           : 0;
            float weight = data->GetBoneWeight(h, j);
            if (!(weight >= 0.0f) || !std::isfinite(weight)) {
                weight = 0.0f;
                dropped = true;
            }
            // A bone the vertex's byte cannot name would be written as
            // another bone (its index modulo 256).
            if (weight > 0.0f && (index < 0 || index > NWN2::kMaxSkinBoneIndex))
                throw std::runtime_error(FormatStdText(
                    "Skinned mesh %s: a vertex is bound to bone index %d; a model's skinned vertex names bones "
                    "0 to %d only",
                    node->GetName(), int(index), int(NWN2::kMaxSkinBoneIndex)));
            influences.push_back({weight, index});
        }
        FourInfluences kept = KeepFourInfluences(influences.data(), influences.size());
        float sum = kept.weights[0] + kept.weights[1] + kept.weights[2] + kept.weights[3];
        if (!(sum > 0.0f)) {
            ++repairs.unweighted;
        } else if (dropped || sum > 1.0f + kWeightSumTolerance) {
            for (float& w : kept.weights)
                w /= sum;
            ++repairs.normalized;
        }
        repairs.dropped += dropped ? 1 : 0;
        out.BoneWeights = {kept.weights[0], kept.weights[1], kept.weights[2], kept.weights[3]};
        std::memcpy(out.BoneIndex, kept.indices, 4);
    }
}

void WarnOfRepairs(INode* node, const WeightRepairs& r) {
    const std::string mesh = std::string("Skinned mesh ") + node->GetName() + ": ";
    if (r.dropped)
        HostLog(LogKind::Warning,
                mesh + std::to_string(r.dropped) + " vertices have negative or non-numeric bone weights, written as 0");
    if (r.normalized)
        HostLog(LogKind::Warning,
                mesh + std::to_string(r.normalized) +
                    " vertices have bone weights that sum to more than 1; they are scaled to sum to 1");
    if (r.unweighted)
        HostLog(LogKind::Warning, mesh + std::to_string(r.unweighted) +
                                      " vertices have no bone weight; the game does not move them with the skeleton");
}

} // namespace

void ExportSkin(ExportContext& context, INode* node, Mesh& mesh) {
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
    std::vector<std::int32_t> boneIndex;
    if (skinData != nullptr)
        boneIndex = GameBoneIndices(context, skin, node);
    else
        HostLog(LogKind::Warning,
                std::string("Skinned mesh ") + node->GetName() + " has no skin weights; its SKIN vertices carry none");

    Mtl* material = node->GetMtl();
    const Matrix3 transform = ExportTransform(context, node);
    VertexGroups groups = BuildVertexGroups(context, mesh, transform, material);
    const bool lettered = groups.size() > 1;
    WeightRepairs repairs;
    int letter = 'A';
    for (auto& [id, group] : groups) {
        auto packet = std::make_unique<NWN2::SKIN>();
        SetPacketName(packet->Name, context.GameName(node).c_str(), lettered, static_cast<char>(letter++));
        if (!lettered)
            RestoreNameBytes(node, packet->Name);
        context.ClaimPacketName(packet->Name, node);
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
            WriteWeights(*raw, group, skinData, boneIndex, node, repairs);
    }
    WarnOfRepairs(node, repairs);
}
