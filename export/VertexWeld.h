// Welding of face corners into packet vertices. A host mesh has one position
// per vertex but one normal and one texture coordinate per face corner; a
// packet vertex has exactly one of each. Corners whose (position, normal,
// uvw) are equal in all nine floats (exact comparison, +0 equal to -0) become
// one packet vertex; vertices are numbered in order of first use. Where the
// scene's tangent frames are exported, the tangent and the binormal must be
// equal too (they are zero otherwise).
//
// The lookup is a flat hash index keyed by the floats (compared as
// floats: -0 and +0 are one key), so a mesh of F faces costs O(F) on average; the
// vertices are numbered in the order they are first met, whatever the
// index's order. A corner holding a NaN equals no other corner and
// always makes a vertex of its own.
#pragma once

#include "export/ExportMath.h"
#include "format/MDBLimits.h"
#include "host/FlatIndex.h"

#include <cstdint>
#include <map>
#include <vector>

// One candidate packet vertex.
struct ExportVertex {
    std::int32_t source = -1; // host vertex it came from
    Float3 position;          // object space of the node
    Float3 normal;            // object space
    Float3 uvw;               // texture coordinate after the texture's UV transform
    Float3 tangent;           // object space; zero unless the scene's tangent frames are exported
    Float3 binormal;          // likewise
};

// A packet face: three 16-bit vertex indices.
struct ExportFace {
    std::uint16_t v[3] = {0, 0, 0};
};

// The floats of a vertex: position x, y, z, then normal, uvw, tangent and
// binormal; equal when every component compares equal.
struct VertexKey {
    static constexpr int kCount = 15;
    float c[kCount];
    static VertexKey Of(const ExportVertex& v);
    bool HasNaN() const;
    bool operator==(const VertexKey& other) const {
        for (int i = 0; i < kCount; ++i)
            if (c[i] != other.c[i])
                return false;
        return true;
    }
};

// Of a key without NaN whose zeros are +0 (as VertexKey::Of makes them):
// equal keys have equal bits.
struct VertexKeyHash {
    std::size_t operator()(const VertexKey& key) const;
};

// One future packet: its vertices (a vertex's place is its packet index), its
// faces, and the index that finds an existing identical vertex.
struct VertexGroup {
    std::vector<ExportVertex> vertices;
    std::vector<ExportFace> faces;
    FlatIndex<VertexKey, std::uint32_t, VertexKeyHash> index;

    // The packet index of a vertex equal to v, appending v when there is none.
    // Indices past 65,535 are still counted (the packet's vertex limit is
    // checked once the group is complete).
    std::uint32_t AddVertex(const ExportVertex& v);
};

// Material id -> group, in ascending id order (the order of the packets and
// of the letters in their names).
using VertexGroups = std::map<std::int32_t, VertexGroup>;

using NWN2::kMaxPacketVertices;
