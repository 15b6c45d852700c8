// The exporter on one large mesh: a wavy grid of 255 x 257 = 65,535 host
// vertices and 130,048 faces, each vertex with its own texture coordinate,
// so the packet holds 65,535 distinct vertices (the packet limit).
//   BM_ExportMesh/<method>: a whole export run (scene walk, welding,
//     transform, tangent frames with that method, writing the file).
//   BM_Weld/<faces>: the corner weld alone on grids of growing size.
//   BM_TangentSpace/<method>: the tangent frames alone on the welded packet.
#include "export/ExportContext.h"
#include "export/MeshExport.h"
#include "export/TangentSpace.h"
#include "host/INode.h"
#include "host/Mesh.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/UI.h"
#include "common/ParamBlocks.h"

#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Builds a columns x rows grid whose vertices are numbered row by row. Texture vertices get the
// same numbers, so one index serves both lists.
Mesh GridMesh(int columns, int rows) {
    Mesh m;
    m.setNumVerts(columns * rows);
    m.setNumTVerts(columns * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int i = r * columns + c;
            const float x = static_cast<float>(c), y = static_cast<float>(r);
            m.setVert(i, x, y, 0.5f * std::sin(0.3f * x) * std::cos(0.2f * y));
            // Dividing by the counts, not by the counts less one, keeps both coordinates below 1:
            // the last of 255 columns gets 254/255.
            m.setTVert(i, x / static_cast<float>(columns), y / static_cast<float>(rows), 0);
        }
    const int faces = 2 * (columns - 1) * (rows - 1);
    m.setNumFaces(faces);
    m.setNumTVFaces(faces);
    int f = 0;
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c) {
            // The cell's corners are a and b on this row, d and e on the next. With 255 columns
            // the first cell has a=0, b=1, d=255, e=256 and gives the triangles (0, 1, 256) and
            // (0, 256, 255), which share the diagonal a-e and wind the same way.
            const DWORD a = static_cast<DWORD>(r * columns + c), b = a + 1;
            const DWORD d = a + static_cast<DWORD>(columns), e = d + 1;
            for (auto tri : {std::array<DWORD, 3>{a, b, e}, std::array<DWORD, 3>{a, e, d}}) {
                m.faces[f].setVerts(tri[0], tri[1], tri[2]);
                // Every face is in the same smoothing group, so no hard edge runs between
                // neighbours.
                m.faces[f].setSmGroup(1);
                m.tvFace(f).setTVerts(tri[0], tri[1], tri[2]);
                ++f;
            }
        }
    return m;
}

// A scene with one grid node, set up as the active scene for as long as the object lives. Member
// order matters: scene and ui must be constructed before the scoped objects that refer to them,
// and are destroyed after them.
struct BenchScene {
    Scene scene;
    ScopedActiveScene active{scene};
    DefaultUI ui;
    ScopedHostUI uiScope{&ui};
    tarnwick::test::ScratchDir scratch;

    explicit BenchScene(int columns, int rows) {
        TriObject* tri = CreateNewTriObject();
        tri->mesh = GridMesh(columns, rows);
        scene.CreateNode(tri, "Terrain");
        // The parameters live outside this object, so values set by an earlier benchmark would
        // carry over without the reset. Anything a benchmark sets itself must come after this
        // constructor.
        ExporterParameters()->ResetAll();
        ExporterParameters()->SetValue(ExportParam::scaleFactor, 0, 100.0f);
    }
};

void BM_ExportMesh(benchmark::State& state) {
    BenchScene bench(255, 257);
    ExporterParameters()->SetValue(ExportParam::tangentSpace, 0, static_cast<int>(state.range(0)));
    const std::string path = (bench.scratch / "grid.mdb").string();
    for (auto _ : state) {
        // A new exporter is made for each iteration and its construction is timed too; each run is
        // given the same path.
        MDBExporter exporter(path.c_str(), &bench.scene.GetExpInterface(), &bench.scene.GetInterface(), true, 0);
        benchmark::DoNotOptimize(exporter.Run());
    }
    // Worked out by hand from the 255 x 257 grid: 2 * 254 * 256 faces and 255 * 257 vertices.
    // Change both when the grid's size changes.
    state.counters["faces"] = 130048;
    state.counters["vertices"] = 65535;
}
BENCHMARK(BM_ExportMesh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Weld(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    BenchScene bench(side, side);
    INode* node = bench.scene.GetRootNode()->GetChildNode(0);
    // The cast holds because BenchScene gave its only node a TriObject.
    Mesh& mesh = static_cast<TriObject*>(node->GetObjectRef())->mesh;
    // Needed only to make the context; Run() is not called, so the null interfaces and the file
    // name merely fill the arguments.
    MDBExporter exporter("unused.mdb", nullptr, nullptr, true, 0);
    ExportContext context(exporter);
    const Matrix3 identity;
    for (auto _ : state) {
        VertexGroups groups = BuildVertexGroups(context, mesh, identity, nullptr);
        benchmark::DoNotOptimize(groups.size());
    }
    // Two triangles a cell: side 64 gives 2 * 63 * 63 = 7,938 faces.
    const double faces = 2.0 * (side - 1) * (side - 1);
    state.counters["faces"] = faces;
    // The rate flag multiplies the faces by the iterations and divides by the time; kInvert then
    // turns faces per second into time per face, which should stay comparable across grid sizes.
    state.counters["ns/face"] =
        benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Weld)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond);

// Makes its vertices straight from the grid, without the weld, so a grid vertex's number is also
// its index in base. All normals point straight up, although the surface is wavy.
void BM_TangentSpace(benchmark::State& state) {
    const Mesh grid = GridMesh(255, 257);
    std::vector<TangentVertex> base(static_cast<std::size_t>(grid.getNumVerts()));
    for (int i = 0; i < grid.getNumVerts(); ++i) {
        base[static_cast<std::size_t>(i)].position = Float3::From(grid.getVert(i));
        base[static_cast<std::size_t>(i)].normal = {0, 0, 1};
        base[static_cast<std::size_t>(i)].uvw = Float3::From(grid.getTVert(i));
    }
    std::vector<std::uint16_t> faces;
    // The 16-bit indices suffice because the grid has 65,535 vertices, the highest index being
    // 65,534. A larger grid would be cut off by the cast.
    for (const Face& f : grid.faces)
        for (int k = 0; k < 3; ++k)
            faces.push_back(static_cast<std::uint16_t>(f.v[k]));
    for (auto _ : state) {
        // Each iteration starts from an untouched copy of the vertices, and the copying is kept
        // out of the measured time.
        state.PauseTiming();
        std::vector<TangentVertex> v = base;
        state.ResumeTiming();
        ComputeTangentSpace(static_cast<int>(state.range(0)), v, faces.data(), faces.size() / 3);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_TangentSpace)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
