// Scene objects and the modifier stack.
//
//  - Object: what a node shows. Eval gives the object's state at a time;
//    CanConvertToType / ConvertToType turn it into another class (every
//    geometry object of the host converts to a TriObject; the result is a
//    new object unless the object already is of that class).
//  - TriObject (a Mesh), SphereObject (the sphere primitive, radius in its
//    parameter block), PointHelpObject (the point helper, parameters in its
//    block), BoneObject (a bone with width, height, taper and length).
//  - Modifier, ModContext, LocalModData: a modifier changes the object that
//    flows up the stack; the context keeps per-object data of that modifier.
//  - IDerivedObject: an object with a modifier stack over a base object.
//    Modifier 0 is the top of the stack. Eval copies the base object's state
//    and applies the modifiers from the bottom up; the result is owned by
//    the derived object until the next evaluation.
#pragma once

#include "host/Animatable.h"
#include "host/Mesh.h"
#include "host/ParamBlock2.h"

#include <memory>
#include <vector>

class INode;
class Object;
class IParamBlock2;
class IParamMap2;
using IObjParam = class Interface;

using ChannelMask = ULONG;

// A class id that every object able to become a mesh satisfies (the input
// type of mesh modifiers).
inline constexpr Class_ID mapObjectClassID{0x4, 0};
inline constexpr Class_ID defObjectClassID{0x0, 0x7f};

class ObjectState {
public:
    ObjectState() = default;
    explicit ObjectState(Object* o) : obj(o) {}
    Object* obj = nullptr;
    Interval tmValid = FOREVER;
};

// Old-style parameter access by index (the sphere's block).
class IParamArray {
public:
    virtual ~IParamArray() = default;
    virtual BOOL SetValue(int i, TimeValue t, float v) = 0;
    virtual BOOL SetValue(int i, TimeValue t, int v) = 0;
    virtual BOOL SetValue(int i, TimeValue t, const Point3& v) { return FALSE; }
    virtual BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid) = 0;
    virtual BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid) = 0;
    virtual BOOL GetValue(int i, TimeValue t, Point3& v, Interval& ivalid) { return FALSE; }
};

// The index access over a parameter block (index = position in its table).
class ParamBlockArray : public IParamArray {
public:
    explicit ParamBlockArray(IParamBlock2* pb = nullptr) : pb_(pb) {}
    void SetBlock(IParamBlock2* pb) { pb_ = pb; }
    BOOL SetValue(int i, TimeValue t, float v) override;
    BOOL SetValue(int i, TimeValue t, int v) override;
    BOOL GetValue(int i, TimeValue t, float& v, Interval& ivalid) override;
    BOOL GetValue(int i, TimeValue t, int& v, Interval& ivalid) override;

private:
    IParamBlock2* pb_;
};

class BaseObject : public ReferenceTarget {
public:
    virtual const TCHAR* GetObjectName() { return ""; }
    virtual int Display(TimeValue t, INode* inode, void* vpt, int flags) { return 0; }
    virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) {}
    virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) {}
};

// Channel numbers for ChannelValidity / UpdateValidity.
inline constexpr int TOPO_CHAN_NUM = 0;
inline constexpr int GEOM_CHAN_NUM = 1;
inline constexpr int TEXMAP_CHAN_NUM = 2;
inline constexpr int MTL_CHAN_NUM = 3;
inline constexpr int SELECT_CHAN_NUM = 4;
inline constexpr int SUBSEL_TYPE_CHAN_NUM = 5;
inline constexpr int DISP_ATTRIB_CHAN_NUM = 6;
inline constexpr int VERT_COLOR_CHAN_NUM = 7;
inline constexpr int NUM_OBJ_CHANS = 8;

class Object : public BaseObject {
public:
    Object();
    using Animatable::GetParamBlock;

    virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
    // Whether ConvertToType can make an object of that class.
    virtual int CanConvertToType(Class_ID obtype);
    // This object when it already is of that class, a new object of that
    // class, or null. The caller deletes a new object it does not keep.
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype);
    virtual BOOL IsRenderable() { return FALSE; }
    virtual BOOL IsShapeObject() { return FALSE; }
    virtual Object* FindBaseObject() { return this; }
    // The old-style parameter access and the index of a parameter id.
    virtual IParamArray* GetParamBlock() { return nullptr; }
    virtual int GetParamBlockIndex(int id) { return -1; }

    // Validity of each channel of the object's state.
    virtual Interval ChannelValidity(TimeValue t, int nchan);
    virtual void UpdateValidity(int nchan, Interval v);
    void SetChannelValidity(int nchan, Interval v) { UpdateValidity(nchan, v); }
    virtual Interval ObjectValidity(TimeValue t);

    virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) { box.Init(); }

protected:
    Interval validity_[NUM_OBJ_CHANS];
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    BOOL IsRenderable() override { return TRUE; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    // The object's mesh at time t, for conversion (TriObject overrides).
    virtual void BuildMesh(TimeValue t, Mesh& mesh) {}
};

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

class TriObject : public GeomObject {
public:
    Mesh mesh;
    Mesh& GetMesh() { return mesh; }
    Class_ID ClassID() override { return triObjectClassID; }
    void GetClassName(TSTR& s) override { s = "Editable Mesh"; }
    const TCHAR* GetObjectName() override { return "Mesh"; }
    ReferenceTarget* Clone(RemapDir& remap) override;
    void BuildMesh(TimeValue t, Mesh& m) override { m = mesh; }
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
};
TriObject* CreateNewTriObject();

// The sphere primitive. Parameters (ids = indices): radius, segments,
// smooth, hemisphere.
inline constexpr int SPHERE_RADIUS = 0;
inline constexpr int SPHERE_SEGS = 1;
inline constexpr int SPHERE_SMOOTH = 2;
inline constexpr int SPHERE_HEMI = 3;

class SphereObject : public GeomObject {
public:
    SphereObject();
    Class_ID ClassID() override { return SPHERE_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Sphere"; }
    const TCHAR* GetObjectName() override { return "Sphere"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    TSTR SubAnimName(int i) override { return TSTR("Parameters"); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    IParamArray* GetParamBlock() override { return &array_; }
    int GetParamBlockIndex(int id) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    void BuildMesh(TimeValue t, Mesh& m) override;

    float GetRadius(TimeValue t = 0);
    void SetRadius(float r, TimeValue t = 0);

    IParamBlock2* pblock = nullptr;

private:
    ParamBlockArray array_;
};
ParamBlockDesc2* GetSphereParamDesc();

// The point helper. Parameters: size (float), centre marker, axis tripod,
// cross, box, constant screen size, draw on top (booleans).
inline constexpr ParamID pointobj_size = 0;
inline constexpr ParamID pointobj_centermarker = 1;
inline constexpr ParamID pointobj_axistripod = 2;
inline constexpr ParamID pointobj_cross = 3;
inline constexpr ParamID pointobj_box = 4;
inline constexpr ParamID pointobj_screensize = 5;
inline constexpr ParamID pointobj_drawontop = 6;

class PointHelpObject : public HelperObject {
public:
    PointHelpObject();
    Class_ID ClassID() override { return POINTHELP_CLASS_ID; }
    void GetClassName(TSTR& s) override { s = "Point"; }
    const TCHAR* GetObjectName() override { return "Point"; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    TSTR SubAnimName(int i) override { return TSTR("Parameters"); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    IParamArray* GetParamBlock() override { return &array_; }
    int GetParamBlockIndex(int id) override { return pblock ? pblock->IDtoIndex(static_cast<ParamID>(id)) : -1; }
    ReferenceTarget* Clone(RemapDir& remap) override;

    IParamBlock2* pblock = nullptr;

private:
    ParamBlockArray array_;
};
ParamBlockDesc2* GetPointHelperParamDesc();

// A bone. Parameters: width, height, taper (percent), length; the bone
// points along its node's x axis.
inline constexpr ParamID boneobj_width = 0;
inline constexpr ParamID boneobj_height = 1;
inline constexpr ParamID boneobj_taper = 2;
inline constexpr ParamID boneobj_length = 3;

class BoneObject : public GeomObject {
public:
    BoneObject();
    Class_ID ClassID() override { return BONE_OBJ_CLASSID; }
    void GetClassName(TSTR& s) override { s = "Bone"; }
    const TCHAR* GetObjectName() override { return "Bone"; }
    BOOL IsRenderable() override { return FALSE; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(short id) override { return id == 0 ? pblock : nullptr; }
    IParamArray* GetParamBlock() override { return &array_; }
    int GetParamBlockIndex(int id) override { return pblock ? pblock->IDtoIndex(static_cast<ParamID>(id)) : -1; }
    ReferenceTarget* Clone(RemapDir& remap) override;
    void BuildMesh(TimeValue t, Mesh& m) override;

    IParamBlock2* pblock = nullptr;

private:
    ParamBlockArray array_;
};
ParamBlockDesc2* GetBoneParamDesc();

// ---- Modifiers ----

class LocalModData {
public:
    virtual ~LocalModData() = default;
    virtual LocalModData* Clone() = 0;
    virtual void* GetInterface(ULONG id) { return nullptr; }
};

class ModContext {
public:
    ModContext() = default;
    ModContext(const ModContext& o);
    ModContext& operator=(const ModContext&) = delete;
    ~ModContext() {
        delete localData;
        delete tm;
        delete box;
    }
    Matrix3* tm = nullptr;
    Box3* box = nullptr;
    // Owned by the context (deleted with it).
    LocalModData* localData = nullptr;
};

class Modifier : public BaseObject {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    virtual ChannelMask ChannelsUsed() = 0;
    virtual ChannelMask ChannelsChanged() = 0;
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
    virtual Class_ID InputType() = 0;
    virtual Interval LocalValidity(TimeValue t) { return FOREVER; }
    virtual void NotifyInputChanged(Interval changeInt, PartID partID, RefMessage message, ModContext* mc) {}
    virtual BOOL DependOnTopology(ModContext& mc) { return FALSE; }

    BOOL IsEnabled() const { return enabled_ ? TRUE : FALSE; }
    void EnableMod() { enabled_ = true; }
    void DisableMod() { enabled_ = false; }

private:
    bool enabled_ = true;
};

inline constexpr Class_ID DERIVOB_CLASS{0x2, 0};

class IDerivedObject : public Object {
public:
    IDerivedObject();
    ~IDerivedObject() override;
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    Class_ID ClassID() override { return DERIVOB_CLASS; }
    void GetClassName(TSTR& s) override { s = "Derived Object"; }

    int NumRefs() override { return 1 + static_cast<int>(mods_.size()); }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }

    // The base object (below the stack).
    Object* GetObjRef() { return base_; }
    void ReferenceObject(Object* obj);

    int NumModifiers() const { return static_cast<int>(mods_.size()); }
    // Modifier index 0 is the top of the stack.
    Modifier* GetModifier(int index);
    ModContext* GetModContext(int index);
    // Inserts mod at index before (0: on top); the context is owned by the
    // derived object (a new empty one when null).
    void AddModifier(Modifier* mod, ModContext* mc = nullptr, int before = 0);
    void DeleteModifier(int index = 0);
    // The context of a modifier in this stack, or null.
    ModContext* FindModContext(Modifier* mod);

    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    Object* FindBaseObject() override;
    SClass_ID BaseSuperClassID();
    ObjectState Eval(TimeValue t) override { return Evaluate(t, nullptr); }
    // The stack's result for the node (modifiers see the node).
    ObjectState Evaluate(TimeValue t, INode* node);
    ReferenceTarget* Clone(RemapDir& remap) override;

private:
    void ClearCache();
    Object* base_ = nullptr;
    std::vector<Modifier*> mods_;
    std::vector<std::unique_ptr<ModContext>> contexts_;
    Object* cache_ = nullptr; // the last result, when it is a copy
    bool evaluating_ = false;
};
IDerivedObject* CreateDerivedObject(Object* pob = nullptr);
