// Oodle1 decompression over every compressed section of the corpus's
// Granny files, reported in decompressed bytes per second (the goal is at
// least 50 MB/s on one core); and whole-file conversion for comparison.
#include <benchmark/benchmark.h>

#include "TestSupport.h"
#include "runtime/granny/GrannyConvert.h"
#include "runtime/granny/Oodle1.h"
#include "tests/granny/Oodle1Reference.h"

namespace {

struct Section {
    std::vector<std::uint8_t> stored;
    tarnwick::granny2::SectionInfo info;
};

std::vector<std::filesystem::path> Files()
{
    auto files = tarnwick::test::CorpusFiles("gr2", ".gr2");
    for (auto& f : tarnwick::test::CorpusFiles("skinned", ".gr2"))
        files.push_back(f);
    return files;
}

const std::vector<Section>& CompressedSections()
{
    static std::vector<Section> sections = [] {
        std::vector<Section> out;
        for (const auto& path : Files()) {
            auto bytes = tarnwick::test::ReadAll(path);
            std::vector<tarnwick::granny2::SectionInfo> table;
            std::string error;
            if (!tarnwick::granny2::ReadSectionTable(bytes.data(), bytes.size(), table, error))
                continue;
            for (const auto& s : table)
                if (s.compression == 2 && s.size > 0 && std::uint64_t(s.dataOffset) + s.storedSize <= bytes.size())
                    out.push_back({std::vector<std::uint8_t>(bytes.begin() + s.dataOffset,
                                                             bytes.begin() + s.dataOffset + s.storedSize),
                                   s});
        }
        return out;
    }();
    return sections;
}

template <auto Decompress>
void DecompressAll(benchmark::State& state)
{
    const auto& sections = CompressedSections();
    if (sections.empty()) {
        state.SkipWithError("no compressed sections: set TARNWICK_CORPUS to the corpus folder");
        return;
    }
    std::size_t total = 0;
    for (const auto& s : sections)
        total += s.info.size;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        for (const auto& s : sections) {
            out.resize(s.info.size);
            std::string error;
            bool ok = Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(),
                                                          s.info.stop1, s.info.stop2, error);
            if (!ok) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["sections"] = static_cast<double>(sections.size());
}
// The decoder the program uses.
void BM_Oodle1Decompress(benchmark::State& state)
{
    DecompressAll<tarnwick::granny2::Oodle1Decompress>(state);
}
BENCHMARK(BM_Oodle1Decompress)->Unit(benchmark::kMillisecond);

// The step-by-step decoder the tests compare it with, for scale.
void BM_Oodle1Reference(benchmark::State& state)
{
    DecompressAll<tarnwick::test::ReferenceOodle1Decompress>(state);
}
BENCHMARK(BM_Oodle1Reference)->Unit(benchmark::kMillisecond);


void BM_ConvertCorpus(benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> files;
    for (const auto& path : Files())
        files.push_back(tarnwick::test::ReadAll(path));
    if (files.empty()) {
        state.SkipWithError("no corpus: set TARNWICK_CORPUS to the corpus folder");
        return;
    }
    std::size_t bytes = 0;
    std::vector<std::uint8_t> image;
    for (auto _ : state) {
        for (const auto& f : files) {
            std::string error;
            tarnwick::granny2::ConvertToRaw(f.data(), f.size(), image, error);
            bytes += image.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ConvertCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
