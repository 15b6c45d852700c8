// Install search over n Steam libraries that libraryfolders.vdf names, each
// also reached through a second name (a link): the search must grow
// linearly with the libraries, each folder known again by its identity.
#include "TestSupport.h"

#include "install/GameInstall.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

struct Home {
    std::unique_ptr<ScratchDir> dir;
    fs::path home;
};

// Builds the folder tree on the first call with a given n and hands back the same one afterwards.
// The benchmark library may run a benchmark function several times per size while it settles the
// iteration count, and the links could not be created twice. Elements of a std::map do not move,
// so the returned reference stays valid as other sizes are added.
const Home& HomeWithLibraries(int n) {
    static std::map<int, Home> made;
    auto [it, added] = made.try_emplace(n);
    if (!added)
        return it->second;
    Home& h = it->second;
    h.dir = std::make_unique<ScratchDir>();
    h.home = *h.dir / "home";
    const fs::path steam = h.home / ".local/share/Steam";
    fs::create_directories(steam / "steamapps");
    std::string vdf = "\"libraryfolders\"\n{\n";
    for (int i = 0; i < n; ++i) {
        const fs::path lib = *h.dir / ("lib" + std::to_string(i));
        fs::create_directories(lib / "steamapps/common");
        const fs::path link = *h.dir / ("link" + std::to_string(i));
        fs::create_directory_symlink(lib, link);
        // Both names become entries under the same index, so n = 125 lists 250 paths for 125
        // folders.
        for (const fs::path& p : {lib, link})
            vdf += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + p.string() + "\"\n\t}\n";
    }
    vdf += "}\n";
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // search reads it.
    std::ofstream(steam / "steamapps/libraryfolders.vdf") << vdf;
    return h;
}

void BM_FindInstallsSteamLibraries(benchmark::State& state) {
    const Home& h = HomeWithLibraries(static_cast<int>(state.range(0)));
    tarnwick::app::InstallSearch search;
    search.home = h.home;
    for (auto _ : state)
        benchmark::DoNotOptimize(tarnwick::app::FindGameInstalls(search).size());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FindInstallsSteamLibraries)
    ->RangeMultiplier(4)
    ->Range(125, 2000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
