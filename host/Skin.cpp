/*
 * Keeps a skin's bones with their bind matrices and bends a mesh by them. Bones, bind matrices and
 * game indices sit in three parallel lists, so a bone's slot number is the key that each vertex
 * weight stores. Weights live in the modifier context of the skinned node, which ContextFor finds
 * by walking the node's object stack. An import adds bones first, since SetBoneTm and AddWeights
 * refuse a node that is not in the list, and the modifier must already be on the node's stack.
 * ModifyObject then reads all of it at evaluation time.
 */
#include "host/Skin.h"

#include "host/INode.h"

#include <algorithm>

// ---- SkinContextData ----

int SkinContextData::GetNumAssignedBones(int v) {
    if (v < 0 || v >= GetNumPoints())
        return 0;
    return static_cast<int>(points[static_cast<std::size_t>(v)].size());
}

int SkinContextData::GetAssignedBone(int v, int b) {
    // A bad vertex counts zero weights, so this one test also covers v before points is indexed.
    if (b < 0 || b >= GetNumAssignedBones(v))
        return -1;
    return points[static_cast<std::size_t>(v)][static_cast<std::size_t>(b)].bone;
}

float SkinContextData::GetBoneWeight(int v, int b) {
    if (b < 0 || b >= GetNumAssignedBones(v))
        return 0.0f;
    return points[static_cast<std::size_t>(v)][static_cast<std::size_t>(b)].weight;
}

// ---- SkinModifier ----

ParamBlockDesc2* GetSkinParamDesc() {
    static ParamBlockDesc2 desc({.id = 2, .int_name = "advanced"},
                                {
                                    ParamDef::Int(skin_bonelimit, "boneLimit", 20).Range(1.0f, 20.0f),
                                    ParamDef::Bool(14, "rigidVertices", false),
                                });
    return &desc;
}

SkinModifier::SkinModifier() { ReplaceReference(0, CreateParameterBlock2(GetSkinParamDesc(), this)); }

// Done here because virtual calls made from a base destructor no longer reach this class's
// reference methods.
SkinModifier::~SkinModifier() { DeleteAllRefsFromMe(); }

void* SkinModifier::GetInterface(ULONG id) {
    // The cast comes before the conversion to void*: each interface base has its own address
    // inside the object, and the caller casts back to exactly that type.
    if (id == I_SKIN)
        return static_cast<ISkin*>(this);
    if (id == I_SKINIMPORTDATA)
        return static_cast<ISkinImportData*>(this);
    return Modifier::GetInterface(id);
}

RefTargetHandle SkinModifier::GetReference(int i) {
    if (i == 0)
        return pblock;
    // Reference 0 is the parameter block and bone slot n is reference n + 1, so three bones answer
    // for references 1 to 3.
    if (i >= 1 && static_cast<std::size_t>(i) <= bones_.size())
        return bones_[static_cast<std::size_t>(i - 1)];
    return nullptr;
}

// A null target empties the slot without removing it, so the slot numbers held in the weights stay
// right. An index past the last slot is ignored, so the slot must exist before its reference is
// set.
void SkinModifier::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
    else if (i >= 1 && static_cast<std::size_t>(i) <= bones_.size())
        bones_[static_cast<std::size_t>(i - 1)] = dynamic_cast<INode*>(rtarg);
}

Animatable* SkinModifier::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

ReferenceTarget* SkinModifier::Clone(RemapDir& remap) {
    auto* s = new SkinModifier();
    // Takes the place of the default block that the constructor made.
    s->ReplaceReference(0, remap.CloneRef(pblock));
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        // The empty slot has to be there first, or SetReference would drop the bone.
        s->bones_.push_back(nullptr);
        s->bindTMs_.push_back(bindTMs_[i]);
        s->gameIndex_.push_back(gameIndex_[i]);
        // Bones are scene nodes: the copy uses the same ones.
        s->ReplaceReference(static_cast<int>(i) + 1, bones_[i]);
    }
    BaseClone(this, s, remap);
    return s;
}

INode* SkinModifier::GetBone(int idx) {
    return idx >= 0 && static_cast<std::size_t>(idx) < bones_.size() ? bones_[static_cast<std::size_t>(idx)] : nullptr;
}

TSTR SkinModifier::GetBoneName(int idx) {
    INode* b = GetBone(idx);
    return b ? TSTR(b->GetName()) : TSTR();
}

int SkinModifier::FindBone(INode* node) const {
    // An emptied slot holds null, so a search for null could otherwise match it.
    if (!node)
        return -1;
    for (std::size_t i = 0; i < bones_.size(); ++i)
        if (bones_[i] == node)
            return static_cast<int>(i);
    return -1;
}

int SkinModifier::GetBoneGameIndex(int idx) const {
    return idx >= 0 && static_cast<std::size_t>(idx) < gameIndex_.size() ? gameIndex_[static_cast<std::size_t>(idx)]
                                                                         : -1;
}

void SkinModifier::SetBoneGameIndex(int idx, int gameIndex) {
    if (idx >= 0 && static_cast<std::size_t>(idx) < gameIndex_.size())
        gameIndex_[static_cast<std::size_t>(idx)] = gameIndex;
}

// Follows the chain of derived objects down from the node's object reference until one has a
// context for this modifier.
SkinContextData* SkinModifier::ContextFor(INode* node, bool create) {
    if (!node)
        return nullptr;
    auto* d = dynamic_cast<IDerivedObject*>(node->GetObjectRef());
    // Bounds the walk should the chain ever loop back on itself.
    int guard = 0;
    while (d && guard++ < 1000) {
        if (ModContext* mc = d->FindModContext(this)) {
            auto* data = dynamic_cast<SkinContextData*>(mc->localData);
            if (!data && create) {
                data = new SkinContextData();
                delete mc->localData;
                mc->localData = data;
                // Size the weights to the mesh below this modifier.
                Object* base = d->GetObjRef();
                if (base) {
                    Object* tri = base->ConvertToType(0, triObjectClassID);
                    if (auto* t = dynamic_cast<TriObject*>(tri))
                        data->points.resize(t->mesh.verts.size());
                    // The conversion may hand back base itself, which belongs to the stack; only a
                    // separate temporary is deleted.
                    if (tri && tri != base)
                        tri->DeleteThis();
                }
            }
            // Runs even when create is false: the first lookup that finds data without a base
            // matrix records the node's object matrix at time 0.
            if (data && !data->hasBaseTM) {
                data->skinBaseTM = node->GetObjectTM(0);
                data->hasBaseTM = true;
            }
            return data;
        }
        d = dynamic_cast<IDerivedObject*>(d->GetObjRef());
    }
    return nullptr;
}

ISkinContextData* SkinModifier::GetContextInterface(INode* node) { return ContextFor(node, false); }

BOOL SkinModifier::GetBoneInitTM(INode* node, Matrix3& initTM, bool isObjectTM) {
    int i = FindBone(node);
    if (i < 0)
        return FALSE;
    initTM = bindTMs_[static_cast<std::size_t>(i)];
    return TRUE;
}

BOOL SkinModifier::GetSkinInitTM(INode* node, Matrix3& initTM, bool isObjectTM) {
    SkinContextData* d = ContextFor(node, false);
    if (!d || !d->hasBaseTM)
        return FALSE;
    initTM = d->skinBaseTM;
    return TRUE;
}

BOOL SkinModifier::AddBoneEx(INode* boneNode, BOOL update) {
    if (!boneNode || FindBone(boneNode) >= 0)
        return FALSE;
    bones_.push_back(nullptr);
    bindTMs_.push_back(boneNode->GetNodeTM(0));
    gameIndex_.push_back(-1);
    // The size after the push is the new slot's reference number: the first bone gets slot 0,
    // reference 1.
    ReplaceReference(static_cast<int>(bones_.size()), boneNode);
    return TRUE;
}

BOOL SkinModifier::SetSkinBaseTm(INode* skinNode, Matrix3 objectTm, Matrix3 nodeTm) {
    SkinContextData* d = ContextFor(skinNode, true);
    if (!d)
        return FALSE;
    d->skinBaseTM = objectTm;
    d->hasBaseTM = true;
    return TRUE;
}

BOOL SkinModifier::SetBoneTm(INode* boneNode, Matrix3 objectTm, Matrix3 nodeTm) {
    int i = FindBone(boneNode);
    if (i < 0)
        return FALSE;
    // A bind matrix read back from a file (a glTF's inverse bind matrices,
    // in single precision and inverted twice) that only misses where the
    // bone stands by rounding is where the bone stands: the mesh at rest
    // then sits exactly where it was, instead of moving by the rounding.
    const Matrix3 now = boneNode->GetNodeTM(0);
    // The allowed position error grows with distance from the origin, as float rounding does:
    // 0.001 up to one unit away, 0.5 at 500 units. The three axis rows keep the fixed 0.001.
    const float reach = 1e-3f * std::max(1.0f, Length(now.GetTrans()));
    bool same = true;
    for (int r = 0; r < 4 && same; ++r)
        same = Length(now.GetRow(r) - nodeTm.GetRow(r)) <= (r < 3 ? 1e-3f : reach);
    bindTMs_[static_cast<std::size_t>(i)] = same ? now : nodeTm;
    return TRUE;
}

BOOL SkinModifier::AddWeights(INode* skinNode, int vertexID, Tab<INode*>& boneNodeList, Tab<float>& weights) {
    if (boneNodeList.Count() != weights.Count() || vertexID < 0)
        return FALSE;
    SkinContextData* d = ContextFor(skinNode, true);
    if (!d || vertexID >= d->GetNumPoints())
        return FALSE;
    // Collected apart from the vertex, so an unknown bone halfway through leaves its old weights
    // as they were.
    std::vector<SkinContextData::Weight> w;
    w.reserve(static_cast<std::size_t>(boneNodeList.Count())); // one allocation, not one per doubling
    for (int i = 0; i < boneNodeList.Count(); ++i) {
        int b = FindBone(boneNodeList[i]);
        if (b < 0)
            return FALSE;
        w.push_back({b, weights[i]});
    }
    int limit = pblock ? std::max(1, pblock->GetInt(skin_bonelimit)) : 20;
    if (static_cast<int>(w.size()) > limit) {
        // Keep the largest weights; equal ones keep their order.
        std::stable_sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
        // With a limit of 2, weights 0.2, 0.5, 0.1 become 0.5, 0.2. They are not rescaled here;
        // ModifyObject divides by their sum.
        w.resize(static_cast<std::size_t>(limit));
    }
    d->points[static_cast<std::size_t>(vertexID)] = std::move(w);
    return TRUE;
}

void SkinModifier::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    if (!os || !os->obj)
        return;
    auto* tri = dynamic_cast<TriObject*>(os->obj);
    if (!tri) {
        if (!os->obj->CanConvertToType(triObjectClassID))
            return;
        Object* converted = os->obj->ConvertToType(t, triObjectClassID);
        tri = dynamic_cast<TriObject*>(converted);
        if (!tri)
            return;
        os->obj = tri;
    }
    auto* data = dynamic_cast<SkinContextData*>(mc.localData);
    if (!data) {
        data = new SkinContextData();
        delete mc.localData;
        mc.localData = data;
    }
    Mesh& mesh = tri->mesh;
    // Follows a changed vertex count: added vertices start without weights, and those past the new
    // end lose theirs.
    if (static_cast<int>(data->points.size()) != mesh.getNumVerts())
        data->points.resize(static_cast<std::size_t>(mesh.getNumVerts()));
    if (!data->hasBaseTM && node) {
        data->skinBaseTM = node->GetObjectTM(t);
        data->hasBaseTM = true;
    }
    if (!node || !data->hasBaseTM)
        return;

    // Deform only when a bone has left its bind matrix.
    std::vector<Matrix3> delta(bones_.size());
    bool moved = false;
    for (std::size_t b = 0; b < bones_.size(); ++b) {
        if (!bones_[b])
            continue;
        Matrix3 now = bones_[b]->GetNodeTM(t);
        // An exact comparison, which is why SetBoneTm stores the bone's own matrix when the given
        // one differs only by rounding.
        if (now != bindTMs_[b])
            moved = true;
        // Points multiply from the left, so this goes from bind-time world space into the bone and
        // out to where it stands now. A bone bound at x = 10 and now at x = 12, unrotated, shifts
        // points by 2.
        delta[b] = bindTMs_[b].Inverse() * now;
    }
    if (!moved)
        return;
    Matrix3 toWorld = data->skinBaseTM;
    // Uses the node's present matrix while toWorld uses the bound one, so a deformed mesh follows
    // its bones and not the node's own movement.
    Matrix3 toObject = node->GetObjectTM(t).Inverse();
    for (int v = 0; v < mesh.getNumVerts(); ++v) {
        const auto& ws = data->points[static_cast<std::size_t>(v)];
        float total = 0.0f;
        Point3 sum;
        Point3 world = mesh.verts[static_cast<std::size_t>(v)] * toWorld;
        for (const auto& w : ws) {
            // A skipped weight stays out of total too, so the remaining bones share its part.
            if (w.bone < 0 || static_cast<std::size_t>(w.bone) >= bones_.size() ||
                !bones_[static_cast<std::size_t>(w.bone)])
                continue;
            sum += (world * delta[static_cast<std::size_t>(w.bone)]) * w.weight;
            total += w.weight;
        }
        // Weights 0.5 and 0.2 pulling to x = 10 and x = 17 give 8.4 / 0.7 = 12. A vertex without
        // usable weights keeps its object-space position, and the test avoids a division by zero.
        if (total > 0.0f)
            mesh.verts[static_cast<std::size_t>(v)] = (sum / total) * toObject;
    }
}
