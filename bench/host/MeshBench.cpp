// Speed of the host's mesh algorithms on grids of n x n quads (2 n^2
// triangles, (n+1)^2 vertices) and on unwelded triangle soups.
#include "host/Mesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// A wavy grid; each quad is two triangles. With smoothing groups the whole
// grid is one group; otherwise none.
Mesh Grid(int n, bool smooth) {
    Mesh m;
    m.setNumVerts((n + 1) * (n + 1));
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            m.setVert(y * (n + 1) + x, static_cast<float>(x), static_cast<float>(y),
                      std::sin(0.3f * x) * std::cos(0.2f * y));
    m.setNumFaces(2 * n * n);
    int f = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            DWORD a = static_cast<DWORD>(y * (n + 1) + x), b = a + 1, c = a + static_cast<DWORD>(n + 1), d = c + 1;
            m.faces[static_cast<std::size_t>(f)].setVerts(a, b, d);
            m.faces[static_cast<std::size_t>(f++)].setSmGroup(smooth ? 1 : 0);
            m.faces[static_cast<std::size_t>(f)].setVerts(a, d, c);
            m.faces[static_cast<std::size_t>(f++)].setSmGroup(smooth ? 1 : 0);
        }
    return m;
}

// The grid with every face given its own three vertices (as imported
// files give them, before the weld), each moved by less than the weld
// threshold.
Mesh Soup(int n) {
    Mesh g = Grid(n, false);
    Mesh m;
    m.setNumVerts(3 * g.getNumFaces());
    m.setNumFaces(g.getNumFaces());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-2e-6f, 2e-6f);
    for (int f = 0; f < g.getNumFaces(); ++f)
        for (int c = 0; c < 3; ++c) {
            Point3 p = g.verts[g.faces[static_cast<std::size_t>(f)].v[c]];
            m.setVert(3 * f + c, p + Point3(jitter(rng), jitter(rng), jitter(rng)));
            m.faces[static_cast<std::size_t>(f)].v[c] = static_cast<DWORD>(3 * f + c);
        }
    return m;
}

void BM_BuildNormals(benchmark::State& state) {
    Mesh m = Grid(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        m.checkNormals(TRUE);
        benchmark::DoNotOptimize(m.getRVert(0).rFlags);
    }
    state.counters["faces"] = m.getNumFaces();
    state.SetItemsProcessed(state.iterations() * m.getNumFaces());
}
BENCHMARK(BM_BuildNormals)->Arg(100)->Arg(707)->Unit(benchmark::kMillisecond);

void BM_AutoSmooth(benchmark::State& state) {
    Mesh m = Grid(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        m.AutoSmooth(30.0f * 3.14159265f / 180.0f);
        benchmark::DoNotOptimize(m.faces[0].smGroup);
    }
    state.counters["faces"] = m.getNumFaces();
    state.SetItemsProcessed(state.iterations() * m.getNumFaces());
}
BENCHMARK(BM_AutoSmooth)->Arg(100)->Arg(707)->Unit(benchmark::kMillisecond);

void BM_WeldByThreshold(benchmark::State& state) {
    const Mesh soup = Soup(static_cast<int>(state.range(0)));
    std::size_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = soup;
        BitArray all(m.getNumVerts());
        all.SetAll();
        state.ResumeTiming();
        MeshDelta md(m);
        md.WeldByThreshold(m, all, 0.00001f);
        md.Apply(m);
        after = m.verts.size();
    }
    state.counters["vertices_in"] = static_cast<double>(soup.getNumVerts());
    state.counters["vertices_out"] = static_cast<double>(after);
    state.SetItemsProcessed(state.iterations() * soup.getNumVerts());
}
// 408 x 408 quads: 998,784 vertices in the soup.
BENCHMARK(BM_WeldByThreshold)->Arg(100)->Arg(408)->Unit(benchmark::kMillisecond);

// The planning step alone (finding the groups), without applying them.
void BM_WeldPlanOnly(benchmark::State& state) {
    Mesh m = Soup(static_cast<int>(state.range(0)));
    BitArray all(m.getNumVerts());
    all.SetAll();
    for (auto _ : state) {
        MeshDelta md(m);
        benchmark::DoNotOptimize(md.WeldByThreshold(m, all, 0.00001f));
    }
    state.SetItemsProcessed(state.iterations() * m.getNumVerts());
}
BENCHMARK(BM_WeldPlanOnly)->Arg(408)->Unit(benchmark::kMillisecond);

void BM_RemoveDegenerateAndIllegalFaces(benchmark::State& state) {
    Mesh base = Grid(static_cast<int>(state.range(0)), true);
    // Every 7th face degenerate, every 11th illegal.
    for (int f = 0; f < base.getNumFaces(); ++f) {
        if (f % 7 == 0)
            base.faces[static_cast<std::size_t>(f)].v[1] = base.faces[static_cast<std::size_t>(f)].v[0];
        if (f % 11 == 0)
            base.faces[static_cast<std::size_t>(f)].v[2] = 0xFFFFFFF0u;
    }
    base.setNumTVerts(base.getNumVerts());
    base.setNumTVFaces(base.getNumFaces());
    for (auto _ : state) {
        state.PauseTiming();
        Mesh m = base;
        state.ResumeTiming();
        m.RemoveDegenerateFaces();
        m.RemoveIllegalFaces();
        benchmark::DoNotOptimize(m.faces.size());
    }
    state.counters["faces"] = base.getNumFaces();
    state.SetItemsProcessed(state.iterations() * base.getNumFaces());
}
BENCHMARK(BM_RemoveDegenerateAndIllegalFaces)->Arg(100)->Arg(707)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
