// Textures for glTF scenes: decoding each corpus texture (DXT1, DXT3, DXT5,
// 24- and 32-bit uncompressed DDS) to RGBA8, writing it as PNG, and both
// together as a scene export does, with the PNG's size against the DDS's;
// and writing a new 1024 x 1024 texture as the game's DDS (DXT5 with its
// alpha, DXT1 without, a normal map), full mip chain, as a model export does,
// on one thread and on all; and three such textures as one export writes them.
#include "gltf/GltfDocument.h"
#include "session/TextureExport.h"
#include "textures/DdsEncode.h"
#include "textures/Textures.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tarnwick::app::Rgba8Image;

// Selects the work inside the timed loop. kBoth has no test of its own: it passes both the "not
// kEncode" and the "not kDecode" check.
enum Step { kDecode, kEncode, kBoth };

void BM_Texture(benchmark::State& state, std::filesystem::path file, Step step) {
    const auto bytes = tarnwick::test::ReadAll(file);
    Rgba8Image image;
    std::string why;
    // This untimed decode supplies the encoder's input and the size for the counters, and turns
    // away an unreadable file before timing starts.
    if (!tarnwick::app::DecodeImage(bytes, file.string(), image, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::size_t pngBytes = 0;
    for (auto _ : state) {
        if (step != kEncode) {
            Rgba8Image decoded;
            if (!tarnwick::app::DecodeImage(bytes, file.string(), decoded, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            benchmark::DoNotOptimize(decoded.pixels.data());
        }
        if (step != kDecode) {
            // Encodes the image decoded before the loop, which came from the same bytes, so
            // kEncode measures no decoding.
            const auto png = tarnwick::app::EncodePng(image);
            pngBytes = png.size();
            benchmark::DoNotOptimize(png.data());
        }
    }
    const double pixels = double(image.width) * image.height;
    state.counters["pixels"] = pixels;
    // The library multiplies this by the iterations and divides by the time: a 1000 x 1000 image
    // done 100 times in 2 s gives 50 Mpixel/s.
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dds_bytes"] = double(bytes.size());
    // A decode-only run makes no PNG, so pngBytes would still be 0 and is not reported.
    if (step != kDecode)
        state.counters["png_bytes"] = double(pngBytes);
}

// A painted 1024 x 1024 image: smooth gradients, a pattern, and alpha that
// varies (or none).
Rgba8Image Painted(int side, bool alpha) {
    Rgba8Image image;
    image.width = image.height = side;
    image.pixels.resize(std::size_t(side) * std::size_t(side) * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(x * 255 / side);
            p[1] = std::uint8_t(y * 255 / side);
            p[2] = std::uint8_t(((x / 16 + y / 16) % 2) * 200 + 20);
            p[3] = alpha ? std::uint8_t((x + y) * 255 / (2 * side)) : 255;
        }
    return image;
}

// state.range(0): the threads the blocks are shared among (0: the machine's).
void BM_DdsEncode(benchmark::State& state, bool alpha, bool normalMap) {
    const Rgba8Image image = Painted(1024, alpha);
    std::vector<std::uint8_t> dds;
    std::string why;
    for (auto _ : state) {
        if (!tarnwick::app::EncodeDds(image, {normalMap, unsigned(state.range(0))}, dds, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(dds.data());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(image.width) * image.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dds_bytes"] = double(dds.size());
}
BENCHMARK_CAPTURE(BM_DdsEncode, dxt5_1024_mips, true, false)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DdsEncode, dxt1_1024_mips, false, false)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DdsEncode, normal_dxt1_1024_mips, false, true)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a model export with three new 1024 x 1024 textures (a colour, an
// emissive and a normal map, PNG in the scene) spends on them: decoding,
// mips and blocks, the blocks of all three shared among the threads
// (state.range(0); 0: the machine's). The rest of the export is the
// --no-textures figure of the command.
void BM_ThreeNewTextures(benchmark::State& state) {
    namespace gltf = tarnwick::gltf;
    gltf::Document doc;
    gltf::Material m;
    m.name = "Paint";
    m.baseColorTexture.index = 0;
    m.emissiveTexture.index = 1;
    m.normalTexture.index = 2;
    doc.materials.push_back(m);
    gltf::Primitive p;
    p.material = 0;
    doc.meshes.push_back({"Box", {p}, {}});
    gltf::Node node;
    node.mesh = 0;
    doc.nodes.push_back(node);
    for (const char* name : {"paint_a", "paint_b", "paint_n"}) {
        gltf::Image im;
        im.name = name;
        im.mimeType = "image/png";
        im.data = tarnwick::app::EncodePng(Painted(1024, false));
        doc.images.push_back(std::move(im));
        gltf::Texture t;
        t.source = int(doc.images.size()) - 1;
        doc.textures.push_back(t);
    }
    tarnwick::test::ScratchDir folder;
    std::size_t written = 0;
    for (auto _ : state) {
        tarnwick::app::TextureFinder held(folder.path(), {}, {});
        const auto plan = tarnwick::app::PlanTextures(doc, folder.path() / "scene.glb", folder.path(), held,
                                                      unsigned(state.range(0)));
        if (!plan.errors.empty()) {
            state.SkipWithError(plan.errors.front().c_str());
            return;
        }
        written = plan.writes.size();
        benchmark::DoNotOptimize(plan.writes.data());
    }
    state.counters["textures"] = double(written);
}
BENCHMARK(BM_ThreeNewTextures)->Arg(1)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoCorpus(benchmark::State& state) {
    for (auto _ : state)
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
}

// The initializer runs before main, so the benchmarks, whose number depends on the files found,
// are registered by the time the library runs them. The value itself carries nothing.
const bool registered = [] {
    const auto files = tarnwick::test::CorpusFiles("textures", ".dds");
    // Without files the loop below registers nothing; this placeholder makes the run say why.
    if (files.empty())
        benchmark::RegisterBenchmark("BM_Texture/no_corpus", BM_NoCorpus);
    for (const auto& file : files) {
        const std::string name = file.stem().string();
        benchmark::RegisterBenchmark(("BM_TextureDecode/" + name).c_str(), BM_Texture, file, kDecode)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_TexturePngEncode/" + name).c_str(), BM_Texture, file, kEncode)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_TextureDecodeAndPng/" + name).c_str(), BM_Texture, file, kBoth)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
