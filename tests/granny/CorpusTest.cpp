// The game's own files: each converts and reads; every skeleton's bones
// compose to the inverse of their stored InverseWorldTransform (which proves
// decompression, fixups and layout at once); animation tracks decode.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "TestSupport.h"
#include "granny/GR2Structures.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

using namespace NWN2;

namespace {

// Checks corpus files by one path: Load converts a file to a raw image, opens a FileStream over
// that memory and fills a FileInfo, whose skeletons, curves and names the tests then compare.
// Loaded keeps the image beside the parsed result, so the names-only test can read the same bytes
// a second time. The matrix helpers Local and Mul work in double with row vectors and serve the
// skeleton test. Several tests add up what they met across the files and check the totals last, so
// that loops which found nothing cannot pass.
struct Loaded {
    std::vector<std::uint8_t> image;
    FileInfo file;
    // Stays false when Load stops at its conversion assertion, before the read is tried.
    bool read = false;
};

std::vector<std::filesystem::path> CorpusGranny() {
    auto files = tarnwick::test::CorpusFiles("gr2", ".gr2");
    for (auto& f : tarnwick::test::CorpusFiles("skinned", ".gr2"))
        files.push_back(f);
    return files;
}

// Returns void because GoogleTest's ASSERT macros need that in a helper. A failed assertion ends
// Load alone and the calling test goes on, so callers that depend on the content assert `read`
// themselves.
void Load(const std::filesystem::path& path, Loaded& out) {
    auto bytes = tarnwick::test::ReadAll(path);
    std::string error;
    ASSERT_TRUE(Passed(tarnwick::granny2::ConvertToRaw(bytes.data(), bytes.size(), out.image), error)) << error;
    FileStream s;
    s.OpenMemory(out.image.data(), out.image.size());
    out.read = ReadFileInfo(s, out.file).Ok();
}

using M4 = std::array<std::array<double, 4>, 4>;

// Row-by-column product. With row vectors Mul(a, b) applies a first and then b, so a child's local
// matrix goes on the left of its parent's world matrix. The result must start at zero because the
// loop adds into it.
M4 Mul(const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

// The bone's local transform with row vectors: scale-shear, then the
// rotation, then the translation.
M4 Local(const granny_transform& t) {
    double x = t.Rotation.x, y = t.Rotation.y, z = t.Rotation.z, w = t.Rotation.w;
    // The rotation matrix of a unit quaternion, laid out for row vectors, so it is the transpose
    // of the column-vector form. For a quarter turn about z (z = w = 0.7071) the first row becomes
    // {0, 1, 0}: the x axis turns to +y.
    double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                      {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                      {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    // Zeroed for the sums below, which also leaves the fourth column of the upper three rows at 0,
    // as an affine matrix needs.
    M4 m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += t.Scale.m[i][k] * r[k][j];
    // Row vectors carry the translation in the last row; the closing 1 lets it pass through the
    // products.
    m[3] = {t.Origin.x, t.Origin.y, t.Origin.z, 1};
    return m;
}

} // namespace

TEST(GR2Corpus, EveryFileConvertsAndReads) {
    TARNWICK_REQUIRE_CORPUS();
    auto files = CorpusGranny();
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        Loaded l;
        Load(path, l);
        EXPECT_TRUE(l.read) << path;
        // A file may lack skeletons or animations, but not both.
        EXPECT_FALSE(l.file.Skeletons.empty() && l.file.Animations.empty()) << path;
        EXPECT_GT(l.file.artInfo->UnitsPerMeter, 0.f) << path;
    }
}

TEST(GR2Corpus, WerewolfSkeletonHas68Bones) {
    TARNWICK_REQUIRE_CORPUS();
    Loaded l;
    Load(*tarnwick::test::CorpusDir() / "gr2" / "c_werewolf_skel.GR2", l);
    ASSERT_TRUE(l.read);
    ASSERT_EQ(l.file.Skeletons.size(), 1u);
    const Skeleton& s = *l.file.Skeletons[0];
    EXPECT_STREQ(s.Name.c_str(), "c_werewolf_skel");
    ASSERT_EQ(s.Bones.size(), 68u);
    // A negative parent index marks a root. Together with the loop below, this makes bone 0 the
    // single root.
    EXPECT_LT(s.Bones[0].ParentIndex, 0);
    for (std::size_t i = 1; i < s.Bones.size(); ++i)
        EXPECT_GE(s.Bones[i].ParentIndex, 0) << i;
}

// Multiplies each bone's composed world matrix by its stored inverse and measures how far the
// product is from identity.
TEST(GR2Corpus, BonesComposeToTheInverseOfTheirInverseWorldTransform) {
    TARNWICK_REQUIRE_CORPUS();
    int skeletons = 0;
    for (const auto& path : CorpusGranny()) {
        Loaded l;
        Load(path, l);
        for (const auto& skeleton : l.file.Skeletons) {
            ++skeletons;
            const auto& bones = skeleton->Bones;
            std::vector<M4> world(bones.size());
            // The largest error of a single matrix element over all bones of this skeleton, so one
            // bad bone is enough to fail it.
            double worst = 0;
            for (std::size_t i = 0; i < bones.size(); ++i) {
                int parent = bones[i].ParentIndex;
                // A parent must come before its child: world[parent] is read on the next line and
                // has been filled only for indices below i. Bone 2 with parent 0 becomes Local(2)
                // * world[0].
                ASSERT_LT(parent, static_cast<int>(i)) << path << " bone " << i;
                world[i] = parent >= 0 ? Mul(Local(bones[i].Transform), world[parent]) : Local(bones[i].Transform);
                M4 iwt;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        iwt[r][c] = bones[i].InverseWorldTransform.m[r][c];
                M4 p = Mul(world[i], iwt);
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        worst = std::max(worst, std::abs(p[r][c] - (r == c ? 1.0 : 0.0)));
            }
            EXPECT_LT(worst, 1e-4) << path << " " << skeleton->Name.c_str();
        }
    }
    // Without a minimum the test would pass on a corpus that yielded no skeletons.
    EXPECT_GE(skeletons, 5);
}

TEST(GR2Corpus, TransformTracksDecodeIntoKeys) {
    TARNWICK_REQUIRE_CORPUS();
    std::map<std::string, int> formats;
    int tracks = 0;
    for (const auto& path : CorpusGranny()) {
        Loaded l;
        Load(path, l);
        for (const auto& animation : l.file.Animations) {
            // Knots may pass the end by the rounding of their stored scale.
            const float end = animation->Duration * 1.01f + 1e-3f;
            for (const auto& group : animation->TrackGroups) {
                for (const TransformTrack& t : group->TransformTracks) {
                    ++tracks;
                    SCOPED_TRACE(path.filename().string() + " " + t.Name.c_str());
                    std::vector<float> knots;
                    std::vector<Point3> points;
                    std::vector<Quat> quats;
                    for (const CurveData* c : {t.PositionCurve.get(), t.OrientationCurve.get()}) {
                        ASSERT_NE(c->kind(), 0) << "every corpus curve has a known format";
                        // Counts curves by format name for the checks after the loops; a name's
                        // first use starts at 0.
                        formats[c->typeName()]++;
                        c->knots(knots);
                        for (std::size_t i = 0; i < knots.size(); ++i) {
                            EXPECT_GE(knots[i], 0.f);
                            EXPECT_LE(knots[i], end);
                            // The first knot has no predecessor. Equal neighbours are accepted, so
                            // knots may repeat but not go back.
                            if (i) {
                                EXPECT_GE(knots[i], knots[i - 1]);
                            }
                        }
                    }
                    // The loop above left the orientation curve's knots in the shared vector, so
                    // the position curve's are fetched again before sizes are compared.
                    t.PositionCurve->knots(knots);
                    t.PositionCurve->points(points);
                    // A position curve without knots may still give points, so the counts are
                    // compared only when there are knots.
                    if (!knots.empty()) {
                        EXPECT_EQ(points.size(), knots.size());
                    }
                    for (const Point3& p : points)
                        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));

                    const CurveData& o = *t.OrientationCurve;
                    o.knots(knots);
                    // Curves of kind 4 are checked through points(), three components to a knot,
                    // each within about 15.7 either way. Here the counts must agree even when
                    // there are no knots.
                    if (o.kind() == 4) {
                        o.points(points);
                        EXPECT_EQ(points.size(), knots.size());
                        for (const Point3& p : points)
                            for (float a : {p.x, p.y, p.z})
                                EXPECT_LE(std::abs(a), 5 * 3.1416f);
                    } else if (!knots.empty()) {
                        // The other kinds give quaternions directly. The squared length may be 0.9
                        // to 1.1, which is a length of about 0.95 to 1.05.
                        o.quats(quats);
                        EXPECT_EQ(quats.size(), knots.size());
                        for (const Quat& q : quats)
                            // Controls of a higher-degree spline lie near the unit sphere, not on it.
                            EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 0.1);
                    }
                }
            }
        }
    }
    EXPECT_GT(tracks, 100);
    // The game's animations use the packed formats.
    EXPECT_GT(formats["CurveDataHeader_D4nK16uC15u"] + formats["CurveDataHeader_D4nK8uC7u"], 0);
    EXPECT_GT(formats["CurveDataHeader_DaK32fC32f"], 0);
}

// The beholder's idle against its skeleton: most of its bones do not move,
// the rest sway about their rest rotations. Every track's rotations come in
// one of the packed rotation formats, so a wrong reading of them shows as
// bones turned far off their rest rotations from the first key on.
TEST(GR2Corpus, PackedRotationsOfAnIdleStayNearTheRestPose) {
    TARNWICK_REQUIRE_CORPUS();
    const auto dir = *tarnwick::test::CorpusDir() / "skinned";
    Loaded skeleton, idle;
    Load(dir / "c_reebeholder_skel.gr2", skeleton);
    Load(dir / "c_reebeholder_idle.gr2", idle);
    ASSERT_EQ(skeleton.file.Skeletons.size(), 1u);
    ASSERT_EQ(idle.file.Animations.size(), 1u);
    // Tracks and bones come from two files and are matched by name.
    std::map<std::string, Quat> rest;
    for (const Bone& b : skeleton.file.Skeletons[0]->Bones)
        rest[b.Name.c_str()] = b.Transform.Rotation;
    // The angle between two rotations, in degrees.
    auto degrees = [](const Quat& a, const Quat& b) {
        // The dot product of unit quaternions is the cosine of half the angle between them. Its
        // absolute value is taken because q and -q are the same rotation. A dot of 0.5 gives 2 *
        // 60 = 120 degrees.
        double dot = std::abs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
        // Rounding can lift the dot slightly above 1, where acos would return NaN.
        return 2 * std::acos(std::min(dot, 1.0)) * 180 / 3.14159265358979;
    };
    int tracks = 0, atRest = 0, packed = 0;
    for (const auto& group : idle.file.Animations[0]->TrackGroups) {
        for (const TransformTrack& t : group->TransformTracks) {
            SCOPED_TRACE(t.Name.c_str());
            auto bone = rest.find(t.Name.c_str());
            ASSERT_NE(bone, rest.end());
            std::vector<Quat> quats;
            t.OrientationCurve->quats(quats);
            // Must hold before quats[0] is read below.
            ASSERT_FALSE(quats.empty());
            ++tracks;
            // Adds 1 for a track of kind 4, 0 otherwise; the total is compared with the track
            // count at the end.
            packed += t.OrientationCurve->kind() == 4;
            for (const Quat& q : quats)
                EXPECT_NEAR(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w, 1.0, 1e-5);
            // The first key: within 55 degrees for the tentacles, which
            // start curled (the most, 51 degrees, at a tip).
            const double first = degrees(quats[0], bone->second);
            EXPECT_LT(first, 55.0);
            atRest += first < 1.0;
            // Every key: the tentacle tips swing the furthest, to 92 degrees.
            double furthest = 0;
            for (const Quat& q : quats)
                furthest = std::max(furthest, degrees(q, bone->second));
            EXPECT_LT(furthest, 100.0);
        }
    }
    EXPECT_EQ(tracks, 56);
    // Equality means that every track counted went through the kind 4 decoding, so the angle
    // limits above tested that path throughout.
    EXPECT_EQ(packed, tracks);
    // 33 of the 56 bones start at their rest rotation.
    EXPECT_GE(atRest, 30);
}

// The names-only read holds what tells which skeleton a file's animations
// need, as the whole read has it, and none of the curves' keys.
TEST(GR2Corpus, NamesReadKeepsNamesAndSkeletonsWithoutKeys) {
    TARNWICK_REQUIRE_CORPUS();
    std::size_t curves = 0, keyed = 0;
    for (const auto& path : CorpusGranny()) {
        SCOPED_TRACE(path.filename().string());
        Loaded whole;
        Load(path, whole);
        ASSERT_TRUE(whole.read);
        FileInfo names;
        FileStream s;
        // Both reads use the same converted image, so a difference can come only from the read
        // mode. That is also why floats are compared exactly below.
        s.OpenMemory(whole.image.data(), whole.image.size());
        ASSERT_TRUE(ReadFileInfo(s, names, GR2ReadMode::Names).Ok());

        // The sizes are asserted, not just expected, at each level because the loops index both
        // results with one counter.
        ASSERT_EQ(names.Skeletons.size(), whole.file.Skeletons.size());
        for (std::size_t k = 0; k < names.Skeletons.size(); ++k) {
            const Skeleton &a = *names.Skeletons[k], &b = *whole.file.Skeletons[k];
            EXPECT_STREQ(a.Name.c_str(), b.Name.c_str());
            ASSERT_EQ(a.Bones.size(), b.Bones.size());
            for (std::size_t i = 0; i < a.Bones.size(); ++i) {
                EXPECT_STREQ(a.Bones[i].Name.c_str(), b.Bones[i].Name.c_str());
                EXPECT_EQ(a.Bones[i].ParentIndex, b.Bones[i].ParentIndex);
                EXPECT_EQ(a.Bones[i].Transform.Origin.z, b.Bones[i].Transform.Origin.z);
            }
        }
        ASSERT_EQ(names.Animations.size(), whole.file.Animations.size());
        for (std::size_t k = 0; k < names.Animations.size(); ++k) {
            const Animation &a = *names.Animations[k], &b = *whole.file.Animations[k];
            EXPECT_STREQ(a.Name.c_str(), b.Name.c_str());
            ASSERT_EQ(a.TrackGroups.size(), b.TrackGroups.size());
            for (std::size_t g = 0; g < a.TrackGroups.size(); ++g) {
                EXPECT_STREQ(a.TrackGroups[g]->Name.c_str(), b.TrackGroups[g]->Name.c_str());
                const auto &ta = a.TrackGroups[g]->TransformTracks, &tb = b.TrackGroups[g]->TransformTracks;
                ASSERT_EQ(ta.size(), tb.size());
                for (std::size_t t = 0; t < ta.size(); ++t) {
                    EXPECT_STREQ(ta[t].Name.c_str(), tb[t].Name.c_str());
                    // Pairs each curve of the names-only read with its counterpart from the whole
                    // read.
                    const CurveData* pairs[][2] = {{ta[t].PositionCurve.get(), tb[t].PositionCurve.get()},
                                                   {ta[t].OrientationCurve.get(), tb[t].OrientationCurve.get()},
                                                   {ta[t].ScaleShearCurve.get(), tb[t].ScaleShearCurve.get()}};
                    for (const auto& [outline, full] : pairs) {
                        // A curve must be present in both reads or absent from both. After this,
                        // testing `full` alone is enough to protect both pointers.
                        ASSERT_EQ(outline == nullptr, full == nullptr);
                        if (!full)
                            continue;
                        ++curves;
                        EXPECT_EQ(outline->unknownFormat, full->unknownFormat);
                        std::vector<float> knots;
                        outline->knots(knots);
                        EXPECT_TRUE(knots.empty()) << "no keys are built";
                        full->knots(knots);
                        // A fully read curve may itself have no knots, so it is counted rather
                        // than required to have some.
                        keyed += knots.empty() ? 0 : 1;
                    }
                }
            }
        }
    }
    EXPECT_GT(curves, 100u) << "the corpus animations' curves were compared";
    // Shows that the empty knots of the names-only read mean something: over a hundred of the same
    // curves do have keys when read whole.
    EXPECT_GT(keyed, 100u) << "the whole read keys them";
}
