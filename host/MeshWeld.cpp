// Vertex weld by distance with a spatial hash.
//
// Vertices go into cubic cells twice the threshold wide; a vertex can only be
// within the threshold of vertices in its own cell or the next cell towards
// the nearer side on each axis (eight cells), so each vertex is compared
// with a handful of others (expected linear time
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

namespace {
struct CellKey {
    std::int64_t x, y, z;
    bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct CellHash {
    // The three coordinates combined, then fully mixed (the finaliser of
    // MurmurHash3), so neighbouring cells land far apart in the table.
    std::size_t operator()(const CellKey& k) const {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull ^
                          static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full ^
                          static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }
};

std::int64_t CellOf(float v, double inv) {
    // Far-away coordinates share the outermost cells (they are compared by
    // distance anyway, so this costs time, never correctness).
    double c = std::floor(static_cast<double>(v) * inv);
    const double lim = 4.0e18;
    if (c > lim)
        c = lim;
    if (c < -lim)
        c = -lim;
    return static_cast<std::int64_t>(c);
}

int FindRoot(std::vector<int>& p, int x) {
    while (p[static_cast<std::size_t>(x)] != x) {
        p[static_cast<std::size_t>(x)] = p[static_cast<std::size_t>(p[static_cast<std::size_t>(x)])];
        x = p[static_cast<std::size_t>(x)];
    }
    return x;
}
} // namespace

BOOL MeshDelta::WeldByThreshold(Mesh& m, const BitArray& vset, float thresh, const std::vector<std::uint32_t>* kinds) {
    const int nv = m.getNumVerts();
    numVerts_ = nv;
    remap_.resize(static_cast<std::size_t>(nv));
    std::iota(remap_.begin(), remap_.end(), 0);
    targets_.clear();
    if (nv == 0 || !(thresh >= 0.0f) || !std::isfinite(thresh))
        return FALSE;

    auto inSet = [&](int i) { return vset.GetSize() == 0 ? true : vset[i] != 0; };
    // Vertices of different kinds never weld.
    if (kinds && kinds->size() != static_cast<std::size_t>(nv))
        kinds = nullptr;
    auto sameKind = [kinds](int a, int b) {
        return !kinds || (*kinds)[static_cast<std::size_t>(a)] == (*kinds)[static_cast<std::size_t>(b)];
    };
    // Cells twice the threshold wide: a vertex's neighbours within the
    // threshold lie in its own cell or the next one towards the nearer side,
    // on each axis: eight cells.
    const double cell = thresh > 0.0f ? 2.0 * static_cast<double>(thresh) : 1.0;
    const double inv = 1.0 / cell;
    const double t2 = static_cast<double>(thresh) * static_cast<double>(thresh);

    std::vector<int> parent(static_cast<std::size_t>(nv));
    std::iota(parent.begin(), parent.end(), 0);
    auto join = [&](int a, int b) {
        a = FindRoot(parent, a);
        b = FindRoot(parent, b);
        if (a != b)
            parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    };
    bool any = false;

    // The table maps a cell's hash to a chain of vertices. Cells whose hashes
    // collide share a chain; that only costs a few distance tests, since the
    // distance decides. Keys are not stored, so the table stays small
    // (4 bytes a slot) and in cache.
    std::size_t cap = 16;
    while (cap < 2 * static_cast<std::size_t>(nv))
        cap <<= 1;
    const std::size_t mask = cap - 1;
    std::vector<int> heads(cap, -1);
    std::vector<int> next(static_cast<std::size_t>(nv), -1);
    const CellHash hash;

    // The eight cells a vertex's neighbours can be in; false for vertices
    // outside the set or with coordinates that are not finite.
    auto cellsOf = [&](int i, std::size_t* slots) {
        if (!inSet(i))
            return false;
        const Point3& p = m.verts[static_cast<std::size_t>(i)];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
        std::int64_t k[3], s[3];
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            k[a] = CellOf(c[a], inv);
            s[a] = static_cast<double>(c[a]) * inv - static_cast<double>(k[a]) >= 0.5 ? 1 : -1;
        }
        for (int n = 0; n < 8; ++n)
            slots[n] =
                hash(CellKey{k[0] + ((n & 1) ? s[0] : 0), k[1] + ((n & 2) ? s[1] : 0), k[2] + ((n & 4) ? s[2] : 0)}) &
                mask;
        return true;
    };

    // One pass: each vertex is compared with the vertices before it in its
    // eight cells, then goes into its own cell (slot 0). An exact copy of a
    // vertex already there joins it and stays out of the table: its
    // neighbours are the original's, already joined, so piles of duplicates
    // cost no more than one vertex. The slots of a vertex a little ahead are
    // fetched into the cache while this one is compared.
    // Slots are computed once, kAhead vertices early, into a ring.
    constexpr int kAhead = 16;
    std::size_t ring[kAhead][8];
    bool ringOk[kAhead] = {};
    for (int i = 0; i < std::min(kAhead, nv); ++i)
        ringOk[i] = cellsOf(i, ring[i]);
    for (int i = 0; i < nv; ++i) {
        const int r = i % kAhead;
        const bool ok = ringOk[r];
        std::size_t slots[8];
        if (ok)
            std::copy(std::begin(ring[r]), std::end(ring[r]), slots);
        if (i + kAhead < nv) {
            ringOk[r] = cellsOf(i + kAhead, ring[r]);
            if (ringOk[r])
                for (std::size_t a : ring[r])
                    __builtin_prefetch(&heads[a]);
        }
        if (!ok)
            continue;
        const Point3& p = m.verts[static_cast<std::size_t>(i)];
        bool duplicate = false;
        for (int n = 0; n < 8 && !duplicate; ++n) {
            if (thresh == 0.0f && n > 0)
                break; // only exact copies weld
            for (int j = heads[slots[n]]; j >= 0; j = next[static_cast<std::size_t>(j)]) {
                const Point3& q = m.verts[static_cast<std::size_t>(j)];
                if (!sameKind(i, j))
                    continue;
                if (n == 0 && q == p) {
                    join(i, j);
                    any = true;
                    duplicate = true;
                    break;
                }
                double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y,
                       dz = static_cast<double>(p.z) - q.z;
                if (dx * dx + dy * dy + dz * dz <= t2) {
                    join(i, j);
                    any = true;
                }
            }
        }
        if (duplicate)
            continue;
        next[static_cast<std::size_t>(i)] = heads[slots[0]];
        heads[slots[0]] = i;
    }
    if (!any)
        return FALSE;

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
        if (count[static_cast<std::size_t>(i)] == 0)
            continue;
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

void MeshDelta::Apply(Mesh& m) {
    const int nv = m.getNumVerts();
    if (remap_.empty() || static_cast<int>(remap_.size()) != nv || targets_.empty())
        return;
    bool any = false;
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] != i)
            any = true;
    if (!any)
        return;
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] == i)
            m.verts[static_cast<std::size_t>(i)] = targets_[static_cast<std::size_t>(i)];
    for (Face& f : m.faces)
        for (DWORD& v : f.v)
            if (v < static_cast<DWORD>(nv))
                v = static_cast<DWORD>(remap_[v]);
    m.RemoveDegenerateFaces();
    // Remove the welded-away vertices; faces no longer name them.
    BitArray gone(nv);
    for (int i = 0; i < nv; ++i)
        if (remap_[static_cast<std::size_t>(i)] != i)
            gone.Set(i);
    m.DeleteVertSet(gone);
    remap_.clear();
    targets_.clear();
}
