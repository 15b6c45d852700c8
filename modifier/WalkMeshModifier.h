// The walk-mesh modifier: sits on a mesh in a modifier stack, keeps a face
// selection for each object it is applied to (its local data in the
// modifier context), passes that selection up the stack at face level, and
// offers it to other tools through the mesh-selection interfaces, with undo.
// It switches the node's viewport display to vertex colours. Its one
// parameter, "paintType", lives in its parameter block (reference 0).
//
// Other tools reach the selection as the host's mesh-select tools do:
//   auto* sel = static_cast<IMeshSelect*>(mod->GetInterface(I_MESHSELECT));
//   auto* data = static_cast<IMeshSelectData*>(mc->localData->GetInterface(I_MESHSELECTDATA));
//   theHold.Begin(); data->SetFaceSel(faces, sel, t); theHold.Accept("Select");
//   sel->LocalDataChanged();
// The modifier changes no face material ids; PaintWalkSurface
// (modifier/WalkPaint.h) sets the surface of the selected faces.
#pragma once

#include "common/ParamBlocks.h"
#include "host/BitArray.h"
#include "host/Hold.h"
#include "host/MeshSelect.h"
#include "host/Object.h"

#include <memory>
#include <vector>

class IParamMap2;
class ICustButton;

namespace tarnwick::modifier {

class WalkMeshModifier;

// Kinds of selection an undo record keeps (4 and 5 act as faces).
inline constexpr int kSelVertex = 1;
inline constexpr int kSelEdge = 2;
inline constexpr int kSelFace = 3;

inline constexpr int kFaceSets = 6;
// The display flag the modifier gives the mesh it passes on.
inline constexpr DWORD kWalkDisplayFlags = DISP_SELFACES;

class WalkMeshLocalData : public LocalModData, public IMeshSelectData {
public:
    // Without a mesh: no cache and no face sets (they are made from the
    // first mesh the modifier sees).
    WalkMeshLocalData() = default;
    // With a mesh: a copy of it, and every face selected.
    explicit WalkMeshLocalData(const Mesh& mesh) { BuildCache(mesh); }

    // A copy of the selections (no cache).
    LocalModData* Clone() override;
    void* GetInterface(ULONG id) override;

    BitArray GetVertSel() override { return vertSel; }
    BitArray GetFaceSel() override { return faceSets.empty() ? BitArray() : faceSets[0]; }
    BitArray GetEdgeSel() override { return edgeSel; }
    void SetVertSel(BitArray& set, IMeshSelect* imod, TimeValue t) override;
    void SetFaceSel(BitArray& set, IMeshSelect* imod, TimeValue t) override;
    void SetEdgeSel(BitArray& set, IMeshSelect* imod, TimeValue t) override;
    GenericNamedSelSetList& GetNamedVertSelList() override { return vselSet; }
    GenericNamedSelSetList& GetNamedEdgeSelList() override { return eselSet; }
    GenericNamedSelSetList& GetNamedFaceSelList() override { return fselSet; }

    // Frees the cache, keeps a copy of the mesh and selects every face
    // (entry 0 of the face sets; entries 1 to 5 clear).
    void BuildCache(const Mesh& mesh);
    // The selection of a kind, and replacing it (the cache's too), without
    // an undo record.
    BitArray Selection(int kind) const;
    void ReplaceSelection(int kind, const BitArray& set);

    BitArray vertSel;
    BitArray edgeSel;
    std::vector<BitArray> faceSets; // kFaceSets entries once made; 0 is the face selection
    GenericNamedSelSetList vselSet, fselSet, eselSet;
    std::unique_ptr<Mesh> meshCache;
    bool held = false;

private:
    void SetSelection(int kind, BitArray& set, IMeshSelect* imod);
};

// The undo record of one selection change.
class SelectRestore : public RestoreObj {
public:
    SelectRestore(WalkMeshModifier* mod, WalkMeshLocalData* data, int kind);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 1; }
    void EndHold() override { data_->held = false; }
    TSTR Description() override { return TSTR("SelectRestore"); }

private:
    WalkMeshModifier* mod_;
    WalkMeshLocalData* data_;
    int kind_;
    BitArray undoSel_;
    BitArray redoSel_;
};

class WalkMeshModifier : public Modifier, public IMeshSelect, public IWalkMeshPaintType {
public:
    WalkMeshModifier();
    ~WalkMeshModifier() override;

    void GetClassName(TSTR& s) override { s = "WalkMeshModifier"; }
    Class_ID ClassID() override;
    void DeleteThis() override { delete this; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;
    void* GetInterface(ULONG id) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    TSTR SubAnimName(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    int Display(TimeValue t, INode* inode, void* vpt, int flags) override { return 0; }
    const TCHAR* GetObjectName() override { return "WalkMeshModifier"; }
    Interval LocalValidity(TimeValue t) override;
    ChannelMask ChannelsUsed() override { return TOPO_CHANNEL | GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override {
        return TOPO_CHANNEL | GEOM_CHANNEL | SELECT_CHANNEL | SUBSEL_TYPE_CHANNEL;
    }
    void NotifyInputChanged(Interval changeInt, PartID partID, RefMessage message, ModContext* mc) override;
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
    Class_ID InputType() override { return mapObjectClassID; }

    // IMeshSelect.
    DWORD GetSelLevel() override { return IMESHSEL_FACE; }
    void SetSelLevel(DWORD level) override {}
    void LocalDataChanged() override;

    // The paint type the accessor answers from and stores into.
    int GetCurrentPaintType() const override { return currentPaintType; }
    void SetCurrentPaintType(int paintType) override { currentPaintType = paintType; }

    IParamBlock2* pblock = nullptr;
    int currentPaintType = 0;
    IParamMap2* paramMap = nullptr;
    IObjParam* editInterface = nullptr;

private:
    ICustButton* button_ = nullptr; // never made here; released with the modifier
};

// The walk-mesh modifier in a node's stack (the topmost one), with its
// context; null when the node has none.
WalkMeshModifier* FindWalkMeshModifier(INode* node, ModContext** context = nullptr);
// Puts a new walk-mesh modifier on top of the node's stack (making the
// stack when the node has none) and evaluates the node once, so that the
// modifier's local data exists. Null when the node has no object.
WalkMeshModifier* ApplyWalkMeshModifier(INode* node);
// Takes the modifier off the node's stack again (and the stack itself when
// it is left empty, so the node holds its base object as before).
void RemoveWalkMeshModifier(INode* node, WalkMeshModifier* mod);

} // namespace tarnwick::modifier

// The modifier the class descriptor creates.
Modifier* CreateWalkMeshModifier();
