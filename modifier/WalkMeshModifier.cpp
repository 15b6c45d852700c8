/*
 * Keeps a selection for each object the modifier is applied to and writes its face part onto the
 * mesh whenever the stack is evaluated. ModifyObject creates the local data on first use, passes
 * the stored faces on and refreshes the cached mesh. Changes come in through the Set...Sel
 * methods, which put a SelectRestore on the hold while one is open; they send no message, so the
 * caller must call LocalDataChanged afterwards, whereas undo and redo do so themselves.
 * BeginEditParams and EndEditParams work as a pair around the time the panel is open. The free
 * functions at the end find, add and remove the modifier on a node's stack.
 */
#include "modifier/WalkMeshModifier.h"

#include "common/ClassIDs.h"
#include "common/Library.h"
#include "host/ClassDesc.h"
#include "host/Dialog.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/ParamMap2.h"

namespace tarnwick::modifier {

namespace {

// Whether the host showed the end result of the stack when a walk-mesh
// modifier was last opened for editing (one value for the process: the last
// modifier opened wins).
bool showEndResult = true;

// Every value other than vertex or edge, 0 included, becomes faces, so the switches below can
// treat their default case as faces.
int KindOf(int kind) { return kind == kSelVertex || kind == kSelEdge ? kind : kSelFace; }

} // namespace

// ---- local data

LocalModData* WalkMeshLocalData::Clone() {
    // The named selection sets are not carried over, and `held` starts false because no undo
    // record points at the copy.
    auto* copy = new WalkMeshLocalData();
    copy->vertSel = vertSel;
    copy->edgeSel = edgeSel;
    copy->faceSets = faceSets;
    return copy;
}

void* WalkMeshLocalData::GetInterface(ULONG id) {
    // The cast matters: the class has two bases, and the caller casts the void pointer back to
    // IMeshSelectData, so it must point at that part of the object.
    return id == I_MESHSELECTDATA ? static_cast<IMeshSelectData*>(this) : nullptr;
}

// Replaces the face sets as well, so the earlier face selection is lost; the vertex and edge
// selections stay.
void WalkMeshLocalData::BuildCache(const Mesh& mesh) {
    meshCache = std::make_unique<Mesh>(mesh);
    const int faces = mesh.getNumFaces();
    faceSets.assign(kFaceSets, BitArray(faces));
    faceSets[0].SetAll();
}

BitArray WalkMeshLocalData::Selection(int kind) const {
    switch (KindOf(kind)) {
    case kSelVertex:
        return vertSel;
    case kSelEdge:
        return edgeSel;
    default:
        return faceSets.empty() ? BitArray() : faceSets[0];
    }
}

// Writes the selection and the cached mesh together so that the two agree.
void WalkMeshLocalData::ReplaceSelection(int kind, const BitArray& set) {
    switch (KindOf(kind)) {
    case kSelVertex:
        vertSel = set;
        if (meshCache)
            meshCache->vertSel = set;
        break;
    case kSelEdge:
        edgeSel = set;
        if (meshCache)
            meshCache->edgeSel = set;
        break;
    default:
        // No mesh has been seen yet, so the sets take their length from the incoming selection.
        if (faceSets.empty())
            faceSets.assign(kFaceSets, BitArray(set.GetSize()));
        faceSets[0] = set;
        if (meshCache)
            meshCache->faceSel = set;
        break;
    }
}

void WalkMeshLocalData::SetSelection(int kind, BitArray& set, IMeshSelect* imod) {
    // The record must be made before the selection is replaced, because its constructor copies the
    // current one. An `imod` of another type casts to null, which the record accepts by sending no
    // message.
    if (theHold.Holding())
        theHold.Put(new SelectRestore(dynamic_cast<WalkMeshModifier*>(imod), this, kind));
    ReplaceSelection(kind, set);
}

void WalkMeshLocalData::SetVertSel(BitArray& set, IMeshSelect* imod, TimeValue) { SetSelection(kSelVertex, set, imod); }
void WalkMeshLocalData::SetFaceSel(BitArray& set, IMeshSelect* imod, TimeValue) { SetSelection(kSelFace, set, imod); }
void WalkMeshLocalData::SetEdgeSel(BitArray& set, IMeshSelect* imod, TimeValue) { SetSelection(kSelEdge, set, imod); }

// ---- undo

SelectRestore::SelectRestore(WalkMeshModifier* mod, WalkMeshLocalData* data, int kind)
    : mod_(mod), data_(data), kind_(kind), undoSel_(data->Selection(kind)) {
    // Stays set until EndHold clears it. The record only borrows the data, which must outlive it.
    data_->held = true;
}

void SelectRestore::Restore(int isUndo) {
    // The new selection was not yet in place when the record was made, so it is picked up here.
    // Going from A to B, the record starts with A; undo saves B and puts A back, and redo brings B
    // again. Without isUndo no redo state is taken.
    if (isUndo)
        redoSel_ = data_->Selection(kind_);
    data_->ReplaceSelection(kind_, undoSel_);
    if (mod_)
        mod_->LocalDataChanged();
}

void SelectRestore::Redo() {
    data_->ReplaceSelection(kind_, redoSel_);
    if (mod_)
        mod_->LocalDataChanged();
}

// ---- the modifier

WalkMeshModifier::WalkMeshModifier() {
    ParamBlockDesc2& desc = WalkMeshParamBlockDesc();
    if (ClassDesc2* cd = desc.GetClassDesc())
        cd->MakeAutoParamBlocks(this);
    // MakeAutoParamBlocks normally fills reference 0; this covers a descriptor without a class or
    // one that made no block.
    if (pblock == nullptr)
        ReplaceReference(0, CreateParameterBlock2(&desc, this));
}

WalkMeshModifier::~WalkMeshModifier() {
    if (button_ != nullptr)
        ReleaseICustButton(button_);
    // Has to happen in this destructor: dropping references goes through the virtual SetReference,
    // and in a base destructor this class's override would no longer be reached.
    DeleteAllRefsFromMe();
}

Class_ID WalkMeshModifier::ClassID() { return WALKMESHMODIFIER_CLASS_ID; }

void* WalkMeshModifier::GetInterface(ULONG id) {
    if (id == I_MESHSELECT)
        return static_cast<IMeshSelect*>(this);
    return Modifier::GetInterface(id);
}

TSTR WalkMeshModifier::SubAnimName(int) {
    const char* name = GetString(12504);
    return TSTR(name != nullptr ? name : "Parameters");
}

IParamBlock2* WalkMeshModifier::GetParamBlockByID(short id) {
    return pblock != nullptr && pblock->ID() == id ? pblock : nullptr;
}

RefTargetHandle WalkMeshModifier::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void WalkMeshModifier::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
}

RefResult WalkMeshModifier::NotifyRefChanged(Interval, RefTargetHandle hTarget, PartID&, RefMessage message) {
    // Only the changed parameter's control is redrawn, and only while the panel is open, as
    // paramMap is null otherwise.
    if (message == REFMSG_CHANGE && hTarget == pblock && pblock != nullptr && paramMap != nullptr)
        paramMap->Invalidate(pblock->LastNotifyParamID());
    return REF_SUCCEED;
}

ReferenceTarget* WalkMeshModifier::Clone(RemapDir& remap) {
    auto* copy = new WalkMeshModifier();
    copy->currentPaintType = currentPaintType;
    // The constructor has already given the copy a block of its own; the clone of this modifier's
    // block takes its place, and its owner is then set to the copy.
    copy->ReplaceReference(0, remap.CloneRef(pblock));
    if (copy->pblock != nullptr)
        copy->pblock->SetOwner(copy);
    BaseClone(this, copy, remap);
    return copy;
}

// Being never valid during editing keeps the host from reusing an old result; at other times the
// selection does not vary with time.
Interval WalkMeshModifier::LocalValidity(TimeValue) { return TestAFlag(A_MOD_BEING_EDITED) ? NEVER : FOREVER; }

void WalkMeshModifier::NotifyInputChanged(Interval, PartID, RefMessage, ModContext*) {
    OutputDebugStringA("WalkMeshModifier::NotifyInputChanged\n");
}

void WalkMeshModifier::ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) {
    OutputDebugStringA("WalkMeshModifier::ModifyObject\n");
    // The mode is tested first so that the change message goes out when the display is switched,
    // not on every evaluation.
    if (node != nullptr && !node->GetCVertMode()) {
        node->SetCVertMode(TRUE);
        NotifyDependents(FOREVER, PART_VERTCOLOR, REFMSG_CHANGE);
    }
    if (os == nullptr || os->obj == nullptr)
        return;
    // An object that cannot become a triangle mesh passes through unchanged.
    if (os->obj->ClassID() != triObjectClassID) {
        if (!os->obj->CanConvertToType(triObjectClassID))
            return;
        Object* converted = os->obj->ConvertToType(t, triObjectClassID);
        if (converted == nullptr)
            return;
        os->obj = converted;
    }
    auto* tri = static_cast<TriObject*>(os->obj);
    Mesh& mesh = tri->GetMesh();

    if (mc.localData == nullptr)
        mc.localData = new WalkMeshLocalData(mesh);
    // The cast relies on this modifier being the one that fills its context's local data.
    auto* data = static_cast<WalkMeshLocalData*>(mc.localData);
    // A copy made without a mesh has no face sets yet: every face starts
    // selected, as with a new one.
    if (data->faceSets.size() != static_cast<std::size_t>(kFaceSets))
        data->BuildCache(mesh);

    // Read before the selection is written and put back at the end, so the modifier adds no time
    // limit of its own.
    const Interval selectValid = os->obj->ChannelValidity(t, SELECT_CHAN_NUM);
    BitArray faces = data->faceSets[0];
    // Fits a copy to the incoming mesh and keeps the old bits. With 10 stored faces and a mesh of
    // 12, the set passed on has 12 entries while the stored one still has 10.
    faces.SetSize(mesh.getNumFaces(), 1);
    mesh.faceSel = faces;
    mesh.selLevel = MESH_FACE;
    mesh.setVDataSupport(0, FALSE);
    // Comes after the selection is written, so the cached mesh holds the faces that are passed on.
    if (data->meshCache)
        *data->meshCache = mesh;
    else
        data->BuildCache(mesh);
    mesh.SetDispFlags(kWalkDisplayFlags);
    os->obj->UpdateValidity(SELECT_CHAN_NUM, selectValid);
}

void WalkMeshModifier::LocalDataChanged() { NotifyDependents(FOREVER, PART_SELECT, REFMSG_CHANGE); }

void WalkMeshModifier::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {
    editInterface = ip;
    const TimeValue now = ip != nullptr ? ip->GetTime() : 0;
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_BEGIN_EDIT);
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_MOD_DISPLAY_ON);
    // Set before the closing message below, so evaluations it causes already see LocalValidity
    // answer NEVER.
    SetAFlag(A_MOD_BEING_EDITED);
    if (ClassDesc2* cd = WalkMeshParamBlockDesc().GetClassDesc()) {
        cd->BeginEditParams(ip, this, flags, prev);
        paramMap = cd->GetParamMap(&WalkMeshParamBlockDesc());
    }
    // Remembered so that EndEditParams can put the host's setting back.
    if (ip != nullptr)
        showEndResult = ip->GetShowEndResult() != 0;
    NotifyDependents(FOREVER, PART_VERTCOLOR, REFMSG_CHANGE);
}

void WalkMeshModifier::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {
    ClearAFlag(A_MOD_BEING_EDITED);
    editInterface = nullptr;
    const TimeValue now = ip != nullptr ? ip->GetTime() : 0;
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_END_EDIT);
    NotifyDependents(Interval(now, now), PART_ALL, REFMSG_MOD_DISPLAY_OFF);
    WalkMeshParamBlockDesc().SetUserDlgProc(nullptr);
    // The panel goes away only with this flag; a pointer kept past that would be used by
    // NotifyRefChanged. Otherwise the map is still on screen and stays known.
    if (flags & END_EDIT_REMOVEUI)
        paramMap = nullptr;
    if (ip != nullptr)
        ip->SetShowEndResult(showEndResult ? TRUE : FALSE);
    if (ClassDesc2* cd = WalkMeshParamBlockDesc().GetClassDesc())
        cd->EndEditParams(ip, this, flags, next);
}

// ---- the stack

WalkMeshModifier* FindWalkMeshModifier(INode* node, ModContext** context) {
    Object* obj = node != nullptr ? node->GetObjectRef() : nullptr;
    // Derived objects can sit on one another, so the search goes down until it meets the base
    // object.
    while (obj != nullptr && obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (derived == nullptr)
            break;
        for (int i = 0; i < derived->NumModifiers(); ++i)
            if (auto* mod = dynamic_cast<WalkMeshModifier*>(derived->GetModifier(i))) {
                // Written only on a match; a caller that passes a context pointer should set it to
                // null beforehand.
                if (context != nullptr)
                    *context = derived->GetModContext(i);
                return mod;
            }
        obj = derived->GetObjRef();
    }
    return nullptr;
}

WalkMeshModifier* ApplyWalkMeshModifier(INode* node) {
    if (node == nullptr || node->GetObjectRef() == nullptr)
        return nullptr;
    auto* derived = dynamic_cast<IDerivedObject*>(node->GetObjectRef());
    // An existing stack is reused; otherwise a new derived object wraps the node's object.
    if (derived == nullptr) {
        derived = CreateDerivedObject(node->GetObjectRef());
        node->SetObjectRef(derived);
    }
    auto* mod = static_cast<WalkMeshModifier*>(CreateWalkMeshModifier());
    // Position 0 is the top of the stack, where FindWalkMeshModifier looks first.
    derived->AddModifier(mod, nullptr, 0);
    // Runs ModifyObject, which creates the local data.
    node->EvalWorldState(0);
    return mod;
}

// Looks only in the node's outermost derived object, the one ApplyWalkMeshModifier adds to; a
// modifier further down is left alone.
void RemoveWalkMeshModifier(INode* node, WalkMeshModifier* mod) {
    auto* derived = node != nullptr ? dynamic_cast<IDerivedObject*>(node->GetObjectRef()) : nullptr;
    if (derived == nullptr || mod == nullptr)
        return;
    for (int i = 0; i < derived->NumModifiers(); ++i)
        if (derived->GetModifier(i) == mod) {
            derived->DeleteModifier(i);
            break;
        }
    // Also unwraps a stack that was already empty, whether or not the modifier was found in it.
    if (derived->NumModifiers() == 0 && derived->GetObjRef() != nullptr)
        node->SetObjectRef(derived->GetObjRef());
}

} // namespace tarnwick::modifier

Modifier* CreateWalkMeshModifier() { return new tarnwick::modifier::WalkMeshModifier(); }
