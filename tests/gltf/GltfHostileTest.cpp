// Our own extras, damaged: a file whose "tarnwick" data has wrong types,
// huge numbers or indices that point nowhere reads with warnings or fails
// with a message naming the file; it never crashes (ASan runs this too).
#include "gltf/GltfDocument.h"
#include "gltf/GltfScene.h"

#include "host/INode.h"
#include "host/Object.h"
#include "host/Scene.h"
#include "host/Skin.h"

#include "TestScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using namespace tarnwick::gltf;

namespace {

// Scans the nodes in order and returns a reference into `j`, so what a caller assigns lands in the
// document itself. A name that is not found is recorded as a test failure, and node 0 is returned
// because a reference has to refer to something; the case then goes on, but the test has already
// failed.
Json& NodeNamed(Json& j, const std::string& name) {
    for (Json& n : j["nodes"])
        if (n.value("name", "") == name)
            return n;
    ADD_FAILURE() << "no node " << name;
    return j["nodes"][0];
}

// operator[] on a Json that can change adds a missing key as null. A path that BuildScene's output
// lacks is therefore created here instead of failing, so a new case should use keys the writer
// really produces.
Json& Ours(Json& j, const std::string& node) { return NodeNamed(j, node)["extras"]["tarnwick"]; }

} // namespace

TEST(GltfHostile, DamagedExtrasNeverCrash) {
    // One sound scene is written as .gltf text and parsed once. It is the common starting point,
    // so what goes wrong in a case comes from that case's damage alone.
    Scene source;
    BuildScene(source);
    Document doc;
    ASSERT_TRUE(SceneToDocument(source, doc).ok());
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(EncodeGltfDocument(doc, false, bytes).ok());
    const Json base = Json::parse(bytes.begin(), bytes.end());

    struct Case {
        const char* what;
        std::function<void(Json&)> damage;
    };
    // Each entry edits one place through a reference. The huge numbers (1e12, 1e40, 1e300) are
    // still finite doubles, so dump() writes them as numbers; an infinity would come out as null
    // and test a wrong type instead. Counts such as 1e12 vertices would need terabytes if room
    // were made for them before checking.
    const std::vector<Case> cases = {
        {"vertex count beyond belief", [](Json& j) { Ours(j, "Crate")["object"]["mesh"]["numVerts"] = 1e12; }},
        {"vertices in no accessor", [](Json& j) { Ours(j, "Crate")["object"]["mesh"]["verts"] = 99999; }},
        {"faces in a float accessor",
         [](Json& j) { Ours(j, "Crate")["object"]["mesh"]["faces"] = Ours(j, "Crate")["object"]["mesh"]["verts"]; }},
        {"map channel out of range", [](Json& j) { Ours(j, "Crate")["object"]["mesh"]["maps"][0]["channel"] = 5000; }},
        {"object of the wrong type", [](Json& j) { Ours(j, "Crate")["object"] = 5; }},
        {"mesh tables of the wrong type", [](Json& j) { Ours(j, "Crate")["object"]["mesh"] = "mesh"; }},
        {"modifiers that are a number", [](Json& j) { Ours(j, "Body")["object"]["modifiers"] = 7; }},
        {"skin bones that are nothing",
         [](Json& j) {
             // Three kinds of bad entry in one list: a number far beyond any integer type, a text,
             // and a negative index.
             Ours(j, "Body")["object"]["modifiers"][0]["bones"] = {1e30, "x", -1};
         }},
        {"skin weights naming bones that do not exist",
         [](Json& j) {
             // The reference itself resolves, since it is the one the Crate's faces use. It is the
             // numbers found there that were not written as bone indices.
             auto& c = Ours(j, "Body")["object"]["modifiers"][0]["context"];
             c["bones"] = Ours(j, "Crate")["object"]["mesh"]["faces"];
         }},
        {"material table of the wrong type", [](Json& j) { j["scenes"][0]["extras"]["tarnwick"]["materials"] = "x"; }},
        {"material index beyond the table", [](Json& j) { Ours(j, "Crate")["mtl"] = 1e9; }},
        {"a multi-material inside itself",
         [](Json& j) {
             auto& m = j["scenes"][0]["extras"]["tarnwick"]["materials"];
             for (auto& e : m)
                 if (e.value("class", "") == "multi")
                     e["subs"][0]["mtl"] = 0;
         }},
        {"a map inside itself",
         [](Json& j) {
             // `k` is the entry's own position in the table, so the map refers to itself directly
             // wherever it sits. Following `normal` without a guard would not end.
             auto& t = j["scenes"][0]["extras"]["tarnwick"]["texmaps"];
             for (std::size_t k = 0; k < t.size(); ++k)
                 if (t[k].value("class", "") == "normalBump")
                     t[k]["normal"] = k;
         }},
        {"controller with absurd numbers",
         [](Json& j) {
             // 1e40 is beyond float (about 3.4e38) as well as beyond the integer types, so
             // converting it to a key time without a range check is undefined. The second key gets
             // a text as its value while its neighbours stay sound.
             auto& c = Ours(j, "Arm")["controller"];
             c["class"] = {1e40, -5};
             c["subs"][0]["keys"][0]["t"] = 1e40;
             c["subs"][0]["keys"][1]["val"] = "far";
         }},
        {"keys of the wrong type",
         [](Json& j) {
             // Bare numbers stand where each key should be an object with fields such as `t` and
             // `val`, so looking up a field in them has to be guarded.
             Ours(j, "Arm")["controller"]["subs"][1]["keys"] = {1, 2, 3};
         }},
        {"note tracks of the wrong type",
         [](Json& j) {
             Ours(j, "Arm")["noteTracks"] = {{{"t", "x"}, {"note", 4}}};
         }},
        {"user property text of the wrong type", [](Json& j) { Ours(j, "Crate")["userProps"] = 42; }},
        {"flags of the wrong type",
         [](Json& j) {
             Ours(j, "Crate")["flags"] = {{"hidden", "yes"}, {"boneVis", 1e99}};
         }},
        {"offset node pointing nowhere", [](Json& j) { Ours(j, "Crate")["offsetNode"] = -4; }},
        {"selection larger than the mesh",
         [](Json& j) {
             // The size is claimed but not backed by data: even at one bit a face, 1e15 faces are
             // about 125 TB, while the set lists two.
             Ours(j, "Crate")["object"]["mesh"]["faceSel"] = {{"size", 1e15}, {"set", {1, 2}}};
         }},
        {"animation range of the wrong type",
         [](Json& j) { j["scenes"][0]["extras"]["tarnwick"]["animRange"] = "all"; }},
        {"parameter values of the wrong type",
         [](Json& j) {
             Ours(j, "HP_Hand_R")["object"]["params"] = {{"size", "big"}, {"box", 1e300}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case; damage to a shared document would pile up and later cases
        // would no longer test what their names say.
        Json j = base;
        c.damage(j);
        const std::string text = j.dump();
        Document d;
        // The text goes through the real reader, which has to accept each of these files: the
        // damage sits in the extras, and judging it is left to DocumentToScene below. A failure
        // here ends the whole test, not just the case.
        IoResult read = ReadGltfDocumentFromMemory({text.begin(), text.end()}, "damaged.gltf", "", d);
        ASSERT_TRUE(read.ok()) << read.error;
        Scene scene;
        IoResult made = DocumentToScene(d, scene, "damaged.gltf");
        if (!made.ok()) {
            // rfind with position 0 matches at the start alone, so this asks that the message
            // begins with the file's name.
            EXPECT_EQ(made.error.rfind("damaged.gltf: ", 0), 0u) << made.error;
            EXPECT_EQ(scene.NodeCount(), 0) << "a failed read leaves nothing behind";
            continue;
        }
        // What was read is a scene that writes again.
        Document again;
        EXPECT_TRUE(SceneToDocument(scene, again).ok());
        // Guards against a read that reports success but has dropped everything.
        EXPECT_GT(scene.NodeCount(), 0);
    }
}

// Values glTF cannot hold are refused both ways, naming the node or the
// animation: a written file always passes the validator, and a file read
// never brings them into a scene.
TEST(GltfHostile, NonFiniteAndDegenerateValuesAreRefusedBothWays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // `damage` gets a scene holding the single node 'Bone'. `error` is looked for inside the
    // message, so other text may stand around it.
    struct Case {
        const char* what;
        std::function<void(Scene&, INode*)> damage;
        const char* error; // empty: written
    };
    // The first case changes nothing. It shows that the bare scene can be written, so the refusals
    // after it come from the damage.
    const Case cases[] = {
        {"as made", [](Scene&, INode*) {}, ""},
        {"a NaN position",
         [nan](Scene&, INode* n) {
             Matrix3 m;
             m.SetTrans(Point3(nan, 0, 0));
             n->SetNodeTM(0, m);
         },
         "node 'Bone': its transform holds values that are not finite numbers"},
        {"a zero rotation key",
         [](Scene& s, INode* n) {
             // The fields after the node are the translation keys, then the rotation keys. The
             // first rotation is sound and the second has length 0, which cannot be normalized, so
             // a check that stops at the first key would miss it.
             AnimationClip clip;
             clip.name = "walk";
             clip.range = Interval(0, 4800);
             clip.tracks.push_back({n, {}, {{0, Quat(0, 0, 0, 1)}, {4800, Quat(0, 0, 0, 0)}}, {}});
             s.AnimationClips().push_back(clip);
         },
         "animation 'walk', node 'Bone', rotation keys: a rotation is a quaternion of length 0"},
        {"a key before time 0",
         [](Scene& s, INode* n) {
             // The clip's range starts at 0 and its second key is valid, leaving the key at -4800
             // as the one thing wrong.
             AnimationClip clip;
             clip.name = "walk";
             clip.range = Interval(0, 4800);
             clip.tracks.push_back({n, {{-4800, Point3(0, 0, 0)}, {0, Point3(1, 0, 0)}}, {}, {}});
             s.AnimationClips().push_back(clip);
         },
         "animation 'walk', node 'Bone', translation keys: a key lies before time 0"},
        {"a skin listing its own mesh",
         [](Scene& s, INode* bone) {
             // Body must exist before it can be added to its own skin. Bone is added first and so
             // is bone 0, and each vertex gives it the full weight 1.0. The weights are thus sound
             // and none uses Body; listing it is enough for the refusal.
             auto* tri = CreateNewTriObject();
             BuildBoxMesh(tri->mesh, 1.0f, 1.0f, 1.0f);
             IDerivedObject* derived = CreateDerivedObject(tri);
             auto* skin = new SkinModifier();
             derived->AddModifier(skin);
             INode* body = s.CreateNode(derived, "Body");
             skin->AddBoneEx(bone, FALSE);
             skin->AddBoneEx(body, FALSE);
             for (auto& p : skin->ContextFor(body, true)->points)
                 p = {{0, 1.0f}};
         },
         "node 'Body': its skin lists the node itself as a bone"},
        {"more nodes than a scene file may hold",
         [](Scene& s, INode*) {
             // Bone is already in the scene, so adding kMaxNodes more gives 32768 + 1 = 32769, the
             // smallest count over the limit.
             for (std::size_t i = 0; i < GltfLimits::kMaxNodes; ++i)
                 s.CreateNode(nullptr, "n");
         },
         "the scene has 32769 nodes, more than a scene file may hold (32768)"},
        {"a NaN key value",
         [nan](Scene& s, INode* n) {
             // Key times and the first value are sound; one component of the last key is NaN, so
             // each component of each key has to be looked at.
             AnimationClip clip;
             clip.name = "walk";
             clip.range = Interval(0, 4800);
             clip.tracks.push_back({n, {{0, Point3(0, 0, 0)}, {4800, Point3(nan, 0, 0)}}, {}, {}});
             s.AnimationClips().push_back(clip);
         },
         "animation 'walk', node 'Bone', translation keys: they hold values that are not finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        INode* bone = scene.CreateNode(nullptr, "Bone");
        c.damage(scene, bone);
        Document doc;
        IoResult made = SceneToDocument(scene, doc);
        // Tests the first character, which is the terminator when the text is empty.
        if (!*c.error) {
            EXPECT_TRUE(made.ok()) << made.error;
            continue;
        }
        EXPECT_FALSE(made.ok());
        EXPECT_NE(made.error.find(c.error), std::string::npos) << made.error;
    }

    // Reading: key values in a buffer may be NaN (the JSON parser refuses
    // numbers past the double range itself).
    Document keyed;
    // The document is put together by hand because SceneToDocument would refuse the NaN, as the
    // cases above show, and no file would be left to read.
    keyed.nodes.resize(1);
    keyed.nodes[0].name = "Bone";
    keyed.sceneNodes = {0};
    Accessor times, values;
    times.floats = {0.0f, 1.0f};
    times.count = 2;
    // glTF requires min and max on the accessor that holds key times.
    times.minMax = true;
    values.components = 3;
    values.count = 2;
    values.floats = {0, 0, 0, nan, 0, 0};
    Animation anim;
    anim.name = "walk";
    // Braced initializers are evaluated from left to right, so the times are added first and the
    // values second.
    anim.samplers.push_back({keyed.addAccessor(times), keyed.addAccessor(values), "LINEAR"});
    anim.channels.push_back({0, 0, "translation"});
    keyed.animations.push_back(anim);
    std::vector<unsigned char> glb;
    // The encoder has to let the NaN through, otherwise the reader's own check below would not be
    // reached.
    ASSERT_TRUE(EncodeGltfDocument(keyed, true, glb).ok());
    Document back;
    IoResult read = ReadGltfDocumentFromMemory(glb, "keys.glb", "", back);
    EXPECT_FALSE(read.ok());
    EXPECT_NE(read.error.find("(animation 'walk') has key times or values that are not finite numbers"),
              std::string::npos)
        << read.error;
}

// Primitives and samplers that share one accessor multiply what a small file
// builds: the meshes' vertices and the animations' keys are counted against
// the run's memory budget before anything is decoded, and a file past it is
// refused naming the mesh or animation. 1 MB of data shared 200 times would
// take far more than 150 MB plus five times the file; 2 times is read.
TEST(GltfHostile, SharedAccessorsPastTheMemoryBudgetAreRefused) {
    // 65,536 × 16 bytes is 1 MiB: the first quarter holds the rising floats, the other three
    // quarters stay zero.
    constexpr std::size_t kCount = 1u << 16; // 16 bytes each: times and rotations, or positions and indices
    std::vector<unsigned char> data(kCount * 16, 0);
    for (std::size_t i = 0; i < kCount; ++i) {
        // Key times must rise strictly in glTF. Whole numbers up to 65,535 are exact in a float,
        // so no two of them are equal.
        const float t = float(i);
        std::memcpy(&data[i * 4], &t, 4); // key times, and x of the positions, rising
    }
    // Builds a .glb in which one mesh or animation uses the same accessor `uses` times. More uses
    // add a little JSON and no binary data, so the file stays near 1 MB while what it would build
    // grows.
    auto glb = [&](const char* what, int uses) {
        // The buffer has no uri, which in a .glb means its bytes are the binary chunk.
        Json j = {{"asset", {{"version", "2.0"}}},
                  {"buffers", {{{"byteLength", data.size()}}}},
                  {"bufferViews",
                   {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", kCount * 4}},
                    {{"buffer", 0}, {"byteOffset", kCount * 4}, {"byteLength", kCount * 12}}}},
                  {"nodes", {{{"name", "n"}}}}};
        if (std::string(what) == "mesh") {
            j["accessors"] = {{{"bufferView", 1}, {"componentType", 5126}, {"count", kCount / 2}, {"type", "VEC3"}},
                              {{"bufferView", 0}, {"componentType", 5125}, {"count", kCount}, {"type", "SCALAR"}}};
            j["meshes"] = {{{"name", "shared"}, {"primitives", Json::array()}}};
            // Each primitive brings in all 32,768 positions: 2 uses make 65,536 vertices, 200 make
            // 6,553,600. At 12 bytes each those are about 79 MB, so the refusal depends on
            // counting what a vertex costs once built, not its raw size.
            for (int u = 0; u < uses; ++u)
                j["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}});
            j["nodes"][0]["mesh"] = 0;
        } else {
            j["accessors"] = {{{"bufferView", 0}, {"componentType", 5126}, {"count", kCount}, {"type", "SCALAR"}},
                              {{"bufferView", 1}, {"componentType", 5126}, {"count", kCount / 2}, {"type", "VEC4"}}};
            j["animations"] = {{{"name", "walk"}, {"samplers", Json::array()}, {"channels", Json::array()}}};
            // Samplers alone carry the cost here, with no channel to use them: 200 times 65,536
            // keys are 13,107,200.
            for (int u = 0; u < uses; ++u)
                j["animations"][0]["samplers"].push_back({{"input", 0}, {"output", 0}});
        }
        std::string text = j.dump();
        // Chunks in a .glb are aligned to 4 bytes, and the JSON one is padded with spaces so that
        // it still parses: 101 bytes become 104.
        text.resize((text.size() + 3) / 4 * 4, ' ');
        // Room for the header, filled in last because it holds the total length.
        std::vector<unsigned char> out(12);
        auto put = [&](std::uint32_t v) {
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<unsigned char>(v >> (8 * b)));
        };
        put(std::uint32_t(text.size()));
        put(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        // The size is a multiple of 4 already, so this chunk needs no padding.
        put(std::uint32_t(data.size()));
        put(0x004E4942);
        out.insert(out.end(), data.begin(), data.end());
        const std::uint32_t header[3] = {0x46546C67, 2, std::uint32_t(out.size())};
        std::memcpy(out.data(), header, 12);
        return out;
    };
    // The word picks the layout and is also the start of the expected message, as in "mesh 0 ('",
    // so the two must stay the same.
    for (const char* what : {"mesh", "animation"}) {
        SCOPED_TRACE(what);
        Document d;
        // Two uses must be read. This shows that the layout is valid, so the refusal of 200 is due
        // to their number.
        IoResult small = ReadGltfDocumentFromMemory(glb(what, 2), "shared.glb", "", d);
        EXPECT_TRUE(small.ok()) << small.error;
        IoResult big = ReadGltfDocumentFromMemory(glb(what, 200), "shared.glb", "", d);
        ASSERT_FALSE(big.ok());
        for (const std::string part : {std::string("shared.glb: ") + what + " 0 ('",
                                       std::string("more than the memory a file of its size may take")})
            EXPECT_NE(big.error.find(part), std::string::npos) << part << " in: " << big.error;
    }
}

// Keys cost by what they animate once built (a translation or scale key
// far more than a rotation key): 64 channels of 16,384 keys in a 330 KB
// file are about 126 MB of rotations, read, but about 190 MB of
// translations and 230 MB of scales, past 150 MB plus five times the file.
TEST(GltfHostile, KeysAreCountedAtWhatTheirPathCosts) {
    constexpr std::size_t kKeys = 1u << 14;
    constexpr int kChannels = 64;
    // 20 bytes a key: a 4-byte time and a 16-byte rotation, with all times first and the rotations
    // after them.
    std::vector<unsigned char> data(kKeys * 20, 0);
    for (std::size_t i = 0; i < kKeys; ++i) {
        const float t = float(i), one = 1.0f;
        std::memcpy(&data[i * 4], &t, 4);                     // key times, rising
        // Sets w, the last of the four floats; for key 1 that is byte 65,536 + 16 + 12 = 65,564.
        // Left at zero, the rotations would have length 0.
        std::memcpy(&data[kKeys * 4 + i * 16 + 12], &one, 4); // unit rotations (0 0 0 1)
    }
    auto glb = [&](const std::string& path) {
        // Translations and scales read the same bytes in groups of three floats instead of four:
        // (0 0 0), (1 0 0), (0 1 0), (0 0 1) and so on. The values are finite, so it is the cost
        // that decides.
        const bool rotation = path == "rotation";
        Json j = {
            {"asset", {{"version", "2.0"}}},
            {"buffers", {{{"byteLength", data.size()}}}},
            {"bufferViews",
             {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", kKeys * 4}},
              {{"buffer", 0}, {"byteOffset", kKeys * 4}, {"byteLength", kKeys * (rotation ? 16 : 12)}}}},
            {"accessors",
             {{{"bufferView", 0}, {"componentType", 5126}, {"count", kKeys}, {"type", "SCALAR"}},
              {{"bufferView", 1}, {"componentType", 5126}, {"count", kKeys}, {"type", rotation ? "VEC4" : "VEC3"}}}},
            {"nodes", Json::array()},
            {"animations", {{{"name", "walk"}, {"samplers", Json::array()}, {"channels", Json::array()}}}}};
        // Each channel has its own node, since two channels of an animation may not share a
        // target, and its own sampler. All samplers share the two accessors, which makes 64 ×
        // 16,384 = 1,048,576 keys out of 16,384 stored ones.
        for (int c = 0; c < kChannels; ++c) {
            j["nodes"].push_back({{"name", "n" + std::to_string(c)}});
            j["animations"][0]["samplers"].push_back({{"input", 0}, {"output", 1}});
            j["animations"][0]["channels"].push_back({{"sampler", c}, {"target", {{"node", c}, {"path", path}}}});
        }
        std::string text = j.dump();
        text.resize((text.size() + 3) / 4 * 4, ' ');
        std::vector<unsigned char> out(12);
        auto put = [&](std::uint32_t v) {
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<unsigned char>(v >> (8 * b)));
        };
        put(std::uint32_t(text.size()));
        put(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        put(std::uint32_t(data.size()));
        put(0x004E4942);
        out.insert(out.end(), data.begin(), data.end());
        const std::uint32_t header[3] = {0x46546C67, 2, std::uint32_t(out.size())};
        std::memcpy(out.data(), header, 12);
        return out;
    };
    // The first element names the pair type and the others convert to it. `read` says whether a
    // file with that path must be accepted.
    for (const auto& [path, read] : {std::pair{"rotation", true}, {"translation", false}, {"scale", false}}) {
        SCOPED_TRACE(path);
        Document d;
        const IoResult r = ReadGltfDocumentFromMemory(glb(path), "keys.glb", "", d);
        EXPECT_EQ(r.ok(), read) << r.error;
        // The message is matched up to the amount, so the estimated cost of a key can change
        // without breaking the test as long as the outcome stays the same.
        if (!read)
            EXPECT_NE(r.error.find("animation 0 ('walk') would take about"), std::string::npos) << r.error;
    }
}
