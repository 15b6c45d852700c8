// Reading and rewriting the corpus models against a plain copy of the same
// bytes, in memory and through files. Each reports bytes_per_second; the
// round trip's goal is at least half the plain copy's rate.
//
//   TARNWICK_CORPUS=/path/to/corpus build/bin/tw_format_bench
#include "format/FileStream.h"
#include "format/MDBFile.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

// paths and files run in parallel: files[i] holds the contents of paths[i]. bytes is the sum of
// all file sizes, the basis of the reported rates.
struct Corpus {
    std::vector<std::filesystem::path> paths;
    std::vector<std::vector<unsigned char>> files;
    int64_t bytes = 0;
};

// The corpus is read on the first call and kept until the program ends. Each benchmark makes its
// first call through NeedCorpus(), ahead of its timed loop, so this reading is not measured.
const Corpus& Models() {
    static Corpus corpus = [] {
        Corpus c;
        c.paths = CorpusFiles("mdb", ".mdb");
        for (const auto& p : c.paths) {
            c.files.push_back(ReadAll(p));
            c.bytes += static_cast<int64_t>(c.files.back().size());
        }
        return c;
    }();
    return corpus;
}

// Marks the benchmark as failed when there are no models. SkipWithError() does not leave the
// calling function, so the caller must return when this gives false.
bool NeedCorpus(benchmark::State& state) {
    if (Models().files.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
        return false;
    }
    return true;
}

void RoundTripMemory(benchmark::State& state) {
    if (!NeedCorpus(state))
        return;
    // One output stream serves all models, reopened for each; the input stream and the parsed
    // model are new each time.
    FileStream out;
    for (auto _ : state) {
        for (const auto& bytes : Models().files) {
            NWN2::MDBFile file;
            FileStream in;
            // The stream is given the corpus bytes by pointer; they stay in place because Models()
            // keeps them for the whole run.
            in.OpenMemory(bytes.data(), bytes.size());
            if (!NWN2::ReadMDBFile(in, file)) {
                state.SkipWithError("a corpus model did not read");
                return;
            }
            out.OpenMemoryWrite();
            if (!NWN2::WriteMDBFile(out, file)) {
                state.SkipWithError("a corpus model did not write");
                return;
            }
            benchmark::DoNotOptimize(out.WrittenBytes().data());
        }
    }
    // One iteration covers the whole corpus, and each byte counts once although it is both read
    // and written. All four benchmarks count this way, so their rates compare directly.
    state.SetBytesProcessed(state.iterations() * Models().bytes);
}

void PlainCopyMemory(benchmark::State& state) {
    if (!NeedCorpus(state))
        return;
    // Kept outside the loop so its capacity is reused: once the largest model has been copied,
    // assign() no longer allocates.
    std::vector<unsigned char> copy;
    for (auto _ : state) {
        for (const auto& bytes : Models().files) {
            copy.assign(bytes.begin(), bytes.end());
            benchmark::DoNotOptimize(copy.data());
            // Together with DoNotOptimize() this makes the compiler treat the copied bytes as
            // used; otherwise it could drop the copy.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * Models().bytes);
}

// The static folder object lives until the program ends, so both file benchmarks write to the same
// out.mdb, one model over another.
std::string Scratch() {
    static ScratchDir dir;
    return (dir / "out.mdb").string();
}

void RoundTripFile(benchmark::State& state) {
    if (!NeedCorpus(state))
        return;
    std::string target = Scratch();
    for (auto _ : state) {
        for (const auto& path : Models().paths) {
            NWN2::MDBFile file;
            FileStream in(path.string().c_str(), true);
            FileStream out(target.c_str(), false);
            // The tests run left to right: writing is tried only after a good read, and closing
            // only after a good write. Close() is part of the timed work, and its failure counts
            // as a failed round trip.
            if (!NWN2::ReadMDBFile(in, file) || !NWN2::WriteMDBFile(out, file) || out.Close() != 0) {
                state.SkipWithError("a corpus model did not round-trip");
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * Models().bytes);
}

// Reads each file whole and writes it whole: what the disk and the runtime
// library cost without any parsing.
void PlainCopyFile(benchmark::State& state) {
    if (!NeedCorpus(state))
        return;
    std::string target = Scratch();
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        for (const auto& path : Models().paths) {
            std::FILE* in = std::fopen(path.string().c_str(), "rb");
            std::FILE* out = std::fopen(target.c_str(), "wb");
            if (!in || !out) {
                state.SkipWithError("cannot open a corpus model or the scratch file");
                return;
            }
            // The size is taken from the position at the end of the file, then the stream is
            // rewound for the read.
            std::fseek(in, 0, SEEK_END);
            buffer.resize(static_cast<size_t>(std::ftell(in)));
            std::fseek(in, 0, SEEK_SET);
            size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
            // Only the bytes actually read are written, so the one comparison of put with the
            // buffer size below catches a short read as well as a short write.
            size_t put = std::fwrite(buffer.data(), 1, got, out);
            std::fclose(in);
            // fclose() comes first in the condition so that the output is closed even after a
            // short write. Its result matters because buffered data may reach the disk only then.
            if (std::fclose(out) != 0 || put != buffer.size()) {
                state.SkipWithError("plain copy failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * Models().bytes);
}

} // namespace

// Times are per pass over the whole corpus, not per model.
BENCHMARK(RoundTripMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopyMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTripFile)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopyFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
