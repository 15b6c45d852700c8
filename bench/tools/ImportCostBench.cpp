// What one `tarnwick import` process costs, as ratios taken in the same
// run (each iteration runs every process it compares, one after another,
// so that all meet the same load on the machine):
//
//  - BM_FixedCost: an empty model (a container with no packets) against
//    the corpus's median model, and the peak memory of the empty import and
//    of the largest model's. "empty_share" is the empty import's time over
//    the median model's (what of a small model's import is fixed cost);
//    "largest_over_empty_per_byte" is the largest model's peak above the
//    empty import's, per byte of its MDB (the goal is at most 6).
//
// Beside each wall-clock ratio, the same of processor time (user and
// system, "_cpu"), which a busy machine disturbs less.
//  - BM_ImportAgainstAssimp: one model to .glb against assimp converting
//    that same .glb to .glb. "whole" is assimp's time over ours for the
//    whole processes; "own_work" the same less each program's start-up (an
//    empty import, assimp converting an empty scene). The goal is at least
//    1.5 for both. The empty runs' processor times are given too.
//    Skipped without assimp (Debian's assimp-utils).
//  - BM_ImportGrowth: the import's own work (processor time less an empty
//    import's) per kB of MDB for the model at three quarters of the
//    corpus's sizes and for the largest (about 6.6 times its size).
//    "growth" is the largest's cost per byte over the smaller's: 1 when
//    the cost grows linearly with the model, above when faster.
//  - BM_CreatureAgainstRigid: a creature (its skinned model, its skeleton
//    and its animations: the corpus holds two for each creature) against
//    the same model alone, whose mesh then comes without bones. "ratio" is
//    the creature's time over the model's (the goal is at most 2.5).
//
// Every run reads the same (default) configuration, made in a scratch
// folder; outputs go to a scratch folder too.
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

fs::path Program() { return BinaryDir() / "bin" / "tarnwick"; }

struct ProcessCost {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time
    double peakBytes = 0;  // the process's peak resident memory
};

// Runs `argv` with its output thrown away and `cfg` as the configuration
// folder; its wall-clock time and peak memory.
ProcessCost Run(const std::vector<std::string>& argv, const fs::path& cfg) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TARNWICK_PLUGCFG=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("TARNWICK_PLUGCFG=" + cfg.string());
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ProcessCost cost;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return cost;
    int status = 0;
    struct rusage usage {};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.peakBytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    auto secondsOf = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    cost.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

std::vector<std::string> Import(const std::vector<fs::path>& inputs, const fs::path& output) {
    std::vector<std::string> argv{Program().string(), "import"};
    for (const auto& i : inputs)
        argv.push_back(i.string());
    argv.insert(argv.end(), {"-o", output.string(), "--no"});
    return argv;
}

// The scratch folder's configuration, made by a first run; false when that
// run failed.
bool PrepareConfig(const ScratchDir& dir, const fs::path& empty) {
    return Run(Import({empty}, dir / "first.glb"), dir / "cfg").ok && fs::exists(dir / "cfg" / "Tarnwick.ini");
}

// An MDB container holding no packets.
fs::path WriteEmptyModel(const ScratchDir& dir) {
    const fs::path path = dir / "empty.mdb";
    std::ofstream out(path, std::ios::binary);
    const unsigned char header[12] = {'N', 'W', 'N', '2', 1, 0, 12, 0, 0, 0, 0, 0};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    return path;
}

// Times `runs` in turn, `state.iterations()` times; false (benchmark
// skipped) when one fails. Returns the mean wall-clock and processor time
// and the highest peak of each.
struct Costs {
    std::vector<double> seconds, cpu, peaks;
};
bool TimeInTurn(benchmark::State& state, const std::vector<std::vector<std::string>>& runs, const fs::path& cfg,
                Costs& costs) {
    std::vector<double>& seconds = costs.seconds;
    std::vector<double>& peaks = costs.peaks;
    seconds.assign(runs.size(), 0);
    costs.cpu.assign(runs.size(), 0);
    peaks.assign(runs.size(), 0);
    for (auto _ : state)
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const ProcessCost c = Run(runs[i], cfg);
            if (!c.ok) {
                state.SkipWithError(("failed: " + runs[i][0] + " " + runs[i][1]).c_str());
                return false;
            }
            seconds[i] += c.seconds;
            costs.cpu[i] += c.cpuSeconds;
            peaks[i] = std::max(peaks[i], c.peakBytes);
        }
    for (double& s : seconds)
        s /= static_cast<double>(state.iterations());
    for (double& s : costs.cpu)
        s /= static_cast<double>(state.iterations());
    return true;
}

std::vector<fs::path> ModelsBySize() {
    auto models = CorpusFiles("mdb", ".mdb");
    std::sort(models.begin(), models.end(),
              [](const fs::path& a, const fs::path& b) { return fs::file_size(a) < fs::file_size(b); });
    return models;
}

void BM_FixedCost(benchmark::State& state) {
    const auto models = ModelsBySize();
    if (models.empty())
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    ScratchDir dir;
    const fs::path empty = WriteEmptyModel(dir);
    if (!PrepareConfig(dir, empty))
        return state.SkipWithError("the first tarnwick run failed");
    const fs::path median = models[models.size() / 2], largest = models.back();
    Costs c;
    if (!TimeInTurn(state,
                    {Import({empty}, dir / "e.glb"), Import({median}, dir / "m.glb"), Import({largest}, dir / "l.glb")},
                    dir / "cfg", c))
        return;
    const auto &t = c.seconds, &peak = c.peaks;
    state.counters["empty_ms"] = t[0] * 1e3;
    state.counters["empty_cpu_ms"] = c.cpu[0] * 1e3;
    state.counters["empty_share_cpu"] = c.cpu[0] / c.cpu[1];
    state.counters["median_ms"] = t[1] * 1e3;
    state.counters["empty_share"] = t[0] / t[1];
    state.counters["empty_peak_MB"] = peak[0] / 1e6;
    state.counters["largest_peak_MB"] = peak[2] / 1e6;
    state.counters["largest_over_empty_per_byte"] = (peak[2] - peak[0]) / static_cast<double>(fs::file_size(largest));
}
BENCHMARK(BM_FixedCost)->Unit(benchmark::kMillisecond)->UseRealTime();

// The programs that read and write glTF through assimp, when installed.
fs::path Assimp() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"})
        if (fs::exists(fs::path(dir) / "assimp"))
            return fs::path(dir) / "assimp";
    return {};
}

void BM_ImportAgainstAssimp(benchmark::State& state) {
    const auto models = ModelsBySize();
    if (models.empty())
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    const fs::path assimp = Assimp();
    if (assimp.empty())
        return state.SkipWithError("assimp not installed (assimp-utils)");
    ScratchDir dir;
    const fs::path empty = WriteEmptyModel(dir);
    if (!PrepareConfig(dir, empty))
        return state.SkipWithError("the first tarnwick run failed");
    // The median model, and the empty scene, as our .glb: what assimp reads.
    const fs::path model = models[models.size() / 2];
    if (!Run(Import({model}, dir / "model.glb"), dir / "cfg").ok ||
        !Run(Import({empty}, dir / "empty.glb"), dir / "cfg").ok)
        return state.SkipWithError("tarnwick import failed");
    auto convert = [&](const char* in, const char* out) {
        return std::vector<std::string>{assimp.string(), "export", (dir / in).string(), (dir / out).string(), "-fglb2"};
    };
    Costs c;
    if (!TimeInTurn(state,
                    {Import({empty}, dir / "e.glb"), Import({model}, dir / "m.glb"), convert("empty.glb", "ae.glb"),
                     convert("model.glb", "am.glb")},
                    dir / "cfg", c))
        return;
    const auto& t = c.seconds;
    state.counters["whole_cpu"] = c.cpu[3] / c.cpu[1];
    state.counters["own_work_cpu"] = (c.cpu[3] - c.cpu[2]) / std::max(c.cpu[1] - c.cpu[0], 1e-9);
    state.counters["tarnwick_ms"] = t[1] * 1e3;
    state.counters["assimp_ms"] = t[3] * 1e3;
    // Each program's start-up alone (an empty scene), by processor time:
    // what "whole" cannot go below.
    state.counters["tarnwick_empty_cpu_ms"] = c.cpu[0] * 1e3;
    state.counters["assimp_empty_cpu_ms"] = c.cpu[2] * 1e3;
    state.counters["whole"] = t[3] / t[1];
    state.counters["own_work"] = (t[3] - t[2]) / std::max(t[1] - t[0], 1e-9);
}
BENCHMARK(BM_ImportAgainstAssimp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportGrowth(benchmark::State& state) {
    const auto models = ModelsBySize();
    if (models.size() < 4)
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    ScratchDir dir;
    const fs::path empty = WriteEmptyModel(dir);
    if (!PrepareConfig(dir, empty))
        return state.SkipWithError("the first tarnwick run failed");
    const fs::path smaller = models[models.size() * 3 / 4], largest = models.back();
    Costs c;
    if (!TimeInTurn(
            state, {Import({empty}, dir / "e.glb"), Import({smaller}, dir / "s.glb"), Import({largest}, dir / "l.glb")},
            dir / "cfg", c))
        return;
    auto perKB = [&](std::size_t i, const fs::path& model) {
        return (c.cpu[i] - c.cpu[0]) * 1e6 / (static_cast<double>(fs::file_size(model)) / 1024.0);
    };
    const double small = perKB(1, smaller), large = perKB(2, largest);
    state.counters["smaller_kB"] = static_cast<double>(fs::file_size(smaller)) / 1024.0;
    state.counters["largest_kB"] = static_cast<double>(fs::file_size(largest)) / 1024.0;
    state.counters["smaller_cpu_us_per_kB"] = small;
    state.counters["largest_cpu_us_per_kB"] = large;
    state.counters["growth"] = large / std::max(small, 1e-9);
}
BENCHMARK(BM_ImportGrowth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreatureAgainstRigid(benchmark::State& state) {
    const auto corpus = CorpusDir();
    if (!corpus || !fs::exists(*corpus / "skinned" / "c_reedriderf_head01.MDB"))
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    ScratchDir dir;
    if (!PrepareConfig(dir, WriteEmptyModel(dir)))
        return state.SkipWithError("the first tarnwick run failed");
    // Copies: the import writes the skeleton's text files beside it.
    const fs::path skinned = *corpus / "skinned";
    for (const char* name :
         {"c_reedriderf_head01.MDB", "c_reeDriderF_skel.GR2", "c_reeDriderF_idle.GR2", "c_reeDriderF_una_walk.GR2"})
        fs::copy_file(skinned / name, dir / name);
    // The model alone, in a folder without its skeleton.
    fs::create_directories(dir / "alone");
    fs::copy_file(skinned / "c_reedriderf_head01.MDB", dir / "alone" / "c_reedriderf_head01.MDB");
    const fs::path model = dir / "c_reedriderf_head01.MDB";
    std::vector<std::string> creature =
        Import({model, dir / "c_reeDriderF_idle.GR2", dir / "c_reeDriderF_una_walk.GR2"}, dir / "c.glb");
    creature.insert(creature.end(), {"--skeleton", (dir / "c_reeDriderF_skel.GR2").string()});
    Costs c;
    if (!TimeInTurn(state, {creature, Import({dir / "alone" / "c_reedriderf_head01.MDB"}, dir / "r.glb")}, dir / "cfg",
                    c))
        return;
    const auto& t = c.seconds;
    state.counters["ratio_cpu"] = c.cpu[0] / c.cpu[1];
    state.counters["creature_ms"] = t[0] * 1e3;
    state.counters["rigid_ms"] = t[1] * 1e3;
    state.counters["ratio"] = t[0] / t[1];
}
BENCHMARK(BM_CreatureAgainstRigid)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
