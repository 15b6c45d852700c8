/*
 * Reduces each corner to a key of 15 floats, hashes the key's bits, and uses both to find or
 * append its vertex in a group.
 */
#include "export/VertexWeld.h"

#include <cstring>

VertexKey VertexKey::Of(const ExportVertex& v) {
    VertexKey key{{v.position.x, v.position.y, v.position.z, v.normal.x, v.normal.y, v.normal.z, v.uvw.x, v.uvw.y,
                   v.uvw.z, v.tangent.x, v.tangent.y, v.tangent.z, v.binormal.x, v.binormal.y, v.binormal.z}};
    // -0 and +0 are the same key: they compare equal, and the hash needs
    // equal keys to have equal bits.
    for (float& f : key.c)
        if (f == 0.0f)
            f = 0.0f;
    return key;
}

std::size_t VertexKeyHash::operator()(const VertexKey& key) const {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (float f : key.c) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 0x100000001B3ull;
        // The multiply only carries differences upwards; this shift feeds high bits back into the
        // low ones.
        h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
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
    // A NaN key never compares equal, so indexing it would add an entry no lookup could match.
    if (key.HasNaN()) {
        vertices.push_back(v);
        return next;
    }
    // With 5 vertices stored, a new key gets 5 and must be appended at once; a repeat returns its
    // earlier number, keeping the first corner's source.
    const auto [found, inserted] = index.Insert(key, next);
    if (inserted)
        vertices.push_back(v);
    return found;
}
