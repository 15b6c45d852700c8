// SKIN packets: the mesh, tagged with its skeleton, bound to the skeleton's
// bones with a Skin modifier when the skeleton is found.
#include "import/ImportContext.h"
#include "import/SkeletonLookup.h"

#include "format/NodeTags.h"
#include "import/GR2Importer.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "host/UI.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kCutsceneMesh = 0x10;
constexpr ULONG kLockTarget = 0x8000000;

// The influences a vertex stores: its BoneCount cut to whole numbers and to
// the four slots it has (a count that is no number, or below one, gives
// none).
int InfluenceCount(const NWN2::SVERT& v) {
    if (!(v.BoneCount >= 1.0f))
        return 0;
    return v.BoneCount >= 4.0f ? 4 : static_cast<int>(v.BoneCount);
}

float WeightOf(const NWN2::SVERT& v, int j) {
    const float w[4] = {v.BoneWeights.x, v.BoneWeights.y, v.BoneWeights.z, v.BoneWeights.w};
    return w[j];
}

// A weight that takes part: a finite number above zero (zero means "no
// bone", as in the game's files).
bool Counts(float w) { return std::isfinite(w) && w > 0.0f; }

// The node's Skin modifier: the first one in its stack, or a new one on a
// derived object put over the node's object.
SkinModifier* SkinOf(ImportContext& context, INode* node) {
    for (Object* obj = node->GetObjectRef(); auto* derived = dynamic_cast<IDerivedObject*>(obj);
         obj = derived->GetObjRef())
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (Modifier* mod = derived->GetModifier(i); mod && mod->ClassID() == SKIN_CLASSID)
                return dynamic_cast<SkinModifier*>(mod);
    Interface* ip = context.importer.maxInterface;
    auto* skin =
        ip ? dynamic_cast<SkinModifier*>(static_cast<Animatable*>(ip->CreateInstance(OSM_CLASS_ID, SKIN_CLASSID)))
           : nullptr;
    if (!skin)
        return nullptr;
    IDerivedObject* derived = CreateDerivedObject(node->GetObjectRef());
    derived->SetAFlag(kLockTarget);
    derived->AddModifier(skin);
    derived->ClearAFlag(kLockTarget);
    node->SetObjectRef(derived);
    return skin;
}

std::string SkeletonText(const NWN2::SKIN& skin) { return std::string(skin.Skeleton, strnlen(skin.Skeleton, 32)); }

} // namespace

INode* BuildSkin(ImportContext& context, NWN2::SKIN& skin) {
    std::vector<int> vertexMap;
    INode* node = BuildMesh(context, skin, &vertexMap);
    if (!context.enableBones)
        return node;
    const std::string name = SkeletonText(skin);
    context.skeletonName = name;
    node->SetUserPropString(NWN2::Tags::SkelFile, name.c_str());
    // The exporter makes SKIN packets of meshes that have "Skeleton" (and a
    // Skin modifier), so an imported skinned mesh goes back as one.
    node->SetUserPropString(NWN2::Tags::Skeleton, name.c_str());

    const bool faceMode = skin.HasMaterial() && (skin.GetMaterial()->uiFlags & kCutsceneMesh) != 0;
    const std::string what = std::string("mesh ") + node->GetName();
    const std::vector<INode*>& bones = SkeletonBones(context, name, kGR2MDBOrder, faceMode, what);
    if (bones.empty())
        return node;

    SkinModifier* mod = SkinOf(context, node);
    if (!mod)
        return node;
    if (IParamBlock2* block = mod->GetParamBlockByID(2)) {
        block->SetValue(skin_bonelimit, 0, 4);
        block->SetValue(14, 0, 1);
    }

    // A bone index is usable when the table has a node there.
    auto boneAt = [&bones](int index) -> INode* {
        return index >= 0 && static_cast<std::size_t>(index) < bones.size() ? bones[static_cast<std::size_t>(index)]
                                                                            : nullptr;
    };
    int outside = 0, unusable = 0;
    // Bones in the order they are first used; each slot keeps the index the
    // packet's vertices gave it, so the export gives back these indices
    // whatever another skin in the scene does to the bones' own tags.
    for (const NWN2::SVERT& v : skin.Verts)
        for (int j = 0, n = InfluenceCount(v); j < n; ++j) {
            if (!Counts(WeightOf(v, j)))
                continue;
            INode* bone = boneAt(v.BoneIndex[j]);
            if (bone && mod->AddBoneEx(bone, FALSE))
                mod->SetBoneGameIndex(mod->GetNumBones() - 1, v.BoneIndex[j]);
        }
    node->EvalWorldState(0);

    SkinContextData* data = mod->ContextFor(node, true);
    std::vector<bool> done(static_cast<std::size_t>(data ? data->GetNumPoints() : 0));
    for (std::size_t i = 0; i < skin.Verts.size(); ++i) {
        const NWN2::SVERT& v = skin.Verts[i];
        Tab<INode*> nodes;
        Tab<float> weights;
        for (int j = 0, n = InfluenceCount(v); j < n; ++j) {
            const float w = WeightOf(v, j);
            if (w == 0.0f)
                continue;
            if (!Counts(w)) {
                ++unusable;
                continue;
            }
            INode* bone = boneAt(v.BoneIndex[j]);
            if (!bone) {
                ++outside;
                continue;
            }
            nodes.Append(bone);
            weights.Append(w);
        }
        // Welded vertices share one mesh vertex: the first packet vertex
        // gives its weights.
        const int target = i < vertexMap.size() ? vertexMap[i] : -1;
        if (target < 0 || static_cast<std::size_t>(target) >= done.size() || done[static_cast<std::size_t>(target)] ||
            nodes.Count() == 0)
            continue;
        done[static_cast<std::size_t>(target)] = mod->AddWeights(node, target, nodes, weights) != FALSE;
    }
    node->EvalWorldState(0);

    if (outside > 0)
        HostLog(LogKind::Warning, what + ": " + std::to_string(outside) + " weights name bones outside the " +
                                      std::to_string(bones.size()) + " bones of skeleton " + name +
                                      "; they are left out");
    if (unusable > 0)
        HostLog(LogKind::Warning,
                what + ": " + std::to_string(unusable) + " weights are no positive number; they are left out");
    return node;
}
