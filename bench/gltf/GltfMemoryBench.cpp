// The heap a .glb takes on the bytes' side: the peak of live heap while a
// document of one mesh is encoded (above what was live before, over the
// bytes made) and while those bytes are decoded (over the bytes read).
// Encoding keeps one copy of the binary data, the output itself, so
// "peak_over_output" is about 1; decoding builds the accessors once, so
// "peak_over_input" is about 1 too. Every allocation of this program is
// counted (operator new is replaced here, so this is a program of its own).
#include "gltf/GltfDocument.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::size_t> gLive{0}, gPeak{0};

void Count(void* p) {
    const std::size_t live = gLive.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    std::size_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

} // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    Count(p);
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    if (!p)
        return;
    gLive.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tarnwick::gltf;

// One mesh of `vertices` vertices (position, normal, texture coordinates)
// and as many triangles, on one node.
Document MeshDocument(std::size_t vertices) {
    Document d;
    auto attribute = [&](int components) {
        Accessor a;
        a.components = components;
        a.count = vertices;
        a.target = 34962;
        a.floats.resize(vertices * std::size_t(components));
        for (std::size_t i = 0; i < a.floats.size(); ++i)
            a.floats[i] = float(i % 977) * 0.25f;
        return d.addAccessor(std::move(a));
    };
    Primitive p;
    p.attributes = {{"POSITION", attribute(3)}, {"NORMAL", attribute(3)}, {"TEXCOORD_0", attribute(2)}};
    Accessor indices;
    indices.componentType = kUnsignedInt;
    indices.count = 3 * vertices;
    indices.target = 34963;
    indices.ints.resize(indices.count);
    for (std::size_t i = 0; i < indices.ints.size(); ++i)
        indices.ints[i] = std::uint32_t((i * 7) % vertices);
    p.indices = d.addAccessor(std::move(indices));
    d.meshes.push_back({"mesh", {p}, nullptr});
    Node n;
    n.name = "mesh";
    n.mesh = 0;
    d.nodes.push_back(n);
    d.sceneNodes = {0};
    return d;
}

// Runs `work` and gives the peak of live heap during it above what was
// live before.
template <class F>
std::size_t PeakDuring(F work) {
    const std::size_t before = gLive.load();
    gPeak.store(before);
    work();
    return gPeak.load() - before;
}

void BM_GlbEncodePeak(benchmark::State& state) {
    const Document doc = MeshDocument(std::size_t(state.range(0)));
    std::size_t peak = 0, size = 0;
    for (auto _ : state) {
        std::vector<unsigned char> out;
        peak = PeakDuring([&] {
            if (auto r = EncodeGltfDocument(doc, true, out); !r.ok())
                state.SkipWithError(r.error.c_str());
        });
        size = out.size();
    }
    state.counters["bytes"] = double(size);
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["peak_over_output"] = double(peak) / double(size);
}

void BM_GlbDecodePeak(benchmark::State& state) {
    std::vector<unsigned char> bytes;
    if (!EncodeGltfDocument(MeshDocument(std::size_t(state.range(0))), true, bytes).ok()) {
        state.SkipWithError("cannot encode");
        return;
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        Document read;
        peak = PeakDuring([&] {
            if (auto r = ReadGltfDocumentFromMemory(bytes, "mesh.glb", {}, read); !r.ok())
                state.SkipWithError(r.error.c_str());
        });
    }
    state.counters["bytes"] = double(bytes.size());
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["peak_over_input"] = double(peak) / double(bytes.size());
}

} // namespace

BENCHMARK(BM_GlbEncodePeak)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbDecodePeak)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
