// The importer's entry and run: extensions, dispatch by extension, the read
// failure messages, which packets become nodes under which options, and
// hostile files.
#include "ImportTestSupport.h"

#include "format/NodeTags.h"
#include "plugin/DllEntry.h"

#include <cstring>
#include <functional>
#include <limits>

using namespace tarnwick::test;

namespace {

// An import error box: the fixed message on its first line, then the kind
// of the failure ("truncated: ...") and its place ("at file ...").
struct Box {
    // The cause keeps every line after the first, so its kind stands at the very start and the
    // place can still be found by its leading newline.
    std::string first, cause;
};
// Cuts at the first newline only: "A\nB\nC" gives "A" and "B\nC". A message of one line has an
// empty cause.
Box SplitBox(const std::string& text) {
    const auto end = text.find('\n');
    if (end == std::string::npos)
        return {text, ""};
    return {text.substr(0, end), text.substr(end + 1)};
}
// Searching backwards from position 0 can match only at position 0, so this is a prefix test and
// never finds the text further in.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
using tarnwick::ErrorKind;
// The colon makes the prefix test cover the whole name of the kind, so a longer name that begins
// the same way does not match.
std::string KindOf(ErrorKind kind) { return std::string(tarnwick::ErrorKindName(kind)) + ":"; }

} // namespace

TEST_F(ImportTest, OffersGr2AndAnswersEmptyOutsideTheList) {
    NWN2Import importer;
    ASSERT_EQ(importer.ExtCount(), 1);
    EXPECT_STREQ(importer.Ext(0), "GR2");
    // Index 1 equals the count, the first one past the end; -1 covers the other side. Both must
    // give an empty string that can be read, not a null pointer.
    EXPECT_STREQ(importer.Ext(1), "");
    EXPECT_STREQ(importer.Ext(-1), "");
    EXPECT_STREQ(importer.ShortDesc(), "GR2 Importer");
    EXPECT_EQ(importer.Version(), 100u);
    EXPECT_EQ(importer.ZoomExtents(), -1);
}

TEST_F(ImportTest, TerrainExtensionsFollowTheStartupConfiguration) {
    // Taken before the first case runs, because every case below replaces the startup
    // configuration.
    const std::filesystem::path previous = tarnwick::common::StartupConfigFile();
    // The startup configuration outlives an importer and would carry over into later tests. A
    // destructor puts the old one back on every way out of the test.
    struct Restore {
        std::filesystem::path file;
        ~Restore() { tarnwick::plugin::RunStartupConfiguration(file); }
    } restore{previous};
    struct Case {
        const char* config;
        std::vector<std::string> extensions;
    };
    const Case cases[] = {
        {"[MDBImport]\nEnableTRN=1\n", {"GR2", "TRN", "TRX"}},
        {"[MDBImport]\nEnableTRN=0\n", {"GR2"}},
        {nullptr, {"GR2"}}, // no configuration file
    };
    for (const auto& c : cases) {
        // The two cases with text rewrite the same Tarnwick.ini. The name none.ini is never
        // written, so the last case passes a path with no file behind it.
        const auto file = dir / (c.config ? "Tarnwick.ini" : "none.ini");
        if (c.config)
            WriteText(file, c.config);
        tarnwick::plugin::RunStartupConfiguration(file);
        // Made after the configuration has run, and anew for each case, so that the list it offers
        // belongs to this case.
        NWN2Import importer;
        std::vector<std::string> got;
        for (int i = 0; i < importer.ExtCount(); ++i)
            got.push_back(importer.Ext(i));
        // The configuration text is null in the last case, and a null character pointer must not
        // be streamed, hence the word in its place.
        EXPECT_EQ(got, c.extensions) << (c.config ? c.config : "none");
        // The end of the list moves with the configuration: index 3 must be empty when terrain is
        // on, index 1 when it is off.
        EXPECT_STREQ(importer.Ext(importer.ExtCount()), "");
    }
}

TEST_F(ImportTest, DispatchesByExtensionWithoutRegardToCase) {
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    const auto bytes = ModelBytes(file);
    WriteAll(dir / "lower.mdb", bytes);
    // The same bytes as the model that imports below, so only the extension can make the
    // difference.
    WriteAll(dir / "notes.txt", bytes);

    // An extension the importer does not handle is passed over in silence: no error box and no
    // node.
    EXPECT_TRUE(ImportPath((dir / "notes.txt").string()).empty());
    EXPECT_TRUE(Nodes().empty());
    EXPECT_TRUE(ImportPath((dir / "lower.mdb").string()).empty());
    EXPECT_EQ(Nodes().size(), 1u);

    // Terrain files go to the terrain reader, which expects version 2.3.
    for (const char* other : {"area.TRN", "area.trx"}) {
        // These are model bytes of version 1.12 under a terrain name. The complaint about 1.12
        // where 2.3 is expected therefore shows which reader was given the file.
        WriteAll(dir / other, bytes);
        const auto errors = ImportPath((dir / other).string());
        ASSERT_EQ(errors.size(), 1u) << other;
        EXPECT_NE(errors[0].find("Unknown File Version (1.12) expecting (2.3)"), std::string::npos) << errors[0];
    }
    // A Granny file goes to the Granny importer.
    const auto errors = ImportPath((dir / "skel.GR2").string());
    // This test never writes skel.GR2. A missing model says "Unable to open file", so the other
    // wording shows that the path went to the Granny side.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Unable to process file: " + (dir / "skel.GR2").string(), 0), 0u) << errors[0];
}

TEST_F(ImportTest, DialogCancelReadsNothingAndImportRuns) {
    // Cancel: the file is not even opened (it does not exist, and no error
    // is shown).
    ui.onDialog = [](HostWindow* dialog) { PressButton(dialog, IDCANCEL); };
    // Passing false lets the options dialog open; the calls without this argument import with no
    // dialog.
    EXPECT_TRUE(ImportPath((dir / "missing.mdb").string(), false).empty());
    ASSERT_EQ(ui.dialogsShown.size(), 1u);
    EXPECT_EQ(ui.dialogsShown[0], 10000);

    // Import pressed: the run goes ahead.
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Crate");
    WriteAll(dir / "crate.mdb", ModelBytes(file));
    // Replaces the handler set above, which would otherwise cancel this run too.
    ui.onDialog = [](HostWindow* dialog) { PressButton(dialog, IDOK); };
    EXPECT_TRUE(ImportPath((dir / "crate.mdb").string(), false).empty());
    EXPECT_EQ(Nodes().size(), 1u);
}

// The run returns what its box says, with the kind and place beneath: a
// missing file is told from a damaged one.
TEST_F(ImportTest, TheRunReturnsTheFailureItsBoxShows) {
    const auto damaged = dir / "damaged.mdb";
    WriteAll(damaged, {'N', 'W', 'N', '2', 1, 0});
    const auto missing = dir / "missing.mdb";
    const auto granny = dir / "skel.gr2";
    WriteAll(granny, std::vector<unsigned char>(256, 'x')); // no Granny file
    struct Case {
        std::filesystem::path file;
        ErrorKind kind;
    };
    for (const Case& c : {Case{missing, ErrorKind::CannotOpen}, Case{damaged, ErrorKind::Truncated},
                          Case{granny, ErrorKind::BadSignature}}) {
        SCOPED_TRACE(c.file.string());
        const size_t before = ui.messages.size();
        NWN2Import importer;
        const tarnwick::Error failure = importer.Import(c.file.string().c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ui.messages.size(), before + 1);
        EXPECT_EQ(failure.Kind(), c.kind) << failure.KindName();
        EXPECT_EQ(failure.Message(), ui.messages.back().text);
        EXPECT_EQ(failure.Place().file, c.file.string());
    }
    NWN2::MDBFile empty;
    WriteAll(dir / "empty.mdb", ModelBytes(empty));
    NWN2Import importer;
    EXPECT_TRUE(importer.Import((dir / "empty.mdb").string().c_str(), &imp(), &ip(), TRUE).Ok());
}

TEST_F(ImportTest, ReadFailuresGiveTheHeaderMessages) {
    // Builds the 12 bytes of a container header: four of signature, two 16-bit version numbers and
    // a 32-bit packet count, low byte first. Version 1.12 with a count of 2 ends in 1 0 12 0 2 0 0
    // 0. No packet table follows, so only a count of 0 makes a whole file.
    auto header = [](const char sig[4], uint16_t major, uint16_t minor, uint32_t count) {
        std::vector<unsigned char> b(sig, sig + 4);
        b.push_back(major & 0xff), b.push_back(major >> 8);
        b.push_back(minor & 0xff), b.push_back(minor >> 8);
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(count >> (8 * i)));
        return b;
    };
    // Must be the path that ImportBytes writes to, since the messages quote it.
    const std::string path = (dir / "bytes.mdb").string();
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string message;
        ErrorKind kind;
        const char* place;
    };
    // The leading newline ties the place to the start of a line of its own, beneath the cause.
    const std::string at = "\nat file " + path + ", ";
    // The first line and the kind are chosen separately. "NWN1" with version 2.0 fails as a bad
    // version, yet the box blames the signature; "NWN2" with the same version names the version. A
    // count of 2 with nothing after byte 12 is a count too large, not a truncation, while an empty
    // file is truncated at byte 0 and still gets the header message.
    const Case cases[] = {
        {"other signature, unreadable", header("NWN1", 2, 0, 0), "Invalid File Signature for file: " + path,
         ErrorKind::BadVersion, "byte 4, field version"},
        {"version 2.0", header("NWN2", 2, 0, 0), "Unknown File Version (2.0) expecting (1.12)", ErrorKind::BadVersion,
         "byte 4, field version"},
        {"version 1.5", header("NWN2", 1, 5, 0), "Unknown File Version (1.5) expecting (1.12)", ErrorKind::BadVersion,
         "byte 4, field version"},
        {"terrain version", header("NWN2", 2, 3, 0), "Unknown File Version (2.3) expecting (1.12)",
         ErrorKind::BadVersion, "byte 4, field version"},
        {"table cut short", header("NWN2", 1, 12, 2), "Invalid File Header for file: " + path, ErrorKind::CountTooLarge,
         "byte 12, field table"},
        {"empty file", {}, "Invalid File Header for file: " + path, ErrorKind::Truncated, "byte 0, field signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto errors = ImportBytes(c.bytes);
        ASSERT_EQ(errors.size(), 1u);
        const Box box = SplitBox(errors[0]);
        EXPECT_EQ(box.first, c.message);
        EXPECT_TRUE(StartsWith(box.cause, KindOf(c.kind))) << box.cause;
        // Searched in the whole message because the expected text begins with the newline before
        // the place.
        EXPECT_NE(errors[0].find(at + c.place), std::string::npos) << errors[0];
    }
    const auto missing = ImportPath((dir / "none.mdb").string());
    ASSERT_EQ(missing.size(), 1u);
    // Compared whole: a file that cannot be opened has no cause or place beneath the message.
    EXPECT_EQ(missing[0], "Unable to open file: " + (dir / "none.mdb").string());
    EXPECT_TRUE(Nodes().empty());

    // A valid empty container imports nothing and says nothing, whatever
    // its signature: only a failed read looks at it.
    EXPECT_TRUE(ImportBytes(header("NWN2", 1, 12, 0)).empty());
    // With version 1.12 and no packets the read succeeds, so the wrong signature goes unmentioned.
    // The same signature with version 2.0 failed above.
    EXPECT_TRUE(ImportBytes(header("NWN1", 1, 12, 0)).empty());
}

TEST_F(ImportTest, OptionsDecideWhichPacketsBecomeNodes) {
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Body");
    AddPacket<NWN2::WALK>(file, "Body_W");
    AddTriangleMesh<NWN2::COL2>(file, "Body_C2");
    AddTriangleMesh<NWN2::COL3>(file, "Body_C3");
    // No case below lists this packet, even with collision on: it makes no node directly under the
    // root, and only the root's children are compared.
    AddPacket<NWN2::COLS>(file).Spheres.resize(2);
    AddPacket<NWN2::HOOK>(file, "HP_Hand_R");
    AddPacket<NWN2::HAIR>(file, "Head_Hair");
    AddPacket<NWN2::HELM>(file, "Head_Helm");
    // These two come after the optional packets, so they also show that leaving a packet out does
    // not stop or shift what follows it.
    AddTriangleMesh<NWN2::RIGD>(file, "Cape");
    AddTriangleMesh<NWN2::SKIN>(file, "Arms");

    // Options that a case does not name keep their defaults.
    struct Case {
        const char* what;
        std::vector<std::pair<ParamID, int>> options;
        std::vector<std::string> nodes; // name:type
    };
    const Case cases[] = {
        {"defaults",
         {},
         {"Body:RIGD", "Body_W:WALK", "Body_C2:COL2", "Body_C3:COL3", "HP_Hand_R:HOOK", "Head_Hair:HAIR",
          "Head_Helm:HELM", "Cape:RIGD", "Arms:SKIN"}},
        {"walk meshes off",
         {{ImportParam::enableWalkmesh, 0}},
         {"Body:RIGD", "Body_C2:COL2", "Body_C3:COL3", "HP_Hand_R:HOOK", "Head_Hair:HAIR", "Head_Helm:HELM",
          "Cape:RIGD", "Arms:SKIN"}},
        {"collision on, bones off",
         {{ImportParam::enableBones, 0}},
         {"Body:RIGD", "Body_W:WALK", "Body_C2:COL2", "Body_C3:COL3", "HP_Hand_R:HOOK", "Head_Hair:HAIR",
          "Head_Helm:HELM", "Cape:RIGD", "Arms:SKIN"}},
        {"everything optional off",
         {{ImportParam::enableCollision, 0},
          {ImportParam::enableWalkmesh, 0},
          {ImportParam::enableHooks, 0},
          {ImportParam::enableHairOrHelm, 0},
          {ImportParam::enableBones, 0}},
         {"Body:RIGD", "Cape:RIGD", "Arms:SKIN"}},
        {"hooks off",
         {{ImportParam::enableHooks, 0}},
         {"Body:RIGD", "Body_W:WALK", "Body_C2:COL2", "Body_C3:COL3", "Head_Hair:HAIR", "Head_Helm:HELM", "Cape:RIGD",
          "Arms:SKIN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both resets are needed: nodes left in the scene would join this case's list, and options
        // switched off by the case before would stay off.
        scene.Reset();
        ResetImportOptions();
        for (const auto& [id, value] : c.options)
            SetImportOption(id, value);
        const auto path = dir / "model.mdb";
        WriteAll(path, ModelBytes(file));
        NWN2Import importer;
        importer.DoImport(path.string().c_str(), &imp(), &ip(), TRUE);
        std::vector<std::string> got;
        INode* root = ip().GetRootNode();
        // Children are gathered in scene order and compared as a list, so the nodes must also come
        // in the order of the packets.
        for (int i = 0; i < root->NumberOfChildren(); ++i) {
            INode* n = root->GetChildNode(i);
            got.push_back(std::string(n->GetName()) + ":" + Prop(n, NWN2::Tags::Type));
        }
        EXPECT_EQ(got, c.nodes);
    }
}

TEST_F(ImportTest, RolesSetTheDisplayFlags) {
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "Body");
    AddTriangleMesh<NWN2::COL3>(file, "Body_C3");
    AddPacket<NWN2::WALK>(file, "Body_W");
    AddPacket<NWN2::HOOK>(file, "HP_Hand_R");
    ASSERT_TRUE(ImportModel(file).empty());
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 4u);
    struct Expect {
        int renderable, xray, ignoreExtents;
    };
    // One row for each packet in the order added: the rigid mesh renders, the COL3 mesh is
    // see-through and does not render, and the walk mesh and the hook do not render and are left
    // out of the extents.
    const Expect expect[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(nodes[i]->GetName());
        // The flags are compared as zero or not zero, because a set flag need not be exactly 1.
        EXPECT_EQ(nodes[i]->Renderable() != 0, expect[i].renderable != 0);
        EXPECT_EQ(nodes[i]->GetXRayMtl() != 0, expect[i].xray != 0);
        EXPECT_EQ(nodes[i]->GetIgnoreExtents() != 0, expect[i].ignoreExtents != 0);
    }
}

TEST_F(ImportTest, DamagedFilesFailWithTheHeaderMessageAfterBuildingWhatCameBefore) {
    NWN2::MDBFile file;
    AddTriangleMesh<NWN2::RIGD>(file, "First");
    AddPacket<NWN2::HOOK>(file, "HP_Hand_R");
    AddTriangleMesh<NWN2::SKIN>(file, "Last");
    const auto bytes = ModelBytes(file);
    const std::string path = (dir / "bytes.mdb").string();

    // Every prefix: the header message, and never a node (the read fails
    // before any packet is turned into a node).
    for (size_t n = 0; n < bytes.size(); ++n) {
        scene.Reset();
        WriteAll(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        // Messages pile up over the loop, so each prefix is measured against the count just before
        // its own import.
        const size_t before = ui.messages.size();
        NWN2Import().DoImport(path.c_str(), &imp(), &ip(), TRUE);
        ASSERT_EQ(ui.messages.size(), before + 1) << n;
        // The reference holds only until another message is added, which does not happen before
        // the next pass.
        const std::string& message = ui.messages.back().text;
        // Nothing short of a whole signature is read, so the container's
        // own "NWN2" stands and the header is what failed: the file ends
        // inside a field, before what a count names or where a packet
        // would start.
        const Box box = SplitBox(message);
        EXPECT_EQ(box.first, "Invalid File Header for file: " + path) << n;
        EXPECT_TRUE(StartsWith(box.cause, KindOf(ErrorKind::Truncated)) ||
                    StartsWith(box.cause, KindOf(ErrorKind::CountTooLarge)) ||
                    StartsWith(box.cause, KindOf(ErrorKind::BadOffset)))
            << n << ": " << box.cause;
        EXPECT_EQ(ip().GetRootNode()->NumberOfChildren(), 0) << n;
    }

    // Hostile counts and offsets: a face count far beyond the file, a table
    // offset past the end.
    auto hostile = bytes;
    // Bytes 16 to 19 hold the first packet's offset, low byte first: the table starts at byte 12,
    // after the header, and four bytes of its first entry come before the offset.
    const uint32_t rigdOffset =
        static_cast<uint32_t>(hostile[16] | hostile[17] << 8 | hostile[18] << 16 | hostile[19] << 24);
    // The face count lies 208 bytes into this RIGD packet. The number depends on the layout of the
    // fields before it and must change with them.
    const size_t faceCount = rigdOffset + 208;
    // The count becomes 4294967295, which has to be refused against the bytes left in the file
    // rather than used to set aside memory.
    for (int i = 0; i < 4; ++i)
        hostile[faceCount + static_cast<size_t>(i)] = 0xff;
    auto errors = ImportBytes(hostile);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(SplitBox(errors[0]).first, "Invalid File Header for file: " + path);
    EXPECT_TRUE(StartsWith(SplitBox(errors[0]).cause, KindOf(ErrorKind::CountTooLarge))) << errors[0];
    EXPECT_NE(errors[0].find("packet 0 (RIGD), node \"First\", field Faces"), std::string::npos) << errors[0];
    // A packet whose own header names another type than the table: it was
    // read with the table's layout, so it is built as that.
    auto renamed = bytes;
    // Overwrites the type at the start of the packet itself and leaves the table's entry as RIGD.
    // Four bytes are copied, without the terminating zero.
    std::memcpy(&renamed[rigdOffset], "WALK", 4);
    errors = ImportBytes(renamed);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(Nodes().size(), 3u);
    EXPECT_EQ(Prop(Nodes()[0], NWN2::Tags::Type), "RIGD");
    EXPECT_EQ(MeshOf(Nodes()[0]).getNumFaces(), 1);
    // The import above succeeded and left three nodes, which the check for an empty scene at the
    // end would otherwise count.
    scene.Reset();

    auto pastEnd = bytes;
    for (int i = 0; i < 4; ++i)
        pastEnd[16 + static_cast<size_t>(i)] = 0xee;
    errors = ImportBytes(pastEnd);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(SplitBox(errors[0]).first, "Invalid File Header for file: " + path);
    EXPECT_TRUE(StartsWith(SplitBox(errors[0]).cause, KindOf(ErrorKind::BadOffset))) << errors[0];
    EXPECT_NE(errors[0].find("packet 0 (RIGD), field table"), std::string::npos) << errors[0];
    EXPECT_TRUE(Nodes().empty());
}

TEST_F(ImportTest, HostileGeometryImportsWithoutHarm) {
    // Numbers no real model holds: the builders, the weld and the
    // auto-smooth must come through them.
    NWN2::MDBFile file;
    auto& rigd = AddPacket<NWN2::RIGD>(file, "Bad");
    rigd.Verts.resize(6);
    // All of these are finite, so the import does not refuse them, but they lie near the float
    // limit of about 3.4e38. The difference between 3e38 and -3e38 already overflows to infinity,
    // as do squared lengths. Vertices 3 and 4 share one place.
    const NWN2::Point3 positions[] = {{3e38f, 0, 0}, {3e38f, -3e38f, 0}, {1e38f, 1e38f, 1e38f},
                                      {0, 0, 0},     {0, 0, 0},          {-1e38f, 0, -3e38f}};
    for (size_t i = 0; i < 6; ++i) {
        rigd.Verts[i].Position = positions[i];
        rigd.Verts[i].Normal = {3e38f, -3e38f, 0};
        rigd.Verts[i].UVW = {-3e38f, 3e38f, 0};
    }
    // With six vertices, the faces are in turn a huge one, one with no area because two corners
    // coincide, one naming vertex 65535 which does not exist, the first one turned round, and one
    // with the same corner three times.
    rigd.Faces = {{{0, 1, 2}}, {{3, 4, 5}}, {{65535, 1, 2}}, {{2, 1, 0}}, {{5, 5, 5}}};
    auto& walk = AddPacket<NWN2::WALK>(file, "Bad_W");
    walk.Verts = {{3e38f, 3e38f, -3e38f}, {0, 0, -1e30f}, {1, 0, 0}};
    // The first face has every bit of its surface word set. The second names vertex 9 of only
    // three, so it cannot be kept.
    walk.Faces = {{{0, 1, 2}, 0xffffffffu}, {{0, 1, 9}, 1}};
    auto& hook = AddPacket<NWN2::HOOK>(file, "HP_Bad");
    hook.Position = {3e38f, -3e38f, 0};
    ASSERT_TRUE(ImportModel(file).empty());
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 3u);
    // The number of faces left is not fixed here. What must hold is that each corner of those that
    // remain names an existing vertex, since users of the mesh index by it.
    for (int f = 0; f < MeshOf(nodes[0]).getNumFaces(); ++f)
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(MeshOf(nodes[0]).faces[static_cast<size_t>(f)].v[c],
                      static_cast<DWORD>(MeshOf(nodes[0]).getNumVerts()));
    // A surface word with bits beyond the table gives an id past the
    // twelve slots, as stored; the face naming vertex 9 is gone.
    ASSERT_EQ(MeshOf(nodes[1]).getNumFaces(), 1);
    EXPECT_EQ(MeshOf(nodes[1]).faces[0].matID, 29);
    // The vertex stored at a height of -1e30 comes back at -5: the walk mesh limit is on by
    // default and raises what lies below it.
    EXPECT_FLOAT_EQ(MeshOf(nodes[1]).getVert(1).z, -5.0f);
}

// What a model's packets would take once built is counted against the
// run's memory budget (150 MB and five times the file) before the first is
// built: many small meshes (about 18 KB each in the scene, 400 bytes in the
// file), or collision spheres (8 bytes each, a node each), are refused
// naming the kind and the packet at which the sum passes the budget.
TEST_F(ImportTest, ModelsPastTheMemoryBudgetAreRefusedBeforeBuilding) {
    struct Case {
        const char* what;
        std::function<void(NWN2::MDBFile&)> build;
        std::string place;
    };
    const Case cases[] = {
        {"12,000 meshes of one face",
         [](NWN2::MDBFile& file) {
             for (int i = 0; i < 12000; ++i)
                 AddTriangleMesh<NWN2::RIGD>(file, "Tri");
         },
         "(RIGD), node \"Tri\""},
        {"4,000 collision spheres",
         [](NWN2::MDBFile& file) {
             std::strcpy(AddTriangleMesh<NWN2::SKIN>(file, "Body").Skeleton, "P_HHM_skel");
             auto& cols = AddPacket<NWN2::COLS>(file);
             for (int i = 0; i < 4000; ++i)
                 cols.Spheres.push_back({i % 50, 1.0f + 0.01f * static_cast<float>(i)});
         },
         "packet 1 (COLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.Reset();
        NWN2::MDBFile file;
        c.build(file);
        const auto errors = ImportModel(file);
        ASSERT_EQ(errors.size(), 1u);
        const Box box = SplitBox(errors[0]);
        EXPECT_EQ(box.first, "Invalid File Header for file: " + (dir / "model.mdb").string());
        EXPECT_TRUE(StartsWith(box.cause, KindOf(ErrorKind::TooLarge))) << box.cause;
        EXPECT_NE(box.cause.find("memory"), std::string::npos) << box.cause;
        EXPECT_NE(box.cause.find(c.place), std::string::npos) << box.cause;
        EXPECT_TRUE(Nodes().empty());
    }
}

// Values that are not finite numbers would reach every scene written from
// the model, which viewers and validators reject: the import refuses the
// file, naming the packet and the vertex, and builds nothing.
TEST_F(ImportTest, NonFiniteValuesAreRefusedNamingPacketAndVertex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        // Plain function pointers cannot capture, so the not-a-number and the infinity are handed
        // in as arguments; each case uses the one it needs.
        void (*damage)(NWN2::MDBFile&, float, float);
        const char* place;  // beneath the message, after the file
        const char* detail; // the value
    };
    const Case cases[] = {
        {"position",
         [](NWN2::MDBFile& f, float n, float) { AddTriangleMesh<NWN2::RIGD>(f, "Crate").Verts[2].Position.y = n; },
         "packet 1 (RIGD), node \"Crate\", field Verts, item 2", "position is (0 nan 0)"},
        {"normal",
         [](NWN2::MDBFile& f, float, float i) { AddTriangleMesh<NWN2::COL3>(f, "Crate_C3").Verts[1].Normal.z = -i; },
         "packet 1 (COL3), node \"Crate_C3\", field Verts, item 1", "normal is (0 0 -inf)"},
        {"uv", [](NWN2::MDBFile& f, float n, float) { AddTriangleMesh<NWN2::SKIN>(f, "Body").Verts[0].UVW.x = n; },
         "packet 1 (SKIN), node \"Body\", field Verts, item 0", "texture coordinates"},
        {"weight",
         [](NWN2::MDBFile& f, float, float i) { AddTriangleMesh<NWN2::SKIN>(f, "Body").Verts[1].BoneWeights.x = i; },
         "packet 1 (SKIN), node \"Body\", field Verts, item 1", "bone weights"},
        {"walk",
         [](NWN2::MDBFile& f, float n, float) {
             AddPacket<NWN2::WALK>(f, "Crate_W").Verts = {{0, 0, 0}, {n, 0, 0}};
         },
         "packet 1 (WALK), node \"Crate_W\", field Verts, item 1", "position is (nan 0 0)"},
        {"hook", [](NWN2::MDBFile& f, float, float i) { AddPacket<NWN2::HOOK>(f, "HP_Hand").Position.x = i; },
         "packet 1 (HOOK), node \"HP_Hand\", field Position", "position is (inf 0 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.Reset();
        NWN2::MDBFile file;
        // A sound packet comes first, which is why every expected place says packet 1. It also
        // shows that the whole file is checked before anything is built: otherwise this node would
        // be in the scene.
        AddTriangleMesh<NWN2::RIGD>(file, "Fine");
        c.damage(file, nan, inf);
        const auto errors = ImportModel(file);
        ASSERT_EQ(errors.size(), 1u);
        const std::string path = (dir / "model.mdb").string();
        const Box box = SplitBox(errors[0]);
        EXPECT_EQ(box.first, "Invalid File Header for file: " + path);
        EXPECT_TRUE(StartsWith(box.cause, KindOf(ErrorKind::NonFinite))) << box.cause;
        EXPECT_NE(box.cause.find(c.detail), std::string::npos) << box.cause;
        // The cause begins after the first newline of the message, but the newline before the
        // place is still in it.
        EXPECT_NE(box.cause.find("\nat file " + path + ", " + c.place), std::string::npos) << box.cause;
        EXPECT_TRUE(Nodes().empty());
    }
}

TEST_F(ImportTest, EveryCorpusModelImportsOneNodePerPacket) {
    TARNWICK_REQUIRE_CORPUS();
    auto models = CorpusFiles("mdb", ".mdb");
    for (const auto& m : CorpusFiles("skinned", ".mdb"))
        models.push_back(m);
    ASSERT_FALSE(models.empty());
    for (const auto& model : models) {
        SCOPED_TRACE(model.filename().string());
        scene.Reset();
        NWN2::MDBFile file;
        {
            FileStream stream(model.string().c_str(), true);
            ASSERT_TRUE(NWN2::ReadMDBFile(stream, file));
        }
        int expected = 0;
        for (auto& p : file.packets)
            expected += std::strncmp(p->Kind(), "COLS", 4) != 0;
        const size_t before = ui.messages.size();
        NWN2Import().DoImport(model.string().c_str(), &imp(), &ip(), TRUE);
        EXPECT_EQ(ui.messages.size(), before) << ui.messages.back().text;
        // Besides the packets' nodes (each tagged with its packet type) a
        // skinned model brings its skeleton's bones, or stand-ins for them,
        // and its collision spheres.
        int made = 0;
        for (INode* node : scene.AllNodes())
            made += node->UserPropExists(NWN2::Tags::Type) ? 1 : 0;
        EXPECT_EQ(made, expected);
    }
}
