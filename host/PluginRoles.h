// The plug-in roles without scene objects of their own: scene exporters,
// scene importers and utility panels.
#pragma once

#include "host/MaxTypes.h"

#include <vector>

class Interface;
class ImpInterface;
class ExpInterface;
class IUtil;
struct HostWindow;

// Export options passed to DoExport.
inline constexpr DWORD SCENE_EXPORT_SELECTED = 0x0001;

class SceneExport {
public:
    virtual ~SceneExport() = default;
    virtual int ExtCount() = 0;
    virtual const TCHAR* Ext(int n) = 0;
    virtual const TCHAR* LongDesc() = 0;
    virtual const TCHAR* ShortDesc() = 0;
    virtual const TCHAR* AuthorName() = 0;
    virtual const TCHAR* CopyrightMessage() = 0;
    virtual const TCHAR* OtherMessage1() = 0;
    virtual const TCHAR* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND hWnd) = 0;
    // Writes the scene to name; nonzero on success.
    virtual int DoExport(const TCHAR* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                         DWORD options = 0) = 0;
    virtual BOOL SupportsOptions(int ext, DWORD options) { return FALSE; }
    virtual void DeleteThis() { delete this; }
};

// Results of DoImport besides TRUE / FALSE.
inline constexpr int IMPEXP_FAIL = 0;
inline constexpr int IMPEXP_SUCCESS = 1;
inline constexpr int IMPEXP_CANCEL = 2;

class SceneImport {
public:
    virtual ~SceneImport() = default;
    virtual int ExtCount() = 0;
    virtual const TCHAR* Ext(int n) = 0;
    virtual const TCHAR* LongDesc() = 0;
    virtual const TCHAR* ShortDesc() = 0;
    virtual const TCHAR* AuthorName() = 0;
    virtual const TCHAR* CopyrightMessage() = 0;
    virtual const TCHAR* OtherMessage1() = 0;
    virtual const TCHAR* OtherMessage2() = 0;
    virtual unsigned int Version() = 0;
    virtual void ShowAbout(HWND hWnd) = 0;
    // Reads name into the scene; nonzero on success.
    virtual int DoImport(const TCHAR* name, ImpInterface* ii, Interface* i, BOOL suppressPrompts = FALSE) = 0;
    virtual int ZoomExtents() { return 1; }
    virtual void DeleteThis() { delete this; }
};

// The utility panel's side of the host, given to a utility when it opens.
class IUtil {
public:
    virtual ~IUtil() = default;
    // Asks the host to close the open utility (it then calls EndEditParams).
    virtual void CloseUtility() = 0;
};

class UtilityObj {
public:
    virtual ~UtilityObj() = default;
    virtual void BeginEditParams(Interface* ip, IUtil* iu) = 0;
    virtual void EndEditParams(Interface* ip, IUtil* iu) = 0;
    virtual void SelectionSetChanged(Interface* ip, IUtil* iu) {}
    virtual void DeleteThis() = 0;
    virtual void SetStartupParam(const char* param) {}
};

// The host's Utilities panel: opens one utility at a time on an interface,
// tells it when the selection changes, and closes it (also when the utility
// asks through IUtil::CloseUtility). While a utility is open, selection
// changes made through the interface (SelectNode, DeselectNode,
// ClearNodeSelection) reach it as SelectionSetChanged. Closing the utility
// closes the rollups it left open (those opened since it was opened).
class UtilityPanel : public IUtil {
public:
    explicit UtilityPanel(Interface& ip) : ip_(ip) {}
    ~UtilityPanel() override { Close(); }
    UtilityPanel(const UtilityPanel&) = delete;
    UtilityPanel& operator=(const UtilityPanel&) = delete;

    // Closes the open utility first; null only closes.
    void Open(UtilityObj* utility);
    void Close();
    bool IsOpen() const { return open_ != nullptr; }
    UtilityObj* Current() const { return open_; }
    void SelectionChanged();
    void CloseUtility() override { Close(); }

private:
    Interface& ip_;
    UtilityObj* open_ = nullptr;
    bool closing_ = false;
    std::vector<HostWindow*> before_; // the interface's rollups when the utility opened
};
