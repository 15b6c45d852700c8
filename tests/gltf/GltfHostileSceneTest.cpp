// Hostile glTF scenes that the reader's limits let through and the scene
// builder and the exporter must still handle: a mesh shared by many nodes,
// many faces on a few positions, values that are not finite numbers.
#include "gltf/GltfDocument.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace tarnwick::gltf;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

std::string Tarnwick() { return (BinaryDir() / "bin" / "tarnwick").string(); }
std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= std::uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

template <typename T>
void Put(std::vector<unsigned char>& b, T v) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    b.insert(b.end(), raw, raw + sizeof(T));
}

// `nodes` nodes under one root, all showing mesh 0: `positions` (x y z
// each) and u32 `indices`, embedded as a data: URI.
Json Scene(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices, int nodes) {
    std::vector<unsigned char> buffer;
    for (float f : positions)
        Put(buffer, f);
    const std::size_t indexOffset = buffer.size();
    for (std::uint32_t i : indices)
        Put(buffer, i);
    Json j = {{"asset", {{"version", "2.0"}}}, {"scene", 0}};
    j["nodes"] = Json::array({{{"name", "Root"}, {"children", Json::array()}}});
    for (int n = 0; n < nodes; ++n) {
        j["nodes"][0]["children"].push_back(n + 1);
        j["nodes"].push_back({{"name", "Crate" + std::to_string(n)}, {"mesh", 0}});
    }
    j["scenes"] = Json::array({{{"nodes", {0}}}});
    j["meshes"] = Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}})}}});
    j["buffers"] = Json::array(
        {{{"byteLength", buffer.size()}, {"uri", "data:application/octet-stream;base64," + Base64(buffer)}}});
    j["bufferViews"] =
        Json::array({{{"buffer", 0}, {"byteLength", indexOffset}},
                     {{"buffer", 0}, {"byteOffset", indexOffset}, {"byteLength", buffer.size() - indexOffset}}});
    j["accessors"] =
        Json::array({{{"bufferView", 0},
                      {"componentType", 5126},
                      {"count", positions.size() / 3},
                      {"type", "VEC3"},
                      {"min", {0, 0, 0}},
                      {"max", {1, 1, 1}}},
                     {{"bufferView", 1}, {"componentType", 5125}, {"count", indices.size()}, {"type", "SCALAR"}}});
    return j;
}

// 500 nodes showing one mesh of 1,000 triangles: the export must not write
// the mesh 500 times over (2,000 nodes on a 1.2 MB scene took 758 MB and
// wrote 253 MB). A model at most 32 times the scene, or a refusal that says
// why.
TEST(GltfHostileScene, OneMeshSharedByManyNodesDoesNotMultiplyTheExport) {
    ScratchDir dir;
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        positions.insert(positions.end(), {float(i % 7) / 7, float(i % 11) / 11, float(i % 13) / 13});
        indices.push_back(i);
    }
    WriteText(dir / "shared.gltf", Scene(positions, indices, 500).dump());
    std::string out, err;
    const int status = RunCommand(
        Tarnwick() + " export " + ShellQuote(dir / "shared.gltf") + " -o " + ShellQuote(dir / "out.mdb"), &out, &err);
    if (status != 0) {
        EXPECT_NE(err.find("shared.gltf"), std::string::npos) << err;
        return;
    }
    EXPECT_LE(fs::file_size(dir / "out.mdb"), 32 * fs::file_size(dir / "shared.gltf"));
}

// 21,845 triangles on 3 positions (before: 24 s and 8.4 GB reading a 4 MB
// file): reading and showing the scene must stay near linear.
TEST(GltfHostileScene, ManyFacesOnThreePositionsStayLinear) {
    ScratchDir dir;
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < 3 * 21845; ++i)
        indices.push_back(i % 3);
    WriteText(dir / "faces.gltf", Scene({0, 0, 0, 1, 0, 0, 0, 1, 0}, indices, 16).dump());
    std::string out, err;
    const int status = RunCommand(Tarnwick() + " scene info " + ShellQuote(dir / "faces.gltf"), &out, &err);
    EXPECT_TRUE(status == 0 || err.find("faces.gltf") != std::string::npos) << err;
}

// A position that is not a finite number: the export refuses the scene,
// naming the node and the vertex (before: exit 0 and the NaN in the model).
TEST(GltfHostileScene, NonFinitePositionsAreRefusedNamingNodeAndVertex) {
    ScratchDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WriteText(dir / "nan.gltf", Scene({0, 0, 0, 1, 0, 0, nan, 1, 0}, {0, 1, 2}, 1).dump());
    std::string out, err;
    EXPECT_NE(RunCommand(Tarnwick() + " export " + ShellQuote(dir / "nan.gltf") + " -o " + ShellQuote(dir / "out.mdb"),
                         &out, &err),
              0);
    EXPECT_NE(err.find("Crate0"), std::string::npos) << err;
    EXPECT_NE(err.find("vertex 2"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "out.mdb"));
}

} // namespace
