// The four class descriptors the library registers (see DllEntry.h for the
// registry), with the answers the host asks for.
//
// Each descriptor creates its plug-in's object through the factory the
// plug-in's own header declares (ClassDescs.cpp includes them):
//
//   SceneImport* CreateNWN2Import();        import/NWN2Import.h:  return new NWN2Import;
//   SceneExport* CreateNWN2Export();        export/NWN2Export.h:  return new NWN2Export;
//   Modifier*    CreateWalkMeshModifier();  modifier/WalkMeshModifier.h: return new WalkMeshModifier;
//   UtilityObj*  GetMDBUtility();           utility/MDBUtility.h:        the one static panel
//
// The descriptors take the created pointer as the role type above, so the
// host can turn Create's void* back into that type.
#pragma once

#include "common/ClassIDs.h"
#include "host/ClassDesc.h"

class Modifier;
class UtilityObj;

Modifier* CreateWalkMeshModifier();
UtilityObj* GetMDBUtility();

class NWN2ImportClassDesc : public ClassDesc2 {
public:
    NWN2ImportClassDesc();
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    const TCHAR* ClassName() override;
    SClass_ID SuperClassID() override { return SCENE_IMPORT_CLASS_ID; }
    Class_ID ClassID() override { return NWN2IMPORT_CLASS_ID; }
    const TCHAR* Category() override;
    const TCHAR* InternalName() override { return "RQ_MDB_Importer"; }
    HINSTANCE HInstance() override;
};

class NWN2ExportClassDesc : public ClassDesc2 {
public:
    NWN2ExportClassDesc();
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    const TCHAR* ClassName() override;
    SClass_ID SuperClassID() override { return SCENE_EXPORT_CLASS_ID; }
    Class_ID ClassID() override { return NWN2EXPORT_CLASS_ID; }
    const TCHAR* Category() override;
    const TCHAR* InternalName() override { return "RQ_MDB_Exporter"; }
    HINSTANCE HInstance() override;
};

class WalkMeshModifierClassDesc : public ClassDesc2 {
public:
    WalkMeshModifierClassDesc();
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    const TCHAR* ClassName() override;
    SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
    Class_ID ClassID() override { return WALKMESHMODIFIER_CLASS_ID; }
    const TCHAR* Category() override;
    const TCHAR* InternalName() override { return "WalkMeshModifier"; }
    HINSTANCE HInstance() override;
};

class MDBUtilityClassDesc : public ClassDesc2 {
public:
    MDBUtilityClassDesc();
    int IsPublic() override { return 1; }
    void* Create(BOOL loading = FALSE) override;
    const TCHAR* ClassName() override;
    SClass_ID SuperClassID() override { return UTILITY_CLASS_ID; }
    Class_ID ClassID() override { return MDBUTILITY_CLASS_ID; }
    const TCHAR* Category() override;
    const TCHAR* InternalName() override { return "MDBUtility"; }
    HINSTANCE HInstance() override;
};

// The static descriptors (each made on first use, at the latest when the
// library is attached, and attached to its parameter-block description).
NWN2ImportClassDesc* GetNWN2ImportDesc();
NWN2ExportClassDesc* GetNWN2ExportDesc();
WalkMeshModifierClassDesc* GetWalkMeshModifierDesc();
MDBUtilityClassDesc* GetMDBUtilityDesc();
