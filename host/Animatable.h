// The root of the host's object model:
//  - Animatable: class identity, interfaces by id, sub-animatables, parameter
//    blocks, note tracks and flags;
//  - ReferenceMaker / ReferenceTarget: the reference graph. A maker holds
//    numbered references to targets; a target knows its dependents and
//    notifies them of changes. A target whose last dependent lets go of it is
//    deleted (as the application does), so an object installed in a node, a
//    derived object, a controller or a material slot lives exactly as long
//    as something refers to it. An object that was never referenced is the
//    creator's to delete (DeleteThis).
#pragma once

#include "host/ClassIDs.h"
#include "host/MaxTypes.h"

#include <vector>

class BaseInterface;
class IParamBlock2;
class NoteTrack;
class ReferenceTarget;
class RemapDir;

using RefTargetHandle = ReferenceTarget*;
using PartID = ULONG;
using RefMessage = unsigned int;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3 };

// Parts of an object that a change concerns.
inline constexpr PartID PART_TOPO = 0x0001;
inline constexpr PartID PART_GEOM = 0x0002;
inline constexpr PartID PART_TEXMAP = 0x0004;
inline constexpr PartID PART_MTL = 0x0008;
inline constexpr PartID PART_SELECT = 0x0010;
inline constexpr PartID PART_SUBSEL_TYPE = 0x0020;
inline constexpr PartID PART_DISPLAY = 0x0040;
inline constexpr PartID PART_VERTCOLOR = 0x0080;
inline constexpr PartID PART_GFX_DATA = 0x0100;
inline constexpr PartID PART_DISP_APPROX = 0x0200;
inline constexpr PartID PART_EXTENSION = 0x2000;
inline constexpr PartID PART_TM_CHAN = 0x4000;
inline constexpr PartID PART_MTL_CHAN = 0x8000;
inline constexpr PartID PART_OBJECT_TYPE = 0x10000;
inline constexpr PartID PART_TM = 0x20000;
inline constexpr PartID PART_HIDESTATE = 0x40000;
inline constexpr PartID PART_ALL = 0x1ffff;
inline constexpr PartID ALL_CHANNELS = 0x1ffff;
// Channels an object carries through the modifier stack.
inline constexpr ULONG TOPO_CHANNEL = PART_TOPO;
inline constexpr ULONG GEOM_CHANNEL = PART_GEOM;
inline constexpr ULONG TEXMAP_CHANNEL = PART_TEXMAP;
inline constexpr ULONG MTL_CHANNEL = PART_MTL;
inline constexpr ULONG SELECT_CHANNEL = PART_SELECT;
inline constexpr ULONG SUBSEL_TYPE_CHANNEL = PART_SUBSEL_TYPE;
inline constexpr ULONG DISP_ATTRIB_CHANNEL = PART_DISPLAY;
inline constexpr ULONG VERTCOLOR_CHANNEL = PART_VERTCOLOR;

// Messages sent to dependents.
inline constexpr RefMessage REFMSG_CHANGE = 0x0004;
inline constexpr RefMessage REFMSG_TARGET_DELETED = 0x0008;
inline constexpr RefMessage REFMSG_BEGIN_EDIT = 0x0090;
inline constexpr RefMessage REFMSG_END_EDIT = 0x00A0;
inline constexpr RefMessage REFMSG_MOD_DISPLAY_ON = 0x00F2;
inline constexpr RefMessage REFMSG_MOD_DISPLAY_OFF = 0x00F3;
inline constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x0101;

// Animatable flags.
inline constexpr DWORD A_OBJECT_REDUCED = 0x0002;
inline constexpr DWORD A_MOD_BEING_EDITED = 0x0040;
inline constexpr DWORD A_LOCK_TARGET = 0x8000000;

class Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable();

    // Deletes the object (the default frees it).
    virtual void DeleteThis();

    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }
    virtual void GetClassName(TSTR& s) { s = ""; }

    // Interfaces: by the old numeric ids (I_SKIN, I_KEYCONTROL, ...) and by
    // published interface id. Null when the object has none.
    virtual void* GetInterface(ULONG id) { return nullptr; }
    virtual BaseInterface* GetInterface(Interface_ID id) { return nullptr; }

    // Sub-animatables (the track view's children).
    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int i) { return nullptr; }
    virtual TSTR SubAnimName(int i) { return TSTR(); }

    // Parameter blocks.
    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(short id) { return nullptr; }

    // Note tracks. The animatable owns the tracks added to it.
    BOOL HasNoteTracks() const { return noteTracks_.empty() ? FALSE : TRUE; }
    int NumNoteTracks() const { return static_cast<int>(noteTracks_.size()); }
    NoteTrack* GetNoteTrack(int i) const;
    void AddNoteTrack(NoteTrack* track);
    // Removes the track; deletes it unless del is FALSE (then the caller owns it).
    void DeleteNoteTrack(NoteTrack* track, BOOL del = TRUE);

    void SetAFlag(DWORD mask) { aflag_ |= mask; }
    void ClearAFlag(DWORD mask) { aflag_ &= ~mask; }
    BOOL TestAFlag(DWORD mask) const { return (aflag_ & mask) ? TRUE : FALSE; }

private:
    std::vector<NoteTrack*> noteTracks_;
    DWORD aflag_ = 0;
};

class ReferenceMaker : public Animatable {
public:
    ~ReferenceMaker() override;

    virtual int NumRefs() { return 0; }
    virtual RefTargetHandle GetReference(int i) { return nullptr; }

    // Makes reference i point to target (or to nothing), keeping the graph's
    // bookkeeping: the new target gains this maker as a dependent, the old
    // one loses it (and is deleted when that was its last dependent).
    RefResult ReplaceReference(int i, RefTargetHandle target, BOOL delOld = TRUE);
    // Drops every reference this maker holds.
    void DeleteAllRefsFromMe();
    // Drops reference i.
    RefResult DeleteReference(int i) { return ReplaceReference(i, nullptr); }

    virtual RefResult NotifyRefChanged(Interval changeInt, RefTargetHandle hTarget, PartID& partID,
                                       RefMessage message) {
        return REF_SUCCEED;
    }

    // Called by ReplaceReference to store the pointer; makers override it.
    virtual void SetReference(int i, RefTargetHandle rtarg) {}

private:
    friend class ReferenceTarget;
    // Targets this maker refers to, one entry per reference held.
    std::vector<ReferenceTarget*> held_;
};

class ReferenceTarget : public ReferenceMaker {
public:
    ~ReferenceTarget() override;

    // Sends message to every dependent (NotifyRefChanged) for the part.
    RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message, SClass_ID sclass = 0,
                               BOOL propagate = TRUE, RefTargetHandle hTarg = nullptr);

    // A copy of this target (each class that can be copied overrides it).
    virtual ReferenceTarget* Clone(RemapDir& remap);

    int NumDependents() const { return static_cast<int>(dependents_.size()); }
    ReferenceMaker* GetDependent(int i) const { return dependents_[static_cast<std::size_t>(i)]; }

private:
    friend class ReferenceMaker;
    void RemoveDependent(ReferenceMaker* maker);
    std::vector<ReferenceMaker*> dependents_;
    bool dying_ = false;
};

// Maps originals to their clones during a clone operation.
class RemapDir {
public:
    virtual ~RemapDir() = default;
    // The clone already made of `from`, or a new clone of it.
    virtual RefTargetHandle CloneRef(RefTargetHandle from);
    virtual RefTargetHandle FindMapping(RefTargetHandle from);
    virtual void AddEntry(RefTargetHandle from, RefTargetHandle to);

private:
    std::vector<std::pair<RefTargetHandle, RefTargetHandle>> map_;
};
// The base step every Clone applies (copies note tracks and flags).
void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);
