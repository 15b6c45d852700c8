// Reading glTF files that are not what they claim: every problem fails with
// a message naming the file and the problem, never a crash.
#include "gltf/GltfDocument.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace tarnwick::gltf;
using namespace tarnwick::test;

namespace {

// One triangle on one node, with a material, a texture, a skin and an
// animation, so every kind of index has something to point at.
Document SmallDocument() {
    Document d;
    d.generator = "test";
    // The tests below address accessors by number, so the order of the addAccessor calls is part
    // of this fixture: 0 positions, 1 normals, 2 indices, 3 the bind matrix, 4 key times, 5 key
    // values. An accessor added in between would shift the ones after it and break cases such as
    // accessors[2] or the later accessors[6] and [7].
    Accessor pos;
    pos.components = 3;
    pos.count = 3;
    pos.floats = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    pos.target = 34962;
    pos.minMax = true;
    // Copying the positions keeps three components, a count of three and the same target, so the
    // two attributes agree in length until a case shortens one.
    Accessor nrm = pos;
    nrm.floats = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    nrm.minMax = false;
    Accessor idx;
    idx.componentType = kUnsignedInt;
    idx.count = 3;
    idx.ints = {0, 1, 2};
    idx.target = 34963;
    Accessor ibm;
    ibm.components = 16;
    ibm.count = 1;
    // One identity matrix for the skin's one joint. The counts match exactly, so naming a second
    // joint is enough to make the skin invalid.
    ibm.floats = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Accessor times;
    times.count = 2;
    times.floats = {0, 1};
    times.minMax = true;
    Accessor moves;
    moves.components = 3;
    moves.count = 2;
    moves.floats = {0, 0, 0, 1, 0, 0};
    Primitive p;
    // A braced list is evaluated left to right, so the positions are sure to become accessor 0 and
    // the normals accessor 1.
    p.attributes = {{"POSITION", d.addAccessor(pos)}, {"NORMAL", d.addAccessor(nrm)}};
    p.indices = d.addAccessor(idx);
    p.material = 0;
    d.meshes.push_back({"tri", {p}, nullptr});
    Material m;
    m.name = "m";
    m.baseColorTexture.index = 0;
    d.materials.push_back(m);
    d.images.push_back({"t.png", "t.png", "", -1, nullptr, {}});
    // Source 0 is the image above; -1 means there is no separate DDS image. A later test fills
    // that field and finds it under MSFT_texture_dds.
    d.textures.push_back({"t", 0, -1, nullptr});
    Node mesh;
    mesh.name = "Mesh";
    mesh.mesh = 0;
    mesh.skin = 0;
    Node bone;
    bone.name = "Bone";
    d.nodes = {mesh, bone};
    // Node 0 is the only scene root and node 1 hangs below it. The cases for two parents and for a
    // cycle start from this shape: node 1 already has a parent, and node 0 becomes its own
    // descendant once node 1 lists it as a child.
    d.nodes[0].children = {1};
    d.sceneNodes = {0};
    d.skins.push_back({"skin", {1}, d.addAccessor(ibm), -1, nullptr});
    Animation a;
    a.name = "move";
    a.samplers.push_back({d.addAccessor(times), d.addAccessor(moves), "LINEAR"});
    // Sampler 0 drives the translation of node 1, the bone. Its two key times pair with two keys
    // of three components each.
    a.channels.push_back({0, 1, "translation"});
    d.animations.push_back(a);
    return d;
}

// The JSON comes from the real writer, in its text form, so a case changes one detail of a file
// that is otherwise valid. The check is EXPECT because ASSERT macros return without a value and
// cannot be used in a function that returns one.
Json SmallJson() {
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(EncodeGltfDocument(SmallDocument(), false, bytes).ok());
    return Json::parse(bytes.begin(), bytes.end());
}

std::vector<unsigned char> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

} // namespace

TEST(GltfDocument, SmallDocumentReadsBackInBothForms) {
    for (bool binary : {false, true}) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(EncodeGltfDocument(SmallDocument(), binary, bytes).ok());
        // Compares two booleans: the binary form must start with the magic and the text form must
        // not. The size test comes first so that the four-byte range is never taken from a shorter
        // vector.
        EXPECT_EQ(bytes.size() >= 4 && std::string(bytes.begin(), bytes.begin() + 4) == "glTF", binary);
        Document back;
        IoResult r = ReadGltfDocumentFromMemory(bytes, "small", "", back);
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(back.nodes.size(), 2u);
        EXPECT_EQ(back.nodes[0].name, "Mesh");
        EXPECT_EQ(back.nodes[0].children, std::vector<int>{1});
        ASSERT_EQ(back.meshes.size(), 1u);
        // The accessors are looked up through the primitive that was read, so this also checks
        // that its attribute and index references still lead to the right data.
        const Primitive& p = back.meshes[0].primitives[0];
        EXPECT_EQ(back.accessors[p.attributes.at("POSITION")].floats, SmallDocument().accessors[0].floats);
        EXPECT_EQ(back.accessors[p.indices].ints, (std::vector<std::uint32_t>{0, 1, 2}));
        EXPECT_EQ(back.animations[0].channels[0].path, "translation");
        EXPECT_EQ(back.skins[0].joints, std::vector<int>{1});
    }
}

TEST(GltfDocument, BadFilesFailWithTheFileAndTheProblem) {
    struct Case {
        const char* what;
        std::function<void(Json&)> mutate; // applied to the small document's JSON
        const char* expected;              // part of the message
    };
    // Each entry makes its edit and names a fragment of the message it must cause. In nlohmann
    // json a braced {9} assigned to a member becomes the array [9], not the number. The last entry
    // claims 2000000000 positions of 12 bytes, 24000000000 bytes in all, which no longer fits in
    // 32 bits, so the size check must not wrap round.
    const std::vector<Case> cases = {
        {"index past the vertices",
         [](Json& j) {
             // Point the index accessor at the normal data: 0x3f800000 is far
             // beyond three vertices.
             j["accessors"][2]["bufferView"] = 1;
             // The type has to be 32 bits wide for the float pattern to be read as one index. The
             // first normal is 0, 0, 1, so the three indices become 0, 0 and 1065353216.
             j["accessors"][2]["componentType"] = kUnsignedInt;
         },
         "out of range"},
        {"child that does not exist", [](Json& j) { j["nodes"][0]["children"] = {9}; }, "child node 9"},
        {"mesh that does not exist", [](Json& j) { j["nodes"][0]["mesh"] = 4; }, "mesh 4"},
        {"material that does not exist", [](Json& j) { j["meshes"][0]["primitives"][0]["material"] = 3; },
         "material 3"},
        {"attribute that does not exist",
         [](Json& j) { j["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = 40; }, "accessor 40"},
        {"attribute shorter than the positions", [](Json& j) { j["accessors"][1]["count"] = 2; }, "for 3 vertices"},
        {"accessor longer than its view", [](Json& j) { j["accessors"][0]["count"] = 1000; }, "does not fit"},
        {"accessor on a missing view", [](Json& j) { j["accessors"][0]["bufferView"] = 42; }, "buffer view 42"},
        {"view outside its buffer", [](Json& j) { j["bufferViews"][0]["byteLength"] = 100000; }, "buffer"},
        {"texture image that does not exist", [](Json& j) { j["textures"][0]["source"] = 5; }, "image 5"},
        {"material texture that does not exist",
         [](Json& j) { j["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["index"] = 7; }, "texture 7"},
        {"skin joint that does not exist", [](Json& j) { j["skins"][0]["joints"] = {12}; }, "joint node 12"},
        {"skin with too few bind matrices",
         [](Json& j) {
             // Both joints exist, so the joint check has nothing to object to and only the count
             // is wrong: two joints against one matrix.
             j["skins"][0]["joints"] = {0, 1};
         },
         "inverse bind"},
        {"animation target that does not exist",
         [](Json& j) { j["animations"][0]["channels"][0]["target"]["node"] = 8; }, "node 8"},
        {"animation sampler that does not exist", [](Json& j) { j["animations"][0]["channels"][0]["sampler"] = 3; },
         "sampler 3"},
        {"node with two parents",
         [](Json& j) {
             // The new node is number 2, after Mesh and Bone. It claims node 1, which node 0
             // already has as a child, and is made a scene root on the next line.
             j["nodes"].push_back({{"name", "Other"}, {"children", {1}}});
             j["scenes"][0]["nodes"].push_back(2);
         },
         "more than one parent"},
        {"cycle of parents", [](Json& j) { j["nodes"][1]["children"] = {0}; }, "cycle"},
        {"scene root that does not exist", [](Json& j) { j["scenes"][0]["nodes"] = {6}; }, "node 6"},
        {"missing external buffer", [](Json& j) { j["buffers"][0]["uri"] = "missing.bin"; }, "missing.bin"},
        {"glTF 1.0", [](Json& j) { j["asset"]["version"] = "1.0"; }, "version"},
        {"accessor claiming billions of values", [](Json& j) { j["accessors"][0]["count"] = 2000000000; },
         "accessor 0"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsed afresh for each case, so that one case's damage does not carry over into the
        // next.
        Json j = SmallJson();
        c.mutate(j);
        const auto file = dir / "bad.gltf";
        WriteText(file, j.dump());
        Document d;
        IoResult r = ReadGltfDocument(file, d);
        ASSERT_FALSE(r.ok());
        // Searching backwards from position 0 can only match at the start, so this asks whether
        // the message begins with the full path, a colon and a space.
        EXPECT_EQ(r.error.rfind(file.string() + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

TEST(GltfDocument, NotGltfEmptyAndTruncatedFilesFail) {
    ScratchDir dir;
    const std::string json = SmallJson().dump();
    std::vector<unsigned char> glb;
    ASSERT_TRUE(EncodeGltfDocument(SmallDocument(), true, glb).ok());
    using tarnwick::ErrorKind;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* expected;
        ErrorKind kind; // the failure's kind, carried beside the message
    };
    // The last case cuts within the binary data: the six accessors hold 36 + 36 + 12 + 64 + 8 + 24
    // = 180 bytes, so removing 40 leaves the header and the JSON chunk whole while the lengths
    // they state are too large.
    const std::vector<Case> cases = {
        {"text", Bytes("hello, this is not a scene"), "not a glTF file", ErrorKind::BadSignature},
        {"empty", {}, "empty", ErrorKind::Truncated},
        {"half the JSON", Bytes(json.substr(0, json.size() / 2)), "", ErrorKind::Corrupt},
        {"JSON that is not an object", Bytes("{\"asset\": 3}"), "", ErrorKind::Corrupt},
        {"GLB header only", std::vector<unsigned char>(glb.begin(), glb.begin() + 12), "", ErrorKind::Corrupt},
        {"GLB cut in its binary chunk", std::vector<unsigned char>(glb.begin(), glb.end() - 40), "",
         ErrorKind::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "bad.glb";
        WriteAll(file, c.bytes);
        Document d;
        IoResult r = ReadGltfDocument(file, d);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error.rfind(file.string() + ": ", 0), 0u) << r.error;
        // The 2 stands for the colon and space after the path; a longer message has some text
        // about the problem itself.
        EXPECT_GT(r.error.size(), file.string().size() + 2) << "no problem named";
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
        // The kind, the message and the place are checked on the failure object too, so it must
        // agree with the plain error string.
        EXPECT_EQ(r.failure.Kind(), c.kind) << r.failure.KindName();
        EXPECT_EQ(r.failure.Message(), r.error);
        EXPECT_EQ(r.failure.Place().file, file.string());
    }
    // This case stands outside the table because the loop writes a file before reading it, and
    // here the file must not exist.
    Document d;
    IoResult r = ReadGltfDocument(dir / "absent.gltf", d);
    EXPECT_NE(r.error.find("no such file"), std::string::npos) << r.error;
    EXPECT_EQ(r.failure.Kind(), ErrorKind::CannotOpen) << "a missing file, told from a damaged one";
}

// A GLB's binary data is read only from the bytes the file holds: a chunk
// or a buffer that claims more fails with a message (ASan runs this too),
// as does a buffer of no bytes.
TEST(GltfDocument, GlbBuffersBeyondTheFileFail) {
    std::vector<unsigned char> glb;
    ASSERT_TRUE(EncodeGltfDocument(SmallDocument(), true, glb).ok());
    // Overwrites four bytes in place. The copy is in the host's byte order, which is what GLB's
    // little-endian fields need on a little-endian machine; memcpy also works at offsets that are
    // not aligned for an integer.
    auto put = [](std::vector<unsigned char>& b, std::size_t at, std::uint32_t v) {
        std::memcpy(b.data() + at, &v, 4);
    };
    // The last 8 bytes cut, the header's length made to fit: the binary
    // chunk's own length and the buffer's still claim them.
    std::vector<unsigned char> cut(glb.begin(), glb.end() - 8);
    put(cut, 8, std::uint32_t(cut.size()));
    // A buffer of no bytes over a binary chunk of four.
    const std::string json = R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":0}]})";
    // The sizes are 12 for the file header, 8 for the first chunk's header, the JSON, then 8 for
    // the second chunk's header and 4 for its data. With 56 bytes of JSON that makes 88. The
    // vector starts zeroed, so the last four bytes need no writing.
    std::vector<unsigned char> empty(20 + json.size() + 12, 0);
    std::memcpy(empty.data(), "glTF", 4);
    put(empty, 4, 2);
    put(empty, 8, std::uint32_t(empty.size()));
    put(empty, 12, std::uint32_t(json.size()));
    put(empty, 16, 0x4E4F534A);
    std::memcpy(empty.data() + 20, json.data(), json.size());
    put(empty, 20 + json.size(), 4);
    put(empty, 24 + json.size(), 0x004E4942);
    // GLB chunks are aligned to four bytes and no padding is added here, so the literal itself
    // must have a fitting length. Anyone editing it has to keep that, or pad it with spaces.
    ASSERT_EQ(json.size() % 4, 0u);
    for (const auto& bytes : {cut, empty}) {
        Document d;
        IoResult r = ReadGltfDocumentFromMemory(bytes, "short.glb", "", d);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.failure.Kind(), tarnwick::ErrorKind::Corrupt) << r.error;
        EXPECT_NE(r.error.find("`byteLength'"), std::string::npos) << r.error;
    }
}

// The JSON written is in the form stored files have: members in key order
// at every depth, extras' integers beyond an int as doubles; every object's
// extras, a skin's too, come back, nulls and empty arrays and objects in
// them as they were.
TEST(GltfDocument, WrittenJsonHasKeyOrderAndComesBackWithItsExtras) {
    Document d = SmallDocument();
    // The keys are deliberately out of order at both depths, and 5000000000 is above 2147483647,
    // the largest 32-bit int, so it must be written with a decimal point.
    d.nodes[1].extras = Json::parse(R"({"zeta":1,"alpha":5000000000,"mid":{"b":true,"a":"x"}})");
    d.nodes[0].extras = Json::parse(R"({"list":[],"map":{},"none":null,"some":[null,1,{}]})");
    d.skins[0].extras = Json::parse(R"({"bones":[3,1]})");
    std::vector<unsigned char> glb;
    ASSERT_TRUE(EncodeGltfDocument(d, true, glb).ok());
    // In a GLB the JSON chunk's length is at offset 12 and its text starts at offset 20, after the
    // chunk's type.
    std::uint32_t jsonSize = 0;
    std::memcpy(&jsonSize, glb.data() + 12, 4);
    const std::string text(glb.begin() + 20, glb.begin() + 20 + jsonSize);
    EXPECT_NE(text.find(R"("extras":{"alpha":5000000000.0,"mid":{"a":"x","b":true},"zeta":1})"), std::string::npos)
        << text;
    // The closing quote is part of the search, so "scene" below does not match the longer key
    // "scenes".
    EXPECT_LT(text.find(R"("accessors")"), text.find(R"("asset")"));
    EXPECT_LT(text.find(R"("nodes")"), text.find(R"("scene")"));
    Document back;
    ASSERT_TRUE(ReadGltfDocumentFromMemory(glb, "x.glb", "", back).ok());
    EXPECT_EQ(back.nodes[1].extras["mid"], Json::parse(R"({"a":"x","b":true})")) << "read in key order";
    EXPECT_EQ(back.skins[0].extras, d.skins[0].extras);
    EXPECT_EQ(back.nodes[0].extras, d.nodes[0].extras);
}

// The JSON is written as text straight from the document, in the one form
// stored files have always had: what nlohmann json writes of the same
// values (members in key order, its numbers, its escapes, a .gltf indented
// by two), down to every optional member, empty part and extras value.
TEST(GltfDocument, WrittenJsonIsInTheStoredFormInBothForms) {
    Document d = SmallDocument();
    d.assetExtras = Json::parse(R"({"z":1,"a":[1.5,-0.0,1e-7,123456789012]})");
    d.sceneName = "scene \"one\"\t\u0001/\\";
    // The repeated key is intended: the parser keeps the last value, so b is 3 when the scene's
    // extras are checked below.
    d.sceneExtras = Json::parse(R"({"b":1,"a":2,"b":3})");
    d.extensionsUsed = {"MSFT_texture_dds"};
    Accessor& pos = d.accessors[0];
    pos.name = "positions";
    // Element 4 is the y of the second vertex. The third vertex still has y = 1, so the maximum
    // for y must come out as 1 despite the NaN.
    pos.floats[4] = std::numeric_limits<float>::quiet_NaN();
    Accessor bytes;
    bytes.componentType = kUnsignedByte;
    bytes.components = 4;
    bytes.count = 1;
    bytes.ints = {1, 2, 250, 4};
    bytes.normalized = true;
    // With a single element the minimum and maximum both equal it, hence the expected maximum of
    // 1, 2, 250, 4.
    bytes.minMax = true;
    d.addAccessor(bytes);
    d.addAccessor(Accessor{}); // empty: no buffer view
    Material& m = d.materials[0];
    m.alphaCutoff = 0.25;
    m.alphaMode = "MASK";
    m.doubleSided = true;
    m.emissiveFactor = {0.1, 0.2, 1e21};
    m.emissiveTexture.index = 0;
    m.normalTexture = {0, 1, 0.5};
    m.baseColorFactor = {1, 0.5, 0.25, 1};
    m.metallicFactor = 0;
    m.roughnessFactor = 0.75;
    m.extras = Json::parse(R"({"Ks":[0.8,0.788,1],"name":"caf\u00e9"})");
    d.materials.push_back(Material{}); // all defaults: {}
    d.meshes[0].extras = Json::parse(R"({"order":[0,3]})");
    d.meshes[0].primitives[0].extras = Json::parse(R"({"k":"v"})");
    d.meshes.push_back({"", {}, nullptr}); // no primitives
    // JSON has no infinity; the checks below expect null in its place, with the array still three
    // long.
    d.nodes[1].translation = {1, std::numeric_limits<double>::infinity(), 3};
    // A unit quaternion for a quarter turn about y, whose long decimals also test how doubles are
    // printed.
    d.nodes[1].rotation = {0, 0.7071067811865476, 0, 0.7071067811865476};
    d.nodes[1].scale = {2, 2, 2};
    Node matrix;
    matrix.hasMatrix = true;
    matrix.matrix[12] = 100.5;
    d.nodes.push_back(matrix);
    d.nodes.push_back(Node{}); // nothing to say: null
    d.images.push_back({"inside", "", "image/png", -1, Json::parse(R"({"n":1})"), {0x89, 'P', 'N', 'G'}});
    // Source 1 is the embedded image just added, and 0 is the DDS image, which belongs in the
    // extension and not in the plain source.
    d.textures.push_back({"", 1, 0, Json::parse(R"([1,2])")});
    d.textures.push_back({"", -1, -1, nullptr});  // null
    d.skins.push_back({"", {}, -1, -1, nullptr}); // null
    Animation still;
    still.name = "still"; // no channels: left out
    d.animations.push_back(still);
    for (bool binary : {true, false}) {
        std::vector<unsigned char> out;
        ASSERT_TRUE(EncodeGltfDocument(d, binary, out).ok());
        std::string text;
        if (binary) {
            std::uint32_t jsonSize = 0;
            std::memcpy(&jsonSize, out.data() + 12, 4);
            text.assign(out.begin() + 20, out.begin() + 20 + jsonSize);
            // The JSON chunk is padded with spaces to a multiple of four, which dump() does not
            // produce. The JSON itself ends in a brace, so trimming removes only padding.
            text.erase(text.find_last_not_of(' ') + 1);
        } else {
            ASSERT_FALSE(out.empty());
            ASSERT_EQ(out.back(), '\n');
            text.assign(out.begin(), out.end() - 1);
        }
        const nlohmann::json parsed = nlohmann::json::parse(text);
        // Parsing and dumping again gives the library's own form, so equality covers key order,
        // number format, escapes and indentation together. It cannot notice a value that was
        // dropped or altered before writing, which is why single members are checked afterwards.
        EXPECT_EQ(text, binary ? parsed.dump() : parsed.dump(2));
        EXPECT_EQ(parsed["nodes"][3], nullptr);
        EXPECT_EQ(parsed["textures"][2], nullptr);
        EXPECT_EQ(parsed["skins"][1], nullptr);
        EXPECT_EQ(parsed["materials"][1], nlohmann::json::object());
        EXPECT_EQ(parsed["meshes"][1]["primitives"], nullptr);
        EXPECT_EQ(parsed["animations"].size(), 1u);
        EXPECT_EQ(parsed["accessors"][7], nlohmann::json::parse(R"({"componentType":5126,"count":0,"type":"SCALAR"})"));
        EXPECT_EQ(parsed["accessors"][6]["max"], nlohmann::json::parse("[1,2,250,4]"));
        EXPECT_EQ(parsed["accessors"][0]["max"][1], 1.0) << "NaN is no bound";
        EXPECT_EQ(parsed["nodes"][1]["translation"][1], nullptr);
        EXPECT_EQ(parsed["scenes"][0]["extras"], nlohmann::json::parse(R"({"a":2,"b":3})"));
        EXPECT_EQ(parsed["asset"]["extras"]["a"][3], 123456789012.0);
        EXPECT_EQ(parsed["textures"][1]["extensions"]["MSFT_texture_dds"]["source"], 0);
        EXPECT_EQ(parsed["scenes"][0]["name"], d.sceneName);
    }
}

// Every prefix of a small GLB and of its JSON form either fails with a
// message or reads; none may crash (ASan runs this too).
TEST(GltfDocument, EveryTruncatedPrefixFailsCleanly) {
    for (bool binary : {true, false}) {
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(EncodeGltfDocument(SmallDocument(), binary, bytes).ok());
        std::size_t failures = 0;
        // The GLB is cut at each byte, the longer-winded text at every seventh. Starting from 0, a
        // step of 7 visits the size divided by 7, rounded up: 20 bytes give cuts at 0, 7 and 14,
        // and (20 + 6) / 7 is 3. The total below uses the same formula, so the two steps must be
        // changed together.
        for (std::size_t n = 0; n < bytes.size(); n += binary ? 1 : 7) {
            std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + n);
            Document d;
            IoResult r = ReadGltfDocumentFromMemory(prefix, "cut", "", d);
            if (!r.ok()) {
                ++failures;
                EXPECT_EQ(r.error.rfind("cut: ", 0), 0u) << r.error;
            }
        }
        // Nothing shorter than the whole file is a whole scene.
        EXPECT_EQ(failures, (bytes.size() + (binary ? 0 : 6)) / (binary ? 1 : 7));
    }
}

TEST(GltfDocument, UrisArePercentEncodedBothWays) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"c_crate.dds", "c_crate.dds"},
        {"my texture.dds", "my%20texture.dds"},
        {"100%.dds", "100%25.dds"},
        {"sub/dir/x.dds", "sub/dir/x.dds"},
    };
    // Slashes stay as they are so that folders survive, while a literal percent sign becomes %25;
    // otherwise decoding could take it for the start of an escape.
    for (const auto& [name, uri] : cases) {
        EXPECT_EQ(EncodeUri(name), uri);
        EXPECT_EQ(DecodeUri(uri), name);
    }
    // Broken escapes, one with a single digit and one with letters that are not hexadecimal, are
    // passed through unchanged. They are not in the table because they do not work both ways:
    // encoding "bad%2" would give "bad%252".
    EXPECT_EQ(DecodeUri("bad%2"), "bad%2");
    EXPECT_EQ(DecodeUri("bad%zz"), "bad%zz");
}
