/*
 * Checks a loaded glTF scene for what the game or the export would refuse, change or drop, and
 * returns a list of findings, each with the object, the problem, a way to mend it and whether it
 * stops the export. CheckScene builds a Checker for one run. Run walks the nodes first, then
 * compares packet names across the scene, then looks at materials. The order matters for
 * materials: the mesh pass collects the material indices in use, and the last pass skips the
 * others. The document is only read.
 */
#include "session/SceneCheck.h"
#include "format/NoCase.h"
#include "format/TextureNames.h"

#include "common/ToolSuffix.h"
#include "gltf/CodePage.h"
#include "gltf/GltfScene.h"
#include "gltf/SlotTextureName.h"
#include "format/NamedValue.h"
#include "format/NodeTags.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <map>
#include <set>

namespace tarnwick::app {

namespace {

using gltf::Document;
using gltf::Json;

// The index must be within the node list. An unnamed node is told by its position, so the fifth
// one reads "node 4 (no name)".
std::string NodeLabel(const Document& doc, std::size_t i) {
    const std::string& name = doc.nodes[i].name;
    return name.empty() ? "node " + std::to_string(i) + " (no name)" : "node '" + name + "'";
}

// Gives an empty string when the extras are no object, the key is missing or the value is not
// text. Callers therefore treat a missing tag, an empty one and a numeric one alike.
std::string StringExtra(const Json& extras, const char* key) {
    if (!extras.is_object())
        return {};
    auto it = extras.find(key);
    return it != extras.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Cuts at the last separator of either kind, so "maps\wood/oak.dds" gives "oak.dds". A name
// without a separator comes back whole, and one that ends in a separator becomes empty.
std::string BaseName(std::string s) {
    const auto slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    return s;
}

// Keeps a reference to the document and plain pointers to the texture finder and the name set, so
// all of them must outlive the checker. Either pointer may be null.
class Checker {
public:
    Checker(const Document& doc, TextureFinder* textures, const std::set<std::string>* provided)
        : doc_(doc), textures_(textures), provided_(provided) {}

    // Meant to be called once per checker: the findings are moved out at the end, while the set of
    // used materials stays filled.
    std::vector<CheckFinding> Run() {
        // The joints of every skin together, gathered before the node loop because a bone's name
        // is judged differently from other names. Negative entries are left out, since the cast to
        // an unsigned index would turn them into huge numbers.
        std::set<std::size_t> joints;
        for (const auto& skin : doc_.skins)
            for (int j : skin.joints)
                if (j >= 0)
                    joints.insert(std::size_t(j));
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            const auto& node = doc_.nodes[i];
            const std::string label = NodeLabel(doc_, i);
            // Bones keep their names in the skeleton, not in the model, but
            // the game's models refer to them by 32-character names.
            if (!joints.count(i))
                Name(label, node.name, "its name", "rename it");
            else if (gltf::Utf8ToCp1252(node.name).size() > kModelNameLength)
                Add(label,
                    "its bone name has more than " + std::to_string(kModelNameLength) +
                        " characters, which the game's models cannot refer to",
                    "rename the bone to " + std::to_string(kModelNameLength) + " characters or fewer");
            Transform(label, node);
            // A skelfile text wins over Skeleton. An empty or non-text skelfile counts as absent,
            // so Skeleton is then asked.
            const std::string skeleton = !StringExtra(node.extras, "skelfile").empty()
                                             ? StringExtra(node.extras, "skelfile")
                                             : StringExtra(node.extras, "Skeleton");
            if (!skeleton.empty())
                Name(label, skeleton, "its skeleton name", "use the game skeleton's name");
            // Nodes without a usable mesh stop here, with their name, transform and skeleton name
            // already checked. The negative test comes first because the cast would hide the sign.
            if (node.mesh < 0 || std::size_t(node.mesh) >= doc_.meshes.size())
                continue;
            // This check and the next are opposites and cannot both fire: here there is a skin
            // without a skeleton name, there a skeleton name and a skin role without a skin.
            if (node.skin >= 0 && skeleton.empty())
                Add(label, "is skinned but names no skeleton, so the game cannot bind it",
                    "add the custom property Skeleton with the game skeleton's name (e.g. P_HHM_skel)");
            if (node.skin < 0 && !skeleton.empty() && Lower(StringExtra(node.extras, "type")) == "skin")
                Add(label, "is a skinned mesh (SKIN) with no skin, so it goes to the game without bone weights",
                    "import the model again with its skeleton (tarnwick setup, or --skeleton), or bind the mesh to "
                    "the skeleton's bones");
            // A mesh shared by several nodes is checked again for each of them, so its findings
            // appear under each node's label, with the skin that node uses.
            Mesh(label, doc_.meshes[std::size_t(node.mesh)], node.skin);
            // An object-offset holder draws its parent's object: the
            // parent has the tags.
            std::size_t owner = i;
            // Nodes list their children but not their parent, so the parent is found by searching
            // all child lists. If no node lists this one, it stays its own owner. The mesh checked
            // is still the holder's.
            if (node.extras.is_object() && node.extras.contains(gltf::kOffsetOfKey))
                for (std::size_t p = 0; p < doc_.nodes.size(); ++p)
                    if (std::count(doc_.nodes[p].children.begin(), doc_.nodes[p].children.end(), int(i)))
                        owner = p;
            SeeThrough(NodeLabel(doc_, owner), doc_.nodes[owner], doc_.meshes[std::size_t(node.mesh)]);
        }
        // Runs after the node loop because it compares nodes with each other; its findings follow
        // those of the single nodes.
        PacketNames(joints);
        // Walking the document's materials and asking the set reports a shared material once, and
        // an out-of-range index that a primitive left in the set never matches.
        for (std::size_t m = 0; m < doc_.materials.size(); ++m)
            if (usedMaterials_.count(m))
                Material(doc_.materials[m]);
        return std::move(findings_);
    }

private:
    void Add(const std::string& node, std::string problem, std::string fix, bool stopsExport = false) {
        findings_.push_back({node, std::move(problem), std::move(fix), stopsExport});
    }

    // Nodes whose packets would share a name once an editor's ".001" suffix
    // is taken off (meshes, and helpers tagged or named as attachment
    // points): each of them is listed, with the others.
    void PacketNames(const std::set<std::size_t>& joints) {
        // Grouped by the name without its suffix, in lower case, so "Door.001" and "door" both
        // land under "door". Indices are kept so that the original spelling can be shown in the
        // findings.
        std::map<std::string, std::vector<std::size_t>> byName;
        for (std::size_t i = 0; i < doc_.nodes.size(); ++i) {
            const auto& node = doc_.nodes[i];
            const std::string lower = Lower(node.name);
            // Any non-empty type text makes a node without a mesh count as a helper, and so does a
            // name starting with hp_ in any case. Other empty nodes and joints are left out of the
            // comparison.
            const bool helper = !StringExtra(node.extras, "type").empty() || lower.rfind("hp_", 0) == 0;
            if (joints.count(i) || node.name.empty() || (node.mesh < 0 && !helper))
                continue;
            byName[Lower(common::WithoutToolSuffix(node.name))].push_back(i);
        }
        for (const auto& [name, nodes] : byName) {
            if (nodes.size() < 2)
                continue;
            // A group is reported only if taking off a suffix changed at least one of its names.
            // "Door" and "door" alone share a key but pass without a finding.
            bool stripped = false;
            for (std::size_t i : nodes)
                stripped = stripped || common::WithoutToolSuffix(doc_.nodes[i].name) != doc_.nodes[i].name;
            if (!stripped)
                continue;
            for (std::size_t i : nodes) {
                // Every node of the group gets its own finding that names the rest: of three
                // nodes, each lists the other two, as in 'Door', 'Door.002'.
                std::string others;
                for (std::size_t j : nodes)
                    if (j != i)
                        others += (others.empty() ? "'" : ", '") + doc_.nodes[j].name + "'";
                Add(NodeLabel(doc_, i),
                    "its packet is named '" + common::WithoutToolSuffix(doc_.nodes[i].name) +
                        "' (the game knows no .001 suffix), as the packet of " + others + " is",
                    "rename one of them");
            }
        }
    }

    // The material flags export gives the node: its UIFlag text, then each
    // material tag present (a number, or text holding one) setting or
    // clearing its bit.
    static std::uint32_t ExportFlags(const gltf::Node& node) {
        // The order gives the single tags the last word: the UIFlag text sets the starting bits,
        // then each tag present switches its own bit on or off. An absent tag leaves its bit as
        // the text had it.
        std::uint32_t flags = 0;
        const std::string ui = StringExtra(node.extras, NWN2::Tags::UIFlag);
        if (!ui.empty())
            flags = TextToFlags(ui, NWN2::MaterialFlagNames);
        for (const auto& tag : NWN2::Tags::MaterialTags) {
            if (!node.extras.is_object() || !node.extras.contains(tag.key))
                continue;
            // The key is known to exist from the test above, which this read needs: indexing a
            // constant JSON object with a missing key is not allowed.
            const Json& v = node.extras[tag.key];
            // Stays 0 for null, lists and objects, so such a tag clears its bit. Fractions are
            // cut, so 0.5 also counts as 0, and text that does not start with a number, such as
            // "yes", reads as 0.
            long long n = 0;
            if (v.is_number())
                n = v.get<long long>();
            else if (v.is_boolean())
                n = v.get<bool>();
            else if (v.is_string())
                n = std::atoll(v.get<std::string>().c_str());
            flags = n != 0 ? flags | tag.bit : flags & ~tag.bit;
        }
        return flags;
    }

    // A material the scene draws cut out (alpha mode MASK, Blender's Alpha
    // Clip) or see-through (BLEND) on a mesh whose tags give the game no
    // transparency: the game draws it opaque. Walk and collision meshes,
    // whose materials are see-through only for viewers, are left out.
    void SeeThrough(const std::string& label, const gltf::Node& node, const gltf::MeshEntry& mesh) {
        const std::string role = Lower(StringExtra(node.extras, "type"));
        const std::string lower = Lower(node.name);
        // The length is compared first because the subtraction is unsigned and would wrap around
        // for a name shorter than the tail.
        auto endsWith = [&](const char* tail) {
            const std::size_t n = std::strlen(tail);
            return lower.size() >= n && lower.compare(lower.size() - n, n, tail) == 0;
        };
        if (role == "walk" || role == "col2" || role == "col3" || endsWith("_w") || endsWith("_c2") || endsWith("_c3"))
            return;
        // The flags as reading gives them, which tags the node from an
        // alpha mode changed in an editor or, without a tag of its own, from
        // its materials.
        std::uint32_t flags = ExportFlags(node);
        const gltf::AlphaTags tags = gltf::AlphaTagsFromMaterials(doc_, node, mesh);
        // An unset value leaves the flag as the tags gave it; a set one overrides it in either
        // direction, so a false here clears a bit that the node's own tag had set.
        if (tags.trans)
            flags = *tags.trans ? flags | NWN2::MF_AlphaTest : flags & ~std::uint32_t(NWN2::MF_AlphaTest);
        if (tags.alphaBlend)
            flags = *tags.alphaBlend ? flags | NWN2::MF_AlphaBlend : flags & ~std::uint32_t(NWN2::MF_AlphaBlend);
        // Materials already looked at for this node. The insert stands last in the test, so only
        // valid indices enter, and several primitives with one material give one finding at most.
        std::set<int> told;
        for (const auto& p : mesh.primitives) {
            if (p.material < 0 || std::size_t(p.material) >= doc_.materials.size() || !told.insert(p.material).second)
                continue;
            const gltf::Material& m = doc_.materials[std::size_t(p.material)];
            // The presence of either key is enough to skip the material, whatever its value.
            if (m.extras.is_object() && (m.extras.contains("viewOnly") || m.extras.contains("opacity")))
                continue;
            // Either alpha test or alpha blend satisfies a MASK material. BLEND also accepts
            // additive blending, so a node with only the additive flag passes for BLEND but is
            // reported for MASK.
            if (m.alphaMode == "MASK" && !(flags & (NWN2::MF_AlphaTest | NWN2::MF_AlphaBlend)))
                Add(label,
                    "its material '" + m.name +
                        "' is cut out by its texture's alpha in the scene (alpha mode MASK, Blender's Alpha Clip), "
                        "but the node is not tagged trans, so the game draws it opaque",
                    "set the custom property trans to 1 (in Blender: Object Properties > Custom Properties)");
            else if (m.alphaMode == "BLEND" &&
                     !(flags & (NWN2::MF_AlphaTest | NWN2::MF_AlphaBlend | NWN2::MF_AdditiveBlend)))
                Add(label,
                    "its material '" + m.name +
                        "' is see-through in the scene (alpha mode BLEND), but the node is not tagged alphablend, "
                        "so the game draws it opaque",
                    "set the custom property alphablend to 1 (or trans to 1 for a cut-out)");
        }
    }

    // A name the model stores in a 32-character field, in the game's code page.
    void Name(const std::string& label, const std::string& utf8, const char* what, const char* fix) {
        // Set by the conversion when a character has no place in the code page. This and the
        // length are tested separately, so one name can give two findings.
        bool lossy = false;
        const std::string bytes = gltf::Utf8ToCp1252(utf8, &lossy);
        if (lossy)
            Add(label,
                std::string(what) + " '" + utf8 +
                    "' has characters the game's code page (Windows-1252) cannot hold; they become '?'",
                std::string(fix) + " with Western European letters only");
        // Length is counted after conversion, where each character takes one byte: "é" counts as 1
        // here though it is two bytes in UTF-8. That also lets the cut below fall between
        // characters, before the rest is turned back to UTF-8 for the message.
        if (bytes.size() > kModelNameLength)
            Add(label,
                std::string(what) + " has " + std::to_string(bytes.size()) + " characters; the game keeps " +
                    std::to_string(kModelNameLength) + ", so it becomes '" +
                    gltf::Cp1252ToUtf8(bytes.substr(0, kModelNameLength)) + "'",
                std::string(fix) + " to " + std::to_string(kModelNameLength) + " characters or fewer");
    }

    // The matrix is looked at only when the node has one; the separate parts are looked at in
    // either case. However many values are bad, the node gets one finding, and it stops the
    // export.
    void Transform(const std::string& label, const gltf::Node& node) {
        bool finite = true;
        if (node.hasMatrix)
            for (double v : node.matrix)
                finite = finite && std::isfinite(v);
        for (double v : node.translation)
            finite = finite && std::isfinite(v);
        for (double v : node.rotation)
            finite = finite && std::isfinite(v);
        for (double v : node.scale)
            finite = finite && std::isfinite(v);
        if (!finite)
            Add(label, "its transform holds values that are not numbers (NaN or infinity)",
                "reset its location, rotation and scale", true);
    }

    // The game bone index export gives each joint of a skin: the joint's
    // MDBBoneIndex; with none on any joint, its place in the skin (a
    // joint without one among joints with one is written as bone 0).
    std::vector<long long> GameBoneIndices(const gltf::Skin& skin) const {
        // One entry per joint, in skin order, so that a vertex's joint number can index it
        // directly. With three joints of which only the second is tagged 7, the result is 0, 7, 0;
        // with no tags it is 0, 1, 2.
        std::vector<long long> out(skin.joints.size(), 0);
        bool tagged = false;
        for (std::size_t j = 0; j < skin.joints.size(); ++j) {
            const int node = skin.joints[j];
            if (node < 0 || std::size_t(node) >= doc_.nodes.size())
                continue;
            const Json& x = doc_.nodes[std::size_t(node)].extras;
            if (!x.is_object())
                continue;
            auto it = x.find(NWN2::Tags::MDBBoneIndex);
            if (it != x.end() && it->is_number()) {
                out[j] = it->get<long long>();
                tagged = true;
            }
        }
        if (!tagged)
            for (std::size_t j = 0; j < out.size(); ++j)
                out[j] = static_cast<long long>(j);
        return out;
    }

    // Null covers both a missing attribute and an index outside the accessor list, so callers need
    // one test. The pointer leads into the document and is not owned.
    const gltf::Accessor* AccessorOf(const gltf::Primitive& p, const char* attribute) const {
        auto it = p.attributes.find(attribute);
        if (it == p.attributes.end() || it->second < 0 || std::size_t(it->second) >= doc_.accessors.size())
            return nullptr;
        return &doc_.accessors[std::size_t(it->second)];
    }

    // Counts over all primitives first and reports afterwards, so each kind of problem gives one
    // finding for the mesh with a total. A skin index out of range is treated as no skin, which
    // leaves out the weight checks.
    void Mesh(const std::string& label, const gltf::MeshEntry& mesh, int skinIndex) {
        const gltf::Skin* skin = skinIndex >= 0 && std::size_t(skinIndex) < doc_.skins.size()
                                     ? &doc_.skins[std::size_t(skinIndex)]
                                     : nullptr;
        // Primitives with the same material are added up, because the limit below applies to the
        // sum: two of 3000 and 4000 vertices count as one part of 7000. Primitives without a
        // material share a negative key.
        std::map<int, std::size_t> verticesByMaterial;
        std::size_t overInfluenced = 0, mostInfluences = 0, badBones = 0, weighted = 0, vertices = 0;
        std::uint32_t worstBone = 0;
        // What export refuses or mends in the weights: game bone indices a
        // vertex's byte cannot name, negative weights (written as 0), kept
        // weights that do not sum to 1 (scaled), vertices with no weight.
        const std::vector<long long> gameIndex = skin ? GameBoneIndices(*skin) : std::vector<long long>();
        std::size_t overIndexed = 0, negativeWeights = 0, offSum = 0, unweighted = 0;
        long long worstIndex = 0;
        // Holds attribute names rather than counts, so a broken POSITION in several primitives is
        // told once.
        std::set<std::string> nonFinite;
        for (const auto& p : mesh.primitives) {
            // Must stay ahead of the skip for unskinned meshes below, or their materials would
            // never be checked.
            if (p.material >= 0)
                usedMaterials_.insert(std::size_t(p.material));
            if (const auto* pos = AccessorOf(p, "POSITION"))
                verticesByMaterial[p.material] += pos->count;
            for (const auto& [attribute, index] : p.attributes) {
                if (index < 0 || std::size_t(index) >= doc_.accessors.size())
                    continue;
                for (float v : doc_.accessors[std::size_t(index)].floats)
                    if (!std::isfinite(v)) {
                        nonFinite.insert(attribute);
                        break;
                    }
            }
            if (!skin)
                continue;
            // Influences: every JOINTS_n/WEIGHTS_n pair, weights above 0.
            std::vector<std::pair<const gltf::Accessor*, const gltf::Accessor*>> sets;
            // Sets are taken from 0 upwards until either half of a pair is missing, so a JOINTS_2
            // without a JOINTS_1 is not reached.
            for (int n = 0;; ++n) {
                const auto* j = AccessorOf(p, ("JOINTS_" + std::to_string(n)).c_str());
                const auto* w = AccessorOf(p, ("WEIGHTS_" + std::to_string(n)).c_str());
                if (!j || !w)
                    break;
                sets.emplace_back(j, w);
            }
            // Without any pair this is 0 and the vertex loop does not run. Such vertices still
            // count in the total, which the check for a skin without any weights needs.
            const std::size_t count = sets.empty() ? 0 : sets.front().first->count;
            if (const auto* pos = AccessorOf(p, "POSITION"))
                vertices += pos->count;
            for (std::size_t v = 0; v < count; ++v) {
                std::size_t influences = 0;
                float sum = 0;
                bool negative = false;
                for (const auto& [j, w] : sets) {
                    // A later set may be shorter than the first, so each is tested for every
                    // vertex. With 4 components, reading vertex 2 needs at least 12 stored
                    // integers.
                    if (v >= j->count || v >= w->count || j->ints.size() < (v + 1) * std::size_t(j->components))
                        continue;
                    for (int c = 0; c < j->components && c < w->components; ++c) {
                        const float weight = w->isFloat() ? w->f(v, c) : float(w->i(v, c));
                        if (weight < 0)
                            negative = true;
                        // Written as a negated comparison so that NaN is skipped too, since any
                        // comparison with it is false. Zero and negative weights do not count as
                        // influences.
                        if (!(weight > 0))
                            continue;
                        ++influences;
                        sum += weight;
                        const std::uint32_t bone = j->i(v, c);
                        // This test must come before the game index is looked up, because that
                        // list has exactly one entry per joint and a larger number would read past
                        // its end.
                        if (bone >= skin->joints.size()) {
                            ++badBones;
                            worstBone = std::max(worstBone, bone);
                        } else if (const long long game = gameIndex[bone]; game < 0 || game > NWN2::kMaxSkinBoneIndex) {
                            ++overIndexed;
                            worstIndex = std::max(worstIndex, game);
                        }
                    }
                }
                weighted += influences > 0 ? 1 : 0;
                negativeWeights += negative ? 1 : 0;
                // Sums are judged only when no influence will be dropped, since keeping the
                // largest ones changes the sum. The margin absorbs rounding: 1.0005 passes, 1.002
                // is counted, and a sum below 1 is not counted here.
                if (influences == 0)
                    ++unweighted;
                else if (influences <= kMaxInfluences && sum > 1.0f + 1e-3f)
                    ++offSum;
                if (influences > kMaxInfluences) {
                    ++overInfluenced;
                    mostInfluences = std::max(mostInfluences, influences);
                }
            }
        }
        // This and the finding for some unweighted vertices further down exclude each other: one
        // needs no weighted vertex at all, the other at least one.
        if (skin && vertices > 0 && weighted == 0)
            Add(label, "is skinned, but none of its vertices has a bone weight, so it goes to the game without any",
                "paint its weights (vertex groups) or bind it to the skeleton again");
        for (const auto& attribute : nonFinite)
            Add(label, "its " + attribute + " values include some that are not numbers (NaN or infinity)",
                "fix or delete the broken vertices", true);
        if (overInfluenced)
            Add(label,
                std::to_string(overInfluenced) + " vertices have more than " + std::to_string(kMaxInfluences) +
                    " bone influences (up to " + std::to_string(mostInfluences) + "); the game keeps " +
                    std::to_string(kMaxInfluences) + " and the model gets the " + std::to_string(kMaxInfluences) +
                    " largest",
                "limit the influences to " + std::to_string(kMaxInfluences) +
                    " per vertex (in Blender: Weights > Limit Total)");
        if (badBones)
            Add(label,
                std::to_string(badBones) + " bone influences name bone " + std::to_string(worstBone) +
                    " or another beyond the skeleton's " + std::to_string(skin ? skin->joints.size() : 0) + " bones",
                "bind the mesh again to the skeleton's bones");
        // Indices start at 0, so the highest index plus one is the number of bones that fit, which
        // is the figure given in the advice.
        if (overIndexed)
            Add(label,
                std::to_string(overIndexed) + " bone influences name bone index " + std::to_string(worstIndex) +
                    " or another past " + std::to_string(NWN2::kMaxSkinBoneIndex) +
                    ", which a model's skinned vertex cannot name; export refuses the mesh",
                "bind the mesh to at most " + std::to_string(NWN2::kMaxSkinBoneIndex + 1) +
                    " bones numbered from 0 (custom property MDBBoneIndex), or split it",
                true);
        if (negativeWeights)
            Add(label,
                std::to_string(negativeWeights) + " vertices have negative bone weights; export writes them as 0",
                "normalise the weights (in Blender: Weights > Normalize All)");
        if (offSum)
            Add(label,
                std::to_string(offSum) + " vertices have bone weights that sum to more than 1; export scales them to 1",
                "normalise the weights (in Blender: Weights > Normalize All)");
        if (skin && weighted > 0 && unweighted > 0)
            Add(label,
                std::to_string(unweighted) +
                    " vertices have no bone weight; the game does not move them with the skeleton",
                "assign them to a bone");
        for (const auto& [material, count] : verticesByMaterial)
            if (count > kMaxModelVertices) {
                // Left empty for primitives without a material or with an index outside the list,
                // so the message then speaks of the part alone.
                std::string part = material >= 0 && std::size_t(material) < doc_.materials.size()
                                       ? " with material '" + doc_.materials[std::size_t(material)].name + "'"
                                       : "";
                Add(label,
                    "its part" + part + " has " + std::to_string(count) + " vertices; a model's mesh holds at most " +
                        std::to_string(kMaxModelVertices),
                    "split it into meshes of at most " + std::to_string(kMaxModelVertices) + " vertices", true);
            }
    }

    // The game's name of a material's texture, as the scene gives it.
    std::string TextureName(const gltf::TextureRef& ref, const Json& extras, const char* key) const {
        // The name is sought in the image, then in the texture entry, and last in the material's
        // extras under the slot's key. The first non-empty one wins, and those from the texture go
        // through the conversion to a game name.
        if (ref.index >= 0 && std::size_t(ref.index) < doc_.textures.size()) {
            const auto& t = doc_.textures[std::size_t(ref.index)];
            const int image = t.source >= 0 ? t.source : t.ddsSource;
            std::string name;
            if (image >= 0 && std::size_t(image) < doc_.images.size()) {
                const auto& im = doc_.images[std::size_t(image)];
                // An embedded image's data URI holds the image itself, not a path, so it yields no
                // name and the texture's own name is tried next.
                name = !im.name.empty() ? im.name : (im.uri.rfind("data:", 0) == 0 ? "" : BaseName(im.uri));
            }
            if (name.empty())
                name = t.name;
            if (!name.empty())
                return gltf::SlotTextureName(TextureGameName(BaseName(name)), extras, key);
        }
        return StringExtra(extras, key);
    }

    void Material(const gltf::Material& m) {
        const std::string label = "material '" + m.name + "'";
        // Pairs each texture reference with the extras key that can name it. The tint map has no
        // reference in the material, so its pointer is null and an empty reference is passed in
        // its place.
        struct Slot {
            const gltf::TextureRef* ref;
            const char* key;
        } slots[] = {{&m.baseColorTexture, "diffuseMap"},
                     {&m.normalTexture, "normalMap"},
                     {&m.emissiveTexture, "glowMap"},
                     {nullptr, "tintMap"}};
        static const gltf::TextureRef none;
        for (const auto& slot : slots) {
            const std::string name = TextureName(slot.ref ? *slot.ref : none, m.extras, slot.key);
            if (name.empty())
                continue;
            // The text built for the call is a temporary, which lives until the call returns; Name
            // copies from it into the findings and must not keep the pointer.
            Name(label, name, ("its texture " + name).c_str(), "rename the texture");
            // The tests run from left to right: without a finder nothing is looked up, and a name
            // in the provided set is accepted without asking it. That set is matched with exact
            // case.
            if (textures_ && !(provided_ && provided_->count(name)) && !textures_->Find(name))
                Add(label,
                    "its texture '" + name +
                        "' is neither beside the scene nor in the game's textures, so the game "
                        "shows none",
                    "put " + name + ".dds in your override folder, or name a texture the game has");
        }
    }

    const Document& doc_;
    TextureFinder* textures_;
    const std::set<std::string>* provided_;
    // Filled by Mesh as it meets primitives and read by Run afterwards. It may hold indices beyond
    // the material list.
    std::set<std::size_t> usedMaterials_;
    std::vector<CheckFinding> findings_;
};

} // namespace

// Passing no finder is how the texture lookup is switched off; the names are still checked for
// length and characters. The findings are returned by value, so nothing refers to the temporary
// checker afterwards.
std::vector<CheckFinding> CheckScene(const gltf::Document& doc, TextureFinder* textures, bool checkTextures,
                                     const std::set<std::string>* provided) {
    return Checker(doc, checkTextures ? textures : nullptr, provided).Run();
}

} // namespace tarnwick::app
