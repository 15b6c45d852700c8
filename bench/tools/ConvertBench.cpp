// Whole folders: `tarnwick convert` of the corpus models in one process
// with N threads, against one `tarnwick import` process per model with N
// processes running at once (the same cores busy); and the way back,
// `tarnwick convert --to mdb` of those models' scenes in one process with N
// threads against one `tarnwick export` process per scene. Wall-clock
// time; the counter "files/s" is the files converted per second.
//
//   tw_convert_bench --benchmark_filter=Convert
//
// The second argument is how many copies of the corpus the folder holds:
// 1 is the corpus itself (91 models, whose largest takes a tenth of the
// whole on one thread, so it bounds what many threads can gain), 8 is a
// mod folder of 728 models (copies of the corpus files, in 8 subfolders).
//
// All write into a scratch folder (under $TMPDIR: TMPDIR=/dev/shm takes
// the disk out of the figures); the per-user configuration folder is a
// scratch one as well, so all read the same (default) configuration. The
// scenes are made once, by a convert run of the corpus models, before the
// first scene benchmark.
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <thread>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

fs::path Program() { return BinaryDir() / "bin" / "tarnwick"; }

// The folder to convert with `copies` copies of the corpus models: the
// corpus folder itself for one, else copyK/NAME copies of its files.
fs::path ModelFolder(const ScratchDir& dir, int copies, std::vector<fs::path>& models) {
    models = CorpusFiles("mdb", ".mdb");
    // Absolute: the per-file runs start in the scratch folder, and the
    // corpus may be named relative to where the benchmark started.
    for (auto& m : models)
        m = fs::absolute(m);
    if (models.empty() || copies <= 1)
        return models.empty() ? fs::path() : models.front().parent_path();
    const fs::path folder = dir / "mod";
    std::vector<fs::path> linked;
    for (int k = 1; k <= copies; ++k) {
        const fs::path sub = folder / ("copy" + std::to_string(k));
        fs::create_directories(sub);
        for (const auto& m : models) {
            fs::copy_file(m, sub / m.filename());
            linked.push_back(sub / m.filename());
        }
    }
    models = std::move(linked);
    return folder;
}

// The per-user configuration both sides read: made by a first run (of an
// empty folder), then left a second and a half to settle, as a user's
// configuration is older than the run (one changed within the last second
// is read afresh at every lookup, since an edit in place within the file
// system's clock tick would not show in its times).
bool PrepareConfig(const ScratchDir& dir) {
    fs::create_directories(dir / "empty");
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " + Q(dir / "empty") +
                            " -o " + Q(dir / "empty-out") + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !fs::exists(dir / "cfg" / "Tarnwick.ini"))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return true;
}

// Runs `cmd` once per iteration (a failure ends the benchmark with
// `failure`) and counts `files` converted per run.
void TimeCommand(benchmark::State& state, const std::string& cmd, std::size_t files, const char* failure) {
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError(failure);
            return;
        }
    state.counters["files/s"] =
        benchmark::Counter(double(files) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The scratch folder's models (see ModelFolder) and configuration; false,
// with the benchmark skipped, when either cannot be made.
bool PrepareModels(benchmark::State& state, const ScratchDir& dir, fs::path& folder, std::vector<fs::path>& models) {
    folder = ModelFolder(dir, int(state.range(1)), models);
    if (models.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return false;
    }
    if (!PrepareConfig(dir)) {
        state.SkipWithError("the first tarnwick run failed");
        return false;
    }
    return true;
}

// One `tarnwick COMMAND FILE -o OUT` process per file, N at a time (xargs),
// in the scratch folder's out/; `output` is the shell text of the output's
// name for the file "$1".
std::string ProcessPerFileCommand(const ScratchDir& dir, const std::vector<fs::path>& files, const std::string& command,
                                  const std::string& output, int processes) {
    {
        std::ofstream list(dir / "files.txt");
        for (const auto& f : files)
            list << f.string() << "\n";
        std::ofstream one(dir / "one.sh");
        one << "exec " << Q(Program()) << " " << command << " \"$1\" -o \"" << output << "\" >/dev/null 2>&1\n";
    }
    fs::create_directories(dir / "out");
    return "cd " + Q(dir / "out") + " && TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " xargs -d '\\n' -P " +
           std::to_string(processes) + " -n 1 sh " + Q(dir / "one.sh") + " < " + Q(dir / "files.txt");
}

void BM_ConvertOneProcess(benchmark::State& state) {
    ScratchDir dir;
    fs::path folder;
    std::vector<fs::path> models;
    if (!PrepareModels(state, dir, folder, models))
        return;
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " + Q(folder) +
                            " -o " + Q(dir / "out") + " -j " + std::to_string(state.range(0)) + " >/dev/null 2>&1";
    TimeCommand(state, cmd, models.size(), "tarnwick convert failed");
}

// The machine's own ceiling for this work: the same models split into N
// slices, converted by N independent `tarnwick convert -j 1` processes at
// once (nothing shared between them but the machine). One process with N
// threads that takes as long scales as well as the machine lets it.
void BM_SlicesInProcesses(benchmark::State& state) {
    ScratchDir dir;
    fs::path folder;
    std::vector<fs::path> models;
    if (!PrepareModels(state, dir, folder, models))
        return;
    const int slices = int(state.range(0));
    std::string cmd = "export TARNWICK_PLUGCFG=" + Q(dir / "cfg") + "; ";
    for (std::size_t i = 0; i < models.size(); ++i) {
        const fs::path slice = dir / "slices" / ("s" + std::to_string(int(i) % slices));
        fs::create_directories(slice);
        const std::string name = models[i].parent_path().filename().string() + "-" + models[i].filename().string();
        fs::copy_file(models[i], slice / name);
    }
    for (int k = 0; k < slices; ++k)
        cmd += Q(Program()) + " convert " + Q(dir / "slices" / ("s" + std::to_string(k))) + " -o " +
               Q(dir / "out" / ("s" + std::to_string(k))) + " -j 1 >/dev/null 2>&1 & ";
    cmd += "wait";
    TimeCommand(state, cmd, models.size(), "tarnwick convert failed");
}

// The one-minute load average of the machine (-1 when not known).
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Scaling in one run: each iteration converts the same models with one
// thread, then with 2, 4 and 8 threads in one process and in as many
// `tarnwick convert -j 1` processes over slices of the same models (which
// of the two goes first alternates from one iteration to the next), so
// that the figures of an iteration meet the same load. A first round, not
// counted, warms the page cache and makes every output; with "replace" 1
// all the counted runs replace files that exist (re-converting a folder),
// with 0 each counted run writes into an emptied output folder (a first
// conversion; the emptying is not timed). Per iteration: the share of
// linear scaling N threads reach (the one-thread time over N times theirs)
// and the processes' time over the threads'. The counters are medians over
// the iterations: "scaling_N" (the goal is at least 0.8), "vs_processes_N"
// (the goal is at least 1: never slower than processes), and
// "cpu_vs_processes_N", the processes' processor time (user and system,
// every process they started) over the threads': below 1 the threads spend
// more processor time on the same work (contention), whatever the load.
// "cpus_N" is how many processors the N threads kept busy on average (their
// processor time over their wall time): where the scheduler shares the
// machine between sessions (Linux's autogroups) rather than threads, a
// busy machine gives the benchmark's session a few processors however many
// threads or processes it runs, and scaling_N is bounded by cpus_N / N
// (cpus_1: what the one-thread run got).
// "load_before" and "load_after" are the machine's one-minute load average
// at the start and at the end.
void BM_ConvertScaling(benchmark::State& state) {
    ScratchDir dir;
    fs::path folder;
    std::vector<fs::path> models;
    if (!PrepareModels(state, dir, folder, models))
        return;
    const std::string cfg = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " ";
    auto threads = [&](int n) {
        return cfg + Q(Program()) + " convert " + Q(folder) + " -o " + Q(dir / ("out" + std::to_string(n))) + " -j " +
               std::to_string(n) + " >/dev/null 2>&1";
    };
    const std::vector<int> counts{2, 4, 8};
    std::vector<std::string> sliced;
    for (int n : counts) {
        std::string cmd = "export " + cfg + "; ";
        for (std::size_t i = 0; i < models.size(); ++i) {
            const fs::path slice = dir / ("slices" + std::to_string(n)) / ("s" + std::to_string(int(i) % n));
            fs::create_directories(slice);
            const std::string name = models[i].parent_path().filename().string() + "-" + models[i].filename().string();
            fs::copy_file(models[i], slice / name);
        }
        for (int k = 0; k < n; ++k)
            cmd += Q(Program()) + " convert " + Q(dir / ("slices" + std::to_string(n)) / ("s" + std::to_string(k))) +
                   " -o " + Q(dir / ("sliced" + std::to_string(n)) / ("s" + std::to_string(k))) +
                   " -j 1 >/dev/null 2>&1 & ";
        sliced.push_back(cmd + "wait");
    }
    using Clock = std::chrono::steady_clock;
    struct Cost {
        double wall = 0, cpu = 0;
    };
    auto childCpu = [] {
        rusage r{};
        getrusage(RUSAGE_CHILDREN, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + 1e-6 * double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    const bool replace = state.range(2) != 0;
    auto timed = [&](const std::string& cmd, Cost& cost) {
        if (!replace) {
            std::error_code ec;
            fs::remove_all(dir / "out1", ec);
            for (int n : counts) {
                fs::remove_all(dir / ("out" + std::to_string(n)), ec);
                fs::remove_all(dir / ("sliced" + std::to_string(n)), ec);
            }
        }
        const double cpu = childCpu();
        const auto start = Clock::now();
        const bool ok = std::system(cmd.c_str()) == 0;
        cost.wall = std::chrono::duration<double>(Clock::now() - start).count();
        cost.cpu = childCpu() - cpu;
        return ok;
    };
    const double loadBefore = LoadAverage();
    bool ok = true;
    {
        Cost ignored;
        ok = timed(threads(1), ignored);
        for (std::size_t c = 0; ok && c < counts.size(); ++c)
            ok = timed(threads(counts[c]), ignored) && timed(sliced[c], ignored);
    }
    std::vector<double> one, cpusOne;
    std::vector<std::vector<double>> scaling(counts.size()), vsProcesses(counts.size()), cpuVsProcesses(counts.size()),
        cpus(counts.size());
    bool threadsFirst = true;
    for (auto _ : state) {
        Cost single;
        ok = ok && timed(threads(1), single);
        for (std::size_t c = 0; ok && c < counts.size(); ++c) {
            Cost inThreads, inProcesses;
            ok = threadsFirst ? timed(threads(counts[c]), inThreads) && timed(sliced[c], inProcesses)
                              : timed(sliced[c], inProcesses) && timed(threads(counts[c]), inThreads);
            scaling[c].push_back(single.wall / (counts[c] * inThreads.wall));
            vsProcesses[c].push_back(inProcesses.wall / inThreads.wall);
            cpuVsProcesses[c].push_back(inProcesses.cpu / inThreads.cpu);
            cpus[c].push_back(inThreads.cpu / inThreads.wall);
        }
        if (!ok) {
            state.SkipWithError("tarnwick convert failed");
            return;
        }
        one.push_back(single.wall);
        cpusOne.push_back(single.cpu / single.wall);
        threadsFirst = !threadsFirst;
    }
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const std::string n = std::to_string(counts[c]);
        state.counters["scaling_" + n] = Median(scaling[c]);
        state.counters["vs_processes_" + n] = Median(vsProcesses[c]);
        state.counters["cpu_vs_processes_" + n] = Median(cpuVsProcesses[c]);
        state.counters["cpus_" + n] = Median(cpus[c]);
    }
    state.counters["one_thread_s"] = Median(one);
    state.counters["cpus_1"] = Median(cpusOne);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = LoadAverage();
}

// A Granny folder of animations whose skeletons are not in it: `copies`
// copies of the corpus animation files (copyK/NAME), which convert skips
// for their missing skeletons, all but the one that carries a skeleton of
// its own. One `tarnwick convert -j 1`; "files/s" counts the files.
void BM_ConvertLoneAnimations(benchmark::State& state) {
    ScratchDir dir;
    std::vector<fs::path> animations;
    for (const char* sub : {"gr2", "skinned"})
        for (const auto& f : CorpusFiles(sub, ".gr2"))
            if (f.stem().string().find("skel") == std::string::npos && f.stem() != "PLC_MC_CHANDL02")
                animations.push_back(fs::absolute(f));
    if (animations.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    const int copies = int(state.range(0));
    for (int k = 1; k <= copies; ++k) {
        const fs::path sub = dir / "lone" / ("copy" + std::to_string(k));
        fs::create_directories(sub);
        for (const auto& a : animations)
            fs::copy_file(a, sub / a.filename());
    }
    if (!PrepareConfig(dir)) {
        state.SkipWithError("the first tarnwick run failed");
        return;
    }
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " + Q(dir / "lone") +
                            " -o " + Q(dir / "out") + " -j 1 >/dev/null 2>&1";
    TimeCommand(state, cmd, animations.size() * std::size_t(copies), "tarnwick convert failed");
}

void BM_ProcessPerFile(benchmark::State& state) {
    ScratchDir dir;
    fs::path folder;
    std::vector<fs::path> models;
    if (!PrepareModels(state, dir, folder, models))
        return;
    // Named after the copy's folder and the model, as convert mirrors them.
    const std::string cmd = ProcessPerFileCommand(
        dir, models, "import", "$(basename \"$(dirname \"$1\")\")-$(basename \"$1\").glb", int(state.range(0)));
    TimeCommand(state, cmd, models.size(), "tarnwick import failed");
}

// The corpus models as .glb scenes, made once for every scene benchmark;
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

// The scenes and the scratch folder's configuration; false, with the
// benchmark skipped, when either cannot be made.
bool PrepareScenes(benchmark::State& state, const ScratchDir& dir, const SceneFolder*& in) {
    in = &Scenes();
    if (in->scenes.empty()) {
        state.SkipWithError("no scenes made from the game-file corpus: set TARNWICK_CORPUS");
        return false;
    }
    if (!PrepareConfig(dir)) {
        state.SkipWithError("the first tarnwick run failed");
        return false;
    }
    return true;
}

void BM_ConvertModelsOneProcess(benchmark::State& state) {
    ScratchDir dir;
    const SceneFolder* in = nullptr;
    if (!PrepareScenes(state, dir, in))
        return;
    const std::string cmd = "TARNWICK_PLUGCFG=" + Q(dir / "cfg") + " " + Q(Program()) + " convert " +
                            Q(in->dir / "scenes") + " -o " + Q(dir / "out") + " --to mdb -j " +
                            std::to_string(state.range(0)) + " >/dev/null 2>&1";
    TimeCommand(state, cmd, in->scenes.size(), "tarnwick convert --to mdb failed");
}

void BM_ExportProcessPerFile(benchmark::State& state) {
    ScratchDir dir;
    const SceneFolder* in = nullptr;
    if (!PrepareScenes(state, dir, in))
        return;
    const std::string cmd =
        ProcessPerFileCommand(dir, in->scenes, "export", "$(basename \"$1\" .glb).mdb", int(state.range(0)));
    TimeCommand(state, cmd, in->scenes.size(), "tarnwick export failed");
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int n = 1; n < cores; n *= 2)
        b->Arg(n);
    b->Arg(cores);
}

void Threads(benchmark::internal::Benchmark* b) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int copies : {1, 8}) {
        for (int n = 1; n < cores; n *= 2)
            b->Args({n, copies});
        b->Args({cores, copies});
    }
}

} // namespace

BENCHMARK(BM_ConvertOneProcess)
    ->Apply(Threads)
    ->ArgNames({"threads", "copies"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SlicesInProcesses)
    ->Apply(Threads)
    ->ArgNames({"processes", "copies"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertScaling)
    ->Args({8, 8, 1})
    ->Args({8, 8, 0})
    ->ArgNames({"up_to_threads", "copies", "replace"})
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertLoneAnimations)->Arg(60)->ArgName("copies")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessPerFile)
    ->Apply(Threads)
    ->ArgNames({"threads", "copies"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ConvertModelsOneProcess)
    ->Apply(ThreadCounts)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ExportProcessPerFile)
    ->Apply(ThreadCounts)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
