// Class descriptors: what a plug-in library offers the host. The host asks
// each descriptor for its names, class ids and whether it is public, and
// creates plug-in objects through Create.
#pragma once

#include "host/Animatable.h"
#include "host/MaxTypes.h"
#include "host/ParamBlock2.h"

#include <vector>

class Interface;
using IObjParam = Interface;
class IParamMap2;

class ClassDesc {
public:
    virtual ~ClassDesc() = default;
    virtual int IsPublic() = 0;
    // A new plug-in object (or, for classes with one static object, that one).
    virtual void* Create(BOOL loading = FALSE) = 0;
    virtual const TCHAR* ClassName() = 0;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual const TCHAR* Category() = 0;
    virtual BOOL OkToCreate(Interface* i) { return TRUE; }
    virtual const TCHAR* InternalName() { return nullptr; }
    virtual HINSTANCE HInstance() { return nullptr; }
    virtual const TCHAR* NonLocalizedClassName() { return ClassName(); }
    virtual int NumActionTables() { return 0; }
    virtual int NumInterfaces() { return 0; }
};

class ClassDesc2 : public ClassDesc {
public:
    // Parameter-block descriptions of this class, in block-id order.
    int NumParamBlockDescs();
    ParamBlockDesc2* GetParamBlockDesc(int i);
    ParamBlockDesc2* GetParamBlockDescByID(BlockID id);
    ParamBlockDesc2* GetParamBlockDescByName(const char* name);
    void AddParamBlockDesc(ParamBlockDesc2* desc) { desc->SetClassDesc(this); }

    // Class parameter blocks (descriptions with P_CLASS_PARAMS), made on
    // first use and shared by every object of the class.
    IParamBlock2* GetParamBlock(int i);
    IParamBlock2* GetParamBlockByID(BlockID id);

    // Makes the blocks of every description with P_AUTO_CONSTRUCT (except
    // class parameters) and installs each as the owner's reference ref_no.
    void MakeAutoParamBlocks(ReferenceMaker* owner);

    // Opens the automatic rollouts (descriptions with P_AUTO_UI) of obj's
    // blocks in the command panel, and closes them again.
    void BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev);
    void EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next);
    // The parameter map open on a description of this class, if any.
    IParamMap2* GetParamMap(ParamBlockDesc2* desc) { return desc ? desc->GetMap() : nullptr; }
    void InvalidateUI() {
        for (auto* d : Descs())
            d->InvalidateUI();
    }

    // Resets the class parameter blocks to their defaults.
    void ResetClassParams(BOOL fileReset = FALSE);

private:
    std::vector<ParamBlockDesc2*> Descs() const;
};

// Flags of EndEditParams.
inline constexpr ULONG END_EDIT_REMOVEUI = 0x0001;
inline constexpr ULONG BEGIN_EDIT_CREATE = 0x0001;
