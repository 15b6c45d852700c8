// Terrain import speed: one tile of the most vertices a tile's 16-bit
// indices address (a grid of 255 x 256, 129,540 triangles), read from a
// terrain file into a fresh scene, with and without the auto-smooth, and the
// same scene written as a .glb (vertex colour and alpha included).
#include "TestSupport.h"

#include "session/SceneFiles.h"
#include "common/ParamBlocks.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace tarnwick::test;

namespace {

// Writes the tile; false when it cannot be written.
bool WriteGridTile(const std::filesystem::path& path, int64_t* faces) {
    NWN2::MDBFile file;
    file.major = NWN2::TerrainMajor;
    file.minor = NWN2::TerrainMinor;
    auto tile = std::make_unique<NWN2::TRRN>();
    std::strcpy(tile->TerrainName, "Grid");
    // Six texture slots are filled, but only the first two get names; the rest keep their
    // value-initialised ones.
    tile->Textures.assign(6, NWN2::TextureName{});
    tile->TexColor.assign(6, NWN2::Point3{1, 1, 1});
    std::strcpy(tile->Textures[0].data(), "grass01");
    std::strcpy(tile->Textures[1].data(), "rock02");
    // 255 x 256 gives 65,280 vertices, so the highest index, 65,279, fits in uint16_t. A larger
    // grid has to be checked against the index casts below, which would wrap silently.
    const int nx = 255, ny = 256;
    tile->Verts.resize(static_cast<size_t>(nx * ny));
    for (int y = 0; y < ny; ++y)
        for (int x = 0; x < nx; ++x) {
            auto& v = tile->Verts[static_cast<size_t>(y * nx + x)];
            v.Position = {static_cast<float>(x), static_cast<float>(y), std::sin(x * 0.1f) * std::cos(y * 0.1f)};
            v.Normal = {0, 0, 1};
            // x reaches 254 and y 255, so neither cast wraps and each vertex gets a different pair
            // of bytes.
            v.ARGB.bytes[0] = static_cast<uint8_t>(x);
            v.ARGB.bytes[1] = static_cast<uint8_t>(y);
            v.ARGB.bytes[3] = 200;
            v.UV = {x / 254.0f, y / 255.0f};
        }
    for (int y = 0; y + 1 < ny; ++y)
        for (int x = 0; x + 1 < nx; ++x) {
            // The cell's lower corner. Its two triangles share the diagonal and wind the same way:
            // cell (0, 0) gives 0, 1, 255 and 1, 256, 255. The sums are computed as int, so they
            // need the casts back to 16 bits inside the braces.
            const auto i = static_cast<uint16_t>(y * nx + x);
            tile->Faces.push_back({{i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + nx)}});
            tile->Faces.push_back(
                {{static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + nx + 1), static_cast<uint16_t>(i + nx)}});
        }
    *faces = static_cast<int64_t>(tile->Faces.size());
    file.Add(std::move(tile));
    FileStream out(path.string().c_str(), false);
    return static_cast<bool>(NWN2::WriteMDBFile(out, file));
}

void SetAutoSmooth(bool on) { ImportParamBlockDesc().ClassParams()->SetValue(ImportParam::autoSmooth, 0, on ? 1 : 0); }

void BM_ImportTerrainTile(benchmark::State& state) {
    ScratchDir dir;
    int64_t faces = 0;
    if (!WriteGridTile(dir / "grid.trx", &faces)) {
        state.SkipWithError("cannot write the terrain file");
        return;
    }
    const bool smooth = state.range(0) != 0;
    const bool save = state.range(1) != 0;
    // The option sits in the shared parameter block, not in the importer, so it must be set before
    // the first import.
    SetAutoSmooth(smooth);
    const std::string path = (dir / "grid.trx").string();
    for (auto _ : state) {
        // A new scene per pass keeps nodes from piling up. `active` is declared after it and so is
        // destroyed first, while the scene still exists.
        Scene scene;
        ScopedActiveScene active(scene);
        NWN2Import importer;
        importer.DoImport(path.c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
        if (save && !tarnwick::app::SaveScene(scene, dir / "grid.glb").ok()) {
            state.SkipWithError("cannot write the scene");
            break;
        }
        benchmark::DoNotOptimize(scene.NodeCount());
    }
    // The library multiplies this per-pass count by the iterations and divides by the time:
    // 129,540 triangles at 0.1 s a pass show as 1,295,400 per second. With "glb" 1 that time
    // includes the save.
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
    // Reached after a failed save too, since that leaves the loop by break; the early return above
    // comes before the option is changed.
    SetAutoSmooth(true);
}
BENCHMARK(BM_ImportTerrainTile)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"smooth", "glb"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
