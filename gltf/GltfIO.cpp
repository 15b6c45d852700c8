// glTF files <-> Document, through tinygltf. This is the one translation
// unit that includes tiny_gltf.h (it is heavy); everything else sees the
// plain Document of GltfDocument.h.
//
// Reading checks every index and byte range the file claims before using it
// (tinygltf parses the JSON and the GLB chunks and resolves buffers; it does
// not check that accessors fit their buffers or that indices are in range).
#include "gltf/GltfDocument.h"

#include "platform/TempFile.h"

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::gltf {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- extras

Json ToJson(const tinygltf::Value& v) {
    switch (v.Type()) {
    case tinygltf::NULL_TYPE:
        return nullptr;
    case tinygltf::BOOL_TYPE:
        return v.Get<bool>();
    case tinygltf::INT_TYPE:
        return v.Get<int>();
    case tinygltf::REAL_TYPE:
        return v.Get<double>();
    case tinygltf::STRING_TYPE:
        return v.Get<std::string>();
    case tinygltf::ARRAY_TYPE: {
        Json a = Json::array();
        for (std::size_t i = 0; i < v.ArrayLen(); ++i)
            a.push_back(ToJson(v.Get(int(i))));
        return a;
    }
    case tinygltf::OBJECT_TYPE: {
        Json o = Json::object();
        for (const auto& key : v.Keys())
            o[key] = ToJson(v.Get(key));
        return o;
    }
    default:
        return nullptr;
    }
}

template <class Values>
bool AllFinite(const Values& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// Builds a Json value from parser events with each object member added in
// constant time: the ordered object type looks for an existing key by
// walking its members, so a parse through it costs n^2 in an object's keys.
// A repeated key keeps its first place and its last value, as the parser
// itself does.
class ExtrasBuilder : public nlohmann::json_sax<Json> {
public:
    Json result;

    bool null() override { return put(nullptr); }
    bool boolean(bool v) override { return put(v); }
    bool number_integer(number_integer_t v) override { return put(v); }
    bool number_unsigned(number_unsigned_t v) override { return put(v); }
    bool number_float(number_float_t v, const string_t&) override { return put(v); }
    bool string(string_t& v) override { return put(std::move(v)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        open_.push_back(Open{Json::object(), {}, {}});
        return true;
    }
    bool key(string_t& k) override {
        open_.back().key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        open_.push_back(Open{Json::array(), {}, {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Open {
        Json value;
        std::string key;                                   // of the member being read
        std::unordered_map<std::string, std::size_t> keys; // member -> place
    };

    bool put(Json v) {
        if (open_.empty()) {
            result = std::move(v);
            return true;
        }
        Open& o = open_.back();
        if (o.value.is_array()) {
            o.value.get_ref<Json::array_t&>().push_back(std::move(v));
            return true;
        }
        auto& members = static_cast<std::vector<Json::object_t::value_type>&>(o.value.get_ref<Json::object_t&>());
        auto [it, added] = o.keys.emplace(o.key, members.size());
        if (added)
            members.emplace_back(std::move(o.key), std::move(v));
        else
            members[it->second].second = std::move(v);
        return true;
    }
    bool close() {
        Json v = std::move(open_.back().value);
        open_.pop_back();
        return put(std::move(v));
    }

    std::vector<Open> open_;
};

// Extras as the file wrote them: from the original JSON text when tinygltf
// kept it (keeps key order), else from its value tree.
Json ExtrasOf(const tinygltf::Value& value, const std::string& original) {
    if (!original.empty()) {
        ExtrasBuilder builder;
        if (Json::sax_parse(original, &builder))
            return std::move(builder.result);
    }
    if (value.Type() == tinygltf::NULL_TYPE)
        return nullptr;
    return ToJson(value);
}

tinygltf::Value ToValue(const Json& j) {
    switch (j.type()) {
    case Json::value_t::boolean:
        return tinygltf::Value(j.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        if (j.is_number_unsigned()) {
            auto u = j.get<std::uint64_t>();
            if (u <= std::uint64_t(std::numeric_limits<int>::max()))
                return tinygltf::Value(int(u));
            return tinygltf::Value(double(u));
        }
        auto n = j.get<std::int64_t>();
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return tinygltf::Value(int(n));
        return tinygltf::Value(double(n));
    }
    case Json::value_t::number_float:
        return tinygltf::Value(j.get<double>());
    case Json::value_t::string:
        return tinygltf::Value(j.get<std::string>());
    case Json::value_t::array: {
        tinygltf::Value::Array a;
        for (const auto& e : j)
            a.push_back(ToValue(e));
        return tinygltf::Value(std::move(a));
    }
    case Json::value_t::object: {
        tinygltf::Value::Object o;
        for (auto it = j.begin(); it != j.end(); ++it)
            o[it.key()] = ToValue(it.value());
        return tinygltf::Value(std::move(o));
    }
    default:
        return tinygltf::Value();
    }
}

// ---------------------------------------------------------------- reading

int ComponentCount(int type) {
    switch (type) {
    case TINYGLTF_TYPE_SCALAR:
        return 1;
    case TINYGLTF_TYPE_VEC2:
        return 2;
    case TINYGLTF_TYPE_VEC3:
        return 3;
    case TINYGLTF_TYPE_VEC4:
        return 4;
    case TINYGLTF_TYPE_MAT2:
        return 4;
    case TINYGLTF_TYPE_MAT3:
        return 9;
    case TINYGLTF_TYPE_MAT4:
        return 16;
    default:
        return 0;
    }
}

int ComponentSize(int componentType) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        return 4;
    default:
        return 0;
    }
}

class Reader {
public:
    Reader(const tinygltf::Model& m, Document& d, std::uint64_t inputBytes)
        : m_(m), d_(d), budget_(platform::limits::RunMemoryBudget(inputBytes)) {}

    // Fills the document; returns an empty string or the problem.
    std::string Run() {
        d_ = Document{};
        d_.generator = m_.asset.generator;
        d_.assetExtras = ExtrasOf(m_.asset.extras, m_.asset.extras_json_string);
        d_.extensionsUsed = m_.extensionsUsed;
        if (auto e = Budget(); !e.empty())
            return e;
        if (auto e = Accessors(); !e.empty())
            return e;
        if (auto e = Images(); !e.empty())
            return e;
        if (auto e = Textures(); !e.empty())
            return e;
        if (auto e = Materials(); !e.empty())
            return e;
        if (auto e = Meshes(); !e.empty())
            return e;
        if (auto e = Skins(); !e.empty())
            return e;
        if (auto e = Nodes(); !e.empty())
            return e;
        if (auto e = Scene(); !e.empty())
            return e;
        if (auto e = Animations(); !e.empty())
            return e;
        return {};
    }

private:
    static std::string Where(const char* kind, std::size_t i) { return std::string(kind) + " " + std::to_string(i); }

    // Buffer view `index`, which `user` names, checked to lie inside its
    // buffer; its view and first byte, or a message.
    std::string CheckedView(int index, const std::string& user, const tinygltf::BufferView*& view,
                            const unsigned char*& bytes) const {
        if (!InRange(index, m_.bufferViews.size()))
            return user + " refers to buffer view " + std::to_string(index) + ", which does not exist";
        view = &m_.bufferViews[std::size_t(index)];
        if (!InRange(view->buffer, m_.buffers.size()))
            return Where("buffer view", std::size_t(index)) + " refers to buffer " + std::to_string(view->buffer) +
                   ", which does not exist";
        const auto& data = m_.buffers[std::size_t(view->buffer)].data;
        if (view->byteOffset > data.size() || view->byteLength > data.size() - view->byteOffset)
            return Where("buffer view", std::size_t(index)) + " lies outside buffer " + std::to_string(view->buffer) +
                   " (missing or short buffer data)";
        bytes = data.data() + view->byteOffset;
        return {};
    }
    bool InRange(int index, std::size_t size) const { return index >= 0 && std::size_t(index) < size; }

    // The memory the meshes' vertices and indices and the animations' keys
    // will take once decoded and built into the scene, counted against the
    // run's budget before any accessor is decoded. Primitives sharing an
    // accessor count it each time: each becomes geometry of its own.
    std::string Budget() const {
        // An accessor that claims more values than the data could hold is
        // left to the accessors' own check, which names it.
        std::size_t bytes = 0;
        for (const auto& b : m_.buffers)
            bytes += b.data.size();
        const std::size_t claimable = std::min(GltfLimits::kMaxDecodedValues, 16 * bytes + (std::size_t(1) << 20));
        std::uint64_t total = 0;
        auto count = [&](int accessor) -> std::uint64_t {
            if (!InRange(accessor, m_.accessors.size()))
                return 0;
            const std::size_t claimed = m_.accessors[std::size_t(accessor)].count;
            return claimed > claimable ? 0 : claimed;
        };
        auto add = [&](std::uint64_t items, std::uint64_t bytes) {
            total = items > (UINT64_MAX - total) / bytes ? UINT64_MAX : total + items * bytes;
            return total > budget_;
        };
        auto over = [&](const std::string& who) {
            return who + " would take about " + std::to_string(total >> 20) + " MB with what comes before it" +
                   ", more than the memory a file of its size may take (" + std::to_string(budget_ >> 20) + " MB)";
        };
        for (std::size_t i = 0; i < m_.meshes.size(); ++i) {
            const auto& me = m_.meshes[i];
            for (const auto& pr : me.primitives) {
                const auto pos = pr.attributes.find("POSITION");
                const bool vertices =
                    pos != pr.attributes.end() && add(count(pos->second), GltfLimits::kMeshVertexBytes);
                if (vertices || add(count(pr.indices), GltfLimits::kMeshIndexBytes))
                    return over(Where("mesh", i) + (me.name.empty() ? "" : " ('" + me.name + "')"));
            }
        }
        for (std::size_t i = 0; i < m_.animations.size(); ++i) {
            const auto& an = m_.animations[i];
            for (const auto& sa : an.samplers)
                if (add(count(sa.input), GltfLimits::kAnimationKeyBytes))
                    return over(Where("animation", i) + (an.name.empty() ? "" : " ('" + an.name + "')"));
        }
        return {};
    }

    std::string Accessors() {
        // Decoded values are bounded by the bytes the file really holds (a
        // few accessors may share a view), never by the counts it claims.
        std::size_t bytes = 0;
        for (const auto& b : m_.buffers)
            bytes += b.data.size();
        const std::size_t budget = std::min(GltfLimits::kMaxDecodedValues, 16 * bytes + (std::size_t(1) << 20));
        std::size_t total = 0;
        for (std::size_t i = 0; i < m_.accessors.size(); ++i) {
            const auto& a = m_.accessors[i];
            Accessor out;
            out.name = a.name;
            out.componentType = a.componentType;
            out.normalized = a.normalized;
            out.components = ComponentCount(a.type);
            out.count = a.count;
            const int csize = ComponentSize(a.componentType);
            if (out.components == 0 || csize == 0)
                return Where("accessor", i) + " has an invalid type or component type";
            if (a.sparse.isSparse)
                return Where("accessor", i) + " is sparse, which is not supported";
            if (a.count > budget / std::size_t(out.components) || total + a.count * out.components > budget)
                return Where("accessor", i) + " claims more values than the reader allows";
            const std::size_t values = a.count * std::size_t(out.components);
            total += values;
            const std::size_t elemSize = std::size_t(csize) * out.components;
            const bool asFloat = a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT || a.normalized;

            const unsigned char* base = nullptr;
            std::size_t stride = elemSize;
            if (a.bufferView >= 0) {
                const tinygltf::BufferView* checked = nullptr;
                const unsigned char* viewBytes = nullptr;
                if (auto e = CheckedView(a.bufferView, Where("accessor", i), checked, viewBytes); !e.empty())
                    return e;
                const auto& view = *checked;
                if (view.byteStride != 0)
                    stride = view.byteStride;
                if (stride < elemSize)
                    return Where("accessor", i) + " has a byte stride smaller than its elements";
                if (a.count > 0) {
                    // offset + (count-1)*stride + elemSize <= byteLength, without overflow
                    if (a.byteOffset > view.byteLength)
                        return Where("accessor", i) + " starts outside its buffer view";
                    const std::size_t room = view.byteLength - a.byteOffset;
                    if (room < elemSize || (a.count - 1) > (room - elemSize) / stride)
                        return Where("accessor", i) + " does not fit in its buffer view";
                }
                base = viewBytes + a.byteOffset;
            }
            if (asFloat)
                out.floats.resize(values, 0.0f);
            else
                out.ints.resize(values, 0u);
            if (base) {
                for (std::size_t e = 0; e < a.count; ++e) {
                    const unsigned char* p = base + e * stride;
                    for (int c = 0; c < out.components; ++c, p += csize) {
                        const std::size_t k = e * out.components + c;
                        switch (a.componentType) {
                        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                            float f;
                            std::memcpy(&f, p, 4);
                            out.floats[k] = f;
                            break;
                        }
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
                            std::uint32_t u;
                            std::memcpy(&u, p, 4);
                            if (asFloat)
                                out.floats[k] = float(double(u) / 4294967295.0);
                            else
                                out.ints[k] = u;
                            break;
                        }
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                            std::uint16_t u;
                            std::memcpy(&u, p, 2);
                            if (asFloat)
                                out.floats[k] = float(u) / 65535.0f;
                            else
                                out.ints[k] = u;
                            break;
                        }
                        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
                            if (asFloat)
                                out.floats[k] = float(*p) / 255.0f;
                            else
                                out.ints[k] = *p;
                            break;
                        }
                        case TINYGLTF_COMPONENT_TYPE_SHORT: {
                            std::int16_t s;
                            std::memcpy(&s, p, 2);
                            if (asFloat)
                                out.floats[k] = std::max(float(s) / 32767.0f, -1.0f);
                            else
                                out.ints[k] = std::uint32_t(std::int32_t(s));
                            break;
                        }
                        case TINYGLTF_COMPONENT_TYPE_BYTE: {
                            auto s = static_cast<std::int8_t>(*p);
                            if (asFloat)
                                out.floats[k] = std::max(float(s) / 127.0f, -1.0f);
                            else
                                out.ints[k] = std::uint32_t(std::int32_t(s));
                            break;
                        }
                        }
                    }
                }
            }
            d_.accessors.push_back(std::move(out));
        }
        return {};
    }

    std::string CheckAccessor(int index, const std::string& user) const {
        if (!InRange(index, d_.accessors.size()))
            return user + " refers to accessor " + std::to_string(index) + ", which does not exist";
        return {};
    }

    std::string Images() {
        for (std::size_t i = 0; i < m_.images.size(); ++i) {
            const auto& im = m_.images[i];
            Image out;
            out.name = im.name;
            out.uri = im.uri;
            out.mimeType = im.mimeType;
            out.bufferView = im.bufferView;
            out.extras = ExtrasOf(im.extras, im.extras_json_string);
            if (im.bufferView >= 0) {
                // An embedded image's bytes, so that a scene written from
                // this one can carry it over.
                const tinygltf::BufferView* view = nullptr;
                const unsigned char* bytes = nullptr;
                if (auto e = CheckedView(im.bufferView, Where("image", i), view, bytes); !e.empty())
                    return e;
                out.data.assign(bytes, bytes + view->byteLength);
            }
            d_.images.push_back(std::move(out));
        }
        return {};
    }

    std::string Textures() {
        for (std::size_t i = 0; i < m_.textures.size(); ++i) {
            const auto& t = m_.textures[i];
            Texture out;
            out.name = t.name;
            out.source = t.source;
            out.extras = ExtrasOf(t.extras, t.extras_json_string);
            if (auto it = t.extensions.find("MSFT_texture_dds"); it != t.extensions.end() && it->second.IsObject()) {
                const auto& src = it->second.Get("source");
                if (src.IsInt())
                    out.ddsSource = src.Get<int>();
                else if (src.IsNumber())
                    out.ddsSource = int(src.GetNumberAsInt());
            }
            if (out.source != -1 && !InRange(out.source, d_.images.size()))
                return Where("texture", i) + " refers to image " + std::to_string(out.source) +
                       ", which does not exist";
            if (out.ddsSource != -1 && !InRange(out.ddsSource, d_.images.size()))
                return Where("texture", i) + " refers to image " + std::to_string(out.ddsSource) +
                       ", which does not exist";
            d_.textures.push_back(std::move(out));
        }
        return {};
    }

    std::string TextureRefOf(int index, int texCoord, TextureRef& ref, std::size_t material,
                             const tinygltf::ExtensionMap& extensions = {}) {
        ref.index = index;
        ref.texCoord = texCoord;
        if (index != -1 && !InRange(index, d_.textures.size()))
            return Where("material", material) + " refers to texture " + std::to_string(index) +
                   ", which does not exist";
        if (auto it = extensions.find("KHR_texture_transform"); it != extensions.end() && it->second.IsObject()) {
            const tinygltf::Value& t = it->second;
            auto number = [](const tinygltf::Value& v, double fallback) {
                const double d = v.IsNumber() ? v.GetNumberAsDouble() : fallback;
                return std::isfinite(d) ? d : fallback;
            };
            auto pair = [&](const char* key, std::array<double, 2>& out) {
                const tinygltf::Value& v = t.Get(key);
                if (v.IsArray() && v.ArrayLen() == 2)
                    out = {number(v.Get(0), out[0]), number(v.Get(1), out[1])};
            };
            pair("offset", ref.uvOffset);
            pair("scale", ref.uvScale);
            ref.uvRotation = number(t.Get("rotation"), 0.0);
            if (const tinygltf::Value& tc = t.Get("texCoord"); tc.IsNumber())
                ref.texCoord = int(number(tc, texCoord));
            ref.transformed = true;
        }
        return {};
    }

    std::string Materials() {
        for (std::size_t i = 0; i < m_.materials.size(); ++i) {
            const auto& mt = m_.materials[i];
            Material out;
            out.name = mt.name;
            const auto& pbr = mt.pbrMetallicRoughness;
            for (std::size_t k = 0; k < 4 && k < pbr.baseColorFactor.size(); ++k)
                out.baseColorFactor[k] = pbr.baseColorFactor[k];
            out.metallicFactor = pbr.metallicFactor;
            out.roughnessFactor = pbr.roughnessFactor;
            for (std::size_t k = 0; k < 3 && k < mt.emissiveFactor.size(); ++k)
                out.emissiveFactor[k] = mt.emissiveFactor[k];
            if (auto e = TextureRefOf(pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, out.baseColorTexture,
                                      i, pbr.baseColorTexture.extensions);
                !e.empty())
                return e;
            if (auto e = TextureRefOf(mt.normalTexture.index, mt.normalTexture.texCoord, out.normalTexture, i);
                !e.empty())
                return e;
            out.normalTexture.scale = mt.normalTexture.scale;
            if (auto e = TextureRefOf(mt.emissiveTexture.index, mt.emissiveTexture.texCoord, out.emissiveTexture, i);
                !e.empty())
                return e;
            out.alphaMode = mt.alphaMode.empty() ? "OPAQUE" : mt.alphaMode;
            out.alphaCutoff = mt.alphaCutoff;
            out.doubleSided = mt.doubleSided;
            out.extras = ExtrasOf(mt.extras, mt.extras_json_string);
            d_.materials.push_back(std::move(out));
        }
        return {};
    }

    std::string Meshes() {
        for (std::size_t i = 0; i < m_.meshes.size(); ++i) {
            const auto& me = m_.meshes[i];
            MeshEntry out;
            out.name = me.name;
            out.extras = ExtrasOf(me.extras, me.extras_json_string);
            for (std::size_t p = 0; p < me.primitives.size(); ++p) {
                const auto& pr = me.primitives[p];
                const std::string who = Where("mesh", i) + " primitive " + std::to_string(p);
                Primitive po;
                po.mode = pr.mode < 0 ? 4 : pr.mode;
                po.indices = pr.indices;
                po.material = pr.material;
                po.extras = ExtrasOf(pr.extras, pr.extras_json_string);
                for (const auto& [name, index] : pr.attributes) {
                    if (auto e = CheckAccessor(index, who + " attribute " + name); !e.empty())
                        return e;
                    po.attributes[name] = index;
                }
                if (po.material != -1 && !InRange(po.material, d_.materials.size()))
                    return who + " refers to material " + std::to_string(po.material) + ", which does not exist";
                auto pos = po.attributes.find("POSITION");
                if (pos == po.attributes.end()) {
                    out.primitives.push_back(std::move(po));
                    continue;
                }
                const Accessor& positions = d_.accessors[pos->second];
                if (positions.components != 3 || !positions.isFloat())
                    return who + " has positions that are not three floats";
                for (const auto& [name, index] : po.attributes)
                    if (d_.accessors[index].count != positions.count)
                        return who + " attribute " + name + " has " + std::to_string(d_.accessors[index].count) +
                               " values for " + std::to_string(positions.count) + " vertices";
                if (po.indices != -1) {
                    if (auto e = CheckAccessor(po.indices, who + " indices"); !e.empty())
                        return e;
                    const Accessor& idx = d_.accessors[po.indices];
                    if (idx.components != 1 || idx.isFloat())
                        return who + " has indices that are not integers";
                    for (std::uint32_t v : idx.ints)
                        if (v >= positions.count)
                            return who + " has vertex index " + std::to_string(v) + " out of range (" +
                                   std::to_string(positions.count) + " vertices)";
                }
                out.primitives.push_back(std::move(po));
            }
            d_.meshes.push_back(std::move(out));
        }
        return {};
    }

    std::string Skins() {
        for (std::size_t i = 0; i < m_.skins.size(); ++i) {
            const auto& sk = m_.skins[i];
            Skin out;
            out.name = sk.name;
            out.joints = sk.joints;
            out.skeleton = sk.skeleton;
            out.inverseBindMatrices = sk.inverseBindMatrices;
            out.extras = ExtrasOf(sk.extras, sk.extras_json_string);
            for (int j : out.joints)
                if (!InRange(j, m_.nodes.size()))
                    return Where("skin", i) + " has joint node " + std::to_string(j) + ", which does not exist";
            if (out.skeleton != -1 && !InRange(out.skeleton, m_.nodes.size()))
                return Where("skin", i) + " has skeleton node " + std::to_string(out.skeleton) +
                       ", which does not exist";
            if (out.inverseBindMatrices != -1) {
                if (auto e = CheckAccessor(out.inverseBindMatrices, Where("skin", i) + " inverse bind matrices");
                    !e.empty())
                    return e;
                const Accessor& ibm = d_.accessors[out.inverseBindMatrices];
                if (ibm.components != 16 || !ibm.isFloat() || ibm.count < out.joints.size())
                    return Where("skin", i) + " has inverse bind matrices that are not one 4x4 float matrix per joint";
                if (!AllFinite(ibm.floats))
                    return Where("skin", i) + " has inverse bind matrices that hold values that are not finite numbers";
            }
            d_.skins.push_back(std::move(out));
        }
        return {};
    }

    std::string Nodes() {
        if (m_.nodes.size() > GltfLimits::kMaxNodes)
            return "the file has " + std::to_string(m_.nodes.size()) + " nodes, more than the reader allows (" +
                   std::to_string(GltfLimits::kMaxNodes) + ")";
        std::vector<int> parent(m_.nodes.size(), -1);
        for (std::size_t i = 0; i < m_.nodes.size(); ++i) {
            const auto& n = m_.nodes[i];
            Node out;
            out.name = n.name;
            out.children = n.children;
            out.mesh = n.mesh;
            out.skin = n.skin;
            out.extras = ExtrasOf(n.extras, n.extras_json_string);
            if (n.matrix.size() == 16) {
                out.hasMatrix = true;
                std::copy(n.matrix.begin(), n.matrix.end(), out.matrix.begin());
            }
            if (n.translation.size() == 3)
                std::copy(n.translation.begin(), n.translation.end(), out.translation.begin());
            if (n.rotation.size() == 4)
                std::copy(n.rotation.begin(), n.rotation.end(), out.rotation.begin());
            if (n.scale.size() == 3)
                std::copy(n.scale.begin(), n.scale.end(), out.scale.begin());
            if (out.mesh != -1 && !InRange(out.mesh, d_.meshes.size()))
                return Where("node", i) + " refers to mesh " + std::to_string(out.mesh) + ", which does not exist";
            if (out.skin != -1 && !InRange(out.skin, d_.skins.size()))
                return Where("node", i) + " refers to skin " + std::to_string(out.skin) + ", which does not exist";
            for (int c : out.children) {
                if (!InRange(c, m_.nodes.size()))
                    return Where("node", i) + " has child node " + std::to_string(c) + ", which does not exist";
                if (std::size_t(c) == i)
                    return Where("node", i) + " is its own child";
                if (parent[c] != -1)
                    return Where("node", std::size_t(c)) + " has more than one parent";
                parent[c] = int(i);
            }
            d_.nodes.push_back(std::move(out));
        }
        // Each node's depth (parents above it), found once for every node:
        // a climb stops at the first node whose depth is known, then the
        // nodes climbed get theirs on the way back. A climb that meets a
        // node of its own path has found a cycle.
        constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
        constexpr std::size_t kClimbing = kUnknown - 1;
        std::vector<std::size_t> depth(parent.size(), kUnknown);
        std::vector<int> path;
        for (std::size_t i = 0; i < parent.size(); ++i) {
            int at = int(i);
            while (at != -1 && depth[at] == kUnknown) {
                depth[at] = kClimbing;
                path.push_back(at);
                at = parent[at];
            }
            if (at != -1 && depth[at] == kClimbing)
                return Where("node", std::size_t(at)) + " is part of a cycle of parents";
            std::size_t d = at == -1 ? 0 : depth[at] + 1;
            for (auto it = path.rbegin(); it != path.rend(); ++it, ++d) {
                if (d >= GltfLimits::kMaxNodeDepth)
                    return Where("node", std::size_t(*it)) + " has more parents above it than the reader allows (" +
                           std::to_string(GltfLimits::kMaxNodeDepth) + ")";
                depth[*it] = d;
            }
            path.clear();
        }
        parents_ = std::move(parent);
        return {};
    }

    std::string Scene() {
        if (!m_.scenes.empty()) {
            const int which = m_.defaultScene >= 0 ? m_.defaultScene : 0;
            if (!InRange(which, m_.scenes.size()))
                return "the default scene " + std::to_string(which) + " does not exist";
            const auto& s = m_.scenes[which];
            d_.sceneName = s.name;
            d_.sceneExtras = ExtrasOf(s.extras, s.extras_json_string);
            std::vector<bool> seen(d_.nodes.size(), false);
            for (int n : s.nodes) {
                if (!InRange(n, d_.nodes.size()))
                    return "scene " + std::to_string(which) + " refers to node " + std::to_string(n) +
                           ", which does not exist";
                if (parents_[n] != -1)
                    return "scene " + std::to_string(which) + " lists node " + std::to_string(n) +
                           ", which has a parent, as a root";
                if (seen[n])
                    continue;
                seen[n] = true;
                d_.sceneNodes.push_back(n);
            }
        } else {
            // No scene: every node without a parent is a root.
            for (std::size_t i = 0; i < d_.nodes.size(); ++i)
                if (parents_[i] == -1)
                    d_.sceneNodes.push_back(int(i));
        }
        return {};
    }

    std::string Animations() {
        for (std::size_t i = 0; i < m_.animations.size(); ++i) {
            const auto& an = m_.animations[i];
            Animation out;
            out.name = an.name;
            out.extras = ExtrasOf(an.extras, an.extras_json_string);
            for (std::size_t s = 0; s < an.samplers.size(); ++s) {
                const auto& sa = an.samplers[s];
                const std::string who = Where("animation", i) + " sampler " + std::to_string(s);
                if (auto e = CheckAccessor(sa.input, who + " input"); !e.empty())
                    return e;
                if (auto e = CheckAccessor(sa.output, who + " output"); !e.empty())
                    return e;
                const Accessor& in = d_.accessors[sa.input];
                if (in.components != 1 || !in.isFloat())
                    return who + " has key times that are not floats";
                const Accessor& values = d_.accessors[sa.output];
                if (!AllFinite(in.floats) || !AllFinite(values.floats))
                    return who + (an.name.empty() ? "" : " (animation '" + an.name + "')") +
                           " has key times or values that are not finite numbers";
                out.samplers.push_back({sa.input, sa.output, sa.interpolation.empty() ? "LINEAR" : sa.interpolation});
            }
            for (std::size_t c = 0; c < an.channels.size(); ++c) {
                const auto& ch = an.channels[c];
                const std::string who = Where("animation", i) + " channel " + std::to_string(c);
                if (!InRange(ch.sampler, out.samplers.size()))
                    return who + " refers to sampler " + std::to_string(ch.sampler) + ", which does not exist";
                if (!InRange(ch.target_node, d_.nodes.size()))
                    return who + " targets node " + std::to_string(ch.target_node) + ", which does not exist";
                out.channels.push_back({ch.sampler, ch.target_node, ch.target_path});
            }
            d_.animations.push_back(std::move(out));
        }
        return {};
    }

    const tinygltf::Model& m_;
    Document& d_;
    std::uint64_t budget_ = 0;
    std::vector<int> parents_;
};

// Images are never decoded: their bytes (if any) are not needed.
bool KeepImageUndecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                        void*) {
    return true;
}

bool RefuseExternalFile(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
    if (err)
        *err += "external file \"" + path + "\" cannot be read here\n";
    return false;
}

// The deepest nesting of objects and arrays in JSON text and about how
// many values it holds (every object, array and separated member or
// element), counted on the text itself (strings skipped) without parsing it.
struct JsonShape {
    std::size_t depth = 0;
    std::size_t values = 0;
};

JsonShape JsonShapeOf(const unsigned char* text, std::size_t size) {
    JsonShape shape;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            shape.depth = std::max(shape.depth, ++depth);
            shape.values += 2; // the container and its first member
        } else if (c == ',') {
            ++shape.values;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return shape;
}

// Why the reader refuses JSON text of that shape in a file of `fileBytes`
// (nesting too deep, more values than the run's memory budget for such a
// file takes); empty when it reads it. `memoryBase` is the budget's fixed
// allowance.
std::string JsonRefusal(const JsonShape& shape, std::size_t fileBytes,
                        std::uint64_t memoryBase = platform::limits::kRunMemoryBase) {
    if (shape.depth > GltfLimits::kMaxJsonDepth)
        return "its JSON nests objects and arrays deeper than the reader allows (" +
               std::to_string(GltfLimits::kMaxJsonDepth) + " levels)";
    if (const std::uint64_t budget = platform::limits::RunMemoryBudget(fileBytes, memoryBase);
        std::uint64_t(shape.values) * GltfLimits::kJsonValueBytes > budget)
        return "its JSON holds about " + std::to_string(shape.values) +
               " values, more than the memory a file of its size may take allows (" +
               std::to_string(budget / GltfLimits::kJsonValueBytes) + ")";
    return {};
}

// The member of the top-level object whose value holds the most values
// (as JsonShapeOf counts them), with that count.
std::pair<std::string, std::size_t> LargestJsonMember(const unsigned char* text, std::size_t size) {
    std::pair<std::string, std::size_t> largest, current;
    std::size_t depth = 0;
    bool inString = false, key = false;
    auto close = [&] {
        if (current.second > largest.second)
            largest = current;
        current = {};
    };
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            else if (key)
                current.first += char(c);
        } else if (c == '"') {
            inString = true;
            // A string at the top level that starts a member is its name.
            key = depth == 1 && current.first.empty();
        } else if (c == '{' || c == '[') {
            if (++depth >= 2)
                current.second += 2;
        } else if (c == ',') {
            if (depth == 1)
                close();
            else if (depth >= 2)
                ++current.second;
        } else if ((c == '}' || c == ']') && depth > 0) {
            if (--depth == 0)
                close();
        }
    }
    return largest;
}

// External files of one read: only regular files inside the scene's
// folder, and no more bytes in all than the buffer budget leaves.
struct ExternalFiles {
    fs::path folder;           // canonical
    std::size_t remaining = 0; // bytes still allowed
};

bool ExternalFileExists(const std::string& path, void*) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec);
}

std::string NoExpansion(const std::string& path, void*) { return path; }

bool ReadExternalFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    auto* files = static_cast<ExternalFiles*>(user);
    auto refuse = [&](const std::string& why) {
        if (err)
            *err += why;
        return false;
    };
    std::error_code ec;
    const fs::path real = fs::canonical(fs::path(path), ec);
    if (ec)
        return refuse("it cannot be found");
    // Inside the folder: the folder is a prefix of the real path, component
    // by component (links and ".." are resolved by canonical()).
    if (std::mismatch(files->folder.begin(), files->folder.end(), real.begin(), real.end()).first !=
        files->folder.end())
        return refuse("it is outside the scene's folder");
    // Opened once, and checked through the descriptor it is read from.
    const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return refuse(std::string("it cannot be opened (") + std::strerror(errno) + ")");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("it is not a regular file");
    }
    const std::size_t size = std::size_t(st.st_size);
    if (size > files->remaining) {
        ::close(fd);
        return refuse("the scene's buffers and images would take more than the reader allows (" +
                      std::to_string(GltfLimits::kMaxBufferBytes) + " bytes)");
    }
    out->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out->data() + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    if (done != size)
        return refuse("it cannot be read whole");
    files->remaining -= size;
    return true;
}

std::string FirstLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (auto nl = text.find('\n'); nl != std::string::npos)
        text = text.substr(0, nl);
    return text;
}

// ---------------------------------------------------------------- writing

void AppendAligned(std::vector<unsigned char>& data, const void* bytes, std::size_t size) {
    while (data.size() % 4 != 0)
        data.push_back(0);
    const auto* p = static_cast<const unsigned char*>(bytes);
    data.insert(data.end(), p, p + size);
}

int TypeOf(int components) {
    switch (components) {
    case 1:
        return TINYGLTF_TYPE_SCALAR;
    case 2:
        return TINYGLTF_TYPE_VEC2;
    case 3:
        return TINYGLTF_TYPE_VEC3;
    case 4:
        return TINYGLTF_TYPE_VEC4;
    case 9:
        return TINYGLTF_TYPE_MAT3;
    case 16:
        return TINYGLTF_TYPE_MAT4;
    default:
        return TINYGLTF_TYPE_SCALAR;
    }
}

void SetExtras(tinygltf::Value& out, const Json& extras) {
    if (!extras.is_null() && !(extras.is_object() && extras.empty()))
        out = ToValue(extras);
}

void SetTextureInfo(tinygltf::TextureInfo& out, const TextureRef& ref) {
    out.index = ref.index;
    out.texCoord = ref.texCoord;
}

std::string BuildModel(const Document& d, tinygltf::Model& m) {
    m.asset.version = "2.0";
    m.asset.generator = d.generator;
    SetExtras(m.asset.extras, d.assetExtras);
    m.extensionsUsed = d.extensionsUsed;

    tinygltf::Buffer buffer;
    {
        // The buffer's size, so that it is allocated once.
        std::size_t bytes = 0;
        for (const Accessor& a : d.accessors) {
            const std::size_t size = a.componentType == kUnsignedShort ? 2 : a.componentType == kUnsignedByte ? 1 : 4;
            bytes = (bytes + 3) / 4 * 4 + a.count * std::size_t(std::max(a.components, 0)) * size;
        }
        buffer.data.reserve(bytes + 4);
    }
    for (std::size_t i = 0; i < d.accessors.size(); ++i) {
        const Accessor& a = d.accessors[i];
        const std::size_t values = a.count * std::size_t(a.components);
        const bool floats = a.componentType == kFloat;
        if ((floats ? a.floats.size() : a.ints.size()) != values)
            return "accessor " + std::to_string(i) + " holds the wrong number of values";
        tinygltf::BufferView view;
        view.buffer = 0;
        while (buffer.data.size() % 4 != 0)
            buffer.data.push_back(0);
        view.byteOffset = buffer.data.size();
        switch (a.componentType) {
        case kFloat:
            AppendAligned(buffer.data, a.floats.data(), values * 4);
            break;
        case kUnsignedInt:
            AppendAligned(buffer.data, a.ints.data(), values * 4);
            break;
        case kUnsignedShort:
            for (std::uint32_t v : a.ints) {
                auto s = static_cast<std::uint16_t>(v);
                buffer.data.insert(buffer.data.end(), reinterpret_cast<unsigned char*>(&s),
                                   reinterpret_cast<unsigned char*>(&s) + 2);
            }
            break;
        case kUnsignedByte:
            for (std::uint32_t v : a.ints)
                buffer.data.push_back(static_cast<unsigned char>(v));
            break;
        default:
            return "accessor " + std::to_string(i) + " has a component type the writer does not store";
        }
        view.byteLength = buffer.data.size() - view.byteOffset;
        view.target = a.target;
        // Vertex attributes must start and stride on 4-byte boundaries.
        if (a.target == TINYGLTF_TARGET_ARRAY_BUFFER && (view.byteLength / std::max<std::size_t>(a.count, 1)) % 4 != 0)
            return "accessor " + std::to_string(i) + " has vertex elements that are not a multiple of 4 bytes";
        if (view.byteLength == 0) {
            // glTF forbids empty buffer views: an empty accessor has none.
            tinygltf::Accessor acc;
            acc.bufferView = -1;
            acc.componentType = a.componentType;
            acc.type = TypeOf(a.components);
            acc.count = 0;
            m.accessors.push_back(acc);
            continue;
        }
        m.bufferViews.push_back(view);

        tinygltf::Accessor acc;
        acc.name = a.name;
        acc.bufferView = int(m.bufferViews.size()) - 1;
        acc.byteOffset = 0;
        acc.componentType = a.componentType;
        acc.normalized = a.normalized;
        acc.count = a.count;
        acc.type = TypeOf(a.components);
        if (a.minMax && a.count > 0) {
            acc.minValues.assign(a.components, std::numeric_limits<double>::infinity());
            acc.maxValues.assign(a.components, -std::numeric_limits<double>::infinity());
            for (std::size_t e = 0; e < a.count; ++e)
                for (int c = 0; c < a.components; ++c) {
                    const double v = floats ? double(a.f(e, c)) : double(a.i(e, c));
                    acc.minValues[c] = std::min(acc.minValues[c], v);
                    acc.maxValues[c] = std::max(acc.maxValues[c], v);
                }
        }
        m.accessors.push_back(acc);
    }
    if (!buffer.data.empty()) {
        while (buffer.data.size() % 4 != 0)
            buffer.data.push_back(0);
        m.buffers.push_back(std::move(buffer));
    }

    for (const Image& im : d.images) {
        tinygltf::Image out;
        out.name = im.name;
        out.uri = im.uri;
        out.mimeType = im.mimeType;
        if (!im.data.empty()) {
            // Embedded: a buffer view of the one buffer.
            if (m.buffers.empty())
                m.buffers.emplace_back();
            auto& data = m.buffers[0].data;
            tinygltf::BufferView view;
            view.buffer = 0;
            view.byteOffset = data.size();
            view.byteLength = im.data.size();
            data.insert(data.end(), im.data.begin(), im.data.end());
            while (data.size() % 4 != 0)
                data.push_back(0);
            m.bufferViews.push_back(view);
            out.bufferView = int(m.bufferViews.size()) - 1;
            out.uri.clear();
        }
        SetExtras(out.extras, im.extras);
        m.images.push_back(std::move(out));
    }
    for (const Texture& t : d.textures) {
        tinygltf::Texture out;
        out.name = t.name;
        out.source = t.source;
        if (t.ddsSource != -1) {
            tinygltf::Value::Object ext;
            ext["source"] = tinygltf::Value(t.ddsSource);
            out.extensions["MSFT_texture_dds"] = tinygltf::Value(std::move(ext));
        }
        SetExtras(out.extras, t.extras);
        m.textures.push_back(std::move(out));
    }
    for (const Material& mt : d.materials) {
        tinygltf::Material out;
        out.name = mt.name;
        out.pbrMetallicRoughness.baseColorFactor.assign(mt.baseColorFactor.begin(), mt.baseColorFactor.end());
        out.pbrMetallicRoughness.metallicFactor = mt.metallicFactor;
        out.pbrMetallicRoughness.roughnessFactor = mt.roughnessFactor;
        SetTextureInfo(out.pbrMetallicRoughness.baseColorTexture, mt.baseColorTexture);
        out.normalTexture.index = mt.normalTexture.index;
        out.normalTexture.texCoord = mt.normalTexture.texCoord;
        out.normalTexture.scale = mt.normalTexture.scale;
        SetTextureInfo(out.emissiveTexture, mt.emissiveTexture);
        out.emissiveFactor.assign(mt.emissiveFactor.begin(), mt.emissiveFactor.end());
        out.alphaMode = mt.alphaMode;
        out.alphaCutoff = mt.alphaCutoff;
        out.doubleSided = mt.doubleSided;
        SetExtras(out.extras, mt.extras);
        m.materials.push_back(std::move(out));
    }
    for (const MeshEntry& me : d.meshes) {
        tinygltf::Mesh out;
        out.name = me.name;
        SetExtras(out.extras, me.extras);
        for (const Primitive& p : me.primitives) {
            tinygltf::Primitive po;
            po.attributes = p.attributes;
            po.indices = p.indices;
            po.material = p.material;
            po.mode = p.mode;
            SetExtras(po.extras, p.extras);
            out.primitives.push_back(std::move(po));
        }
        m.meshes.push_back(std::move(out));
    }
    for (const Node& n : d.nodes) {
        tinygltf::Node out;
        out.name = n.name;
        out.children = n.children;
        out.mesh = n.mesh;
        out.skin = n.skin;
        if (n.hasMatrix) {
            out.matrix.assign(n.matrix.begin(), n.matrix.end());
        } else {
            if (n.translation != std::array<double, 3>{0, 0, 0})
                out.translation.assign(n.translation.begin(), n.translation.end());
            if (n.rotation != std::array<double, 4>{0, 0, 0, 1})
                out.rotation.assign(n.rotation.begin(), n.rotation.end());
            if (n.scale != std::array<double, 3>{1, 1, 1})
                out.scale.assign(n.scale.begin(), n.scale.end());
        }
        SetExtras(out.extras, n.extras);
        m.nodes.push_back(std::move(out));
    }
    for (const Skin& s : d.skins) {
        tinygltf::Skin out;
        out.name = s.name;
        out.joints = s.joints;
        out.inverseBindMatrices = s.inverseBindMatrices;
        out.skeleton = s.skeleton;
        SetExtras(out.extras, s.extras);
        m.skins.push_back(std::move(out));
    }
    for (const Animation& a : d.animations) {
        tinygltf::Animation out;
        out.name = a.name;
        SetExtras(out.extras, a.extras);
        for (const auto& s : a.samplers) {
            tinygltf::AnimationSampler so;
            so.input = s.input;
            so.output = s.output;
            so.interpolation = s.interpolation;
            out.samplers.push_back(so);
        }
        for (const auto& c : a.channels) {
            tinygltf::AnimationChannel co;
            co.sampler = c.sampler;
            co.target_node = c.node;
            co.target_path = c.path;
            out.channels.push_back(co);
        }
        m.animations.push_back(std::move(out));
    }
    tinygltf::Scene scene;
    scene.name = d.sceneName;
    scene.nodes = d.sceneNodes;
    SetExtras(scene.extras, d.sceneExtras);
    m.scenes.push_back(std::move(scene));
    m.defaultScene = 0;
    return {};
}

} // namespace

IoResult ReadGltfDocumentFromMemory(const std::vector<unsigned char>& bytes, const std::string& name,
                                    const std::filesystem::path& baseDir, Document& doc) {
    IoResult result;
    auto fail = [&](const std::string& problem, tarnwick::ErrorKind kind = tarnwick::ErrorKind::BadValue) {
        result.Fail(kind, name + ": " + problem, name);
        return result;
    };
    if (bytes.empty())
        return fail("the file is empty", tarnwick::ErrorKind::Truncated);
    if (bytes.size() > GltfLimits::kMaxFileBytes)
        return fail("the file is larger than the reader allows", tarnwick::ErrorKind::TooLarge);

    const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
    if (!binary) {
        std::size_t i = 0;
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            i = 3;
        while (i < bytes.size() && std::isspace(bytes[i]))
            ++i;
        if (i == bytes.size() || bytes[i] != '{')
            return fail("not a glTF file (neither glTF JSON nor a GLB container)", tarnwick::ErrorKind::BadSignature);
    }

    // The JSON (a .glb's first chunk) is checked for nesting before it is
    // parsed: the parser and every walk of its values recurse.
    const unsigned char* json = bytes.data();
    std::size_t jsonSize = bytes.size();
    if (binary) {
        std::uint32_t chunk = 0;
        if (bytes.size() >= 20)
            std::memcpy(&chunk, bytes.data() + 12, 4);
        json = bytes.data() + std::min<std::size_t>(20, bytes.size());
        jsonSize = std::min<std::size_t>(chunk, bytes.size() - std::min<std::size_t>(20, bytes.size()));
    }
    if (std::string refusal = JsonRefusal(JsonShapeOf(json, jsonSize), bytes.size()); !refusal.empty())
        return fail(refusal, tarnwick::ErrorKind::TooLarge);
    // What the file itself holds (its binary chunk, data: URIs) counts
    // against the buffer budget before any external file is read.
    if (bytes.size() > GltfLimits::kMaxBufferBytes)
        return fail("the scene's buffers and images would take more than the reader allows (" +
                        std::to_string(GltfLimits::kMaxBufferBytes) + " bytes)",
                    tarnwick::ErrorKind::TooLarge);

    tinygltf::TinyGLTF loader;
    loader.SetStoreOriginalJSONForExtrasAndExtensions(true);
    loader.SetImageLoader(KeepImageUndecoded, nullptr);
    ExternalFiles external;
    if (baseDir.empty()) {
        // Bytes without a folder: external buffers cannot be resolved.
        tinygltf::FsCallbacks callbacks{&tinygltf::FileExists, &tinygltf::ExpandFilePath, &RefuseExternalFile,
                                        &tinygltf::WriteWholeFile, nullptr};
        loader.SetFsCallbacks(callbacks);
    } else {
        std::error_code ec;
        external.folder = fs::canonical(baseDir, ec);
        if (ec)
            return fail("its folder " + baseDir.string() + " cannot be found", tarnwick::ErrorKind::CannotOpen);
        external.remaining = GltfLimits::kMaxBufferBytes - bytes.size();
        tinygltf::FsCallbacks callbacks{&ExternalFileExists, &NoExpansion, &ReadExternalFile, &tinygltf::WriteWholeFile,
                                        &external};
        loader.SetFsCallbacks(callbacks);
    }
    tinygltf::Model model;
    std::string err, warn;
    const std::string base = baseDir.empty() ? std::string() : baseDir.string();
    bool ok = false;
    try {
        if (binary)
            ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), unsigned(bytes.size()), base);
        else
            ok = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                            unsigned(bytes.size()), base);
    } catch (const std::exception& e) {
        ok = false;
        err = e.what();
    }
    if (!warn.empty())
        result.warnings.push_back(name + ": " + FirstLine(warn));
    if (!ok) {
        std::string problem = FirstLine(err);
        if (problem.empty())
            problem = "the file could not be read as glTF";
        return fail(problem, tarnwick::ErrorKind::Corrupt);
    }
    if (model.asset.version.rfind("2.", 0) != 0)
        return fail("glTF version \"" + model.asset.version + "\" is not 2.x", tarnwick::ErrorKind::BadVersion);
    try {
        const std::uint64_t externalBytes =
            baseDir.empty() ? 0 : (GltfLimits::kMaxBufferBytes - bytes.size()) - external.remaining;
        Reader reader(model, doc, bytes.size() + externalBytes);
        if (auto problem = reader.Run(); !problem.empty())
            return fail(problem);
    } catch (const std::bad_alloc&) {
        return fail("out of memory while decoding", tarnwick::ErrorKind::TooLarge);
    }
    return result;
}

IoResult ReadGltfDocument(const std::filesystem::path& file, Document& doc) {
    IoResult result;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        result.Fail(tarnwick::ErrorKind::CannotOpen,
                    file.string() + ": " + (fs::exists(file, ec) ? "not a regular file" : "no such file"),
                    file.string());
        return result;
    }
    const auto size = fs::file_size(file, ec);
    if (ec) {
        result.Fail(tarnwick::ErrorKind::SystemError, file.string() + ": " + ec.message(), file.string());
        return result;
    }
    if (size > GltfLimits::kMaxFileBytes) {
        result.Fail(tarnwick::ErrorKind::TooLarge, file.string() + ": the file is larger than the reader allows",
                    file.string());
        return result;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> bytes(size);
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) {
        result.Fail(tarnwick::ErrorKind::CannotOpen, file.string() + ": cannot be read", file.string());
        return result;
    }
    fs::path base = file.parent_path();
    if (base.empty())
        base = ".";
    return ReadGltfDocumentFromMemory(bytes, file.string(), base, doc);
}

namespace {

// An output stream's buffer that appends to a byte vector: the encoded file
// is made where it is kept, not in a string stream copied out twice.
class VectorSink : public std::streambuf {
public:
    explicit VectorSink(std::vector<unsigned char>& out) : out_(out) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        out_.insert(out_.end(), reinterpret_cast<const unsigned char*>(s),
                    reinterpret_cast<const unsigned char*>(s) + n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            out_.push_back(static_cast<unsigned char>(traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }

private:
    std::vector<unsigned char>& out_;
};

} // namespace

IoResult EncodeGltfDocument(const Document& doc, bool binary, std::vector<unsigned char>& out,
                            std::uint64_t memoryBase) {
    IoResult result;
    tinygltf::Model model;
    if (auto problem = BuildModel(doc, model); !problem.empty()) {
        result.error = problem;
        return result;
    }
    out.clear();
    if (binary && !model.buffers.empty())
        out.reserve(model.buffers[0].data.size() + (64u << 10));
    tinygltf::TinyGLTF writer;
    VectorSink sink(out);
    std::ostream stream(&sink);
    if (!writer.WriteGltfSceneToStream(&model, stream, !binary, binary) || !stream) {
        out.clear();
        result.error = "the glTF could not be encoded";
        return result;
    }
    // What this program could not read back is not written: the reader's
    // own check, on the bytes it would be given.
    const unsigned char* json = out.data();
    std::size_t jsonSize = out.size();
    if (binary && out.size() >= 20) {
        std::uint32_t chunk = 0;
        std::memcpy(&chunk, out.data() + 12, 4);
        json += 20;
        jsonSize = std::min<std::size_t>(chunk, out.size() - 20);
    }
    if (std::string refusal = JsonRefusal(JsonShapeOf(json, jsonSize), out.size(), memoryBase); !refusal.empty()) {
        const auto [member, values] = LargestJsonMember(json, jsonSize);
        result.error = "the scene would be written as glTF this program cannot read back: " + refusal + "; " +
                       std::to_string(values) + " of them in its \"" + member + "\"";
        result.failure = tarnwick::Error(tarnwick::ErrorKind::TooLarge, result.error);
        out.clear();
    }
    return result;
}

namespace {

bool WriteFileReplacing(const std::filesystem::path& file, const std::vector<unsigned char>& bytes, IoResult& result);

} // namespace

IoResult WriteGltfDocument(const Document& doc, const std::filesystem::path& file, bool binary) {
    std::vector<unsigned char> bytes;
    IoResult result;
    const bool beside =
        !binary && std::any_of(doc.images.begin(), doc.images.end(), [](const Image& im) { return !im.data.empty(); });
    if (beside) {
        // A .gltf keeps its images beside it, as files viewers and editors
        // open: FILE_STEM_IMAGE.png.
        Document copy = doc;
        std::set<std::string> used;
        for (Image& im : copy.images) {
            if (im.data.empty())
                continue;
            std::string stem = file.stem().string() + "_" + (im.name.empty() ? std::string("image") : im.name);
            for (char& c : stem)
                if (c == '/' || c == '\\' || c == ':' || (unsigned char)c < 0x20)
                    c = '_';
            std::string name = stem + ".png";
            for (int k = 2; used.count(name); ++k)
                name = stem + "_" + std::to_string(k) + ".png";
            used.insert(name);
            if (!WriteFileReplacing(file.parent_path() / name, im.data, result))
                return result;
            im.uri = EncodeUri(name);
            im.data.clear();
            im.mimeType.clear();
        }
        result = EncodeGltfDocument(copy, binary, bytes);
    } else {
        result = EncodeGltfDocument(doc, binary, bytes);
    }
    if (!result.ok()) {
        result.error = file.string() + ": " + result.error;
        return result;
    }
    WriteFileReplacing(file, bytes, result);
    return result;
}

namespace {

bool WriteFileReplacing(const std::filesystem::path& file, const std::vector<unsigned char>& bytes, IoResult& result) {
    const tarnwick::Error written = platform::WriteFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        result.error = written.Message();
        result.failure = written;
        return false;
    }
    return true;
}

} // namespace

std::string EncodeUri(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string DecodeUri(const std::string& uri) {
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size() && val(uri[i + 1]) >= 0 && val(uri[i + 2]) >= 0) {
            out += char(val(uri[i + 1]) * 16 + val(uri[i + 2]));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

} // namespace tarnwick::gltf
