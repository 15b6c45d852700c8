// A game model to a glTF scene, as `tarnwick import` does it (read the MDB,
// build the scene, find and convert the textures, write the .glb), over the
// whole corpus, against a plain copy of the same MDB bytes. Counters: the
// .glb's size against the MDB's plus its PNG images' (the goal is at most
// 1.3), and models per second.
#include "TestSupport.h"

#include "gltf/GltfScene.h"
#include "textures/Textures.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "import/NWN2Import.h"
#include "common/ParamBlocks.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Models() {
    auto models = CorpusFiles("mdb", ".mdb");
    for (const auto& m : CorpusFiles("skinned", ".mdb"))
        models.push_back(m);
    return models;
}

void BM_CopyModelBytes(benchmark::State& state) {
    const auto models = Models();
    if (models.empty())
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    ScratchDir dir;
    int64_t bytes = 0;
    for (auto _ : state)
        for (const auto& m : models) {
            const auto data = ReadAll(m);
            std::ofstream out(dir / "copy.mdb", std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            bytes += int64_t(data.size());
        }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CopyModelBytes)->Unit(benchmark::kMillisecond);

void BM_ModelToGlb(benchmark::State& state) {
    const auto models = Models();
    if (models.empty())
        return state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
    // Metres stay metres; textures from the corpus's texture folder.
    ImportParamBlockDesc().ClassParams()->SetValue(ImportParam::enableScale, 0, 1);
    ImportParamBlockDesc().ClassParams()->SetValue(ImportParam::scaleFactor, 0, 100.0f);
    const std::string textures = (*CorpusDir() / "textures").string();
    ScratchDir dir;
    int64_t mdbBytes = 0, glbBytes = 0, pngBytes = 0;
    for (auto _ : state)
        for (const auto& m : models) {
            Scene scene;
            ScopedActiveScene active(scene);
            NWN2Import importer;
            importer.DoImport(m.string().c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
            app::TextureFinder finder = app::TextureFinderFor(m, textures, "");
            gltf::WriteOptions options;
            options.findTexture = [&](const std::string& name) -> std::optional<gltf::TextureImage> {
                auto found = finder.FindAsPng(name);
                if (!found)
                    return std::nullopt;
                return gltf::TextureImage{{found->png->begin(), found->png->end()}, found->hasAlpha};
            };
            gltf::Document doc;
            if (!gltf::SceneToDocument(scene, doc, options).ok())
                return state.SkipWithError("a scene could not be written");
            for (const auto& im : doc.images)
                pngBytes += int64_t(im.data.size());
            const fs::path out = dir / "scene.glb";
            if (!gltf::WriteGltfDocument(doc, out, true).ok())
                return state.SkipWithError("a .glb could not be written");
            mdbBytes += int64_t(fs::file_size(m));
            glbBytes += int64_t(fs::file_size(out));
        }
    state.SetBytesProcessed(mdbBytes);
    state.counters["glb/(mdb+png)"] = double(glbBytes) / double(mdbBytes + pngBytes);
    state.counters["glb/mdb"] = double(glbBytes) / double(mdbBytes);
    state.counters["models/s"] =
        benchmark::Counter(double(models.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ModelToGlb)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
