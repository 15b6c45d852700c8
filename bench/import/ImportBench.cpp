// Import speed: the whole corpus into fresh scenes, and one large mesh (the
// most a mesh packet addresses) with and without the weld and the
// auto-smooth, whose costs grow with the mesh.
#include "TestSupport.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "common/ParamBlocks.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace tarnwick::test;

namespace {

// Writes to the parameter block shared by all imports in this process, so a value holds until it
// is set again.
void SetOption(ParamID id, float value) { ImportParamBlockDesc().ClassParams()->SetValue(id, 0, value); }

// The scene is new for each call, so no import sees nodes from an earlier one; building and
// destroying it counts in the time. The node count gives callers a result to keep alive.
int64_t ImportOnce(const std::string& path) {
    Scene scene;
    ScopedActiveScene active(scene);
    NWN2Import importer;
    importer.DoImport(path.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
    return scene.NodeCount();
}

void BM_ImportCorpus(benchmark::State& state) {
    auto models = CorpusFiles("mdb", ".mdb");
    for (const auto& m : CorpusFiles("skinned", ".mdb"))
        models.push_back(m);
    if (models.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    int64_t bytes = 0;
    // Summed before the loop to keep the file queries out of the timing, then multiplied by the
    // iterations below.
    for (const auto& m : models)
        bytes += static_cast<int64_t>(std::filesystem::file_size(m));
    for (auto _ : state)
        for (const auto& m : models)
            benchmark::DoNotOptimize(ImportOnce(m.string()));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["models/s"] =
        benchmark::Counter(static_cast<double>(models.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportCorpus)->Unit(benchmark::kMillisecond);

// A grid of 255 x 256 vertices (65,280) and 129,540 triangles, gently
// curved so the auto-smooth has angles to judge.
void BM_ImportLargeMesh(benchmark::State& state) {
    const bool weld = state.range(0) != 0;
    const bool smooth = state.range(1) != 0;
    ScratchDir dir;
    NWN2::MDBFile file;
    auto rigd = std::make_unique<NWN2::RIGD>();
    std::strcpy(rigd->Name, "Grid");
    // Face indices are 16-bit: 255 x 256 vertices make the highest index 65,279, under the limit
    // of 65,535. A larger grid could wrap around in the casts below.
    const int nx = 255, ny = 256;
    rigd->Verts.resize(static_cast<size_t>(nx * ny));
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            auto& v = rigd->Verts[static_cast<size_t>(y * nx + x)];
            v.Position = {static_cast<float>(x), static_cast<float>(y), std::sin(x * 0.1f) * std::cos(y * 0.1f)};
            v.Normal = {0, 0, 1};
            // The divisors are nx - 1 and ny - 1, so the coordinates run from 0 to exactly 1; they
            // must change along with the grid's size.
            v.UVW = {x / 254.0f, y / 255.0f, 0};
        }
    for (int y = 0; y + 1 < ny; ++y)
        for (int x = 0; x + 1 < nx; ++x) {
            // For x = 1, y = 1, i is 256 and the quad's faces are (256, 257, 511) and (257, 512,
            // 511), both wound the same way.
            const auto i = static_cast<uint16_t>(y * nx + x);
            rigd->Faces.push_back({{i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + nx)}});
            rigd->Faces.push_back(
                {{static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + nx + 1), static_cast<uint16_t>(i + nx)}});
        }
    // Counted now because the next line moves rigd away and leaves it null.
    const auto faces = static_cast<int64_t>(rigd->Faces.size());
    file.Add(std::move(rigd));
    {
        // The enclosing block ends the stream's life before the import opens the same file.
        FileStream out((dir / "grid.mdb").string().c_str(), false);
        if (!NWN2::WriteMDBFile(out, file)) {
            state.SkipWithError("cannot write the model");
            return;
        }
    }
    IParamBlock2* block = ImportParamBlockDesc().ClassParams();
    block->SetValue(ImportParam::enableWeld, 0, weld ? 1 : 0);
    block->SetValue(ImportParam::autoSmooth, 0, smooth ? 1 : 0);
    SetOption(ImportParam::scaleFactor, 100.0f);
    const std::string path = (dir / "grid.mdb").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(ImportOnce(path));
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
    // Sets both options to 1 again, since the block outlives this run and later imports would
    // otherwise inherit its choice. The early return above comes before either is changed.
    block->SetValue(ImportParam::enableWeld, 0, 1);
    block->SetValue(ImportParam::autoSmooth, 0, 1);
}
// Four runs, one for each combination of weld and smooth, so the cost of either step can be read
// from the differences.
BENCHMARK(BM_ImportLargeMesh)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"weld", "smooth"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
