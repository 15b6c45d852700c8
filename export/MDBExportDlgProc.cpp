/*
 * Runs the export options dialog on top of the exporter's parameter block. Initialize loads the
 * options into the controls, and Store writes them back when the user confirms, so a cancelled
 * dialog leaves the block as it was. Update keeps the walk-mesh limit controls in step with the
 * trim check box. The window handle and the spinners are held from WM_INITDIALOG until WM_DESTROY,
 * and the other methods work through them in between.
 */
#include "export/MDBExportDlgProc.h"

#include "common/ParamBlocks.h"
#include "common/Library.h"
#include "resources/ExportDialog.h"

#include <string>

namespace {

inline int Checked(bool on) { return on ? BST_CHECKED : BST_UNCHECKED; }

} // namespace

void MDBExportDlgProc::Initialize(IParamMap2* map, HWND hWnd) {
    window_ = hWnd;
    IParamBlock2* pb = map->GetParamBlock();

    // Title: the dialog's own title and the library's version, when it has one.
    const std::string version = GetVersionText();
    if (!version.empty()) {
        // A longer title is cut to 255 characters plus the terminator before the version is added.
        char title[256] = {};
        GetWindowText(hWnd, title, sizeof title);
        std::string text = title;
        text += " ";
        text += version;
        SetWindowText(hWnd, text.c_str());
    }
    CenterWindow(hWnd, GetParent(hWnd));

    CheckDlgButton(hWnd, IDC_EXPORT_FLIPUV, Checked(pb->GetInt(ExportParam::flipUV, 0) != 0));
    CheckDlgButton(hWnd, IDC_EXPORT_HIDDEN, Checked(pb->GetInt(ExportParam::exportHidden, 0) != 0));
    CheckDlgButton(hWnd, IDC_EXPORT_TRIM_WALKMESH, Checked(pb->GetInt(ExportParam::trimWalkmesh, 0) != 0));
    // Holds just for the set-up: the Update at the end of this method disables the edit again when
    // trimming is off.
    EnableWindow(GetDlgItem(hWnd, IDC_EXPORT_WALKMESH_EDIT), TRUE);

    walkmeshSpin_ = GetISpinner(GetDlgItem(hWnd, IDC_EXPORT_WALKMESH_SPIN));
    // If the control is missing, its option is neither shown here nor written by Store, so the
    // stored value survives.
    if (walkmeshSpin_) {
        // The lower bound equals the depth mark of the walk-mesh export. The range is set before
        // the value so that the value is loaded into the right range.
        walkmeshSpin_->SetLimits(-1000000.0f, 0.0f, TRUE);
        walkmeshSpin_->SetAutoScale(TRUE);
        walkmeshSpin_->SetResetValue(-5.0f);
        walkmeshSpin_->LinkToEdit(GetDlgItem(hWnd, IDC_EXPORT_WALKMESH_EDIT), EDITTYPE_FLOAT);
        // FALSE loads the value without notifying the dialog of a change.
        walkmeshSpin_->SetValue(pb->GetFloat(ExportParam::walkmeshLimit, 0), FALSE);
    }
    scaleSpin_ = GetISpinner(GetDlgItem(hWnd, IDC_EXPORT_SCALE_SPIN));
    if (scaleSpin_) {
        // The factor is a percentage; ExportContext divides it by 100, so the reset value of 100
        // means a scale of 1.
        scaleSpin_->SetLimits(0.0f, 1000000.0f, TRUE);
        scaleSpin_->SetAutoScale(TRUE);
        scaleSpin_->SetResetValue(100.0f);
        scaleSpin_->LinkToEdit(GetDlgItem(hWnd, IDC_EXPORT_SCALE_EDIT), EDITTYPE_FLOAT);
        scaleSpin_->SetValue(pb->GetFloat(ExportParam::scaleFactor, 0), FALSE);
    }

    HWND list = GetDlgItem(hWnd, IDC_EXPORT_TANGENT_SPACE);
    SendMessage(list, CB_RESETCONTENT, 0, 0);
    // The list index is the option's value both here and in Store, so index 1 has to remain the
    // label for value 1.
    for (const char* label : kTangentSpaceLabels)
        SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
    SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(pb->GetInt(ExportParam::tangentSpace, 0)), 0);

    // Comes last because Update reads the trim check box, which must already show the stored
    // option.
    Update(0);
}

void MDBExportDlgProc::Store(TimeValue t, IParamMap2* map) {
    IParamBlock2* pb = map->GetParamBlock();
    pb->SetValue(ExportParam::flipUV, t, IsDlgButtonChecked(window_, IDC_EXPORT_FLIPUV) == BST_CHECKED ? 1 : 0);
    pb->SetValue(ExportParam::exportHidden, t, IsDlgButtonChecked(window_, IDC_EXPORT_HIDDEN) == BST_CHECKED ? 1 : 0);
    pb->SetValue(ExportParam::trimWalkmesh, t,
                 IsDlgButtonChecked(window_, IDC_EXPORT_TRIM_WALKMESH) == BST_CHECKED ? 1 : 0);
    if (walkmeshSpin_)
        pb->SetValue(ExportParam::walkmeshLimit, t, walkmeshSpin_->GetFVal());
    if (scaleSpin_)
        pb->SetValue(ExportParam::scaleFactor, t, scaleSpin_->GetFVal());
    LRESULT selection = SendDlgItemMessage(window_, IDC_EXPORT_TANGENT_SPACE, CB_GETCURSEL, 0, 0);
    // An empty selection is stored as 0, the first label, rather than as CB_ERR.
    pb->SetValue(ExportParam::tangentSpace, t, selection == CB_ERR ? 0 : static_cast<int>(selection));
}

INT_PTR MDBExportDlgProc::DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG:
        Initialize(map, hWnd);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            const int id = LOWORD(wParam);
            // The controls have to be read before EndDialog, since WM_DESTROY releases the
            // spinners and clears the window handle.
            if (id == IDOK)
                Store(t, map);
            Update(t);
            // Export ends the dialog with 1 (the run goes ahead), Cancel with 0.
            if (id == IDOK || id == IDCANCEL) {
                EndDialog(hWnd, id == IDOK ? 1 : 0);
                return TRUE;
            }
        }
        return FALSE;
    // Clearing the pointers after the release makes a late Update return at its window test
    // instead of reaching destroyed controls.
    case WM_DESTROY:
        if (walkmeshSpin_)
            ReleaseISpinner(walkmeshSpin_);
        if (scaleSpin_)
            ReleaseISpinner(scaleSpin_);
        walkmeshSpin_ = nullptr;
        scaleSpin_ = nullptr;
        window_ = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void MDBExportDlgProc::Update(TimeValue, Interval&, IParamMap2*) { Update(0); }

// Reads the check box and not the parameter block, because the block does not change until the
// user confirms.
void MDBExportDlgProc::Update(TimeValue) {
    if (!window_)
        return;
    const BOOL limit = IsDlgButtonChecked(window_, IDC_EXPORT_TRIM_WALKMESH) == BST_CHECKED;
    EnableWindow(GetDlgItem(window_, IDC_EXPORT_WALKMESH_EDIT), limit);
    if (walkmeshSpin_)
        walkmeshSpin_->Enable(limit);
    else
        EnableWindow(GetDlgItem(window_, IDC_EXPORT_WALKMESH_SPIN), limit);
}
