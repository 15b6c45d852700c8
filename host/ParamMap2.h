// Parameter maps: the binding between a parameter block and the controls of
// a dialog. Each parameter of the block whose description names controls
// present in the dialog is bound to them: check boxes and check buttons to
// booleans and integers, radio buttons to the index of the selected one,
// spinners (with their linked edit box) to floats and integers, limited to the
// parameter's range, edit boxes to texts. When the user changes a bound
// control the value is stored in the block; when a value changes in the block
// (Invalidate, or any SetValue while the map is open) the controls show it.
// After the binding the plug-in's dialog procedure sees every message.
#pragma once

#include "host/Dialog.h"
#include "host/ParamBlock2.h"

#include <memory>

class Interface;
using IObjParam = Interface;

class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual void DeleteThis() {}
    virtual void SetThing(ReferenceTarget* m) {}
    virtual void Update(TimeValue t) {}
};

class IParamMap2 {
public:
    IParamMap2(int mapId, IParamBlock2* pb, HostWindow* window, ParamMap2UserDlgProc* proc);
    ~IParamMap2();

    IParamBlock2* GetParamBlock() const { return pb_; }
    void SetParamBlock(IParamBlock2* pb);
    ParamBlockDesc2* GetDesc() const { return pb_ ? pb_->GetDesc() : nullptr; }
    HWND GetHWnd() const { return window_; }
    int GetMapID() const { return mapId_; }
    void SetUserDlgProc(ParamMap2UserDlgProc* proc) { proc_ = proc; }
    ParamMap2UserDlgProc* GetUserDlgProc() const { return proc_; }

    // Shows the block's values in the bound controls (one parameter, or all).
    void Invalidate(ParamID id = -1);
    void UpdateUI(TimeValue t) { Invalidate(); }
    void RedrawViews(TimeValue t) {}
    // Enables or disables the controls of a parameter.
    void Enable(ParamID id, BOOL onOff);
    void Show(ParamID id, BOOL showHide);
    // The parameter bound to a control, or -1.
    ParamID ParamForControl(int controlId) const;

    // Called by the dialog machinery when the user changed a control; stores
    // the control's value in the bound parameter. Returns true when bound.
    bool ControlChanged(HostWindow* control);
    // Forwards a message to the dialog procedure (FALSE when there is none).
    INT_PTR Dispatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

private:
    void ShowParam(const ParamDef& def);
    int mapId_;
    IParamBlock2* pb_;
    HostWindow* window_;
    ParamMap2UserDlgProc* proc_;
    bool updating_ = false;
};

// A modal dialog over a block: builds the dialog from the template, binds
// the block's parameters of map 0, sends WM_INITDIALOG to the procedure, then lets the UI run it
// until EndDialog. Returns the EndDialog result, or -1 when the template is
// unknown.
INT_PTR CreateModalParamMap2(IParamBlock2* pb, TimeValue t, HINSTANCE hInst, int dialogTemplate, HWND hParent,
                             ParamMap2UserDlgProc* proc);
INT_PTR CreateModalParamMap2(ParamBlockDesc2* desc, IParamBlock2* pb, TimeValue t, HINSTANCE hInst, int dialogTemplate,
                             HWND hParent, ParamMap2UserDlgProc* proc);
// A modal dialog without a parameter block: procedure of Windows form.
INT_PTR DialogBoxParam(HINSTANCE hInst, int dialogTemplate, HWND hParent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParam(HINSTANCE hInst, int dialogTemplate, HWND hParent,
                       std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc, LPARAM param);

// Rollup categories.
inline constexpr int ROLLUP_CAT_STANDARD = 4000;
// A parameter map shown as a rollup in the command panel of ip: the
// parameters of map mapId (ParamDef::map_id) are bound. Null when the
// template is unknown or there is no interface.
IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate,
                              const char* title, DWORD flags, ParamMap2UserDlgProc* proc, HWND hOldRollup = nullptr,
                              int category = ROLLUP_CAT_STANDARD);
IParamMap2* CreateCPParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate, int titleStringId,
                              DWORD flags, ParamMap2UserDlgProc* proc);
void DestroyCPParamMap2(IParamMap2* map);
