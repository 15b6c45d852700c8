// The glTF reader's limits (GltfLimits): files built to exhaust the stack,
// the memory or the time of the reader, and buffer URIs that lead out of the
// scene's folder, fail with a message naming the limit or the rule.
#include "gltf/GltfDocument.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace tarnwick::gltf;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// A scene of `count` empty nodes, with a buffer when `uri` is given.
Json Minimal(std::size_t count = 1, const std::string& uri = {}) {
    Json j = {{"asset", {{"version", "2.0"}}}};
    j["nodes"] = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        j["nodes"].push_back(Json::object());
    if (!uri.empty()) {
        // One float, read from the buffer.
        j["buffers"] = Json::array({{{"uri", uri}, {"byteLength", 4}}});
        j["bufferViews"] = Json::array({{{"buffer", 0}, {"byteLength", 4}}});
        j["accessors"] = Json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 1}, {"type", "SCALAR"}}});
    }
    return j;
}

// Node i is the parent of node i + 1.
Json Chain(std::size_t count) {
    Json j = Minimal(count);
    for (std::size_t i = 0; i + 1 < count; ++i)
        j["nodes"][i]["children"] = Json::array({i + 1});
    return j;
}

std::vector<unsigned char> Text(const std::string& s) { return {s.begin(), s.end()}; }

// A .glb holding `json` and no binary chunk.
std::vector<unsigned char> Glb(std::string json) {
    while (json.size() % 4)
        json += ' ';
    std::vector<unsigned char> b;
    auto u32 = [&b](std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    b.insert(b.end(), {'g', 'l', 'T', 'F'});
    u32(2);
    u32(static_cast<std::uint32_t>(20 + json.size()));
    u32(static_cast<std::uint32_t>(json.size()));
    b.insert(b.end(), {'J', 'S', 'O', 'N'});
    b.insert(b.end(), json.begin(), json.end());
    return b;
}

// `levels` arrays inside one another, written as text (a Json value that
// deep could not even be destroyed safely).
std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(GltfLimits, HostileStructuresFailNamingTheLimit) {
    const std::string base = Minimal().dump();
    // A node's extras, 20,000 arrays deep.
    std::string deepExtras = base;
    deepExtras.replace(deepExtras.find("{}"), 2, "{\"extras\":" + Nested(20000) + "}");
    // Brackets inside a string are text, not nesting.
    std::string bracketsInText = base;
    bracketsInText.replace(bracketsInText.find("{}"), 2, "{\"name\":\"" + Nested(20000) + "\\\"\"}");

    // A node's extras holding n zeros: each parsed value costs about 200
    // bytes, so a million of them in a 2 MB file are past what the run's
    // memory may take for a file of that size.
    auto zeros = [&base](std::size_t n) {
        std::string text = base;
        std::string list = "0";
        for (std::size_t i = 1; i < n; ++i)
            list += ",0";
        text.replace(text.find("{}"), 2, "{\"extras\":{\"a\":[" + list + "]}}");
        return text;
    };

    // Every node has a parent: the chain closes on itself.
    Json cycle = Chain(20000);
    cycle["nodes"][19999]["children"] = Json::array({0});

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* error; // empty: reads
    };
    const Case cases[] = {
        {"JSON 20,000 levels deep", Text(deepExtras),
         "its JSON nests objects and arrays deeper than the reader allows (64 levels)"},
        {"the same in a .glb", Glb(deepExtras),
         "its JSON nests objects and arrays deeper than the reader allows (64 levels)"},
        {"brackets in a string", Text(bracketsInText), ""},
        {"extras of 200,000 zeros", Text(zeros(200000)), ""},
        {"extras of 1,000,000 zeros", Text(zeros(1000000)),
         "values, more than the memory a file of its size may take allows"},
        {"the same in a .glb", Glb(zeros(1000000)), "values, more than the memory a file of its size may take allows"},
        {"a chain of 1,024 nodes", Text(Chain(1024).dump()), ""},
        {"a chain of 3,000 nodes", Text(Chain(3000).dump()),
         "node 1024 has more parents above it than the reader allows (1024)"},
        {"a cycle of 20,000 nodes", Text(cycle.dump()), "node 0 is part of a cycle of parents"},
        {"40,000 empty nodes", Text(Minimal(40000).dump()),
         "the file has 40000 nodes, more than the reader allows (32768)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        IoResult read = ReadGltfDocumentFromMemory(c.bytes, "hostile.gltf", "", doc);
        if (!*c.error) {
            EXPECT_TRUE(read.ok()) << read.error;
            continue;
        }
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error.rfind("hostile.gltf: ", 0), 0u) << read.error;
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    }
}

// Buffers are read from the scene's folder and below only, and only from
// regular files.
TEST(GltfLimits, BufferUrisStayInsideTheScenesFolder) {
    ScratchDir dir;
    const fs::path scene = dir / "scene";
    fs::create_directories(scene / "sub");
    WriteText(dir / "secret.bin", "XXXX");
    WriteText(scene / "data.bin", "abcd");
    WriteText(scene / "sub" / "data.bin", "efgh");
    fs::create_symlink(dir / "secret.bin", scene / "link.bin");
    fs::create_symlink(scene / "data.bin", scene / "inside.bin");

    struct Case {
        std::string uri;
        const char* error; // the bytes read, or the error
    };
    const Case cases[] = {
        {"data.bin", "abcd"},
        {"sub/data.bin", "efgh"},
        {"sub/../data.bin", "abcd"},
        {"inside.bin", "abcd"}, // a link to a file inside
        {"../secret.bin", "it is outside the scene's folder"},
        {"sub/../../secret.bin", "it is outside the scene's folder"},
        {"link.bin", "it is outside the scene's folder"},
        {(dir / "secret.bin").string(), "File not found"},
        {"sub", "it is not a regular file"},
        {".", "it is not a regular file"},
        {"missing.bin", "missing.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        WriteText(scene / "scene.gltf", Minimal(1, c.uri).dump());
        Document doc;
        IoResult read = ReadGltfDocument(scene / "scene.gltf", doc);
        if (std::strlen(c.error) == 4) {
            ASSERT_TRUE(read.ok()) << read.error;
            ASSERT_EQ(doc.accessors.size(), 1u);
            ASSERT_EQ(doc.accessors[0].floats.size(), 1u);
            EXPECT_EQ(std::memcmp(&doc.accessors[0].floats[0], c.error, 4), 0);
            continue;
        }
        EXPECT_FALSE(read.ok());
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        EXPECT_EQ(read.error.find("XXXX"), std::string::npos);
    }
}

} // namespace

// Extras come back whole, nested objects and arrays included; a key written
// twice keeps its last value, as a JSON parser gives it.
TEST(GltfLimits, ExtrasComeBackWholeWithTheLastOfARepeatedKey) {
    std::string text = Minimal().dump();
    text.replace(text.find("{}"), 2, R"({"extras":{"b":1,"a":{"y":[1,{"z":null}],"x":2.5},"c":"t","b":3}})");
    Document doc;
    IoResult read = ReadGltfDocumentFromMemory(Text(text), "extras.gltf", "", doc);
    ASSERT_TRUE(read.ok()) << read.error;
    ASSERT_FALSE(doc.nodes.empty());
    EXPECT_EQ(doc.nodes[0].extras, Json::parse(R"({"a":{"x":2.5,"y":[1,{"z":null}]},"b":3,"c":"t"})"));
}

// The writer never writes what the reader would refuse: a scene whose JSON
// holds more values than the memory budget for a file of its size takes
// fails to encode, naming the part holding the most; the budget's fixed
// allowance is lowered for the test instead of building a scene of
// millions of values.
TEST(GltfLimits, WhatIsWrittenIsAlwaysReadBack) {
    Document doc;
    for (int i = 0; i < 300; ++i) {
        Node n;
        n.name = "n" + std::to_string(i);
        for (int k = 0; k < 10; ++k)
            n.extras["key" + std::to_string(k)] = k;
        doc.nodes.push_back(std::move(n));
        doc.sceneNodes.push_back(i);
    }
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "glb" : "gltf");
        std::vector<unsigned char> bytes;
        // About 4,800 values, near 1 MB once parsed: past five times the
        // file (36 KB, 79 KB as .gltf) with no fixed allowance.
        const IoResult refused = EncodeGltfDocument(doc, binary, bytes, 0);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.failure.Kind(), tarnwick::ErrorKind::TooLarge);
        EXPECT_NE(refused.error.find("cannot read back"), std::string::npos) << refused.error;
        EXPECT_NE(refused.error.find("in its \"nodes\""), std::string::npos) << refused.error;
        EXPECT_TRUE(bytes.empty());
        // With the run's allowance it is written and read.
        ASSERT_TRUE(EncodeGltfDocument(doc, binary, bytes).ok());
        Document back;
        ASSERT_TRUE(ReadGltfDocumentFromMemory(bytes, "scene", {}, back).ok());
        EXPECT_EQ(back.nodes.size(), doc.nodes.size());
    }
}
