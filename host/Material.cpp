/*
 * Implements the materials, texture maps, bitmap file check and material library. Each owner keeps
 * its sub-materials, maps or parameter block as raw pointers behind GetReference and SetReference.
 * SetReference only stores the pointer, so code that changes a slot goes through ReplaceReference,
 * which keeps the reference bookkeeping in step. Slots must exist before they are filled, because
 * SetReference ignores an index outside the current range. The Clone methods build a default
 * object, copy the plain fields one by one, pass each referenced object through the RemapDir and
 * finish with BaseClone.
 */
#include "host/Material.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cctype>
#include <string>

// The mask may hold several bits; all of them are set or cleared together and the other flags keep
// their state.
void MtlBase::SetMtlFlag(int mask, BOOL val) {
    if (val)
        flags_ |= static_cast<ULONG>(mask);
    else
        flags_ &= ~static_cast<ULONG>(mask);
}

BOOL Mtl::IsMultiMtl() { return ClassID() == MULTI_CLASS_ID ? TRUE : FALSE; }

namespace {
void CopyMtlBase(MtlBase* from, MtlBase* to) {
    to->SetName(from->GetName());
    // SetMtlFlag only adds bits, so the target is cleared first to end up with exactly the
    // source's flags.
    to->ClearMtlFlag(~0);
    to->SetMtlFlag(static_cast<int>(from->GetMtlFlags()), TRUE);
}
} // namespace

// ---- StdMat ----

StdMat::StdMat() = default;

RefTargetHandle StdMat::GetReference(int i) { return i >= 0 && i < STD2_NMAX_TEXMAPS ? maps_[i] : nullptr; }

// A target that is not a Texmap fails the cast and leaves the slot null.
void StdMat::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && i < STD2_NMAX_TEXMAPS)
        maps_[i] = dynamic_cast<Texmap*>(rtarg);
}

Animatable* StdMat::SubAnim(int i) { return GetReference(i); }

Texmap* StdMat::GetSubTexmap(int i) { return i >= 0 && i < STD2_NMAX_TEXMAPS ? maps_[i] : nullptr; }

void StdMat::SetSubTexmap(int i, Texmap* m) {
    if (i >= 0 && i < STD2_NMAX_TEXMAPS)
        ReplaceReference(i, m);
}

// The table is indexed by the ID_ constants, so its order must follow theirs: ID_BU (8) gives
// "Bump".
TSTR StdMat::GetSubTexmapSlotName(int i) {
    static const char* names[STD2_NMAX_TEXMAPS] = {
        "Ambient Color", "Diffuse Color", "Specular Color", "Glossiness", "Specular Level", "Self-Illumination",
        "Opacity",       "Filter Color",  "Bump",           "Reflection", "Refraction",     "Displacement"};
    return i >= 0 && i < STD2_NMAX_TEXMAPS ? TSTR(names[i]) : TSTR();
}

void StdMat::EnableMap(int id, BOOL onoff) {
    if (id >= 0 && id < STD2_NMAX_TEXMAPS)
        mapOn_[id] = onoff != 0;
}

// Reports the switch alone, whether or not the slot holds a map; an index out of range reads as
// off.
BOOL StdMat::MapEnabled(int id) { return id >= 0 && id < STD2_NMAX_TEXMAPS && mapOn_[id] ? TRUE : FALSE; }

void StdMat::SetTexmapAmt(int id, float amt, TimeValue) {
    if (id >= 0 && id < STD2_NMAX_TEXMAPS)
        mapAmt_[id] = amt;
}

float StdMat::GetTexmapAmt(int id, TimeValue) { return id >= 0 && id < STD2_NMAX_TEXMAPS ? mapAmt_[id] : 0.0f; }

// An empty slot gives 0 whatever its switch says. The switches start on, so a new material's bump
// slot has mapOn_[8] true and still reports 0; it becomes 2 once a map is set, and 1 if that map
// is then switched off.
int StdMat2::GetMapState(int id) {
    if (id < 0 || id >= STD2_NMAX_TEXMAPS || !maps_[id])
        return 0;
    return mapOn_[id] ? 2 : 1;
}

TSTR StdMat2::GetMapName(int id) {
    Texmap* t = GetSubTexmap(id);
    return t ? t->GetName() : TSTR();
}

// Fields are copied by hand: one added to StdMat must be added here too, or clones keep its
// default value.
ReferenceTarget* StdMat2::Clone(RemapDir& remap) {
    auto* m = new StdMat2();
    CopyMtlBase(this, m);
    m->ambient_ = ambient_;
    m->diffuse_ = diffuse_;
    m->specular_ = specular_;
    m->shininess_ = shininess_;
    m->shinStr_ = shinStr_;
    m->opacity_ = opacity_;
    m->selfIllum_ = selfIllum_;
    m->faceted_ = faceted_;
    m->twoSided_ = twoSided_;
    m->wire_ = wire_;
    for (int i = 0; i < STD2_NMAX_TEXMAPS; ++i) {
        m->mapOn_[i] = mapOn_[i];
        m->mapAmt_[i] = mapAmt_[i];
        m->ReplaceReference(i, remap.CloneRef(maps_[i]));
    }
    BaseClone(this, m, remap);
    return m;
}

StdMat2* NewDefaultStdMat() { return new StdMat2(); }

// ---- MultiMtl ----

MultiMtl::~MultiMtl() { DeleteAllRefsFromMe(); }

RefTargetHandle MultiMtl::GetReference(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < subs_.size() ? subs_[static_cast<std::size_t>(i)] : nullptr;
}

void MultiMtl::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && static_cast<std::size_t>(i) < subs_.size())
        subs_[static_cast<std::size_t>(i)] = dynamic_cast<Mtl*>(rtarg);
}

Animatable* MultiMtl::SubAnim(int i) { return GetReference(i); }

Mtl* MultiMtl::GetSubMtl(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < subs_.size() ? subs_[static_cast<std::size_t>(i)] : nullptr;
}

void MultiMtl::SetSubMtl(int i, Mtl* m) {
    if (i >= 0 && static_cast<std::size_t>(i) < subs_.size())
        ReplaceReference(i, m);
}

// names_ and subs_ have the same length, since SetNumSubMtls is the one place that resizes either.
TSTR MultiMtl::GetSubMtlSlotName(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < names_.size() ? names_[static_cast<std::size_t>(i)] : TSTR();
}

void MultiMtl::SetNumSubMtls(int n) {
    n = std::clamp(n, 0, 1000);
    // Materials beyond n are released while their slots still exist; after the resize SetReference
    // would reject those indices. Going from 10 slots to 4 releases slots 4 to 9.
    for (int i = n; i < NumSubMtls(); ++i)
        ReplaceReference(i, nullptr);
    subs_.resize(static_cast<std::size_t>(n), nullptr);
    names_.resize(static_cast<std::size_t>(n));
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

// Grows the list when needed but never shrinks it: id 12 on a list of 10 makes 13 slots, with 10
// and 11 left empty. The limit matches the clamp in SetNumSubMtls: id 1000 would need 1001 slots,
// get 1000, and index names_ past its end.
void MultiMtl::SetSubMtlAndName(int mtlid, Mtl* m, const TSTR& subMtlName) {
    if (mtlid < 0 || mtlid >= 1000)
        return;
    if (mtlid >= NumSubMtls())
        SetNumSubMtls(mtlid + 1);
    ReplaceReference(mtlid, m);
    names_[static_cast<std::size_t>(mtlid)] = subMtlName;
}

void MultiMtl::GetSubMtlName(int mtlid, TSTR& s) { s = GetSubMtlSlotName(mtlid); }

void MultiMtl::SetSubMtlName(int mtlid, const TSTR& s) {
    if (mtlid >= 0 && static_cast<std::size_t>(mtlid) < names_.size())
        names_[static_cast<std::size_t>(mtlid)] = s;
}

ReferenceTarget* MultiMtl::Clone(RemapDir& remap) {
    auto* m = new MultiMtl();
    CopyMtlBase(this, m);
    m->ambient_ = ambient_;
    m->diffuse_ = diffuse_;
    m->specular_ = specular_;
    m->shininess_ = shininess_;
    m->shinStr_ = shinStr_;
    // The clone starts with no slots, so it is sized before the loop stores materials and names by
    // index.
    m->SetNumSubMtls(NumSubMtls());
    for (int i = 0; i < NumSubMtls(); ++i) {
        m->ReplaceReference(i, remap.CloneRef(subs_[static_cast<std::size_t>(i)]));
        m->names_[static_cast<std::size_t>(i)] = names_[static_cast<std::size_t>(i)];
    }
    BaseClone(this, m, remap);
    return m;
}

// Each of the ten slots gets its own standard material, so editing one does not change the others.
MultiMtl* NewDefaultMultiMtl() {
    auto* m = new MultiMtl();
    m->SetNumSubMtls(10);
    for (int i = 0; i < 10; ++i)
        m->SetSubMtl(i, NewDefaultStdMat());
    return m;
}

// ---- Texmap ----

void Texmap::GetUVTransform(Matrix3& uvtrans) {
    // With row vectors the leftmost factor applies first, so rotation and tiling work about the
    // centre (0.5, 0.5) and the offset is added unscaled. With uTiling 2 and no offset, u = 0.75
    // becomes 0.25, then 0.5, then 1.0, while u = 0.5 stays put.
    Matrix3 m = TransMatrix(Point3(-0.5f, -0.5f, 0.0f));
    m = m * RotateZMatrix(wAngle);
    m = m * ScaleMatrix(Point3(uTiling, vTiling, 1.0f));
    m = m * TransMatrix(Point3(0.5f + uOffset, 0.5f + vOffset, 0.0f));
    // Default settings give an exact identity that does not depend on rounding in the products.
    if (uOffset == 0.0f && vOffset == 0.0f && uTiling == 1.0f && vTiling == 1.0f && wAngle == 0.0f)
        m.IdentityMatrix();
    uvtrans = m;
}

// ---- BitmapTex ----

namespace {
// The static descriptor is built on the first call and shared by every BitmapTex, so the pointer
// stays valid between calls.
ParamBlockDesc2* BitmapParamDesc() {
    static ParamBlockDesc2 desc({.id = 0, .int_name = "bitmapParameters"},
                                {
                                    ParamDef::Float(bmtex_clipu, "clipu", 0.0f).Range(0.0f, 1.0f),
                                    ParamDef::Float(bmtex_clipv, "clipv", 0.0f).Range(0.0f, 1.0f),
                                    ParamDef::Float(bmtex_clipw, "clipw", 1.0f).Range(0.0f, 1.0f),
                                    ParamDef::Float(bmtex_cliph, "cliph", 1.0f).Range(0.0f, 1.0f),
                                    ParamDef::Int(bmtex_cropplace, "cropPlace", 0).Range(0.0f, 1.0f),
                                    ParamDef::Bool(bmtex_apply, "apply", false),
                                });
    return &desc;
}
} // namespace

BitmapTex::BitmapTex() { ReplaceReference(0, CreateParameterBlock2(BitmapParamDesc(), this)); }

RefTargetHandle BitmapTex::GetReference(int i) { return i == 0 ? pblock : nullptr; }

void BitmapTex::SetReference(int i, RefTargetHandle rtarg) {
    if (i == 0)
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
}

ReferenceTarget* BitmapTex::Clone(RemapDir& remap) {
    auto* b = new BitmapTex();
    CopyMtlBase(this, b);
    b->uOffset = uOffset;
    b->vOffset = vOffset;
    b->uTiling = uTiling;
    b->vTiling = vTiling;
    b->wAngle = wAngle;
    b->mapChannel = mapChannel;
    b->mapName_ = mapName_;
    b->alphaAsMono_ = alphaAsMono_;
    b->alphaSource_ = alphaSource_;
    // The constructor has already given the clone a default block; this puts a clone of the
    // source's block in its place.
    b->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, b, remap);
    return b;
}

BitmapTex* NewDefaultBitmapTex() { return new BitmapTex(); }

// ---- NormalBumpMap ----

NormalBumpMap::~NormalBumpMap() { DeleteAllRefsFromMe(); }

RefTargetHandle NormalBumpMap::GetReference(int i) { return i >= 0 && i < 2 ? maps_[i] : nullptr; }

void NormalBumpMap::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && i < 2)
        maps_[i] = dynamic_cast<Texmap*>(rtarg);
}

Animatable* NormalBumpMap::SubAnim(int i) { return GetReference(i); }
Texmap* NormalBumpMap::GetSubTexmap(int i) { return i >= 0 && i < 2 ? maps_[i] : nullptr; }

void NormalBumpMap::SetSubTexmap(int i, Texmap* m) {
    if (i >= 0 && i < 2)
        ReplaceReference(i, m);
}

ReferenceTarget* NormalBumpMap::Clone(RemapDir& remap) {
    auto* n = new NormalBumpMap();
    CopyMtlBase(this, n);
    n->normalAmount = normalAmount;
    for (int i = 0; i < 2; ++i)
        n->ReplaceReference(i, remap.CloneRef(maps_[i]));
    BaseClone(this, n, remap);
    return n;
}

// ---- BitmapManager ----

BOOL BitmapManager::CanImport(const TCHAR* filename) {
    if (!filename)
        return FALSE;
    std::string name = filename;
    auto dot = name.find_last_of('.');
    auto slash = name.find_last_of("/\\");
    // A dot before the last separator belongs to a folder: "maps.v2/stone" has no extension and is
    // refused. Both kinds of slash count as separators.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return FALSE;
    const std::string ext = tarnwick::Lower(name.substr(dot + 1));
    static const char* known[] = {"dds", "tga", "bmp", "png", "jpg", "jpeg", "tif", "tiff", "hdr", "exr"};
    for (const char* k : known)
        if (ext == k)
            return TRUE;
    return FALSE;
}

static BitmapManager theManager;
BitmapManager* TheManager = &theManager;

// ---- MtlBaseLib ----

MtlBaseLib::~MtlBaseLib() { DeleteAll(); }

RefTargetHandle MtlBaseLib::GetReference(int i) {
    return i >= 0 && static_cast<std::size_t>(i) < items_.size() ? items_[static_cast<std::size_t>(i)] : nullptr;
}

void MtlBaseLib::SetReference(int i, RefTargetHandle rtarg) {
    if (i >= 0 && static_cast<std::size_t>(i) < items_.size())
        items_[static_cast<std::size_t>(i)] = dynamic_cast<MtlBase*>(rtarg);
}

// Compares pointers, so two materials with the same name are separate entries.
int MtlBaseLib::FindMtl(MtlBase* m) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == m)
            return static_cast<int>(i);
    return -1;
}

int MtlBaseLib::Add(MtlBase* m) {
    if (!m)
        return -1;
    int i = FindMtl(m);
    if (i >= 0)
        return i;
    // The empty slot comes first because SetReference ignores an index past the end of items_.
    items_.push_back(nullptr);
    ReplaceReference(Count() - 1, m);
    return Count() - 1;
}

void MtlBaseLib::Remove(MtlBase* m) {
    int i = FindMtl(m);
    if (i < 0)
        return;
    // The reference is released while index i still names this material. The erase then moves
    // later items down by one, so indices obtained earlier from Add or FindMtl may no longer fit.
    ReplaceReference(i, nullptr);
    items_.erase(items_.begin() + i);
}

// References go first, since they are reached through items_; clearing the list first would leave
// none to find.
void MtlBaseLib::DeleteAll() {
    DeleteAllRefsFromMe();
    items_.clear();
}
