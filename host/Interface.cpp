/*
 * Backs the core interface, the import interface and the Utilities panel. Node, time and selection
 * calls pass to the scene, while progress, prompts and rollups are reported to the host UI. Rollup
 * windows are owned here: AdoptRollup adds one to rollups_, and DeleteRollupPage moves it to
 * closedRollups_. While a utility is open, UtilityPanel installs a closer and a selection listener
 * on the interface and compares rollup lists to learn which pages came with the utility.
 */
#include "host/Interface.h"

#include "host/Scene.h"
#include "host/UI.h"

#include <algorithm>

INode* Interface::GetRootNode() { return scene_.GetRootNode(); }
INode* Interface::GetINodeByName(const TCHAR* name) { return scene_.FindNode(name); }
INode* Interface::CreateObjectNode(Object* obj) { return scene_.CreateNode(obj); }
void Interface::DeleteNode(INode* node, BOOL) { scene_.DeleteNode(node); }

int Interface::GetSelNodeCount() { return scene_.SelectionCount(); }
INode* Interface::GetSelNode(int i) { return scene_.Selected(i); }
void Interface::SelectNode(INode* node, int clearSel) {
    scene_.Select(node, clearSel != 0);
    // Called after the scene has changed, so code reached from here reads the new selection. It is
    // called even when the selection stays the same.
    SelectionChangedNow();
}
void Interface::DeselectNode(INode* node) {
    scene_.Deselect(node);
    SelectionChangedNow();
}
void Interface::ClearNodeSelection(BOOL) {
    scene_.ClearSelection();
    SelectionChangedNow();
}

// The leading :: picks the free function; without it the name would find this member and the call
// would recurse without end.
void* Interface::CreateInstance(SClass_ID superID, Class_ID classID) { return ::CreateInstance(superID, classID); }

TimeValue Interface::GetTime() { return scene_.GetTime(); }
void Interface::SetTime(TimeValue t, BOOL) { scene_.SetTime(t); }
Interval Interface::GetAnimRange() { return scene_.GetAnimRange(); }
void Interface::SetAnimRange(Interval range) { scene_.SetAnimRange(range); }

const TCHAR* Interface::GetDir(int which) {
    if (which < 0 || which >= APP_NUM_DIRS)
        return "";
    // The pointer refers to the stored string, so it may dangle once SetDir changes the same
    // entry.
    return dirs_[which].c_str();
}

void Interface::SetDir(int which, const std::string& path) {
    if (which >= 0 && which < APP_NUM_DIRS)
        dirs_[which] = path;
}

TSTR Interface::GetCurFilePath() { return TSTR(scene_.FilePath()); }

TSTR Interface::GetCurFileName() {
    const std::string& p = scene_.FilePath();
    // Both separators are accepted, so "scenes/a\hero.max" gives "hero.max". A path without a
    // separator is returned whole, and one that ends in a separator gives an empty name.
    auto slash = p.find_last_of("/\\");
    return TSTR(slash == std::string::npos ? p : p.substr(slash + 1));
}

BOOL Interface::ProgressStart(const TCHAR* title, BOOL, LPTHREAD_START_ROUTINE, void*) {
    // A cancel left from an earlier operation would otherwise make GetCancel report TRUE at once.
    cancel_ = false;
    GetHostUI().ProgressStart(title ? title : "");
    return TRUE;
}

void Interface::ProgressUpdate(int pct, BOOL, const TCHAR* title) {
    // Percentages outside the range are clamped: 130 is shown as 100 and -5 as 0.
    GetHostUI().ProgressUpdate(std::clamp(pct, 0, 100), title ? title : "");
}

void Interface::ProgressEnd() { GetHostUI().ProgressEnd(); }

BOOL Interface::GetCancel() { return (cancel_ || GetHostUI().CancelRequested()) ? TRUE : FALSE; }
void Interface::SetCancel(BOOL sw) { cancel_ = sw != 0; }

// A temporary prompt hides the stack without changing it, so removing it brings the top prompt
// back. An empty temporary prompt counts as none.
std::string Interface::CurrentPrompt() const {
    if (!tempPrompt_.empty())
        return tempPrompt_;
    return prompts_.empty() ? std::string() : prompts_.back();
}

void Interface::PushPrompt(const TCHAR* s) {
    prompts_.push_back(s ? s : "");
    GetHostUI().PromptChanged(CurrentPrompt());
}

void Interface::PopPrompt() {
    if (!prompts_.empty())
        prompts_.pop_back();
    GetHostUI().PromptChanged(CurrentPrompt());
}

void Interface::ReplacePrompt(const TCHAR* s) {
    // back() on an empty vector is undefined, so an empty stack first gets an entry to replace.
    if (prompts_.empty())
        prompts_.emplace_back();
    prompts_.back() = s ? s : "";
    GetHostUI().PromptChanged(CurrentPrompt());
}

void Interface::DisplayTempPrompt(const TCHAR* s, int) {
    tempPrompt_ = s ? s : "";
    GetHostUI().PromptChanged(CurrentPrompt());
}

void Interface::RemoveTempPrompt() {
    tempPrompt_.clear();
    GetHostUI().PromptChanged(CurrentPrompt());
}

HWND Interface::GetMAXHWnd() { return nullptr; }

HWND Interface::AdoptRollup(std::unique_ptr<HostWindow> rollup) {
    if (!rollup)
        return nullptr;
    // The handle is the window's address, taken before the move empties rollup. The window is held
    // by pointer, so its address stays the same when rollups_ grows.
    HostWindow* w = rollup.get();
    rollups_.push_back(std::move(rollup));
    GetHostUI().RollupOpened(w);
    return w;
}

HWND Interface::AddRollupPage(HINSTANCE hInst, int dialogTemplate, INT_PTR (*proc)(HWND, UINT, WPARAM, LPARAM),
                              const TCHAR* title, LPARAM param, DWORD flags, int category) {
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> f;
    if (proc)
        f = proc;
    return AddRollupPage(hInst, dialogTemplate, std::move(f), title, param, flags, category);
}

HWND Interface::AddRollupPage(HINSTANCE, int dialogTemplate, std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc,
                              const TCHAR* title, LPARAM param, DWORD, int) {
    const DialogTemplate* tmpl = FindDialogTemplate(dialogTemplate);
    if (!tmpl)
        return nullptr;
    auto w = BuildDialog(*tmpl, nullptr);
    if (title)
        w->text = title;
    w->proc = std::move(proc);
    HWND h = AdoptRollup(std::move(w));
    // WM_INITDIALOG comes after adoption, so the procedure runs with the window already listed and
    // announced to the UI.
    if (h->proc)
        h->proc(h, WM_INITDIALOG, 0, param);
    return h;
}

void Interface::DeleteRollupPage(HWND hRollup) {
    auto it = std::find_if(rollups_.begin(), rollups_.end(), [&](const auto& p) { return p.get() == hRollup; });
    if (it == rollups_.end())
        return;
    GetHostUI().RollupClosing(hRollup);
    // The dialog procedure sees WM_DESTROY while the window still exists.
    std::unique_ptr<HostWindow> w = std::move(*it);
    // The entry leaves the list before WM_DESTROY is sent. A procedure that calls DeleteRollupPage
    // on its own window then finds nothing, and no second WM_DESTROY follows.
    rollups_.erase(it);
    if (w->proc)
        w->proc(w.get(), WM_DESTROY, 0, 0);
    // The closed window is kept instead of freed, so a handle still held by a caller on the stack
    // points to an existing object.
    closedRollups_.push_back(std::move(w));
}

HWND Interface::GetRollup(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= rollups_.size())
        return nullptr;
    return rollups_[static_cast<std::size_t>(i)].get();
}

HWND Interface::FindRollup(int dialogTemplate) const {
    for (const auto& r : rollups_)
        if (r->tmpl && r->tmpl->id == dialogTemplate)
            return r.get();
    return nullptr;
}

void Interface::CloseUtility() {
    if (utilityCloser_)
        utilityCloser_();
}

// ---- ImpNode / ImpInterface ----

void ImpNode::Reference(Object* obj) {
    if (node_)
        node_->SetObjectRef(obj);
}

void ImpNode::SetName(const TCHAR* name) {
    if (node_)
        node_->SetName(name);
}

void ImpNode::SetTransform(TimeValue t, const Matrix3& tm) {
    if (node_)
        node_->SetNodeTM(t, tm);
}

ImpInterface::~ImpInterface() = default;

// The new node stays outside the hierarchy until AddNodeToScene links it. impNodes_ owns the
// returned wrapper, so the caller must not delete it.
ImpNode* ImpInterface::CreateNode() {
    INode* n = scene_.CreateDetachedNode();
    impNodes_.push_back(std::make_unique<ImpNode>(n));
    return impNodes_.back().get();
}

void ImpInterface::AddNodeToScene(ImpNode* node) {
    if (!node || !node->GetINode())
        return;
    INode* n = node->GetINode();
    if (!scene_.Owns(n) || n->GetParentNode())
        return; // already in the hierarchy
    // The transform set through the import node is a world transform; the
    // root's is the identity, so the local one is the same.
    scene_.GetRootNode()->AttachChild(n, 0);
}

TimeValue ImpInterface::GetTime() { return scene_.GetTime(); }
HWND ImpInterface::GetMainHWnd() { return nullptr; }

void ImpInterface::DeleteNode(ImpNode* node) {
    auto it = std::find_if(impNodes_.begin(), impNodes_.end(), [&](const auto& p) { return p.get() == node; });
    if (it == impNodes_.end())
        return;
    INode* n = (*it)->GetINode();
    // A node that already has a parent stays in the scene and loses only its import wrapper; one
    // that was never linked is deleted with it.
    if (n && !n->GetParentNode())
        scene_.DeleteNode(n);
    impNodes_.erase(it);
}

// ---- UtilityPanel ----

void UtilityPanel::Open(UtilityObj* utility) {
    // The previous utility is closed first, so passing null just closes the panel.
    Close();
    if (!utility)
        return;
    open_ = utility;
    // The rollups are noted before BeginEditParams adds any, so that Close can tell the utility's
    // pages from those already open.
    before_.clear();
    for (int i = 0; i < ip_.NumRollups(); ++i)
        before_.push_back(ip_.GetRollup(i));
    ip_.SetUtilityCloser([this] { Close(); });
    ip_.SetSelectionListener([this] { SelectionChanged(); });
    utility->BeginEditParams(&ip_, this);
}

void UtilityPanel::Close() {
    // closing_ stops a second pass when EndEditParams itself leads back to Close, for instance
    // through CloseUtility.
    if (!open_ || closing_)
        return;
    closing_ = true;
    UtilityObj* u = open_;
    u->EndEditParams(&ip_, this);
    // The Utilities panel goes with the utility: rollups it left open close.
    for (int i = ip_.NumRollups() - 1; i >= 0; --i) {
        // The loop runs backwards because deleting a rollup shifts the later ones down: removing
        // index 2 leaves 1 and 0 in place for the next steps.
        HWND rollup = ip_.GetRollup(i);
        if (std::find(before_.begin(), before_.end(), rollup) == before_.end())
            ip_.DeleteRollupPage(rollup);
    }
    before_.clear();
    open_ = nullptr;
    ip_.SetUtilityCloser(nullptr);
    ip_.SetSelectionListener(nullptr);
    closing_ = false;
}

void UtilityPanel::SelectionChanged() {
    if (open_)
        open_->SelectionSetChanged(&ip_, this);
}
