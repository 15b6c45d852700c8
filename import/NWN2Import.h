// The importer plug-in: the host's scene importer for MDB models (and, by
// later readers, Granny and terrain files). DoImport picks the reader by the
// path's extension, shows the options dialog for MDB files unless prompts
// are suppressed, and reports every failure in one "Import Error" box.
#pragma once

#include "format/Error.h"
#include "host/Host.h"

#include <string>
#include <vector>

class NWN2Import : public SceneImport {
public:
    NWN2Import();
    ~NWN2Import() override = default;

    int ExtCount() override;
    const MCHAR* Ext(int n) override;
    const MCHAR* LongDesc() override;
    const MCHAR* ShortDesc() override;
    const MCHAR* AuthorName() override;
    const MCHAR* CopyrightMessage() override;
    const MCHAR* OtherMessage1() override;
    const MCHAR* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND hWnd) override;
    int DoImport(const MCHAR* name, ImpInterface* ii, Interface* i, BOOL suppressPrompts = FALSE) override;
    // DoImport's run, which returns its failure (success when the file was
    // read or the dialog cancelled): the kind and place of what went wrong,
    // with the message box's text as its message, for hosts that know this
    // importer.
    tarnwick::Error Import(const MCHAR* name, ImpInterface* ii, Interface* i, BOOL suppressPrompts = FALSE);

    // The skeleton file every skinned mesh of the later imports is bound to,
    // before any search of the game's archives or folders (empty: none), as
    // `tarnwick import --skeleton FILE` chooses.
    void ChooseSkeleton(std::string file) { skeletonFile = std::move(file); }
    int ZoomExtents() override;

private:
    std::vector<std::string> extensions;
    std::string skeletonFile;
};

// The importer the library's class descriptor creates (owned by the host).
SceneImport* CreateNWN2Import();

// The importer's options dialog (template 10000) handler, one for the library.
ParamMap2UserDlgProc* ImportDialogProc();
