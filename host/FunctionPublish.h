// Function publishing: interfaces of named functions and properties that
// scripts (and the tarnwick "prop" command) call by id.
//
// A published interface is an FPInterfaceDesc: its id, internal name,
// functions (id, name, result type, parameters) and properties (name, getter
// id, setter id, type). Calls go through Invoke, which hands the function id
// and the parameters to the interface's _dispatch_fn. A static interface
// (FPStaticInterface) with the FP_CORE flag registers itself with the host on
// construction and is found by GetCOREInterface(id) or by name.
#pragma once

#include "host/MaxTypes.h"
#include "host/ParamBlock2.h"
#include "host/Point3.h"

#include <string>
#include <vector>

class ClassDesc;
class INode;

using FunctionID = short;
inline constexpr FunctionID FP_NO_FUNCTION = -1;

// Results of Invoke.
using FPStatus = int;
inline constexpr FPStatus FPS_FAIL = 0;
inline constexpr FPStatus FPS_OK = 1;
inline constexpr FPStatus FPS_NO_SUCH_FUNCTION = -1;
inline constexpr FPStatus FPS_ACTION_DISABLED = -2;

// Interface flags.
inline constexpr ULONG FP_ACTIONS = 0x0001;
inline constexpr ULONG FP_MIXIN = 0x0002;
inline constexpr ULONG FP_CORE = 0x0004;
inline constexpr ULONG FP_STATIC_METHODS = 0x0008;

// A value passed to or returned from a published function.
struct FPValue {
    int type =
        TYPE_VOID; // a ParamType2 (TYPE_INT, TYPE_FLOAT, TYPE_BOOL, TYPE_STRING, TYPE_TSTR_BV, TYPE_POINT3_BV, TYPE_INODE ...)
    int i = 0;
    float f = 0.0f;
    std::string s;
    Point3 p;
    INode* n = nullptr;
    void* ptr = nullptr;

    FPValue() = default;
    static FPValue Int(int v) {
        FPValue x;
        x.type = TYPE_INT;
        x.i = v;
        x.f = static_cast<float>(v);
        return x;
    }
    static FPValue Bool(bool v) {
        FPValue x;
        x.type = TYPE_BOOL;
        x.i = v ? 1 : 0;
        x.f = x.i;
        return x;
    }
    static FPValue Float(float v) {
        FPValue x;
        x.type = TYPE_FLOAT;
        x.f = v;
        x.i = static_cast<int>(v);
        return x;
    }
    static FPValue String(std::string v) {
        FPValue x;
        x.type = TYPE_STRING;
        x.s = std::move(v);
        return x;
    }
    static FPValue Point(const Point3& v) {
        FPValue x;
        x.type = TYPE_POINT3_BV;
        x.p = v;
        return x;
    }
    static FPValue Node(INode* v) {
        FPValue x;
        x.type = TYPE_INODE;
        x.n = v;
        return x;
    }
    // The base type without the by-value / by-reference bits.
    int BaseType() const { return type & ~TYPE_BV; }
    bool IsVoid() const { return type == TYPE_VOID; }
};

struct FPParams {
    std::vector<FPValue> params;
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> v) : params(v) {}
    int Count() const { return static_cast<int>(params.size()); }
};

struct FPParamDef {
    std::string name;
    int type = TYPE_VOID;
};
struct FPFunctionDef {
    FunctionID id = FP_NO_FUNCTION;
    std::string name;
    int result_type = TYPE_VOID;
    std::vector<FPParamDef> params;
};
struct FPPropDef {
    std::string name;
    FunctionID getter_id = FP_NO_FUNCTION;
    FunctionID setter_id = FP_NO_FUNCTION;
    int prop_type = TYPE_VOID;
};

class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() = 0;
};

class FPInterfaceDesc;

class FPInterface : public BaseInterface {
public:
    virtual FPInterfaceDesc* GetDesc() = 0;
    // Calls function fid; FPS_NO_SUCH_FUNCTION when the interface has none.
    virtual FPStatus Invoke(FunctionID fid, TimeValue t, FPValue& result, FPParams* p = nullptr) {
        return _dispatch_fn(fid, t, result, p);
    }
    FPStatus Invoke(FunctionID fid, FPValue& result, FPParams* p = nullptr) { return Invoke(fid, 0, result, p); }
    FPStatus Invoke(FunctionID fid, FPParams* p = nullptr) {
        FPValue ignored;
        return Invoke(fid, 0, ignored, p);
    }

protected:
    virtual FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) {
        return FPS_NO_SUCH_FUNCTION;
    }
};

class FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(Interface_ID id, const char* internalName, int description, ClassDesc* cd, ULONG flags,
                    std::vector<FPFunctionDef> functions = {}, std::vector<FPPropDef> props = {});
    ~FPInterfaceDesc() override;

    Interface_ID GetID() override { return ID; }
    FPInterfaceDesc* GetDesc() override { return this; }

    Interface_ID ID;
    TSTR internal_name;
    int description = 0;
    ClassDesc* cd = nullptr;
    ULONG flags = 0;
    std::vector<FPFunctionDef> functions;
    std::vector<FPPropDef> props;

    // The id of the named function (FP_NO_FUNCTION when absent), and the
    // named property (null when absent). Names compare without case.
    FunctionID FindFn(const char* name) const;
    const FPPropDef* FindProp(const char* name) const;
    // Reads / sets a property through its getter / setter.
    FPStatus GetProperty(const char* name, FPValue& result, TimeValue t = 0);
    FPStatus SetProperty(const char* name, const FPValue& value, TimeValue t = 0);
};

class FPStaticInterface : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
};

// Published core interfaces (registered with FP_CORE).
FPInterface* GetCOREInterface(Interface_ID id);
FPInterface* GetCOREInterfaceByName(const char* name);
int NumCOREInterfaces();
FPInterface* GetCOREInterfaceAt(int i);
void RegisterCOREInterface(FPInterface* fpi);
void UnregisterCOREInterface(FPInterface* fpi);
