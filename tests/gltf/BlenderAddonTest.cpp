// The Blender add-on (blender/tarnwick_nwn2) in real Blender, in background
// mode: installed and enabled by scripts/install-blender-addon.sh into
// private Blender folders, then driven by tests/data/blender/addon_roundtrip.py
// (import through the add-on, tag and walk-surface edits through its panel's
// operators, export through the add-on). The MDB it writes must hold the
// edits. Skips where Blender or the corpus is missing.
#include "TestSupport.h"

#include "format/FileStream.h"
#include "format/MDBFile.h"
#include "format/MeshPackets.h"
#include "gltf/GltfDocument.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

using namespace tarnwick::test;

namespace {

// What `tarnwick dump` says of a model, as far as the test needs it.
struct DumpedPacket {
    std::string kind, name;
    std::map<std::string, std::string> fields;                  // "uiFlags", "eHairFlag" (the first of each)
    std::vector<std::array<double, 3>> verts;                   // WALK
    std::vector<std::pair<std::array<int, 3>, unsigned>> faces; // WALK: corners, flag word
    struct SkinVertex {
        std::array<double, 3> position{};
        std::array<double, 4> weights{};
        std::vector<int> bones;
    };
    std::vector<SkinVertex> skinVerts; // SKIN
};

std::vector<DumpedPacket> ParseDump(const std::string& text) {
    std::vector<DumpedPacket> packets;
    std::istringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ') {
            packets.push_back({line.substr(0, line.find(':')), "", {}, {}, {}});
            continue;
        }
        if (packets.empty())
            continue;
        DumpedPacket& p = packets.back();
        const auto colon = line.find(": ");
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        const std::string key = line.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
        if (start == 2 && (key == "verts" || key == "faces"))
            section = key;
        else if (start == 2)
            section.clear();
        if (key == "Name" && p.name.empty())
            p.name = value;
        else if ((key == "uiFlags" || key == "eHairFlag" || (key == "Position" && start == 2)) && !p.fields.count(key))
            p.fields[key] = value;
        else if (p.kind == "WALK" && start == 4 && section == "verts") {
            std::array<double, 3> v{};
            EXPECT_EQ(std::sscanf(value.c_str(), "[%lf, %lf, %lf]", &v[0], &v[1], &v[2]), 3) << line;
            p.verts.push_back(v);
        } else if (p.kind == "SKIN" && section == "verts" && start == 6 && key == "Position") {
            p.skinVerts.emplace_back();
            auto& v = p.skinVerts.back().position;
            EXPECT_EQ(std::sscanf(value.c_str(), "[%lf, %lf, %lf]", &v[0], &v[1], &v[2]), 3) << line;
        } else if (p.kind == "SKIN" && section == "verts" && start == 6 && key == "BoneWeights" &&
                   !p.skinVerts.empty()) {
            auto& w = p.skinVerts.back().weights;
            EXPECT_EQ(std::sscanf(value.c_str(), "[%lf, %lf, %lf, %lf]", &w[0], &w[1], &w[2], &w[3]), 4) << line;
        } else if (p.kind == "SKIN" && section == "verts" && start == 8 && !p.skinVerts.empty()) {
            p.skinVerts.back().bones.push_back(std::atoi(value.c_str()));
        } else if (p.kind == "WALK" && start == 4 && section == "faces") {
            std::array<int, 3> f{};
            unsigned flags = 0;
            EXPECT_EQ(std::sscanf(value.c_str(), "<%d, %d, %d> (%x)", &f[0], &f[1], &f[2], &flags), 4) << line;
            p.faces.push_back({f, flags});
        }
    }
    return packets;
}

const DumpedPacket* Find(const std::vector<DumpedPacket>& packets, const std::string& kind, const std::string& name) {
    for (const auto& p : packets)
        if (p.kind == kind && p.name == name)
            return &p;
    return nullptr;
}

} // namespace

TEST(BlenderAddon, ImportsEditsTagsAndWalkSurfacesAndExportsThemToTheModel) {
    TARNWICK_REQUIRE_CORPUS();
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    ScratchDir dir;
    std::filesystem::create_directories(dir / "tmp");
    WriteText(dir / "not_a_model.mdb", "not a model\n");
    // Blender's user folders, the program's configuration and temporary
    // files are the test's own.
    const std::string env = "HOME=" + ShellQuote(dir.path()) + " BLENDER_USER_SCRIPTS=" + ShellQuote(dir / "scripts") +
                            " BLENDER_USER_CONFIG=" + ShellQuote(dir / "config") +
                            " TMPDIR=" + ShellQuote(dir / "tmp") + " TARNWICK_PLUGCFG=" + ShellQuote(dir / "plugcfg") +
                            " ";
    std::string out, err;
    ASSERT_EQ(RunCommand(env + ShellQuote(SourceDir() / "scripts" / "install-blender-addon.sh") + " --tarnwick " +
                             ShellQuote(BinaryDir() / "bin" / "tarnwick") + " " +
                             ShellQuote(dir / "scripts" / "addons"),
                         &out, &err),
              0)
        << out << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "scripts" / "addons" / "tarnwick_nwn2" / "__init__.py"));

    const auto model = dir / "edited.mdb";
    const int status =
        RunCommand("cd " + ShellQuote(dir.path()) + " && " + env + "blender -b --python-exit-code 1 -P " +
                       ShellQuote(FixturePath("blender/addon_roundtrip.py")) + " -- " +
                       ShellQuote(*CorpusDir() / "mdb" / "TL_ES_DDXW_01.MDB") + " " +
                       ShellQuote(*CorpusDir() / "mdb" / "PLC_DC_CKDoor_01.MDB") + " " + ShellQuote(model) + " " +
                       ShellQuote(dir / "not_a_model.mdb") + " " +
                       ShellQuote(*CorpusDir() / "skinned" / "c_reebeholder_cl_body01.mdb"),
                   &out, &err);
    nlohmann::json r;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("REPORT ", 0) == 0)
            r = nlohmann::json::parse(line.substr(7));
    ASSERT_EQ(status, 0) << out << err;
    ASSERT_TRUE(r.contains("walk_faces")) << out << err;

    EXPECT_TRUE(r["enabled"].get<bool>()) << "the install script did not enable the add-on";
    // A failed run reaches Blender's report with tarnwick's own message.
    EXPECT_NE(r["bad_import"].get<std::string>().find("tarnwick import failed"), std::string::npos) << r["bad_import"];
    EXPECT_NE(r["bad_import"].get<std::string>().find("Invalid File Signature"), std::string::npos) << r["bad_import"];
    // Both models in one scene, without the collision mesh the import option left out.
    const auto& objects = r["objects"];
    for (const char* name : {"TL_ES_DDXW_01", "TL_ES_DDXW_01_W", "HP_DR_STD01", "PLC_DC_CKDoor_01"})
        EXPECT_NE(std::find(objects.begin(), objects.end(), name), objects.end()) << name << " " << objects;
    EXPECT_EQ(std::find(objects.begin(), objects.end(), "TL_ES_DDXW_01_C3"), objects.end()) << objects;
    EXPECT_EQ(r["hair_props"], (nlohmann::json{{"type", "hair"}, {"HairFlag", "Short"}}));
    // The Stone face took the mesh's own Stone material (renamed by Blender
    // for a clash of names); Grass was added once.
    EXPECT_EQ(r["walk_slots"], (nlohmann::json{"NoWalk", "WalkStone.001", "WalkGrass"}));
    EXPECT_TRUE(r["stone_slot_kept"].get<bool>());
    EXPECT_EQ(r["mode_after_export"], "EDIT"); // the export left edit mode for the mesh and came back
    EXPECT_EQ(r["temp_left"], nlohmann::json::array()) << "temporary files left behind";

    // What the NWN2 panel showed: its headings, the lit buttons (chosen type,
    // ticked flags, chosen hair kind or surface), the disabled ones.
    using J = nlohmann::json;
    const struct {
        const char* view;
        J labels, lit, disabled;
    } panels[] = {
        {"panel_rigid",
         {"Selection: TL_ES_DDXW_01_R", "MDB Object Type", "MDB Material Flags"},
         {"Placeable (rigid)", "No Transparancy", "Glow (nolight)", "Don't Cast Shadows"},
         {"Character (skin)", "Attachments (hook)", "Hair Info (dummy)", "Helm Info (dummy)"}},
        // Two roles: no type lit.
        {"panel_rigid_and_hook",
         {"Selection: multiple", "MDB Object Type", "MDB Material Flags"},
         {"No Transparancy", "Glow (nolight)", "Don't Cast Shadows"},
         {"Character (skin)"}},
        {"panel_hair",
         {"Selection: P_Hair", "MDB Object Type", "MDB Hair Flags"},
         {"Hair Info (dummy)", "Short"},
         {"Character (skin)", "Placeable (rigid)", "Walkmesh", "Collision Type 2", "Collision Type 3"}},
        {"panel_walk_Grass",
         {"Selection: TL_ES_DDXW_01_W", "MDB Object Type", "Walk Surface: Grass"},
         {"Walkmesh", "Grass"},
         {"Character (skin)", "Attachments (hook)", "Hair Info (dummy)", "Helm Info (dummy)"}},
    };
    for (const auto& p : panels) {
        EXPECT_EQ(r[p.view]["labels"], p.labels) << p.view;
        EXPECT_EQ(r[p.view]["lit"], p.lit) << p.view;
        EXPECT_EQ(r[p.view]["disabled"], p.disabled) << p.view;
    }

    ASSERT_EQ(RunCommand(ShellQuote(BinaryDir() / "bin" / "tarnwick") + " dump " + ShellQuote(model), &out, &err), 0)
        << err;
    const auto packets = ParseDump(out);
    ASSERT_NE(Find(packets, "RIGD", "PLC_DC_CKDoor_01"), nullptr) << out.substr(0, 2000);
    EXPECT_EQ(Find(packets, "COL3", "TL_ES_DDXW_01_C3"), nullptr);
    const auto* rigid = Find(packets, "RIGD", "TL_ES_DDXW_01_R");
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(rigid->fields.at("uiFlags"), "Glow | No_Cast_Shadows"); // Glow added to the model's own flag
    EXPECT_EQ(Find(packets, "RIGD", "TL_ES_DDXW_01")->fields.at("uiFlags"), "None");
    const auto* hair = Find(packets, "HAIR", "P_Hair");
    ASSERT_NE(hair, nullptr);
    EXPECT_EQ(hair->fields.at("eHairFlag"), "Short");

    // The export ran at twice the size (an export option); the hook moved
    // away from the origin twice as far as the model has it.
    const auto* hook = Find(packets, "HOOK", "HP_DR_STD01");
    ASSERT_NE(hook, nullptr);
    ASSERT_EQ(RunCommand(ShellQuote(BinaryDir() / "bin" / "tarnwick") + " dump " +
                             ShellQuote(*CorpusDir() / "mdb" / "TL_ES_DDXW_01.MDB"),
                         &out, &err),
              0)
        << err;
    const auto originalPackets = ParseDump(out);
    const auto* original = Find(originalPackets, "HOOK", "HP_DR_STD01");
    ASSERT_NE(original, nullptr);
    std::array<double, 3> was{}, now{};
    ASSERT_EQ(std::sscanf(original->fields.at("Position").c_str(), "[%lf, %lf, %lf]", &was[0], &was[1], &was[2]), 3);
    ASSERT_EQ(std::sscanf(hook->fields.at("Position").c_str(), "[%lf, %lf, %lf]", &now[0], &now[1], &now[2]), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(now[k], 2 * was[k], 1e-4) << k;

    // The skinned model keeps its bones and weights: every vertex of each
    // of its meshes has one at the same place (at twice the size) with the
    // same bones and weights in the model as the game has it, and the other
    // way round (Blender splits vertices at seams, so the counts may differ).
    ASSERT_EQ(RunCommand(ShellQuote(BinaryDir() / "bin" / "tarnwick") + " dump " +
                             ShellQuote(*CorpusDir() / "skinned" / "c_reebeholder_cl_body01.mdb"),
                         &out, &err),
              0)
        << err;
    const auto skinnedPackets = ParseDump(out);
    using Weights = std::map<int, double>;
    auto weights = [](const DumpedPacket::SkinVertex& v) {
        Weights m;
        for (size_t k = 0; k < 4 && k < v.bones.size(); ++k)
            if (v.weights[k] > 0.01)
                m[v.bones[k]] += v.weights[k];
        return m;
    };
    auto same = [](const Weights& a, const Weights& b) {
        if (a.size() != b.size())
            return false;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x->first != y->first || std::fabs(x->second - y->second) > 0.01)
                return false;
        return true;
    };
    // Vertices of `from` without a counterpart in `in`; `scale` takes from's places to in's.
    auto unmatched = [&](const DumpedPacket& from, const DumpedPacket& in, double scale) {
        int count = 0;
        for (const auto& v : from.skinVerts) {
            bool found = false;
            for (const auto& w : in.skinVerts) {
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d = std::max(d, std::fabs(w.position[k] - scale * v.position[k]));
                if (d < 1e-3 && same(weights(v), weights(w))) {
                    found = true;
                    break;
                }
            }
            count += !found;
        }
        return count;
    };
    int skins = 0;
    for (const auto& game : skinnedPackets) {
        if (game.kind != "SKIN")
            continue;
        ++skins;
        const auto* ours = Find(packets, "SKIN", game.name);
        ASSERT_NE(ours, nullptr) << game.name;
        ASSERT_FALSE(game.skinVerts.empty()) << game.name;
        EXPECT_EQ(unmatched(game, *ours, 2.0), 0) << game.name << ": vertices whose bones or weights changed";
        EXPECT_EQ(unmatched(*ours, game, 0.5), 0) << game.name << ": vertices with bones or weights the model lacks";
    }
    EXPECT_EQ(skins, 3);

    // Every walk face has the flag word of the surface Blender showed for it,
    // matched by its centre (at twice the size).
    const auto* walk = Find(packets, "WALK", "TL_ES_DDXW_01_W");
    ASSERT_NE(walk, nullptr);
    const auto& expected = r["walk_faces"];
    ASSERT_EQ(walk->faces.size(), expected.size());
    std::map<unsigned, int> counts;
    for (const auto& [corners, flags] : walk->faces) {
        std::array<double, 3> centre{};
        for (int c : corners) {
            ASSERT_LT(static_cast<size_t>(c), walk->verts.size());
            for (int k = 0; k < 3; ++k)
                centre[k] += walk->verts[c][k] / 6;
        }
        const nlohmann::json* match = nullptr;
        for (const auto& f : expected) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d = std::max(d, std::fabs(f["centre"][k].get<double>() - centre[k]));
            if (d < 1e-3)
                match = &f;
        }
        ASSERT_NE(match, nullptr) << "no face of Blender's at " << centre[0] << " " << centre[1] << " " << centre[2];
        EXPECT_EQ(flags, (*match)["flag"].get<unsigned>()) << centre[0] << " " << centre[1];
        ++counts[flags];
    }
    EXPECT_EQ(counts[0x11], 3);  // the three faces set to Grass
    EXPECT_EQ(counts[0x21], 47); // the model's 46 Stone faces and the one set to Stone
}

// The add-on's tag rules, without Blender: a table of flag texts, mixed
// selections and material names (tests/data/blender/tags_cases.py).
TEST(BlenderAddon, TagRulesReadAndWriteWhatTheExporterReads) {
    if (RunCommand("command -v python3 >/dev/null") != 0)
        GTEST_SKIP() << "python3 is not installed";
    std::string out, err;
    EXPECT_EQ(RunCommand("python3 " + ShellQuote(FixturePath("blender/tags_cases.py")) + " " +
                             ShellQuote(SourceDir() / "blender" / "tarnwick_nwn2"),
                         &out, &err),
              0)
        << out << err;
}

// A rig made from nothing in Blender (an armature, a mesh bound to it with
// the custom property Skeleton, an action), exported through the add-on
// with "Skeleton and animations", comes back as made: the skeleton and the
// action as Granny files that import with the model, the bones where they
// were made and the action's turn in the animation.
TEST(BlenderAddon, RigMadeInBlenderGoesToTheGameAndBack) {
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    ScratchDir dir;
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "out");
    const std::string env = "HOME=" + ShellQuote(dir.path()) + " BLENDER_USER_SCRIPTS=" + ShellQuote(dir / "scripts") +
                            " BLENDER_USER_CONFIG=" + ShellQuote(dir / "config") +
                            " TMPDIR=" + ShellQuote(dir / "tmp") + " TARNWICK_PLUGCFG=" + ShellQuote(dir / "plugcfg") +
                            " ";
    std::string out, err;
    ASSERT_EQ(RunCommand(env + ShellQuote(SourceDir() / "scripts" / "install-blender-addon.sh") + " --tarnwick " +
                             ShellQuote(BinaryDir() / "bin" / "tarnwick") + " " +
                             ShellQuote(dir / "scripts" / "addons"),
                         &out, &err),
              0)
        << out << err;
    const auto model = dir / "out" / "c_rig.mdb";
    const int status =
        RunCommand("cd " + ShellQuote(dir.path()) + " && " + env + "blender -b --python-exit-code 1 -P " +
                       ShellQuote(FixturePath("blender/rig_roundtrip.py")) + " -- " + ShellQuote(model),
                   &out, &err);
    ASSERT_EQ(status, 0) << out << err;
    ASSERT_TRUE(std::filesystem::exists(model));
    const auto skeleton = dir / "out" / "c_rig_skel.gr2";
    const auto wave = dir / "out" / "c_rig_wave.gr2";
    ASSERT_TRUE(std::filesystem::exists(skeleton)) << out << err;
    ASSERT_TRUE(std::filesystem::exists(wave)) << out << err;

    const auto back = dir / "back.glb";
    ASSERT_EQ(RunCommand(env + ShellQuote(BinaryDir() / "bin" / "tarnwick") + " import " + ShellQuote(model) + " " +
                             ShellQuote(wave) + " --skeleton " + ShellQuote(skeleton) + " -o " + ShellQuote(back) +
                             " --yes",
                         &out, &err),
              0)
        << err;
    tarnwick::gltf::Document d;
    ASSERT_TRUE(tarnwick::gltf::ReadGltfDocument(back, d).ok());
    // The bones in metres where Blender had their heads (glTF: x, z, -y).
    std::map<std::string, std::array<double, 3>> world;
    std::map<int, int> parent;
    for (std::size_t i = 0; i < d.nodes.size(); ++i)
        for (int c : d.nodes[i].children)
            parent[c] = int(i);
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
        // Translations compose through the parents' rotations; the rig's
        // rest turns only the arm, about Blender's y (glTF's -z).
        std::array<double, 3> p{0, 0, 0};
        for (int n = int(i); n >= 0;) {
            const auto& node = d.nodes[std::size_t(n)];
            const auto& q = node.rotation;
            // p = q * p + t
            const double ux = q[0], uy = q[1], uz = q[2], w = q[3];
            const double tx = 2 * (uy * p[2] - uz * p[1]), ty = 2 * (uz * p[0] - ux * p[2]),
                         tz = 2 * (ux * p[1] - uy * p[0]);
            p = {p[0] + w * tx + (uy * tz - uz * ty) + node.translation[0],
                 p[1] + w * ty + (uz * tx - ux * tz) + node.translation[1],
                 p[2] + w * tz + (ux * ty - uy * tx) + node.translation[2]};
            n = parent.count(n) ? parent[n] : -1;
        }
        world[d.nodes[i].name] = p;
    }
    for (const auto& [name, head] : std::map<std::string, std::array<double, 3>>{
             {"root", {0, 0, 0}}, {"arm", {0, 1.0, 0}}, {"hand", {0.5, 1.0, 0}}}) {
        ASSERT_TRUE(world.count(name)) << name;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(world[name][std::size_t(c)], head[std::size_t(c)], 1e-4) << name;
    }
    // The action: named after itself, the arm turned a quarter turn from
    // its first key to its last.
    ASSERT_EQ(d.animations.size(), 1u);
    EXPECT_EQ(d.animations[0].name, "c_rig_wave");
    bool turned = false;
    for (const auto& ch : d.animations[0].channels) {
        if (d.nodes[std::size_t(ch.node)].name != "arm" || ch.path != "rotation")
            continue;
        const auto& s = d.animations[0].samplers[std::size_t(ch.sampler)];
        const auto& in = d.accessors[std::size_t(s.input)];
        const auto& v = d.accessors[std::size_t(s.output)];
        ASSERT_GE(in.count, 2u);
        EXPECT_NEAR(in.f(in.count - 1, 0) - in.f(0, 0), 1.0, 1e-3);
        double dot = 0;
        for (int c = 0; c < 4; ++c)
            dot += double(v.f(0, c)) * v.f(v.count - 1, c);
        EXPECT_NEAR(2 * std::acos(std::min(1.0, std::abs(dot))) * 180 / M_PI, 90.0, 0.05);
        turned = true;
    }
    EXPECT_TRUE(turned) << "no rotation channel for the arm";
    // The hand's quarter turn half a frame after the start: kept only when
    // the keys go out as the action holds them, not sampled once a frame.
    double handTurn = -1;
    for (const auto& ch : d.animations[0].channels) {
        if (d.nodes[std::size_t(ch.node)].name != "hand" || ch.path != "rotation")
            continue;
        const auto& v = d.accessors[std::size_t(d.animations[0].samplers[std::size_t(ch.sampler)].output)];
        for (std::size_t k = 0; k < v.count; ++k) {
            double dot = 0;
            for (int c = 0; c < 4; ++c)
                dot += double(v.f(0, c)) * v.f(k, c);
            handTurn = std::max(handTurn, 2 * std::acos(std::min(1.0, std::abs(dot))) * 180 / M_PI);
        }
    }
    EXPECT_NEAR(handTurn, 90.0, 0.5) << "the hand's key between frames";
}

// An artist's edits reach the game: a model opened in Blender and exported
// unchanged comes back with its vertices (at most 1 % more), its triangles
// and the game's tangents; a texture painted in Blender goes out as DDS
// beside the model and the next import shows it. Also how the import shows
// walk and collision meshes, and what its dialog offers.
TEST(BlenderAddon, ModelsKeepVerticesAndTangentsAndPaintedTexturesReachTheGame) {
    TARNWICK_REQUIRE_CORPUS();
    if (RunCommand("command -v blender >/dev/null") != 0)
        GTEST_SKIP() << "Blender is not installed (Debian package blender)";
    ScratchDir dir;
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "out");
    const std::string env = "HOME=" + ShellQuote(dir.path()) + " BLENDER_USER_SCRIPTS=" + ShellQuote(dir / "scripts") +
                            " BLENDER_USER_CONFIG=" + ShellQuote(dir / "config") +
                            " TMPDIR=" + ShellQuote(dir / "tmp") + " TARNWICK_PLUGCFG=" + ShellQuote(dir / "plugcfg") +
                            " ";
    std::string out, err;
    ASSERT_EQ(RunCommand(env + ShellQuote(SourceDir() / "scripts" / "install-blender-addon.sh") + " --tarnwick " +
                             ShellQuote(BinaryDir() / "bin" / "tarnwick") + " " +
                             ShellQuote(dir / "scripts" / "addons"),
                         &out, &err),
              0)
        << out << err;
    const auto original = *CorpusDir() / "mdb" / "PLC_MC_ruins04.MDB";
    const auto same = dir / "same.mdb", painted = dir / "out" / "painted.mdb";
    const int status =
        RunCommand("cd " + ShellQuote(dir.path()) + " && " + env + "blender -b --python-exit-code 1 -P " +
                       ShellQuote(FixturePath("blender/edits_roundtrip.py")) + " -- " + ShellQuote(original) + " " +
                       ShellQuote(same) + " " + ShellQuote(painted),
                   &out, &err);
    nlohmann::json r;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("REPORT ", 0) == 0)
            r = nlohmann::json::parse(line.substr(7));
    ASSERT_EQ(status, 0) << out << err;
    ASSERT_TRUE(r.contains("shown_images")) << out << err;

    EXPECT_EQ(r["in_front"], (nlohmann::json{"PLC_MC_Ruins04_W"})); // the walk mesh, drawn in front of the floor
    EXPECT_EQ(r["with_tangents"], (nlohmann::json{"PLC_MC_Ruins04"}));
    const auto& options = r["import_options"];
    EXPECT_EQ(std::find(options.begin(), options.end(), "enableAnimation"), options.end()) << options;
    EXPECT_NE(r["import_filter"].get<std::string>().find("*.trn"), std::string::npos);

    auto read = [](const std::filesystem::path& path, NWN2::MDBFile& file) {
        FileStream stream(path.string().c_str(), true);
        return NWN2::ReadMDBFile(stream, file).Ok();
    };
    NWN2::MDBFile before, after;
    ASSERT_TRUE(read(original, before));
    ASSERT_TRUE(read(same, after));
    auto rigid = [](NWN2::MDBFile& f) -> NWN2::IMESH* {
        for (auto& p : f.packets)
            if (auto* m = dynamic_cast<NWN2::IMESH*>(p.get()); m && p->type.Is("RIGD"))
                return m;
        return nullptr;
    };
    NWN2::IMESH* a = rigid(before);
    NWN2::IMESH* b = rigid(after);
    ASSERT_TRUE(a && b);
    EXPECT_LE(b->GetVertexCount(), a->GetVertexCount() + a->GetVertexCount() / 100)
        << a->GetVertexCount() << " vertices became " << b->GetVertexCount();
    ASSERT_EQ(a->GetFaces().size(), b->GetFaces().size());
    auto dot = [](const NWN2::Point3& x, const NWN2::Point3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    int corners = 0, moved = 0, turned = 0;
    for (std::size_t f = 0; f < a->GetFaces().size(); ++f)
        for (int c = 0; c < 3; ++c) {
            NWN2::IVERT& va = a->GetVertex(a->GetFaces()[f].v[c]);
            NWN2::IVERT& vb = b->GetVertex(b->GetFaces()[f].v[c]);
            const NWN2::Point3 pa = va.GetPosition(), pb = vb.GetPosition();
            ++corners;
            moved += std::fabs(pa.x - pb.x) > 1e-4f || std::fabs(pa.y - pb.y) > 1e-4f ||
                     std::fabs(pa.z - pb.z) > 1e-4f || dot(va.GetNormal(), vb.GetNormal()) < 0.9999f;
            const NWN2::Point3 ta = va.GetTangent(), tb = vb.GetTangent();
            turned += dot(ta, tb) < std::cos(5.0f * 3.14159265f / 180.0f) * std::sqrt(dot(ta, ta) * dot(tb, tb));
        }
    std::printf("through Blender: %zu vertices -> %zu; of %d corners %d moved, %d tangents turned over 5 degrees\n",
                a->GetVertexCount(), b->GetVertexCount(), corners, moved, turned);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(turned, 0);

    // The painted texture: DXT1 (no alpha) with its mips beside the model,
    // named in the material, shown by the next import.
    NWN2::MDBFile paintedModel;
    ASSERT_TRUE(read(painted, paintedModel));
    NWN2::IMESH* p = rigid(paintedModel);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->GetMaterial()->DiffuseMap, "ruins_paint");
    const auto dds = ReadAll(dir / "out" / "ruins_paint.dds");
    ASSERT_GT(dds.size(), 128u);
    EXPECT_EQ(std::string(dds.begin() + 84, dds.begin() + 88), "DXT1");
    EXPECT_EQ(dds[28], 7); // 64 x 64 down to 1 x 1
    bool shown = false;
    for (const auto& im : r["shown_images"])
        shown = shown ||
                (im["name"].get<std::string>().rfind("ruins_paint", 0) == 0 && im["size"] == nlohmann::json{64, 64});
    EXPECT_TRUE(shown) << r["shown_images"];
}
