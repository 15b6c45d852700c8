// A glTF 2.0 asset as plain data: the parts of the format the scene mapping
// uses, with every accessor already decoded into numbers. GltfIO.cpp reads
// and writes documents as .gltf/.glb files (the JSON with nlohmann json, the
// binary data straight between the file's bytes and the accessors);
// GltfExport.cpp and GltfImport.cpp move them to and from host scenes.
//
// Reading is safe on untrusted files: ReadGltfDocument checks every index
// and every byte range before a value is decoded, and fails with a message
// naming the file and the problem instead of trusting what the file claims.
#pragma once

#include "format/Error.h"
#include "gltf/Limits.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::gltf {

using Json = nlohmann::ordered_json;

// Component types and element types of the glTF accessor model.
enum ComponentType : int {
    kByte = 5120,
    kUnsignedByte = 5121,
    kShort = 5122,
    kUnsignedShort = 5123,
    kUnsignedInt = 5125,
    kFloat = 5126,
};

// An accessor with its values decoded: `count` elements of `components`
// numbers each, element-major. Float accessors (and normalised integer
// ones) fill `floats`; plain integer accessors fill `ints`. On writing, the
// component type says how the numbers are stored.
struct Accessor {
    int componentType = kFloat;
    int components = 1; // 1 SCALAR, 2 VEC2, 3 VEC3, 4 VEC4, 16 MAT4
    std::size_t count = 0;
    bool normalized = false;
    std::vector<float> floats;
    std::vector<std::uint32_t> ints;
    int target = 0;      // 34962 vertex data, 34963 indices, 0 other (writing only)
    bool minMax = false; // write min/max (positions and animation inputs)
    std::string name;

    bool isFloat() const { return componentType == kFloat || normalized; }
    float f(std::size_t element, int component) const { return floats[element * components + component]; }
    std::uint32_t i(std::size_t element, int component) const { return ints[element * components + component]; }
};

struct Primitive {
    std::map<std::string, int> attributes; // "POSITION" -> accessor
    int indices = -1;
    int material = -1;
    int mode = 4; // triangles
    Json extras;
};

struct MeshEntry {
    std::string name;
    std::vector<Primitive> primitives;
    Json extras;
};

struct Node {
    std::string name;
    std::vector<int> children;
    int mesh = -1;
    int skin = -1;
    // Either a matrix (column-major, as the file holds it) or TRS.
    bool hasMatrix = false;
    std::array<double, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<double, 3> translation{0, 0, 0};
    std::array<double, 4> rotation{0, 0, 0, 1}; // x y z w
    std::array<double, 3> scale{1, 1, 1};
    Json extras;
};

struct TextureRef {
    int index = -1;
    int texCoord = 0;
    double scale = 1.0; // normal textures only
    // KHR_texture_transform (reading only): uv' = offset + R(rotation) * (scale * uv),
    // in glTF's texture space (origin top left).
    bool transformed = false;
    std::array<double, 2> uvOffset{0, 0};
    std::array<double, 2> uvScale{1, 1};
    double uvRotation = 0;
};

struct Material {
    std::string name;
    std::array<double, 4> baseColorFactor{1, 1, 1, 1};
    double metallicFactor = 1.0;
    double roughnessFactor = 1.0;
    std::array<double, 3> emissiveFactor{0, 0, 0};
    TextureRef baseColorTexture;
    TextureRef normalTexture;
    TextureRef emissiveTexture;
    std::string alphaMode = "OPAQUE";
    double alphaCutoff = 0.5;
    bool doubleSided = false;
    Json extras;
};

struct Image {
    std::string name;
    std::string uri; // as the file holds it (percent-encoded)
    std::string mimeType;
    int bufferView = -1; // reading only: the image is embedded
    Json extras;
    // The image's bytes when it is embedded (reading: in a buffer view).
    // Writing: PNG bytes, embedded in a .glb's binary chunk or written as a
    // file beside a .gltf.
    std::vector<unsigned char> data;
};

struct Texture {
    std::string name;
    int source = -1;    // a PNG/JPEG image
    int ddsSource = -1; // MSFT_texture_dds
    Json extras;
};

struct Skin {
    std::string name;
    std::vector<int> joints;
    int inverseBindMatrices = -1;
    int skeleton = -1;
    Json extras;
};

struct AnimationSampler {
    int input = -1;
    int output = -1;
    std::string interpolation = "LINEAR";
};

struct AnimationChannel {
    int sampler = -1;
    int node = -1;
    std::string path; // translation, rotation, scale, weights
};

struct Animation {
    std::string name;
    std::vector<AnimationChannel> channels;
    std::vector<AnimationSampler> samplers;
    Json extras;
};

struct Document {
    std::string generator;
    std::vector<int> sceneNodes; // roots of the default scene
    std::string sceneName;
    Json sceneExtras;
    Json assetExtras;
    std::vector<Node> nodes;
    std::vector<MeshEntry> meshes;
    std::vector<Accessor> accessors;
    std::vector<Material> materials;
    std::vector<Texture> textures;
    std::vector<Image> images;
    std::vector<Skin> skins;
    std::vector<Animation> animations;
    std::vector<std::string> extensionsUsed;

    int addAccessor(Accessor a) {
        accessors.push_back(std::move(a));
        return int(accessors.size()) - 1;
    }
};

// Outcome of reading or writing: empty message on success, else a sentence
// that names the file and the problem. `failure` says the same as an Error:
// its kind (a missing file, a damaged one, one past a limit), the file, and
// the sentence as its message, so that the program can tell them apart.
struct [[nodiscard]] IoResult {
    std::string error;
    std::vector<std::string> warnings;
    tarnwick::Error failure;
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
    // Sets `error` to `message` and `failure` to the same with its kind and
    // the file it concerns.
    void Fail(tarnwick::ErrorKind kind, std::string message, const std::string& file) {
        error = std::move(message);
        tarnwick::ErrorPlace place;
        place.file = file;
        failure = tarnwick::Error(kind, error, std::move(place));
    }
};

// Reads a .gltf (JSON) or .glb (binary) file; the kind is told by its first
// bytes, not its name. External buffers and images are looked up beside the
// file: a URI that leads out of the file's folder (through "..", an absolute
// path or a link) or names anything but a regular file is refused.
IoResult ReadGltfDocument(const std::filesystem::path& file, Document& doc);
// Same, from bytes in memory (a .glb, or JSON text); `name` is used in
// messages and `baseDir` resolves external buffers (empty: none allowed).
IoResult ReadGltfDocumentFromMemory(const std::vector<unsigned char>& bytes, const std::string& name,
                                    const std::filesystem::path& baseDir, Document& doc);

// Writes the document: binary when `binary`, else JSON with its buffer
// embedded as a data URI, so one file holds the whole scene. The file is
// written beside its final name and renamed over it, so a failed write
// never leaves half a file.
IoResult WriteGltfDocument(const Document& doc, const std::filesystem::path& file, bool binary);
// The bytes WriteGltfDocument would write. A document whose file this
// program's reader would refuse (more JSON values than the memory budget
// for a file of its size takes, with `memoryBase` as the budget's fixed
// allowance) fails, naming the part that holds the most.
IoResult EncodeGltfDocument(const Document& doc, bool binary, std::vector<unsigned char>& out,
                            std::uint64_t memoryBase = platform::limits::kRunMemoryBase);

// Percent-encoding of file names used as URIs, and its inverse.
std::string EncodeUri(const std::string& name);
std::string DecodeUri(const std::string& uri);

} // namespace tarnwick::gltf
