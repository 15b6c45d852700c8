/*
 * Keeps the links between objects and the targets they refer to, in step on both sides, and copies
 * object graphs. A maker lists its targets in held_ while each target lists its makers in
 * dependents_, one entry per reference, so the dependents list works as a reference count.
 * ReplaceReference makes and breaks links, RemoveDependent deletes an unlocked target when its
 * last entry goes, and NotifyDependents carries changes from a target to its makers. RemapDir
 * remembers which copy belongs to which original during cloning.
 */
#include "host/Animatable.h"

#include "host/NoteTrack.h"

#include <algorithm>
#include <span>

Animatable::~Animatable() {
    // The list owns its tracks, so a track must not be in two lists at once.
    for (NoteTrack* t : noteTracks_)
        delete t;
}

void Animatable::DeleteThis() { delete this; }

NoteTrack* Animatable::GetNoteTrack(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= noteTracks_.size())
        return nullptr;
    return noteTracks_[static_cast<std::size_t>(i)];
}

void Animatable::AddNoteTrack(NoteTrack* track) {
    // A duplicate entry would be deleted twice by the destructor.
    if (track && std::find(noteTracks_.begin(), noteTracks_.end(), track) == noteTracks_.end())
        noteTracks_.push_back(track);
}

void Animatable::DeleteNoteTrack(NoteTrack* track, BOOL del) {
    auto it = std::find(noteTracks_.begin(), noteTracks_.end(), track);
    if (it == noteTracks_.end())
        return;
    noteTracks_.erase(it);
    // With `del` zero the track passes to the caller, who must free it.
    if (del)
        delete track;
}

ReferenceMaker::~ReferenceMaker() {
    // Let go of every target without calling back into this (half-destroyed)
    // maker's virtual functions.
    std::vector<ReferenceTarget*> held;
    held.swap(held_);
    for (ReferenceTarget* t : held)
        t->RemoveDependent(this);
}

RefResult ReferenceMaker::ReplaceReference(int i, RefTargetHandle target, BOOL delOld) {
    if (i < 0 || i >= NumRefs())
        return REF_FAIL;
    ReferenceTarget* old = GetReference(i);
    if (old == target)
        return REF_SUCCEED;
    if (target) {
        // The new link is recorded before the old one is released, since that release may delete
        // the old target. A target set in two slots is entered twice, so clearing one slot takes
        // the count from 2 to 1 and it lives on.
        target->dependents_.push_back(this);
        held_.push_back(target);
    }
    SetReference(i, target);
    if (old) {
        auto it = std::find(held_.begin(), held_.end(), old);
        if (it != held_.end()) {
            held_.erase(it);
            if (delOld)
                old->RemoveDependent(this);
            else {
                // Unlinks without RemoveDependent, so the old target survives even with no
                // dependents left.
                auto d = std::find(old->dependents_.begin(), old->dependents_.end(), this);
                if (d != old->dependents_.end())
                    old->dependents_.erase(d);
            }
        }
    }
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteAllRefsFromMe() {
    for (int i = 0; i < NumRefs(); ++i)
        if (GetReference(i))
            ReplaceReference(i, nullptr);
}

ReferenceTarget::~ReferenceTarget() {
    // Keeps RemoveDependent from deleting this target a second time while the makers react.
    dying_ = true;
    // Tell every dependent that this target is gone and clear its pointers.
    std::vector<ReferenceMaker*> deps;
    deps.swap(dependents_);
    for (ReferenceMaker* m : deps) {
        PartID part = PART_ALL;
        m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
        auto it = std::find(m->held_.begin(), m->held_.end(), this);
        if (it != m->held_.end())
            m->held_.erase(it);
        for (int i = 0; i < m->NumRefs(); ++i)
            if (m->GetReference(i) == this)
                m->SetReference(i, nullptr);
    }
}

void ReferenceTarget::RemoveDependent(ReferenceMaker* maker) {
    auto it = std::find(dependents_.begin(), dependents_.end(), maker);
    if (it == dependents_.end())
        return;
    dependents_.erase(it);
    if (dependents_.empty() && !dying_ && !TestAFlag(A_LOCK_TARGET))
        DeleteThis();
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message, SClass_ID sclass,
                                            BOOL propagate, RefTargetHandle hTarg) {
    if (dependents_.empty())
        return REF_SUCCEED;
    // Copy: a dependent may change the graph while it is notified (most
    // targets have one dependent, kept without an allocation).
    ReferenceMaker* one = dependents_.front();
    std::vector<ReferenceMaker*> many;
    if (dependents_.size() > 1)
        many = dependents_;
    const std::span<ReferenceMaker* const> deps =
        many.empty() ? std::span<ReferenceMaker* const>(&one, 1) : std::span<ReferenceMaker* const>(many);
    for (ReferenceMaker* m : deps) {
        // An earlier callback may have unlinked or destroyed this maker, so the pointer is looked
        // up before it is used.
        if (std::find(dependents_.begin(), dependents_.end(), m) == dependents_.end())
            continue;
        if (sclass && m->SuperClassID() != sclass)
            continue;
        PartID part = partID;
        RefResult r = m->NotifyRefChanged(changeInt, hTarg ? hTarg : this, part, message);
        // Stops the message from passing beyond this maker; the remaining dependents still get it.
        if (r == REF_STOP)
            continue;
        if (propagate) {
            // No hTarg is passed on, so the next level sees this maker as the sender.
            if (auto* t = dynamic_cast<ReferenceTarget*>(m))
                t->NotifyDependents(changeInt, part, message, sclass, propagate);
        }
    }
    return REF_SUCCEED;
}

ReferenceTarget* ReferenceTarget::Clone(RemapDir&) { return nullptr; }

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) {
    for (auto& [a, b] : map_)
        if (a == from)
            return b;
    return nullptr;
}

void RemapDir::AddEntry(RefTargetHandle from, RefTargetHandle to) { map_.emplace_back(from, to); }

RefTargetHandle RemapDir::CloneRef(RefTargetHandle from) {
    if (!from)
        return nullptr;
    // An original reached through two references gets one shared copy.
    if (RefTargetHandle done = FindMapping(from))
        return done;
    RefTargetHandle to = from->Clone(*this);
    if (to)
        AddEntry(from, to);
    return to;
}

void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
    if (!from || !to)
        return;
    // The copies belong to `to`, which deletes them with its own tracks.
    for (int i = 0; i < from->NumNoteTracks(); ++i)
        if (NoteTrack* t = from->GetNoteTrack(i))
            to->AddNoteTrack(t->Copy());
}
