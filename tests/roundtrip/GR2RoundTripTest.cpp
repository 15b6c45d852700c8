// Creatures back to the game: a corpus creature imported with its skeleton
// and animations, exported with `tarnwick export --gr2`, gives back a
// skeleton whose bones equal the original's, and animation files that
// import with the model as the originals do (every channel sampled over the
// animation within 0.05 degrees and 1e-3 of the file's units).
#include "PacketCompare.h"
#include "TestSupport.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "gltf/GltfDocument.h"
#include "granny/GR2Structures.h"
#include "granny/GR2Writer.h"
#include "runtime/granny2/GrannyConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace tarnwick::test;

namespace {

bool ReadGranny(const std::filesystem::path& path, NWN2::FileInfo& file) {
    const auto bytes = ReadAll(path);
    std::vector<std::uint8_t> image;
    if (!tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), image).Ok())
        return false;
    FileStream s;
    s.OpenMemory(image.data(), image.size());
    return NWN2::ReadFileInfo(s, file).Ok();
}

double QuatAngleDegrees(const double* a, const double* b) {
    double na = 0, nb = 0;
    for (int i = 0; i < 4; ++i)
        na += a[i] * a[i], nb += b[i] * b[i];
    na = std::sqrt(na), nb = std::sqrt(nb);
    double minus = 0, plus = 0;
    for (int i = 0; i < 4; ++i) {
        minus += std::pow(a[i] / na - b[i] / nb, 2);
        plus += std::pow(a[i] / na + b[i] / nb, 2);
    }
    const double d = std::sqrt(std::min(minus, plus));
    return 4 * std::asin(std::min(1.0, d / 2)) * 180 / M_PI;
}

// A glTF animation channel's value at time t (LINEAR between keys, held
// before the first and after the last).
std::vector<double> Sample(const tarnwick::gltf::Document& d, const tarnwick::gltf::Animation& a,
                           const tarnwick::gltf::AnimationChannel& ch, double t) {
    const auto& s = a.samplers[std::size_t(ch.sampler)];
    const auto& in = d.accessors[std::size_t(s.input)];
    const auto& out = d.accessors[std::size_t(s.output)];
    const int n = out.components;
    std::size_t k = 0;
    while (k + 1 < in.count && in.f(k + 1, 0) <= t)
        ++k;
    std::vector<double> v(static_cast<std::size_t>(n));
    const double t0 = in.f(k, 0);
    const double t1 = k + 1 < in.count ? in.f(k + 1, 0) : t0;
    const double u = t1 > t0 ? std::clamp((t - t0) / (t1 - t0), 0.0, 1.0) : 0.0;
    double sign = 1;
    if (n == 4 && k + 1 < in.count) {
        double dot = 0;
        for (int c = 0; c < 4; ++c)
            dot += out.f(k, c) * out.f(k + 1, c);
        sign = dot < 0 ? -1 : 1;
    }
    for (int c = 0; c < n; ++c) {
        const double a0 = out.f(k, c);
        const double a1 = k + 1 < in.count ? sign * out.f(k + 1, c) : a0;
        v[std::size_t(c)] = a0 + (a1 - a0) * u;
    }
    return v;
}

// The most a scene's animations differ from another's, channel by channel
// matched by animation, node name and path: translations in the scene's
// units, rotations in degrees.
struct AnimationDifference {
    double translation = 0, rotation = 0, scale = 0;
    int channels = 0;
    std::vector<std::string> missing;
};
AnimationDifference CompareAnimations(const tarnwick::gltf::Document& a, const tarnwick::gltf::Document& b) {
    AnimationDifference diff;
    for (const auto& anim : a.animations) {
        auto other =
            std::find_if(b.animations.begin(), b.animations.end(), [&](const auto& x) { return x.name == anim.name; });
        if (other == b.animations.end()) {
            diff.missing.push_back("animation " + anim.name);
            continue;
        }
        double end = 0;
        for (const auto& s : anim.samplers) {
            const auto& in = a.accessors[std::size_t(s.input)];
            if (in.count)
                end = std::max(end, double(in.f(in.count - 1, 0)));
        }
        for (const auto& ch : anim.channels) {
            const std::string& node = a.nodes[std::size_t(ch.node)].name;
            auto match = std::find_if(other->channels.begin(), other->channels.end(), [&](const auto& x) {
                return x.path == ch.path && b.nodes[std::size_t(x.node)].name == node;
            });
            if (match == other->channels.end()) {
                diff.missing.push_back(anim.name + ": " + node + " " + ch.path);
                continue;
            }
            ++diff.channels;
            for (int i = 0; i <= 200; ++i) {
                const double t = end * i / 200;
                const auto x = Sample(a, anim, ch, t);
                const auto y = Sample(b, *other, *match, t);
                if (ch.path == "rotation") {
                    diff.rotation = std::max(diff.rotation, QuatAngleDegrees(x.data(), y.data()));
                } else {
                    double& worst = ch.path == "translation" ? diff.translation : diff.scale;
                    for (std::size_t c = 0; c < x.size(); ++c)
                        worst = std::max(worst, std::abs(x[c] - y[c]));
                }
            }
        }
    }
    return diff;
}

bool ReadModel(const std::filesystem::path& path, NWN2::MDBFile& file) {
    FileStream stream(path.string().c_str(), true);
    return NWN2::ReadMDBFile(stream, file).Ok();
}

// The most a written skeleton's bones differ from the game's: positions in
// the file's units, rotations in degrees, scale-shear, inverse world
// transforms relative to their largest entry.
struct SkeletonDifference {
    double position = 0, rotation = 0, scale = 0, inverseWorld = 0;
};
SkeletonDifference CompareBones(const NWN2::Skeleton& game, const NWN2::Skeleton& written) {
    SkeletonDifference d;
    const auto& a = game.Bones;
    const auto& b = written.Bones;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        EXPECT_STREQ(a[i].Name.c_str(), b[i].Name.c_str());
        EXPECT_EQ(a[i].ParentIndex, b[i].ParentIndex);
        const auto& ta = a[i].Transform;
        const auto& tb = b[i].Transform;
        d.position =
            std::max({d.position, double(std::abs(ta.Origin.x - tb.Origin.x)),
                      double(std::abs(ta.Origin.y - tb.Origin.y)), double(std::abs(ta.Origin.z - tb.Origin.z))});
        const double qa[4] = {ta.Rotation.x, ta.Rotation.y, ta.Rotation.z, ta.Rotation.w};
        const double qb[4] = {tb.Rotation.x, tb.Rotation.y, tb.Rotation.z, tb.Rotation.w};
        d.rotation = std::max(d.rotation, QuatAngleDegrees(qa, qb));
        float top = 1;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                if (r < 3 && k < 3)
                    d.scale = std::max(d.scale, double(std::abs(ta.Scale.m[r][k] - tb.Scale.m[r][k])));
                top = std::max(top, std::abs(a[i].InverseWorldTransform.m[r][k]));
            }
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                d.inverseWorld = std::max(
                    d.inverseWorld,
                    double(std::abs(a[i].InverseWorldTransform.m[r][k] - b[i].InverseWorldTransform.m[r][k])) / top);
    }
    return d;
}

// A Granny transform as the runtime composes it (column vectors: the
// scale-shear, then the rotation, then the translation), 4x4 by rows.
std::array<double, 16> GrannyMatrix(const NWN2::granny_transform& t) {
    const double x = t.Rotation.x, y = t.Rotation.y, z = t.Rotation.z, w = t.Rotation.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::array<double, 16> m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[std::size_t(i * 4 + j)] += r[i][k] * t.Scale.m[k][j];
        m[std::size_t(i * 4 + 3)] = (&t.Origin.x)[i];
    }
    m[15] = 1;
    return m;
}
std::array<double, 16> Times(const std::array<double, 16>& a, const std::array<double, 16>& b) {
    std::array<double, 16> m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                m[std::size_t(i * 4 + j)] += a[std::size_t(i * 4 + k)] * b[std::size_t(k * 4 + j)];
    return m;
}
// The inverse of an affine 4x4 (by rows, column vectors).
std::array<double, 16> Inverted(const std::array<double, 16>& m) {
    auto at = [&m](int r, int c) { return m[std::size_t(r * 4 + c)]; };
    const double det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                       at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                       at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    std::array<double, 16> inv{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[std::size_t(r * 4 + c)] = (at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1)) / det;
        }
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            inv[std::size_t(r * 4 + 3)] -= inv[std::size_t(r * 4 + k)] * at(k, 3);
    inv[15] = 1;
    return inv;
}

struct Creature {
    const char* model;
    const char* skeleton;
    std::vector<const char*> animations;
};

} // namespace

TEST(GR2RoundTrip, CorpusCreaturesComeBackAsTheGameHasThem) {
    TARNWICK_REQUIRE_CORPUS();
    const auto corpus = *CorpusDir() / "skinned";
    const std::vector<Creature> creatures = {
        {"c_reebeholder_cl_body01.mdb", "c_reebeholder_skel.gr2", {"c_reebeholder_idle.gr2"}},
        {"c_reedriderf_head01.MDB", "c_reeDriderF_skel.GR2", {"c_reeDriderF_idle.GR2", "c_reeDriderF_una_walk.GR2"}},
    };
    ScratchDir dir;
    int compared = 0; // rotation curves compared for their side
    const std::string program = TarnwickCommand(dir / "plugcfg");
    for (const Creature& c : creatures) {
        SCOPED_TRACE(c.model);
        const auto folder = dir / std::filesystem::path(c.model).stem();
        std::filesystem::create_directories(folder / "out");
        auto import = [&](const std::filesystem::path& model, const std::filesystem::path& skeleton,
                          const std::vector<std::filesystem::path>& animations, const std::filesystem::path& scene) {
            std::string command = program + " import " + ShellQuote(model);
            for (const auto& a : animations)
                command += " " + ShellQuote(a);
            command += " --skeleton " + ShellQuote(skeleton) + " -o " + ShellQuote(scene) + " --yes";
            std::string out, err;
            EXPECT_EQ(RunCommand(command, &out, &err), 0) << err;
        };
        std::vector<std::filesystem::path> originals;
        for (const char* a : c.animations)
            originals.push_back(corpus / a);
        const auto first = folder / "first.glb";
        import(corpus / c.model, corpus / c.skeleton, originals, first);
        std::string out, err;
        ASSERT_EQ(RunCommand(program + " export " + ShellQuote(first) + " -o " + ShellQuote(folder / "out" / c.model) +
                                 " --gr2",
                             &out, &err),
                  0)
            << err;

        // The skeleton: the same bones, in the same order, with the same
        // rest transforms; their inverse world transforms from the skin's
        // bind matrices, compared on the model imported without animations
        // (with them, the import binds the skin where the animations' first
        // frame has the bones).
        NWN2::FileInfo original, written, rest;
        ASSERT_TRUE(ReadGranny(corpus / c.skeleton, original));
        std::string skeletonName = original.Skeletons[0]->Name.c_str();
        const auto writtenSkeleton = folder / "out" / (skeletonName + "_skel.gr2");
        ASSERT_TRUE(ReadGranny(writtenSkeleton, written)) << writtenSkeleton;
        std::filesystem::create_directories(folder / "rest");
        import(corpus / c.model, corpus / c.skeleton, {}, folder / "rest.glb");
        ASSERT_EQ(RunCommand(program + " export " + ShellQuote(folder / "rest.glb") + " -o " +
                                 ShellQuote(folder / "rest" / c.model) + " --gr2",
                             &out, &err),
                  0)
            << err;
        ASSERT_TRUE(ReadGranny(folder / "rest" / (skeletonName + "_skel.gr2"), rest));
        ASSERT_EQ(rest.Skeletons.size(), 1u);
        const auto& bound = rest.Skeletons[0]->Bones;
        ASSERT_EQ(written.Skeletons.size(), 1u);
        ASSERT_EQ(written.Models.size(), 1u);
        const auto& a = original.Skeletons[0]->Bones;
        const auto& b = written.Skeletons[0]->Bones;
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(a.size(), bound.size());
        double position = 0, rotation = 0, inverseWorld = 0, scale = 0;
        int scaled = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_STREQ(a[i].Name.c_str(), b[i].Name.c_str());
            EXPECT_EQ(a[i].ParentIndex, b[i].ParentIndex);
            const auto& ta = a[i].Transform;
            const auto& tb = b[i].Transform;
            position =
                std::max({position, double(std::abs(ta.Origin.x - tb.Origin.x)),
                          double(std::abs(ta.Origin.y - tb.Origin.y)), double(std::abs(ta.Origin.z - tb.Origin.z))});
            const double qa[4] = {ta.Rotation.x, ta.Rotation.y, ta.Rotation.z, ta.Rotation.w};
            const double qb[4] = {tb.Rotation.x, tb.Rotation.y, tb.Rotation.z, tb.Rotation.w};
            rotation = std::max(rotation, QuatAngleDegrees(qa, qb));
            // The scale-shear too (the drider's attachment points are
            // scaled to its model).
            scaled += (ta.Dimensions & 4) ? 1 : 0;
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    scale = std::max(scale, double(std::abs(ta.Scale.m[r][k] - tb.Scale.m[r][k])));
            EXPECT_EQ(ta.Dimensions, tb.Dimensions) << a[i].Name.c_str();
            float top = 1;
            for (auto& row : a[i].InverseWorldTransform.m)
                for (float v : row)
                    top = std::max(top, std::abs(v));
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k)
                    inverseWorld = std::max(inverseWorld, double(std::abs(a[i].InverseWorldTransform.m[r][k] -
                                                                          bound[i].InverseWorldTransform.m[r][k])) /
                                                              top);
        }
        EXPECT_LT(position, 1e-4);
        EXPECT_LT(rotation, 0.05);
        EXPECT_LT(inverseWorld, 1e-5);
        EXPECT_LT(scale, 1e-5);
        std::printf("%s: %zu bones (%d scaled), positions within %.2g, rotations within %.2g degrees, scale-shear "
                    "within %.2g, inverse world transforms within %.2g relative\n",
                    skeletonName.c_str(), a.size(), scaled, position, rotation, scale, inverseWorld);

        // The animations: named after their files, importing with the model
        // as the originals do.
        std::vector<std::filesystem::path> again;
        for (const char* name : c.animations) {
            auto path = folder / "out" / (std::filesystem::path(name).stem().string() + ".gr2");
            EXPECT_TRUE(std::filesystem::exists(path)) << path;
            NWN2::FileInfo anim;
            ASSERT_TRUE(ReadGranny(path, anim)) << path;
            ASSERT_EQ(anim.Animations.size(), 1u);
            ASSERT_EQ(anim.TrackGroups.size(), 1u);
            EXPECT_STREQ(anim.TrackGroups[0]->Name.c_str(), skeletonName.c_str());
            again.push_back(path);
            // Each rotation curve of quaternion keys starts on the file's
            // side (q, not -q: the same rotation, but curves in an editor
            // would flip sign); curves the import keys as Euler angles have
            // no side to keep.
            NWN2::FileInfo source;
            ASSERT_TRUE(ReadGranny(corpus / name, source));
            ASSERT_EQ(source.TrackGroups.size(), 1u);
            for (const auto& ta : source.TrackGroups[0]->TransformTracks)
                for (const auto& tb : anim.TrackGroups[0]->TransformTracks) {
                    if (std::strcmp(ta.Name.c_str(), tb.Name.c_str()) != 0 || !ta.OrientationCurve ||
                        !tb.OrientationCurve || ta.OrientationCurve->kind() != 2)
                        continue;
                    std::vector<NWN2::Quat> qa, qb;
                    ta.OrientationCurve->quats(qa);
                    tb.OrientationCurve->quats(qb);
                    if (qa.empty() || qb.empty())
                        continue;
                    ++compared;
                    const auto &a = qa.front(), &b = qb.front();
                    EXPECT_GT(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w, 0.0f) << name << ": " << ta.Name.c_str();
                }
        }
        const auto second = folder / "second.glb";
        import(corpus / c.model, writtenSkeleton, again, second);
        tarnwick::gltf::Document d1, d2;
        ASSERT_TRUE(tarnwick::gltf::ReadGltfDocument(first, d1).ok());
        ASSERT_TRUE(tarnwick::gltf::ReadGltfDocument(second, d2).ok());
        ASSERT_EQ(d1.animations.size(), c.animations.size());
        const AnimationDifference diff = CompareAnimations(d1, d2);
        for (const auto& m : diff.missing)
            ADD_FAILURE() << "missing after the round trip: " << m;
        EXPECT_GT(diff.channels, 0);
        // The scene is in metres: 1e-3 of the file's centimetres is 1e-5.
        EXPECT_LT(diff.translation, 1e-5);
        EXPECT_LT(diff.rotation, 0.05);
        EXPECT_LT(diff.scale, 1e-5);
        std::printf("%s: %d channels, translations within %.2g m, rotations within %.2g degrees, scales within %.2g\n",
                    c.model, diff.channels, diff.translation, diff.rotation, diff.scale);
    }
    EXPECT_GT(compared, 0);
}

// A scene of a skeleton alone goes back to the game as a skeleton file, not
// as an empty model.
TEST(GR2RoundTrip, ConvertWritesASkeletonSceneAsItsSkeletonFile) {
    TARNWICK_REQUIRE_CORPUS();
    const auto skeleton = *CorpusDir() / "skinned" / "c_reebeholder_skel.gr2";
    ScratchDir dir;
    const std::string program = TarnwickCommand(dir / "plugcfg");
    std::filesystem::create_directories(dir / "scenes");
    std::string out, err;
    ASSERT_EQ(RunCommand(program + " import " + ShellQuote(skeleton) + " -o " +
                             ShellQuote(dir / "scenes" / "skel.glb") + " --yes",
                         &out, &err),
              0)
        << err;
    ASSERT_EQ(
        RunCommand(program + " convert " + ShellQuote(dir / "scenes") + " -o " + ShellQuote(dir / "game") + " --to mdb",
                   &out, &err),
        0)
        << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "game" / "skel.mdb"));
    NWN2::FileInfo original, written;
    ASSERT_TRUE(ReadGranny(skeleton, original));
    ASSERT_TRUE(ReadGranny(dir / "game" / "c_reeBeholder_skel.gr2", written)) << out;
    ASSERT_EQ(written.Skeletons.size(), 1u);
    const auto& a = original.Skeletons[0]->Bones;
    const auto& b = written.Skeletons[0]->Bones;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_STREQ(a[i].Name.c_str(), b[i].Name.c_str());
        EXPECT_NEAR(a[i].Transform.Origin.z, b[i].Transform.Origin.z, 1e-4f) << a[i].Name.c_str();
    }
}

// The same creatures through Blender 3.4 as an artist takes them: the scene
// opened with Blender's own glTF import and saved with its glTF export
// (default options; Blender turns each bone's axes to point it at its
// children, drops the rest scale of bones, writes a skin's joints in its
// armature's order), then exported to the game. The model's packets, the
// skeleton's bones and the animation played on the game's own skeleton come
// back as the game has them. The scene's frame rate is the files' 240 a
// second: Blender samples animations at its frame rate (at its default 24
// the beholder's idle differs by up to 9.8 degrees from Blender's sampling
// alone). Skips where Blender or the corpus is missing.
TEST(GR2RoundTrip, CorpusCreaturesComeBackThroughBlender) {
    TARNWICK_REQUIRE_CORPUS();
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    const auto corpus = *CorpusDir() / "skinned";
    const std::vector<Creature> creatures = {
        {"c_reebeholder_cl_body01.mdb", "c_reebeholder_skel.gr2", {"c_reebeholder_idle.gr2"}},
        {"c_reedriderf_head01.MDB", "c_reeDriderF_skel.GR2", {"c_reeDriderF_idle.GR2"}},
    };
    ScratchDir dir;
    std::filesystem::create_directories(dir / "tmp");
    const std::string program = TarnwickCommand(dir / "plugcfg");
    const std::string blender =
        "HOME=" + ShellQuote(dir.path()) + " BLENDER_USER_CONFIG=" + ShellQuote(dir / "config") +
        " TMPDIR=" + ShellQuote(dir / "tmp") + " blender -b --factory-startup --python-exit-code 1 -P " +
        ShellQuote(FixturePath("blender/gltf_roundtrip.py")) + " -- ";
    for (const Creature& c : creatures) {
        SCOPED_TRACE(c.model);
        const auto folder = dir / std::filesystem::path(c.model).stem();
        std::filesystem::create_directories(folder / "out");
        auto import = [&](const std::filesystem::path& skeleton, const std::vector<std::filesystem::path>& animations,
                          const std::filesystem::path& scene) {
            std::string command = program + " import " + ShellQuote(corpus / c.model);
            for (const auto& a : animations)
                command += " " + ShellQuote(a);
            command += " --skeleton " + ShellQuote(skeleton) + " -o " + ShellQuote(scene) + " --yes";
            std::string out, err;
            EXPECT_EQ(RunCommand(command, &out, &err), 0) << err;
        };
        std::vector<std::filesystem::path> originals;
        for (const char* a : c.animations)
            originals.push_back(corpus / a);
        import(corpus / c.skeleton, originals, folder / "first.glb");
        std::string out, err;
        ASSERT_EQ(
            RunCommand(blender + ShellQuote(folder / "first.glb") + " " + ShellQuote(folder / "blender.glb") + " 240",
                       &out, &err),
            0)
            << out << err;
        ASSERT_EQ(RunCommand(program + " export " + ShellQuote(folder / "blender.glb") + " -o " +
                                 ShellQuote(folder / "out" / c.model) + " --gr2",
                             &out, &err),
                  0)
            << err;

        // The model: every packet, with its weights and bone indices
        // (Blender orders the objects by name: the packets are compared in
        // the game's order).
        NWN2::MDBFile original, exported;
        ASSERT_TRUE(ReadModel(corpus / c.model, original));
        ASSERT_TRUE(ReadModel(folder / "out" / c.model, exported));
        std::vector<std::unique_ptr<NWN2::MDBPacket>> ordered;
        for (const auto& want : original.packets)
            for (auto& got : exported.packets)
                if (got && got->type == want->type && PacketName(*got) == PacketName(*want)) {
                    ordered.push_back(std::move(got));
                    break;
                }
        ASSERT_EQ(ordered.size(), original.packets.size());
        exported.packets = std::move(ordered);
        RoundTripLimits limits;
        limits.skinned = true;
        limits.normal = 1e-3f; // Blender keeps normals to about 2e-4
        const RoundTripReport report = CompareRoundTrip(original, exported, limits);
        for (const auto& line : report.differences)
            ADD_FAILURE() << line;
        EXPECT_GT(report.weightedCorners, 0);

        // The skeleton: the game's bones, axes and scale.
        NWN2::FileInfo game, written;
        ASSERT_TRUE(ReadGranny(corpus / c.skeleton, game));
        const std::string skeletonName = game.Skeletons[0]->Name.c_str();
        ASSERT_TRUE(ReadGranny(folder / "out" / (skeletonName + "_skel.gr2"), written));
        ASSERT_EQ(written.Skeletons.size(), 1u);
        const SkeletonDifference d = CompareBones(*game.Skeletons[0], *written.Skeletons[0]);
        EXPECT_LT(d.position, 1e-4);
        EXPECT_LT(d.rotation, 0.01);
        EXPECT_LT(d.scale, 1e-5);
        EXPECT_LT(d.inverseWorld, 1e-5);

        // The animations on the game's skeleton, as the game plays them.
        std::vector<std::filesystem::path> again;
        for (const char* name : c.animations)
            again.push_back(folder / "out" / (std::filesystem::path(name).stem().string() + ".gr2"));
        import(corpus / c.skeleton, again, folder / "second.glb");
        tarnwick::gltf::Document d1, d2;
        ASSERT_TRUE(tarnwick::gltf::ReadGltfDocument(folder / "first.glb", d1).ok());
        ASSERT_TRUE(tarnwick::gltf::ReadGltfDocument(folder / "second.glb", d2).ok());
        const AnimationDifference diff = CompareAnimations(d1, d2);
        for (const auto& m : diff.missing)
            ADD_FAILURE() << "missing after Blender: " << m;
        EXPECT_LT(diff.translation, 5e-5);
        EXPECT_LT(diff.rotation, 0.1);
        EXPECT_LT(diff.scale, 1e-4);
        std::printf("%s through Blender: %d packets, %d weighted corners; %s: positions within %.2g, rotations "
                    "within %.2g degrees, scale-shear within %.2g, inverse world transforms within %.2g relative; "
                    "%d channels on the game's skeleton within %.2g m, %.2g degrees, scales within %.2g\n",
                    c.model, report.packets, report.weightedCorners, skeletonName.c_str(), d.position, d.rotation,
                    d.scale, d.inverseWorld, diff.channels, diff.translation, diff.rotation, diff.scale);
    }
}

// Bones with a scale-shear of their own (an attachment point scaled to its
// model, one stretched along an axis, a sheared one, a bone below a scaled
// one) from a skeleton file to glTF and back to the game, directly and
// through Blender 3.4 (whose bones hold no scale): each bone's local
// transform composes to what the file's does, its inverse world transform
// too. Skips Blender's part where it is missing.
TEST(GR2RoundTrip, ScaledAndShearedBonesComeBack) {
    const float h = std::sqrt(0.5f);
    auto bone = [](const char* name, int parent, std::array<float, 3> origin, std::array<float, 4> rotation,
                   std::array<float, 9> scale) {
        NWN2::GR2WriteBone b;
        b.name = name;
        b.parent = parent;
        b.transform.position = origin;
        b.transform.orientation = rotation;
        b.transform.scaleShear = scale;
        b.transform.SetFlagsFromValues();
        return b;
    };
    const std::array<float, 9> one{1, 0, 0, 0, 1, 0, 0, 0, 1};
    NWN2::GR2WriteFile file;
    NWN2::GR2WriteSkeleton skeleton;
    skeleton.name = "c_scaled";
    skeleton.bones = {
        bone("c_scaled", -1, {0, 0, 100}, {0, 0, 0, 1}, one),
        bone("ap_small", 0, {0, 30, 0}, {0, 0, h, h}, {0.3f, 0, 0, 0, 0.3f, 0, 0, 0, 0.3f}),
        bone("stretched", 0, {40, 0, 0}, {h, 0, 0, h}, {2, 0, 0, 0, 1, 0, 0, 0, 0.5f}),
        bone("sheared", 0, {0, 0, 20}, {0, h, 0, h}, {1, 0.2f, 0, 0, 1, 0, 0.1f, 0, 1}),
        bone("big", 0, {0, -30, 0}, {0, 0, 0, 1}, {1.5f, 0, 0, 0, 1.5f, 0, 0, 0, 1.5f}),
        bone("below_big", 4, {10, 0, 0}, {0, 0, h, h}, one),
    };
    // Inverse world transforms as the file's own composition gives them.
    std::vector<std::array<double, 16>> world(skeleton.bones.size());
    for (std::size_t i = 0; i < skeleton.bones.size(); ++i) {
        NWN2::granny_transform t;
        const auto& w = skeleton.bones[i].transform;
        t.Origin = {w.position[0], w.position[1], w.position[2]};
        t.Rotation = {w.orientation[0], w.orientation[1], w.orientation[2], w.orientation[3]};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                t.Scale.m[r][c] = w.scaleShear[std::size_t(r * 3 + c)];
        world[i] = GrannyMatrix(t);
        if (skeleton.bones[i].parent >= 0)
            world[i] = Times(world[std::size_t(skeleton.bones[i].parent)], world[i]);
        const std::array<double, 16> inverse = Inverted(world[i]);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                skeleton.bones[i].inverseWorld[std::size_t(r * 4 + c)] = float(inverse[std::size_t(c * 4 + r)]);
    }
    file.skeletons.push_back(skeleton);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(NWN2::EncodeGR2File(file, bytes).Ok());
    ScratchDir dir;
    WriteText(dir / "c_scaled_skel.gr2", std::string(bytes.begin(), bytes.end()));
    const std::string program = TarnwickCommand(dir / "plugcfg");
    std::string out, err;
    ASSERT_EQ(RunCommand(program + " import " + ShellQuote(dir / "c_scaled_skel.gr2") + " -o " +
                             ShellQuote(dir / "scene.glb") + " --yes",
                         &out, &err),
              0)
        << err;
    const bool blender = RunCommand("command -v blender >/dev/null") == 0;
    if (blender) {
        std::filesystem::create_directories(dir / "tmp");
        ASSERT_EQ(RunCommand("HOME=" + ShellQuote(dir.path()) + " TMPDIR=" + ShellQuote(dir / "tmp") +
                                 " blender -b --factory-startup --python-exit-code 1 -P " +
                                 ShellQuote(FixturePath("blender/gltf_roundtrip.py")) + " -- " +
                                 ShellQuote(dir / "scene.glb") + " " + ShellQuote(dir / "blender.glb") + " 30",
                             &out, &err),
                  0)
            << out << err;
    }
    for (const char* scene : {"scene", "blender"}) {
        SCOPED_TRACE(scene);
        if (std::string(scene) == "blender" && !blender) {
            std::printf("Blender is not installed: the skeleton's way through it is not checked\n");
            continue;
        }
        const auto folder = dir / scene;
        std::filesystem::create_directories(folder);
        ASSERT_EQ(RunCommand(program + " export " + ShellQuote(dir / (std::string(scene) + ".glb")) + " -o " +
                                 ShellQuote(folder / "none.mdb") + " --gr2",
                             &out, &err),
                  0)
            << err;
        NWN2::FileInfo written;
        ASSERT_TRUE(ReadGranny(folder / "c_scaled_skel.gr2", written));
        ASSERT_EQ(written.Skeletons.size(), 1u);
        const auto& bones = written.Skeletons[0]->Bones;
        ASSERT_EQ(bones.size(), skeleton.bones.size());
        double local = 0, inverseWorld = 0;
        for (std::size_t i = 0; i < bones.size(); ++i) {
            SCOPED_TRACE(bones[i].Name.c_str());
            EXPECT_EQ(bones[i].Name.c_str(), skeleton.bones[i].name);
            NWN2::granny_transform t;
            const auto& w = skeleton.bones[i].transform;
            t.Origin = {w.position[0], w.position[1], w.position[2]};
            t.Rotation = {w.orientation[0], w.orientation[1], w.orientation[2], w.orientation[3]};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    t.Scale.m[r][c] = w.scaleShear[std::size_t(r * 3 + c)];
            const auto want = GrannyMatrix(t);
            const auto got = GrannyMatrix(bones[i].Transform);
            // Blender places a bone below a scaled one in its parent's
            // unscaled frame (it moves), and splits a shear its own way:
            // those two are kept through glTF, not through Blender.
            if (std::string(scene) == "blender" && (i == 3 || i == 5))
                continue;
            for (std::size_t k = 0; k < 16; ++k) {
                local = std::max(local, std::abs(want[k] - got[k]) / (k % 4 == 3 ? 100.0 : 1.0));
                inverseWorld = std::max(inverseWorld, std::abs(double(skeleton.bones[i].inverseWorld[k]) -
                                                               double((&bones[i].InverseWorldTransform.m[0][0])[k])) /
                                                          (k >= 12 ? 100.0 : 1.0));
            }
        }
        EXPECT_LT(local, 1e-5);
        EXPECT_LT(inverseWorld, 1e-5);
        std::printf("%s: %zu bones, local transforms within %.2g, inverse world transforms within %.2g\n", scene,
                    bones.size(), local, inverseWorld);
    }
}
