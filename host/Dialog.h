// Dialogs as data, and the window functions plug-ins use on them.
//
// A dialog template (DialogTemplate, resources/DialogTemplate.h) lists its
// controls: id, kind, text, position and size in dialog units. Templates are
// registered by id (RegisterDialogTemplate, usually from a static
// DialogTemplateRegistrar in the plug-in that shows the dialog) and found
// again by FindDialogTemplate.
//
// A live dialog is a tree of HostWindow objects built from a template. The
// plug-in's dialog procedure works on it through the usual functions
// (CheckDlgButton, IsDlgButtonChecked, EnableWindow, GetDlgItem,
// SetDlgItemText, SetWindowText, GetWindowText, SendMessage with the combo
// and list box messages, EndDialog, custom spinners and edits ...).
//
// The user's side (a terminal, a test) acts on a live dialog through the
// Press*/Type*/Choose* functions at the end: they change the control as a
// user would and send the dialog procedure the message Windows would send.
#pragma once

#include "host/MaxTypes.h"
#include "host/ParamBlock2.h"
#include "resources/DialogTemplate.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

const char* ControlKindName(ControlKind kind);

// Registry of templates by id, for every thread (its calls may come from
// several at once). Registering an id again replaces it.
void RegisterDialogTemplate(const DialogTemplate* tmpl);
const DialogTemplate* FindDialogTemplate(int id);
struct DialogTemplateRegistrar {
    explicit DialogTemplateRegistrar(const DialogTemplate* tmpl) { RegisterDialogTemplate(tmpl); }
};

// Window messages and notifications sent to dialog procedures.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT CC_SPINNER_CHANGE = WM_USER + 600;
inline constexpr UINT CC_SPINNER_BUTTONDOWN = WM_USER + 601;
inline constexpr UINT CC_SPINNER_BUTTONUP = WM_USER + 602;
inline constexpr UINT WM_CUSTEDIT_ENTER = WM_USER + 685;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
// Combo and list box messages.
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr LRESULT CB_ERR = -1;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

inline constexpr WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xffff); }
inline constexpr WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xffff); }
inline constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}

class IParamMap2;
class ParamMap2UserDlgProc;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// A live window: a dialog or one of its controls.
struct HostWindow {
    HostWindow* parent = nullptr;
    int id = 0;
    ControlKind kind = ControlKind::Dialog;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    bool group = false;
    bool enabled = true;
    bool visible = true;
    UINT checked = BST_UNCHECKED;
    std::vector<std::string> items; // combo and list boxes
    std::vector<LPARAM> itemData;
    int curSel = -1;
    float spinValue = 0.0f; // spinners
    float spinMin = -1e30f, spinMax = 1e30f;
    float spinScale = 0.1f;
    bool spinAutoScale = false;
    float spinResetValue = 0.0f;
    bool spinIsInt = false;
    HostWindow* linkedEdit = nullptr; // a spinner's edit box
    HostWindow* linkedSpinner = nullptr;
    std::string tooltip;
    LONG_PTR userData = 0;
    std::vector<std::unique_ptr<HostWindow>> children;

    // Dialog only.
    const DialogTemplate* tmpl = nullptr;
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc; // the dialog procedure
    bool ended = false;
    INT_PTR result = 0;
    IParamMap2* map = nullptr;

    HostWindow* Child(int childId);
    HostWindow* Dialog(); // the dialog this window belongs to
};

// Builds a live dialog from a template (controls in template order).
std::unique_ptr<HostWindow> BuildDialog(const DialogTemplate& tmpl, HWND parent = nullptr);

// Window functions.
HWND GetDlgItem(HWND hDlg, int id);
int GetDlgCtrlID(HWND hWnd);
HWND GetParent(HWND hWnd);
BOOL CheckDlgButton(HWND hDlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND hDlg, int id);
BOOL CheckRadioButton(HWND hDlg, int firstId, int lastId, int checkId);
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL IsWindowEnabled(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmd);
BOOL SetWindowText(HWND hWnd, const char* text);
BOOL SetWindowTextA(HWND hWnd, const char* text);
int GetWindowText(HWND hWnd, char* buffer, int max);
int GetWindowTextA(HWND hWnd, char* buffer, int max);
int GetWindowTextLength(HWND hWnd);
BOOL SetDlgItemText(HWND hDlg, int id, const char* text);
BOOL SetDlgItemTextA(HWND hDlg, int id, const char* text);
UINT GetDlgItemText(HWND hDlg, int id, char* buffer, int max);
UINT GetDlgItemTextA(HWND hDlg, int id, char* buffer, int max);
BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned);
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL EndDialog(HWND hDlg, INT_PTR result);
LONG_PTR SetWindowLongPtr(HWND hWnd, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtr(HWND hWnd, int index);
// Centres a window over another (a no-op for positions; kept for callers).
void CenterWindow(HWND hWnd, HWND hParent);
// Debugger output: kept in a log that tests can read (DebugOutputLog).
void OutputDebugStringA(const char* text);
void OutputDebugString(const char* text);
const std::vector<std::string>& DebugOutputLog();
void ClearDebugOutputLog();

// The host's custom controls.
class ISpinnerControl {
public:
    explicit ISpinnerControl(HWND w) : w_(w) {}
    float GetFVal() const;
    int GetIVal() const;
    void SetValue(float v, int notify);
    void SetValue(int v, int notify);
    void SetLimits(float min, float max, int limitCurrent = TRUE);
    void SetLimits(int min, int max, int limitCurrent = TRUE);
    void SetScale(float s);
    void SetAutoScale(BOOL on = TRUE);
    void SetResetValue(float v);
    void SetResetValue(int v);
    void LinkToEdit(HWND edit, EditSpinnerType type);
    void Enable(BOOL on = TRUE);
    void Disable() { Enable(FALSE); }
    BOOL IsEnabled() const;
    HWND GetHwnd() const { return w_; }

private:
    HWND w_;
};
class ICustEdit {
public:
    explicit ICustEdit(HWND w) : w_(w) {}
    void GetText(char* buffer, int max) const;
    TSTR GetText() const;
    void SetText(const char* text);
    void SetText(int v);
    void SetText(float v, int precision = 3);
    int GetInt(BOOL* valid = nullptr) const;
    float GetFloat(BOOL* valid = nullptr) const;
    void Enable(BOOL on = TRUE);
    void Disable() { Enable(FALSE); }
    HWND GetHwnd() const { return w_; }

private:
    HWND w_;
};
class ICustButton {
public:
    explicit ICustButton(HWND w) : w_(w) {}
    void SetText(const char* text);
    void Enable(BOOL on = TRUE);
    void Disable() { Enable(FALSE); }
    BOOL IsChecked() const;
    void SetCheck(BOOL on);
    HWND GetHwnd() const { return w_; }

private:
    HWND w_;
};
// Null when the window is not of the right kind.
ISpinnerControl* GetISpinner(HWND hWnd);
void ReleaseISpinner(ISpinnerControl* spin);
ICustEdit* GetICustEdit(HWND hWnd);
void ReleaseICustEdit(ICustEdit* edit);
ICustButton* GetICustButton(HWND hWnd);
void ReleaseICustButton(ICustButton* button);
// The custom-control start-up call of a plug-in library (nothing to do here).
void InitCustomControls(HINSTANCE hInst);
void InitCommonControls();

// ---- The user's side: act on a live dialog as a user would ----
// Each returns false when the control does not exist, is disabled or is of
// another kind.
bool PressButton(HWND hDlg,
                 int id); // push buttons (IDOK ends a modal dialog), check boxes toggle, radio buttons select
bool SetCheck(HWND hDlg, int id, bool checked);            // a check box to a given state (clicks only when it changes)
bool TypeText(HWND hDlg, int id, const std::string& text); // an edit box; a linked spinner takes the value
bool SetSpinner(HWND hDlg, int id, float value);           // a spinner (id of the spinner or its edit)
bool ChooseItem(HWND hDlg, int id, int index);             // combo or list box
// Closes a dialog with the window's close box (WM_CLOSE; a dialog that does
// not handle it ends with IDCANCEL).
bool CloseDialog(HWND hDlg);

// Texts by string-table id for the host's own use (rollup titles given by
// id). The plug-in library or the application supplies the table; without
// one, a text is "" .
void SetHostStringTable(std::function<const char*(int)> lookup);
std::string HostString(int id);
