// The importer's options dialog: version in the title, spinner ranges and
// steps, the enabling rules, and every value stored only when Import is
// pressed.
#include "import/ImportContext.h"
#include "import/NWN2Import.h"

#include "common/Library.h"
#include "host/Dialog.h"
#include "resources/ImportDialog.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// Check boxes and their parameters, in the order Import stores them.
struct CheckParam {
    // The dialog control id; Open and Store reach the box through it.
    int control;
    ParamID param;
};
// Open appends to savedChecks_ in this order and Restore reads it back by the same index. A row
// added here is therefore saved, shown, stored and put back with no further change, as long as the
// parameter is an integer one.
constexpr CheckParam kChecks[] = {
    {IDC_IMP_FLIPUV, ImportParam::flipUV},
    {IDC_IMP_AUTOSMOOTH, ImportParam::autoSmooth},
    {IDC_IMP_RENDERTEXTURES, ImportParam::renderTextures},
    {IDC_IMP_COLLISION, ImportParam::enableCollision},
    {IDC_IMP_WALKMESH, ImportParam::enableWalkmesh},
    {IDC_IMP_HOOKS, ImportParam::enableHooks},
    {IDC_IMP_HAIRHELM, ImportParam::enableHairOrHelm},
    {IDC_IMP_BONES, ImportParam::enableBones},
    {IDC_IMP_TRIMWALKMESH, ImportParam::trimWalkmesh},
    {IDC_IMP_ENABLESCALE, ImportParam::enableScale},
    {IDC_IMP_NORMALBUMP, ImportParam::normalBump},
    {IDC_IMP_ENABLEWELD, ImportParam::enableWeld},
};

// The spinners' parameters.
constexpr ParamID kFloats[] = {ImportParam::walkmeshLimit, ImportParam::scaleFactor, ImportParam::weldLimit};

// The handler is one object reused by successive dialogs, so its members describe the dialog now
// open. Open resets them, Update and Store work from the controls they point to, and Release
// clears them when the window goes. stored_ tells WM_DESTROY whether the values are already
// settled.
class MDBImportDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_INITDIALOG:
            Open(t, map, hWnd);
            return 1;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                if (LOWORD(wParam) == IDOK) {
                    Store(t, map);
                    // A nonzero result stands for Import, zero for Cancel; DoImport starts the
                    // reader when the modal call returns nonzero.
                    EndDialog(hWnd, 1);
                } else if (LOWORD(wParam) == IDCANCEL) {
                    // Restore sets stored_, so the WM_DESTROY that follows does not put the values
                    // back a second time.
                    Restore(t, map);
                    EndDialog(hWnd, 0);
                }
                // Any button click leads here, also after EndDialog. If the window is already
                // destroyed, Release has cleared window_ and Update returns at once.
                Update(t);
            }
            return 0;
        case WM_DESTROY:
            // Closed without Import (the close box): nothing is kept.
            if (!stored_)
                Restore(t, map);
            // Must come after Restore's check of stored_, as the spinners and the window handle
            // are gone from here on.
            Release();
            return 0;
        default:
            return 0;
        }
    }
    // Left empty because the object is a static in ImportDialogProc, not a heap object that could
    // be deleted.
    void DeleteThis() override {}
    // The enabling follows what the boxes show, not the parameter block. The trim limit needs two
    // ticks: with the walk mesh box clear and the trim box ticked, both the trim box and its limit
    // are greyed, yet the trim tick itself is kept.
    void Update(TimeValue) override {
        if (!window_)
            return;
        const bool walk = IsDlgButtonChecked(window_, IDC_IMP_WALKMESH) == BST_CHECKED;
        const bool trim = IsDlgButtonChecked(window_, IDC_IMP_TRIMWALKMESH) == BST_CHECKED;
        const bool scale = IsDlgButtonChecked(window_, IDC_IMP_ENABLESCALE) == BST_CHECKED;
        const bool weld = IsDlgButtonChecked(window_, IDC_IMP_ENABLEWELD) == BST_CHECKED;
        EnableWindow(GetDlgItem(window_, IDC_IMP_TRIMWALKMESH), walk);
        EnableField(IDC_IMP_WALKLIMIT_EDIT, walkLimit_, walk && trim);
        EnableField(IDC_IMP_SCALE_EDIT, scale_, scale);
        EnableField(IDC_IMP_WELD_EDIT, weld_, weld);
    }

private:
    // The order counts: window_ is set first because Spinner and Update find controls through it,
    // and the opening values are copied before a control is filled, so that Restore has the state
    // from before the dialog.
    void Open(TimeValue t, IParamMap2* map, HWND hWnd) {
        window_ = hWnd;
        stored_ = false;
        // The parameter map stores a control's value as soon as the user
        // changes it; what the dialog opened with is kept so that Cancel
        // can put it back and store nothing.
        IParamBlock2* opened = map->GetParamBlock();
        savedChecks_.clear();
        for (const auto& c : kChecks)
            savedChecks_.push_back(opened->GetInt(c.param, t));
        savedFloats_.clear();
        for (ParamID id : kFloats)
            savedFloats_.push_back(opened->GetFloat(id, t));
        // Without a version text the title stays as the template has it.
        const std::string version = GetVersionText(nullptr);
        if (!version.empty()) {
            char title[256] = {};
            GetWindowTextA(hWnd, title, sizeof title);
            SetWindowTextA(hWnd, (std::string(title) + " " + version).c_str());
        }
        CenterWindow(hWnd, GetParent(hWnd));

        IParamBlock2* block = map->GetParamBlock();
        for (const auto& c : kChecks)
            CheckDlgButton(hWnd, c.control, block->GetInt(c.param, t) ? BST_CHECKED : BST_UNCHECKED);

        // Limits from -1000000 to 0 with automatic steps; a reset gives -5.
        walkLimit_ = Spinner(IDC_IMP_WALKLIMIT_EDIT, IDC_IMP_WALKLIMIT_SPIN, -1000000.0f, 0.0f, true, 0.0f, -5.0f,
                             block->GetFloat(ImportParam::walkmeshLimit, t));
        // The value is a percentage: ImportContext divides it by 100, so the reset value 1 scales
        // positions by 0.01.
        scale_ = Spinner(IDC_IMP_SCALE_EDIT, IDC_IMP_SCALE_SPIN, 0.0f, 100000.0f, true, 0.0f, 1.0f,
                         block->GetFloat(ImportParam::scaleFactor, t));
        // The one spinner with a fixed step: an arrow click moves it by 0.001, although values
        // down to 0.00001 can be typed.
        weld_ = Spinner(IDC_IMP_WELD_EDIT, IDC_IMP_WELD_SPIN, 0.00001f, 1.0f, false, 0.001f, 0.001f,
                        block->GetFloat(ImportParam::weldLimit, t));
        Update(t);
    }

    // Sets up a spinner linked to its float edit box; step 0 means automatic.
    ISpinnerControl* Spinner(int edit, int spin, float lo, float hi, bool clamp, float step, float reset, float value) {
        EnableWindow(GetDlgItem(window_, edit), TRUE);
        ISpinnerControl* spinner = GetISpinner(GetDlgItem(window_, spin));
        // Update, Store and Release test for this null; the parameter then keeps the value it has
        // in the block.
        if (!spinner)
            return nullptr;
        spinner->SetLimits(lo, hi, clamp ? TRUE : FALSE);
        if (step == 0.0f)
            spinner->SetAutoScale(TRUE);
        else
            spinner->SetScale(step);
        spinner->SetResetValue(reset);
        spinner->LinkToEdit(GetDlgItem(window_, edit), EDITTYPE_FLOAT);
        // Set after the limits and the link to the edit box, and without notification, so that
        // filling the field does not count as a change by the user.
        spinner->SetValue(value, FALSE);
        return spinner;
    }

    void EnableField(int edit, ISpinnerControl* spinner, bool on) {
        EnableWindow(GetDlgItem(window_, edit), on);
        if (spinner)
            spinner->Enable(on);
    }

    // The size test covers a call before Open has filled the lists: nothing is written and stored_
    // stays false. Values are compared first so that untouched parameters are not set again.
    void Restore(TimeValue t, IParamMap2* map) {
        IParamBlock2* block = map ? map->GetParamBlock() : nullptr;
        if (!block || savedChecks_.size() != std::size(kChecks) || savedFloats_.size() != std::size(kFloats))
            return;
        for (size_t i = 0; i < std::size(kChecks); ++i)
            if (block->GetInt(kChecks[i].param, t) != savedChecks_[i])
                block->SetValue(kChecks[i].param, t, savedChecks_[i]);
        for (size_t i = 0; i < std::size(kFloats); ++i)
            if (block->GetFloat(kFloats[i], t) != savedFloats_[i])
                block->SetValue(kFloats[i], t, savedFloats_[i]);
        stored_ = true; // settled: nothing more to put back
    }

    // stored_ is set so that WM_DESTROY leaves the new values in place. A box counts as 1 when it
    // is plainly checked, and as 0 in any other state.
    void Store(TimeValue t, IParamMap2* map) {
        stored_ = true;
        IParamBlock2* block = map->GetParamBlock();
        for (const auto& c : kChecks)
            block->SetValue(c.param, t, IsDlgButtonChecked(window_, c.control) == BST_CHECKED ? 1 : 0);
        if (walkLimit_)
            block->SetValue(ImportParam::walkmeshLimit, t, walkLimit_->GetFVal());
        if (scale_)
            block->SetValue(ImportParam::scaleFactor, t, scale_->GetFVal());
        if (weld_)
            block->SetValue(ImportParam::weldLimit, t, weld_->GetFVal());
    }

    // The pointers are nulled as well as released because the same object serves the next dialog.
    void Release() {
        for (ISpinnerControl** s : {&walkLimit_, &scale_, &weld_}) {
            if (*s)
                ReleaseISpinner(*s);
            *s = nullptr;
        }
        window_ = nullptr;
    }

    HWND window_ = nullptr;
    bool stored_ = false;
    std::vector<int> savedChecks_;
    std::vector<float> savedFloats_;
    ISpinnerControl* walkLimit_ = nullptr;
    ISpinnerControl* scale_ = nullptr;
    ISpinnerControl* weld_ = nullptr;
};

const DialogTemplateRegistrar registerImportDialog(&ImportDialogTemplate());

} // namespace

// The handler is built on the first call and shared afterwards, so it can follow one open dialog
// at a time.
ParamMap2UserDlgProc* ImportDialogProc() {
    static MDBImportDlgProc proc;
    return &proc;
}
