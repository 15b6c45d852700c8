/*
 * Keeps dialogs as in-memory trees of HostWindow objects and runs Windows-style dialog calls on
 * them, with nothing drawn and messages delivered by direct calls. BuildDialog turns a template
 * into a dialog owning its controls; a window handle is a plain pointer to one of these nodes.
 * Program-side calls such as SetWindowText or CheckDlgButton change fields without telling anyone.
 * User-side calls such as PressButton, TypeText and SetSpinner first check that the control is
 * usable, then change its state, then inform the dialog's parameter map and procedure. The
 * spinner, edit and button wrappers hold just a window pointer, so the state stays in the node.
 */
#include "host/Dialog.h"

#include "host/ParamMap2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

const char* ControlKindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Dialog:
        return "dialog";
    case ControlKind::Static:
        return "static";
    case ControlKind::GroupBox:
        return "group";
    case ControlKind::PushButton:
        return "button";
    case ControlKind::CheckBox:
        return "checkbox";
    case ControlKind::RadioButton:
        return "radio";
    case ControlKind::Edit:
        return "edit";
    case ControlKind::CustEdit:
        return "custedit";
    case ControlKind::Spinner:
        return "spinner";
    case ControlKind::CustButton:
        return "custbutton";
    case ControlKind::ComboBox:
        return "combobox";
    case ControlKind::ListBox:
        return "listbox";
    }
    // Reached when the value matches no enumerator above, for instance an integer cast to
    // ControlKind.
    return "?";
}

namespace {
// The registered templates, for every thread: plug-ins register theirs on
// each run (an export on any thread) while other threads look theirs up.
std::map<int, const DialogTemplate*>& Templates() {
    // Built on first use, so a template can be registered from a static initializer in another
    // source file, whatever the initialization order.
    static std::map<int, const DialogTemplate*> t;
    return t;
}
std::mutex& TemplatesMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& DebugLog() {
    static std::vector<std::string> log;
    return log;
}
} // namespace

void RegisterDialogTemplate(const DialogTemplate* tmpl) {
    if (!tmpl)
        return;
    std::lock_guard<std::mutex> lock(TemplatesMutex());
    // Stores the pointer, not a copy, so the template must outlive its entry. A second
    // registration under the same id replaces the first, which is what lets plug-ins register
    // again on each run.
    Templates()[tmpl->id] = tmpl;
}

const DialogTemplate* FindDialogTemplate(int id) {
    // The lock covers the lookup alone; the caller goes on using the template after it is
    // released, so a registered template has to stay alive and unchanged.
    std::lock_guard<std::mutex> lock(TemplatesMutex());
    auto it = Templates().find(id);
    return it == Templates().end() ? nullptr : it->second;
}

HostWindow* HostWindow::Child(int childId) {
    // Looks at direct children in template order, so with duplicate ids the first control is found
    // and later ones can't be reached by id.
    for (auto& c : children)
        if (c->id == childId)
            return c.get();
    return nullptr;
}

HostWindow* HostWindow::Dialog() {
    // Climbs to the nearest dialog, starting with the window itself. If there is none on the way,
    // the topmost window is returned, so the result is never null.
    HostWindow* w = this;
    while (w->parent && w->kind != ControlKind::Dialog)
        w = w->parent;
    return w;
}

std::unique_ptr<HostWindow> BuildDialog(const DialogTemplate& tmpl, HWND parent) {
    auto dlg = std::make_unique<HostWindow>();
    dlg->parent = parent;
    dlg->id = tmpl.id;
    dlg->kind = ControlKind::Dialog;
    dlg->text = tmpl.title;
    dlg->width = tmpl.width;
    dlg->height = tmpl.height;
    // The dialog refers to the template rather than copying it, so the template must live as long
    // as that pointer is used. No procedure or map is set here.
    dlg->tmpl = &tmpl;
    for (const auto& c : tmpl.controls) {
        auto w = std::make_unique<HostWindow>();
        w->parent = dlg.get();
        w->id = c.id;
        w->kind = c.kind;
        w->text = c.text;
        w->x = c.x;
        w->y = c.y;
        w->width = c.width;
        w->height = c.height;
        w->group = c.group;
        w->enabled = !c.disabled;
        w->tooltip = c.tooltip;
        // Template order is kept because RadioGroup reads groups from the order of the children.
        // Each child is allocated separately, so its handle stays valid when the vector grows.
        dlg->children.push_back(std::move(w));
    }
    return dlg;
}

// ---- window functions ----

HWND GetDlgItem(HWND hDlg, int id) { return hDlg ? hDlg->Child(id) : nullptr; }
int GetDlgCtrlID(HWND hWnd) { return hWnd ? hWnd->id : 0; }
HWND GetParent(HWND hWnd) { return hWnd ? hWnd->parent : nullptr; }

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
    HWND w = GetDlgItem(hDlg, id);
    if (!w)
        return FALSE;
    // Touches this control alone: other radio buttons of the group keep their state and no
    // notification is sent. PressButton does both.
    w->checked = check;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
    HWND w = GetDlgItem(hDlg, id);
    return w ? w->checked : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND hDlg, int firstId, int lastId, int checkId) {
    if (!hDlg)
        return FALSE;
    // The range is inclusive and goes by id, not by group flags. With ids 10 to 12 and checkId 11,
    // 10 and 12 are cleared and 11 is set; a checkId outside the range clears all three.
    for (auto& c : hDlg->children)
        if (c->id >= firstId && c->id <= lastId)
            c->checked = c->id == checkId ? BST_CHECKED : BST_UNCHECKED;
    return TRUE;
}

BOOL EnableWindow(HWND hWnd, BOOL enable) {
    if (!hWnd)
        return FALSE;
    // The result is the previous state, not success: TRUE means the window was disabled before the
    // call. A null handle also gives FALSE.
    BOOL wasDisabled = hWnd->enabled ? FALSE : TRUE;
    hWnd->enabled = enable != 0;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) { return hWnd && hWnd->enabled ? TRUE : FALSE; }

BOOL ShowWindow(HWND hWnd, int cmd) {
    if (!hWnd)
        return FALSE;
    BOOL was = hWnd->visible ? TRUE : FALSE;
    // Every command other than SW_HIDE counts as showing. The result tells whether the window was
    // visible before.
    hWnd->visible = cmd != SW_HIDE;
    return was;
}

BOOL SetWindowText(HWND hWnd, const char* text) {
    if (!hWnd)
        return FALSE;
    hWnd->text = text ? text : "";
    if (hWnd->kind == ControlKind::CustEdit && hWnd->linkedSpinner) {
        // A linked spinner follows its edit box.
        char* end = nullptr;
        float v = std::strtof(hWnd->text.c_str(), &end);
        // strtof reads a leading number, so "12 cm" gives 12. Text without one leaves end at the
        // start and the spinner keeps its value, as it does for infinity and NaN.
        if (end != hWnd->text.c_str() && std::isfinite(v))
            hWnd->linkedSpinner->spinValue = v;
    }
    return TRUE;
}
BOOL SetWindowTextA(HWND hWnd, const char* text) { return SetWindowText(hWnd, text); }

int GetWindowText(HWND hWnd, char* buffer, int max) {
    if (!buffer || max <= 0)
        return 0;
    if (!hWnd) {
        buffer[0] = 0;
        return 0;
    }
    // One byte is reserved for the terminator, so long text is cut: "hello" with max 4 stores
    // "hel" and returns 3.
    std::size_t n = std::min(hWnd->text.size(), static_cast<std::size_t>(max - 1));
    std::memcpy(buffer, hWnd->text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}
int GetWindowTextA(HWND hWnd, char* buffer, int max) { return GetWindowText(hWnd, buffer, max); }
int GetWindowTextLength(HWND hWnd) { return hWnd ? static_cast<int>(hWnd->text.size()) : 0; }

BOOL SetDlgItemText(HWND hDlg, int id, const char* text) { return SetWindowText(GetDlgItem(hDlg, id), text); }
BOOL SetDlgItemTextA(HWND hDlg, int id, const char* text) { return SetDlgItemText(hDlg, id, text); }
UINT GetDlgItemText(HWND hDlg, int id, char* buffer, int max) {
    return static_cast<UINT>(GetWindowText(GetDlgItem(hDlg, id), buffer, max));
}
UINT GetDlgItemTextA(HWND hDlg, int id, char* buffer, int max) { return GetDlgItemText(hDlg, id, buffer, max); }

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL isSigned) {
    char buf[32];
    if (isSigned)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    else
        std::snprintf(buf, sizeof buf, "%u", value);
    return SetDlgItemText(hDlg, id, buf);
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL isSigned) {
    HWND w = GetDlgItem(hDlg, id);
    // Cleared before the early returns, so a missing control and text without a number both report
    // failure. This flag is the way to tell a real 0 from a failed read.
    if (translated)
        *translated = FALSE;
    if (!w)
        return 0;
    const char* p = w->text.c_str();
    char* end = nullptr;
    // Parsing stops at the first character that isn't part of the number, so "12px" counts as 12.
    // A negative number wraps in the unsigned result: "-1" returns 4294967295, which is -1 again
    // when cast to int.
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return 0;
    if (translated)
        *translated = TRUE;
    return static_cast<UINT>(v);
}

namespace {
LRESULT ListMessage(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    const bool combo = w->kind == ControlKind::ComboBox;
    // Taken before any change, so the cases below work from the old count: adding returns it as
    // the new item's index, and deleting returns it less one.
    auto count = static_cast<LRESULT>(w->items.size());
    // Going through the signed pointer-sized type keeps an index of -1 negative, so the range
    // checks can recognise it.
    auto index = static_cast<LRESULT>(static_cast<std::intptr_t>(wParam));
    auto inRange = [&](LRESULT i) { return i >= 0 && i < count; };
    const char* text = reinterpret_cast<const char*>(lParam);
    UINT m = msg;
    if (!combo) {
        // Map list-box messages onto the combo-box ones.
        switch (msg) {
        case LB_ADDSTRING:
            m = CB_ADDSTRING;
            break;
        case LB_INSERTSTRING:
            m = CB_INSERTSTRING;
            break;
        case LB_DELETESTRING:
            m = CB_DELETESTRING;
            break;
        case LB_RESETCONTENT:
            m = CB_RESETCONTENT;
            break;
        case LB_SETCURSEL:
            m = CB_SETCURSEL;
            break;
        case LB_GETCURSEL:
            m = CB_GETCURSEL;
            break;
        case LB_GETTEXT:
            m = CB_GETLBTEXT;
            break;
        case LB_GETTEXTLEN:
            m = CB_GETLBTEXTLEN;
            break;
        case LB_GETCOUNT:
            m = CB_GETCOUNT;
            break;
        default:
            // A list box accepts just the messages mapped above; others, including combo-box
            // messages sent to it directly, end here.
            return LB_ERR;
        }
    }
    switch (m) {
    case CB_ADDSTRING:
        w->items.emplace_back(text ? text : "");
        // items and itemData are parallel arrays: each insertion, deletion and reset must change
        // both, or item data would shift to the wrong strings.
        w->itemData.push_back(0);
        return count;
    case CB_INSERTSTRING: {
        // An index that is negative or past the end appends.
        LRESULT at = index < 0 || index > count ? count : index;
        w->items.insert(w->items.begin() + at, text ? text : "");
        w->itemData.insert(w->itemData.begin() + at, 0);
        // Keeps the same item selected after the shift: with item 2 selected, an insertion at 1
        // moves the selection to 3. No selection (-1) is below any position and stays.
        if (w->curSel >= at)
            ++w->curSel;
        return at;
    }
    case CB_DELETESTRING:
        if (!inRange(index))
            return CB_ERR;
        w->items.erase(w->items.begin() + index);
        w->itemData.erase(w->itemData.begin() + index);
        // Deleting the selected item clears the selection; deleting an earlier one moves it down.
        // With item 3 selected, deleting 1 leaves 2 selected.
        if (w->curSel == index)
            w->curSel = -1;
        else if (w->curSel > index)
            --w->curSel;
        return count - 1;
    case CB_RESETCONTENT:
        w->items.clear();
        w->itemData.clear();
        w->curSel = -1;
        return 0;
    case CB_SETCURSEL:
        if (!inRange(index)) {
            // An index such as -1 is the way to clear the selection, so CB_ERR is also what a
            // deliberate clear returns. A combo box keeps its current text.
            w->curSel = -1;
            return CB_ERR;
        }
        w->curSel = static_cast<int>(index);
        if (combo)
            w->text = w->items[static_cast<std::size_t>(index)];
        return index;
    case CB_GETCURSEL:
        return w->curSel >= 0 ? w->curSel : CB_ERR;
    case CB_GETCOUNT:
        return count;
    case CB_GETLBTEXTLEN:
        return inRange(index) ? static_cast<LRESULT>(w->items[static_cast<std::size_t>(index)].size()) : CB_ERR;
    case CB_GETLBTEXT: {
        if (!inRange(index) || !lParam)
            return CB_ERR;
        const std::string& s = w->items[static_cast<std::size_t>(index)];
        // Copies the whole string with its terminator and is given no buffer size. The caller must
        // provide at least the CB_GETLBTEXTLEN result plus one byte.
        std::memcpy(reinterpret_cast<char*>(lParam), s.c_str(), s.size() + 1);
        return static_cast<LRESULT>(s.size());
    }
    case CB_SETITEMDATA:
        if (!inRange(index))
            return CB_ERR;
        w->itemData[static_cast<std::size_t>(index)] = lParam;
        return 0;
    case CB_GETITEMDATA:
        return inRange(index) ? w->itemData[static_cast<std::size_t>(index)] : CB_ERR;
    default:
        return CB_ERR;
    }
}
} // namespace

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!hWnd)
        return 0;
    // Check and text messages are handled before the dispatch by kind, so they work on every
    // window and never reach a dialog's procedure.
    if (msg == BM_GETCHECK)
        return hWnd->checked;
    if (msg == BM_SETCHECK) {
        hWnd->checked = static_cast<UINT>(wParam);
        return 0;
    }
    if (msg == WM_SETTEXT)
        return SetWindowText(hWnd, reinterpret_cast<const char*>(lParam));
    if (hWnd->kind == ControlKind::ComboBox || hWnd->kind == ControlKind::ListBox)
        return ListMessage(hWnd, msg, wParam, lParam);
    // The procedure runs inside this call and its result is passed back. Other kinds of control
    // ignore the message and return 0.
    if (hWnd->kind == ControlKind::Dialog && hWnd->proc)
        return hWnd->proc(hWnd, msg, wParam, lParam);
    return 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(hDlg, id), msg, wParam, lParam);
}

BOOL EndDialog(HWND hDlg, INT_PTR result) {
    if (!hDlg)
        return FALSE;
    // Accepts a control as well as the dialog itself. Ending just records the flag and result; the
    // window tree stays in place for its owner, and a later call overwrites the result.
    HWND d = hDlg->Dialog();
    d->ended = true;
    d->result = result;
    return TRUE;
}

LONG_PTR SetWindowLongPtr(HWND hWnd, int index, LONG_PTR value) {
    // The user-data slot is the one index supported; for others nothing is stored and 0 is
    // returned.
    if (!hWnd || index != GWLP_USERDATA)
        return 0;
    LONG_PTR old = hWnd->userData;
    hWnd->userData = value;
    return old;
}

LONG_PTR GetWindowLongPtr(HWND hWnd, int index) { return hWnd && index == GWLP_USERDATA ? hWnd->userData : 0; }

void CenterWindow(HWND hWnd, HWND hParent) {
    if (!hWnd || !hParent)
        return;
    // The position is an offset within the parent: a width of 100 in a parent of 400 gives x =
    // 150. A window larger than its parent gets a negative offset.
    hWnd->x = (hParent->width - hWnd->width) / 2;
    hWnd->y = (hParent->height - hWnd->height) / 2;
}

void OutputDebugStringA(const char* text) { DebugLog().emplace_back(text ? text : ""); }
void OutputDebugString(const char* text) { OutputDebugStringA(text); }
// Hands out the live log, not a snapshot: later output appears in it and ClearDebugOutputLog
// empties it.
const std::vector<std::string>& DebugOutputLog() { return DebugLog(); }
void ClearDebugOutputLog() { DebugLog().clear(); }

// ---- custom controls ----

namespace {
std::string FormatSpin(const HostWindow* s) {
    char buf[64];
    // Whole-number spinners round halves away from zero, so 2.5 shows as "3" while spinValue
    // remains 2.5. The other format keeps six significant digits, so the text can be less precise
    // than the value.
    if (s->spinIsInt)
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(std::lround(s->spinValue)));
    else
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(s->spinValue));
    return buf;
}
void ShowSpin(HostWindow* s) {
    if (s->linkedEdit)
        s->linkedEdit->text = FormatSpin(s);
}
float ClampSpin(const HostWindow* s, float v) {
    // Infinity and NaN keep the current value. The clamp needs spinMin <= spinMax, which SetLimits
    // ensures by ordering its arguments.
    if (!std::isfinite(v))
        return s->spinValue;
    return std::clamp(v, s->spinMin, s->spinMax);
}
} // namespace

float ISpinnerControl::GetFVal() const { return w_ ? w_->spinValue : 0.0f; }
int ISpinnerControl::GetIVal() const { return w_ ? static_cast<int>(std::lround(w_->spinValue)) : 0; }

void ISpinnerControl::SetValue(float v, int) {
    if (!w_)
        return;
    w_->spinValue = ClampSpin(w_, v);
    ShowSpin(w_);
}

void ISpinnerControl::SetValue(int v, int notify) { SetValue(static_cast<float>(v), notify); }

void ISpinnerControl::SetLimits(float min, float max, int limitCurrent) {
    if (!w_)
        return;
    w_->spinMin = std::min(min, max);
    w_->spinMax = std::max(min, max);
    // Without limitCurrent the present value may stay outside the new range until the next clamped
    // change.
    if (limitCurrent) {
        w_->spinValue = std::clamp(w_->spinValue, w_->spinMin, w_->spinMax);
        ShowSpin(w_);
    }
}

void ISpinnerControl::SetLimits(int min, int max, int limitCurrent) {
    // Set before the limits so that a refresh of the linked edit already uses the integer format.
    if (w_)
        w_->spinIsInt = true;
    SetLimits(static_cast<float>(min), static_cast<float>(max), limitCurrent);
}

void ISpinnerControl::SetScale(float s) {
    if (w_)
        w_->spinScale = s;
}
void ISpinnerControl::SetAutoScale(BOOL on) {
    if (w_)
        w_->spinAutoScale = on != 0;
}
void ISpinnerControl::SetResetValue(float v) {
    if (w_)
        w_->spinResetValue = v;
}
void ISpinnerControl::SetResetValue(int v) { SetResetValue(static_cast<float>(v)); }

void ISpinnerControl::LinkToEdit(HWND edit, EditSpinnerType type) {
    if (!w_ || !edit)
        return;
    // The link is two-way: the spinner writes its text into the edit, and the edit finds the
    // spinner when text is entered. Neither side owns the other.
    w_->linkedEdit = edit;
    edit->linkedSpinner = w_;
    // The edit type decides the format from here on, replacing an integer setting made by an
    // earlier SetLimits call. The edit's former text is then overwritten with the spinner's value.
    w_->spinIsInt = type == EDITTYPE_INT || type == EDITTYPE_POS_INT || type == EDITTYPE_TIME;
    ShowSpin(w_);
}

void ISpinnerControl::Enable(BOOL on) {
    if (!w_)
        return;
    w_->enabled = on != 0;
    // The edit follows the spinner's state, so TypeText is refused too while the spinner is
    // disabled this way.
    if (w_->linkedEdit)
        w_->linkedEdit->enabled = on != 0;
}

BOOL ISpinnerControl::IsEnabled() const { return w_ && w_->enabled ? TRUE : FALSE; }

void ICustEdit::GetText(char* buffer, int max) const { GetWindowText(w_, buffer, max); }
TSTR ICustEdit::GetText() const { return w_ ? TSTR(w_->text) : TSTR(); }
void ICustEdit::SetText(const char* text) { SetWindowText(w_, text); }
void ICustEdit::SetText(int v) { SetText(std::to_string(v).c_str()); }
void ICustEdit::SetText(float v, int precision) {
    char buf[64];
    // Limiting the precision to 9 keeps even the largest float, with 39 digits before the point,
    // within the 64-byte buffer.
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(precision, 0, 9), static_cast<double>(v));
    SetText(buf);
}

int ICustEdit::GetInt(BOOL* valid) const {
    if (valid)
        *valid = FALSE;
    if (!w_)
        return 0;
    const char* p = w_->text.c_str();
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // Only a leading whole number is read: "12.7" gives 12 and counts as valid, while empty text
    // gives 0 and is invalid.
    if (end == p)
        return 0;
    if (valid)
        *valid = TRUE;
    return static_cast<int>(v);
}

float ICustEdit::GetFloat(BOOL* valid) const {
    if (valid)
        *valid = FALSE;
    if (!w_)
        return 0.0f;
    const char* p = w_->text.c_str();
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p || !std::isfinite(v))
        return 0.0f;
    if (valid)
        *valid = TRUE;
    return v;
}

void ICustEdit::Enable(BOOL on) {
    if (w_)
        w_->enabled = on != 0;
}

void ICustButton::SetText(const char* text) { SetWindowText(w_, text); }
void ICustButton::Enable(BOOL on) {
    if (w_)
        w_->enabled = on != 0;
}
BOOL ICustButton::IsChecked() const { return w_ && w_->checked ? TRUE : FALSE; }
void ICustButton::SetCheck(BOOL on) {
    if (w_)
        w_->checked = on ? BST_CHECKED : BST_UNCHECKED;
}

ISpinnerControl* GetISpinner(HWND hWnd) {
    // Each successful call allocates a new wrapper that the caller must hand to ReleaseISpinner. A
    // window of another kind gives null, as with the edit and button getters below.
    return hWnd && hWnd->kind == ControlKind::Spinner ? new ISpinnerControl(hWnd) : nullptr;
}
void ReleaseISpinner(ISpinnerControl* spin) { delete spin; }
ICustEdit* GetICustEdit(HWND hWnd) {
    return hWnd && (hWnd->kind == ControlKind::CustEdit || hWnd->kind == ControlKind::Edit) ? new ICustEdit(hWnd)
                                                                                            : nullptr;
}
void ReleaseICustEdit(ICustEdit* edit) { delete edit; }
ICustButton* GetICustButton(HWND hWnd) {
    return hWnd && (hWnd->kind == ControlKind::CustButton || hWnd->kind == ControlKind::PushButton)
               ? new ICustButton(hWnd)
               : nullptr;
}
void ReleaseICustButton(ICustButton* button) { delete button; }
void InitCustomControls(HINSTANCE) {}
void InitCommonControls() {}

// ---- the user's side ----

namespace {
HostWindow* Usable(HWND hDlg, int id) {
    HWND w = GetDlgItem(hDlg, id);
    // Models what a user can operate: a disabled or hidden control is refused. Just the control's
    // own flags are checked, not those of the dialog.
    if (!w || !w->enabled || !w->visible)
        return nullptr;
    return w;
}

// Tells the parameter map and then the dialog procedure what changed.
void Notify(HWND dlg, HostWindow* ctrl, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (dlg->map)
        dlg->map->ControlChanged(ctrl);
    if (dlg->proc)
        dlg->proc(dlg, msg, wParam, lParam);
}

WPARAM Command(int id, UINT code) { return MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)); }

// Radio buttons of one group: from the first control with group set (or
// the first control) up to the next one with group set.
std::vector<HostWindow*> RadioGroup(HWND dlg, HostWindow* button) {
    std::vector<HostWindow*> group;
    auto& cs = dlg->children;
    auto it = std::find_if(cs.begin(), cs.end(), [&](const auto& p) { return p.get() == button; });
    if (it == cs.end())
        return group;
    auto begin = it;
    // Walks back to the start of the group, stopping at a button with group set or after a control
    // that isn't a radio button. With radios A (group), B, C, D (group), pressing C walks back to
    // A.
    while (begin != cs.begin() && !(*begin)->group && (*(begin - 1))->kind == ControlKind::RadioButton)
        --begin;
    for (auto k = begin; k != cs.end(); ++k) {
        // The group also ends at a control of another kind. In the example, D has group set and
        // ends the loop, leaving A, B and C.
        if (k != begin && ((*k)->group || (*k)->kind != ControlKind::RadioButton))
            break;
        if ((*k)->kind == ControlKind::RadioButton)
            group.push_back(k->get());
    }
    return group;
}
} // namespace

bool PressButton(HWND hDlg, int id) {
    HostWindow* w = Usable(hDlg, id);
    if (!w)
        return false;
    switch (w->kind) {
    case ControlKind::CheckBox:
        w->checked = w->checked ? BST_UNCHECKED : BST_CHECKED;
        break;
    case ControlKind::RadioButton:
        for (HostWindow* r : RadioGroup(hDlg, w))
            r->checked = r == w ? BST_CHECKED : BST_UNCHECKED;
        break;
    case ControlKind::PushButton:
    case ControlKind::CustButton:
        break;
    default:
        return false;
    }
    // Sent after the state change, so the map and the procedure see the new check state. Pressing
    // a radio button that is already checked notifies as well.
    Notify(hDlg, w, WM_COMMAND, Command(id, BN_CLICKED), reinterpret_cast<LPARAM>(w));
    // A dialog without a procedure of its own ends on OK and Cancel.
    if (!hDlg->proc && (id == IDOK || id == IDCANCEL))
        EndDialog(hDlg, id == IDOK ? 1 : 0);
    return true;
}

bool SetCheck(HWND hDlg, int id, bool checked) {
    HostWindow* w = Usable(hDlg, id);
    if (!w || (w->kind != ControlKind::CheckBox && w->kind != ControlKind::RadioButton))
        return false;
    // Already in the wanted state: succeeds without a notification.
    if ((w->checked != 0) == checked)
        return true;
    // A user can't clear a radio button by clicking it, only by choosing another one of its group.
    if (w->kind == ControlKind::RadioButton && !checked)
        return false;
    return PressButton(hDlg, id);
}

bool TypeText(HWND hDlg, int id, const std::string& text) {
    HostWindow* w = Usable(hDlg, id);
    if (!w || (w->kind != ControlKind::Edit && w->kind != ControlKind::CustEdit))
        return false;
    w->text = text;
    if (HostWindow* s = w->linkedSpinner) {
        char* end = nullptr;
        float v = std::strtof(text.c_str(), &end);
        // With limits 0 to 10, typing "25" stores 10 and the edit then shows "10". Typing "abc"
        // keeps the old value, and the edit goes back to showing it.
        if (end != text.c_str() && std::isfinite(v))
            s->spinValue = ClampSpin(s, v);
        // The edit shows what the spinner took.
        ShowSpin(s);
        // The change is reported for the spinner, not the edit, since the spinner holds the value.
        // The procedure then also gets the edit's own enter message, which the map isn't told
        // about.
        Notify(hDlg, s, CC_SPINNER_CHANGE, MAKEWPARAM(static_cast<WORD>(s->id), 0), reinterpret_cast<LPARAM>(s));
        if (hDlg->proc)
            hDlg->proc(hDlg, WM_CUSTEDIT_ENTER, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(w));
        return true;
    }
    if (w->kind == ControlKind::CustEdit) {
        Notify(hDlg, w, WM_CUSTEDIT_ENTER, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(w));
    } else {
        Notify(hDlg, w, WM_COMMAND, Command(id, EN_CHANGE), reinterpret_cast<LPARAM>(w));
    }
    return true;
}

bool SetSpinner(HWND hDlg, int id, float value) {
    HostWindow* w = Usable(hDlg, id);
    if (!w)
        return false;
    if (w->kind != ControlKind::Spinner) {
        // The id may also name the edit linked to a spinner; the change is then made and reported
        // under the spinner's id.
        if (!w->linkedSpinner)
            return false;
        w = w->linkedSpinner;
        if (!w->enabled)
            return false;
    }
    w->spinValue = ClampSpin(w, value);
    ShowSpin(w);
    Notify(hDlg, w, CC_SPINNER_CHANGE, MAKEWPARAM(static_cast<WORD>(w->id), 0), reinterpret_cast<LPARAM>(w));
    // Completes the simulated action with a button release. It goes to the procedure alone, so the
    // map hears of the change once.
    if (hDlg->proc)
        hDlg->proc(hDlg, CC_SPINNER_BUTTONUP, MAKEWPARAM(static_cast<WORD>(w->id), 1), reinterpret_cast<LPARAM>(w));
    return true;
}

bool ChooseItem(HWND hDlg, int id, int index) {
    HostWindow* w = Usable(hDlg, id);
    if (!w || (w->kind != ControlKind::ComboBox && w->kind != ControlKind::ListBox))
        return false;
    // A bad index leaves the selection as it was, whereas CB_SETCURSEL would clear it.
    if (index < 0 || static_cast<std::size_t>(index) >= w->items.size())
        return false;
    w->curSel = index;
    if (w->kind == ControlKind::ComboBox)
        w->text = w->items[static_cast<std::size_t>(index)];
    Notify(hDlg, w, WM_COMMAND, Command(id, w->kind == ControlKind::ComboBox ? CBN_SELCHANGE : LBN_SELCHANGE),
           reinterpret_cast<LPARAM>(w));
    return true;
}

bool CloseDialog(HWND hDlg) {
    if (!hDlg)
        return false;
    INT_PTR handled = hDlg->proc ? hDlg->proc(hDlg, WM_CLOSE, 0, 0) : 0;
    // A nonzero result from the procedure means it dealt with the close itself, and the dialog may
    // stay open. The ended check preserves a result the procedure set through EndDialog. The
    // function returns true in either case.
    if (!handled && !hDlg->ended)
        EndDialog(hDlg, 0);
    return true;
}

namespace {
std::function<const char*(int)>& StringTable() {
    static std::function<const char*(int)> table;
    return table;
}
} // namespace

void SetHostStringTable(std::function<const char*(int)> lookup) { StringTable() = std::move(lookup); }

std::string HostString(int id) {
    // Calling an empty std::function would throw, so without a table each id gives an empty
    // string, the same as an id the table answers with null.
    if (!StringTable())
        return std::string();
    const char* s = StringTable()(id);
    // Copies the text, so the table's pointer need only be valid until the lookup returns.
    return s ? std::string(s) : std::string();
}
