// Smoothing groups by angle.
//
// Faces are linked across shared edges (an edge is a pair of vertex
// indices; faces that use an edge in either direction share it; found
// through a table of edges in rows by their lower vertex, each row sorted;
// the faces of an edge held by more than two are linked in a chain) when the angle between
// their normals is below the threshold. Each connected set of
// linked faces (a smooth patch) gets one smoothing bit, chosen so that no
// two patches meeting at an edge share a bit (greedy colouring with the 32
// bits; when a patch's neighbours already use all 32 bits it takes the bit
// used by the fewest of them). Faces of zero area link to nothing and get
// no group.
#include "host/Mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

namespace {
struct DSU {
    std::vector<int> p;
    explicit DSU(std::size_t n) : p(n) { std::iota(p.begin(), p.end(), 0); }
    int Find(int x) {
        while (p[static_cast<std::size_t>(x)] != x) {
            p[static_cast<std::size_t>(x)] = p[static_cast<std::size_t>(p[static_cast<std::size_t>(x)])];
            x = p[static_cast<std::size_t>(x)];
        }
        return x;
    }
    void Union(int a, int b) {
        a = Find(a);
        b = Find(b);
        if (a != b)
            p[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
};

} // namespace

void Mesh::AutoSmooth(float angle, BOOL useSel, BOOL) {
    const std::size_t nf = faces.size(), nv = verts.size();
    if (nf == 0)
        return;
    std::vector<Point3> normal(nf);
    std::vector<std::uint8_t> active(nf, 0);
    for (std::size_t f = 0; f < nf; ++f) {
        const Face& fc = faces[f];
        bool valid = fc.v[0] < nv && fc.v[1] < nv && fc.v[2] < nv;
        Point3 n = valid ? FaceNormal(static_cast<int>(f), false) : Point3();
        float len = n.Length();
        normal[f] = len > 0.0f ? n / len : Point3();
        active[f] = len > 0.0f && std::isfinite(len) && (!useSel || faceSel[static_cast<int>(f)]);
    }
    const float cosLimit = std::cos(std::clamp(angle, 0.0f, 3.14159265f));

    // Faces sharing an edge: each face is linked to the previous face of
    // each of its edges, so an edge of k faces gives k - 1 links (a chain)
    // and a pile of faces on one edge costs no more than a strip. Linked
    // faces join when their normals are close.
    DSU dsu(nf);
    // The edge table: each edge (a < b) in the row of a, as (b, face), the
    // rows filled in face order and then sorted, so that each edge's faces
    // follow one another in face order.
    std::vector<std::uint32_t> edgeRow(nv + 1, 0);
    auto forEachEdge = [&](auto&& use) {
        for (std::size_t f = 0; f < nf; ++f) {
            if (!active[f])
                continue;
            const Face& fc = faces[f];
            for (int e = 0; e < 3; ++e) {
                DWORD a = fc.v[e], b = fc.v[(e + 1) % 3];
                if (a == b)
                    continue;
                if (b < a)
                    std::swap(a, b);
                use(a, b, static_cast<int>(f));
            }
        }
    };
    forEachEdge([&](DWORD a, DWORD, int) { ++edgeRow[a + 1]; });
    for (std::size_t v = 0; v < nv; ++v)
        edgeRow[v + 1] += edgeRow[v];
    std::vector<std::pair<DWORD, int>> edges(edgeRow[nv]);
    {
        std::vector<std::uint32_t> fill(edgeRow.begin(), edgeRow.end() - 1);
        forEachEdge([&](DWORD a, DWORD b, int f) { edges[fill[a]++] = {b, f}; });
    }
    // The linked faces that did not join: only they can border two patches
    // (faces that joined are in one patch), each as often as it is linked.
    std::vector<std::pair<int, int>> adjacency;
    for (std::size_t v = 0; v < nv; ++v) {
        const auto first = edges.begin() + edgeRow[v], last = edges.begin() + edgeRow[v + 1];
        if (last - first > 1)
            std::sort(first, last);
        for (auto it = first; it != last; ++it) {
            if (it == first || std::prev(it)->first != it->first)
                continue;
            const int g = std::prev(it)->second, f = it->second;
            if (g == f)
                continue; // a face holding the same edge twice
            if ((normal[static_cast<std::size_t>(f)] % normal[static_cast<std::size_t>(g)]) > cosLimit)
                dsu.Union(f, g);
            else
                adjacency.emplace_back(g, f);
        }
    }
    // The last face on the edge (a, b), or -1.
    auto lastOnEdge = [&](DWORD a, DWORD b) {
        if (b < a)
            std::swap(a, b);
        if (a >= nv)
            return -1;
        const auto first = edges.begin() + edgeRow[a], last = edges.begin() + edgeRow[a + 1];
        auto it = std::upper_bound(first, last, std::pair<DWORD, int>(b, std::numeric_limits<int>::max()));
        return it != first && std::prev(it)->first == b ? std::prev(it)->second : -1;
    };

    // Patches and their neighbours (compressed rows).
    std::vector<int> patchOf(nf, -1);
    int patches = 0;
    for (std::size_t f = 0; f < nf; ++f) {
        if (!active[f])
            continue;
        int r = dsu.Find(static_cast<int>(f));
        if (patchOf[static_cast<std::size_t>(r)] < 0)
            patchOf[static_cast<std::size_t>(r)] = patches++;
        patchOf[f] = patchOf[static_cast<std::size_t>(r)];
    }
    std::vector<int> nfirst(static_cast<std::size_t>(patches) + 1, 0);
    for (auto [a, b] : adjacency) {
        int pa = patchOf[static_cast<std::size_t>(a)], pb = patchOf[static_cast<std::size_t>(b)];
        if (pa == pb)
            continue;
        ++nfirst[static_cast<std::size_t>(pa) + 1];
        ++nfirst[static_cast<std::size_t>(pb) + 1];
    }
    for (int p = 0; p < patches; ++p)
        nfirst[static_cast<std::size_t>(p) + 1] += nfirst[static_cast<std::size_t>(p)];
    std::vector<int> neighbours(static_cast<std::size_t>(nfirst[static_cast<std::size_t>(patches)]));
    {
        std::vector<int> fill(nfirst.begin(), nfirst.end() - 1);
        for (auto [a, b] : adjacency) {
            int pa = patchOf[static_cast<std::size_t>(a)], pb = patchOf[static_cast<std::size_t>(b)];
            if (pa == pb)
                continue;
            neighbours[static_cast<std::size_t>(fill[static_cast<std::size_t>(pa)]++)] = pb;
            neighbours[static_cast<std::size_t>(fill[static_cast<std::size_t>(pb)]++)] = pa;
        }
    }
    // Faces outside the smoothing (unselected) keep their groups: patches
    // must avoid the bits of unselected neighbours too.
    std::vector<DWORD> fixedBits(static_cast<std::size_t>(patches), 0);
    if (useSel) {
        for (std::size_t f = 0; f < nf; ++f) {
            const Face& fc = faces[f];
            if (active[f] || fc.v[0] >= nv || fc.v[1] >= nv || fc.v[2] >= nv)
                continue;
            for (int e = 0; e < 3; ++e) {
                // The smoothed face on this edge (the last, where several are).
                const int g = lastOnEdge(fc.v[e], fc.v[(e + 1) % 3]);
                if (g >= 0)
                    fixedBits[static_cast<std::size_t>(patchOf[static_cast<std::size_t>(g)])] |= fc.smGroup;
            }
        }
    }
    std::vector<int> bit(static_cast<std::size_t>(patches), -1);
    for (int p = 0; p < patches; ++p) {
        int used[32] = {};
        for (int k = nfirst[static_cast<std::size_t>(p)]; k < nfirst[static_cast<std::size_t>(p) + 1]; ++k) {
            int q = neighbours[static_cast<std::size_t>(k)];
            if (bit[static_cast<std::size_t>(q)] >= 0)
                ++used[bit[static_cast<std::size_t>(q)]];
        }
        for (int k = 0; k < 32; ++k)
            if (fixedBits[static_cast<std::size_t>(p)] & (1u << k))
                used[k] += 1 << 20;
        int best = 0;
        for (int k = 0; k < 32; ++k) {
            if (used[k] == 0) {
                best = k;
                break;
            }
            if (used[k] < used[best])
                best = k;
        }
        bit[static_cast<std::size_t>(p)] = best;
    }
    for (std::size_t f = 0; f < nf; ++f) {
        if (useSel && !faceSel[static_cast<int>(f)])
            continue;
        faces[f].smGroup = active[f] ? (1u << bit[static_cast<std::size_t>(patchOf[f])]) : 0u;
    }
    rVerts_.clear();
}
