// SKIN packets: the mesh, tagged with its skeleton, bound to the skeleton's
// bones with a Skin modifier when the skeleton is found.
#include "import/ImportContext.h"
#include "import/SkeletonLookup.h"

#include "common/StandInBones.h"
#include "format/NodeTags.h"
#include "import/GR2Importer.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "host/UI.h"

#include <cmath>
#include <cstring>
#include <array>
#include <unordered_map>
#include <stdexcept>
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

// Without its skeleton, the mesh is bound to stand-in bones: one per bone
// index its weights use (common/StandInBones.h), shared by every mesh of
// the scene on the same skeleton and bone order. Entry k of the table is
// the stand-in for bone index k (null for indices no weight uses).
std::vector<INode*> StandInBones(ImportContext& context, const NWN2::SKIN& skin, const std::string& name,
                                 bool faceMode) {
    std::vector<bool> used;
    for (const NWN2::SVERT& v : skin.Verts)
        for (int j = 0, n = InfluenceCount(v); j < n; ++j)
            if (Counts(WeightOf(v, j))) {
                const std::size_t k = v.BoneIndex[j];
                if (k >= used.size())
                    used.resize(k + 1, false);
                used[k] = true;
            }
    std::vector<INode*> table(used.size(), nullptr);
    Interface* ip = context.importer.maxInterface;
    if (!ip || used.empty())
        return table;
    const std::string rootName = StandInRootName(name, faceMode);
    INode* root = ip->GetINodeByName(rootName.c_str());
    if (!root) {
        auto* helper = static_cast<Object*>(ip->CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
        if (!helper)
            throw std::runtime_error("Unable to create Point Helper");
        root = ip->GetScene().CreateNode(helper, rootName.c_str());
        root->IgnoreExtents(TRUE);
    }
    for (std::size_t k = 0; k < used.size(); ++k) {
        if (!used[k])
            continue;
        const std::string boneName = StandInBoneName(name, faceMode, static_cast<int>(k));
        INode* bone = ip->GetINodeByName(boneName.c_str());
        if (!bone) {
            bone = CreateLooseBone(ip, boneName.c_str(), 0.05f);
            bone->SetUserPropInt(NWN2::Tags::MDBBoneIndex, static_cast<int>(k));
            root->AttachChild(bone, 1);
        }
        table[k] = bone;
    }
    return table;
}

// One number per vertex for each distinct set of influences (bone index
// and weight of every slot the vertex uses): the weld keeps vertices with
// different weights apart, so that no weight is lost.
std::vector<std::uint32_t> InfluenceKinds(const NWN2::SKIN& skin) {
    // (bone, weight bits) of the four slots, unused ones zero.
    using Key = std::array<std::uint32_t, 8>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = 0xcbf29ce484222325ull;
            for (std::uint32_t v : k)
                h = (h ^ v) * 0x100000001b3ull;
            return static_cast<std::size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<Key, std::uint32_t, KeyHash> kinds;
    std::vector<std::uint32_t> out;
    out.reserve(skin.Verts.size());
    for (const NWN2::SVERT& v : skin.Verts) {
        Key key{};
        for (int j = 0, n = InfluenceCount(v), k = 0; j < n; ++j)
            if (const float w = WeightOf(v, j); Counts(w)) {
                std::memcpy(&key[static_cast<std::size_t>(2 * k + 1)], &w, 4);
                key[static_cast<std::size_t>(2 * k)] = v.BoneIndex[j];
                ++k;
            }
        out.push_back(kinds.try_emplace(key, static_cast<std::uint32_t>(kinds.size())).first->second);
    }
    return out;
}

} // namespace

INode* BuildSkin(ImportContext& context, NWN2::SKIN& skin) {
    std::vector<int> vertexMap;
    std::vector<std::uint32_t> kinds;
    if (context.enableBones)
        kinds = InfluenceKinds(skin);
    INode* node = BuildMesh(context, skin, &vertexMap, context.enableBones ? &kinds : nullptr);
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
    const std::vector<INode*>& found = SkeletonBones(context, name, kGR2MDBOrder, faceMode, what);
    std::vector<INode*> standIns;
    if (found.empty())
        standIns = StandInBones(context, skin, name, faceMode);
    const std::vector<INode*>& bones = found.empty() ? standIns : found;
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
    // whatever another skin in the scene does to the bones' own tags. Each
    // index is offered once (the modifier refuses a bone it has).
    std::vector<bool> offered(bones.size(), false);
    for (const NWN2::SVERT& v : skin.Verts)
        for (int j = 0, n = InfluenceCount(v); j < n; ++j) {
            if (!Counts(WeightOf(v, j)))
                continue;
            const int index = v.BoneIndex[j];
            INode* bone = boneAt(index);
            if (!bone || offered[static_cast<std::size_t>(index)])
                continue;
            offered[static_cast<std::size_t>(index)] = true;
            if (mod->AddBoneEx(bone, FALSE))
                mod->SetBoneGameIndex(mod->GetNumBones() - 1, index);
        }

    // The skin's data for the node, made here sized to the mesh (no need to
    // evaluate the node, whose result would be a copy of the mesh kept
    // until the node is next evaluated).
    SkinContextData* data = mod->ContextFor(node, true);
    std::vector<bool> done(static_cast<std::size_t>(data ? data->GetNumPoints() : 0));
    Tab<INode*> nodes;
    Tab<float> weights;
    for (std::size_t i = 0; i < skin.Verts.size(); ++i) {
        const NWN2::SVERT& v = skin.Verts[i];
        nodes.ZeroCount();
        weights.ZeroCount();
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

    if (outside > 0)
        HostLog(LogKind::Warning, what + ": " + std::to_string(outside) + " weights name bones outside the " +
                                      std::to_string(bones.size()) + " bones of skeleton " + name +
                                      "; they are left out");
    if (unusable > 0)
        HostLog(LogKind::Warning,
                what + ": " + std::to_string(unusable) + " weights are no positive number; they are left out");
    return node;
}
