// Skeleton import: bone nodes where the file's InverseWorldTransform says
// they are, their hierarchy, names, sizes and tags, the MDB bone order, the
// skeleton's text files, the reuse of existing nodes, the node transform
// setting, and damaged files.
#include "GR2ImportSupport.h"

#include "ByteImage.h"
#include "format/NodeTags.h"
#include "granny/GR2Limits.h"
#include "granny/GR2Writer.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tarnwick::test;

namespace {

// A file that ReadGranny can't read, or that has no skeleton, is dropped without a message, so a
// caller has to check how many files came back.
std::vector<std::filesystem::path> CorpusSkeletonFiles() {
    std::vector<std::filesystem::path> out;
    for (const char* sub : {"gr2", "skinned"})
        for (const auto& f : CorpusFiles(sub, ".gr2")) {
            NWN2::FileInfo file;
            if (ReadGranny(f, file) && !file.Skeletons.empty())
                out.push_back(f);
        }
    return out;
}

// The inverse world transform as a host matrix (rows 0..2: axes, row 3:
// translation).
::Matrix3 HostMatrix(const NWN2::RHMatrix4& m) {
    ::Matrix3 r;
    // The fourth element of a row is dropped, so the result is right only for an affine matrix
    // whose translation sits in its last row, the layout the host's row vectors use.
    for (int i = 0; i < 4; ++i)
        r.SetRow(i, ::Point3(m.m[i][0], m.m[i][1], m.m[i][2]));
    return r;
}

// The largest difference between a * b and the identity, translation
// relative to `size`.
double IdentityError(const ::Matrix3& p, double size) {
    // Rotation entries are compared as they are, since axes of unit length are already relative.
    // Translation is divided by `size`, which must be above zero; with a size of 100, a bone 0.01
    // off counts as 1e-4.
    double worst = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(p[r][c] - (r == c ? 1.0 : 0.0)));
    for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(p[3][c]) / size);
    return worst;
}

// A newline at the very end adds no empty last line: "a\nb\n" gives two lines, and so does "a\nb".
// A test that cares about the final newline has to look at the text itself.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Points TMPDIR at a folder for as long as the object lives. The variable belongs to the whole
// process. Declare this after the ScratchDir it names: destruction runs in reverse, so TMPDIR is
// put back before that folder goes away.
struct TempDirScope {
    explicit TempDirScope(const std::filesystem::path& dir) {
        const char* old = std::getenv("TMPDIR");
        // Unset and set to an empty string are different states, so a flag records whether the
        // variable existed; an empty `previous` alone could not tell them apart.
        had = old != nullptr;
        if (had)
            previous = old;
        // The old value must be copied into `previous` before this call, because setenv may
        // invalidate the pointer getenv returned.
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirScope() {
        if (had)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    bool had = false;
    std::string previous;
};

// Throws if the folder does not exist, so a deleted folder fails a test rather than counting as
// empty.
bool IsEmptyDir(const std::filesystem::path& d) { return std::filesystem::is_empty(d); }

} // namespace

TEST_F(GR2ImportTest, CorpusSkeletonsLandWhereTheirInverseWorldTransformsSay) {
    TARNWICK_REQUIRE_CORPUS();
    const auto files = CorpusSkeletonFiles();
    ASSERT_GE(files.size(), 4u);
    for (const auto& corpusFile : files) {
        SCOPED_TRACE(corpusFile.filename().string());
        scene.Reset();
        NWN2::FileInfo file;
        ASSERT_TRUE(ReadGranny(corpusFile, file));
        const NWN2::Skeleton& skel = *file.Skeletons[0];
        Run(Copy(corpusFile));

        ASSERT_EQ(scene.NodeCount(), static_cast<int>(skel.Bones.size()));
        double size = 1;
        for (const auto& b : skel.Bones)
            size =
                std::max(size, static_cast<double>(HostMatrix(b.InverseWorldTransform).Inverse().GetTrans().Length()));
        double worst = 0;
        std::string worstBone;
        for (std::size_t i = 0; i < skel.Bones.size(); ++i) {
            const NWN2::Bone& b = skel.Bones[i];
            INode* node = scene.FindNode(b.Name.c_str());
            ASSERT_NE(node, nullptr) << b.Name.c_str();
            EXPECT_EQ(IntProp(node, NWN2::Tags::GR2BoneIndex), static_cast<int>(i));
            EXPECT_GE(IntProp(node, NWN2::Tags::MDBBoneIndex), 0);
            INode* parent = node->GetParentNode();
            if (b.ParentIndex < 0)
                EXPECT_TRUE(parent->IsRootNode());
            else
                EXPECT_STREQ(parent->GetName(), skel.Bones[static_cast<std::size_t>(b.ParentIndex)].Name.c_str());
            EXPECT_EQ(node->GetBoneVis(), BONE_SHOW_ONLY);
            EXPECT_TRUE(node->GetBoneAsLine());
            // The whole transform, scale included (the drider's attachment
            // points are scaled to its model). The skeleton comes in metres,
            // as with its model: the file's centimetres over 100, with the
            // bones' axes as the file has them.
            ::Matrix3 world = HostMatrix(b.InverseWorldTransform).Inverse();
            world.SetTrans(world.GetTrans() * 0.01f);
            const double e = IdentityError(node->GetNodeTM(0) * world.Inverse(), size * 0.01);
            if (e > worst) {
                worst = e;
                worstBone = b.Name.c_str();
            }
        }
        EXPECT_LT(worst, 5e-4) << worstBone;
    }
}

// Checks the layout of both text files line by line against a real skeleton. Bone numbers, names
// and parents must follow the file's own bone order.
TEST_F(GR2ImportTest, SkeletonTextFilesBesideTheSource) {
    TARNWICK_REQUIRE_CORPUS();
    const auto source = Copy(*CorpusDir() / "skinned" / "c_reebeholder_skel.gr2");
    NWN2::FileInfo file;
    ASSERT_TRUE(ReadGranny(source, file));
    const NWN2::Skeleton& skel = *file.Skeletons[0];
    const std::size_t n = skel.Bones.size();
    Run(source);

    const std::string smd = ReadText(source.string() + ".smd");
    const auto lines = Lines(smd);
    // Two heading lines, n nodes, the three lines "end ", "skeleton " and "time 0", n bone
    // placements and a closing "end". Two bones would make 10 lines.
    ASSERT_EQ(lines.size(), 2 + n + 3 + n + 1);
    EXPECT_EQ(lines[0], "Version 1");
    EXPECT_EQ(lines[1], "nodes");
    // regex_match has to cover the whole line, so the space before the closing parenthesis of both
    // patterns demands the trailing space the writer puts there.
    const std::regex nodeLine(R"re((\d+) "([^"]*)" (-?\d+) )re");
    // After the bone number come exactly six values, position then angles, each with six decimals.
    // An exponent or "nan" in the text would not match.
    const std::regex skelLine(R"re((\d+)( -?\d+\.\d{6}){6} )re");
    for (std::size_t i = 0; i < n; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[2 + i], m, nodeLine)) << lines[2 + i];
        EXPECT_EQ(m[1].str(), std::to_string(i));
        EXPECT_EQ(m[2].str(), skel.Bones[i].Name.c_str());
        EXPECT_EQ(m[3].str(), std::to_string(skel.Bones[i].ParentIndex));
    }
    EXPECT_EQ(lines[2 + n], "end ");
    EXPECT_EQ(lines[3 + n], "skeleton ");
    EXPECT_EQ(lines[4 + n], "time 0");
    for (std::size_t j = 0; j < n; ++j) {
        const std::string& l = lines[5 + n + j];
        ASSERT_TRUE(std::regex_match(l, skelLine)) << l;
        float x, y, z;
        // The bone number is skipped with %*d, which sscanf leaves out of its count, so three
        // conversions mean success.
        ASSERT_EQ(std::sscanf(l.c_str(), "%*d %f %f %f", &x, &y, &z), 3);
        // The fixed part of the tolerance covers rounding to six decimals; the relative part
        // covers float precision for bones far from the origin.
        EXPECT_NEAR(x, skel.Bones[j].Transform.Origin.x, 1e-5 + 1e-6 * std::abs(x));
        EXPECT_NEAR(z, skel.Bones[j].Transform.Origin.z, 1e-5 + 1e-6 * std::abs(z));
    }
    EXPECT_EQ(lines.back(), "end");
    // Lines gives the same result with or without a final newline, so that is checked on the raw
    // text.
    EXPECT_EQ(smd.back(), '\n');

    const auto names = Lines(ReadText(source.string() + ".dat"));
    ASSERT_EQ(names.size(), n);
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_EQ(names[i], skel.Bones[i].Name.c_str());
}

// Pins both files byte for byte with a skeleton small enough to write out by hand, calling the
// writer directly without an import or a scene.
TEST_F(GR2ImportTest, SkeletonTextFilesExactly) {
    // Euler angles of the inverse rotation: a quarter turn about z in
    // Granny's sense gives -pi/2 about z in the host's.
    NWN2::Skeleton s = MakeSkeleton(
        {MakeBone("root", -1, {1, 2, 3}), MakeBone("tip", 0, {0.5f, 0, 0}, {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)})});
    // The extensions are appended to the full source name and do not replace ".gr2", so the files
    // are skel.gr2.smd and skel.gr2.dat.
    const std::string base = (dir / "skel.gr2").string();
    // The return value lists the paths that could not be written; an empty list means both files
    // were.
    EXPECT_TRUE(NWN2::WriteSkeletonFiles(s, base).empty());
    // The expected angles come from the host's own GetEuler, so the text can match exactly. Equal
    // z and w of sqrt(0.5) are a 90 degree turn, and after Inverse the z angle is expected to be
    // +1.5707963.
    float ex = 0, ey = 0, ez = 0;
    ::Quat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)).Inverse().GetEuler(&ex, &ey, &ez);
    EXPECT_NEAR(ez, 1.5707963f, 1e-6f);
    // The root's angles are computed too, not written as zeros, since %f prints a negative zero as
    // -0.000000 and the comparison is exact.
    float rx = 0, ry = 0, rz = 0;
    ::Quat().GetEuler(&rx, &ry, &rz);
    char lines[256];
    std::snprintf(lines, sizeof lines,
                  "0 1.000000 2.000000 3.000000 %f %f %f \n1 0.500000 0.000000 0.000000 %f %f %f \n", rx, ry, rz, ex,
                  ey, ez);
    // The node list closes with "end " and the skeleton with "end": the first has a trailing
    // space, the second has none.
    EXPECT_EQ(ReadText(base + ".smd"),
              std::string("Version 1\nnodes\n0 \"root\" -1 \n1 \"tip\" 0 \nend \nskeleton \ntime 0\n") + lines +
                  "end\n");
    EXPECT_EQ(ReadText(base + ".dat"), "root\ntip\n");

    // A file that cannot be created is skipped; the other is still written,
    // and the import says which one was skipped.
    std::filesystem::create_directory(dir / "blocked.gr2.smd");
    // A directory already holding the .smd name makes opening that file fail whatever rights the
    // user has, which a read-only file would not guarantee.
    const auto skipped = NWN2::WriteSkeletonFiles(s, (dir / "blocked.gr2").string());
    EXPECT_EQ(skipped, std::vector<std::string>{(dir / "blocked.gr2.smd").string()});
    EXPECT_EQ(ReadText(dir / "blocked.gr2.dat"), "root\ntip\n");
}

// The same obstacle met through a full import. Run expects the importer to return true, so a text
// file that can't be written must not make the import fail.
TEST_F(GR2ImportTest, UnwritableTextFileIsSkippedWithAWarning) {
    TARNWICK_REQUIRE_CORPUS();
    const auto source = Copy(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    std::filesystem::create_directory(source.string() + ".smd");
    Run(source);
    EXPECT_EQ(scene.NodeCount(), 2);
    // One message for the one blocked file; the size is asserted before the entries are read.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, kGR2ImportCaption);
    EXPECT_EQ(ui.messages[0].text, "Unable to write file: " + source.string() + ".smd");
    // The type also carries button bits, so it is masked down to the icon before the comparison.
    EXPECT_EQ(ui.messages[0].type & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(ReadText(source.string() + ".dat"), "PLC_MC_CHANDL02\nPLC_MC_CHANDL02_01\n");
}

// Bones matching no pattern come first in skeleton order, then one group for each pattern in the
// order of `boneMatch`. With Ribcage, ap_* and f_* that is root and spine, then Ribcage, ap_hand
// and f_jaw.
TEST_F(GR2ImportTest, MdbOrderGroupsMatchedBonesAndMovesFaceBonesToTheFront) {
    NWN2::FileInfo file;
    file.Skeletons.emplace_back();
    *file.Skeletons[0] =
        MakeSkeleton({MakeBone("root", -1), MakeBone("f_jaw", 0, {1, 0, 0}), MakeBone("Ribcage", 0, {0, 1, 0}),
                      MakeBone("spine", 0, {0, 0, 1}), MakeBone("ap_hand", 3, {1, 1, 0})});
    struct Case {
        bool faces;
        std::vector<std::string> order;
    };
    // The expected face order is a swap, not a shift: f_jaw at place 4 changes places with root at
    // place 0, and the three between stay put. Code that relies on root being first must not
    // assume it here.
    const Case cases[] = {{false, {"root", "spine", "Ribcage", "ap_hand", "f_jaw"}},
                          {true, {"f_jaw", "spine", "Ribcage", "ap_hand", "root"}}};
    for (const auto& c : cases) {
        scene.Reset();
        // The context holds only a pointer to `file`, so the file must outlive it, and later
        // changes to the file are seen through it.
        NWN2::GR2ImportContext context = Context(&file);
        context.reorderFaceBones = c.faces;
        const auto table = NWN2::MatchBones(context);
        std::vector<std::string> names;
        for (std::size_t k = 0; k < table.size(); ++k) {
            names.push_back(table[k]->GetName());
            // The tag must equal the final place in the table, so it has to be written after face
            // bones have moved.
            EXPECT_EQ(IntProp(table[k], NWN2::Tags::MDBBoneIndex), static_cast<int>(k));
        }
        EXPECT_EQ(names, c.order) << "faces " << c.faces;
    }

    // A node matching two patterns joins both groups.
    scene.Reset();
    NWN2::GR2ImportContext context = Context(&file);
    // f_jaw contains an "a" and starts with "f_", so it falls in both groups. Five bones give a
    // table of six entries with the same node at places 2 and 5, which means table size is not a
    // bone count.
    context.boneMatch = {"*a*", "f_*"};
    std::vector<std::string> names;
    for (INode* n : NWN2::MatchBones(context))
        names.push_back(n->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"root", "spine", "f_jaw", "Ribcage", "ap_hand", "f_jaw"}));

    // Without exactly one skeleton: no table, no bones.
    scene.Reset();
    // With a second skeleton added, the same context now sees two. The refusal must come before
    // any node is created, hence the node count of zero.
    file.Skeletons.emplace_back();
    EXPECT_TRUE(NWN2::MatchBones(context).empty());
    EXPECT_EQ(scene.NodeCount(), 0);
}

// Covers what CreateBones decides without a file: it takes the skeleton as an argument, so the
// context's file pointer stays null. Sizes are a quarter of the bone length, held between 0.5 and
// 3.
TEST_F(GR2ImportTest, BoneSizesPlacementAndLinks) {
    // Bone lengths 10, 1 and 20 give sizes 2.5, 0.5 (clamped up) and 3
    // (clamped down); a root bone reaches from its place to the origin.
    NWN2::Skeleton s = MakeSkeleton({MakeBone("root", -1, {5, 0, 0}), MakeBone("ten", 0, {10, 0, 0}),
                                     MakeBone("one", 0, {0, 1, 0}), MakeBone("twenty", 0, {0, 0, 20}),
                                     // Its parent comes later: placed through it, not linked to it.
                                     MakeBone("early", 5, {1, 0, 0}), MakeBone("late", 0, {0, 0, 2})});
    NWN2::GR2ImportContext context = Context();
    const auto table = NWN2::CreateBones(context, s);
    ASSERT_EQ(table.size(), 6u);
    // Reads the size through the bone object's script properties and also checks that the
    // cross-section is square, so one number stands for both.
    auto width = [](INode* n) {
        FPValue v;
        EXPECT_TRUE(GetScriptProperty(n->GetObjectRef(), "width", v));
        FPValue h;
        EXPECT_TRUE(GetScriptProperty(n->GetObjectRef(), "height", h));
        EXPECT_EQ(v.f, h.f);
        return v.f;
    };
    // The root lies 5 from the origin, and 5 / 4 = 1.25 is inside the limits.
    EXPECT_FLOAT_EQ(width(table[0]), 1.25f); // a root bone ends at the origin
    EXPECT_FLOAT_EQ(width(table[1]), 2.5f);
    EXPECT_FLOAT_EQ(width(table[2]), 0.5f);
    EXPECT_FLOAT_EQ(width(table[3]), 3.0f);
    EXPECT_EQ(table[1]->GetParentNode(), table[0]);
    // Nodes are made in skeleton order, so when "early" at index 4 is created its parent at index
    // 5 does not exist yet and it hangs from the scene root.
    EXPECT_TRUE(table[4]->GetParentNode()->IsRootNode());
    EXPECT_EQ(table[5]->GetParentNode(), table[0]);
    auto at = [](INode* n) { return n->GetNodeTM(0).GetTrans(); };
    // Origins add up along the chain, as no bone is rotated: 5 + 10 = 15 for "ten". For "early"
    // the chain runs through "late" at (5, 0, 2), giving (6, 0, 2) even though the two nodes are
    // not linked.
    EXPECT_EQ(at(table[1]), ::Point3(15, 0, 0));
    EXPECT_EQ(at(table[4]), ::Point3(6, 0, 2));
    for (INode* n : table)
        EXPECT_TRUE(n->GetIgnoreExtents());
}

TEST_F(GR2ImportTest, BonesGoIntoTheSceneImportedIntoWhicheverIsActive) {
    Scene other;
    // Replaces the fixture's active scene until the test ends. The context still names the
    // fixture's interface, and that alone has to decide where nodes go.
    ScopedActiveScene elsewhere(other);
    NWN2::GR2ImportContext context = Context();
    const auto table = NWN2::CreateBones(context, MakeSkeleton({MakeBone("root", -1), MakeBone("tip", 0, {1, 0, 0})}));
    EXPECT_EQ(scene.NodeCount(), 2);
    EXPECT_EQ(other.NodeCount(), 0);
    // The active scene must still be the other one when CreateBones returns, even if it was
    // switched for a while.
    EXPECT_EQ(&ActiveScene(), &other);
    EXPECT_EQ(table[1]->GetParentNode(), table[0]);
}

// EffectiveParents turns any stored parent indices into a forest without loops, and CreateBones
// must place and link by that result rather than by the raw indices.
TEST_F(GR2ImportTest, ParentIndicesOutOfRangeOrInCyclesMakeRootBones) {
    struct Case {
        const char* what;
        std::vector<int> parents;
        std::vector<int> effective;
    };
    // A loop is cut at one link only, the one that closes it when walking from its lowest bone.
    // For {-1, 3, 1, 2} the walk goes 1, 3, 2 and back to 1, so bone 2 becomes a root while 1 and
    // 3 keep their parents.
    const Case cases[] = {
        {"out of range", {-1, 7, 0}, {-1, -1, 0}}, {"itself", {-1, 1, 1}, {-1, -1, 1}},
        {"two-bone cycle", {1, 0, 1}, {1, -1, 1}}, {"three-bone cycle off a root", {-1, 3, 1, 2}, {-1, 3, -1, 2}},
        {"very negative", {-1000000, 0}, {-1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scene.Reset();
        std::vector<NWN2::Bone> bones;
        for (std::size_t i = 0; i < c.parents.size(); ++i)
            bones.push_back(MakeBone(("b" + std::to_string(i)).c_str(), c.parents[i], {1, 0, 0}));
        NWN2::Skeleton s = MakeSkeleton(bones);
        EXPECT_EQ(NWN2::EffectiveParents(s), c.effective);
        NWN2::GR2ImportContext context = Context();
        const auto table = NWN2::CreateBones(context, s);
        ASSERT_EQ(table.size(), c.parents.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const int p = c.effective[i];
            // Linked only to a parent made before it.
            if (p >= 0 && static_cast<std::size_t>(p) < i)
                EXPECT_EQ(table[i]->GetParentNode(), table[static_cast<std::size_t>(p)]);
            else
                EXPECT_TRUE(table[i]->GetParentNode()->IsRootNode());
            // The world position counts the chain of effective parents.
            int depth = 1;
            // Every bone is one unit along x from its parent, so its world x equals the number of
            // bones in its chain. In the two-bone cycle bone 0 hangs under bone 1 and lands at x =
            // 2. The loop ends only because the expected lists hold no cycles, which a new case
            // must respect.
            for (int b = p; b >= 0; b = c.effective[static_cast<std::size_t>(b)])
                ++depth;
            EXPECT_FLOAT_EQ(table[i]->GetNodeTM(0).GetTrans().x, static_cast<float>(depth)) << i;
        }
    }
}

// Covers both kinds of existing node: bones from an earlier import of the same file, and plain
// nodes that merely share the bones' names.
TEST_F(GR2ImportTest, ExistingNodesAreUsedAsTheyAre) {
    TARNWICK_REQUIRE_CORPUS();
    const auto source = Copy(*CorpusDir() / "skinned" / "c_reebeholder_skel.gr2");
    NWN2::FileInfo file;
    ASSERT_TRUE(ReadGranny(source, file));
    const NWN2::Skeleton& skel = *file.Skeletons[0];
    // A first import makes the bones; moving one shows that a second import
    // leaves it where it is.
    Run(source);
    const int count = scene.NodeCount();
    // Needs a skeleton with at least four bones. The pointer stays valid across the second import
    // because that import must neither delete nor replace nodes.
    INode* moved = scene.FindNode(skel.Bones[3].Name.c_str());
    ::Matrix3 tm = TransMatrix(::Point3(1, 2, 3));
    moved->SetNodeTM(0, tm);
    Run(source);
    EXPECT_EQ(scene.NodeCount(), count);
    EXPECT_LT((moved->GetNodeTM(0).GetTrans() - ::Point3(1, 2, 3)).Length(), 1e-4f);

    // Nodes of the bones' names made elsewhere: no bone is created, none of
    // them gets a GR2BoneIndex, each gets its MDBBoneIndex.
    scene.Reset();
    for (const auto& b : skel.Bones)
        scene.CreateNode(nullptr, b.Name.c_str());
    Run(source);
    EXPECT_EQ(scene.NodeCount(), static_cast<int>(skel.Bones.size()));
    std::vector<bool> seen(skel.Bones.size());
    for (INode* n : scene.AllNodes()) {
        // The GR2BoneIndex tag therefore marks nodes the importer created, while MDBBoneIndex is
        // given to reused ones as well.
        EXPECT_FALSE(n->UserPropExists(NWN2::Tags::GR2BoneIndex));
        const int k = IntProp(n, NWN2::Tags::MDBBoneIndex);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, static_cast<int>(seen.size()));
        // Indices in range, none repeated and as many nodes as bones: together these prove that
        // MDBBoneIndex numbers the nodes 0 to n - 1 without a gap.
        EXPECT_FALSE(seen[static_cast<std::size_t>(k)]);
        seen[static_cast<std::size_t>(k)] = true;
    }
}

TEST_F(GR2ImportTest, LoadedSkeletonIsInMetresInEitherOrder) {
    TARNWICK_REQUIRE_CORPUS();
    const auto source = *CorpusDir() / "skinned" / "c_reeDriderF_skel.GR2";
    NWN2::FileInfo file;
    ASSERT_TRUE(ReadGranny(source, file));
    const NWN2::Skeleton& skel = *file.Skeletons[0];
    const float c = 0.01f; // centimetres, whatever UnitsPerMeter says
    // The file's art origin is added while still in file units, before the scaling by 0.01 below.
    // Swapping the two steps would shift every bone by a hundred times too much.
    const ::Point3 origin(file.artInfo->Origin.x, file.artInfo->Origin.y, file.artInfo->Origin.z);
    for (int mode : {kGR2BoneOrder, kGR2MDBOrder}) {
        SCOPED_TRACE(mode);
        scene.Reset();
        // The name given here is not a path; the file to read is passed to LoadSkeletonFile
        // separately.
        GR2Importer importer("c_reeDriderF", &scene.GetImpInterface(), &ip(), TRUE);
        Tab<INode*> table;
        importer.LoadSkeletonFile(source.string(), table, mode, true);
        ASSERT_EQ(table.Count(), static_cast<int>(skel.Bones.size()));
        double worst = 0;
        bool otherSeen = false;
        for (int k = 0; k < table.Count(); ++k) {
            INode* n = table[k];
            // The table's order depends on the mode, so the tag, not the table place, leads back
            // to the bone in the file.
            int gr2 = IntProp(n, NWN2::Tags::GR2BoneIndex);
            ASSERT_GE(gr2, 0);
            if (mode == kGR2BoneOrder) {
                EXPECT_EQ(gr2, k);
            } else {
                EXPECT_EQ(IntProp(n, NWN2::Tags::MDBBoneIndex), k);
                // Face bones first, then the others.
                bool face = std::string(n->GetName()).rfind("f_", 0) == 0;
                // Once a bone without the "f_" prefix has been seen, a face bone may not follow.
                // Order within either group is left open.
                EXPECT_FALSE(face && otherSeen) << n->GetName();
                otherSeen = otherSeen || !face;
            }
            const auto& b = skel.Bones[static_cast<std::size_t>(gr2)];
            const ::Point3 want = (HostMatrix(b.InverseWorldTransform).Inverse().GetTrans() + origin) * c;
            worst = std::max(worst, static_cast<double>((n->GetNodeTM(0).GetTrans() - want).Length()));
        }
        EXPECT_LT(worst, 1e-5);
        // No source text files are written by a skeleton load.
        EXPECT_TRUE(IsEmptyDir(dir.path()));
    }
}

TEST_F(GR2ImportTest, ArchiveSkeletonIsExtractedPrivatelyAndRemoved) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir temp;
    // Destroyed before `temp`, so TMPDIR no longer names the folder when it is removed.
    TempDirScope tmp(temp.path());
    const auto bytes = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    const auto archive = dir / "Models.zip";
    {
        zipFile zip = zipOpen(archive.string().c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zip, nullptr);
        zip_fileinfo info{};
        // The entry is in lower case with a folder and an extension, while the importer below is
        // given only an upper-case base name, so the lookup has to bridge all three differences.
        ASSERT_EQ(zipOpenNewFileInZip(zip, "models/plc_mc_chandl02.gr2", &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        // Closing writes the archive's directory, so it must be done before the importer opens the
        // file.
        ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    Tab<INode*> table;
    GR2Importer absent("P_HHM_skel", &scene.GetImpInterface(), &ip(), TRUE);
    // A skeleton that is not in the archive is an ordinary outcome: the call returns false rather
    // than throwing, and table and scene stay untouched.
    EXPECT_FALSE(absent.LoadArchiveSkeleton(archive.string().c_str(), table, kGR2MDBOrder, false));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(scene.NodeCount(), 0);

    GR2Importer importer("PLC_MC_CHANDL02", &scene.GetImpInterface(), &ip(), TRUE);
    ASSERT_TRUE(importer.LoadArchiveSkeleton(archive.string().c_str(), table, kGR2BoneOrder, false));
    ASSERT_EQ(table.Count(), 2);
    EXPECT_STREQ(table[1]->GetName(), "PLC_MC_CHANDL02_01");
    EXPECT_FLOAT_EQ(table[1]->GetNodeTM(0).GetTrans().z, 8.0f); // 800 units of 100 a metre
    EXPECT_TRUE(IsEmptyDir(temp.path())) << "the extracted entry and the raw image are removed";
}

// Sends each damaged file down both ways in, a full import and a skeleton load. Both must throw
// with a readable message and leave neither nodes nor temporary files.
TEST_F(GR2ImportTest, DamagedFilesFailWithAMessageAndLeaveNoTemporaryFile) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir temp;
    TempDirScope tmp(temp.path());
    const auto good = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> badMagic = good;
    // Flipping every bit of the first byte is certain to change it, whatever it was.
    badMagic[0] ^= 0xff;
    const Case cases[] = {
        {"text.gr2", {'n', 'o', 't', ' ', 'g', 'r', 'a', 'n', 'n', 'y'}},
        {"magic.gr2", badMagic},
        {"half.gr2", std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
        {"empty.gr2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        WriteAll(path, c.bytes);
        GR2Importer importer(path.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
        // Stays empty if nothing is thrown, and the prefix check then fails, so a silent success
        // is caught. An exception of another type leaves the test body and fails it too.
        std::string message;
        try {
            importer.Run();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // rfind with a start of 0 can match only at the beginning, so this asks whether the
        // message starts with that text.
        EXPECT_EQ(message.rfind("Unable to process file: " + path.string() + "\n", 0), 0u) << message;
        EXPECT_GT(message.size(), ("Unable to process file: " + path.string() + "\n").size()) << "says why";
        Tab<INode*> table;
        // This message names the importer's own name, "damaged", where the full import names the
        // path.
        GR2Importer loader("damaged", &scene.GetImpInterface(), &ip(), TRUE);
        try {
            loader.LoadSkeletonFile(path.string(), table, kGR2MDBOrder, true);
            message.clear();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message.rfind("Unable to process file: damaged", 0), 0u) << message;
        // The scene is not reset between cases, so a node left by any earlier case would show here
        // as well.
        EXPECT_EQ(scene.NodeCount(), 0);
        EXPECT_TRUE(IsEmptyDir(temp.path()));
    }
    // A missing file says so too.
    GR2Importer importer((dir / "missing.gr2").string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
    EXPECT_THROW(importer.Run(), std::runtime_error);
    EXPECT_TRUE(IsEmptyDir(temp.path()));
}

TEST_F(GR2ImportTest, DamagedParentIndexInTheFileMakesARootBone) {
    TARNWICK_REQUIRE_CORPUS();
    // PLC_MC_CHANDL02.GR2 is stored uncompressed: bone 1 is ParentIndex 0,
    // Dimensions 1, Origin (0, -0.000035, 800).
    const auto good = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    ByteImage pattern;
    pattern.f32(800.0f);
    std::size_t at = std::string::npos;
    for (std::size_t i = 16; i + 4 <= good.size(); ++i)
        if (std::equal(pattern.bytes.begin(), pattern.bytes.end(), good.begin() + static_cast<long>(i))) {
            at = i - 16; // ParentIndex, Dimensions, Origin.x, Origin.y
            break;
        }
    ASSERT_NE(at, std::string::npos);
    ByteImage image;
    image.bytes = good;
    ASSERT_EQ(image.get32(at), 0u);
    ASSERT_EQ(image.get32(at + 4), 1u);
    for (std::uint32_t parent : {1u, 2u, 0x7fffffffu, 0x80000000u}) {
        SCOPED_TRACE(parent);
        scene.Reset();
        image.set32(at, parent);
        const auto path = dir / "PLC_MC_CHANDL02.GR2";
        WriteAll(path, image.bytes);
        Run(path);
        ASSERT_EQ(scene.NodeCount(), 2);
        INode* tip = scene.FindNode("PLC_MC_CHANDL02_01");
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->GetParentNode()->IsRootNode());
        EXPECT_NEAR(tip->GetNodeTM(0).GetTrans().z, 8.0f, 1e-5) << "800 cm";
    }

    // The skeleton as the file has it, then one of the same name whose
    // bone hangs elsewhere: refused, naming the file, rather than mixed.
    scene.Reset();
    Run(Copy(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2"));
    image.set32(at, 0xffffffffu); // bone 1 a root bone
    const auto other = dir / "other" / "PLC_MC_CHANDL02.GR2";
    std::filesystem::create_directories(other.parent_path());
    WriteAll(other, image.bytes);
    GR2Importer importer(other.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
    try {
        importer.Run();
        ADD_FAILURE() << "a different skeleton of the same name was mixed in";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(other.string() + ": its skeleton PLC_MC_CHANDL02 is not the skeleton"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(scene.NodeCount(), 2);
}

namespace {

// A transform controller taking its parts through the bone controller
// interface, recording the calls.
class RecordingBoneControl : public PRSControl, public IBoneTransformControl {
public:
    Class_ID ClassID() override { return BIPSLAVE_CONTROL_CLASS_ID; }
    void* GetInterface(ULONG id) override {
        // The cast matters with two base classes: the caller gets a void pointer and treats it as
        // an IBoneTransformControl, so it must point at that part of the object. Other ids go to
        // the base class.
        return id == I_BONE_CTRL ? static_cast<IBoneTransformControl*>(this) : PRSControl::GetInterface(id);
    }
    void SetScale(const ScaleValue& s, TimeValue, INode*) override {
        calls.push_back("scale " + std::to_string(s.s.x));
    }
    void SetRotation(const Quat&, TimeValue, INode*) override { calls.push_back("rotation"); }
    void SetPosition(const Point3& p, TimeValue, INode*) override {
        calls.push_back("position " + std::to_string(p.x));
    }
    std::vector<std::string> calls;
};

} // namespace

// Each part is set only if the mask asks for it and its value is present. The steps build on one
// another, since every check relies on what the previous calls left in the node.
TEST_F(GR2ImportTest, NodeTransformSettingSkipsAbsentParts) {
    INode* node = scene.CreateNode(nullptr, "n");
    const ::Quat turn = QuatZ(0.5f);
    SetNodeTransform(node, ::Point3(1, 2, 3), turn, 1.0f, kSetPosition | kSetRotation, 0);
    EXPECT_EQ(node->GetNodeTM(0).GetTrans(), ::Point3(1, 2, 3));
    EXPECT_TRUE(node->GetNodeTM(0).Equals(turn.MakeMatrix() * TransMatrix(::Point3(1, 2, 3)), 1e-6f));

    // An absent rotation: only the position is set.
    SetNodeTransform(node, ::Point3(4, 5, 6), ::Quat(0, 0, 0, kAbsentValue), 1.0f, kSetPosition | kSetRotation, 0);
    EXPECT_TRUE(node->GetNodeTM(0).Equals(turn.MakeMatrix() * TransMatrix(::Point3(4, 5, 6)), 1e-6f));
    // An absent position and a mask without the rotation: nothing changes.
    SetNodeTransform(node, ::Point3(kAbsentValue, 0, 0), ::Quat(), 1.0f, kSetPosition, 0);
    EXPECT_EQ(node->GetNodeTM(0).GetTrans(), ::Point3(4, 5, 6));

    // The matrix form takes position, rotation and a unit scale from M.
    ::Matrix3 m = QuatX(0.25f).MakeMatrix() * TransMatrix(::Point3(7, 8, 9));
    SetNodeTransform(node, m, kSetPosition | kSetRotation | kSetScale, 0);
    EXPECT_TRUE(node->GetNodeTM(0).Equals(m, 1e-5f));

    // Controllers that take their parts through their own interface: scale,
    // rotation, position, in that order, each only when asked for.
    auto* bip = new RecordingBoneControl();
    ASSERT_TRUE(node->SetTMController(bip));
    SetNodeTransform(node, ::Point3(1, 0, 0), ::Quat(), 2.0f, kSetPosition | kSetRotation | kSetScale, 0);
    // Rotation and scale are absent although the mask asks for them, so this call adds just
    // "position 3.000000" to the three entries of the call before.
    SetNodeTransform(node, ::Point3(3, 0, 0), ::Quat(0, 0, 0, kAbsentValue), kAbsentValue,
                     kSetPosition | kSetRotation | kSetScale, 0);
    EXPECT_EQ(bip->calls,
              (std::vector<std::string>{"scale 2.000000", "rotation", "position 1.000000", "position 3.000000"}));
}

TEST_F(GR2ImportTest, LoadedSkeletonIgnoresAnyStoredUnit) {
    TARNWICK_REQUIRE_CORPUS();
    // Loaded skeletons are placed in centimetres whatever the file's
    // UnitsPerMeter says: PLC_MC_CHANDL02.GR2's tip bone, 800 units up,
    // lands at 8 m with the unit stored as 100, 0, below 0, infinite, no
    // number or tiny, and never at a position that is no number.
    const auto good = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    ByteImage hundred;
    hundred.f32(100.0f);
    // Finds the first four bytes that equal 100.0f. That this is the unit is only proved further
    // down, once the patched file has been read back.
    const auto it = std::search(good.begin(), good.end(), hundred.bytes.begin(), hundred.bytes.end());
    ASSERT_NE(it, good.end());
    ByteImage image;
    image.bytes = good;
    const auto at = static_cast<std::size_t>(it - good.begin());
    struct Case {
        float unit;
        float z;
    };
    const Case cases[] = {{100.0f, 8.0f}, {0.0f, 8.0f}, {-5.0f, 8.0f}, {INFINITY, 8.0f}, {NAN, 8.0f}, {1e-40f, 8.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        scene.Reset();
        std::uint32_t bits;
        // Copying the bits keeps NaN, infinity and the denormal 1e-40 exactly as they are on their
        // way into the file.
        std::memcpy(&bits, &c.unit, 4);
        image.set32(at, bits);
        const auto path = dir / "unit.gr2";
        WriteAll(path, image.bytes);
        NWN2::FileInfo file;
        ASSERT_TRUE(ReadGranny(path, file));
        // Compared as bytes because NaN is not equal to itself, so a float comparison would fail
        // that case.
        ASSERT_EQ(std::memcmp(&file.artInfo->UnitsPerMeter, &c.unit, 4), 0) << "the patched field is the unit";
        GR2Importer importer("unit", &scene.GetImpInterface(), &ip(), TRUE);
        Tab<INode*> table;
        importer.LoadSkeletonFile(path.string(), table, kGR2BoneOrder, false);
        ASSERT_EQ(table.Count(), 2);
        // 800 units times 0.01 is 8 in every case. A NaN position fails as well, since no
        // comparison with NaN holds.
        EXPECT_NEAR(table[1]->GetNodeTM(0).GetTrans().z, c.z, 1e-3f);
    }
}

// Counts that do not fit the data are refused with the file's name, the
// kind and the field, before a node is made; a curve of a format the
// reader has no class for is named in a warning (its track keeps no keys
// from it) instead of vanishing without a word.
TEST_F(GR2ImportTest, CountsPastTheDataAreRefusedAndUnknownCurvesNamed) {
    TARNWICK_REQUIRE_CORPUS();
    // PLC_MC_CHANDL02.GR2 is stored uncompressed: its skeleton lies at the
    // start of section 2 (file byte 10432): Name, then the Bones count 2.
    const auto good = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2");
    ByteImage image;
    image.bytes = good;
    constexpr std::size_t kBonesCount = 10436;
    ASSERT_EQ(image.get32(kBonesCount), 2u);
    for (std::uint32_t count : {3u, 0x7fffffffu, 0xffffffffu}) {
        SCOPED_TRACE(count);
        scene.Reset();
        image.set32(kBonesCount, count);
        const auto path = dir / "bones.gr2";
        WriteAll(path, image.bytes);
        GR2Importer importer(path.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
        std::string message;
        try {
            importer.Run();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message.rfind("Unable to process file: " + path.string() + "\n", 0), 0u) << message;
        EXPECT_NE(message.find(count == 0xffffffffu ? "byte " : "field Bones"), std::string::npos) << message;
        EXPECT_NE(message.find("at file " + path.string() + " (converted)"), std::string::npos) << message;
        EXPECT_EQ(scene.NodeCount(), 0);
        EXPECT_FALSE(std::filesystem::exists(path.string() + ".dat"));
    }

    // PLC_MC_CHANDL02_idle.GR2: the header at byte 9336 is a format 1 curve
    // (the position curve of the first track); format 12 has no class.
    scene.Reset();
    ui.messages.clear();
    Run(Copy(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02.GR2"));
    ByteImage anim;
    anim.bytes = ReadAll(*CorpusDir() / "gr2" / "PLC_MC_CHANDL02_idle.GR2");
    ASSERT_EQ(anim.bytes.at(9336), 1u);
    anim.bytes[9336] = 12;
    const auto animPath = dir / "idle.gr2";
    WriteAll(animPath, anim.bytes);
    ui.messages.clear();
    Run(animPath);
    std::vector<std::string> warnings;
    for (const auto& m : ui.messages)
        if ((m.type & MB_ICONMASK) == MB_ICONWARNING)
            warnings.push_back(m.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Curves of a format this importer does not read were skipped in " + animPath.string() +
                               ":\n  animation \"Scene\", track \"PLC_MC_CHANDL02\": position curve of format 12");
    // The other tracks are keyed as ever.
    EXPECT_EQ(scene.AnimationClips().size(), 1u);
}

// The import makes nodes of at most 8,192 bones of a skeleton: one more is
// refused before any node is made, naming the kind, the file and the
// skeleton; 8,192 are imported.
TEST_F(GR2ImportTest, SkeletonsPastTheBoneLimitAreRefused) {
    for (const std::size_t count : {std::size_t(8193), std::size_t(8192)}) {
        SCOPED_TRACE(count);
        scene.Reset();
        NWN2::GR2WriteFile file;
        file.fromFileName = "many.max";
        NWN2::GR2WriteSkeleton skeleton;
        skeleton.name = "many";
        for (std::size_t i = 0; i < count; ++i) {
            NWN2::GR2WriteBone bone;
            bone.name = "b" + std::to_string(i);
            bone.parent = i == 0 ? -1 : 0;
            skeleton.bones.push_back(std::move(bone));
        }
        file.skeletons.push_back(std::move(skeleton));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(NWN2::EncodeGR2File(file, bytes).Ok());
        const auto path = dir / "many.gr2";
        WriteAll(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        GR2Importer importer(path.string().c_str(), &scene.GetImpInterface(), &ip(), TRUE);
        std::string message;
        try {
            importer.Run();
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        if (count > NWN2::kMaxGR2Bones) {
            EXPECT_EQ(message.rfind("Unable to process file: " + path.string() + "\n", 0), 0u) << message;
            EXPECT_NE(message.find("too large: the skeleton holds 8193 bones"), std::string::npos) << message;
            EXPECT_NE(message.find("at file " + path.string() + ", node \"many\", field Bones"), std::string::npos)
                << message;
            EXPECT_EQ(scene.NodeCount(), 0);
        } else {
            EXPECT_EQ(message, "");
            EXPECT_GE(scene.NodeCount(), int(count));
        }
    }
}

// A deep chain is placed and linked as the file says (each bone linked
// below its parent from the world transforms already known).
TEST_F(GR2ImportTest, DeepChainsArePlacedAndLinked) {
    std::vector<NWN2::Bone> bones;
    constexpr int kDepth = 2000;
    for (int i = 0; i < kDepth; ++i)
        bones.push_back(MakeBone(("b" + std::to_string(i)).c_str(), i - 1, {1, 0, 0}));
    NWN2::Skeleton chain = MakeSkeleton(bones);
    NWN2::GR2ImportContext context = Context();
    const std::vector<INode*> table = NWN2::CreateBones(context, chain);
    ASSERT_EQ(table.size(), std::size_t(kDepth));
    for (int i : {0, 1, 999, kDepth - 1}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(table[std::size_t(i)]->GetNodeTM(0).GetTrans().x, float(i + 1), 1e-3);
        if (i > 0)
            EXPECT_EQ(table[std::size_t(i)]->GetParentNode(), table[std::size_t(i - 1)]);
    }
}

namespace {

// A Granny transform as the runtime composes it (column vectors: the
// scale-shear, then the rotation, then the translation), 4x4 row-major.
using Matrix4 = std::array<std::array<double, 4>, 4>;
Matrix4 GrannyMatrix(const NWN2::granny_transform& t) {
    const double x = t.Rotation.x, y = t.Rotation.y, z = t.Rotation.z, w = t.Rotation.w;
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    Matrix4 m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += r[i][k] * t.Scale.m[k][j];
        m[i][3] = (&t.Origin.x)[i];
    }
    m[3][3] = 1;
    return m;
}
Matrix4 Times(const Matrix4& a, const Matrix4& b) {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}
// The largest difference between a host matrix (row vectors) and a Granny
// one (column vectors).
double Difference(const ::Matrix3& host, const Matrix4& granny) {
    double worst = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(double(host[r][c]) - granny[c][r]));
    return worst;
}

} // namespace

// Bones keep their scale-shear: an attachment point scaled to its model, a
// bone stretched along one axis with a turned child below it, a sheared
// bone. Every bone's rest (its skin pose, through its parents) is where the
// file composes it; the node's own transform is too wherever a scale along
// its axes can hold it (not a shear: only the rest keeps that).
TEST_F(GR2ImportTest, ScaledAndShearedBonesKeepTheirScaleShear) {
    auto scaledBone = [](const char* name, int parent, NWN2::Point3 origin, NWN2::Quat rotation,
                         std::array<float, 9> scale) {
        NWN2::Bone b = MakeBone(name, parent, origin, rotation);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                b.Transform.Scale.m[r][c] = scale[std::size_t(r * 3 + c)];
        return b;
    };
    const float h = std::sqrt(0.5f);
    const std::array<float, 9> one{1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        NWN2::Bone bone;
        bool shear; // below a shear: only the rest holds it
    };
    const std::vector<Case> cases = {
        {MakeBone("root", -1, {0, 0, 1}), false},
        {scaledBone("ap_small", 0, {0, 1, 0}, {0, 0, 0, 1}, {0.3f, 0, 0, 0, 0.3f, 0, 0, 0, 0.3f}), false},
        {scaledBone("stretched", 0, {1, 0, 0}, {0, 0, h, h}, {2, 0, 0, 0, 1, 0, 0, 0, 0.5f}), false},
        {scaledBone("turned", 2, {1, 1, 0}, {h, 0, 0, h}, one), false},
        {scaledBone("sheared", 0, {0, 0, 2}, {0, h, 0, h}, {1, 0.2f, 0, 0, 1, 0, 0.1f, 0, 1}), true},
        {scaledBone("past_shear", 4, {1, 0, 0}, {0, 0, 0, 1}, one), true},
    };
    std::vector<NWN2::Bone> bones;
    for (const Case& c : cases)
        bones.push_back(c.bone);
    const NWN2::Skeleton skeleton = MakeSkeleton(bones);
    NWN2::GR2ImportContext context = Context();
    const std::vector<INode*> table = NWN2::CreateBones(context, skeleton);
    ASSERT_EQ(table.size(), cases.size());
    std::vector<Matrix4> world(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].bone.Name.c_str());
        const int p = cases[i].bone.ParentIndex;
        world[i] = p < 0 ? GrannyMatrix(cases[i].bone.Transform)
                         : Times(world[std::size_t(p)], GrannyMatrix(cases[i].bone.Transform));
        ::Matrix3 rest;
        for (INode* n = table[i]; n && !n->IsRootNode(); n = n->GetParentNode()) {
            ::Matrix3 local;
            ASSERT_TRUE(n->GetSkinPose(local));
            rest = rest * local;
        }
        EXPECT_LT(Difference(rest, world[i]), 1e-5);
        if (!cases[i].shear)
            EXPECT_LT(Difference(table[i]->GetNodeTM(0), world[i]), 1e-5);
    }
    // The scale is the node's own scale, not one put on its parent.
    Control* scale = table[1]->GetTMController()->GetScaleController();
    ASSERT_NE(scale, nullptr);
    ScaleValue v;
    Interval valid = FOREVER;
    scale->GetValue(0, &v, valid, CTRL_ABSOLUTE);
    EXPECT_NEAR(v.s.x, 0.3f, 1e-6);
    EXPECT_NEAR(v.s.z, 0.3f, 1e-6);
}
