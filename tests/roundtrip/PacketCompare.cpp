/*
 * Checks an exported model against its original packet by packet and gathers the mismatches as
 * text. CompareRoundTrip works out from each original packet's type and name what should come
 * back, drops what should not, moves COLS to the end and pairs the rest with the exported packets
 * by index. A pair whose type fits goes on to the Comparer method for its kind, and these methods
 * all write to one shared report. Mesh and walk faces are first cut down to usable triangles,
 * because triangles too are paired by their place in the list. The counters in the report show how
 * much was compared, so a clean result can be told from an empty one.
 */
#include "PacketCompare.h"

#include "common/WildcardMatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace tarnwick::test {
namespace {

// One triangle corner with its vertex data copied out. `skin` points at the mesh's own vertex
// instead, so a Corner must not be used after its mesh is gone.
struct Corner {
    NWN2::Point3 position, normal, uvw;
    const NWN2::SVERT* skin = nullptr; // the vertex of a SKIN packet
};
struct Triangle {
    Corner corners[3];
};

// Compares exactly four characters, so a kind code needs no terminator after them.
bool IsKind(const NWN2::MDBPacket& packet, const char* code) { return std::strncmp(packet.Kind(), code, 4) == 0; }

// The kind code alone picks the cast, and static_cast does not check it: a packet has to be of the
// class its code names. The result is null for kinds that are not meshes, which callers use as the
// test for a mesh.
NWN2::IMESH* AsMesh(NWN2::MDBPacket& packet) {
    if (IsKind(packet, "RIGD"))
        return static_cast<NWN2::RIGD*>(&packet);
    if (IsKind(packet, "SKIN"))
        return static_cast<NWN2::SKIN*>(&packet);
    if (IsKind(packet, "COL2"))
        return static_cast<NWN2::COL2*>(&packet);
    if (IsKind(packet, "COL3"))
        return static_cast<NWN2::COL3*>(&packet);
    return nullptr;
}

// The name is not copied; use the pointer only while the packet lives. Kinds without a name give
// "", so the result can go straight into strcmp and string building.
const char* NameOf(NWN2::MDBPacket& packet) {
    if (NWN2::IMESH* mesh = AsMesh(packet))
        return mesh->GetName();
    if (IsKind(packet, "WALK"))
        return static_cast<NWN2::WALK&>(packet).Name;
    if (IsKind(packet, "HOOK") || IsKind(packet, "HAIR") || IsKind(packet, "HELM"))
        return static_cast<NWN2::AttachmentPacket&>(packet).Name;
    return "";
}

// Declared ahead of its definition because Welds needs it.
float Distance(const NWN2::Point3& a, const NWN2::Point3& b);

// The influences of a skinned vertex the import reads: (bone, weight) of
// each slot below its BoneCount with a weight above 0.
std::vector<std::pair<int, float>> Influences(const NWN2::SVERT& v) {
    std::vector<std::pair<int, float>> out;
    const float w[4] = {v.BoneWeights.x, v.BoneWeights.y, v.BoneWeights.z, v.BoneWeights.w};
    // BoneCount is a float. Clamping before the cast keeps n within the four slots: 2.7 gives 2, 9
    // gives 4, and anything below 1 gives 0.
    const int n = v.BoneCount >= 4.0f ? 4 : v.BoneCount >= 1.0f ? static_cast<int>(v.BoneCount) : 0;
    for (int j = 0; j < n; ++j)
        if (w[j] > 0.0f)
            out.emplace_back(v.BoneIndex[j], w[j]);
    // The pairs stay in slot order, so Welds sees the same influences held in different slots as
    // different.
    return out;
}

// Whether the import's weld makes two corners one vertex: within the weld
// limit, and of the same weights when skinned (the weld keeps vertices of
// different weights apart).
bool Welds(const Corner& a, const Corner& b, float weld) {
    if (Distance(a.position, b.position) > weld)
        return false;
    // The weights have to be exactly equal here, with no tolerance. If either corner has no skin,
    // the distance alone has decided.
    return !a.skin || !b.skin || Influences(*a.skin) == Influences(*b.skin);
}

// The triangles of a mesh that an import keeps: those naming three distinct
// vertices inside the vertex list and, when `weld` is positive, having no
// two corners the import's weld makes one vertex (the triangle collapses
// and is removed).
std::vector<Triangle> KeptTriangles(NWN2::IMESH& mesh, float weld = 0.0f, int* collapsed = nullptr) {
    std::vector<Triangle> out;
    const size_t count = mesh.GetVertexCount();
    for (const NWN2::Face& f : mesh.GetFaces()) {
        if (f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[0] == f.v[2])
            continue;
        // Has to come before the GetVertex calls below, which take these indices as they are.
        if (f.v[0] >= count || f.v[1] >= count || f.v[2] >= count)
            continue;
        Triangle t;
        for (int c = 0; c < 3; ++c) {
            NWN2::IVERT& v = mesh.GetVertex(f.v[c]);
            // The cast gives null for a vertex that is not an SVERT, and that null is how later
            // steps know a corner has no weights.
            t.corners[c] = {v.GetPosition(), v.GetNormal(), v.GetUVW(), dynamic_cast<const NWN2::SVERT*>(&v)};
        }
        // With the default weld of 0 this test is off and only the index checks above drop
        // triangles. One welding pair of corners is enough to drop a triangle, and only triangles
        // dropped here count as collapsed.
        if (weld > 0.0f && (Welds(t.corners[0], t.corners[1], weld) || Welds(t.corners[1], t.corners[2], weld) ||
                            Welds(t.corners[0], t.corners[2], weld))) {
            if (collapsed)
                ++*collapsed;
            continue;
        }
        out.push_back(t);
    }
    return out;
}

float Distance(const NWN2::Point3& a, const NWN2::Point3& b) {
    // The squares are summed in double, so large coordinates do not overflow and tiny offsets do
    // not vanish when squared.
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// The exporter writes unit normals; a stored normal that is not of unit
// length comes back as its unit direction.
NWN2::Point3 Unit(const NWN2::Point3& n) {
    const double l =
        std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y + static_cast<double>(n.z) * n.z);
    // A zero normal has no direction to scale to and would divide by zero. It is returned
    // unchanged, so it is expected to come back as zero.
    if (l == 0.0)
        return n;
    return {static_cast<float>(n.x / l), static_cast<float>(n.y / l), static_cast<float>(n.z / l)};
}

// The largest difference along a single axis, so a limit applied to it bounds each component and
// not the length of the difference.
float MaxComponent(const NWN2::Point3& a, const NWN2::Point3& b) {
    return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

// How far apart two texture coordinates are, modulo 1.
float Modulo1(float a, float b) {
    // Takes the shorter way round the unit circle. For 0.1 and 0.9 the remainder is -0.8, raised
    // to 0.2, and the smaller of 0.2 and 0.8 is 0.2. Coordinates 0.25 and 1.25 are 0 apart.
    double d = std::fmod(static_cast<double>(a) - b, 1.0);
    if (d < 0)
        d += 1.0;
    return static_cast<float>(std::min(d, 1.0 - d));
}

// The tolerance is relative above magnitude 1 and absolute below it. With 1e-6, values around 200
// may differ by 2e-4, while values around 0.01 may still differ by 1e-6. A NaN on either side is
// never near, so it gets reported.
bool Near(float a, float b, float relative) {
    return std::fabs(a - b) <= relative * std::max(1.0f, std::max(std::fabs(a), std::fabs(b)));
}

std::string Text(const NWN2::Point3& p) {
    std::ostringstream s;
    // Nine significant digits are enough to tell any two different floats apart, so a reported
    // pair does not print as equal.
    s.precision(9);
    s << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return s.str();
}

// Holds the limits and the report by reference; both must outlive it. Its methods expect two
// packets already paired and of suitable kinds, and append to the report without clearing it.
class Comparer {
public:
    Comparer(const RoundTripLimits& limits, RoundTripReport& report) : limits_(limits), report_(report) {}

    void Difference(const std::string& where, const std::string& what) {
        report_.differences.push_back(where + ": " + what);
    }

    void Number(const std::string& where, const char* field, float a, float b) {
        if (!Near(a, b, limits_.value))
            Difference(where, std::string(field) + " " + std::to_string(a) + " became " + std::to_string(b));
    }

    void Vector(const std::string& where, const char* field, const NWN2::Point3& a, const NWN2::Point3& b) {
        if (!Near(a.x, b.x, limits_.value) || !Near(a.y, b.y, limits_.value) || !Near(a.z, b.z, limits_.value))
            Difference(where, std::string(field) + " " + Text(a) + " became " + Text(b));
    }

    void Materials(const std::string& where, const NWN2::Material& a, const NWN2::Material& b) {
        const std::pair<const char*, std::pair<const char*, const char*>> maps[] = {
            {"DiffuseMap", {a.DiffuseMap, b.DiffuseMap}},
            {"NormalMap", {a.NormalMap, b.NormalMap}},
            {"TintMap", {a.TintMap, b.TintMap}},
            {"GlowMap", {a.GlowMap, b.GlowMap}},
        };
        // Map names must match exactly, including case, while the colours and numbers below are
        // compared with a tolerance.
        for (const auto& [field, names] : maps)
            if (std::strcmp(names.first, names.second) != 0)
                Difference(where, std::string(field) + " \"" + names.first + "\" became \"" + names.second + "\"");
        Vector(where, "Kd", a.Kd, b.Kd);
        Vector(where, "Ks", a.Ks, b.Ks);
        Number(where, "specularValue", a.specularValue, b.specularValue);
        Number(where, "specularPower", a.specularPower, b.specularPower);
        if (a.uiFlags != b.uiFlags)
            Difference(where, "uiFlags " + std::to_string(a.uiFlags) + " became " + std::to_string(b.uiFlags));
    }

    // Works through IMESH, so two different mesh kinds can be compared, such as a RIGD that came
    // back as COL2. Weights are compared only where both corners have a skin.
    void Meshes(const std::string& where, NWN2::IMESH& a, NWN2::IMESH& b) {
        Materials(where, *a.GetMaterial(), *b.GetMaterial());
        // Only the original is filtered with the weld limit, since its triangles have not been
        // through the import yet. The exported mesh keeps its near-degenerate triangles, so any
        // surplus shows up in the count.
        const auto before = KeptTriangles(a, limits_.position, &report_.collapsed);
        const auto after = KeptTriangles(b);
        // With different counts, index i no longer means the same triangle on both sides, so a
        // corner comparison would only add noise.
        if (before.size() != after.size()) {
            Difference(where, std::to_string(before.size()) + " triangles became " + std::to_string(after.size()));
            return;
        }
        int reported = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            ++report_.triangles;
            // After five reported corners the remaining ones in this mesh are not compared,
            // although the triangle counter keeps running.
            for (int c = 0; c < 3 && reported < 5; ++c) {
                const Corner& x = before[i].corners[c];
                const Corner& y = after[i].corners[c];
                // The allowance grows with the coordinate because float spacing does. At a largest
                // coordinate of 50 it is 1e-5 + 5e-5 = 6e-5.
                const float reach =
                    limits_.position +
                    1e-6f * std::max({1.0f, std::fabs(x.position.x), std::fabs(x.position.y), std::fabs(x.position.z)});
                // A corner reports at most one problem, the first one found. A stored normal (0,
                // 0, 2) that comes back as (0, 0, 1) is no problem: it matches as a unit direction
                // and is counted in `normalised`.
                std::string problem;
                if (Distance(x.position, y.position) > reach)
                    problem = "position " + Text(x.position) + " became " + Text(y.position);
                else if (MaxComponent(Unit(x.normal), y.normal) > limits_.normal)
                    problem = "normal " + Text(x.normal) + " became " + Text(y.normal);
                else if (MaxComponent(x.normal, y.normal) > limits_.normal)
                    ++report_.normalised;
                else if (Modulo1(x.uvw.x, y.uvw.x) > limits_.texcoord || Modulo1(x.uvw.y, y.uvw.y) > limits_.texcoord)
                    problem = "texcoord " + Text(x.uvw) + " became " + Text(y.uvw);
                else if (limits_.skinned && x.skin && y.skin)
                    problem = Weights(*x.skin, *y.skin);
                if (!problem.empty()) {
                    ++reported;
                    Difference(where, "triangle " + std::to_string(i) + " corner " + std::to_string(c) + " " + problem);
                }
            }
        }
    }

    // The (bone index, weight) pairs of a skinned vertex that take part
    // (weight not zero, within the four slots), by bone index.
    static std::vector<std::pair<int, float>> Influences(const NWN2::SVERT& v) {
        // Inside the class this function hides the free Influences. Unlike that one it ignores
        // BoneCount, keeps every non-zero weight and sorts, so the slot order does not matter.
        const float w[4] = {v.BoneWeights.x, v.BoneWeights.y, v.BoneWeights.z, v.BoneWeights.w};
        std::vector<std::pair<int, float>> out;
        for (int j = 0; j < 4; ++j)
            if (w[j] != 0.0f)
                out.emplace_back(v.BoneIndex[j], w[j]);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Returns an empty string on a match, which Meshes takes as no problem. Slots 5:0.3, 3:0.7
    // match 3:0.7, 5:0.3 after sorting; bone indices must be equal and weights may differ by up to
    // `limits_.weight`.
    std::string Weights(const NWN2::SVERT& a, const NWN2::SVERT& b) {
        ++report_.weightedCorners;
        const auto x = Influences(a), y = Influences(b);
        bool same = x.size() == y.size();
        for (size_t k = 0; same && k < x.size(); ++k)
            same = x[k].first == y[k].first && std::fabs(x[k].second - y[k].second) <= limits_.weight;
        if (same)
            return {};
        auto text = [](const std::vector<std::pair<int, float>>& list) {
            std::ostringstream s;
            for (const auto& [bone, weight] : list)
                s << " " << bone << ":" << weight;
            return s.str();
        };
        return "weights" + text(x) + " became" + text(y);
    }

    void Spheres(const std::string& where, NWN2::COLS& a, NWN2::COLS& b) {
        // Sorting by bone and then radius pairs several spheres on one bone by size: (2, 0.5), (2,
        // 0.3) and (2, 0.3), (2, 0.5) compare equal.
        auto sorted = [](const NWN2::COLS& c) {
            std::vector<std::pair<int, float>> out;
            for (const auto& s : c.Spheres)
                out.emplace_back(s.boneIndex, s.radius);
            std::sort(out.begin(), out.end());
            return out;
        };
        const auto x = sorted(a), y = sorted(b);
        if (x.size() != y.size()) {
            Difference(where, std::to_string(x.size()) + " spheres became " + std::to_string(y.size()));
            return;
        }
        for (size_t k = 0; k < x.size(); ++k) {
            ++report_.spheres;
            if (x[k].first != y[k].first || !Near(x[k].second, y[k].second, limits_.value))
                Difference(where, "sphere (" + std::to_string(x[k].first) + ", " + std::to_string(x[k].second) +
                                      ") became (" + std::to_string(y[k].first) + ", " + std::to_string(y[k].second) +
                                      ")");
        }
    }

    void Walks(const std::string& where, NWN2::WALK& a, NWN2::WALK& b) {
        if (a.uiFlags != b.uiFlags)
            Difference(where, "uiFlags " + std::to_string(a.uiFlags) + " became " + std::to_string(b.uiFlags));
        // The same index rules as in KeptTriangles, but without a weld test. The range checks also
        // make the Verts lookups below valid.
        auto kept = [](NWN2::WALK& w) {
            // These pointers refer into w.Faces, which must not change while they are in use.
            std::vector<const NWN2::WalkFace*> out;
            for (const auto& f : w.Faces)
                if (f.v[0] != f.v[1] && f.v[1] != f.v[2] && f.v[0] != f.v[2] && f.v[0] < w.Verts.size() &&
                    f.v[1] < w.Verts.size() && f.v[2] < w.Verts.size())
                    out.push_back(&f);
            return out;
        };
        const auto before = kept(a);
        const auto after = kept(b);
        if (before.size() != after.size()) {
            Difference(where, std::to_string(before.size()) + " walk triangles became " + std::to_string(after.size()));
            return;
        }
        int reported = 0;
        // The limit is tested only between triangles. One triangle can add both a flags line and a
        // corner line, so a list standing at four can end at six.
        for (size_t i = 0; i < before.size() && reported < 5; ++i) {
            ++report_.triangles;
            if (before[i]->flags != after[i]->flags) {
                ++reported;
                Difference(where, "walk triangle " + std::to_string(i) + " flags " + std::to_string(before[i]->flags) +
                                      " became " + std::to_string(after[i]->flags));
            }
            for (int c = 0; c < 3; ++c) {
                const auto& x = a.Verts[before[i]->v[c]];
                const auto& y = b.Verts[after[i]->v[c]];
                if (Distance(x, y) >
                    limits_.position + 1e-6f * std::max({1.0f, std::fabs(x.x), std::fabs(x.y), std::fabs(x.z)})) {
                    ++reported;
                    Difference(where, "walk triangle " + std::to_string(i) + " corner " + std::to_string(c) + " " +
                                          Text(x) + " became " + Text(y));
                    // One misplaced corner is enough to report a triangle; the other corners are
                    // skipped.
                    break;
                }
            }
        }
    }

    void Attachments(const std::string& where, NWN2::AttachmentPacket& a, NWN2::AttachmentPacket& b) {
        Vector(where, "Position", a.Position, b.Position);
        // The temporary string behind c_str() lives until the Vector call returns, which is long
        // enough because Vector does not keep the pointer. The matrices are compared number by
        // number.
        for (int r = 0; r < 3; ++r)
            Vector(where, ("Orientation row " + std::to_string(r)).c_str(), a.Orientation.rows[r],
                   b.Orientation.rows[r]);
    }

private:
    const RoundTripLimits& limits_;
    RoundTripReport& report_;
};

} // namespace

std::string PacketName(NWN2::MDBPacket& packet) { return NameOf(packet); }

std::string TypeAfterRoundTrip(const char* type, const char* name, bool skinned) {
    // Reads exactly four characters, so `type` must hold at least that many.
    const std::string t(type, 4);
    if (t == "COLS")
        return skinned ? "COLS" : ""; // spheres come with the bones
    // A name that fits a pattern decides; otherwise the role the import
    // tagged the node with does.
    if (t == "HOOK" || t == "HAIR" || t == "HELM") {
        // The order decides when several patterns fit: HP_A_Hair becomes HOOK. Attachments return
        // within this block and never reach the mesh and walk patterns, so a HOOK named Door_W
        // stays a HOOK.
        if (WildcardMatch("HP_*", name))
            return "HOOK";
        if (WildcardMatch("*_Hair*", name))
            return "HAIR";
        if (WildcardMatch("*_Helm*", name))
            return "HELM";
        return t;
    }
    // These patterns come before the packet's own type, so a SKIN named Body_C2 becomes COL2.
    if (WildcardMatch("*_C2", name))
        return "COL2";
    if (WildcardMatch("*_C3", name))
        return "COL3";
    if (WildcardMatch("*_W", name))
        return "WALK";
    if (t == "COL2" || t == "COL3" || t == "WALK" || t == "SKIN")
        return t;
    // Reached by RIGD and by every type not handled above.
    return "RIGD";
}

RoundTripReport CompareRoundTrip(NWN2::MDBFile& original, NWN2::MDBFile& exported, const RoundTripLimits& limits) {
    RoundTripReport report;
    Comparer compare(limits, report);

    // `expected` and `expectedTypes` run in parallel: entry i of one belongs to entry i of the
    // other, so they must be filled and reordered together.
    std::vector<NWN2::MDBPacket*> expected;
    std::vector<std::string> expectedTypes;
    for (auto& p : original.packets) {
        const std::string type = TypeAfterRoundTrip(p->Kind(), NameOf(*p), limits.skinned);
        const std::string own(p->Kind(), 4);
        // COLS is left out of this list because whether it comes back depends on `skinned`, not on
        // its name.
        if (type != own && !IsKind(*p, "COLS"))
            report.roleByName.push_back(std::string(p->Kind(), 4) + " \"" + NameOf(*p) + "\" comes back as " +
                                        (type.empty() ? "nothing" : type));
        if (type.empty())
            continue;
        expected.push_back(p.get());
        expectedTypes.push_back(type);
    }
    // The exporter writes the COLS packet last.
    auto isCols = [](NWN2::MDBPacket* p) { return IsKind(*p, "COLS"); };
    std::stable_partition(expected.begin(), expected.end(), [&](NWN2::MDBPacket* p) { return !isCols(p); });
    // The two lists are split by different tests, the original kind and the expected type. They
    // stay in step because TypeAfterRoundTrip gives "COLS" for COLS packets only, and COLS packets
    // without a type were dropped above. The stable split keeps the order of the others: COLS,
    // RIGD, SKIN becomes RIGD, SKIN, COLS.
    std::stable_partition(expectedTypes.begin(), expectedTypes.end(), [](const std::string& t) { return t != "COLS"; });
    std::vector<NWN2::MDBPacket*> got;
    for (auto& p : exported.packets)
        got.push_back(p.get());

    if (expected.size() != got.size())
        compare.Difference("model", std::to_string(expected.size()) + " packets" +
                                        (limits.skinned ? "" : " (without COLS)") + " became " +
                                        std::to_string(got.size()));
    // With unequal counts the shared front part is still compared. A packet missing early on
    // shifts the later pairs, so one loss can cause several further differences.
    const size_t n = std::min(expected.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        NWN2::MDBPacket& a = *expected[i];
        NWN2::MDBPacket& b = *got[i];
        const std::string& wantType = expectedTypes[i];
        const std::string where =
            "packet " + std::to_string(i) + " " + std::string(a.Kind(), 4) + " \"" + NameOf(a) + "\"";
        // Compared with the expected type and not with a's own kind, since a name may have changed
        // the role. A mismatch ends the pair here, before it is counted or cast.
        if (std::string(b.Kind(), 4) != wantType) {
            compare.Difference(where, "came back as " + std::string(b.Kind(), 4));
            continue;
        }
        ++report.packets;
        if (std::strcmp(NameOf(a), NameOf(b)) != 0)
            compare.Difference(where, std::string("came back named \"") + NameOf(b) + "\"");
        if (IsKind(a, "SKIN") && IsKind(b, "SKIN")) {
            const auto& sa = static_cast<NWN2::SKIN&>(a);
            const auto& sb = static_cast<NWN2::SKIN&>(b);
            // Looks at no more than 32 characters and stops earlier at a terminator.
            if (std::strncmp(sa.Skeleton, sb.Skeleton, 32) != 0)
                compare.Difference(where,
                                   std::string("skeleton \"") + sa.Skeleton + "\" became \"" + sb.Skeleton + "\"");
        }
        // Both kinds are tested before each cast because a and b may differ even when the type is
        // the expected one. HOOK, HAIR and HELM share AttachmentPacket, so a change among these
        // three still gets its placement compared.
        if (IsKind(a, "COLS") && IsKind(b, "COLS"))
            compare.Spheres(where, static_cast<NWN2::COLS&>(a), static_cast<NWN2::COLS&>(b));
        else if (NWN2::IMESH* ma = AsMesh(a)) {
            // A mesh whose name ends in _W is expected back as WALK. AsMesh then gives null for b,
            // and the comparison ends with type and name.
            if (NWN2::IMESH* mb = AsMesh(b))
                compare.Meshes(where, *ma, *mb);
        } else if (IsKind(a, "WALK") && IsKind(b, "WALK"))
            compare.Walks(where, static_cast<NWN2::WALK&>(a), static_cast<NWN2::WALK&>(b));
        else if ((IsKind(a, "HOOK") || IsKind(a, "HAIR") || IsKind(a, "HELM")) &&
                 (IsKind(b, "HOOK") || IsKind(b, "HAIR") || IsKind(b, "HELM")))
            compare.Attachments(where, static_cast<NWN2::AttachmentPacket&>(a),
                                static_cast<NWN2::AttachmentPacket&>(b));
    }
    return report;
}

} // namespace tarnwick::test
