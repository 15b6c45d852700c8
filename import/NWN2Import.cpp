/*
 * Offers the host a list of file extensions and runs one import per call. The constructor fills
 * the list, and ExtCount and Ext serve it. DoImport hands over to Import, which suspends undo,
 * batches configuration writes, loads the environment table and gives it, with the chosen skeleton
 * file, to the reader picked by the path's extension. Exceptions from a reader end in Import,
 * which shows them and turns them into a returned error. ChooseSkeleton must therefore be called
 * before the import it is meant for.
 */
#include "import/NWN2Import.h"

#include "import/GR2Importer.h"
#include "import/BaseImporter.h"
#include "import/ImportContext.h"
#include "import/TRNImporter.h"
#include "common/Config.h"
#include "common/Library.h"
#include "common/Environment.h"
#include "format/NoCase.h"

#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

constexpr int kImportDialog = 10000;

// The extension from the file name's last dot, dot included; empty if none.
std::string Extension(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    // A dot ahead of the last separator belongs to a folder: in "models.v2/body" the dot is at 6
    // and the slash at 9, so the result is empty.
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}

bool Is(const std::string& extension, const char* wanted) { return tarnwick::EqualNoCase(extension, wanted); }

// Suspends the undo system for as long as it lives.
struct HoldSuspended {
    HoldSuspended() { theHold.Suspend(); }
    ~HoldSuspended() { theHold.Resume(); }
};

} // namespace

NWN2Import::NWN2Import() {
    extensions.push_back("GR2");
    const auto& config = tarnwick::common::StartupConfigFile();
    // The setting changes only what the host is offered; Import chooses its reader without
    // consulting this list.
    if (tarnwick::common::ConfigFile(config).ReadInt("MDBImport", "EnableTRN", 0) != 0) {
        extensions.push_back("TRN");
        extensions.push_back("TRX");
    }
}

int NWN2Import::ExtCount() { return static_cast<int>(extensions.size()); }

const MCHAR* NWN2Import::Ext(int n) {
    if (n < 0 || n >= ExtCount())
        return "";
    // The pointer refers to a string the importer owns, so it must not outlive the importer.
    return extensions[static_cast<size_t>(n)].c_str();
}

const MCHAR* NWN2Import::LongDesc() { return "GR2 Skeleton and Animation Importer"; }
const MCHAR* NWN2Import::ShortDesc() { return "GR2 Importer"; }
const MCHAR* NWN2Import::AuthorName() { return "The Tarnwick developers"; }
const MCHAR* NWN2Import::CopyrightMessage() { return "Copyright (c) The Tarnwick developers"; }
const MCHAR* NWN2Import::OtherMessage1() { return "Free software; see the licence that comes with it."; }
const MCHAR* NWN2Import::OtherMessage2() { return ""; }
unsigned int NWN2Import::Version() { return 100; }
void NWN2Import::ShowAbout(HWND) {}
int NWN2Import::ZoomExtents() { return -1; }

int NWN2Import::DoImport(const MCHAR* name, ImpInterface* ii, Interface* i, BOOL suppressPrompts) {
    // The error is dropped because Import has already shown it; the host gets TRUE either way.
    static_cast<void>(Import(name, ii, i, suppressPrompts));
    return TRUE;
}

tarnwick::Error NWN2Import::Import(const MCHAR* name, ImpInterface* ii, Interface* i, BOOL suppressPrompts) {
    // Declared outside the try block, so undo is still suspended while the handlers show their
    // message boxes, and resumes on each way out.
    HoldSuspended suspended;
    // The options this run sets (the dialog's) reach the configuration file
    // in one write at its end.
    tarnwick::common::ConfigWriteBatch configWrites;
    try {
        const EnvironmentTable environment = LoadEnvironment(tarnwick::common::StartupConfigFile());
        // What every reader's run is given besides its file.
        auto prepare = [&](BaseImporter& importer) {
            importer.environment = environment;
            importer.skeletonFile = skeletonFile;
        };
        // A null name becomes an empty path, which has no extension, so no reader runs and the
        // call returns success.
        const std::string path = name ? name : "";
        const std::string extension = Extension(path);
        if (Is(extension, ".MDB")) {
            MDBImporter importer(path.c_str(), ii, i, suppressPrompts);
            prepare(importer);
            // Stays true when prompts are suppressed, so the importer then runs without a dialog.
            bool run = true;
            if (!suppressPrompts) {
                IParamBlock2* params = ImportParamBlockDesc().ClassParams();
                run = CreateModalParamMap2(params, 0, tarnwick::common::LibraryInstance(), kImportDialog,
                                           i ? i->GetMAXHWnd() : nullptr, ImportDialogProc()) != 0;
            }
            if (run)
                importer.Run();
            else
                configWrites.Discard(); // a cancelled dialog stores nothing
        } else if (Is(extension, ".GR2")) {
            GR2Importer importer(path.c_str(), ii, i, suppressPrompts);
            prepare(importer);
            importer.Run();
        } else if (Is(extension, ".TRN") || Is(extension, ".TRX")) {
            TRNImporter importer(path.c_str(), ii, i, suppressPrompts);
            prepare(importer);
            importer.Run();
        }
    } catch (const tarnwick::RunError& e) {
        MessageBox(nullptr, e.what(), "Import Error", MB_OK | MB_ICONERROR);
        // Passes on the failure the run classified itself, while the handlers below can only
        // report Internal.
        return e.Failure();
    } catch (const std::exception& e) {
        // A failure the run did not classify (the host refused an object,
        // memory ran out).
        MessageBox(nullptr, e.what(), "Import Error", MB_OK | MB_ICONERROR);
        return tarnwick::Error(tarnwick::ErrorKind::Internal, e.what());
    } catch (...) {
        MessageBox(nullptr, "Unknown error.", "Import Error", MB_OK | MB_ICONERROR);
        return tarnwick::Error(tarnwick::ErrorKind::Internal, "Unknown error.");
    }
    // Reached after a finished run, a cancelled dialog or an extension that no branch handles.
    return {};
}

SceneImport* CreateNWN2Import() { return new NWN2Import; }
