/*
 * Publishes a parameter block to scripts as properties, each backed by a getter and a setter
 * function. The constructor turns the block's definitions into the tables handed to the host, and
 * _dispatch_fn later decodes a function id back into a parameter id and an access to the class
 * parameter block. Both sides must keep the same numbering: the parameter's id for the getter,
 * that id plus kPropSetterBase for the setter.
 */
#include "plugin/ScriptInterfaces.h"

#include "plugin/ClassDescs.h"
#include "common/ParamBlocks.h"

namespace {

int PropType(ParamType2 type) {
    switch (type) {
    case TYPE_STRING:
        return TYPE_STRING;
    case TYPE_BOOL:
        return TYPE_BOOL;
    case TYPE_FLOAT:
        return TYPE_FLOAT;
    default:
        return TYPE_INT;
    }
}

std::vector<FPPropDef> PropsOf(ParamBlockDesc2& block) {
    std::vector<FPPropDef> props;
    for (int i = 0; i < block.Count(); ++i) {
        const ParamDef& def = block.GetParamDef(i);
        props.push_back({def.int_name, def.id, static_cast<FunctionID>(kPropSetterBase + def.id), PropType(def.type)});
    }
    return props;
}

// A parameter with id 3 yields a getter with id 3 that takes nothing and a setter with id 103 that
// takes one argument of the published type.
std::vector<FPFunctionDef> FunctionsOf(ParamBlockDesc2& block) {
    std::vector<FPFunctionDef> functions;
    for (int i = 0; i < block.Count(); ++i) {
        const ParamDef& def = block.GetParamDef(i);
        int type = PropType(def.type);
        functions.push_back({def.id, "get" + def.int_name, type, {}});
        functions.push_back({static_cast<FunctionID>(kPropSetterBase + def.id),
                             "set" + def.int_name,
                             TYPE_VOID,
                             {{def.int_name, type}}});
    }
    return functions;
}

} // namespace

// The base is built before block_ is bound, so the tables must come from the constructor's
// argument, not from the member.
BlockPropertyInterface::BlockPropertyInterface(Interface_ID id, const char* name, ClassDesc* cd, ParamBlockDesc2& block)
    : FPStaticInterface(id, name, 0, cd, FP_CORE, FunctionsOf(block), PropsOf(block)), block_(block) {}

FPStatus BlockPropertyInterface::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p) {
    const int n = block_.Count();
    IParamBlock2* pb = block_.ClassParams();
    if (!pb)
        return FPS_FAIL;
    // With n parameters, ids 0 to n-1 read and ids 100 to 99+n write. The ranges stay apart only
    // while n is at most 100, and they match the published ids only while parameter ids run from 0
    // without gaps.
    if (fid >= 0 && fid < n) {
        const ParamID id = fid;
        switch (pb->GetParameterType(id)) {
        case TYPE_FLOAT:
            result = FPValue::Float(pb->GetFloat(id, 0));
            return FPS_OK;
        case TYPE_INT:
            result = FPValue::Int(pb->GetInt(id, 0));
            return FPS_OK;
        case TYPE_BOOL:
            result = FPValue::Bool(pb->GetInt(id, 0) != 0);
            return FPS_OK;
        case TYPE_STRING: {
            const char* s = pb->GetStr(id, 0);
            result = FPValue::String(s ? s : "");
            return FPS_OK;
        }
        default:
            return FPS_FAIL;
        }
    }
    if (fid >= kPropSetterBase && fid < kPropSetterBase + n) {
        const ParamID id = static_cast<ParamID>(fid - kPropSetterBase);
        if (!p || p->Count() < 1)
            return FPS_FAIL;
        const FPValue& v = p->params[0];
        BOOL ok = FALSE;
        // The argument's type, not the parameter's, picks which value is passed on. An unlisted
        // type leaves ok FALSE, so the call answers FPS_FAIL.
        switch (v.BaseType()) {
        case TYPE_FLOAT:
            ok = pb->SetValue(id, 0, v.f);
            break;
        case TYPE_INT:
        case TYPE_BOOL:
            ok = pb->SetValue(id, 0, v.i);
            break;
        case TYPE_STRING:
        case TYPE_TSTR:
            ok = pb->SetValue(id, 0, v.s.c_str());
            break;
        default:
            break;
        }
        return ok ? FPS_OK : FPS_FAIL;
    }
    return FPS_NO_SUCH_FUNCTION;
}

NWN2ExportFunctionPublish::NWN2ExportFunctionPublish()
    : BlockPropertyInterface(NWN2EXPORTPROP_INTERFACE_ID, "NWN2ExportProp", GetNWN2ExportDesc(),
                             ExportParamBlockDesc()) {}

NWN2ImportFunctionPublish::NWN2ImportFunctionPublish()
    : BlockPropertyInterface(NWN2IMPORTPROP_INTERFACE_ID, "NWN2ImportProp", GetNWN2ImportDesc(),
                             ImportParamBlockDesc()) {}

NWN2ExportFunctionPublish& TheNWN2ExportProp() {
    static NWN2ExportFunctionPublish fp;
    return fp;
}

NWN2ImportFunctionPublish& TheNWN2ImportProp() {
    static NWN2ImportFunctionPublish fp;
    return fp;
}
