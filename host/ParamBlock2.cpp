/*
 * Parameter values live in slots, one per row of the description, and the description says how
 * each is read, limited and reset. A read copies the slot under the block's mutex, releases it,
 * then lets the accessor adjust the copy. The numeric setters clamp first, and the typed setters
 * end in Store, which runs the accessor, records undo, writes the slot and then notifies. Undo and
 * redo write the slot directly, past the accessors. A process-wide map with its own mutex links
 * descriptions to their class descriptors.
 */
#include "host/ParamBlock2.h"

#include "host/ClassDesc.h"
#include "host/Hold.h"
#include "host/Point3.h"

#include <mutex>
#include <unordered_map>
#include <algorithm>
#include <cmath>
#include <map>

// ---- ParamDef ----

ParamDef ParamDef::Int(ParamID id, const char* name, int def) {
    ParamDef d;
    d.id = id;
    d.int_name = name ? name : "";
    d.type = TYPE_INT;
    d.def_i = def;
    // Both numeric defaults are filled because Reset copies def_i and def_f into the slot whatever
    // the type.
    d.def_f = static_cast<float>(def);
    return d;
}

ParamDef ParamDef::Bool(ParamID id, const char* name, bool def) {
    // Going through Int turns true into def_i 1 and def_f 1.0, so only the type needs changing.
    ParamDef d = Int(id, name, def ? 1 : 0);
    d.type = TYPE_BOOL;
    return d;
}

ParamDef ParamDef::Float(ParamID id, const char* name, float def) {
    ParamDef d;
    d.id = id;
    d.int_name = name ? name : "";
    d.type = TYPE_FLOAT;
    d.def_f = def;
    // The cast drops the fraction, so a default of -50.9 gives def_i -50.
    d.def_i = static_cast<int>(def);
    return d;
}

ParamDef ParamDef::String(ParamID id, const char* name, const char* def) {
    ParamDef d;
    d.id = id;
    d.int_name = name ? name : "";
    d.type = TYPE_STRING;
    // A std::string cannot be built from a null pointer, so a null default becomes empty text.
    d.def_s = def ? def : "";
    return d;
}

ParamDef ParamDef::Node(ParamID id, const char* name) {
    ParamDef d;
    d.id = id;
    d.int_name = name ? name : "";
    d.type = TYPE_INODE;
    return d;
}

// ---- description <-> class descriptor registry ----
// Kept outside both objects, so that descriptions and descriptors may be
// static objects constructed in any order.

namespace {
std::map<const ParamBlockDesc2*, ClassDesc2*>& DescOwners() {
    // Never destroyed: static descriptions made before the first call would
    // otherwise outlive the map and erase from it after its destruction.
    static auto* owners = new std::map<const ParamBlockDesc2*, ClassDesc2*>;
    return *owners;
}
// Descriptions made on first use may attach while plug-ins on other
// threads look their owners up.
std::mutex& DescOwnersMutex() {
    // Leaked like the map: destructors of static descriptions still lock it while the program
    // shuts down.
    static auto* mutex = new std::mutex;
    return *mutex;
}
} // namespace

namespace tarnwick::host::detail {
// Scans the whole registry, since the map is keyed by description and one class may own several.
// The result is a snapshot: the lock covers the map, not the later use of the pointers.
// Descriptions with equal block ids come out in no fixed order.
std::vector<ParamBlockDesc2*> DescsOf(const ClassDesc2* cd) {
    std::vector<ParamBlockDesc2*> out;
    std::lock_guard<std::mutex> lock(DescOwnersMutex());
    // Keys are const so that const lookups such as GetClassDesc can use them. Entries come in
    // through AttachDesc as non-const pointers, which makes casting the const away valid.
    for (auto& [d, c] : DescOwners())
        if (c == cd)
            out.push_back(const_cast<ParamBlockDesc2*>(d));
    // Registration order is not kept by the map; order by block id.
    std::sort(out.begin(), out.end(), [](ParamBlockDesc2* a, ParamBlockDesc2* b) { return a->ID < b->ID; });
    return out;
}
// A description has at most one owner, so attaching it again replaces the earlier one. Takes the
// registry mutex itself, and that mutex is not recursive, so callers must not hold it.
void AttachDesc(ParamBlockDesc2* desc, ClassDesc2* cd) {
    if (desc && cd) {
        std::lock_guard<std::mutex> lock(DescOwnersMutex());
        DescOwners()[desc] = cd;
    }
}
} // namespace tarnwick::host::detail

// ---- ParamBlockDesc2 ----

ParamBlockDesc2::ParamBlockDesc2(const Setup& s, std::vector<ParamDef> params)
    : ID(s.id), int_name(s.int_name ? s.int_name : ""), local_name(s.local_name), flags(s.flags), ref_no(s.ref_no),
      dialog_template(s.dialog), title(s.title), accessor(s.accessor), params_(std::move(params)) {
    // Only the address of the descriptor is recorded, so it need not be constructed yet.
    if (s.cd)
        tarnwick::host::detail::AttachDesc(this, s.cd);
}

ParamBlockDesc2::~ParamBlockDesc2() {
    // Removes the entry so that DescsOf cannot return a destroyed description; erasing one that
    // was never attached does nothing.
    std::lock_guard<std::mutex> lock(DescOwnersMutex());
    DescOwners().erase(this);
}

// Linear search in table order; if an id occurs twice, the first row wins. The pointer refers into
// params_.
const ParamDef* ParamBlockDesc2::GetParamDefByID(ParamID id) const {
    for (const auto& p : params_)
        if (p.id == id)
            return &p;
    return nullptr;
}

// The index is also the slot's position in a block, as the IParamBlock2 constructor fills slots in
// table order.
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

ParamID ParamBlockDesc2::IndextoID(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= params_.size())
        return -1;
    return params_[static_cast<std::size_t>(index)].id;
}

PBAccessor* ParamBlockDesc2::AccessorFor(ParamID id) const {
    const ParamDef* d = GetParamDefByID(id);
    if (d && d->accessor)
        return d->accessor;
    // An id that is not in the table also ends here and gets the block's accessor.
    return accessor;
}

ClassDesc2* ParamBlockDesc2::GetClassDesc() const {
    std::lock_guard<std::mutex> lock(DescOwnersMutex());
    auto it = DescOwners().find(this);
    return it == DescOwners().end() ? nullptr : it->second;
}

void ParamBlockDesc2::SetClassDesc(ClassDesc2* cd) {
    // AttachDesc locks the registry mutex itself, so the lock is taken only in the detaching
    // branch; locking before the test would deadlock.
    if (cd)
        tarnwick::host::detail::AttachDesc(this, cd);
    else {
        std::lock_guard<std::mutex> lock(DescOwnersMutex());
        DescOwners().erase(this);
    }
}

IParamBlock2* ParamBlockDesc2::ClassParams() {
    // Made on first use, which may come from plug-ins running on several
    // threads at once: one of them makes it.
    static std::mutex making;
    // One mutex serves all descriptions, and it is held while the block is constructed. Nothing
    // run by that constructor may call ClassParams again on the same thread.
    std::lock_guard<std::mutex> lock(making);
    if (!classParams_) {
        // The block has no owner, so accessors receive a null owner unless SetOwner is called
        // later.
        classParams_ = std::make_unique<IParamBlock2>(this, nullptr);
        // The class owns it: never deleted by the reference graph.
        classParams_->SetAFlag(A_LOCK_TARGET);
    }
    return classParams_.get();
}

// ---- IParamBlock2 ----

struct IParamBlock2::Slot {
    // Every slot has a field for each kind of value, and type decides which one the typed reads
    // and writes use. Only id and type may be read without the mutex.
    ParamID id = -1;
    ParamType2 type = TYPE_INT;
    int i = 0;
    float f = 0.0f;
    std::string s;
    Point3 p;
    ReferenceTarget* r = nullptr;
};

namespace {
bool IsIntLike(ParamType2 t) {
    // These groups map the many parameter types onto the few slot fields. A type in none of them,
    // such as TYPE_MATRIX3, is refused by the GetValue and SetValue overloads.
    return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_TIMEVALUE || t == TYPE_RADIOBTN_INDEX || t == TYPE_INDEX ||
           t == TYPE_DWORD || t == TYPE_bool;
}
bool IsFloatLike(ParamType2 t) {
    return t == TYPE_FLOAT || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC || t == TYPE_WORLD || t == TYPE_COLOR_CHANNEL;
}
bool IsTextLike(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME || t == TYPE_TSTR; }
bool IsPointLike(ParamType2 t) { return t == TYPE_POINT3 || t == TYPE_RGBA || t == TYPE_HSV; }
bool IsRefLike(ParamType2 t) {
    return t == TYPE_INODE || t == TYPE_MTL || t == TYPE_TEXMAP || t == TYPE_REFTARG || t == TYPE_PBLOCK2;
}

// Undo record of one parameter's stored value.
} // namespace

// The undo record of one parameter. It holds a reference to its block, so a
// block released by its owner stays until the record goes; a block deleted
// outright clears the reference and the record does nothing.
class ParamRestore : public RestoreObj, public ReferenceMaker {
public:
    // The slot passed in must hold the value from before the write. redo_ stays at its defaults
    // until an undo fills it.
    ParamRestore(IParamBlock2* pb, ParamID id, const IParamBlock2::Slot& before) : id_(id), undo_(before) {
        ReplaceReference(0, pb);
    }
    // References must go here, while this class's overrides of GetReference and SetReference are
    // still in effect; in a base destructor, virtual calls no longer reach them.
    ~ParamRestore() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pb_ : nullptr; }
    void SetReference(int i, RefTargetHandle r) override {
        // The cast yields null for a null or foreign target, and null is what Restore and Redo
        // test for.
        if (i == 0)
            pb_ = dynamic_cast<IParamBlock2*>(r);
    }
    // Puts the old value back and, when isUndo is set, first keeps the current one for Redo. For a
    // change from 3 to 7, undo_ is 3; Restore saves 7 in redo_ and writes 3, and Redo writes 7
    // again. Neither goes through Store, so no accessor runs and no further undo record is made.
    void Restore(int isUndo) override {
        if (!pb_)
            return;
        if (auto* s = pb_->SlotFor(id_)) {
            {
                std::lock_guard<std::mutex> lock(pb_->valuesMutex_);
                if (isUndo)
                    redo_ = *s;
                Put(*s, undo_);
            }
            // Sent after the lock is released: a dependent may read the block in response, and
            // that read locks the same non-recursive mutex.
            pb_->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
            pb_->GetDesc()->InvalidateUI(id_);
        }
    }
    void Redo() override {
        if (!pb_)
            return;
        if (auto* s = pb_->SlotFor(id_)) {
            {
                std::lock_guard<std::mutex> lock(pb_->valuesMutex_);
                Put(*s, redo_);
            }
            pb_->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
            pb_->GetDesc()->InvalidateUI(id_);
        }
    }
    TSTR Description() override { return TSTR("Parameter"); }

private:
    // Copies values but not id and type, which other threads read without the mutex. Callers hold
    // valuesMutex_.
    static void Put(IParamBlock2::Slot& to, const IParamBlock2::Slot& from) {
        to.i = from.i;
        to.f = from.f;
        to.s = from.s;
        to.p = from.p;
        to.r = from.r;
    }
    IParamBlock2* pb_ = nullptr;
    ParamID id_;
    IParamBlock2::Slot undo_;
    IParamBlock2::Slot redo_;
};

IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
    // The only resize of slots_, so pointers returned by SlotFor stay valid for the block's life.
    // desc must not be null.
    slots_.resize(static_cast<std::size_t>(desc_->Count()));
    for (int k = 0; k < desc_->Count(); ++k) {
        slots_[static_cast<std::size_t>(k)].id = desc_->GetParamDef(k).id;
        slots_[static_cast<std::size_t>(k)].type = desc_->GetParamDef(k).type;
    }
    // Must follow the loop, as Reset finds each slot by its id.
    ResetAll();
}

// Defined here because destroying the vector needs the complete Slot type, which the header only
// declares.
IParamBlock2::~IParamBlock2() = default;

IParamBlock2::Slot* IParamBlock2::SlotFor(ParamID id) {
    for (auto& s : slots_)
        if (s.id == id)
            return &s;
    return nullptr;
}

const IParamBlock2::Slot* IParamBlock2::SlotFor(ParamID id) const {
    for (const auto& s : slots_)
        if (s.id == id)
            return &s;
    return nullptr;
}

ReferenceTarget* IParamBlock2::Clone(RemapDir& remap) {
    // The copy starts without an owner; whoever takes it has to call SetOwner if accessors need
    // one.
    auto* pb = new IParamBlock2(desc_, nullptr);
    // Only the source needs locking, since no other thread knows the new block yet. Both blocks
    // come from the same description, so equal indexes mean the same parameter.
    std::lock_guard<std::mutex> lock(valuesMutex_);
    for (std::size_t k = 0; k < slots_.size(); ++k) {
        pb->slots_[k].i = slots_[k].i;
        pb->slots_[k].f = slots_[k].f;
        pb->slots_[k].s = slots_[k].s;
        pb->slots_[k].p = slots_[k].p;
        pb->slots_[k].r = slots_[k].r;
    }
    BaseClone(this, pb, remap);
    return pb;
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
    const Slot* s = SlotFor(id);
    return s ? s->type : TYPE_VOID;
}

// Returns the script name; the string-table id in local_name is not looked up.
TSTR IParamBlock2::GetLocalName(ParamID id) const {
    const ParamDef* d = desc_->GetParamDefByID(id);
    return d ? TSTR(d->int_name) : TSTR();
}

void IParamBlock2::ResetAll() {
    // The mutex is taken anew for each slot, so another thread may see some parameters reset and
    // others not yet.
    for (auto& s : slots_)
        Reset(s.id);
}

// Writes every field whatever the type, without an accessor, undo record or notification. The
// default is not clamped: a default of 5 with a range of 10 to 20 stays 5.
void IParamBlock2::Reset(ParamID id) {
    Slot* s = SlotFor(id);
    const ParamDef* d = desc_->GetParamDefByID(id);
    if (!s || !d)
        return;
    std::lock_guard<std::mutex> lock(valuesMutex_);
    s->i = d->type == TYPE_BOOL ? (d->def_i != 0 ? 1 : 0) : d->def_i;
    s->f = d->def_f;
    s->s = d->def_s;
    s->p = Point3();
    s->r = nullptr;
}

// Returns the integer field as it is; unlike GetValue, it does not convert a float parameter.
int IParamBlock2::StoredInt(ParamID id) const {
    const Slot* s = SlotFor(id);
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return s ? s->i : 0;
}
float IParamBlock2::StoredFloat(ParamID id) const {
    const Slot* s = SlotFor(id);
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return s ? s->f : 0.0f;
}
// Returned by value, so the text outlives later changes to the slot.
std::string IParamBlock2::StoredStr(ParamID id) const {
    const Slot* s = SlotFor(id);
    std::lock_guard<std::mutex> lock(valuesMutex_);
    return s ? s->s : std::string();
}

// -- reads --

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s)
        return FALSE;
    PB2Value pv;
    if (IsIntLike(s->type))
        pv.i = LockedCopy(s->i);
    else if (IsFloatLike(s->type))
        pv.i = static_cast<int>(LockedCopy(s->f));
    else
        return FALSE;
    pv.f = static_cast<float>(pv.i);
    // The mutex is free again by now, so the accessor may read this block. Only its change to pv.i
    // is used; pv.f is informative.
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Get(pv, owner_, id, tabIndex, t, valid);
    v = pv.i;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s)
        return FALSE;
    PB2Value pv;
    if (IsFloatLike(s->type))
        pv.f = LockedCopy(s->f);
    else if (IsIntLike(s->type)) {
        // An integer parameter read as a float: the accessor sees an integer.
        pv.i = LockedCopy(s->i);
        if (PBAccessor* a = desc_->AccessorFor(id))
            a->Get(pv, owner_, id, tabIndex, t, valid);
        v = static_cast<float>(pv.i);
        return TRUE;
    } else
        return FALSE;
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Get(pv, owner_, id, tabIndex, t, valid);
    v = pv.f;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const char*& v, Interval& valid, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsTextLike(s->type))
        return FALSE;
    // Each thread hands out its own copy, valid until its next read of the
    // parameter, so threads reading one block do not overwrite each other's.
    thread_local std::unordered_map<const Slot*, std::string> handedOut;
    // References to unordered_map elements survive a rehash, so reading another parameter does not
    // disturb text handed out earlier.
    std::string& out = handedOut[s];
    out = LockedCopy(s->s);
    PB2Value pv;
    pv.s = out.c_str();
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Get(pv, owner_, id, tabIndex, t, valid);
    // The accessor may have pointed pv.s at its own buffer, whose lifetime is then the accessor's
    // concern; null becomes empty text.
    v = pv.s ? pv.s : "";
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsPointLike(s->type))
        return FALSE;
    Point3 p = LockedCopy(s->p);
    PB2Value pv;
    pv.p = &p;
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Get(pv, owner_, id, tabIndex, t, valid);
    // An accessor may edit p in place, point pv.p at another point, or clear it, in which case p
    // is used.
    v = pv.p ? *pv.p : p;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsRefLike(s->type))
        return FALSE;
    PB2Value pv;
    pv.r = LockedCopy(s->r);
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Get(pv, owner_, id, tabIndex, t, valid);
    v = pv.r;
    return TRUE;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
    int v = 0;
    // Accessors may narrow this interval, but the shorthand getters drop it; callers who cache
    // values should use GetValue.
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : 0;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
    float v = 0.0f;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : 0.0f;
}

const char* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    const char* v = nullptr;
    Interval valid = FOREVER;
    // Null means an unknown id or a type that is not text; an empty text parameter gives "".
    return GetValue(id, t, v, valid, tabIndex) ? v : nullptr;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
    Point3 v;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : Point3();
}

ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
    ReferenceTarget* v = nullptr;
    Interval valid = FOREVER;
    return GetValue(id, t, v, valid, tabIndex) ? v : nullptr;
}

// -- writes --

BOOL IParamBlock2::Store(ParamID id, TimeValue t, PB2Value& pv, int tabIndex) {
    // Common end of the setters. Range limits are already applied, and the pointers in pv need to
    // last only for this call, since text and points are copied.
    Slot* s = SlotFor(id);
    const ParamDef* d = desc_->GetParamDefByID(id);
    if (!s || !d)
        return FALSE;
    // Runs before the store so that it can change the value. The result is not clamped again: with
    // a range of 1 to 10, a 50 arrives as 10, and if the accessor makes it 12, then 12 is stored.
    if (PBAccessor* a = desc_->AccessorFor(id))
        a->Set(pv, owner_, id, tabIndex, t);
    // Has to come before the write below, as the record needs the old slot.
    if (theHold.Holding())
        theHold.Put(new ParamRestore(this, id, LockedCopy(*s)));
    {
        std::lock_guard<std::mutex> lock(valuesMutex_);
        if (IsIntLike(s->type))
            s->i = s->type == TYPE_BOOL ? (pv.i != 0 ? 1 : 0) : pv.i;
        else if (IsFloatLike(s->type))
            s->f = pv.f;
        else if (IsTextLike(s->type))
            s->s = pv.s ? pv.s : "";
        else if (IsPointLike(s->type)) {
            // A null point, which an accessor could leave, keeps the old value, though the change
            // is still announced.
            if (pv.p)
                s->p = *pv.p;
        } else if (IsRefLike(s->type))
            s->r = pv.r;
    }
    // Set before the notification so that dependents can ask LastNotifyParamID which parameter
    // changed.
    lastChanged_ = id;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    desc_->InvalidateUI(id);
    return TRUE;
}

namespace {
// Compares as float and returns the bound that was crossed: with a range of -1000000 to -1, a 5
// becomes -1. NaN fails both comparisons and comes back unchanged.
template <typename T>
T ClampTo(const ParamDef& d, T v) {
    if (!d.has_range)
        return v;
    if (static_cast<float>(v) < d.range_lo)
        return static_cast<T>(d.range_lo);
    if (static_cast<float>(v) > d.range_hi)
        return static_cast<T>(d.range_hi);
    return v;
}
} // namespace

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    Slot* s = SlotFor(id);
    const ParamDef* d = desc_->GetParamDefByID(id);
    if (!s || !d)
        return FALSE;
    PB2Value pv;
    if (IsIntLike(s->type)) {
        pv.i = ClampTo(*d, v);
        // Any non-zero value left after clamping becomes 1, so 7 is passed to the accessor as 1.
        if (s->type == TYPE_BOOL)
            pv.i = pv.i != 0 ? 1 : 0;
        pv.f = static_cast<float>(pv.i);
    } else if (IsFloatLike(s->type)) {
        // Converted before clamping, so fractional bounds survive: 4 with a range of 0.5 to 2.5
        // gives 2.5, not 2.
        pv.f = ClampTo(*d, static_cast<float>(v));
        pv.i = static_cast<int>(pv.f);
    } else
        return FALSE;
    return Store(id, t, pv, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    Slot* s = SlotFor(id);
    const ParamDef* d = desc_->GetParamDefByID(id);
    if (!s || !d)
        return FALSE;
    if (IsIntLike(s->type)) {
        // NaN and infinity have no integer form, so the call fails and the old value stays.
        if (!std::isfinite(v))
            return FALSE;
        // The limit is the largest float below 2 to the power 31, which keeps lround within a
        // 32-bit long. Halves round away from zero, 2.5 to 3 and -2.5 to -3; the int overload then
        // applies the range.
        return SetValue(id, t, static_cast<int>(std::lround(std::clamp(v, -2147483520.0f, 2147483520.0f))), tabIndex);
    }
    if (!IsFloatLike(s->type))
        return FALSE;
    PB2Value pv;
    pv.f = std::isnan(v) ? v : ClampTo(*d, v);
    // Gives the accessor an integer view, truncated, or 0 for NaN and infinity. An infinity
    // remains only when the parameter has no range.
    pv.i = std::isfinite(pv.f) ? static_cast<int>(std::clamp(pv.f, -2147483520.0f, 2147483520.0f)) : 0;
    return Store(id, t, pv, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const char* v, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsTextLike(s->type))
        return FALSE;
    std::string copy = v ? v : ""; // v may point into this block's own storage
    PB2Value pv;
    pv.s = copy.c_str();
    return Store(id, t, pv, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsPointLike(s->type))
        return FALSE;
    // Gives the accessor a point it can modify without touching the caller's const one.
    Point3 p = v;
    PB2Value pv;
    pv.p = &p;
    return Store(id, t, pv, tabIndex);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    Slot* s = SlotFor(id);
    if (!s || !IsRefLike(s->type))
        return FALSE;
    PB2Value pv;
    // Null is accepted and clears the stored reference.
    pv.r = v;
    return Store(id, t, pv, tabIndex);
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
    // The constructor dereferences desc, so a null description yields no block.
    return desc ? new IParamBlock2(desc, owner) : nullptr;
}
