// `tarnwick convert IN... -o OUTDIR`: every model, Granny and terrain file
// under the given files and folders to a glTF scene (or, with --to mdb,
// every glTF scene to a model, with the new and edited textures its
// materials use as DDS, as `export` writes them), into OUTDIR with the inputs' folder layout,
// on every core in one process (see batch/BatchConvert.h). Progress and the
// summary go to standard output (--json: the summary as JSON), each failure
// as one line to standard error; it goes on past a failed file and exits 1
// when any failed.
#include "Command.h"

#include "batch/BatchConvert.h"
#include "session/Failure.h"
#include "session/PluginOptions.h"
#include "session/TextureExport.h"
#include "session/UserConfig.h"
#include "common/Environment.h"
#include "common/ClassIDs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Parsing fills one shared instance of this struct, and the callback hands it to RunConvert. That
// plans the jobs, loads the plug-in library once, applies one set of options, runs the jobs and
// reports as JSON or text. The initial values are what an option left off the command line means.
struct ConvertArgs {
    std::vector<std::string> inputs;
    std::string output;
    std::string to = "gltf";
    // Joined to a dot to make the extension given to the plan, so the admitted values must be
    // spelled as extensions: glb becomes ".glb".
    std::string format = "glb";
    int jobs = 0;
    std::vector<std::string> sets;
    bool save = false;
    bool strict = false;
    bool verbose = false;
    bool quiet = false;
    bool json = false;
    std::string textureFolder = "beside";
    bool noTextures = false;
    tarnwick::app::Answer answer = tarnwick::app::Answer::Ask;
};

// The summary as JSON: the counts, then every file with what became of it.
void PrintJson(const tarnwick::app::ConvertPlan& plan, const tarnwick::app::ConvertSummary& summary) {
    using nlohmann::json;
    // Files set aside by the plan never became jobs and so have no outcome; both lists are walked
    // to report them all.
    json files = json::array();
    for (const auto& s : plan.skipped)
        files.push_back({{"source", s.source.string()}, {"status", "skipped"}, {"reason", s.reason}});
    std::size_t noted = 0;
    for (const auto& o : summary.outcomes) {
        // The order of the tests matters: an outcome that is neither ok nor skipped counts as
        // failed. For skipped and failed files alike, the reason is in the error field.
        json f = {{"source", o.job.source.string()}, {"status", o.ok ? "converted" : o.skipped ? "skipped" : "failed"}};
        if (o.ok)
            f["output"] = o.job.output.string();
        else
            f["reason"] = o.error;
        if (!o.warnings.empty())
            f["notes"] = o.warnings;
        // Adds 1 for a converted file with warnings and 0 otherwise. A failed file keeps its notes
        // in its entry but is not counted here.
        noted += o.ok && !o.warnings.empty();
        files.push_back(std::move(f));
    }
    // Each inner pair begins with a string, which makes the JSON library build an object instead
    // of an array. The failed count also takes in errors tied to no outcome: 1 failed file, 2 plan
    // errors and a flush error give 4.
    json out = {{"converted", summary.converted},
                {"skipped", plan.skipped.size() + summary.skipped},
                {"failed", summary.failed + plan.errors.size() + (summary.flushError.empty() ? 0 : 1)},
                {"withNotes", noted},
                {"errors", plan.errors},
                {"files", std::move(files)}};
    if (!summary.flushError.empty())
        out["errors"].push_back(summary.flushError);
    std::printf("%s\n", out.dump(2).c_str());
}

int RunConvert(const ConvertArgs& args) {
    using namespace tarnwick::app;
    // Anything but "mdb" means scenes; the parser has already refused values other than the two
    // known ones.
    const ConvertTarget target = args.to == "mdb" ? ConvertTarget::Model : ConvertTarget::Scene;
    const ConvertPlan plan =
        PlanConversion({args.inputs.begin(), args.inputs.end()}, args.output, target, "." + args.format);
    // Plan errors do not stop the run: the jobs that could be planned are still converted, and the
    // errors turn the exit status to 1 further down.
    for (const auto& e : plan.errors)
        ReportFailure("convert", "", e);

    // One library, one configuration, one set of options for every file.
    PluginRun run(false, args.answer, "convert");
    std::string error;
    // The library must be loaded before options are applied to its plug-in. Failures from here to
    // the conversion return before PrintJson, so even with --json they leave standard output
    // without a document.
    if (!run.Load(&error))
        return ReportFailure("convert", "", error);
    const bool toModel = target == ConvertTarget::Model;
    // The class follows the direction of the work: writing models needs the exporter, while
    // writing scenes reads game files through the importer. The --set names are therefore those of
    // a different plug-in in each direction.
    if (!run.ApplyOptions(toModel ? SCENE_EXPORT_CLASS_ID : SCENE_IMPORT_CLASS_ID,
                          toModel ? NWN2EXPORT_CLASS_ID : NWN2IMPORT_CLASS_ID, toModel ? "exporter" : "importer",
                          args.sets, args.save, &error))
        return ReportFailure("convert", "", error);

    ConvertOptions options;
    options.writeTextures = !args.noTextures;
    // Looked up before any file is converted, so a configuration without an override folder ends
    // the command with nothing written. With "beside", the folder in the options is left as
    // constructed.
    if (toModel && options.writeTextures && args.textureFolder == "override") {
        EnvironmentTable environment;
        if (const auto config = ConfigFileInUse())
            environment = LoadEnvironment(*config);
        options.textureFolder = OverrideFolder(environment);
        if (options.textureFolder.empty())
            return ReportFailure("convert", "",
                                 "--texture-folder override: the configuration names no override folder "
                                 "([Environment] OverridePath, or a TexturePath folder named override; "
                                 "tarnwick setup writes it)");
    }
    options.target = target;
    options.threads = args.jobs;
    options.answer = args.answer;
    options.strict = args.strict;
    // Progress shares standard output with the JSON document and would make it unparsable, so
    // --json silences it too.
    options.quiet = args.quiet || args.json;
    const ConvertSummary summary = RunConversion(plan.jobs, *run.Library(), options);
    if (!summary.flushError.empty())
        ReportFailure("convert", "", summary.flushError);
    // A status, not a count: three failed files still give 1. Skipped files do not affect it.
    const int status = summary.failed || !plan.errors.empty() || !summary.flushError.empty() ? 1 : 0;

    if (args.json) {
        PrintJson(plan, summary);
        // Output is buffered, so a full disk or closed pipe may show only at the flush; that turns
        // a success into 1.
        return std::fflush(stdout) == 0 ? status : 1;
    }
    if (args.quiet)
        return status;
    std::size_t noted = 0;
    for (const auto& o : summary.outcomes)
        noted += o.ok && !o.warnings.empty();
    std::printf("converted %zu", summary.converted);
    if (noted)
        std::printf(" (%zu with notes%s)", noted, args.verbose ? "" : ", see --verbose");
    std::printf(", skipped %zu, failed %zu\n", plan.skipped.size() + summary.skipped,
                summary.failed + plan.errors.size());
    // Skipped files grouped by reason, most first; --verbose names them.
    std::map<std::string, std::vector<std::string>> reasons;
    for (const auto& s : plan.skipped)
        reasons[s.reason].push_back(s.source.string());
    // Grouped with the plan's skips by the reason's exact text, so the same reason from both
    // stages makes one group.
    for (const auto& o : summary.outcomes)
        if (o.skipped)
            reasons[o.error].push_back(o.job.source.string());
    // A map cannot be reordered by the size of its values, hence the copy. It arrives sorted by
    // reason, and the stable sort keeps that order among equals: sizes a=2, b=5, c=2 print as b,
    // a, c.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups(reasons.begin(), reasons.end());
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& [reason, files] : groups) {
        std::printf("  skipped %zu: %s\n", files.size(), reason.c_str());
        if (args.verbose)
            for (const auto& f : files)
                std::printf("    %s\n", f.c_str());
    }
    if (args.verbose)
        for (const auto& o : summary.outcomes)
            for (const auto& w : o.warnings)
                std::printf("  note %s: %s\n", o.job.name.c_str(), w.c_str());
    return std::fflush(stdout) == 0 ? status : 1;
}

void SetupConvert(CLI::App& app, tarnwick::app::CommandResult& result) {
    // The options write into these fields during parsing, after this function has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto args = std::make_shared<ConvertArgs>();
    auto* cmd = app.add_subcommand("convert", "Convert every model, Granny and terrain file under files and folders "
                                              "to glTF scenes (or scenes to models with --to mdb), in parallel");
    cmd->add_option("IN", args->inputs, "Files and folders to convert (folders with everything under them)")
        ->required()
        ->expected(1, -1);
    cmd->add_option("-o,--output", args->output, "The folder to write into; the inputs' layout is kept")->required();
    cmd->add_option("--to", args->to, "What to write: gltf (scenes, the default) or mdb (models)")
        ->check(CLI::IsMember({"gltf", "mdb"}));
    cmd->add_option("--format", args->format, "The scene files' kind: glb (the default) or gltf")
        ->check(CLI::IsMember({"glb", "gltf"}));
    cmd->add_option("-j,--jobs", args->jobs, "Files converted at once (default: every core)")
        ->check(CLI::NonNegativeNumber);
    // Each --set takes exactly one value, so in "--set a=1 models" the word models stays an input.
    // Repeated uses are gathered in order.
    cmd->add_option("--set", args->sets,
                    "Set an importer (or, with --to mdb, exporter) option for this run, "
                    "e.g. --set enableCollision=0 (repeatable)")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_flag("--save", args->save, "Keep the --set values in the configuration file");
    cmd->add_flag("--strict", args->strict, "With --to mdb: a scene the checks find fault with is not written");
    cmd->add_option("--texture-folder", args->textureFolder,
                    "With --to mdb: where new and edited textures go as DDS: beside (each model's folder, the "
                    "default) or override (the user's override folder)")
        ->check(CLI::IsMember({"beside", "override"}));
    cmd->add_flag("--no-textures", args->noTextures, "With --to mdb: write the models only, no textures");
    auto* verbose = cmd->add_flag("-v,--verbose", args->verbose,
                                  "Name every skipped file and every converted file's notes after the summary");
    auto* quiet = cmd->add_flag("-q,--quiet", args->quiet, "Tell failures only (no progress, no summary)");
    auto* json = cmd->add_flag("--json", args->json,
                               "Print the summary as JSON on standard output (every file with its outcome)");
    // Clashing flags are refused while parsing, so RunConvert need not rank them.
    verbose->excludes(quiet)->excludes(json);
    quiet->excludes(json);
    // With neither flag the answer stays Ask; the two exclude each other, so their order cannot
    // matter.
    auto* yes = cmd->add_flag_callback(
        "--yes", [args] { args->answer = tarnwick::app::Answer::Yes; }, "Answer yes to every question");
    auto* no = cmd->add_flag_callback(
        "--no", [args] { args->answer = tarnwick::app::Answer::No; }, "Answer no to every question");
    yes->excludes(no);
    // The result is held by reference and must outlive the parse.
    cmd->callback([args, &result] { result.status = RunConvert(*args); });
}

} // namespace

TARNWICK_COMMAND(convert, SetupConvert)
