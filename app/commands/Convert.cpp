// `tarnwick convert IN... -o OUTDIR`: every model, Granny and terrain file
// under the given files and folders to a glTF scene (or, with --to mdb,
// every glTF scene to a model), into OUTDIR with the inputs' folder layout,
// on every core in one process (see batch/BatchConvert.h). Goes on past a
// failed file; ends with a summary and a non-zero status when any failed.
#include "Command.h"

#include "batch/BatchConvert.h"
#include "session/PluginOptions.h"
#include "common/ClassIDs.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ConvertArgs {
    std::vector<std::string> inputs;
    std::string output;
    std::string to = "gltf";
    std::string format = "glb";
    int jobs = 0;
    std::vector<std::string> sets;
    bool save = false;
    bool strict = false;
    bool verbose = false;
    tarnwick::app::Answer answer = tarnwick::app::Answer::Ask;
};

int RunConvert(const ConvertArgs& args) {
    using namespace tarnwick::app;
    auto fail = [](const std::string& message) {
        std::fprintf(stderr, "tarnwick convert: %s\n", message.c_str());
        return 1;
    };
    const ConvertTarget target = args.to == "mdb" ? ConvertTarget::Model : ConvertTarget::Scene;
    const ConvertPlan plan =
        PlanConversion({args.inputs.begin(), args.inputs.end()}, args.output, target, "." + args.format);
    for (const auto& e : plan.errors)
        std::fprintf(stderr, "tarnwick convert: %s\n", e.c_str());

    // One library, one configuration, one set of options for every file.
    PluginRun run(false, args.answer);
    std::string error;
    if (!run.Load(&error))
        return fail(error);
    const bool toModel = target == ConvertTarget::Model;
    if (!run.ApplyOptions(toModel ? SCENE_EXPORT_CLASS_ID : SCENE_IMPORT_CLASS_ID,
                          toModel ? NWN2EXPORT_CLASS_ID : NWN2IMPORT_CLASS_ID, toModel ? "exporter" : "importer",
                          args.sets, args.save, &error))
        return fail(error);

    ConvertOptions options;
    options.target = target;
    options.threads = args.jobs;
    options.answer = args.answer;
    options.strict = args.strict;
    const ConvertSummary summary = RunConversion(plan.jobs, *run.Library(), options);

    std::size_t warned = 0;
    for (const auto& o : summary.outcomes)
        if (o.ok && !o.warnings.empty())
            ++warned;
    std::printf("converted %zu, skipped %zu, failed %zu", summary.converted, plan.skipped.size() + summary.skipped,
                summary.failed);
    if (warned)
        std::printf(" (%zu with warnings, see --verbose)", warned);
    std::printf("\n");
    // Skipped files, by reason.
    std::map<std::string, std::size_t> reasons;
    for (const auto& s : plan.skipped)
        ++reasons[s.reason.rfind("same output as", 0) == 0 ? s.source.string() + ": " + s.reason : s.reason];
    for (const auto& [reason, count] : reasons)
        std::printf("  skipped %zu: %s\n", count, reason.c_str());
    for (const auto& o : summary.outcomes)
        if (o.skipped)
            std::printf("  skipped %s: %s\n", o.job.name.c_str(), o.error.c_str());
    for (const auto& o : summary.outcomes)
        if (!o.ok && !o.skipped)
            std::printf("  failed %s: %s\n", o.job.name.c_str(), o.error.c_str());
    if (args.verbose)
        for (const auto& o : summary.outcomes)
            for (const auto& w : o.warnings)
                std::printf("  warning %s: %s\n", o.job.name.c_str(), w.c_str());
    if (!summary.flushError.empty())
        std::printf("  failed: %s\n", summary.flushError.c_str());
    std::fflush(stdout);
    return summary.failed || !plan.errors.empty() || !summary.flushError.empty() ? 1 : 0;
}

void SetupConvert(CLI::App& app, tarnwick::app::CommandResult& result) {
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
    cmd->add_option("--set", args->sets,
                    "Set an importer (or, with --to mdb, exporter) option for this run, "
                    "e.g. --set enableCollision=0 (repeatable)")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
    cmd->add_flag("--save", args->save, "Keep the --set values in the configuration file");
    cmd->add_flag("--strict", args->strict, "With --to mdb: a scene the checks find fault with is not written");
    cmd->add_flag("-v,--verbose", args->verbose, "List every file's warnings after the summary");
    cmd->add_flag_callback(
        "--yes", [args] { args->answer = tarnwick::app::Answer::Yes; }, "Answer yes to every question");
    cmd->add_flag_callback(
        "--no", [args] { args->answer = tarnwick::app::Answer::No; }, "Answer no to every question");
    cmd->callback([args, &result] { result.status = RunConvert(*args); });
}

} // namespace

TARNWICK_COMMAND(convert, SetupConvert)
