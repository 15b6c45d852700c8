// Oodle1 decompression over every compressed section of the corpus's
// Granny files, reported in decompressed bytes per second (the goal is at
// least 50 MB/s on one core); the decoder against the range coder's
// arithmetic alone in the same run (BM_Oodle1AgainstCeiling: the counter
// "of_ceiling" is the decoder's speed as a share of that ceiling, the goal
// at least 0.6); and whole-file conversion for comparison.
#include <benchmark/benchmark.h>

#include <chrono>

#include "TestSupport.h"
#include "runtime/granny2/GrannyConvert.h"
#include "runtime/granny2/Oodle1.h"
#include "tests/granny/CorpusSections.h"
#include "tests/granny/Oodle1Reference.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

namespace {

std::vector<std::filesystem::path> Files() {
    auto files = tarnwick::test::CorpusFiles("gr2", ".gr2");
    for (auto& f : tarnwick::test::CorpusFiles("skinned", ".gr2"))
        files.push_back(f);
    return files;
}

const std::vector<tarnwick::test::CompressedSection>& CompressedSections() {
    static const auto sections = tarnwick::test::CorpusCompressedSections();
    return sections;
}

template <auto Decompress>
void DecompressAll(benchmark::State& state) {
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
            bool ok =
                Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(), s.info.stop1, s.info.stop2, error);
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
bool Fast(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize, std::uint32_t stop1,
          std::uint32_t stop2, std::string& error) {
    return Passed(tarnwick::granny2::Oodle1Decompress(src, srcSize, dst, dstSize, stop1, stop2), error);
}
void BM_Oodle1Decompress(benchmark::State& state) { DecompressAll<Fast>(state); }
BENCHMARK(BM_Oodle1Decompress)->Unit(benchmark::kMillisecond);

bool Reference(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize,
               std::uint32_t stop1, std::uint32_t stop2, std::string& error) {
    return tarnwick::test::ReferenceOodle1Decompress(src, srcSize, dst, dstSize, stop1, stop2, error);
}

// The step-by-step decoder the tests compare it with, for scale.
void BM_Oodle1Reference(benchmark::State& state) { DecompressAll<Reference>(state); }
BENCHMARK(BM_Oodle1Reference)->Unit(benchmark::kMillisecond);

// The range coder's arithmetic alone, for every symbol of the same
// sections: normalizing, the division (two for a flat value; a shift for a
// power of two) and consuming, each depending on the one before, as in any
// decoder of the format; no models, no symbol search and no output.
// Whatever a decoder does besides comes on top of this: a decoder that
// divides for every value can be no faster.
struct Replay {
    std::vector<std::uint8_t> padded; // the coded stream and 128 zero bytes
    std::vector<tarnwick::test::Oodle1CoderStep> steps;
};

__attribute__((noinline)) std::uint32_t ReplayCoder(const Replay& r) {
    const std::uint8_t* data = r.padded.data();
    std::uint32_t low = data[0] >> 1, range = 0x80;
    std::size_t pos = 0;
    for (const auto& s : r.steps) {
        while (range <= 0x800000) {
            low = (low << 8) | ((data[pos] & 1u) << 7) | (data[pos + 1] >> 1);
            ++pos;
            range <<= 8;
        }
        // A power of two (the model's units, most literal alphabets)
        // divides by a shift, as the decoder does.
        std::uint32_t step = (s.n & (s.n - 1)) == 0 ? range >> __builtin_ctz(s.n) : range / s.n;
        std::uint32_t value = low / step;
        // The value is below 2^15, so this adds 0; it keeps the division on
        // the chain, as finding the symbol from it does in a decoder.
        std::uint32_t start = s.start + (value >> 30);
        low -= step * start;
        range = start + s.width < s.n ? step * s.width : range - step * start;
    }
    return low;
}

// Every section's coder steps, from the reference decoder; false (with
// `error`) when a section does not decode.
bool MakeReplays(const std::vector<tarnwick::test::CompressedSection>& sections, std::vector<Replay>& replays,
                 std::size_t& steps, std::string& error) {
    steps = 0;
    for (const auto& s : sections) {
        Replay r;
        std::vector<std::uint8_t> out(s.info.size);
        if (!tarnwick::test::ReferenceOodle1Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(),
                                                       s.info.stop1, s.info.stop2, error, &r.steps))
            return false;
        r.padded.assign(s.stored.begin() + 36, s.stored.end());
        r.padded.resize(r.padded.size() + 128, 0);
        steps += r.steps.size();
        replays.push_back(std::move(r));
    }
    return true;
}

std::size_t TotalSize(const std::vector<tarnwick::test::CompressedSection>& sections) {
    std::size_t total = 0;
    for (const auto& s : sections)
        total += s.info.size;
    return total;
}

void BM_Oodle1CoderArithmetic(benchmark::State& state) {
    const auto& sections = CompressedSections();
    if (sections.empty()) {
        state.SkipWithError("no compressed sections: set TARNWICK_CORPUS to the corpus folder");
        return;
    }
    std::vector<Replay> replays;
    std::size_t steps = 0;
    std::string error;
    if (!MakeReplays(sections, replays, steps, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        std::uint32_t sink = 0;
        for (const auto& r : replays)
            sink += ReplayCoder(r);
        benchmark::DoNotOptimize(sink);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalSize(sections)));
    state.counters["symbols"] = static_cast<double>(steps);
}
BENCHMARK(BM_Oodle1CoderArithmetic)->Unit(benchmark::kMillisecond);

// The decoder and the coder's arithmetic (its ceiling, see above) over the
// same sections, taking turns in every iteration so that both meet the same
// load on the machine. "of_ceiling" is the ceiling's fastest pass over the
// decoder's (of_ceiling_mean: of their mean passes, which the machine's
// other work moves more): the decoder's speed as a share of the format's
// arithmetic alone (a decoder that finds some symbols by multiplications,
// as this one does, makes fewer divisions than the ceiling, which divides
// for every value); "ns_per_symbol_over" is what the decoder spends per
// symbol beyond the arithmetic (models, symbol search, output).
void BM_Oodle1AgainstCeiling(benchmark::State& state) {
    const auto& sections = CompressedSections();
    if (sections.empty()) {
        state.SkipWithError("no compressed sections: set TARNWICK_CORPUS to the corpus folder");
        return;
    }
    std::vector<Replay> replays;
    std::size_t steps = 0;
    std::string error;
    if (!MakeReplays(sections, replays, steps, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> decoder{0}, ceiling{0};
    // The fastest pass of each: a pass the machine's other work interrupted
    // only ever takes longer.
    double fastestDecoder = 1e30, fastestCeiling = 1e30;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& s : sections) {
            out.resize(s.info.size);
            if (!Passed(tarnwick::granny2::Oodle1Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(),
                                                            s.info.stop1, s.info.stop2),
                        error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
        const auto t1 = Clock::now();
        std::uint32_t sink = 0;
        for (const auto& r : replays)
            sink += ReplayCoder(r);
        benchmark::DoNotOptimize(sink);
        const auto t2 = Clock::now();
        decoder += t1 - t0;
        ceiling += t2 - t1;
        fastestDecoder = std::min(fastestDecoder, std::chrono::duration<double>(t1 - t0).count());
        fastestCeiling = std::min(fastestCeiling, std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["of_ceiling"] = fastestCeiling / fastestDecoder;
    state.counters["of_ceiling_mean"] = ceiling.count() / decoder.count();
    state.counters["decoder_MB/s"] = static_cast<double>(TotalSize(sections)) * n / decoder.count() / 1e6;
    state.counters["ceiling_MB/s"] = static_cast<double>(TotalSize(sections)) * n / ceiling.count() / 1e6;
    state.counters["ns_per_symbol_over"] = (decoder - ceiling).count() * 1e9 / (n * static_cast<double>(steps));
}
BENCHMARK(BM_Oodle1AgainstCeiling)->Unit(benchmark::kMillisecond);

void BM_ConvertCorpus(benchmark::State& state) {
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
            if (!Passed(tarnwick::granny2::ConvertToRaw(f.data(), f.size(), image), error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            bytes += image.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ConvertCorpus)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
