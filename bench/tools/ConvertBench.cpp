// Whole folders: `tarnwick convert` of the corpus models in one process
// with N threads, against one `tarnwick import` process per model with N
// processes running at once (the same cores busy); and the way back,
// `tarnwick convert --to mdb` of those models' scenes in one process with N
// threads against one `tarnwick export` process per scene. Wall-clock
// time; the counter "files/s" is the files converted per second.
//
//   tw_convert_bench --benchmark_filter=Convert
//
// All write into a scratch folder; the per-user configuration folder is a
// scratch one as well, so all read the same (default) configuration. The
// scenes are made once, by a convert run of the corpus models, before the
// first model benchmark.
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path Program() { return BinaryDir() / "bin" / "tarnwick"; }

void BM_ConvertOneProcess(benchmark::State& state) {
    const auto corpus = CorpusDir();
    const auto models = CorpusFiles("mdb", ".mdb");
    if (!corpus || models.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    ScratchDir dir;
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " +
                            Q(*corpus / "mdb") + " -o " + Q(dir / "out") + " -j " + std::to_string(state.range(0)) +
                            " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("tarnwick convert failed");
            return;
        }
    state.counters["files/s"] =
        benchmark::Counter(double(models.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProcessPerFile(benchmark::State& state) {
    const auto models = CorpusFiles("mdb", ".mdb");
    if (models.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    ScratchDir dir;
    // The list of models, one a line, for xargs to start one import each,
    // N at a time.
    {
        std::ofstream list(dir / "models.txt");
        for (const auto& m : models)
            list << m.string() << "\n";
        std::ofstream one(dir / "import-one.sh");
        one << "exec " << Q(Program()) << " import \"$1\" -o \"$(basename \"$1\").glb\" >/dev/null 2>&1\n";
    }
    fs::create_directories(dir / "out");
    const std::string cmd = "cd " + Q(dir / "out") + " && TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " xargs -d '\\n' -P " +
                            std::to_string(state.range(0)) + " -n 1 sh " + Q(dir / "import-one.sh") + " < " +
                            Q(dir / "models.txt");
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("tarnwick import failed");
            return;
        }
    state.counters["files/s"] =
        benchmark::Counter(double(models.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The corpus models as .glb scenes, made once for every model benchmark;
// empty when they could not be made.
struct SceneFolder {
    ScratchDir dir;
    std::vector<fs::path> scenes;
};

const SceneFolder& Scenes() {
    static SceneFolder folder;
    static bool made = false;
    if (made)
        return folder;
    made = true;
    const auto corpus = CorpusDir();
    if (!corpus)
        return folder;
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(folder.dir / "cfg") + " " + Q(Program()) + " convert " +
                            Q(*corpus / "mdb") + " -o " + Q(folder.dir / "scenes") + " --yes >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return folder;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder.dir / "scenes", ec))
        if (e.path().extension() == ".glb")
            folder.scenes.push_back(e.path());
    return folder;
}

void BM_ConvertModelsOneProcess(benchmark::State& state) {
    const SceneFolder& in = Scenes();
    if (in.scenes.empty()) {
        state.SkipWithError("no scenes made from the game-file corpus: set TARNWICK_CORPUS");
        return;
    }
    ScratchDir dir;
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " +
                            Q(in.dir / "scenes") + " -o " + Q(dir / "out") + " --to mdb -j " +
                            std::to_string(state.range(0)) + " >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("tarnwick convert --to mdb failed");
            return;
        }
    state.counters["files/s"] =
        benchmark::Counter(double(in.scenes.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExportProcessPerFile(benchmark::State& state) {
    const SceneFolder& in = Scenes();
    if (in.scenes.empty()) {
        state.SkipWithError("no scenes made from the game-file corpus: set TARNWICK_CORPUS");
        return;
    }
    ScratchDir dir;
    {
        std::ofstream list(dir / "scenes.txt");
        for (const auto& s : in.scenes)
            list << s.string() << "\n";
        std::ofstream one(dir / "export-one.sh");
        one << "exec " << Q(Program()) << " export \"$1\" -o \"$(basename \"$1\" .glb).mdb\" >/dev/null 2>&1\n";
    }
    fs::create_directories(dir / "out");
    const std::string cmd = "cd " + Q(dir / "out") + " && TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " xargs -d '\\n' -P " +
                            std::to_string(state.range(0)) + " -n 1 sh " + Q(dir / "export-one.sh") + " < " +
                            Q(dir / "scenes.txt");
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("tarnwick export failed");
            return;
        }
    state.counters["files/s"] =
        benchmark::Counter(double(in.scenes.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Threads(benchmark::internal::Benchmark* b) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int n = 1; n < cores; n *= 2)
        b->Arg(n);
    b->Arg(cores);
}

} // namespace

BENCHMARK(BM_ConvertOneProcess)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessPerFile)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertModelsOneProcess)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportProcessPerFile)->Apply(Threads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
