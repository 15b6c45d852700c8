// Vertex weld by distance with a spatial hash.
//
// Vertices go into cubic cells of the threshold's size; a vertex can only be
// within the threshold of vertices in its own or the 26 neighbouring cells,
// so each vertex is compared with a handful of others (expected linear time
// for any mesh whose vertices are not piled into a few cells). Vertices
// within the threshold of each other are joined (transitively) into groups;
// each group becomes one vertex at the group's average position, numbered
// by its lowest member. Exact duplicates are folded on arrival; a dense
// cluster of distinct points closer than the threshold costs the square of
// its size.
#include "host/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <unordered_map>

namespace {
struct CellKey {
    std::int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
    std::size_t operator()(const CellKey& k) const
    {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

std::int64_t CellOf(float v, double inv)
{
    // Far-away coordinates share the outermost cells (they are compared by
    // distance anyway, so this costs time, never correctness).
    double c = std::floor(static_cast<double>(v) * inv);
    const double lim = 4.0e18;
    if (c > lim) c = lim;
    if (c < -lim) c = -lim;
    return static_cast<std::int64_t>(c);
}

int FindRoot(std::vector<int>& p, int x)
{
    while (p[static_cast<std::size_t>(x)] != x) {
        p[static_cast<std::size_t>(x)] = p[static_cast<std::size_t>(p[static_cast<std::size_t>(x)])];
        x = p[static_cast<std::size_t>(x)];
    }
    return x;
}
}  // namespace

BOOL MeshDelta::WeldByThreshold(Mesh& m, const BitArray& vset, float thresh)
{
    const int nv = m.getNumVerts();
    numVerts_ = nv;
    remap_.resize(static_cast<std::size_t>(nv));
    std::iota(remap_.begin(), remap_.end(), 0);
    targets_.clear();
    if (nv == 0 || !(thresh >= 0.0f) || !std::isfinite(thresh)) return FALSE;

    auto inSet = [&](int i) { return vset.GetSize() == 0 ? true : vset[i] != 0; };
    const double cell = thresh > 0.0f ? static_cast<double>(thresh) : 1.0;
    const double inv = 1.0 / cell;
    const double t2 = static_cast<double>(thresh) * static_cast<double>(thresh);

    std::unordered_map<CellKey, std::vector<int>, CellHash> grid;
    grid.reserve(static_cast<std::size_t>(nv));
    std::vector<int> parent(static_cast<std::size_t>(nv));
    std::iota(parent.begin(), parent.end(), 0);
    bool any = false;
    for (int i = 0; i < nv; ++i) {
        if (!inSet(i)) continue;
        const Point3& p = m.verts[static_cast<std::size_t>(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        CellKey k{CellOf(p.x, inv), CellOf(p.y, inv), CellOf(p.z, inv)};
        // An exact copy of a vertex already in the grid joins it and stays
        // out of the grid (anything near it is near the original), so piles
        // of duplicates cost no more than one vertex.
        if (auto own = grid.find(k); own != grid.end()) {
            int dup = -1;
            for (int j : own->second)
                if (m.verts[static_cast<std::size_t>(j)] == p) { dup = j; break; }
            if (dup >= 0) {
                int a = FindRoot(parent, i), b = FindRoot(parent, dup);
                if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
                any = true;
                continue;
            }
        }
        // With a zero threshold only exact equals weld: one cell suffices.
        const int reach = thresh > 0.0f ? 1 : 0;
        for (int dx = -reach; dx <= reach; ++dx)
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dz = -reach; dz <= reach; ++dz) {
                    auto it = grid.find(CellKey{k.x + dx, k.y + dy, k.z + dz});
                    if (it == grid.end()) continue;
                    for (int j : it->second) {
                        const Point3& q = m.verts[static_cast<std::size_t>(j)];
                        double ddx = static_cast<double>(p.x) - q.x, ddy = static_cast<double>(p.y) - q.y,
                               ddz = static_cast<double>(p.z) - q.z;
                        if (ddx * ddx + ddy * ddy + ddz * ddz <= t2) {
                            int a = FindRoot(parent, i), b = FindRoot(parent, j);
                            if (a != b) {
                                parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
                                any = true;
                            }
                        }
                    }
                }
        grid[k].push_back(i);
    }
    if (!any) return FALSE;

    // Group averages (in double), indexed by the group's lowest member.
    std::vector<double> sum(static_cast<std::size_t>(nv) * 3, 0.0);
    std::vector<int> count(static_cast<std::size_t>(nv), 0);
    for (int i = 0; i < nv; ++i) {
        int r = FindRoot(parent, i);
        remap_[static_cast<std::size_t>(i)] = r;
        const Point3& p = m.verts[static_cast<std::size_t>(i)];
        sum[static_cast<std::size_t>(r) * 3 + 0] += p.x;
        sum[static_cast<std::size_t>(r) * 3 + 1] += p.y;
        sum[static_cast<std::size_t>(r) * 3 + 2] += p.z;
        ++count[static_cast<std::size_t>(r)];
    }
    targets_.resize(static_cast<std::size_t>(nv));
    for (int i = 0; i < nv; ++i) {
        if (count[static_cast<std::size_t>(i)] == 0) continue;
        double c = count[static_cast<std::size_t>(i)];
        targets_[static_cast<std::size_t>(i)] =
            count[static_cast<std::size_t>(i)] == 1
                ? m.verts[static_cast<std::size_t>(i)]
                : Point3(static_cast<float>(sum[static_cast<std::size_t>(i) * 3] / c),
                         static_cast<float>(sum[static_cast<std::size_t>(i) * 3 + 1] / c),
                         static_cast<float>(sum[static_cast<std::size_t>(i) * 3 + 2] / c));
    }
    return TRUE;
}

void MeshDelta::Apply(Mesh& m)
{
    const int nv = m.getNumVerts();
    if (remap_.empty() || static_cast<int>(remap_.size()) != nv || targets_.empty()) return;
    bool any = false;
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] != i) any = true;
    if (!any) return;
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] == i) m.verts[static_cast<std::size_t>(i)] = targets_[static_cast<std::size_t>(i)];
    for (Face& f : m.faces)
        for (DWORD& v : f.v)
            if (v < static_cast<DWORD>(nv)) v = static_cast<DWORD>(remap_[v]);
    m.RemoveDegenerateFaces();
    // Remove the welded-away vertices; faces no longer name them.
    BitArray gone(nv);
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] != i) gone.Set(i);
    m.DeleteVertSet(gone);
    remap_.clear();
    targets_.clear();
}
