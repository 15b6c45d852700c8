// Importing a skinned creature: the model without bones, with its
// skeleton (found beside it, converted, bones made and bound), and with its
// skeleton and its animations, each into a fresh scene. The goal: with the
// skeleton and animations at most 3 times the time without bones.
#include "TestSupport.h"

#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "common/ParamBlocks.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

void SetOption(ParamID id, int value) { ImportParamBlockDesc().ClassParams()->SetValue(id, 0, value); }
void SetOption(ParamID id, float value) { ImportParamBlockDesc().ClassParams()->SetValue(id, 0, value); }

// Range 0: without bones; 1: with the skeleton; 2: with the skeleton and
// the creature's animation files (its idle and a model file of the idle,
// with a skeleton and no animation); 3: with the skeleton and three
// animations. The corpus holds one animation of this creature, so the
// three are its idle file imported three times, as three files of that
// size would be (each clears the keys of the one before and adds a clip).
void BM_ImportCreature(benchmark::State& state) {
    const auto dir = CorpusDir();
    if (!dir) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    // The creature's files are imported from a private copy: importing a
    // Granny file writes .smd and .dat files beside it, which must not land
    // in the corpus.
    ScratchDir scratch;
    const auto folder = scratch.path();
    for (const char* name : {"c_reebeholder_cl_body01.mdb", "c_reebeholder_skel.gr2", "c_reebeholder_idle.gr2",
                             "c_reebeholder_una_idlem.gr2"})
        std::filesystem::copy_file(*dir / "skinned" / name, folder / name);
    std::vector<std::string> files{(folder / "c_reebeholder_cl_body01.mdb").string()};
    if (state.range(0) == 2)
        for (const char* animation : {"c_reebeholder_idle.gr2", "c_reebeholder_una_idlem.gr2"})
            files.push_back((folder / animation).string());
    if (state.range(0) == 3)
        files.insert(files.end(), 3, (folder / "c_reebeholder_idle.gr2").string());
    SetOption(ImportParam::enableBones, state.range(0) == 0 ? 0 : 1);
    SetOption(ImportParam::enableScale, 1);
    SetOption(ImportParam::scaleFactor, 100.0f);
    DefaultUI ui;
    ScopedHostUI useUI(&ui);
    int64_t nodes = 0, clips = 0;
    for (auto _ : state) {
        Scene scene;
        ScopedActiveScene active(scene);
        NWN2Import importer;
        for (const auto& file : files)
            importer.DoImport(file.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
        nodes = scene.NodeCount();
        clips = static_cast<int64_t>(scene.AnimationClips().size());
        benchmark::DoNotOptimize(nodes);
    }
    // The root-bone question of each animation file is answered with its
    // default; an error box means the run failed.
    for (const auto& m : ui.messages)
        if (m.caption == "Import Error")
            state.SkipWithError(m.text.c_str());
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["clips"] = static_cast<double>(clips);
    SetOption(ImportParam::enableBones, 1);
}
BENCHMARK(BM_ImportCreature)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
