// Scene files: writing and reading a scene with one large textured mesh,
// as .glb and as .gltf; and the glTF path alone, in memory: a host scene to
// .glb bytes and back to a host scene, each half of the mapping (scene to
// document, document to scene), and each half of the bytes' side (document
// to bytes, bytes to document).
#include "gltf/GltfScene.h"
#include "session/SceneFiles.h"

#include "host/INode.h"
#include "host/Object.h"
#include "host/Scene.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

namespace {

// A grid of n x n quads (2 n^2 faces) with texture vertices, two material
// ids and smoothing groups.
void BuildGrid(Scene& scene, int n) {
    auto* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    // A row of n quads needs n + 1 vertices: n = 100 gives 101 x 101 = 10,201 vertices and 20,000
    // faces.
    const int side = n + 1;
    m.setNumVerts(side * side);
    m.setNumTVerts(side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // The height runs from 0 to 0.6 in steps of 0.1, so the surface is not flat.
            m.setVert(y * side + x, Point3(float(x), float(y), float((x * y) % 7) * 0.1f));
            m.setTVert(y * side + x, UVVert(float(x) / float(n), float(y) / float(n), 0.0f));
        }
    m.setNumFaces(2 * n * n);
    m.setNumTVFaces(2 * n * n);
    int f = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Corners of one quad: b is next to a, c is one row on, d is opposite a. For n = 100,
            // x = 2, y = 1 they are 103, 104, 204 and 205.
            const DWORD a = DWORD(y * side + x), b = a + 1, c = a + DWORD(side), d = c + 1;
            for (auto [p, q, r] : {std::tuple{a, b, d}, std::tuple{a, d, c}}) {
                m.faces[std::size_t(f)].setVerts(p, q, r);
                m.faces[std::size_t(f)].smGroup = 1;
                // Columns below n / 2 get id 0 and the rest id 1, so both ids occur from n = 2 up.
                m.faces[std::size_t(f)].matID = MtlID(x < n / 2 ? 0 : 1);
                // Texture vertices were laid out in the same order as the vertices, so the same
                // three indices serve both.
                m.tvFace(f).setTVerts(p, q, r);
                ++f;
            }
        }
    scene.CreateNode(tri, "Grid");
}

void BM_WriteScene(benchmark::State& state) {
    Scene scene;
    BuildGrid(scene, int(state.range(0)));
    tarnwick::test::ScratchDir dir;
    const auto file = dir / (state.range(1) ? "grid.glb" : "grid.gltf");
    for (auto _ : state) {
        auto r = tarnwick::app::SaveScene(scene, file);
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
    }
    state.counters["faces"] = double(2 * state.range(0) * state.range(0));
    state.counters["bytes"] = double(std::filesystem::file_size(file));
}

void BM_ReadScene(benchmark::State& state) {
    Scene scene;
    BuildGrid(scene, int(state.range(0)));
    tarnwick::test::ScratchDir dir;
    const auto file = dir / (state.range(1) ? "grid.glb" : "grid.gltf");
    // Written once before the loop, so the timed part only reads.
    if (!tarnwick::app::SaveScene(scene, file).ok()) {
        state.SkipWithError("cannot write");
        return;
    }
    for (auto _ : state) {
        // A new scene for each pass keeps loaded nodes from piling up; making and destroying it is
        // part of the measured time.
        Scene back;
        auto r = tarnwick::app::LoadScene(file, back);
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
    }
    state.counters["faces"] = double(2 * state.range(0) * state.range(0));
}

// A scene whose one node's extras hold n keys: reading it (the extras
// parsed, each key made a user property of the node) must grow linearly.
void BM_ReadExtrasKeys(benchmark::State& state) {
    tarnwick::test::ScratchDir dir;
    const auto file = dir / "keys.gltf";
    std::string text =
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"n","extras":{)";
    for (int i = 0; i < state.range(0); ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}}]}";
    tarnwick::test::WriteText(file, text);
    for (auto _ : state) {
        Scene back;
        auto r = tarnwick::app::LoadScene(file, back);
        if (!r.ok())
            state.SkipWithError(r.error.c_str());
    }
    state.SetComplexityN(state.range(0));
}

// Scene -> document -> .glb bytes -> document -> scene, nothing on disk.
void BM_GlbRoundTrip(benchmark::State& state) {
    Scene scene;
    BuildGrid(scene, int(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        tarnwick::gltf::Document doc;
        std::vector<unsigned char> bytes;
        if (auto r = tarnwick::gltf::SceneToDocument(scene, doc); !r.ok())
            state.SkipWithError(r.error.c_str());
        if (auto r = tarnwick::gltf::EncodeGltfDocument(doc, true, bytes); !r.ok())
            state.SkipWithError(r.error.c_str());
        tarnwick::gltf::Document read;
        if (auto r = tarnwick::gltf::ReadGltfDocumentFromMemory(bytes, "grid.glb", {}, read); !r.ok())
            state.SkipWithError(r.error.c_str());
        Scene back;
        if (auto r = tarnwick::gltf::DocumentToScene(read, back, "grid.glb"); !r.ok())
            state.SkipWithError(r.error.c_str());
        size = bytes.size();
    }
    state.counters["faces"] = double(2 * state.range(0) * state.range(0));
    state.counters["bytes"] = double(size);
}

// The scene mapping alone, each way, from small to large grids: a host
// scene to a document, and a document read from .glb bytes to a host scene.
// Both must grow linearly with the faces.
void BM_SceneToDocument(benchmark::State& state) {
    Scene scene;
    const int n = int(state.range(0));
    BuildGrid(scene, n);
    for (auto _ : state) {
        tarnwick::gltf::Document doc;
        if (auto r = tarnwick::gltf::SceneToDocument(scene, doc); !r.ok())
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(doc.accessors.data());
    }
    state.counters["faces"] = double(2 * n * n);
    state.SetComplexityN(2 * state.range(0) * state.range(0));
}

void BM_DocumentToScene(benchmark::State& state) {
    Scene scene;
    const int n = int(state.range(0));
    BuildGrid(scene, n);
    tarnwick::gltf::Document doc, read;
    std::vector<unsigned char> bytes;
    if (!tarnwick::gltf::SceneToDocument(scene, doc).ok() ||
        !tarnwick::gltf::EncodeGltfDocument(doc, true, bytes).ok() ||
        !tarnwick::gltf::ReadGltfDocumentFromMemory(bytes, "grid.glb", {}, read).ok()) {
        state.SkipWithError("no document");
        return;
    }
    for (auto _ : state) {
        Scene back;
        if (auto r = tarnwick::gltf::DocumentToScene(read, back, "grid.glb"); !r.ok())
            state.SkipWithError(r.error.c_str());
    }
    state.counters["faces"] = double(2 * n * n);
    state.SetComplexityN(2 * state.range(0) * state.range(0));
}

// The bytes' side alone: a document to .glb bytes, and those bytes back.
void BM_GlbEncode(benchmark::State& state) {
    Scene scene;
    BuildGrid(scene, int(state.range(0)));
    tarnwick::gltf::Document doc;
    if (!tarnwick::gltf::SceneToDocument(scene, doc).ok()) {
        state.SkipWithError("no document");
        return;
    }
    for (auto _ : state) {
        std::vector<unsigned char> bytes;
        if (auto r = tarnwick::gltf::EncodeGltfDocument(doc, true, bytes); !r.ok())
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_GlbDecode(benchmark::State& state) {
    Scene scene;
    BuildGrid(scene, int(state.range(0)));
    tarnwick::gltf::Document doc;
    std::vector<unsigned char> bytes;
    if (!tarnwick::gltf::SceneToDocument(scene, doc).ok() ||
        !tarnwick::gltf::EncodeGltfDocument(doc, true, bytes).ok()) {
        state.SkipWithError("no bytes");
        return;
    }
    for (auto _ : state) {
        tarnwick::gltf::Document read;
        if (auto r = tarnwick::gltf::ReadGltfDocumentFromMemory(bytes, "grid.glb", {}, read); !r.ok())
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(read.accessors.data());
    }
}

} // namespace

BENCHMARK(BM_ReadExtrasKeys)
    ->RangeMultiplier(4)
    ->Range(1000, 64000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbRoundTrip)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneToDocument)->Arg(100)->Arg(300)->Arg(600)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentToScene)->Arg(100)->Arg(300)->Arg(600)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbEncode)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlbDecode)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteScene)->Args({100, 1})->Args({300, 1})->Args({300, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadScene)->Args({100, 1})->Args({300, 1})->Args({300, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
