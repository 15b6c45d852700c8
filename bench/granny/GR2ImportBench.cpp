// Granny import speed: a corpus creature's skeleton and its animations into
// a fresh scene (with the read calls it makes and the bytes they move, per
// import: the counters "read_calls" and "read_bytes", from the kernel's
// count for the process; the goal is a few hundred calls at most, the
// bytes about those of the files and their converted images), and the two
// steps that must grow linearly: bone creation with the number of bones,
// keying with the number of keys.
#include "TestSupport.h"

#include "import/GR2Importer.h"
#include "granny/GR2Structures.h"
#include "host/Host.h"
#include "host/Scene.h"
#include "runtime/granny2/GrannyConvert.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace tarnwick::test;

namespace {

// The corpus files copied once into a scratch folder (the import writes its
// text files beside its source).
struct Creature {
    // Stays null when there is no corpus, which is what the benchmark tests before using the
    // paths. The paths below point into this folder, so it is kept with them.
    std::unique_ptr<ScratchDir> dir;
    std::filesystem::path skeleton;
    std::vector<std::filesystem::path> animations;
};

// The static is filled on the first call only, so the copying happens once and later calls get the
// same object. The benchmark calls it before its loop, which keeps the copying out of the timing.
const Creature& Drider() {
    static Creature c = [] {
        Creature r;
        auto corpus = CorpusDir();
        if (!corpus)
            return r;
        r.dir = std::make_unique<ScratchDir>();
        auto copy = [&](const char* name) {
            auto to = *r.dir / name;
            std::filesystem::copy_file(*corpus / "skinned" / name, to);
            // A copy can take over the permissions of its source, so one made from a read-only
            // corpus would be read-only too; this sets the owner's read and write bits whatever
            // the source had.
            std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            return to;
        };
        r.skeleton = copy("c_reeDriderF_skel.GR2");
        r.animations = {copy("c_reeDriderF_idle.GR2"), copy("c_reeDriderF_una_walk.GR2")};
        return r;
    }();
    return c;
}

// The process's read calls and the bytes they moved so far (the kernel's
// syscr and rchar); zeros where the kernel does not say.
struct ReadCount {
    double calls = 0, bytes = 0;
};
ReadCount ReadsSoFar() {
    ReadCount r;
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "syscr:")
            r.calls = value;
        else if (key == "rchar:")
            r.bytes = value;
    }
    return r;
}

void BM_ImportSkeletonAndAnimations(benchmark::State& state) {
    const Creature& c = Drider();
    if (!c.dir) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    const ReadCount before = ReadsSoFar();
    for (auto _ : state) {
        Scene scene;
        ScopedActiveScene active(scene);
        GR2Importer skel(c.skeleton.string().c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
        skel.Run();
        for (const auto& a : c.animations) {
            GR2Importer anim(a.string().c_str(), &scene.GetImpInterface(), &scene.GetInterface(), TRUE);
            anim.Run();
        }
        benchmark::DoNotOptimize(scene.AnimationClips().size());
    }
    // Less the reads of /proc/self/io itself (one call and its text).
    const ReadCount after = ReadsSoFar();
    const double n = static_cast<double>(state.iterations());
    state.counters["read_calls"] = (after.calls - before.calls - 2) / n;
    state.counters["read_bytes"] = (after.bytes - before.bytes) / n;
}
BENCHMARK(BM_ImportSkeletonAndAnimations)->Unit(benchmark::kMillisecond);

// A balanced tree of n bones, each one unit from its parent.
NWN2::Skeleton Tree(int n) {
    NWN2::Skeleton s;
    s.Bones.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        NWN2::Bone& b = s.Bones[static_cast<std::size_t>(i)];
        b.Name = NWN2::Text(("bone" + std::to_string(i)).c_str());
        // Heap numbering: bones 1 and 2 hang from 0, bones 5 and 6 from 2. A parent's index is
        // always lower than its child's, and the depth grows only with the logarithm of n.
        b.ParentIndex = i == 0 ? -1 : (i - 1) / 2;
        // The y offset cycles through 0, 1 and 2, so the two children of one parent never share an
        // origin: bones 3 and 4 get y = 0 and y = 1.
        b.Transform.Origin = {1, static_cast<float>(i % 3), 0};
        for (int k = 0; k < 3; ++k)
            b.Transform.Scale.m[k][k] = 1;
    }
    return s;
}

void BM_CreateBones(benchmark::State& state) {
    // Built once before the loop; the passes only read it, so its cost stays out of the result.
    const NWN2::Skeleton s = Tree(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Scene scene;
        ScopedActiveScene active(scene);
        NWN2::GR2ImportContext context;
        context.maxInterface = &scene.GetInterface();
        benchmark::DoNotOptimize(NWN2::CreateBones(context, s).size());
    }
    // Gives the library the n against which it fits the times of all runs for the linear estimate
    // requested below.
    state.SetComplexityN(state.range(0));
}
// Runs with 64, 256, 1024 and 4096 bones. Growth faster than linear shows up as a poor fit in the
// reported RMS.
BENCHMARK(BM_CreateBones)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A chain of n bones, each the child of the one before: each bone's world
// transform and its link below its parent must cost the same whatever the
// depth.
NWN2::Skeleton Chain(int n) {
    NWN2::Skeleton s = Tree(n);
    for (int i = 0; i < n; ++i)
        s.Bones[static_cast<std::size_t>(i)].ParentIndex = i - 1;
    return s;
}

void BM_CreateBonesChain(benchmark::State& state) {
    const NWN2::Skeleton s = Chain(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Scene scene;
        ScopedActiveScene active(scene);
        NWN2::GR2ImportContext context;
        context.maxInterface = &scene.GetInterface();
        benchmark::DoNotOptimize(NWN2::CreateBones(context, s).size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CreateBonesChain)
    ->RangeMultiplier(2)
    ->Range(1024, 8192)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// 32 bones, each keyed with n position and n rotation keys.
void BM_ImportAnimationKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    constexpr int kBones = 32;
    NWN2::FileInfo file;
    NWN2::ValuePtr<NWN2::Animation> a;
    a->Name = NWN2::Text("bench");
    // Keys stand 1/30 s apart from 0, so the last one falls inside the duration: 64 keys last 2.13
    // s and end at 2.1 s.
    a->Duration = static_cast<float>(keys) / 30.0f;
    a->TimeStep = 1.0f / 30.0f;
    NWN2::ValuePtr<NWN2::TrackGroup> g;
    g->Name = NWN2::Text("bone0");
    for (int b = 0; b < kBones; ++b) {
        NWN2::TransformTrack t;
        // The names are those Tree gives its bones, bone0 to bone31, so each track has a bone of
        // the same name.
        t.Name = NWN2::Text(("bone" + std::to_string(b)).c_str());
        auto* pos = new NWN2::CurveDataHeader_DaK32fC32f();
        auto* rot = new NWN2::CurveDataHeader_DaK32fC32f();
        for (int k = 0; k < keys; ++k) {
            const float time = static_cast<float>(k) / 30.0f;
            pos->Knots.push_back(time);
            rot->Knots.push_back(time);
            // Three controls for each knot; only the first changes, so the position moves along
            // one axis.
            for (float v : {time, 1.0f, 2.0f})
                pos->Controls.push_back(v);
            // Four controls for each knot, the same for every key, so the rotation is constant.
            for (float v : {0.0f, 0.0f, 0.0f, 1.0f})
                rot->Controls.push_back(v);
        }
        // From here the track's curves hold the two headers, and the track is then moved into the
        // group.
        t.PositionCurve.reset(pos);
        t.OrientationCurve.reset(rot);
        g->TransformTracks.push_back(std::move(t));
    }
    a->TrackGroups.push_back(std::move(g));
    file.Animations.push_back(std::move(a));
    const NWN2::Skeleton s = Tree(kBones);
    // The scene is made and dropped outside the timed part.
    std::unique_ptr<Scene> scene;
    for (auto _ : state) {
        state.PauseTiming();
        // The old scene is destroyed before the new one is built, so two never exist at once. It
        // lives outside the loop so that this happens while the timer is paused.
        scene.reset();
        scene = std::make_unique<Scene>();
        ScopedActiveScene active(*scene);
        NWN2::GR2ImportContext context;
        context.maxInterface = &scene->GetInterface();
        context.file = &file;
        // Each pass needs new bones, or the keys would land on controllers already keyed by the
        // pass before. Creating them is left out of the timing.
        NWN2::CreateBones(context, s);
        state.ResumeTiming();
        NWN2::ImportAnimations(context, true);
        benchmark::DoNotOptimize(scene->AnimationClips().size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ImportAnimationKeys)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// 32 bones, each keyed with n rotation keys stored as the game stores them:
// 16-bit packed quaternions (decoded, turned into Euler angles and keyed on
// Euler XYZ controllers).
void BM_ImportPackedRotationKeys(benchmark::State& state) {
    const int keys = static_cast<int>(state.range(0));
    constexpr int kBones = 32;
    NWN2::FileInfo file;
    NWN2::ValuePtr<NWN2::Animation> a;
    a->Name = NWN2::Text("bench");
    a->Duration = static_cast<float>(keys) / 30.0f;
    a->TimeStep = 1.0f / 30.0f;
    NWN2::ValuePtr<NWN2::TrackGroup> g;
    g->Name = NWN2::Text("bone0");
    for (int b = 0; b < kBones; ++b) {
        NWN2::TransformTrack t;
        t.Name = NWN2::Text(("bone" + std::to_string(b)).c_str());
        auto* rot = new NWN2::CurveDataHeader_D4nK16uC15u();
        rot->Format = 8;
        // The knots below are plain frame numbers, so a factor of 30 matches the 1/30 s time step:
        // knot 30 stands at one second.
        rot->OneOverKnotScale = 30.0f;
        // One array holds all the knots first and then three words for each key: 64 keys make 64 +
        // 192 = 256 entries. The two loops must therefore stay separate and in this order.
        for (int k = 0; k < keys; ++k)
            rot->KnotControls.push_back(static_cast<std::uint16_t>(k));
        for (int k = 0; k < keys; ++k) {
            // w left out; x sweeps its whole range over the keys.
            rot->KnotControls.push_back(static_cast<std::uint16_t>(k * 32767 / keys));
            // The low 15 bits hold 16384, about the middle of their range, and the top bit is set,
            // giving 0xC000. The sweeping word before it stays below 0x8000, so its top bit is
            // clear.
            rot->KnotControls.push_back(0x8000 | 16384);
            rot->KnotControls.push_back(0x8000 | 16384);
        }
        t.OrientationCurve.reset(rot);
        g->TransformTracks.push_back(std::move(t));
    }
    a->TrackGroups.push_back(std::move(g));
    file.Animations.push_back(std::move(a));
    const NWN2::Skeleton s = Tree(kBones);
    std::unique_ptr<Scene> scene;
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        scene = std::make_unique<Scene>();
        ScopedActiveScene active(*scene);
        NWN2::GR2ImportContext context;
        context.maxInterface = &scene->GetInterface();
        context.file = &file;
        NWN2::CreateBones(context, s);
        state.ResumeTiming();
        NWN2::ImportAnimations(context, true);
        benchmark::DoNotOptimize(scene->AnimationClips().size());
    }
    state.SetComplexityN(state.range(0));
}
// The largest run keys 32 x 4096 = 131,072 rotations in each pass.
BENCHMARK(BM_ImportPackedRotationKeys)
    ->RangeMultiplier(4)
    ->Range(64, 4096)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The corpus animations as convert meets them in a folder without their
// skeletons: the file decoded by the runtime's converter and read without
// its curves' data (what the import reads to find that the skeleton is
// missing) against the same decoded and read whole (what it read before),
// alternately in one run. "names_over_whole" is the first's time over the
// second's; "names_ms" and "whole_ms" the times of one pass over the files.
void BM_AnimationNamesAgainstWholeRead(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* sub : {"gr2", "skinned"})
        for (const auto& path : CorpusFiles(sub, ".gr2"))
            if (path.stem().string().find("skel") == std::string::npos && path.stem() != "PLC_MC_CHANDL02")
                files.push_back(ReadAll(path));
    if (files.empty()) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double names = 0, whole = 0;
    std::vector<std::uint8_t> image;
    auto pass = [&](NWN2::GR2ReadMode mode) {
        const auto start = Clock::now();
        for (const auto& bytes : files) {
            if (!tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image).Ok())
                return -1.0;
            FileStream s;
            s.OpenMemory(image.data(), image.size());
            NWN2::FileInfo file;
            if (!NWN2::ReadFileInfo(s, file, mode).Ok())
                return -1.0;
            benchmark::DoNotOptimize(file.Animations.size());
        }
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        const double n = pass(NWN2::GR2ReadMode::Names), w = pass(NWN2::GR2ReadMode::Full);
        if (n < 0 || w < 0) {
            state.SkipWithError("a corpus animation did not read");
            return;
        }
        names += n;
        whole += w;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["names_ms"] = names / iterations;
    state.counters["whole_ms"] = whole / iterations;
    state.counters["names_over_whole"] = names / whole;
}
BENCHMARK(BM_AnimationNamesAgainstWholeRead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
