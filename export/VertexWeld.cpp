#include "export/VertexWeld.h"

VertexKey VertexKey::Of(const ExportVertex& v) {
    VertexKey key{
        {v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uvw.x, v.uvw.y, v.uvw.z}};
    // -0 and +0 are the same key (they compare equal, but keep the index's
    // order a clean total order anyway).
    for (float& f : key.c)
        if (f == 0.0f)
            f = 0.0f;
    return key;
}

bool VertexKey::HasNaN() const {
    for (float f : c)
        if (f != f)
            return true;
    return false;
}

std::uint32_t VertexGroup::AddVertex(const ExportVertex& v) {
    const VertexKey key = VertexKey::Of(v);
    const auto next = static_cast<std::uint32_t>(vertices.size());
    if (key.HasNaN()) {
        vertices.push_back(v);
        return next;
    }
    auto [it, inserted] = index.try_emplace(key, next);
    if (inserted)
        vertices.push_back(v);
    return it->second;
}
