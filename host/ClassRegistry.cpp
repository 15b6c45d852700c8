// The host's class directory (CreateInstance), script properties and the
// bone-creation interface.
#include "host/ClassDesc.h"
#include "host/FunctionPublish.h"
#include "host/Material.h"
#include "host/Scene.h"
#include "host/Skin.h"
#include "format/NoCase.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

// ---- parameter-block reference getters (need the scene classes) ----

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
    // An empty slot and a target of another class both come back as null, since dynamic_cast gives
    // null for either; a caller cannot tell the two apart. The same holds for the two getters
    // below.
    return dynamic_cast<INode*>(GetReferenceTarget(id, t, tabIndex));
}
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tabIndex) {
    return dynamic_cast<Mtl*>(GetReferenceTarget(id, t, tabIndex));
}
Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) {
    return dynamic_cast<Texmap*>(GetReferenceTarget(id, t, tabIndex));
}

// ---- class directory ----

namespace {
std::vector<ClassDesc*>& Registered() {
    // Built on the first call, so a descriptor registered while static objects are still being
    // initialised finds a ready list. It holds bare pointers and does not own the descriptors.
    static std::vector<ClassDesc*> list;
    return list;
}

// Picks by super class first, then by class id, so both must match: SPHERE_CLASS_ID asked for
// under HELPER_CLASS_ID gives null. The result is an untyped pointer to the type each branch
// returns, so the caller has to know from the ids what to cast it to.
void* CreateHostClass(SClass_ID sid, Class_ID cid) {
    switch (sid) {
    case GEOMOBJECT_CLASS_ID:
        if (cid == triObjectClassID)
            return CreateNewTriObject();
        if (cid == SPHERE_CLASS_ID)
            return new SphereObject();
        if (cid == BONE_OBJ_CLASSID)
            return new BoneObject();
        break;
    case HELPER_CLASS_ID:
        if (cid == POINTHELP_CLASS_ID)
            return new PointHelpObject();
        break;
    case GEN_DERIVOB_CLASS_ID:
        if (cid == DERIVOB_CLASS)
            return CreateDerivedObject();
        break;
    case OSM_CLASS_ID:
        if (cid == SKIN_CLASSID)
            return new SkinModifier();
        break;
    case MATERIAL_CLASS_ID:
        if (cid == DMTL_CLASS_ID)
            return NewDefaultStdMat();
        if (cid == MULTI_CLASS_ID)
            return NewDefaultMultiMtl();
        break;
    case TEXMAP_CLASS_ID:
        if (cid == BMTEX_CLASS_ID)
            return NewDefaultBitmapTex();
        if (cid == GNORMAL_CLASS_ID)
            return new NormalBumpMap();
        break;
    case CTRL_FLOAT_CLASS_ID:
        if (cid == HYBRIDINTERP_FLOAT_CLASS_ID)
            return new BezierFloatControl();
        break;
    case CTRL_POSITION_CLASS_ID:
        if (cid == HYBRIDINTERP_POSITION_CLASS_ID)
            return new BezierPositionControl();
        if (cid == IPOS_CONTROL_CLASS_ID)
            return new PositionXYZControl();
        break;
    case CTRL_ROTATION_CLASS_ID:
        if (cid == HYBRIDINTERP_ROTATION_CLASS_ID)
            return new QuatRotationControl();
        if (cid == EULER_CONTROL_CLASS_ID)
            return new EulerXYZControl();
        break;
    case CTRL_SCALE_CLASS_ID:
        if (cid == HYBRIDINTERP_SCALE_CLASS_ID)
            return new BezierScaleControl();
        break;
    case CTRL_MATRIX3_CLASS_ID:
        if (cid == PRS_CONTROL_CLASS_ID)
            return new PRSControl();
        break;
    default:
        break;
    }
    return nullptr;
}
} // namespace

void* CreateInstance(SClass_ID superID, Class_ID classID) {
    // Host classes come first. A descriptor registered under the same pair of ids as a host class
    // is therefore not reached through here.
    if (void* p = CreateHostClass(superID, classID))
        return p;
    if (ClassDesc* cd = FindClassDesc(superID, classID))
        return cd->Create(FALSE);
    return nullptr;
}

void RegisterClassDesc(ClassDesc* cd) {
    auto& l = Registered();
    // Null and repeated registrations are ignored. The order of registration matters, because
    // FindClassDesc returns the first match.
    if (cd && std::find(l.begin(), l.end(), cd) == l.end())
        l.push_back(cd);
}

void UnregisterClassDesc(ClassDesc* cd) {
    auto& l = Registered();
    // Only compares addresses and does not call into any descriptor; a pointer that was not
    // registered leaves the list as it is.
    l.erase(std::remove(l.begin(), l.end(), cd), l.end());
}

// Asks each registered descriptor for its ids through virtual calls, so a descriptor has to be
// unregistered before it is destroyed.
ClassDesc* FindClassDesc(SClass_ID superID, Class_ID classID) {
    for (ClassDesc* cd : Registered())
        if (cd->SuperClassID() == superID && cd->ClassID() == classID)
            return cd;
    return nullptr;
}

// ---- script properties ----

namespace {
// Searches the blocks in index order and compares names without regard to case; the first match
// wins when two blocks share a name. pb and id are written only on success.
bool FindParam(Animatable* obj, const char* name, IParamBlock2*& pb, ParamID& id) {
    if (!obj || !name)
        return false;
    for (int b = 0; b < obj->NumParamBlocks(); ++b) {
        IParamBlock2* block = obj->GetParamBlock(b);
        if (!block)
            continue;
        ParamBlockDesc2* d = block->GetDesc();
        for (int i = 0; i < d->Count(); ++i)
            if (tarnwick::EqualNoCase(d->GetParamDef(i).int_name, name)) {
                pb = block;
                id = d->GetParamDef(i).id;
                return true;
            }
    }
    return false;
}

bool Named(const char* a, const char* b) { return tarnwick::EqualNoCase(a, b); }
} // namespace

bool GetScriptProperty(Animatable* obj, const char* name, FPValue& value) {
    IParamBlock2* pb = nullptr;
    ParamID id = -1;
    // Parameter blocks take precedence over the built-in names further down. A parameter that is
    // found but has a type not listed here ends the search with false, and value stays unchanged.
    if (FindParam(obj, name, pb, id)) {
        switch (pb->GetParameterType(id)) {
        case TYPE_FLOAT:
        case TYPE_ANGLE:
        case TYPE_WORLD:
        case TYPE_PCNT_FRAC:
            value = FPValue::Float(pb->GetFloat(id));
            return true;
        case TYPE_INT:
        case TYPE_INDEX:
        case TYPE_RADIOBTN_INDEX:
            value = FPValue::Int(pb->GetInt(id));
            return true;
        case TYPE_BOOL:
            value = FPValue::Bool(pb->GetInt(id) != 0);
            return true;
        case TYPE_STRING:
        case TYPE_FILENAME: {
            const char* s = pb->GetStr(id);
            // A null string is turned into an empty one, so a script gets a string value in both
            // cases.
            value = FPValue::String(s ? s : "");
            return true;
        }
        case TYPE_POINT3:
            value = FPValue::Point(pb->GetPoint3(id));
            return true;
        default:
            return false;
        }
    }
    // FindParam also fails on a null name, so the name has to be checked again before it is
    // compared. A null obj needs no check, as the casts below then give null.
    if (!name)
        return false;
    if (auto* bm = dynamic_cast<BitmapTex*>(obj)) {
        if (Named(name, "filename") || Named(name, "fileName")) {
            value = FPValue::String(bm->GetMapName());
            return true;
        }
    }
    if (auto* m = dynamic_cast<MtlBase*>(obj)) {
        if (Named(name, "name")) {
            value = FPValue::String(m->GetName().str());
            return true;
        }
    }
    if (auto* n = dynamic_cast<INode*>(obj)) {
        if (Named(name, "name")) {
            value = FPValue::String(n->GetName());
            return true;
        }
    }
    return false;
}

bool SetScriptProperty(Animatable* obj, const char* name, const FPValue& value) {
    IParamBlock2* pb = nullptr;
    ParamID id = -1;
    const int vt = value.BaseType();
    // Numbers and booleans are interchangeable when writing; strings and points have to match the
    // kind of the parameter exactly.
    const bool numeric = vt == TYPE_FLOAT || vt == TYPE_INT || vt == TYPE_BOOL;
    if (FindParam(obj, name, pb, id)) {
        ParamType2 t = pb->GetParameterType(id);
        if (t == TYPE_STRING || t == TYPE_FILENAME) {
            if (vt != TYPE_STRING && vt != TYPE_TSTR)
                return false;
            return pb->SetValue(id, 0, value.s.c_str()) != FALSE;
        }
        if (t == TYPE_POINT3)
            return vt == TYPE_POINT3 && pb->SetValue(id, 0, value.p) != FALSE;
        if (!numeric)
            return false;
        // The type of the value, not of the parameter, decides what is passed on: a script's
        // integer 2 for a float parameter goes to SetValue as an integer. Booleans travel in the
        // integer field. Writes go to time 0.
        if (vt == TYPE_FLOAT)
            return pb->SetValue(id, 0, value.f) != FALSE;
        return pb->SetValue(id, 0, value.i) != FALSE;
    }
    if (!name)
        return false;
    // The name is part of the condition here, so a bitmap asked for another property goes on to
    // the tests below, while a matching name with a value that is not a string fails at once.
    if (auto* bm = dynamic_cast<BitmapTex*>(obj); bm && (Named(name, "filename") || Named(name, "fileName"))) {
        if (vt != TYPE_STRING && vt != TYPE_TSTR)
            return false;
        bm->SetMapName(value.s.c_str());
        return true;
    }
    if (auto* m = dynamic_cast<MtlBase*>(obj); m && Named(name, "name")) {
        if (vt != TYPE_STRING && vt != TYPE_TSTR)
            return false;
        m->SetName(value.s.c_str());
        return true;
    }
    if (auto* n = dynamic_cast<INode*>(obj); n && Named(name, "name")) {
        if (vt != TYPE_STRING && vt != TYPE_TSTR)
            return false;
        n->SetName(value.s.c_str());
        return true;
    }
    return false;
}

// ---- bones ----

INode* CreateBone(Scene& scene, const Point3& start, const Point3& end, const Point3& zAxis) {
    // Builds an orthonormal frame at start with x along the bone. From (0,0,0) to (10,0,0) with
    // zAxis (0,0,1), len is 10, x is (1,0,0), z stays (0,0,1) and y becomes (0,1,0).
    Point3 x = end - start;
    float len = x.Length();
    // Coincident points would divide by zero, so such a bone gets length 0 and points along X.
    Point3 xa = len > 0.0f ? x / len : Point3::XAxis;
    // z: the given axis made perpendicular to x; fall back on another axis
    // when it is parallel to x.
    Point3 z = zAxis - xa * (zAxis % xa);
    // A zero zAxis ends up here as well. The 0.9 limit keeps the substitute well away from x: for
    // a bone along (0,0,1), Z would vanish again, so Y is taken and z becomes (0,1,0).
    if (z.Length() < 1e-6f) {
        Point3 alt = std::fabs(xa.z) < 0.9f ? Point3::ZAxis : Point3::YAxis;
        z = alt - xa * (alt % xa);
    }
    z = z.Normalize();
    // Both factors are perpendicular unit vectors, so y needs no normalising. Swapping them would
    // flip y and mirror the frame.
    Point3 y = z ^ xa;
    Matrix3 tm(xa, y, z, start);
    auto* bone = new BoneObject();
    // The length is stored in the object rather than as a scale in tm, so the node's matrix stays
    // a pure rotation and translation.
    bone->pblock->SetValue(boneobj_length, 0, len);
    INode* node = scene.CreateNode(bone, "Bone");
    node->SetNodeTM(0, tm);
    node->SetBoneNodeOnOff(TRUE, 0);
    return node;
}

namespace {
// Publishes CreateBone to callers that go through the function-publishing interface. The id 0 in
// the table must agree with the id tested in _dispatch_fn, and the three declared parameters with
// the count and types checked there.
class BoneSysInterface : public FPStaticInterface {
public:
    BoneSysInterface()
        : FPStaticInterface(
              BONESYS_INTERFACE, "BoneSys", 0, nullptr, FP_CORE,
              {FPFunctionDef{0,
                             "createBone",
                             TYPE_INODE,
                             {{"startPos", TYPE_POINT3_BV}, {"endPos", TYPE_POINT3_BV}, {"zAxis", TYPE_POINT3_BV}}}}) {}

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) override {
        if (fid != 0)
            return FPS_NO_SUCH_FUNCTION;
        if (!p || p->Count() != 3)
            return FPS_FAIL;
        // All arguments are checked before anything is made, so a rejected call adds no bone and
        // leaves result unset.
        for (const auto& v : p->params)
            if (v.BaseType() != TYPE_POINT3)
                return FPS_FAIL;
        result = FPValue::Node(CreateBone(ActiveScene(), p->params[0].p, p->params[1].p, p->params[2].p));
        return FPS_OK;
    }
};
// Nothing here calls this object by name; constructing it hands the interface id and function
// table to the base class.
BoneSysInterface boneSys;
} // namespace
