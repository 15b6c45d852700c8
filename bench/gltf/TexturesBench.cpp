// Textures for glTF scenes: decoding each corpus texture (DXT1, DXT3, DXT5,
// 24- and 32-bit uncompressed DDS) to RGBA8, writing it as PNG, and both
// together as a scene export does, with the PNG's size against the DDS's.
#include "textures/Textures.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tarnwick::app::Rgba8Image;

enum Step { kDecode, kEncode, kBoth };

void BM_Texture(benchmark::State& state, std::filesystem::path file, Step step) {
    const auto bytes = tarnwick::test::ReadAll(file);
    Rgba8Image image;
    std::string why;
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
            const auto png = tarnwick::app::EncodePng(image);
            pngBytes = png.size();
            benchmark::DoNotOptimize(png.data());
        }
    }
    const double pixels = double(image.width) * image.height;
    state.counters["pixels"] = pixels;
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["dds_bytes"] = double(bytes.size());
    if (step != kDecode)
        state.counters["png_bytes"] = double(pngBytes);
}

void BM_NoCorpus(benchmark::State& state) {
    for (auto _ : state)
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
}

const bool registered = [] {
    const auto files = tarnwick::test::CorpusFiles("textures", ".dds");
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
