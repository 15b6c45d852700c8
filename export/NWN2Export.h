// The scene-export plug-in for MDB files: its answers to the host, and the
// export entry DoExport, which runs one MDBExporter over the scene.
#pragma once

#include "format/Error.h"
#include "host/PluginRoles.h"

class NWN2Export : public SceneExport {
public:
    int ExtCount() override;
    const TCHAR* Ext(int n) override;
    const TCHAR* LongDesc() override;
    const TCHAR* ShortDesc() override;
    const TCHAR* AuthorName() override;
    const TCHAR* CopyrightMessage() override;
    const TCHAR* OtherMessage1() override;
    const TCHAR* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND hWnd) override;
    // Always returns 1: a failure is reported in one "Export Error" message
    // box (none when prompts are suppressed), never to the host.
    int DoExport(const TCHAR* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                 DWORD options = 0) override;
    // DoExport's run, which returns its failure (success when it wrote the
    // file or the dialog was cancelled): the kind and place of what went
    // wrong, with the message box's text as its message, for hosts that
    // know this exporter.
    tarnwick::Error Export(const TCHAR* name, ExpInterface* ei, Interface* i, BOOL suppressPrompts = FALSE,
                           DWORD options = 0);
    BOOL SupportsOptions(int ext, DWORD options) override;
};

// The exporter the library's class descriptor creates (owned by the host).
SceneExport* CreateNWN2Export();

// Whether the file-name part of `name` ends in ".MDB", ignoring case.
bool HasMDBExtension(const char* name);
