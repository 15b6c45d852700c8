// The Granny writer: files read back through the runtime's converter and
// the Granny reader, the type definitions against the game's own files, the
// container's sizes and CRC, curves made from keys, and refused input.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "TestSupport.h"
#include "format/FileStream.h"
#include "granny/GR2Structures.h"
#include "granny/GR2Writer.h"
#include "runtime/granny2/GrannyConvert.h"
#include "tests/granny/ErrorVerdict.h"

using namespace NWN2;
using tarnwick::test::Passed;

namespace {

// Assembles the value byte by byte, lowest byte first, so the result does not depend on the host's
// byte order or on alignment. There is no bounds check: the caller makes sure that four bytes
// exist at the offset.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A Granny file as its raw image, with the image offset of the root's type.
struct Raw {
    // Offsets found inside the image, such as type references and names, count from its start and
    // mean nothing in another file's image.
    std::vector<std::uint8_t> image;
    std::uint32_t rootType = 0;
};

// Converts with the runtime's own converter, then works out where the root's type definition
// landed. It returns a value, so the checks are EXPECT and do not stop the test; after a failed
// conversion the image may be empty and rootType stays 0.
Raw ToRaw(const std::vector<std::uint8_t>& file) {
    Raw r;
    std::string error;
    EXPECT_TRUE(Passed(tarnwick::granny2::ConvertToRaw(file.data(), file.size(), r.image), error)) << error;
    std::vector<tarnwick::granny2::SectionInfo> sections;
    EXPECT_TRUE(Passed(tarnwick::granny2::ReadSectionTable(file.data(), file.size(), sections), error)) << error;
    if (r.image.empty())
        return r;
    // The image: the root's copy (92 bytes for the game's FileInfo), then
    // each section padded to 4 bytes.
    std::uint64_t base = 92;
    // The header stores the type's place as a section number and an offset within that section,
    // while the image has the sections laid end to end, so the sizes of the sections before it
    // must be added up.
    const std::uint32_t typeSection = U32(file, 52), typeOffset = U32(file, 56);
    // Each size is rounded up to a multiple of 4, so a section of 10 bytes moves the next one by
    // 12. For a file from the writer only section 0 adds anything, since the types are in section
    // 6 and the sections between are empty.
    for (std::uint32_t i = 0; i < typeSection && i < sections.size(); ++i)
        base += (sections[i].size + 3) & ~3u;
    r.rootType = std::uint32_t(base + typeOffset);
    return r;
}

// Offset 0 counts as no string and gives an empty one. The walk also stops at the image's end, so
// a string that lacks its terminator is cut there instead of being read past.
std::string CString(const std::vector<std::uint8_t>& image, std::uint32_t at) {
    std::string s;
    while (at && at < image.size() && image[at])
        s += char(image[at++]);
    return s;
}

// A type definition as text: one line per member (kind, name, width), the
// referenced type's members indented below it, each type spelled out once.
void DescribeType(const std::vector<std::uint8_t>& image, std::uint32_t at, int depth, std::set<std::uint32_t>& seen,
                  std::string& out) {
    // The offset is recorded before the members are walked, so a type that refers back to itself
    // ends here instead of recursing forever. The text holds no offsets, which lets two files with
    // different layouts compare equal, but it does show whether a type is shared or repeated.
    if (!seen.insert(at).second) {
        out += std::string(std::size_t(depth) * 2, ' ') + "(as above)\n";
        return;
    }
    // Members are records of 32 bytes: kind at 0, name offset at 4, referenced type at 8, width at
    // 12, extras from 16 on. A record of kind 0 closes the list, and nothing else bounds the walk.
    for (;; at += 32) {
        const std::uint32_t kind = U32(image, at);
        if (kind == 0)
            return;
        out += std::string(std::size_t(depth) * 2, ' ') + std::to_string(kind) + " " +
               CString(image, U32(image, at + 4)) + " " + std::to_string(U32(image, at + 12)) + "\n";
        // The extras must be zero, as in the game's files.
        for (int e = 16; e < 32; e += 4)
            EXPECT_EQ(U32(image, at + std::uint32_t(e)), 0u);
        // A reference of 0 means the member has no type of its own. The shared set goes down with
        // the recursion, so a type met in one branch is not spelled out again in another.
        if (const std::uint32_t ref = U32(image, at + 8))
            DescribeType(image, ref, depth + 1, seen, out);
    }
}
// Starts each description with an empty set, so the text depends only on the image and the offset,
// not on what was described earlier.
std::string DescribeType(const std::vector<std::uint8_t>& image, std::uint32_t at) {
    std::set<std::uint32_t> seen;
    std::string out;
    DescribeType(image, at, 0, seen, out);
    return out;
}

// Parses the converted image from memory, not the file's bytes. A read error is reported but does
// not stop the caller, so callers assert the list sizes they rely on before indexing.
FileInfo Read(const Raw& raw) {
    FileInfo file;
    FileStream s;
    s.OpenMemory(raw.image.data(), raw.image.size());
    EXPECT_TRUE(ReadFileInfo(s, file).Ok());
    return file;
}

// A skeleton as the writer takes it, from one the reader read.
GR2WriteSkeleton FromRead(const Skeleton& s) {
    GR2WriteSkeleton out;
    out.name = s.Name.c_str();
    for (const Bone& b : s.Bones) {
        GR2WriteBone w;
        w.name = b.Name.c_str();
        w.parent = b.ParentIndex;
        // The flags are carried over as read, not worked out again from the values, so the round
        // trip can compare them with the game's own.
        w.transform.flags = b.Transform.Dimensions;
        w.transform.position = {b.Transform.Origin.x, b.Transform.Origin.y, b.Transform.Origin.z};
        w.transform.orientation = {b.Transform.Rotation.x, b.Transform.Rotation.y, b.Transform.Rotation.z,
                                   b.Transform.Rotation.w};
        // Matrices are flattened row by row: m[1][2] of this one lands at 1 * 3 + 2 = 5.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                w.transform.scaleShear[std::size_t(r * 3 + c)] = b.Transform.Scale.m[r][c];
        // The same order with four columns, so m[3][2] lands at 14, the element SmallSkeleton sets
        // by hand.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                w.inverseWorld[std::size_t(r * 4 + c)] = b.InverseWorldTransform.m[r][c];
        out.bones.push_back(w);
    }
    return out;
}

// The controls are one flat list with `dimension` values for each knot, so two position knots need
// six. Nothing is checked here, and the degree keeps its default.
GR2WriteCurve Keyed(int dimension, std::vector<float> knots, std::vector<float> controls) {
    GR2WriteCurve c;
    c.kind = GR2WriteCurve::Kind::Keyed;
    c.dimension = dimension;
    c.knots = std::move(knots);
    c.controls = std::move(controls);
    return c;
}
// A constant has no knots: its controls are the single value, `dimension` floats long, and its
// degree is 0.
GR2WriteCurve Constant(int dimension, std::vector<float> controls) {
    GR2WriteCurve c;
    c.kind = GR2WriteCurve::Kind::Constant;
    c.dimension = dimension;
    c.degree = 0;
    c.controls = std::move(controls);
    return c;
}
// The kind is left at its default, which the writer stores as DaIdentity, as the animation test
// confirms. Only the dimension has to be given, there being no values to infer it from.
GR2WriteCurve Identity(int dimension) {
    GR2WriteCurve c;
    c.dimension = dimension;
    return c;
}

// A small animation of two tracks, given out of name order.
GR2WriteFile SmallAnimation() {
    GR2WriteFile f;
    f.fromFileName = "walk.glb";
    GR2WriteAnimation a;
    a.name = "c_test_walk";
    a.duration = 1.0f;
    a.timeStep = 1.0f / 30;
    a.oversampling = 1;
    a.trackGroupName = "c_test";
    GR2WriteTrack spine;
    spine.name = "spine";
    // Between them the two tracks use four stored formats: a constant of three values here, a
    // constant of four in Root's orientation, keyed curves, and identities. The animation test
    // counts on exactly these four.
    spine.position = Constant(3, {1, 2, 3});
    // Turns about z of 0, 45 and 90 degrees: the third and fourth values are the sine and cosine
    // of the half angle, 0.3827 and 0.9239 for 45.
    spine.orientation =
        Keyed(4, {0, 0.5f, 1}, {0, 0, 0, 1, 0, 0, 0.38268343f, 0.92387953f, 0, 0, 0.70710677f, 0.70710677f});
    spine.scaleShear = Identity(9);
    GR2WriteTrack root;
    root.name = "Root";
    root.position = Keyed(3, {0, 1}, {0, 0, 0, 0, 10, 0});
    root.orientation = Constant(4, {0, 0, 0.70710677f, 0.70710677f});
    root.scaleShear = Identity(9);
    // "Root" sorts before "spine" because 'R' (0x52) is below 's' (0x73), so this order makes the
    // writer's sorting visible. RefusesWhatCannotBeWritten indexes the tracks in this order too: 0
    // is spine, 1 is Root.
    a.tracks = {spine, root};
    f.animations.push_back(a);
    return f;
}

// Two bones in one chain. RefusesWhatCannotBeWritten depends on their order and names, as it
// spoils them by index and looks for the names in the messages.
GR2WriteFile SmallSkeleton() {
    GR2WriteFile f;
    GR2WriteSkeleton s;
    s.name = "c_test";
    GR2WriteBone root;
    root.name = "c_test";
    root.transform.position = {0, 0, 100};
    root.transform.SetFlagsFromValues();
    // Element 14 is row 3, column 2, the z translation, and undoes the bone's height of 100.
    root.inverseWorld[14] = -100;
    // The copy brings the root's flags along, so they are set again once the child has its own
    // position.
    GR2WriteBone child = root;
    child.name = "spine";
    child.parent = 0;
    child.transform.position = {0, 5, 0};
    child.transform.SetFlagsFromValues();
    s.bones = {root, child};
    f.skeletons.push_back(s);
    return f;
}

// The format byte of a curve the reader made; -1 for one it has no class for.
int FormatOf(const CurveData* curve) {
    if (dynamic_cast<const CurveDataHeader_DaIdentity*>(curve))
        return 2;
    if (dynamic_cast<const CurveDataHeader_D3Constant32f*>(curve))
        return 4;
    if (dynamic_cast<const CurveDataHeader_D4Constant32f*>(curve))
        return 5;
    if (dynamic_cast<const CurveDataHeader_DaK32fC32f*>(curve))
        return 1;
    return -1;
}

} // namespace

// The container: version 6, the size and CRC in the header right, eight
// uncompressed sections, fixups and marshalling inside the file.
TEST(GR2Writer, ContainerFieldsHoldForWhatIsWritten) {
    // A skeleton file and an animation file go through the same checks, so these fields must not
    // depend on the content.
    for (const GR2WriteFile& f : {SmallSkeleton(), SmallAnimation()}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(EncodeGR2File(f, bytes).Ok());
        // Everything read below up to offset 440 relies on this check, because U32 does not test
        // its offsets.
        ASSERT_GT(bytes.size(), 440u);
        EXPECT_EQ(std::memcmp(bytes.data(), tarnwick::granny2::kGrannyMagic32LE, 16), 0);
        EXPECT_EQ(U32(bytes, 16), 440u); // header with the section table
        EXPECT_EQ(U32(bytes, 32), 6u);
        EXPECT_EQ(U32(bytes, 36), bytes.size());
        // The sum runs from offset 88 to the end of the file, so the header's size and CRC fields
        // at 36 and 40 are outside it and storing the CRC does not change it. The inner call only
        // supplies zlib's starting value.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + 88, uInt(bytes.size() - 88));
        EXPECT_EQ(U32(bytes, 40), std::uint32_t(crc));
        std::vector<tarnwick::granny2::SectionInfo> sections;
        std::string error;
        ASSERT_TRUE(Passed(tarnwick::granny2::ReadSectionTable(bytes.data(), bytes.size(), sections), error));
        // Must stop the test on failure, as sections are indexed up to 7 below.
        ASSERT_EQ(sections.size(), 8u);
        for (const auto& s : sections) {
            EXPECT_EQ(s.compression, 0u);
            EXPECT_EQ(s.storedSize, s.size);
            // Added in 64 bits, so a huge offset cannot wrap round and pass as being inside the
            // file.
            EXPECT_LE(std::uint64_t(s.dataOffset) + s.size, bytes.size());
        }
        // The objects in section 0, the types in section 6, nothing elsewhere.
        EXPECT_GT(sections[0].size, 0u);
        EXPECT_GT(sections[6].size, 0u);
        for (int i : {1, 2, 3, 4, 5, 7})
            EXPECT_EQ(sections[std::size_t(i)].size, 0u);
        EXPECT_EQ(U32(bytes, 60), 0u); // the root object at section 0, offset 0
        EXPECT_EQ(U32(bytes, 64), 0u);
    }
}

// A corpus skeleton read, written and read again gives the same bones, and
// the written file has the objects the game's skeleton files have.
TEST(GR2Writer, CorpusSkeletonsWriteBackAsRead) {
    // Has to come before the list of paths, which dereferences CorpusDir().
    TARNWICK_REQUIRE_CORPUS();
    for (const auto& path : {*tarnwick::test::CorpusDir() / "skinned" / "c_reeDriderF_skel.GR2",
                             *tarnwick::test::CorpusDir() / "skinned" / "c_reebeholder_skel.gr2",
                             *tarnwick::test::CorpusDir() / "gr2" / "c_werewolf_skel.GR2"}) {
        SCOPED_TRACE(path.string());
        const auto original = tarnwick::test::ReadAll(path);
        // The game's file takes the same path as the written one will: converter, then reader. Any
        // difference found below therefore comes from FromRead or the writer, not from two ways of
        // reading.
        const Raw raw = ToRaw(std::vector<std::uint8_t>(original.begin(), original.end()));
        const FileInfo read = Read(raw);
        ASSERT_EQ(read.Skeletons.size(), 1u);
        // Only the source file name and the skeleton are handed over. The model, the art tool info
        // and the exporter info checked below have to come from the writer itself.
        GR2WriteFile f;
        f.fromFileName = read.FromFileName.c_str();
        f.skeletons.push_back(FromRead(*read.Skeletons[0]));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(EncodeGR2File(f, bytes).Ok());
        const Raw back = ToRaw(bytes);
        const FileInfo again = Read(back);

        // The root's type definitions are the game's, member for member.
        EXPECT_EQ(DescribeType(back.image, back.rootType), DescribeType(raw.image, raw.rootType));

        ASSERT_EQ(again.Skeletons.size(), 1u);
        // No model was given, so the writer makes one to go with the skeleton; an animation file
        // gets none.
        ASSERT_EQ(again.Models.size(), 1u);
        EXPECT_TRUE(again.Animations.empty() && again.TrackGroups.empty() && again.Meshes.empty());
        ASSERT_TRUE(again.artInfo && again.expInfo);
        EXPECT_STREQ(again.artInfo->FromArtToolName.c_str(), read.artInfo->FromArtToolName.c_str());
        EXPECT_EQ(again.artInfo->UnitsPerMeter, read.artInfo->UnitsPerMeter);
        // Compared as raw bytes, so even a zero with the other sign would count as a difference.
        // The bone checks below do the same over 3, 4, 9 and 16 floats.
        EXPECT_EQ(std::memcmp(&again.artInfo->Rotation, &read.artInfo->Rotation, sizeof(RHMatrix3)), 0);
        EXPECT_STREQ(again.FromFileName.c_str(), read.FromFileName.c_str());
        const Skeleton& a = *read.Skeletons[0];
        const Skeleton& b = *again.Skeletons[0];
        EXPECT_STREQ(a.Name.c_str(), b.Name.c_str());
        // Stops before the loop when the counts differ, since the loop indexes both lists by the
        // first one's length.
        ASSERT_EQ(a.Bones.size(), b.Bones.size());
        for (std::size_t i = 0; i < a.Bones.size(); ++i) {
            EXPECT_STREQ(a.Bones[i].Name.c_str(), b.Bones[i].Name.c_str());
            EXPECT_EQ(a.Bones[i].ParentIndex, b.Bones[i].ParentIndex);
            EXPECT_EQ(a.Bones[i].Transform.Dimensions, b.Bones[i].Transform.Dimensions);
            EXPECT_EQ(std::memcmp(&a.Bones[i].Transform.Origin, &b.Bones[i].Transform.Origin, 12), 0);
            EXPECT_EQ(std::memcmp(&a.Bones[i].Transform.Rotation, &b.Bones[i].Transform.Rotation, 16), 0);
            EXPECT_EQ(std::memcmp(&a.Bones[i].Transform.Scale, &b.Bones[i].Transform.Scale, 36), 0);
            EXPECT_EQ(std::memcmp(&a.Bones[i].InverseWorldTransform, &b.Bones[i].InverseWorldTransform, 64), 0);
        }
    }
}

// An animation file: the root's types and every curve format's type as the
// game's animation files define them; tracks sorted by name; the curves'
// formats and values read back.
TEST(GR2Writer, AnimationsReadBackWithTheGameTypes) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(EncodeGR2File(SmallAnimation(), bytes).Ok());
    const Raw back = ToRaw(bytes);
    const FileInfo file = Read(back);
    ASSERT_EQ(file.Animations.size(), 1u);
    ASSERT_EQ(file.TrackGroups.size(), 1u);
    EXPECT_TRUE(file.Skeletons.empty() && file.Models.empty());
    const Animation& a = *file.Animations[0];
    EXPECT_STREQ(a.Name.c_str(), "c_test_walk");
    EXPECT_EQ(a.Duration, 1.0f);
    EXPECT_EQ(a.TimeStep, 1.0f / 30);
    ASSERT_EQ(a.TrackGroups.size(), 1u);
    // The group is reached through the animation, which tests the animation's reference to it as
    // well as the file's own list.
    const TrackGroup& g = *a.TrackGroups[0];
    EXPECT_STREQ(g.Name.c_str(), "c_test");
    // SmallAnimation does not set this, so the value is the writer's own.
    EXPECT_EQ(g.AccumulationFlags, 2);
    ASSERT_EQ(g.TransformTracks.size(), 2u);
    // Byte order: "Root" before "spine".
    EXPECT_STREQ(g.TransformTracks[0].Name.c_str(), "Root");
    EXPECT_STREQ(g.TransformTracks[1].Name.c_str(), "spine");

    // The three vectors are reused from curve to curve. The sizes expected below hold only if each
    // call replaces what was there: points goes from two entries to one, and knots from three to
    // none.
    std::vector<float> knots;
    std::vector<Point3> points;
    std::vector<Quat> quats;
    const TransformTrack& root = g.TransformTracks[0];
    root.PositionCurve->knots(knots);
    root.PositionCurve->points(points);
    EXPECT_EQ(knots, (std::vector<float>{0, 1}));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].y, 10.f);
    // A constant curve reads back as one value, with its four floats unchanged.
    root.OrientationCurve->quats(quats);
    ASSERT_EQ(quats.size(), 1u);
    EXPECT_EQ(quats[0].z, 0.70710677f);
    const TransformTrack& spine = g.TransformTracks[1];
    spine.PositionCurve->points(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].z, 3.f);
    spine.OrientationCurve->knots(knots);
    spine.OrientationCurve->quats(quats);
    EXPECT_EQ(knots, (std::vector<float>{0, 0.5f, 1}));
    ASSERT_EQ(quats.size(), 3u);
    EXPECT_EQ(quats[2].w, 0.70710677f);
    spine.ScaleShearCurve->knots(knots);
    EXPECT_TRUE(knots.empty());
    EXPECT_EQ(dynamic_cast<const CurveDataHeader_DaIdentity*>(spine.ScaleShearCurve.get())->Dimension, 9);

    // Each curve's type (the reader keeps the variant's type reference in
    // the track's flags) by format.
    std::map<int, std::string> written;
    // Six curves fall on four keys: the keyed format comes from Root's position and spine's
    // orientation, the identity from both scale curves. A later curve of the same format
    // overwrites the earlier text. The type reference is an offset into this image, so it must be
    // described from the same one.
    for (const TransformTrack& t : g.TransformTracks)
        for (auto [type, curve] :
             {std::pair{t.PosFlags, t.PositionCurve.get()}, std::pair{t.RotFlags, t.OrientationCurve.get()},
              std::pair{t.SclFlags, t.ScaleShearCurve.get()}})
            written[FormatOf(curve)] = DescribeType(back.image, std::uint32_t(type));
    EXPECT_EQ(written.count(-1), 0u);
    // Counted before operator[] is used below, because that would insert an empty entry for a
    // missing format and hide the gap.
    EXPECT_EQ(written.size(), 4u);
    // This format is held against literal text because the walk used below has no such curve to
    // compare with.
    EXPECT_EQ(written[5],
              "1 CurveDataHeader_D4Constant32f 0\n  12 Format 0\n  12 Degree 0\n15 Padding 0\n10 Controls 4\n");

    // The skip comes this late on purpose of order: the checks above need no game files and have
    // already run by now.
    if (!tarnwick::test::CorpusDir())
        GTEST_SKIP() << "game-file corpus not found: set TARNWICK_CORPUS to its folder";
    // The game's walk holds DaK32fC32f, D3Constant32f and DaIdentity curves.
    const auto walk = tarnwick::test::ReadAll(*tarnwick::test::CorpusDir() / "skinned" / "c_reeDriderF_una_walk.GR2");
    const Raw game = ToRaw(std::vector<std::uint8_t>(walk.begin(), walk.end()));
    EXPECT_EQ(DescribeType(back.image, back.rootType), DescribeType(game.image, game.rootType));
    const FileInfo gameFile = Read(game);
    std::map<int, std::string> theirs;
    for (const TransformTrack& t : gameFile.TrackGroups[0]->TransformTracks)
        for (auto [type, curve] :
             {std::pair{t.PosFlags, t.PositionCurve.get()}, std::pair{t.RotFlags, t.OrientationCurve.get()},
              std::pair{t.SclFlags, t.ScaleShearCurve.get()}}) {
            const int format = FormatOf(curve);
            // Curves for which FormatOf knows no class are left out, as a game file may hold
            // formats the writer does not produce.
            if (format > 0)
                theirs[format] = DescribeType(game.image, std::uint32_t(type));
        }
    for (int format : {1, 2, 4}) {
        // Without this, operator[] would compare against an empty text and the failure would not
        // show that the game's file lacks the format.
        ASSERT_EQ(theirs.count(format), 1u) << format;
        EXPECT_EQ(written[format], theirs[format]) << format;
    }
}

// Keys into curves: identity, constants, straight runs dropped within the
// tolerance, quaternions made to take the short way.
TEST(GR2Writer, CurvesFromKeys) {
    // The values that mean no movement and no rotation. CurveFromKeys compares the keys with them
    // to decide whether a curve can be stored as an identity.
    const float zero3[3] = {0, 0, 0};
    const float unit4[4] = {0, 0, 0, 1};
    struct Case {
        const char* what;
        std::vector<float> times, values;
        int dimension;
        const float* identity;
        GR2WriteCurve::Kind kind;
        std::vector<float> knots; // kept keys (keyed curves)
    };
    // All cases run with a tolerance of 1e-3. A middle key 0.0004 off the line between its
    // neighbours is dropped, one 0.002 off is kept, and a position straying by 1e-6 still counts
    // as untouched. In the bend, keys 1 and 3 lie halfway along their straight parts, so 0, 2 and
    // 4 remain. A quaternion and its negative are the same rotation, so both signs pass as
    // identity.
    const std::vector<Case> cases = {
        {"untouched position", {0, 1, 2}, {0, 0, 0, 0, 1e-6f, 0, 0, 0, 0}, 3, zero3, GR2WriteCurve::Kind::Identity, {}},
        {"untouched orientation, either sign",
         {0, 1},
         {0, 0, 0, 1, 0, 0, 0, -1},
         4,
         unit4,
         GR2WriteCurve::Kind::Identity,
         {}},
        {"held position", {0, 1, 2}, {1, 2, 3, 1, 2, 3, 1, 2, 3}, 3, zero3, GR2WriteCurve::Kind::Constant, {}},
        {"one key", {0.5f}, {0, 0, 0.6f, 0.8f}, 4, unit4, GR2WriteCurve::Kind::Constant, {}},
        {"straight run keeps its ends",
         {0, 1, 2, 3},
         {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0},
         3,
         zero3,
         GR2WriteCurve::Kind::Keyed,
         {0, 3}},
        {"a bend is kept",
         {0, 1, 2, 3, 4},
         {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0},
         3,
         zero3,
         GR2WriteCurve::Kind::Keyed,
         {0, 2, 4}},
        {"within tolerance of the line",
         {0, 1, 2},
         {0, 0, 0, 1, 0.0004f, 0, 2, 0, 0},
         3,
         zero3,
         GR2WriteCurve::Kind::Keyed,
         {0, 2}},
        {"past the tolerance",
         {0, 1, 2},
         {0, 0, 0, 1, 0.002f, 0, 2, 0, 0},
         3,
         zero3,
         GR2WriteCurve::Kind::Keyed,
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GR2WriteCurve curve = CurveFromKeys(c.times, c.values, c.dimension, 1e-3f, c.identity);
        EXPECT_EQ(int(curve.kind), int(c.kind));
        if (c.kind == GR2WriteCurve::Kind::Keyed) {
            // Exact comparison works because kept knots are the input times themselves, not
            // recomputed ones.
            EXPECT_EQ(curve.knots, c.knots);
            EXPECT_EQ(curve.controls.size(), c.knots.size() * std::size_t(c.dimension));
        }
        if (c.kind == GR2WriteCurve::Kind::Constant) {
            // A constant takes the first key's value, so the expectation is the first `dimension`
            // floats of the input.
            EXPECT_EQ(curve.controls, std::vector<float>(c.values.begin(), c.values.begin() + c.dimension));
        }
    }
    // A quaternion that flips sign between keys is flipped back, so the
    // curve does not take the long way round.
    const GR2WriteCurve flipped = CurveFromKeys(
        {0, 1, 2}, {0, 0, 0.3826834f, 0.9238795f, 0, 0, -0.7071068f, -0.7071068f, 0, 0, 0.9238795f, 0.3826834f}, 4,
        1e-4f, unit4);
    ASSERT_EQ(flipped.kind, GR2WriteCurve::Kind::Keyed);
    // The keys are turns of 45, 90 and 135 degrees, the middle one negated. All three must stay:
    // halfway between the outer keys the components are 0.653, about 0.054 short of 0.707 and far
    // beyond the tolerance of 1e-4.
    ASSERT_EQ(flipped.controls.size(), 12u);
    // Index 7 is the fourth value of the second key, given as -0.7071, so a positive value shows
    // that the whole key was negated.
    EXPECT_GT(flipped.controls[7], 0.f);
    // A long straight run costs linear time and keeps a key now and then.
    std::vector<float> times, values;
    // Every key lies on one line, x growing by 1 each thirtieth of a second. Two knots would
    // describe it, but the bound of 200 allows for the keys kept along the way.
    for (int k = 0; k < 10000; ++k) {
        times.push_back(float(k) / 30);
        values.insert(values.end(), {float(k), 0, 0});
    }
    const GR2WriteCurve run = CurveFromKeys(times, values, 3, 1e-3f, zero3);
    EXPECT_LT(run.knots.size(), 200u);
    // However many keys are dropped, the first and last must stay, or the curve would no longer
    // cover the whole time range.
    EXPECT_EQ(run.knots.front(), 0.f);
    EXPECT_EQ(run.knots.back(), times.back());
}

// What cannot be written is refused with a message naming it, and nothing
// is produced.
TEST(GR2Writer, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* what;
        // Breaks one thing in an otherwise good file, so the message can be tied to that one
        // cause.
        std::function<void(GR2WriteFile&)> spoil;
        // A part of the expected message, enough to show that the right rule fired and that it
        // names the culprit.
        const char* says;
    };
    const float nan = std::nanf("");
    // The names follow the builders: bones are c_test and spine, tracks are spine and Root. A bone
    // without a name is reported by its index instead. Removing one control leaves Root's position
    // with five values where two knots of three need six.
    const std::vector<Case> cases = {
        {"parent after child", [](GR2WriteFile& f) { f.skeletons[0].bones[0].parent = 1; },
         "'c_test' does not come after"},
        {"two bones of a name", [](GR2WriteFile& f) { f.skeletons[0].bones[1].name = "c_test"; },
         "two bones are named 'c_test'"},
        {"a bone without a name", [](GR2WriteFile& f) { f.skeletons[0].bones[1].name.clear(); }, "bone 1 has no name"},
        {"non-finite bone", [nan](GR2WriteFile& f) { f.skeletons[0].bones[1].inverseWorld[3] = nan; },
         "'spine' has a transform"},
        {"non-finite key", [nan](GR2WriteFile& f) { f.animations[0].tracks[0].orientation.controls[5] = nan; },
         "track 'spine': a key that is not finite"},
        {"non-finite time", [nan](GR2WriteFile& f) { f.animations[0].tracks[1].position.knots[1] = nan; },
         "track 'Root': a key that is not finite"},
        {"keys out of order",
         [](GR2WriteFile& f) {
             // Still three knots for three quaternions, so the count fits and only the order is
             // wrong.
             f.animations[0].tracks[0].orientation.knots = {0, 1, 0.5f};
         },
         "track 'spine': keys not in time order"},
        {"values that do not fit the keys",
         [](GR2WriteFile& f) { f.animations[0].tracks[1].position.controls.pop_back(); },
         "track 'Root': a keyed curve whose values"},
        {"a bone keyed twice", [](GR2WriteFile& f) { f.animations[0].tracks[1].name = "spine"; },
         "two tracks key bone 'spine'"},
        {"non-finite duration", [nan](GR2WriteFile& f) { f.animations[0].duration = nan; }, "animation 'c_test_walk'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so the damage from one does not carry into the next. The
        // skeleton and the animation sit in one file, letting a case spoil either.
        GR2WriteFile f = SmallSkeleton();
        f.animations = SmallAnimation().animations;
        c.spoil(f);
        // Filled beforehand, so the final check proves that a refusal empties the output and does
        // not merely leave it untouched.
        std::vector<std::uint8_t> bytes{1, 2, 3};
        const tarnwick::Error e = EncodeGR2File(f, bytes);
        EXPECT_FALSE(e.Ok());
        EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
        EXPECT_TRUE(bytes.empty());
    }
}
