/*
 * Connects parameter blocks to dialog controls in both directions and runs the dialogs that use
 * the connection. A map registers itself with its block's description under the creating thread,
 * so a change reported through InvalidateUI reaches that thread's maps and redraws their controls
 * through Invalidate and ShowParam. User edits travel the other way, through ControlChanged into
 * SetValue, and the block's resulting value is then shown again. The updating_ flag keeps these
 * two paths from feeding each other. Modal dialogs keep their map for one call, while
 * command-panel maps live until DestroyCPParamMap2.
 */
#include "host/ParamMap2.h"

#include "host/Interface.h"
#include "host/UI.h"

#include <algorithm>
#include <cmath>

namespace {
// Decides how a spinner's value crosses to the block: these types go through GetInt and are
// rounded on the way back, the others go through GetFloat. Edit boxes don't ask this; there,
// whatever is neither text nor TYPE_FLOAT counts as an integer.
bool IsIntType(ParamType2 t) {
    return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_RADIOBTN_INDEX || t == TYPE_INDEX || t == TYPE_TIMEVALUE;
}
bool IsTextType(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME || t == TYPE_TSTR; }
} // namespace

// ---- ParamBlockDesc2 map bookkeeping ----

IParamMap2* ParamBlockDesc2::GetMap() const {
    // Picks the first map this thread registered, so with several open the oldest registration
    // wins. The lock covers the list only, not later use of the returned map.
    std::lock_guard<std::mutex> lock(mapsMutex_);
    const auto me = std::this_thread::get_id();
    for (const auto& [m, thread] : maps_)
        if (thread == me)
            return m;
    return nullptr;
}

IParamMap2* ParamBlockDesc2::GetMap(int mapId) const {
    std::lock_guard<std::mutex> lock(mapsMutex_);
    const auto me = std::this_thread::get_id();
    // Both thread and id must match; a map with the same id opened on another thread is passed
    // over.
    for (const auto& [m, thread] : maps_)
        if (thread == me && m->GetMapID() == mapId)
            return m;
    return nullptr;
}

void ParamBlockDesc2::AddMap(IParamMap2* map) {
    if (!map)
        return;
    std::lock_guard<std::mutex> lock(mapsMutex_);
    // Adding a map twice keeps the first entry, together with the thread recorded then.
    if (std::find_if(maps_.begin(), maps_.end(), [map](const auto& e) { return e.first == map; }) == maps_.end())
        maps_.emplace_back(map, std::this_thread::get_id());
}

// Matches on the pointer alone, whatever thread registered it. Removing a map that isn't listed
// does nothing.
void ParamBlockDesc2::RemoveMap(IParamMap2* map) {
    std::lock_guard<std::mutex> lock(mapsMutex_);
    maps_.erase(std::remove_if(maps_.begin(), maps_.end(), [map](const auto& e) { return e.first == map; }),
                maps_.end());
}

void ParamBlockDesc2::InvalidateUI(ParamID id) {
    // The calling thread's maps only; no other thread closes them meanwhile.
    std::vector<IParamMap2*> maps;
    {
        std::lock_guard<std::mutex> lock(mapsMutex_);
        const auto me = std::this_thread::get_id();
        for (const auto& [m, thread] : maps_)
            if (thread == me)
                maps.push_back(m);
    }
    // Runs after the lock is released. std::mutex is not recursive, so a GetMap, AddMap or
    // RemoveMap reached from Invalidate on this thread would otherwise deadlock.
    for (IParamMap2* m : maps)
        m->Invalidate(id);
}

// ---- IParamMap2 ----

IParamMap2::IParamMap2(int mapId, IParamBlock2* pb, HostWindow* window, ParamMap2UserDlgProc* proc)
    : mapId_(mapId), pb_(pb), window_(window), proc_(proc) {
    if (window_)
        window_->map = this;
    if (ParamBlockDesc2* d = GetDesc()) {
        // Spinners: linked edit, limits from the range, scale.
        for (int i = 0; i < d->Count(); ++i) {
            const ParamDef& def = d->GetParamDef(i);
            // A negative map id turns the filter off and binds the parameters of every map;
            // otherwise only those with an equal map_id take part.
            if (mapId_ >= 0 && def.map_id != mapId_)
                continue;
            if (def.ctrl_type != TYPE_SPINNER || def.ctrl_ids.size() < 2)
                continue;
            // For a spinner parameter, ctrl_ids[0] is the edit box and ctrl_ids[1] the spinner
            // itself. ShowParam relies on the same order.
            HWND edit = GetDlgItem(window_, def.ctrl_ids[0]);
            HWND spin = GetDlgItem(window_, def.ctrl_ids[1]);
            if (!spin)
                continue;
            ISpinnerControl s(spin);
            if (def.has_range)
                s.SetLimits(def.range_lo, def.range_hi, FALSE);
            if (def.spin_scale == SPIN_AUTOSCALE)
                s.SetAutoScale(TRUE);
            else
                s.SetScale(def.spin_scale);
            if (edit)
                s.LinkToEdit(edit, def.spin_type);
            spin->spinIsInt = IsIntType(def.type);
            s.SetResetValue(def.type == TYPE_FLOAT ? def.def_f : static_cast<float>(def.def_i));
        }
        d->AddMap(this);
    }
    // Fills the controls with the block's current values once limits and links are set. Without a
    // block or window it returns at once.
    Invalidate();
}

IParamMap2::~IParamMap2() {
    // GetDesc goes through pb_, so the block has to outlive the map or be replaced with
    // SetParamBlock first.
    if (ParamBlockDesc2* d = GetDesc())
        d->RemoveMap(this);
    // The window is touched here, so it must still exist. The comparison leaves the pointer alone
    // if another map has since taken over the window.
    if (window_ && window_->map == this)
        window_->map = nullptr;
}

void IParamMap2::SetParamBlock(IParamBlock2* pb) {
    // Unregister before pb_ changes, because GetDesc follows pb_ and would afterwards find the new
    // block's description. With a null pb the map ends up registered nowhere and the controls keep
    // what they last showed.
    if (ParamBlockDesc2* d = GetDesc())
        d->RemoveMap(this);
    pb_ = pb;
    if (ParamBlockDesc2* d = GetDesc())
        d->AddMap(this);
    Invalidate();
}

ParamID IParamMap2::ParamForControl(int controlId) const {
    ParamBlockDesc2* d = GetDesc();
    if (!d)
        return -1;
    for (int i = 0; i < d->Count(); ++i) {
        const ParamDef& def = d->GetParamDef(i);
        if (mapId_ >= 0 && def.map_id != mapId_)
            continue;
        // If two parameters name the same control, the one earlier in the description gets it.
        if (std::find(def.ctrl_ids.begin(), def.ctrl_ids.end(), controlId) != def.ctrl_ids.end())
            return def.id;
    }
    return -1;
}

void IParamMap2::ShowParam(const ParamDef& def) {
    if (!pb_ || !window_)
        return;
    switch (def.ctrl_type) {
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
        if (!def.ctrl_ids.empty())
            CheckDlgButton(window_, def.ctrl_ids[0], pb_->GetInt(def.id) ? BST_CHECKED : BST_UNCHECKED);
        break;
    case TYPE_RADIO: {
        int v = pb_->GetInt(def.id);
        // The stored value is a position in ctrl_ids: with ids {10, 11, 12} and value 1, button 11
        // is checked and the others cleared. A value outside the list clears them all.
        for (std::size_t k = 0; k < def.ctrl_ids.size(); ++k)
            CheckDlgButton(window_, def.ctrl_ids[k], static_cast<int>(k) == v ? BST_CHECKED : BST_UNCHECKED);
        break;
    }
    case TYPE_SPINNER:
        if (def.ctrl_ids.size() >= 2)
            if (HWND spin = GetDlgItem(window_, def.ctrl_ids[1])) {
                ISpinnerControl s(spin);
                float v = IsIntType(def.type) ? static_cast<float>(pb_->GetInt(def.id)) : pb_->GetFloat(def.id);
                // Show the stored value even when it lies outside the
                // spinner's limits (as read from a file).
                spin->spinValue = v;
                // The value is assigned again after SetValue, so spinValue ends as v whatever
                // SetValue does with the limits. With limits 0 to 100 and a stored 150, it
                // finishes at 150.
                if (spin->linkedEdit)
                    s.SetValue(v, FALSE), spin->spinValue = v;
            }
        break;
    case TYPE_EDITBOX:
        if (!def.ctrl_ids.empty()) {
            if (IsTextType(def.type)) {
                const char* s = pb_->GetStr(def.id);
                SetDlgItemText(window_, def.ctrl_ids[0], s ? s : "");
            } else if (def.type == TYPE_FLOAT) {
                char buf[64];
                // %g gives six significant digits, so 0.1f appears as 0.1 and 1234567 as
                // 1.23457e+06. The block keeps its full value.
                std::snprintf(buf, sizeof buf, "%g", static_cast<double>(pb_->GetFloat(def.id)));
                SetDlgItemText(window_, def.ctrl_ids[0], buf);
            } else {
                SetDlgItemInt(window_, def.ctrl_ids[0], static_cast<UINT>(pb_->GetInt(def.id)), TRUE);
            }
        }
        break;
    case TYPE_COMBOBOX:
    case TYPE_INTLISTBOX:
        if (!def.ctrl_ids.empty())
            SendDlgItemMessage(window_, def.ctrl_ids[0], CB_SETCURSEL, static_cast<WPARAM>(pb_->GetInt(def.id)), 0);
        break;
    default:
        break;
    }
    // Check boxes that enable the controls of other parameters.
    if (!def.enables.empty()) {
        // Non-zero enables the targets, zero disables them. When two parameters enable the same
        // target, the one shown last decides.
        BOOL on = pb_->GetInt(def.id) != 0;
        for (ParamID target : def.enables)
            Enable(target, on);
    }
}

void IParamMap2::Invalidate(ParamID id) {
    ParamBlockDesc2* d = GetDesc();
    // A call arriving while controls are being filled is dropped, which stops recursion when
    // showing a value leads back here.
    if (!d || !window_ || updating_)
        return;
    updating_ = true;
    for (int i = 0; i < d->Count(); ++i) {
        const ParamDef& def = d->GetParamDef(i);
        if (mapId_ >= 0 && def.map_id != mapId_)
            continue;
        // Besides the parameter itself, those that enable it are shown too, so its enabled state
        // is worked out again. If check box 3 enables parameter 5, Invalidate(5) shows both 3 and
        // 5.
        if (id >= 0 && def.id != id && std::find(def.enables.begin(), def.enables.end(), id) == def.enables.end())
            continue;
        ShowParam(def);
    }
    updating_ = false;
}

void IParamMap2::Enable(ParamID id, BOOL onOff) {
    ParamBlockDesc2* d = GetDesc();
    if (!d || !window_)
        return;
    const ParamDef* def = d->GetParamDefByID(id);
    if (!def)
        return;
    for (int c : def->ctrl_ids)
        if (HWND w = GetDlgItem(window_, c)) {
            // Ids with no control in this dialog are skipped. The linked edit box follows its
            // spinner even if the parameter doesn't list it.
            w->enabled = onOff != 0;
            if (w->linkedEdit)
                w->linkedEdit->enabled = onOff != 0;
        }
}

void IParamMap2::Show(ParamID id, BOOL showHide) {
    ParamBlockDesc2* d = GetDesc();
    if (!d || !window_)
        return;
    const ParamDef* def = d->GetParamDefByID(id);
    if (!def)
        return;
    for (int c : def->ctrl_ids)
        if (HWND w = GetDlgItem(window_, c))
            w->visible = showHide != 0;
}

bool IParamMap2::ControlChanged(HostWindow* control) {
    // While Invalidate fills the controls, their change reports are ignored; otherwise displayed
    // values would be stored back into the block.
    if (!control || !pb_ || updating_)
        return false;
    ParamID id = ParamForControl(control->id);
    if (id < 0)
        return false;
    // GetDesc can't be null here, since ParamForControl returns -1 without a description.
    const ParamDef* def = GetDesc()->GetParamDefByID(id);
    if (!def)
        return false;
    switch (def->ctrl_type) {
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
        pb_->SetValue(id, 0, control->checked ? 1 : 0);
        break;
    case TYPE_RADIO: {
        // A button being switched off carries no new index. It still counts as bound, but only the
        // checked button stores its position.
        if (!control->checked)
            return true;
        auto it = std::find(def->ctrl_ids.begin(), def->ctrl_ids.end(), control->id);
        pb_->SetValue(id, 0, static_cast<int>(it - def->ctrl_ids.begin()));
        break;
    }
    case TYPE_SPINNER: {
        // The change may come from the spinner or from its edit box; both lead to the spinner,
        // which holds the number.
        HostWindow* spin = control->kind == ControlKind::Spinner ? control : control->linkedSpinner;
        if (!spin)
            return true;
        // lround rounds halves away from zero: 2.5 stores 3 and -2.5 stores -3.
        if (IsIntType(def->type))
            pb_->SetValue(id, 0, static_cast<int>(std::lround(spin->spinValue)));
        else
            pb_->SetValue(id, 0, spin->spinValue);
        break;
    }
    case TYPE_EDITBOX:
        if (IsTextType(def->type))
            pb_->SetValue(id, 0, control->text.c_str());
        else if (def->type == TYPE_FLOAT) {
            char* end = nullptr;
            float v = std::strtof(control->text.c_str(), &end);
            // Text without a leading number, and results that are infinite or NaN, are not stored;
            // Invalidate below then puts the block's value back in the box.
            if (end != control->text.c_str() && std::isfinite(v))
                pb_->SetValue(id, 0, v);
        } else {
            char* end = nullptr;
            long v = std::strtol(control->text.c_str(), &end, 10);
            // Parsing stops at the first non-digit, so "12abc" stores 12, while "abc" stores
            // nothing.
            if (end != control->text.c_str())
                pb_->SetValue(id, 0, static_cast<int>(v));
        }
        break;
    case TYPE_COMBOBOX:
    case TYPE_INTLISTBOX:
        // A negative curSel means no selection, and the block keeps its value.
        if (control->curSel >= 0)
            pb_->SetValue(id, 0, control->curSel);
        break;
    default:
        return false;
    }
    // Show what the block kept (ranges, accessors) and apply enabling.
    Invalidate(id);
    return true;
}

INT_PTR IParamMap2::Dispatch(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc_ ? proc_->DlgProc(0, this, hWnd, msg, wParam, lParam) : FALSE;
}

// ---- modal maps ----

namespace {
INT_PTR RunModal(IParamBlock2* pb, int dialogTemplate, HWND hParent, ParamMap2UserDlgProc* proc,
                 std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> plainProc, LPARAM param) {
    const DialogTemplate* tmpl = FindDialogTemplate(dialogTemplate);
    if (!tmpl) {
        GetHostUI().MessageBox("Dialog " + std::to_string(dialogTemplate) + " is missing.", "Host",
                               MB_OK | MB_ICONERROR);
        return 0;
    }
    std::unique_ptr<HostWindow> dlg = BuildDialog(*tmpl, hParent);
    // A parameter map stores each change as it is made; a dialog that is not
    // accepted leaves the block as it was.
    std::vector<std::function<void()>> restore;
    if (pb && pb->GetDesc()) {
        ParamBlockDesc2* desc = pb->GetDesc();
        // Values are captured before the map exists and before WM_INITDIALOG, so changes made by
        // the procedure during setup are undone as well. Parameters of other maps are included,
        // though only map 0 is bound to controls.
        for (int i = 0; i < desc->Count(); ++i) {
            const ParamDef& def = desc->GetParamDef(i);
            const ParamID id = def.id;
            switch (def.type) {
            case TYPE_FLOAT:
            case TYPE_ANGLE:
            case TYPE_PCNT_FRAC:
            case TYPE_WORLD:
            case TYPE_COLOR_CHANNEL:
                // The value is copied into the closure now; the block is captured by pointer and
                // must outlive the dialog.
                restore.push_back([pb, id, v = pb->StoredFloat(id)] { pb->SetValue(id, 0, v); });
                break;
            case TYPE_STRING:
            case TYPE_FILENAME:
            case TYPE_TSTR:
                restore.push_back([pb, id, v = pb->StoredStr(id)] { pb->SetValue(id, 0, v.c_str()); });
                break;
            case TYPE_POINT3:
            case TYPE_RGBA:
                restore.push_back([pb, id, v = pb->GetPoint3(id)] { pb->SetValue(id, 0, v); });
                break;
            default:
                restore.push_back([pb, id, v = pb->StoredInt(id)] { pb->SetValue(id, 0, v); });
                break;
            }
        }
    }
    std::unique_ptr<IParamMap2> map;
    if (pb) {
        // Declared after dlg, so it is destroyed first even when an exception leaves the function;
        // its destructor writes to the window.
        map = std::make_unique<IParamMap2>(0, pb, dlg.get(), proc);
        IParamMap2* m = map.get();
        dlg->proc = [m](HWND h, UINT msg, WPARAM w, LPARAM l) { return m->Dispatch(h, msg, w, l); };
    } else {
        dlg->proc = std::move(plainProc);
    }
    if (dlg->proc)
        dlg->proc(dlg.get(), WM_INITDIALOG, 0, param);
    INT_PTR result = 0;
    // The procedure may already have ended the dialog during WM_INITDIALOG, in which case it never
    // runs and its stored result is used.
    if (!dlg->ended)
        result = GetHostUI().RunModalDialog(dlg.get());
    result = dlg->ended ? dlg->result : result;
    // WM_DESTROY goes out while the map is alive, because the dialog's procedure calls through it.
    if (dlg->proc)
        dlg->proc(dlg.get(), WM_DESTROY, 0, 0);
    // The map goes before the values are put back, so the restoring SetValue calls no longer
    // refresh this dialog's controls.
    map.reset();
    // Any result other than IDOK undoes the changes, not just a cancel.
    if (result != IDOK)
        for (auto& r : restore)
            r();
    return result;
}
} // namespace

INT_PTR CreateModalParamMap2(IParamBlock2* pb, TimeValue, HINSTANCE, int dialogTemplate, HWND hParent,
                             ParamMap2UserDlgProc* proc) {
    // Checked here because RunModal takes a null block to mean a plain dialog without a map.
    if (!pb)
        return 0;
    return RunModal(pb, dialogTemplate, hParent, proc, nullptr, 0);
}

INT_PTR CreateModalParamMap2(ParamBlockDesc2*, IParamBlock2* pb, TimeValue t, HINSTANCE hInst, int dialogTemplate,
                             HWND hParent, ParamMap2UserDlgProc* proc) {
    // The separate description is ignored; the map takes it from the block.
    return CreateModalParamMap2(pb, t, hInst, dialogTemplate, hParent, proc);
}

INT_PTR DialogBoxParam(HINSTANCE, int dialogTemplate, HWND hParent, DLGPROC proc, LPARAM param) {
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> f;
    if (proc)
        f = proc;
    return RunModal(nullptr, dialogTemplate, hParent, nullptr, std::move(f), param);
}

INT_PTR DialogBoxParam(HINSTANCE, int dialogTemplate, HWND hParent,
                       std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc, LPARAM param) {
    return RunModal(nullptr, dialogTemplate, hParent, nullptr, std::move(proc), param);
}

// ---- command-panel maps ----

IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* pb, IObjParam* ip, HINSTANCE, int dialogTemplate,
                              const char* title, DWORD, ParamMap2UserDlgProc* proc, HWND, int) {
    const DialogTemplate* tmpl = FindDialogTemplate(dialogTemplate);
    if (!tmpl || !ip || !pb)
        return nullptr;
    std::unique_ptr<HostWindow> w = BuildDialog(*tmpl, nullptr);
    if (title)
        w->text = title;
    // Kept as a raw pointer because w is emptied when the interface adopts the window.
    HostWindow* win = w.get();
    auto* map = new IParamMap2(mapId, pb, win, proc);
    win->proc = [map](HWND h, UINT msg, WPARAM wp, LPARAM lp) { return map->Dispatch(h, msg, wp, lp); };
    // The interface owns the rollup window; the map keeps a pointer to it.
    win->userData = reinterpret_cast<LONG_PTR>(ip);
    ip->AdoptRollup(std::move(w));
    // Sent after adoption, so the procedure sees WM_INITDIALOG with the window already handed to
    // the interface.
    map->Dispatch(win, WM_INITDIALOG, 0, 0);
    return map;
}

IParamMap2* CreateCPParamMap2(IParamBlock2* pb, IObjParam* ip, HINSTANCE hInst, int dialogTemplate, int titleStringId,
                              DWORD flags, ParamMap2UserDlgProc* proc) {
    std::string title = HostString(titleStringId);
    return CreateCPParamMap2(0, pb, ip, hInst, dialogTemplate, title.c_str(), flags, proc);
}

void DestroyCPParamMap2(IParamMap2* map) {
    if (!map)
        return;
    // Window and interface are fetched first, since the map can't be asked once it is deleted.
    HWND w = map->GetHWnd();
    auto* ip = w ? reinterpret_cast<Interface*>(w->userData) : nullptr;
    if (w)
        w->proc = nullptr; // the map is going; the window must not call it
    // Sent straight through the map, as the window's own procedure has just been cleared.
    map->Dispatch(w, WM_DESTROY, 0, 0);
    // Deleted before the rollup page, because the map's destructor still accesses the window.
    delete map;
    if (ip && w)
        ip->DeleteRollupPage(w);
}
