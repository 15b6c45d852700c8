// Characters through `tarnwick import` and `tarnwick export`: a scene that
// holds animations keeps its bones at rest and exports the model's bind
// shape; clips are named after their files.
#include "ImportTestSupport.h"

#include "gltf/GltfDocument.h"
#include "gltf/GltfScene.h"

#include <cmath>
#include <map>

using namespace tarnwick::test;

namespace {

const char* kMetres = " --set enableScale=1 --set scaleFactor=100";

int Tarnwick(const ScratchDir& dir, const std::string& args, std::string* err = nullptr) {
    std::string out, errText;
    const int status = RunCommand(TarnwickCommand(dir / "plugcfg") + " " + args, &out, &errText);
    if (err)
        *err = errText;
    return status;
}

tarnwick::gltf::Document ReadScene(const std::filesystem::path& path) {
    tarnwick::gltf::Document doc;
    const auto read = tarnwick::gltf::ReadGltfDocument(path.string(), doc);
    EXPECT_TRUE(read.ok()) << read.error;
    return doc;
}

// The largest difference of a node's translation, rotation or scale
// between two scenes, over the nodes of the same name.
double LargestTransformDifference(const tarnwick::gltf::Document& a, const tarnwick::gltf::Document& b,
                                  std::size_t& compared) {
    std::map<std::string, const tarnwick::gltf::Node*> byName;
    for (const auto& n : b.nodes)
        byName[n.name] = &n;
    double worst = 0;
    compared = 0;
    for (const auto& n : a.nodes) {
        auto it = byName.find(n.name);
        if (it == byName.end())
            continue;
        const auto& m = *it->second;
        ++compared;
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(n.translation[k] - m.translation[k]));
            worst = std::max(worst, std::abs(n.scale[k] - m.scale[k]));
        }
        double same = 0, opposite = 0; // q and -q are one rotation
        for (int k = 0; k < 4; ++k) {
            same = std::max(same, std::abs(n.rotation[k] - m.rotation[k]));
            opposite = std::max(opposite, std::abs(n.rotation[k] + m.rotation[k]));
        }
        worst = std::max(worst, std::min(same, opposite));
    }
    return worst;
}

} // namespace

TEST(CharacterCommand, AnimatedSceneStaysAtRestAndExportsTheBindShape) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    struct Case {
        const char* model;
        const char* animation;
    };
    for (const Case& c : {Case{"c_reebeholder_cl_body01.mdb", "c_reebeholder_idle.gr2"},
                          Case{"c_reedriderf_head01.MDB", "c_reeDriderF_una_walk.GR2"}}) {
        SCOPED_TRACE(c.model);
        const std::string stem = std::filesystem::path(c.animation).stem().string();
        const auto still = dir / (stem + "_still.glb"), animated = dir / (stem + "_animated.glb");
        std::string err;
        ASSERT_EQ(Tarnwick(dir, "import " + ShellQuote(corpus / c.model) + " -o " + ShellQuote(still) + kMetres, &err),
                  0)
            << err;
        ASSERT_EQ(Tarnwick(dir,
                           "import " + ShellQuote(corpus / c.model) + " " + ShellQuote(corpus / c.animation) + " -o " +
                               ShellQuote(animated) + " --no" + kMetres,
                           &err),
                  0)
            << err;

        // The nodes hold the rest pose; the animation lives in the glTF
        // animation, named after its file.
        const auto a = ReadScene(still), b = ReadScene(animated);
        ASSERT_TRUE(a.animations.empty());
        ASSERT_EQ(b.animations.size(), 1u);
        EXPECT_EQ(b.animations[0].name, stem);
        EXPECT_TRUE(b.animations[0].extras.contains(tarnwick::gltf::kSourceNameKey)) << "the Granny name is kept";
        std::size_t compared = 0;
        EXPECT_LT(LargestTransformDifference(a, b, compared), 1e-6);
        EXPECT_EQ(compared, a.nodes.size());

        // Export writes the bind shape, not the animation's first frame.
        const auto fromStill = dir / (stem + "_still.mdb"), fromAnimated = dir / (stem + "_animated.mdb");
        ASSERT_EQ(Tarnwick(dir,
                           "export " + ShellQuote(still) + " -o " + ShellQuote(fromStill) + " --set scaleFactor=100",
                           &err),
                  0)
            << err;
        ASSERT_EQ(
            Tarnwick(dir,
                     "export " + ShellQuote(animated) + " -o " + ShellQuote(fromAnimated) + " --set scaleFactor=100",
                     &err),
            0)
            << err;
        EXPECT_EQ(ReadAll(fromStill), ReadAll(fromAnimated));
    }
}
