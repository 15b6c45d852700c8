// Materials and texture maps.
//
//  - StdMat2 (class (2, 0)): the standard material: ambient, diffuse and
//    specular colours, glossiness (shininess, 0..1), specular level
//    (shininess strength), opacity, self-illumination, faceted / two-sided
//    flags, and twelve map slots (ID_AM .. ID_DP), each with an on/off switch
//    and an amount.
//  - MultiMtl (class (0x200, 0)): numbered sub-materials with names; the
//    sub-material of material id k is slot k.
//  - BitmapTex (class (0x240, 0)): a bitmap file with its alpha options and
//    cropping (script properties "clipu", "clipv", "clipw", "cliph",
//    "cropPlace", "apply"), and the UV transform of every texture map.
//  - NormalBumpMap (class (0x243e22c6, 0x63f6a014)): a normal map (sub-map 0)
//    and an additional bump map (sub-map 1).
// Materials are not animated: the time arguments are accepted and ignored.
// Sub-materials and maps are references, so a material lives while a node,
// a parent material or the material library refers to it.
#pragma once

#include "host/Animatable.h"
#include "host/ParamBlock2.h"
#include "host/Point3.h"

#include <string>
#include <vector>

class Texmap;

class Color {
public:
    float r = 0.0f, g = 0.0f, b = 0.0f;
    constexpr Color() = default;
    template <class A, class B, class C>
    requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>
    constexpr Color(A ar, B ag, C ab)
        : r(static_cast<float>(ar)), g(static_cast<float>(ag)), b(static_cast<float>(ab)) {}
    constexpr explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    constexpr operator Point3() const { return Point3(r, g, b); }
    constexpr bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
    constexpr bool operator!=(const Color& o) const { return !(*this == o); }
};

// Material flags.
inline constexpr ULONG MTL_TEX_DISPLAY_ENABLED = 0x00000008;
inline constexpr ULONG MTL_HW_TEX_ENABLED = 0x00100000;

class MtlBase : public ReferenceTarget {
public:
    const TSTR& GetName() const { return name_; }
    void SetName(const TSTR& name) { name_ = name; }
    void SetName(const char* name) { name_ = name; }
    virtual TSTR GetFullName() { return name_; }
    void SetMtlFlag(int mask, BOOL val = TRUE);
    void ClearMtlFlag(int mask) { flags_ &= ~static_cast<ULONG>(mask); }
    int TestMtlFlag(int mask) const { return (flags_ & static_cast<ULONG>(mask)) ? 1 : 0; }
    ULONG GetMtlFlags() const { return flags_; }

    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int i) { return nullptr; }
    virtual void SetSubTexmap(int i, Texmap* m) {}
    virtual TSTR GetSubTexmapSlotName(int i) { return TSTR(); }

private:
    TSTR name_;
    ULONG flags_ = 0;
};

class Mtl : public MtlBase {
public:
    SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
    virtual Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) { return ambient_; }
    virtual Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) { return diffuse_; }
    virtual Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) { return specular_; }
    virtual float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) { return shininess_; }
    virtual float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) { return shinStr_; }
    virtual float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) { return 0.0f; }
    virtual void SetAmbient(Color c, TimeValue t) { ambient_ = c; }
    virtual void SetDiffuse(Color c, TimeValue t) { diffuse_ = c; }
    virtual void SetSpecular(Color c, TimeValue t) { specular_ = c; }
    virtual void SetShininess(float v, TimeValue t) { shininess_ = v; }

    virtual int NumSubMtls() { return 0; }
    virtual Mtl* GetSubMtl(int i) { return nullptr; }
    virtual void SetSubMtl(int i, Mtl* m) {}
    virtual TSTR GetSubMtlSlotName(int i) { return TSTR(); }
    BOOL IsMultiMtl();

protected:
    Color ambient_{0.588f, 0.588f, 0.588f};
    Color diffuse_{0.588f, 0.588f, 0.588f};
    Color specular_{0.9f, 0.9f, 0.9f};
    float shininess_ = 0.1f;
    float shinStr_ = 0.0f;
};

// Standard-material map slots.
inline constexpr int ID_AM = 0;  // ambient
inline constexpr int ID_DI = 1;  // diffuse
inline constexpr int ID_SP = 2;  // specular colour
inline constexpr int ID_SH = 3;  // glossiness
inline constexpr int ID_SS = 4;  // specular level
inline constexpr int ID_SI = 5;  // self-illumination
inline constexpr int ID_OP = 6;  // opacity
inline constexpr int ID_FI = 7;  // filter colour
inline constexpr int ID_BU = 8;  // bump
inline constexpr int ID_RL = 9;  // reflection
inline constexpr int ID_RR = 10; // refraction
inline constexpr int ID_DP = 11; // displacement
inline constexpr int STD2_NMAX_TEXMAPS = 12;

class StdMat : public Mtl {
public:
    StdMat();
    int NumRefs() override { return STD2_NMAX_TEXMAPS; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return STD2_NMAX_TEXMAPS; }
    Animatable* SubAnim(int i) override;
    int NumSubTexmaps() override { return STD2_NMAX_TEXMAPS; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;
    TSTR GetSubTexmapSlotName(int i) override;

    // GetAmbient(t), GetDiffuse(t) ... are the material's own getters: the
    // time reads as the sub-material number, which a standard material
    // does not have, and both give the same colours.
    void SetShinStr(float v, TimeValue t) { shinStr_ = v; }
    float GetOpacity(TimeValue t) { return opacity_; }
    void SetOpacity(float v, TimeValue t) { opacity_ = v; }
    float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) override { return 1.0f - opacity_; }
    float GetSelfIllum(TimeValue t) { return selfIllum_; }
    void SetSelfIllum(float v, TimeValue t) { selfIllum_ = v; }
    void SetFaceted(BOOL on) { faceted_ = on != 0; }
    BOOL GetFaceted() const { return faceted_ ? TRUE : FALSE; }
    void SetTwoSided(BOOL on) { twoSided_ = on != 0; }
    BOOL GetTwoSided() const { return twoSided_ ? TRUE : FALSE; }
    void SetWire(BOOL on) { wire_ = on != 0; }
    BOOL GetWire() const { return wire_ ? TRUE : FALSE; }

    // A slot's switch and amount (0..1).
    void EnableMap(int id, BOOL onoff);
    BOOL MapEnabled(int id);
    void SetTexmapAmt(int id, float amt, TimeValue t);
    float GetTexmapAmt(int id, TimeValue t);

protected:
    float opacity_ = 1.0f;
    float selfIllum_ = 0.0f;
    bool faceted_ = false;
    bool twoSided_ = false;
    bool wire_ = false;
    Texmap* maps_[STD2_NMAX_TEXMAPS] = {};
    bool mapOn_[STD2_NMAX_TEXMAPS] = {true, true, true, true, true, true, true, true, true, true, true, true};
    float mapAmt_[STD2_NMAX_TEXMAPS] = {1, 1, 1, 1, 1, 1, 1, 1, 0.3f, 1, 1, 1};
};

class StdMat2 : public StdMat {
public:
    Class_ID ClassID() override { return DMTL_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Standard"; }
    // 0: no map; 1: a map that is switched off; 2: a map that is on.
    int GetMapState(int id);
    // The name of the slot's map ("" when there is none).
    TSTR GetMapName(int id);
    int StdIDToChannel(int id) { return id; }
    ReferenceTarget* Clone(RemapDir& remap) override;
};
StdMat2* NewDefaultStdMat();

class MultiMtl : public Mtl {
public:
    ~MultiMtl() override;
    Class_ID ClassID() override { return MULTI_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Multi/Sub-Object"; }
    int NumRefs() override { return static_cast<int>(subs_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override;
    int NumSubMtls() override { return static_cast<int>(subs_.size()); }
    Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, Mtl* m) override;
    TSTR GetSubMtlSlotName(int i) override;
    // Resizes the slot list (dropping the materials beyond n).
    void SetNumSubMtls(int n);
    void SetSubMtlAndName(int mtlid, Mtl* m, const TSTR& subMtlName);
    void GetSubMtlName(int mtlid, TSTR& s);
    void SetSubMtlName(int mtlid, const TSTR& s);
    ReferenceTarget* Clone(RemapDir& remap) override;

private:
    std::vector<Mtl*> subs_;
    std::vector<TSTR> names_;
};
MultiMtl* NewDefaultMultiMtl();

class Texmap : public MtlBase {
public:
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    // The transform applied to texture coordinates (p * M):
    //   T(-0.5, -0.5, 0) * RotateZ(wAngle) * Scale(uTiling, vTiling, 1) *
    //   T(0.5 + uOffset, 0.5 + vOffset, 0); the identity by default.
    virtual void GetUVTransform(Matrix3& uvtrans);
    float uOffset = 0.0f, vOffset = 0.0f;
    float uTiling = 1.0f, vTiling = 1.0f;
    float wAngle = 0.0f;
    int mapChannel = 1;
};

// Alpha sources.
inline constexpr int ALPHA_FILE = 0;
inline constexpr int ALPHA_RGB = 2;
inline constexpr int ALPHA_NONE = 3;

class BitmapTex : public Texmap {
public:
    BitmapTex();
    Class_ID ClassID() override { return BMTEX_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Bitmap"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }

    void SetMapName(const TCHAR* name) { mapName_ = name; }
    const TCHAR* GetMapName() { return mapName_.c_str(); }
    void SetAlphaAsMono(BOOL on) { alphaAsMono_ = on != 0; }
    BOOL GetAlphaAsMono(BOOL) { return alphaAsMono_ ? TRUE : FALSE; }
    void SetAlphaSource(int s) { alphaSource_ = s; }
    int GetAlphaSource() { return alphaSource_; }
    ReferenceTarget* Clone(RemapDir& remap) override;

    // Cropping: clipu, clipv, clipw, cliph (floats), cropPlace (0 crop, 1
    // place), apply (bool).
    IParamBlock2* pblock = nullptr;

private:
    TSTR mapName_;
    bool alphaAsMono_ = false;
    int alphaSource_ = ALPHA_FILE;
};
BitmapTex* NewDefaultBitmapTex();
inline constexpr ParamID bmtex_clipu = 0;
inline constexpr ParamID bmtex_clipv = 1;
inline constexpr ParamID bmtex_clipw = 2;
inline constexpr ParamID bmtex_cliph = 3;
inline constexpr ParamID bmtex_cropplace = 4;
inline constexpr ParamID bmtex_apply = 5;

class NormalBumpMap : public Texmap {
public:
    ~NormalBumpMap() override;
    Class_ID ClassID() override { return GNORMAL_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Normal Bump"; }
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override;
    int NumSubTexmaps() override { return 2; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* m) override;
    TSTR GetSubTexmapSlotName(int i) override { return i == 0 ? TSTR("Normal") : TSTR("Additional Bump"); }
    ReferenceTarget* Clone(RemapDir& remap) override;
    float normalAmount = 1.0f;

private:
    Texmap* maps_[2] = {nullptr, nullptr};
};

// The bitmap manager: which files it can read (by extension: dds, tga, bmp,
// png, jpg, jpeg, tif, tiff, hdr, exr; the file need not exist).
class BitmapManager {
public:
    BOOL CanImport(const TCHAR* filename);
};
extern BitmapManager* TheManager;

// The scene's material library: the materials it holds stay alive.
class MtlBaseLib : public ReferenceMaker {
public:
    ~MtlBaseLib() override;
    int NumRefs() override { return static_cast<int>(items_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // Adds m unless it is already there; returns its index.
    int Add(MtlBase* m);
    void Remove(MtlBase* m);
    int FindMtl(MtlBase* m) const;
    int Count() const { return static_cast<int>(items_.size()); }
    MtlBase* operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
    void DeleteAll();

private:
    std::vector<MtlBase*> items_;
};
