// The host's core interface (Interface) and the import interface
// (ImpInterface, ImpNode). Both are views of one Scene (host/Scene.h): the
// nodes, selection, time and animation range live in the scene; progress,
// prompts, messages and dialogs go to the UI in use (host/UI.h).
#pragma once

#include "host/ClassIDs.h"
#include "host/Dialog.h"
#include "host/MaxTypes.h"
#include "host/Point3.h"
#include "host/PluginRoles.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class INode;
class Object;
class Scene;
class ReferenceTarget;
struct HostWindow;

// Folders GetDir answers.
inline constexpr int APP_FONT_DIR = 0;
inline constexpr int APP_SCENE_DIR = 1;
inline constexpr int APP_IMPORT_DIR = 2;
inline constexpr int APP_EXPORT_DIR = 3;
inline constexpr int APP_HELP_DIR = 4;
inline constexpr int APP_EXPRESSION_DIR = 5;
inline constexpr int APP_PREVIEW_DIR = 6;
inline constexpr int APP_IMAGE_DIR = 7;
inline constexpr int APP_SOUND_DIR = 8;
inline constexpr int APP_PLUGCFG_DIR = 9;
inline constexpr int APP_MAXSTART_DIR = 10;
inline constexpr int APP_VPOST_DIR = 11;
inline constexpr int APP_DRIVERS_DIR = 12;
inline constexpr int APP_AUTOBACK_DIR = 13;
inline constexpr int APP_MATLIB_DIR = 14;
inline constexpr int APP_SCRIPTS_DIR = 15;
inline constexpr int APP_STARTUPSCRIPTS_DIR = 16;
inline constexpr int APP_MAXROOT_DIR = 17;
inline constexpr int APP_TEMP_DIR = 18;
inline constexpr int APP_NUM_DIRS = 19;

// The signature of a progress callback (kept for callers; the host never
// calls it).
using LPTHREAD_START_ROUTINE = DWORD (*)(void*);

class Interface {
public:
    explicit Interface(Scene& scene) : scene_(scene) {}
    virtual ~Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    Scene& GetScene() const { return scene_; }

    // Nodes.
    INode* GetRootNode();
    // The first node of that name in a depth-first walk (exact, case-sensitive
    // comparison), or null.
    INode* GetINodeByName(const TCHAR* name);
    // A new node in the scene (under the root) holding obj (may be null).
    INode* CreateObjectNode(Object* obj);
    void DeleteNode(INode* node, BOOL redraw = TRUE);

    // Selection.
    int GetSelNodeCount();
    INode* GetSelNode(int i);
    void SelectNode(INode* node, int clearSel = 1);
    void DeselectNode(INode* node);
    void ClearNodeSelection(BOOL redraw = TRUE);

    // A new object of a class the host knows (see host/ClassIDs.h), or null.
    void* CreateInstance(SClass_ID superID, Class_ID classID);

    // Time.
    TimeValue GetTime();
    void SetTime(TimeValue t, BOOL redraw = TRUE);
    Interval GetAnimRange();
    void SetAnimRange(Interval range);

    // Folders: the application sets them (SetDir); an unset folder is "".
    const TCHAR* GetDir(int which);
    void SetDir(int which, const std::string& path);
    // Where an importer writes the files it makes besides the scene (the
    // Granny importer's skeleton descriptions): "" beside the imported file,
    // as the 3D application has it; a folder; or kNoSideFiles for none. A
    // command-line host points it at its output, so that nothing is written
    // beside its inputs.
    static constexpr const char* kNoSideFiles = "\n";
    const std::string& GetImportSideFolder() const { return sideFolder_; }
    void SetImportSideFolder(std::string folder) { sideFolder_ = std::move(folder); }
    // The path of the scene file, when it came from one.
    TSTR GetCurFilePath();
    TSTR GetCurFileName();

    // Progress bar and prompt line (through the UI in use).
    BOOL ProgressStart(const TCHAR* title, BOOL dispBar = TRUE, LPTHREAD_START_ROUTINE fn = nullptr,
                       void* arg = nullptr);
    void ProgressUpdate(int pct, BOOL showPct = TRUE, const TCHAR* title = nullptr);
    void ProgressEnd();
    BOOL GetCancel();
    void SetCancel(BOOL sw);
    void PushPrompt(const TCHAR* s);
    void PopPrompt();
    void ReplacePrompt(const TCHAR* s);
    void DisplayTempPrompt(const TCHAR* s, int msec = 1000);
    void RemoveTempPrompt();
    // The prompt shown now ("" when none).
    std::string CurrentPrompt() const;

    // Windows.
    HWND GetMAXHWnd();
    void RedrawViews(TimeValue t, DWORD vpFlags = 0, ReferenceTarget* change = nullptr) { ++redraws_; }
    void ForceCompleteRedraw(BOOL doDisabled = TRUE) { ++redraws_; }
    int RedrawCount() const { return redraws_; }

    // Modifier stack display.
    BOOL GetShowEndResult() { return showEndResult_; }
    void SetShowEndResult(BOOL show) { showEndResult_ = show; }

    // Command panel rollups (utility panel, modifier rollouts).
    HWND AddRollupPage(HINSTANCE hInst, int dialogTemplate, INT_PTR (*proc)(HWND, UINT, WPARAM, LPARAM),
                       const TCHAR* title, LPARAM param = 0, DWORD flags = 0, int category = 4000);
    HWND AddRollupPage(HINSTANCE hInst, int dialogTemplate, std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> proc,
                       const TCHAR* title, LPARAM param = 0, DWORD flags = 0, int category = 4000);
    // Closes a rollup: its procedure sees WM_DESTROY and the UI stops showing
    // it. The window itself is kept until the interface goes, so a rollup may
    // close itself from its own procedure (a Close button).
    void DeleteRollupPage(HWND hRollup);
    // Adopts a rollup built elsewhere (parameter maps); the interface owns it.
    HWND AdoptRollup(std::unique_ptr<HostWindow> rollup);
    int NumRollups() const { return static_cast<int>(rollups_.size()); }
    HWND GetRollup(int i) const;
    // The open rollup built from that template, or null.
    HWND FindRollup(int dialogTemplate) const;

    // The open utility panel (set by the application; CloseUtility asks it to close).
    void SetUtilityCloser(std::function<void()> closer) { utilityCloser_ = std::move(closer); }
    void CloseUtility();
    // Called after every selection change made through this interface.
    void SetSelectionListener(std::function<void()> listener) { selectionListener_ = std::move(listener); }

private:
    Scene& scene_;
    std::string dirs_[APP_NUM_DIRS];
    std::string sideFolder_;
    std::vector<std::string> prompts_;
    std::string tempPrompt_;
    bool cancel_ = false;
    BOOL showEndResult_ = TRUE;
    int redraws_ = 0;
    std::vector<std::unique_ptr<HostWindow>> rollups_;
    std::vector<std::unique_ptr<HostWindow>> closedRollups_;
    std::function<void()> utilityCloser_;
    std::function<void()> selectionListener_;
    void SelectionChangedNow() {
        if (selectionListener_)
            selectionListener_();
    }
};
using IObjParam = Interface;
using IObjCreate = Interface;

// The core interface of the active scene (see SetActiveScene in host/Scene.h).
Interface* GetCOREInterface();

// A node being built by an importer, before it is added to the scene.
class ImpNode {
public:
    explicit ImpNode(INode* node) : node_(node) {}
    virtual ~ImpNode() = default;
    // Makes obj the node's object.
    void Reference(Object* obj);
    void SetName(const TCHAR* name);
    void SetTransform(TimeValue t, const Matrix3& tm);
    // The node (already a node of the scene's node list, but not under the
    // root until AddNodeToScene).
    INode* GetINode() const { return node_; }
    void SetPivot(const Point3& p) {}

private:
    INode* node_;
};

class ImpInterface {
public:
    explicit ImpInterface(Scene& scene) : scene_(scene) {}
    virtual ~ImpInterface();
    ImpInterface(const ImpInterface&) = delete;
    ImpInterface& operator=(const ImpInterface&) = delete;

    Scene& GetScene() const { return scene_; }
    // A new node owned by the scene but not in its hierarchy yet; the
    // ImpNode lives as long as this interface.
    ImpNode* CreateNode();
    // Puts the node under the scene's root (once).
    void AddNodeToScene(ImpNode* node);
    void RedrawViews() {}
    TimeValue GetTime();
    HWND GetMainHWnd();
    // Frees an ImpNode that was never added (its node is deleted).
    void DeleteNode(ImpNode* node);

private:
    Scene& scene_;
    std::vector<std::unique_ptr<ImpNode>> impNodes_;
};

// The export interface: the scene to export.
class ExpInterface {
public:
    explicit ExpInterface(Scene& scene) : scene_(scene) {}
    Scene& GetScene() const { return scene_; }
    Scene* theScene() const { return &scene_; }

private:
    Scene& scene_;
};
