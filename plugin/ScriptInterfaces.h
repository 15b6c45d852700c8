// The script property interfaces "NWN2ExportProp" and "NWN2ImportProp": one
// property per option of the exporter's / importer's parameter block,
// property i bearing parameter i's script name, with getter function id i
// and setter function id 100 + i. Every other function id answers -1
// (FPS_NO_SUCH_FUNCTION). Getters and setters go through the class parameter
// block, so through its accessor: reading a property reads the
// configuration file, setting one writes it.
#pragma once

#include "host/FunctionPublish.h"

inline constexpr Interface_ID NWN2EXPORTPROP_INTERFACE_ID{0xb8e02e16, 0xe454b507};
inline constexpr Interface_ID NWN2IMPORTPROP_INTERFACE_ID{0x07181837, 0x159d4231};
inline constexpr FunctionID kPropSetterBase = 100;

// A property interface over a class parameter block.
class BlockPropertyInterface : public FPStaticInterface {
public:
    BlockPropertyInterface(Interface_ID id, const char* name, ClassDesc* cd, ParamBlockDesc2& block);

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;

private:
    ParamBlockDesc2& block_;
};

class NWN2ExportFunctionPublish : public BlockPropertyInterface {
public:
    NWN2ExportFunctionPublish();
};

class NWN2ImportFunctionPublish : public BlockPropertyInterface {
public:
    NWN2ImportFunctionPublish();
};

// The static interfaces (registered with the host as core interfaces when
// first made, at the latest when the library is attached).
NWN2ExportFunctionPublish& TheNWN2ExportProp();
NWN2ImportFunctionPublish& TheNWN2ImportProp();
