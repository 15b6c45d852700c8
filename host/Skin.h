// The Skin modifier and its interfaces.
//
// A Skin modifier sits in a derived object's stack. It keeps a list of bone
// nodes (references), each with the world matrix it had when it was added
// (its bind matrix), and, per skinned node, the weights of every vertex (in
// the modifier context's local data). The interfaces come from
// GetInterface: I_SKIN gives ISkin, I_SKINIMPORTDATA gives ISkinImportData.
//
// Weights are kept exactly as given (not normalised). A vertex holds at most
// "boneLimit" weights (parameter 7 of block 2); when more are given the
// largest are kept (ties: the earlier one). The modifier deforms the mesh
// only when a bone has moved from its bind matrix: each point becomes the
// weighted sum of p * skinBase * inverse(bind) * current over its bones
// (weights normalised for the deformation only); otherwise the mesh passes
// through unchanged.
#pragma once

#include "host/Object.h"
#include "host/Tab.h"

#include <vector>

class INode;

class ISkinContextData {
public:
    virtual ~ISkinContextData() = default;
    virtual int GetNumPoints() = 0;
    virtual int GetNumAssignedBones(int vertexIdx) = 0;
    // Index into the skin's bone list of the vertex's boneIdx-th weight.
    virtual int GetAssignedBone(int vertexIdx, int boneIdx) = 0;
    virtual float GetBoneWeight(int vertexIdx, int boneIdx) = 0;
};

class ISkin {
public:
    virtual ~ISkin() = default;
    virtual int GetNumBones() = 0;
    // Null for an index out of range (or a bone node that was deleted).
    virtual INode* GetBone(int idx) = 0;
    virtual TSTR GetBoneName(int idx) = 0;
    // The weights of a node this modifier skins, or null.
    virtual ISkinContextData* GetContextInterface(INode* node) = 0;
    // The bone's / skinned node's matrix when it was bound. TRUE when known.
    virtual BOOL GetBoneInitTM(INode* node, Matrix3& initTM, bool isObjectTM = false) = 0;
    virtual BOOL GetSkinInitTM(INode* node, Matrix3& initTM, bool isObjectTM = false) = 0;
};

class ISkinImportData {
public:
    virtual ~ISkinImportData() = default;
    // Adds a bone (its bind matrix is its world matrix now). FALSE when it
    // is null or already a bone of this skin.
    virtual BOOL AddBoneEx(INode* boneNode, BOOL update) = 0;
    virtual BOOL SetSkinBaseTm(INode* skinNode, Matrix3 objectTm, Matrix3 nodeTm) = 0;
    virtual BOOL SetBoneTm(INode* boneNode, Matrix3 objectTm, Matrix3 nodeTm) = 0;
    // Sets the weights of one vertex of skinNode: bones must be bones of
    // this skin and the lists of equal length; the vertex must exist in the
    // skinned mesh. FALSE otherwise (nothing changes).
    virtual BOOL AddWeights(INode* skinNode, int vertexID, Tab<INode*>& boneNodeList, Tab<float>& weights) = 0;
};

// The per-node weights of a Skin modifier.
class SkinContextData : public LocalModData, public ISkinContextData {
public:
    struct Weight {
        int bone = 0;
        float weight = 0.0f;
    };
    LocalModData* Clone() override { return new SkinContextData(*this); }
    int GetNumPoints() override { return static_cast<int>(points.size()); }
    int GetNumAssignedBones(int vertexIdx) override;
    int GetAssignedBone(int vertexIdx, int boneIdx) override;
    float GetBoneWeight(int vertexIdx, int boneIdx) override;

    std::vector<std::vector<Weight>> points;
    Matrix3 skinBaseTM; // the skinned node's object matrix when bound
    bool hasBaseTM = false;
};

class SkinModifier : public Modifier, public ISkin, public ISkinImportData {
public:
    SkinModifier();
    ~SkinModifier() override;
    Class_ID ClassID() override { return SKIN_CLASSID; }
    void GetClassName(TSTR& s) override { s = "Skin"; }
    const TCHAR* GetObjectName() override { return "Skin"; }
    void* GetInterface(ULONG id) override;

    int NumRefs() override { return 1 + static_cast<int>(bones_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 2 ? pblock : nullptr; }
    ReferenceTarget* Clone(RemapDir& remap) override;

    ChannelMask ChannelsUsed() override { return PART_GEOM | PART_TOPO; }
    ChannelMask ChannelsChanged() override { return PART_GEOM; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
    Class_ID InputType() override { return mapObjectClassID; }

    // ISkin
    int GetNumBones() override { return static_cast<int>(bones_.size()); }
    INode* GetBone(int idx) override;
    TSTR GetBoneName(int idx) override;
    ISkinContextData* GetContextInterface(INode* node) override;
    BOOL GetBoneInitTM(INode* node, Matrix3& initTM, bool isObjectTM = false) override;
    BOOL GetSkinInitTM(INode* node, Matrix3& initTM, bool isObjectTM = false) override;
    // ISkinImportData
    BOOL AddBoneEx(INode* boneNode, BOOL update) override;
    BOOL SetSkinBaseTm(INode* skinNode, Matrix3 objectTm, Matrix3 nodeTm) override;
    BOOL SetBoneTm(INode* boneNode, Matrix3 objectTm, Matrix3 nodeTm) override;
    BOOL AddWeights(INode* skinNode, int vertexID, Tab<INode*>& boneNodeList, Tab<float>& weights) override;

    // The index of a bone node in the list, or -1.
    int FindBone(INode* node) const;
    // The game's index of the bone in slot `idx`, as the model the skin was
    // read from numbers its bones (-1 when not known: a skin made in the
    // host, or an index out of range). It outlives any later change of the
    // bone node's own tags, which another skin on the same bones may make.
    int GetBoneGameIndex(int idx) const;
    void SetBoneGameIndex(int idx, int gameIndex);
    // The weights of a node, made (sized to its mesh) when missing; null
    // when this modifier is not on the node.
    SkinContextData* ContextFor(INode* node, bool create);

    // Block 2: parameter 7 "boneLimit" (1..20, default 20), parameter 14
    // "rigidVertices" (kept).
    IParamBlock2* pblock = nullptr;

private:
    std::vector<INode*> bones_;
    std::vector<Matrix3> bindTMs_;
    std::vector<int> gameIndex_;
};
ParamBlockDesc2* GetSkinParamDesc();
inline constexpr ParamID skin_bonelimit = 7;
