// The transparency tags a mesh node takes from its materials' alpha modes
// when a scene is read (GltfScene.h).
#include "gltf/GltfScene.h"

#include "format/NoCase.h"
#include "format/NodeTags.h"

#include <set>

namespace tarnwick::gltf {

namespace {

bool SeeThroughForViewers(const Node& node) {
    std::string role;
    if (node.extras.is_object())
        for (auto it = node.extras.begin(); it != node.extras.end(); ++it)
            if (EqualNoCase(it.key(), NWN2::Tags::Type) && it->is_string())
                role = Lower(it->get<std::string>());
    if (role == "walk" || role == "col2" || role == "col3")
        return true;
    for (const char* tail : {"_w", "_c2", "_c3"})
        if (EndsWithNoCase(node.name, tail))
            return true;
    return false;
}

} // namespace

AlphaTags AlphaTagsFromMaterials(const Document& doc, const Node& node, const MeshEntry& mesh) {
    AlphaTags out;
    if (SeeThroughForViewers(node))
        return out;
    const bool untagged = TagsFromAlphaModes(doc, node.extras);
    // In a scene whose materials say the mode written, a material without
    // a record was made in the editor: it tags the node as a change from
    // opaque does.
    const bool recorded = doc.sceneExtras.is_object() && doc.sceneExtras.contains(kWrittenAlphaModeKey);
    // Materials whose mode is not the one written: what they are now and
    // were then; materials as written: what they are.
    bool nowMask = false, nowBlend = false, wasMask = false, wasBlend = false;
    bool keptMask = false, keptBlend = false;
    std::set<int> seen;
    for (const Primitive& p : mesh.primitives) {
        if (p.material < 0 || std::size_t(p.material) >= doc.materials.size() || !seen.insert(p.material).second)
            continue;
        const Material& m = doc.materials[std::size_t(p.material)];
        const bool object = m.extras.is_object();
        if (object && m.extras.contains("viewOnly"))
            continue;
        const auto written = object ? m.extras.find(kWrittenAlphaModeKey) : m.extras.end();
        if (object && written != m.extras.end() && written->is_string()) {
            const std::string was = written->get<std::string>();
            if (was == m.alphaMode) {
                keptMask = keptMask || m.alphaMode == "MASK";
                keptBlend = keptBlend || m.alphaMode == "BLEND";
            } else {
                nowMask = nowMask || m.alphaMode == "MASK";
                nowBlend = nowBlend || m.alphaMode == "BLEND";
                wasMask = wasMask || was == "MASK";
                wasBlend = wasBlend || was == "BLEND";
            }
        } else if ((untagged || recorded) && !(object && m.extras.contains("opacity"))) {
            nowMask = nowMask || m.alphaMode == "MASK";
            nowBlend = nowBlend || m.alphaMode == "BLEND";
        }
    }
    if (nowMask)
        out.trans = true;
    else if (wasMask && !keptMask)
        out.trans = false;
    if (nowBlend)
        out.alphaBlend = true;
    else if (wasBlend && !keptBlend)
        out.alphaBlend = false;
    return out;
}

} // namespace tarnwick::gltf
