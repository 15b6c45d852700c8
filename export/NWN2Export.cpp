/*
 * Answers the host's questions about the MDB exporter and runs one export. DoExport passes
 * everything to Export, which opens the progress display, suspends undo recording, shows the
 * dialog unless prompts are suppressed, and runs an MDBExporter. Every exception ends in Export
 * and becomes a message and an Error, so the closing steps after the handlers are reached whether
 * the run succeeds or fails.
 */
#include "export/NWN2Export.h"

#include "export/ExportContext.h"
#include "common/ParamBlocks.h"
#include "export/MDBExportDlgProc.h"
#include "format/FormatText.h"
#include "host/Hold.h"
#include "host/Interface.h"
#include "host/ParamMap2.h"
#include "host/UI.h"
#include "common/Library.h"
#include "resources/ExportDialog.h"
#include "format/NoCase.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <strings.h>

namespace {

// The file-name part of a path: the text after its last separator.
const char* FileNamePart(const char* name) {
    // Both separators count, and a path ending in one gives an empty name.
    const char* part = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    return part;
}

// The host's progress display asks for a work function; this one does nothing because the export
// runs in Export itself.
DWORD NoProgressWork(void*) { return 0; }

const DialogTemplateRegistrar registerExportDialog(&ExportDialogTemplate());

} // namespace

bool HasMDBExtension(const char* name) {
    // Searching only the file name keeps a dot in a folder from counting: "a.mdb/model" has no
    // extension. The last dot decides, so "model.mdb.bak" does not match.
    const char* dot = std::strrchr(FileNamePart(name), '.');
    return dot != nullptr && tarnwick::EqualNoCase(dot, ".MDB");
}

int NWN2Export::ExtCount() { return 1; }
const TCHAR* NWN2Export::Ext(int n) { return n == 0 ? "MDB" : ""; }
const TCHAR* NWN2Export::LongDesc() { return "Neverwinter Nights 2 MDB Exporter"; }

const TCHAR* NWN2Export::ShortDesc() {
    // The parameter's text lives in the accessor's string, valid after the call.
    const char* text = ExporterParameters() ? ExporterParameters()->GetStr(ExportParam::shortDescription, 0) : nullptr;
    return text ? text : "NWN2 MDB Exporter";
}

const TCHAR* NWN2Export::AuthorName() { return "Tarnwick"; }
const TCHAR* NWN2Export::CopyrightMessage() { return "Copyright (c) the Tarnwick developers"; }
const TCHAR* NWN2Export::OtherMessage1() { return "Free software; see the licence that comes with Tarnwick."; }
const TCHAR* NWN2Export::OtherMessage2() { return ""; }
unsigned int NWN2Export::Version() { return 100; }
void NWN2Export::ShowAbout(HWND) {}

// The options are compared as a whole, so export of the selection is accepted only as the sole
// flag.
BOOL NWN2Export::SupportsOptions(int ext, DWORD options) { return ext == 0 && options == SCENE_EXPORT_SELECTED; }

int NWN2Export::DoExport(const TCHAR* name, ExpInterface* ei, Interface* ip, BOOL suppressPrompts, DWORD options) {
    static_cast<void>(Export(name, ei, ip, suppressPrompts, options));
    return 1;
}

tarnwick::Error NWN2Export::Export(const TCHAR* name, ExpInterface* ei, Interface* ip, BOOL suppressPrompts,
                                   DWORD options) {
    // A null name becomes an empty path, which has no extension, so no exporter is made for it.
    const char* path = name ? name : "";
    const std::string title = FormatStdText("Exporting '%s'...", FileNamePart(path));
    const std::string prompt = FormatStdText("Exporting '%s' as NWN2 MDB ...", path);
    if (ip) {
        ip->ProgressStart(title.c_str(), TRUE, NoProgressWork, nullptr);
        ip->PushPrompt(prompt.c_str());
    }
    // Needs the matching Resume below. Nothing between the two may return early or let an
    // exception out, or undo recording would stay suspended.
    theHold.Suspend();
    // The options this run sets (the dialog's) reach the configuration file
    // in one write at its end.
    tarnwick::common::ConfigWriteBatch configWrites;

    std::string failure;
    bool failed = false;
    tarnwick::Error error;
    try {
        if (HasMDBExtension(path)) {
            auto exporter = std::make_unique<MDBExporter>(path, ei, ip, suppressPrompts != FALSE, options);
            if (suppressPrompts) {
                exporter->Run();
            } else {
                RegisterDialogTemplate(&ExportDialogTemplate());
                MDBExportDlgProc dialog; // this run's dialog, its window and spinners
                // The call is modal and comes back only when the dialog closes, so the exporter
                // runs after the user's choices are made.
                const INT_PTR pressed = CreateModalParamMap2(
                    ExporterParameters(), 0, static_cast<HINSTANCE>(tarnwick::common::LibraryInstance()),
                    IDD_EXPORT_MDB, ip ? ip->GetMAXHWnd() : nullptr, &dialog);
                if (pressed == IDOK) // Cancel, or a dialog that could not be shown, ends it
                    exporter->Run();
                else
                    configWrites.Discard(); // a cancelled dialog stores nothing
            }
        }
    } catch (const tarnwick::RunError& e) {
        // A RunError brings its own Error, kept whole here with its kind and place; the handlers
        // below can only report Internal. This one must stay ahead of the general handler to be
        // tried first.
        failed = true;
        failure = e.what();
        error = e.Failure();
    } catch (const std::exception& e) {
        // A failure the run did not classify (the host refused an object,
        // memory ran out).
        failed = true;
        failure = e.what();
        error = tarnwick::Error(tarnwick::ErrorKind::Internal, failure);
    } catch (...) {
        // Catches whatever is not a std::exception, so that nothing is thrown into the host.
        failed = true;
        failure = "Unknown error.";
        error = tarnwick::Error(tarnwick::ErrorKind::Internal, failure);
    }

    // Undo recording is back on before the message box, which waits for the user.
    theHold.Resume();
    if (failed && !suppressPrompts)
        MessageBox(nullptr, failure.c_str(), "Export Error", MB_OK);
    // Undoes the opening steps in reverse order, under the same test for an interface, so pushes
    // and pops stay paired.
    if (ip) {
        ip->PopPrompt();
        ip->ProgressEnd();
    }
    return error;
}

SceneExport* CreateNWN2Export() { return new NWN2Export; }
