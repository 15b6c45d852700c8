/*
 * Evaluates modifier stacks and turns parameter-driven objects into meshes. Sphere, point and bone
 * objects hold one parameter block at reference 0, and SetReference also hands it to the
 * index-based array, so both access routes reach the same values. A derived object keeps its base
 * at reference 0 and modifier i at reference i + 1, with mods_ and contexts_ running in parallel.
 * Evaluate obtains the base state, drops the earlier result, then runs the enabled modifiers on a
 * clone. That clone, or whatever a modifier put in its place, is held in cache_, and changes to
 * the stack discard it.
 */
#include "host/Object.h"

#include "host/INode.h"

#include <algorithm>
#include <cmath>

// ---- ParamBlockArray ----

BOOL ParamBlockArray::SetValue(int i, TimeValue t, float v) {
    // Callers count by table position while the block is addressed by id, so the index is
    // translated first.
    return pb_ ? pb_->SetValue(pb_->IndextoID(i), t, v) : FALSE;
}
BOOL ParamBlockArray::SetValue(int i, TimeValue t, int v) {
    return pb_ ? pb_->SetValue(pb_->IndextoID(i), t, v) : FALSE;
}
// Without a block v and ivalid keep the caller's values, so test the result before using them.
BOOL ParamBlockArray::GetValue(int i, TimeValue t, float& v, Interval& ivalid) {
    return pb_ ? pb_->GetValue(pb_->IndextoID(i), t, v, ivalid) : FALSE;
}
BOOL ParamBlockArray::GetValue(int i, TimeValue t, int& v, Interval& ivalid) {
    return pb_ ? pb_->GetValue(pb_->IndextoID(i), t, v, ivalid) : FALSE;
}

// ---- Object ----

Object::Object() {
    // An object whose channels are never narrowed therefore reports FOREVER from ObjectValidity.
    for (auto& v : validity_)
        v = FOREVER;
}

int Object::CanConvertToType(Class_ID obtype) { return obtype == ClassID() ? 1 : 0; }

Object* Object::ConvertToType(TimeValue, Class_ID obtype) { return obtype == ClassID() ? this : nullptr; }

Interval Object::ChannelValidity(TimeValue, int nchan) {
    // An unknown channel reads as NEVER, so a caller won't treat it as reusable; UpdateValidity
    // ignores such a number silently.
    if (nchan < 0 || nchan >= NUM_OBJ_CHANS)
        return NEVER;
    return validity_[nchan];
}

void Object::UpdateValidity(int nchan, Interval v) {
    if (nchan >= 0 && nchan < NUM_OBJ_CHANS)
        validity_[nchan] = v;
}

Interval Object::ObjectValidity(TimeValue t) {
    // Starts from the widest interval and intersects: one channel valid 0 to 100 and another 50 to
    // 200, with the rest FOREVER, give 50 to 100.
    Interval v = FOREVER;
    for (auto& c : validity_)
        v &= c;
    return v;
}

int GeomObject::CanConvertToType(Class_ID obtype) {
    return obtype == ClassID() || obtype == triObjectClassID || obtype == mapObjectClassID ? 1 : 0;
}

Object* GeomObject::ConvertToType(TimeValue t, Class_ID obtype) {
    // A TriObject stops here for triObjectClassID, because that is its own ClassID, so no mesh is
    // copied. The mapObjectClassID request is met by the object itself, still unconverted.
    if (obtype == ClassID() || obtype == mapObjectClassID)
        return this;
    if (obtype != triObjectClassID)
        return nullptr;
    // The new object belongs to the caller; BuildMesh is virtual, so each primitive supplies its
    // own geometry for time t.
    TriObject* tri = CreateNewTriObject();
    BuildMesh(t, tri->mesh);
    return tri;
}

// ---- TriObject ----

TriObject* CreateNewTriObject() { return new TriObject(); }

ReferenceTarget* TriObject::Clone(RemapDir& remap) {
    auto* t = new TriObject();
    t->mesh = mesh;
    // The constructor left every channel at FOREVER; without this copy a clone of a time-limited
    // mesh would claim to be valid forever.
    for (int i = 0; i < NUM_OBJ_CHANS; ++i)
        t->validity_[i] = validity_[i];
    BaseClone(this, t, remap);
    return t;
}

void TriObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) { box = mesh.getBoundingBox(tm); }

// ---- built-in parameter descriptions ----

ParamBlockDesc2* GetSphereParamDesc() {
    // Built on the first call and shared by all spheres, so the returned pointer must not be
    // deleted.
    static ParamBlockDesc2 desc({.id = 0, .int_name = "SphereParameters", .flags = 0},
                                {
                                    ParamDef::Float(SPHERE_RADIUS, "radius", 25.0f).Range(0.0f, 1.0e30f),
                                    ParamDef::Int(SPHERE_SEGS, "segs", 32).Range(4.0f, 200.0f),
                                    ParamDef::Bool(SPHERE_SMOOTH, "smooth", true),
                                    ParamDef::Float(SPHERE_HEMI, "hemisphere", 0.0f).Range(0.0f, 1.0f),
                                });
    return &desc;
}

ParamBlockDesc2* GetPointHelperParamDesc() {
    // The entries stand in id order, 0 to 6, which keeps a parameter's table position equal to its
    // id.
    static ParamBlockDesc2 desc({.id = 0, .int_name = "PointParameters", .flags = 0},
                                {
                                    ParamDef::Float(pointobj_size, "size", 20.0f).Range(0.0f, 1.0e30f),
                                    ParamDef::Bool(pointobj_centermarker, "centermarker", false),
                                    ParamDef::Bool(pointobj_axistripod, "axistripod", false),
                                    ParamDef::Bool(pointobj_cross, "cross", true),
                                    ParamDef::Bool(pointobj_box, "box", false),
                                    ParamDef::Bool(pointobj_screensize, "constantscreensize", false),
                                    ParamDef::Bool(pointobj_drawontop, "drawontop", false),
                                });
    return &desc;
}

ParamBlockDesc2* GetBoneParamDesc() {
    static ParamBlockDesc2 desc({.id = 0, .int_name = "BoneParameters", .flags = 0},
                                {
                                    ParamDef::Float(boneobj_width, "width", 10.0f).Range(0.0f, 1.0e30f),
                                    ParamDef::Float(boneobj_height, "height", 10.0f).Range(0.0f, 1.0e30f),
                                    ParamDef::Float(boneobj_taper, "taper", 90.0f).Range(-100.0f, 100.0f),
                                    ParamDef::Float(boneobj_length, "length", 10.0f).Range(0.0f, 1.0e30f),
                                });
    return &desc;
}

// ---- SphereObject ----

SphereObject::SphereObject() { ReplaceReference(0, CreateParameterBlock2(GetSphereParamDesc(), this)); }

RefTargetHandle SphereObject::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void SphereObject::SetReference(int i, RefTargetHandle rtarg) {
    if (i != 0)
        return;
    // A target that isn't a parameter block is stored as null, the same as clearing the reference.
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    if (pblock)
        pblock->SetOwner(this);
    // Updated even for null, otherwise array_ would keep pointing at a block this object has let
    // go.
    array_.SetBlock(pblock);
}

Animatable* SphereObject::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

int SphereObject::GetParamBlockIndex(int id) { return pblock ? pblock->IDtoIndex(static_cast<ParamID>(id)) : -1; }

float SphereObject::GetRadius(TimeValue t) { return pblock ? pblock->GetFloat(SPHERE_RADIUS, t) : 0.0f; }
void SphereObject::SetRadius(float r, TimeValue t) {
    if (pblock)
        pblock->SetValue(SPHERE_RADIUS, t, r);
}

ReferenceTarget* SphereObject::Clone(RemapDir& remap) {
    auto* s = new SphereObject();
    // The constructor already made a default block; this swaps it for a clone of the source's
    // block, so later edits to one sphere leave the other alone.
    s->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, s, remap);
    return s;
}

void SphereObject::BuildMesh(TimeValue t, Mesh& m) {
    // Without a block these two fallbacks repeat the table defaults, whereas GetRadius falls back
    // to 0.
    int segs = pblock ? pblock->GetInt(SPHERE_SEGS, t) : 32;
    BOOL smooth = pblock ? pblock->GetInt(SPHERE_SMOOTH, t) : TRUE;
    BuildSphereMesh(m, GetRadius(t), segs, smooth);
}

// ---- PointHelpObject ----

PointHelpObject::PointHelpObject() { ReplaceReference(0, CreateParameterBlock2(GetPointHelperParamDesc(), this)); }

RefTargetHandle PointHelpObject::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void PointHelpObject::SetReference(int i, RefTargetHandle rtarg) {
    if (i != 0)
        return;
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    if (pblock)
        pblock->SetOwner(this);
    // Keeps indexed access in step with pblock, including when it becomes null.
    array_.SetBlock(pblock);
}

Animatable* PointHelpObject::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

ReferenceTarget* PointHelpObject::Clone(RemapDir& remap) {
    auto* p = new PointHelpObject();
    p->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, p, remap);
    return p;
}

// ---- BoneObject ----

BoneObject::BoneObject() { ReplaceReference(0, CreateParameterBlock2(GetBoneParamDesc(), this)); }

RefTargetHandle BoneObject::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void BoneObject::SetReference(int i, RefTargetHandle rtarg) {
    if (i != 0)
        return;
    // A null or foreign target leaves the bone without a block, and BuildMesh then uses its
    // fallback sizes.
    pblock = dynamic_cast<IParamBlock2*>(rtarg);
    if (pblock)
        pblock->SetOwner(this);
    array_.SetBlock(pblock);
}

Animatable* BoneObject::SubAnim(int i) { return i == 0 ? pblock : nullptr; }

ReferenceTarget* BoneObject::Clone(RemapDir& remap) {
    auto* b = new BoneObject();
    b->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, b, remap);
    return b;
}

void BoneObject::BuildMesh(TimeValue t, Mesh& m) {
    // A box along +x from the node's origin.
    float len = pblock ? pblock->GetFloat(boneobj_length, t) : 10.0f;
    float w = pblock ? pblock->GetFloat(boneobj_width, t) : 10.0f;
    float h = pblock ? pblock->GetFloat(boneobj_height, t) : 10.0f;
    BuildBoxMesh(m, w, len, h);
    // The length went in as the second size, so y turns into x. With len 10, y from -5 to 5
    // becomes x from 0 to 10; with h 10, z from 0 to 10 becomes -5 to 5. The new point is complete
    // before v is overwritten, so the swap needs no temporary.
    for (auto& v : m.verts)
        v = Point3(v.y + len * 0.5f, v.x, v.z - h * 0.5f);
}

// ---- modifier stack ----

ModContext::ModContext(const ModContext& o)
    : tm(o.tm ? new Matrix3(*o.tm) : nullptr), box(o.box ? new Box3(*o.box) : nullptr),
      localData(o.localData ? o.localData->Clone() : nullptr) {}

IDerivedObject::IDerivedObject() = default;

IDerivedObject::~IDerivedObject() {
    // The cached result is not among the references, so DeleteAllRefsFromMe would not release it.
    ClearCache();
    DeleteAllRefsFromMe();
}

void IDerivedObject::ClearCache() {
    if (cache_) {
        Object* c = cache_;
        // Cleared before the delete, so a nested call finds nothing left to free.
        cache_ = nullptr;
        // A result that something still refers to survives; this object merely forgets it.
        if (c->NumDependents() == 0)
            delete c;
    }
}

RefTargetHandle IDerivedObject::GetReference(int i) {
    if (i == 0)
        return base_;
    if (i >= 1 && static_cast<std::size_t>(i) <= mods_.size())
        return mods_[static_cast<std::size_t>(i - 1)];
    return nullptr;
}

void IDerivedObject::SetReference(int i, RefTargetHandle rtarg) {
    // Never grows the stack: a reference past the last slot is ignored, which is why AddModifier
    // makes room first.
    if (i == 0) {
        base_ = dynamic_cast<Object*>(rtarg);
    } else if (i >= 1 && static_cast<std::size_t>(i) <= mods_.size()) {
        mods_[static_cast<std::size_t>(i - 1)] = dynamic_cast<Modifier*>(rtarg);
    }
}

void IDerivedObject::ReferenceObject(Object* obj) {
    // Rejects only direct self-reference; a longer loop through other stacks is stopped by
    // evaluating_ in Evaluate.
    if (obj == this)
        return;
    ReplaceReference(0, obj);
    ClearCache();
}

Modifier* IDerivedObject::GetModifier(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= mods_.size())
        return nullptr;
    return mods_[static_cast<std::size_t>(index)];
}

ModContext* IDerivedObject::GetModContext(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= contexts_.size())
        return nullptr;
    return contexts_[static_cast<std::size_t>(index)].get();
}

ModContext* IDerivedObject::FindModContext(Modifier* mod) {
    // If the same modifier sits in the stack twice, the context nearest the top is returned.
    for (std::size_t i = 0; i < mods_.size(); ++i)
        if (mods_[i] == mod)
            return contexts_[i].get();
    return nullptr;
}

void IDerivedObject::AddModifier(Modifier* mod, ModContext* mc, int before) {
    if (!mod) {
        // The context is taken over even when there is no modifier to add, so the caller must not
        // delete it.
        delete mc;
        return;
    }
    // With three modifiers, 9 becomes 3 (directly above the base) and -1 becomes 0 (the top).
    before = std::clamp(before, 0, NumModifiers());
    // Insert an empty slot, then reference the modifier through it. The
    // references after the slot move up by one; their targets keep this
    // object as a dependent, so only the bookkeeping of the new one changes.
    mods_.insert(mods_.begin() + before, nullptr);
    // Both vectors grow before the reference is made, so anything that looks at the stack during
    // that call finds a context for each slot.
    contexts_.insert(contexts_.begin() + before, std::unique_ptr<ModContext>(mc ? mc : new ModContext()));
    ReplaceReference(before + 1, mod);
    ClearCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void IDerivedObject::DeleteModifier(int index) {
    if (index < 0 || index >= NumModifiers())
        return;
    // Release the reference while its slot exists; after the erase, index + 1 would name the next
    // modifier down.
    ReplaceReference(index + 1, nullptr);
    mods_.erase(mods_.begin() + index);
    // Destroys the context and its local data, so pointers obtained from GetModContext for this
    // entry become invalid.
    contexts_.erase(contexts_.begin() + index);
    ClearCache();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Object* IDerivedObject::FindBaseObject() {
    Object* o = base_;
    int guard = 0;
    // Walks down through nested stacks. The guard ends a circular chain after 1000 steps, in which
    // case a derived object is returned instead of a real base.
    while (o && o->SuperClassID() == GEN_DERIVOB_CLASS_ID && guard++ < 1000) {
        auto* d = dynamic_cast<IDerivedObject*>(o);
        if (!d)
            break;
        o = d->base_;
    }
    return o;
}

SClass_ID IDerivedObject::BaseSuperClassID() {
    Object* b = FindBaseObject();
    return b ? b->SuperClassID() : 0;
}

int IDerivedObject::CanConvertToType(Class_ID obtype) {
    // Asking this runs the whole stack at time 0 and replaces the cached result, so an object
    // pointer from an earlier Evaluate may be gone afterwards.
    ObjectState os = Evaluate(0, nullptr);
    return os.obj && os.obj != this ? os.obj->CanConvertToType(obtype) : 0;
}

Object* IDerivedObject::ConvertToType(TimeValue t, Class_ID obtype) {
    ObjectState os = Evaluate(t, nullptr);
    if (!os.obj || os.obj == this)
        return nullptr;
    Object* r = os.obj->ConvertToType(t, obtype);
    // True only when the conversion handed back the evaluated copy itself. A newly converted
    // object, or a base passed through by an empty stack, is returned as it is.
    if (r == os.obj && r == cache_) {
        // Hand the caller its own copy: the cache is replaced on the next
        // evaluation.
        RemapDir remap;
        auto* copy = dynamic_cast<Object*>(r->Clone(remap));
        return copy ? copy : r;
    }
    return r;
}

ObjectState IDerivedObject::Evaluate(TimeValue t, INode* node) {
    if (!base_)
        return ObjectState();
    if (evaluating_)
        return ObjectState(base_); // a stack that contains itself
    // Every return below has to reset this flag, or later evaluations would yield the bare base
    // object.
    evaluating_ = true;
    // A nested stack is called through Evaluate because its Eval would pass a null node to the
    // modifiers.
    ObjectState os = base_->SuperClassID() == GEN_DERIVOB_CLASS_ID && dynamic_cast<IDerivedObject*>(base_)
                         ? static_cast<IDerivedObject*>(base_)->Evaluate(t, node)
                         : base_->Eval(t);
    // An earlier result with no dependents dies here, so callers can't keep the pointer across
    // evaluations without referring to it.
    ClearCache();
    // With no modifiers the incoming object is returned uncopied and cache_ stays null, so this
    // stack never deletes it.
    if (mods_.empty() || !os.obj) {
        evaluating_ = false;
        return os;
    }
    // Modifiers change a copy of the state, never the base object.
    RemapDir remap;
    Object* work = dynamic_cast<Object*>(os.obj->Clone(remap));
    if (!work) {
        evaluating_ = false;
        return os;
    }
    // Set here and on any replacement below, so whatever ends up in cache_ carries the flag.
    work->SetAFlag(A_LOCK_TARGET);
    os.obj = work;
    // The highest index is nearest the base: three modifiers run as 2, 1, 0, each seeing the
    // output of the one before.
    for (int i = NumModifiers() - 1; i >= 0; --i) {
        Modifier* mod = mods_[static_cast<std::size_t>(i)];
        if (!mod || !mod->IsEnabled())
            continue;
        Object* before = os.obj;
        mod->ModifyObject(t, *contexts_[static_cast<std::size_t>(i)], &os, node);
        if (os.obj != before) {
            // The modifier replaced the object (a conversion): the old copy
            // goes, unless something refers to it.
            if (os.obj)
                os.obj->SetAFlag(A_LOCK_TARGET);
            if (before->NumDependents() == 0)
                delete before;
            // A modifier may leave no object at all; the rest are skipped, and an empty state is
            // returned and cached as null.
            if (!os.obj)
                break;
        }
    }
    cache_ = os.obj;
    evaluating_ = false;
    return os;
}

ReferenceTarget* IDerivedObject::Clone(RemapDir& remap) {
    auto* d = new IDerivedObject();
    d->ReplaceReference(0, remap.CloneRef(base_));
    // Going from the bottom up and inserting at 0 preserves the order: for A over B, B is added
    // first and A then lands above it.
    for (int i = NumModifiers() - 1; i >= 0; --i) {
        auto* m = dynamic_cast<Modifier*>(remap.CloneRef(mods_[static_cast<std::size_t>(i)]));
        // The context copy duplicates the matrix, box and local data, so the two stacks don't
        // share per-object state.
        if (m)
            d->AddModifier(m, new ModContext(*contexts_[static_cast<std::size_t>(i)]), 0);
    }
    BaseClone(this, d, remap);
    return d;
}

IDerivedObject* CreateDerivedObject(Object* pob) {
    auto* d = new IDerivedObject();
    // Without an object the stack starts empty, and Evaluate returns an empty state until
    // ReferenceObject supplies a base.
    if (pob)
        d->ReferenceObject(pob);
    return d;
}
