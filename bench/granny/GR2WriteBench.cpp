// Granny writing against reading, on a corpus creature: the drider's
// skeleton and its two animations (the corpus has no creature with more).
// Reading is what the import does with a file's bytes (the conversion to
// the raw image, then the reader's tree); writing is what export --gr2 does
// once the scene is walked (curves made from the keys, then the file's
// bytes). Writing should take no longer than reading.
#include "TestSupport.h"

#include "format/FileStream.h"
#include "granny/GR2Structures.h"
#include "granny/GR2Writer.h"
#include "runtime/granny2/GrannyConvert.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

// A channel's keys as export collects them from a scene.
struct Channel {
    // Flat array: key i occupies values[i * d] up to values[(i + 1) * d - 1], with d 3 for a
    // position and 4 for an orientation. Once Drider has filtered a channel, its times strictly
    // increase and values holds exactly d floats for each.
    std::vector<float> times, values;
};
struct TrackKeys {
    std::string name;
    Channel position, orientation;
};
// The tracks stay as plain keys, not finished curves, so that BM_WriteCreature can make the curves
// inside its timed loop.
struct AnimationKeys {
    NWN2::GR2WriteAnimation header; // without tracks
    std::vector<TrackKeys> tracks;
};

struct Files {
    // The order is shared with the animations below: animations[k - 1] comes from bytes[k].
    std::vector<std::vector<std::uint8_t>> bytes; // skeleton, then the animations
    NWN2::GR2WriteFile skeleton;
    std::vector<AnimationKeys> animations;
    // Set as the last step of loading, so an early return leaves it false even when some of the
    // members above are filled. Each benchmark tests it before using anything else here.
    bool ok = false;
};

// Null if either the conversion or the tree read fails. The timed loops run both steps, so the
// scratch image is allocated anew on each call and counts towards the reading time.
std::unique_ptr<NWN2::FileInfo> Read(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> image;
    if (!tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image).Ok())
        return nullptr;
    auto file = std::make_unique<NWN2::FileInfo>();
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    if (!NWN2::ReadFileInfo(s, *file).Ok())
        return nullptr;
    return file;
}

// Loaded once, on the first call, and then shared read-only by the benchmarks. Each of them calls
// this before its timed loop, so the file access and key extraction here are never measured.
const Files& Drider() {
    static Files f = [] {
        Files r;
        auto corpus = CorpusDir();
        if (!corpus)
            return r;
        for (const char* name : {"c_reeDriderF_skel.GR2", "c_reeDriderF_idle.GR2", "c_reeDriderF_una_walk.GR2"}) {
            auto b = ReadAll(*corpus / "skinned" / name);
            r.bytes.emplace_back(b.begin(), b.end());
        }
        auto skel = Read(r.bytes[0]);
        if (!skel || skel->Skeletons.size() != 1)
            return r;
        NWN2::GR2WriteSkeleton s;
        s.name = skel->Skeletons[0]->Name.c_str();
        for (const NWN2::Bone& b : skel->Skeletons[0]->Bones) {
            NWN2::GR2WriteBone w;
            w.name = b.Name.c_str();
            w.parent = b.ParentIndex;
            const auto& t = b.Transform;
            w.transform.position = {t.Origin.x, t.Origin.y, t.Origin.z};
            w.transform.orientation = {t.Rotation.x, t.Rotation.y, t.Rotation.z, t.Rotation.w};
            w.transform.SetFlagsFromValues();
            // Flattens the matrix row by row: i = 6 takes m[1][2].
            for (int i = 0; i < 16; ++i)
                w.inverseWorld[std::size_t(i)] = b.InverseWorldTransform.m[i / 4][i % 4];
            s.bones.push_back(w);
        }
        r.skeleton.skeletons.push_back(s);
        // Starts at 1 because bytes[0] is the skeleton, handled above.
        for (std::size_t k = 1; k < r.bytes.size(); ++k) {
            auto anim = Read(r.bytes[k]);
            // Only the first animation and the first track group of a file are used, so both lists
            // must have an entry before the [0] accesses below.
            if (!anim || anim->Animations.empty() || anim->TrackGroups.empty())
                return r;
            AnimationKeys a;
            a.header.name = anim->Animations[0]->Name.c_str();
            a.header.duration = anim->Animations[0]->Duration;
            a.header.timeStep = anim->Animations[0]->TimeStep;
            a.header.trackGroupName = anim->TrackGroups[0]->Name.c_str();
            for (const NWN2::TransformTrack& t : anim->TrackGroups[0]->TransformTracks) {
                TrackKeys keys;
                keys.name = t.Name.c_str();
                std::vector<NWN2::Point3> points;
                std::vector<NWN2::Quat> quats;
                // Position and orientation each bring their own knots, so the two channels of a
                // track may differ in key count and times.
                t.PositionCurve->knots(keys.position.times);
                t.PositionCurve->points(points);
                for (const auto& p : points)
                    keys.position.values.insert(keys.position.values.end(), {p.x, p.y, p.z});
                t.OrientationCurve->knots(keys.orientation.times);
                t.OrientationCurve->quats(quats);
                for (const auto& q : quats)
                    keys.orientation.values.insert(keys.orientation.values.end(), {q.x, q.y, q.z, q.w});
                // As a scene holds them: one key per time (a knot that
                // repeats, as B-spline knots may, is left out).
                for (Channel* c : {&keys.position, &keys.orientation}) {
                    const std::size_t d = c == &keys.position ? 3 : 4;
                    // The copy below indexes values by key, so a channel whose counts disagree is
                    // emptied rather than read out of step or past its end. Ten position knots
                    // need 30 floats; one point without any knot gives 3 against 0 and is dropped
                    // as well.
                    if (c->values.size() != c->times.size() * d) {
                        c->times.clear();
                        c->values.clear();
                    }
                    Channel kept;
                    // Strictly greater, so the first of several equal times wins and a time that
                    // goes backwards is dropped too: 0, 0.5, 0.5, 1 keeps keys 0, 1 and 3.
                    for (std::size_t i = 0; i < c->times.size(); ++i)
                        if (kept.times.empty() || c->times[i] > kept.times.back()) {
                            kept.times.push_back(c->times[i]);
                            // Moves the whole key along with its time: for i = 2 and d = 4, the
                            // floats 8 to 11.
                            kept.values.insert(kept.values.end(), c->values.begin() + std::ptrdiff_t(i * d),
                                               c->values.begin() + std::ptrdiff_t((i + 1) * d));
                        }
                    *c = std::move(kept);
                }
                a.tracks.push_back(std::move(keys));
            }
            r.animations.push_back(std::move(a));
        }
        r.ok = true;
        return r;
    }();
    return f;
}

void BM_ReadCreature(benchmark::State& state) {
    const Files& f = Drider();
    if (!f.ok) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& b : f.bytes) {
            // The tree is freed at the end of each pass, so its destruction is part of the
            // measured time.
            auto file = Read(b);
            benchmark::DoNotOptimize(file.get());
            bytes += b.size();
        }
    }
    // The total over all iterations, counted in the corpus files' stored size, not that of the raw
    // image they convert to.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadCreature)->Unit(benchmark::kMicrosecond);

// The byte rate counts the output written here, while BM_ReadCreature counts the corpus files, so
// compare the two by time per iteration rather than by bytes per second.
void BM_WriteCreature(benchmark::State& state) {
    const Files& f = Drider();
    if (!f.ok) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
        return;
    }
    std::size_t bytes = 0;
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (!NWN2::EncodeGR2File(f.skeleton, out).Ok())
            state.SkipWithError("the skeleton was not written");
        bytes += out.size();
        for (const AnimationKeys& a : f.animations) {
            NWN2::GR2WriteFile file;
            // A copy, because the loaded header is shared and const; the tracks are added to the
            // copy alone.
            file.animations.push_back(a.header);
            auto& tracks = file.animations.back().tracks;
            for (const TrackKeys& k : a.tracks) {
                NWN2::GR2WriteTrack t;
                t.name = k.name;
                // The 3 here and the 4 below are floats per key and must match the d used in
                // Drider.
                t.position = NWN2::CurveFromKeys(k.position.times, k.position.values, 3, 1e-4f, nullptr);
                t.orientation = NWN2::CurveFromKeys(k.orientation.times, k.orientation.values, 4, 1e-5f, nullptr);
                // No scale or shear keys were collected, so only the dimension is set on this
                // curve.
                t.scaleShear.dimension = 9;
                tracks.push_back(std::move(t));
            }
            // An Error converts to true on success, so !e is the failure branch; e stays alive
            // there to supply the message.
            if (const tarnwick::Error e = NWN2::EncodeGR2File(file, out); !e) {
                state.SkipWithError(e.Message().c_str());
                return;
            }
            bytes += out.size();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteCreature)->Unit(benchmark::kMicrosecond);

// Reading the files the writer made (stored uncompressed): the reader's own
// share of the reading above, without Oodle1.
void BM_ReadWrittenCreature(benchmark::State& state) {
    const Files& f = Drider();
    if (!f.ok) {
        state.SkipWithError("game-file corpus not found: set TARNWICK_CORPUS to its folder");
        return;
    }
    // Slot 0 takes the skeleton and each animation appends its own buffer. All encoding is
    // finished before the timed loop, which then only reads.
    std::vector<std::vector<std::uint8_t>> written(1);
    if (!NWN2::EncodeGR2File(f.skeleton, written[0]).Ok())
        return state.SkipWithError("the skeleton was not written");
    for (const AnimationKeys& a : f.animations) {
        NWN2::GR2WriteFile file;
        file.animations.push_back(a.header);
        for (const TrackKeys& k : a.tracks) {
            // Built with the same arguments as in BM_WriteCreature; keep the two alike, or this
            // stops reading the files that benchmark writes.
            NWN2::GR2WriteTrack t;
            t.name = k.name;
            t.position = NWN2::CurveFromKeys(k.position.times, k.position.values, 3, 1e-4f, nullptr);
            t.orientation = NWN2::CurveFromKeys(k.orientation.times, k.orientation.values, 4, 1e-5f, nullptr);
            t.scaleShear.dimension = 9;
            file.animations.back().tracks.push_back(std::move(t));
        }
        written.emplace_back();
        if (!NWN2::EncodeGR2File(file, written.back()).Ok())
            return state.SkipWithError("an animation was not written");
    }
    std::size_t bytes = 0;
    for (auto _ : state)
        for (const auto& b : written) {
            auto file = Read(b);
            benchmark::DoNotOptimize(file.get());
            bytes += b.size();
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ReadWrittenCreature)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
