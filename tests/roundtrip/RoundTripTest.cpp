// The artists' round trip: every corpus model imported into a glTF scene
// with `tarnwick import` and exported again with `tarnwick export` gives back
// its packets (see PacketCompare.h for what is compared and how closely).
#include "PacketCompare.h"

#include "TestSupport.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "format/MeshPackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace tarnwick::test;

namespace {

// The program, run with a configuration folder of the test's own so no
// user's settings take part.
bool ReadModel(const std::filesystem::path& path, NWN2::MDBFile& file) {
    FileStream stream(path.string().c_str(), true);
    return NWN2::ReadMDBFile(stream, file).Ok();
}

// Metres stay metres: both scale factors at 100 %.
const char* kImportOptions = " --set enableScale=1 --set scaleFactor=100";
const char* kExportOptions = " --set scaleFactor=100";

} // namespace

TEST(RoundTrip, EveryCorpusModelComesBack) {
    TARNWICK_REQUIRE_CORPUS();
    auto models = CorpusFiles("mdb", ".mdb");
    // The creatures of "skinned" have their skeletons beside them; copies of
    // them in a folder of their own have not. Skinned meshes keep their bone
    // indices, weights and collision spheres either way: without the
    // skeleton, on stand-in bones. The skeletons of the skinned models of
    // "mdb" are out of reach too.
    ScratchDir dir;
    std::filesystem::create_directories(dir / "alone");
    for (const auto& m : CorpusFiles("skinned", ".mdb")) {
        models.push_back(m);
        const auto alone = dir / "alone" / ("alone_" + m.filename().string());
        std::filesystem::copy_file(m, alone);
        models.push_back(alone);
    }
    ASSERT_FALSE(models.empty());

    // The two commands of each model run on every core at once; the
    // comparison follows, model by model.
    std::vector<std::string> failures(models.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < models.size(); i = next++) {
            const auto& model = models[i];
            const auto scene = dir / (model.stem().string() + ".glb");
            const auto again = dir / (model.stem().string() + ".mdb");
            std::string out, err;
            if (RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(model) + " -o " +
                               ShellQuote(scene) + kImportOptions,
                           &out, &err) != 0)
                failures[i] = "import: " + err;
            else if (RunCommand(TarnwickCommand(dir / "plugcfg") + " export " + ShellQuote(scene) + " -o " +
                                    ShellQuote(again) + kExportOptions,
                                &out, &err) != 0)
                failures[i] = "export: " + err;
        }
    };
    // The first run writes the default configuration; the others share it.
    if (!models.empty()) {
        const auto& first = models[0];
        std::string out, err;
        if (RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(first) + " -o " +
                           ShellQuote(dir / "first.glb") + kImportOptions,
                       &out, &err) != 0)
            ADD_FAILURE() << "import: " << err;
    }
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back(work);
    for (auto& w : workers)
        w.join();

    int modelsCompared = 0, packets = 0, triangles = 0, collapsed = 0, normalised = 0, weighted = 0, spheres = 0;
    std::vector<std::string> roles;
    for (size_t i = 0; i < models.size(); ++i) {
        const auto& model = models[i];
        SCOPED_TRACE(model.filename().string());
        if (!failures[i].empty()) {
            ADD_FAILURE() << failures[i];
            continue;
        }
        NWN2::MDBFile original, exported;
        ASSERT_TRUE(ReadModel(model, original));
        if (!ReadModel(dir / (model.stem().string() + ".mdb"), exported)) {
            ADD_FAILURE() << "the exported model does not read back";
            continue;
        }
        RoundTripLimits limits;
        limits.skinned = true;
        const auto report = CompareRoundTrip(original, exported, limits);
        for (size_t d = 0; d < report.differences.size() && d < 10; ++d)
            ADD_FAILURE() << report.differences[d];
        for (const auto& role : report.roleByName)
            roles.push_back(model.filename().string() + ": " + role);
        ++modelsCompared;
        packets += report.packets;
        triangles += report.triangles;
        collapsed += report.collapsed;
        normalised += report.normalised;
        weighted += report.weightedCorners;
        spheres += report.spheres;
    }
    std::printf("round trip: %d models, %d packets, %d triangles, %d weighted corners, %d spheres compared\n",
                modelsCompared, packets, triangles, weighted, spheres);
    std::printf("left out: %d triangles collapsed by the weld; %d corners had a stored normal off unit length\n",
                collapsed, normalised);
    std::printf("packets whose names give them another role in the exporter (%zu):\n", roles.size());
    for (const auto& role : roles)
        std::printf("  %s\n", role.c_str());
    RecordProperty("models", modelsCompared);
    RecordProperty("packets", packets);
    RecordProperty("triangles", triangles);

    // Every scene the import wrote passes the glTF validator.
    std::string out, err;
    const int status = RunCommand(
        ShellQuote(SourceDir() / "scripts" / "validate-gltf.sh") + " --quiet " + ShellQuote(dir.path()), &out, &err);
    EXPECT_EQ(status, 0) << out << err;
}

// With the game's textures at hand, every corpus scene passes the validator
// without a warning (the tangent frames a normal map needs are written), and
// exported with the scene's own frames (tangentSpace 3) every corner keeps
// its tangent and the side of its binormal.
TEST(RoundTrip, SceneTangentsAreTheGamesAndComeBack) {
    TARNWICK_REQUIRE_CORPUS();
    auto models = CorpusFiles("mdb", ".mdb");
    for (const auto& m : CorpusFiles("skinned", ".mdb"))
        models.push_back(m);
    ASSERT_FALSE(models.empty());
    ScratchDir dir;
    std::filesystem::create_directories(dir / "plugcfg");
    WriteText(dir / "plugcfg" / "Tarnwick.ini",
              "[Environment]\nTexturePath=" + (*CorpusDir() / "textures").string() + "\n");
    std::filesystem::create_directories(dir / "scenes");
    std::vector<std::string> failures(models.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < models.size(); i = next++) {
            const auto scene = dir / "scenes" / (models[i].stem().string() + ".glb");
            const auto again = dir / (models[i].stem().string() + ".mdb");
            std::string out, err;
            if (RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(models[i]) + " -o " +
                               ShellQuote(scene) + kImportOptions,
                           &out, &err) != 0)
                failures[i] = "import: " + err;
            else if (RunCommand(TarnwickCommand(dir / "plugcfg") + " export " + ShellQuote(scene) + " -o " +
                                    ShellQuote(again) + kExportOptions + " --set tangentSpace=3",
                                &out, &err) != 0)
                failures[i] = "export: " + err;
        }
    };
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back(work);
    for (auto& w : workers)
        w.join();

    std::string out, err;
    EXPECT_EQ(RunCommand(ShellQuote(SourceDir() / "scripts" / "validate-gltf.sh") + " --quiet --no-warnings " +
                             ShellQuote(dir / "scenes"),
                         &out, &err),
              0)
        << out << err;

    auto dot = [](const NWN2::Point3& a, const NWN2::Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    auto cross = [](const NWN2::Point3& a, const NWN2::Point3& b) {
        return NWN2::Point3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    int corners = 0, kept = 0, zero = 0, skipped = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        SCOPED_TRACE(models[i].filename().string());
        if (!failures[i].empty()) {
            ADD_FAILURE() << failures[i];
            continue;
        }
        NWN2::MDBFile original, exported;
        ASSERT_TRUE(ReadModel(models[i], original));
        ASSERT_TRUE(ReadModel(dir / (models[i].stem().string() + ".mdb"), exported));
        for (const auto& packet : original.packets) {
            auto* a = dynamic_cast<NWN2::IMESH*>(packet.get());
            if (!a || a->GetVertexCount() == 0 || !a->GetVertex(0).HasTangentSpace())
                continue;
            NWN2::IMESH* b = nullptr; // the packet of the same name (COLS comes back only with its skeleton)
            for (const auto& e : exported.packets)
                if (auto* m = dynamic_cast<NWN2::IMESH*>(e.get()); m && std::strcmp(m->GetName(), a->GetName()) == 0)
                    b = m;
            ASSERT_NE(b, nullptr) << a->GetName();
            if (a->GetFaces().size() != b->GetFaces().size()) {
                ++skipped; // the import's weld collapsed triangles: corners no longer pair by place
                continue;
            }
            for (size_t f = 0; f < a->GetFaces().size(); ++f)
                for (int c = 0; c < 3; ++c) {
                    NWN2::IVERT& va = a->GetVertex(a->GetFaces()[f].v[c]);
                    NWN2::IVERT& vb = b->GetVertex(b->GetFaces()[f].v[c]);
                    const NWN2::Point3 ta = va.GetTangent(), tb = vb.GetTangent();
                    const float length = std::sqrt(dot(ta, ta));
                    if (length < 1e-6f) {
                        ++zero; // stored as zero: the scene holds some unit tangent instead
                        continue;
                    }
                    ++corners;
                    // The binormal's side of the normal-tangent plane (glTF's w);
                    // a stored binormal along the tangent has none.
                    const float sideA = dot(cross(va.GetNormal(), ta), va.GetBinormal());
                    const float sideB = dot(cross(vb.GetNormal(), tb), vb.GetBinormal());
                    const bool same =
                        dot(ta, tb) / length > 0.99999f && (std::fabs(sideA) < 1e-3f || sideA * sideB > 0.0f);
                    kept += same;
                    if (!same && corners - kept <= 5)
                        ADD_FAILURE() << a->GetName() << " triangle " << f << " corner " << c << ": tangent (" << ta.x
                                      << ", " << ta.y << ", " << ta.z << ") became (" << tb.x << ", " << tb.y << ", "
                                      << tb.z << ")";
                }
        }
    }
    std::printf("scene tangents: %d of %d corners kept (%d stored as zero left out, %d packets with collapsed "
                "triangles left out)\n",
                kept, corners, zero, skipped);
    EXPECT_EQ(kept, corners);
    EXPECT_GT(corners, 0);
}
