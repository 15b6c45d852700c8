// Whole folders converted in one process: every model, Granny and terrain
// file under the given files and folders to a glTF scene, or every glTF
// scene to a model, into an output folder that mirrors the inputs' layout,
// on several threads at once.
//
// Threads. Each conversion runs on a worker thread with a scene, a host UI
// and an undo system of its own (the host keeps these per thread), through
// the one plug-in library the process loaded. What the plug-ins keep for a
// run (the [Environment] table, the root-bone answer, the texts their
// options hand out, the configuration writes a run batches, the exporter's
// options dialog) is kept per thread or per run as well, so imports and
// exports run side by side.
#pragma once

#include "session/PluginLoader.h"
#include "session/TerminalUI.h"
#include "format/Error.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::app {

enum class ConvertTarget { Scene, Model };

struct ConvertJob {
    std::filesystem::path source;
    std::filesystem::path output;
    std::string name; // the source as the user sees it (relative to its input folder)
};

struct ConvertSkip {
    std::filesystem::path source;
    std::string reason;
};

struct ConvertPlan {
    std::vector<ConvertJob> jobs;
    std::vector<ConvertSkip> skipped;
    std::vector<std::string> errors; // "INPUT: what" for inputs that do not exist or cannot be read
};

// The jobs for `inputs` into `outputFolder`: a file given by name goes into
// the output folder itself, the files under a folder keep their place
// relative to it. Scenes get `sceneExtension` (".glb" or ".gltf"), models
// ".mdb". Files of other kinds are skipped. Files that would write the same
// output (X.mdb and X.gr2 both X.glb) keep their own extension in the
// output's name instead (X.mdb.glb, X.gr2.glb); a file whose output is
// still an earlier one's but for case is skipped.
ConvertPlan PlanConversion(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputFolder,
                           ConvertTarget target, const std::string& sceneExtension);

struct ConvertOptions {
    ConvertTarget target = ConvertTarget::Scene;
    int threads = 0;               // 0: every core
    Answer answer = Answer::Ask;   // the plug-ins' questions (Ask: their default)
    bool strict = false;           // a scene's check warnings fail its export
    std::filesystem::path library; // empty: Tarnwick.dlu beside the program
    std::FILE* out = stdout;       // per-file progress lines (not on a terminal)
    std::FILE* err = stderr;       // the progress bar and the failures, one line each
    int errIsTerminal = -1;        // -1 asks isatty
    bool quiet = false;            // failures only: no bar and no progress lines
    // With Model: the new and edited textures each scene's materials use
    // are written as DDS, as `tarnwick export` writes them (see
    // session/TextureExport.h), into textureFolder, or beside each model
    // when it is empty.
    bool writeTextures = true;
    std::filesystem::path textureFolder;
};

struct ConvertOutcome {
    ConvertJob job;
    bool ok = false;
    bool skipped = false;              // not converted, and rightly so (error says why)
    std::string error;                 // why it failed, or was skipped (naming no temporary file)
    std::vector<std::string> warnings; // notes: what was read or written approximately
    tarnwick::Error failure;           // the same with its kind and place (success when converted)
};

struct ConvertSummary {
    std::vector<ConvertOutcome> outcomes; // in job order
    std::size_t converted = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    // Set when the outputs, all written, could not be flushed to disk at
    // the end of the run.
    std::string flushError;
};

// Why a file is skipped when its terrain file holds no tiles.
inline constexpr const char* kNoTerrainTiles = "no terrain tiles";

// Runs the jobs with the plug-in library already loaded into the host
// (options already set): shows progress, tells each failure as it happens
// ("tarnwick convert: FILE: what happened" on `err`), goes on past a failed
// file and returns what each gave.
ConvertSummary RunConversion(const std::vector<ConvertJob>& jobs, const PluginLibrary& library,
                             const ConvertOptions& options);

} // namespace tarnwick::app
