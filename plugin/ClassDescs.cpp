/*
 * Connects four plug-in classes to the host: each descriptor hands out the plug-in's object, its
 * display strings and the library's instance handle. Constructing a descriptor registers its
 * address with the matching parameter-block description, so the Get functions at the end each keep
 * a single static object, built on the first call.
 */
#include "plugin/ClassDescs.h"

#include "plugin/DllEntry.h"
#include "common/ParamBlocks.h"
#include "export/NWN2Export.h"
#include "import/NWN2Import.h"
#include "modifier/WalkMeshModifier.h"
#include "utility/MDBUtility.h"

// The description is given this object's address, so a second descriptor of the same type would
// put its own address in place of the first.
NWN2ImportClassDesc::NWN2ImportClassDesc() { ImportParamBlockDesc().SetClassDesc(this); }
// The factory's pointer becomes void* exactly as returned, so the factory's return type must stay
// the type the host casts back to.
void* NWN2ImportClassDesc::Create(BOOL) { return CreateNWN2Import(); }
const TCHAR* NWN2ImportClassDesc::ClassName() { return GetString(10003); }
const TCHAR* NWN2ImportClassDesc::Category() { return GetString(10002); }
HINSTANCE NWN2ImportClassDesc::HInstance() { return tarnwick::common::LibraryInstance(); }

NWN2ExportClassDesc::NWN2ExportClassDesc() { ExportParamBlockDesc().SetClassDesc(this); }
void* NWN2ExportClassDesc::Create(BOOL) { return CreateNWN2Export(); }
const TCHAR* NWN2ExportClassDesc::ClassName() { return GetString(11003); }
const TCHAR* NWN2ExportClassDesc::Category() { return GetString(11002); }
HINSTANCE NWN2ExportClassDesc::HInstance() { return tarnwick::common::LibraryInstance(); }

WalkMeshModifierClassDesc::WalkMeshModifierClassDesc() { WalkMeshParamBlockDesc().SetClassDesc(this); }
void* WalkMeshModifierClassDesc::Create(BOOL) { return CreateWalkMeshModifier(); }
const TCHAR* WalkMeshModifierClassDesc::ClassName() { return GetString(12503); }
const TCHAR* WalkMeshModifierClassDesc::Category() { return GetString(12502); }
HINSTANCE WalkMeshModifierClassDesc::HInstance() { return tarnwick::common::LibraryInstance(); }

MDBUtilityClassDesc::MDBUtilityClassDesc() { UtilityParamBlockDesc().SetClassDesc(this); }
// Unlike the other three, this returns the one shared panel on every call, not a new object.
void* MDBUtilityClassDesc::Create(BOOL) { return GetMDBUtility(); }
const TCHAR* MDBUtilityClassDesc::ClassName() { return GetString(12507); }
// The same string id as the walk mesh modifier's category.
const TCHAR* MDBUtilityClassDesc::Category() { return GetString(12502); }
HINSTANCE MDBUtilityClassDesc::HInstance() { return tarnwick::common::LibraryInstance(); }

NWN2ImportClassDesc* GetNWN2ImportDesc() {
    static NWN2ImportClassDesc desc;
    return &desc;
}

NWN2ExportClassDesc* GetNWN2ExportDesc() {
    static NWN2ExportClassDesc desc;
    return &desc;
}

WalkMeshModifierClassDesc* GetWalkMeshModifierDesc() {
    static WalkMeshModifierClassDesc desc;
    return &desc;
}

MDBUtilityClassDesc* GetMDBUtilityDesc() {
    static MDBUtilityClassDesc desc;
    return &desc;
}
