// `tarnwick import` of characters: several files into one scene, the
// skeleton named on the command line, the line saying which skeleton file
// was used or that none was found.
#include "ImportTestSupport.h"

#include "session/SceneFiles.h"
#include "host/Skin.h"

using namespace tarnwick::test;

namespace {

int SkinnedNodes(Scene& scene) {
    int count = 0;
    for (INode* node : scene.AllNodes())
        if (auto* derived = dynamic_cast<IDerivedObject*>(node->GetObjectRef()))
            for (int i = 0; i < derived->NumModifiers(); ++i)
                if (auto* skin = dynamic_cast<SkinModifier*>(derived->GetModifier(i)); skin && skin->GetNumBones() > 0)
                    ++count;
    return count;
}

} // namespace

TEST(SkinCommand, SkeletonFromTheCommandLineBesideOrNowhere) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    // The model alone in a folder: its skeleton is not beside it.
    std::filesystem::create_directories(dir / "alone");
    std::filesystem::copy_file(corpus / "c_reedriderf_head01.MDB", dir / "alone" / "head.mdb");
    const std::string skeleton = (corpus / "c_reeDriderF_skel.GR2").string();

    struct Case {
        const char* label;
        std::string args;
        int status;
        const char* says; // on standard error
        int skinned;      // skinned nodes in the scene
    };
    const std::vector<Case> cases = {
        {"beside", ShellQuote(corpus / "c_reedriderf_head01.MDB"), 0, "c_reeDriderF_skel.GR2", 5},
        {"nowhere, on stand-in bones", ShellQuote(dir / "alone" / "head.mdb"), 0,
         "warning: Skeleton c_reeDriderF for mesh", 5},
        {"given", ShellQuote(dir / "alone" / "head.mdb") + " --skeleton " + ShellQuote(skeleton), 0,
         "c_reeDriderF_skel.GR2", 5},
        {"given but missing", ShellQuote(dir / "alone" / "head.mdb") + " --skeleton " + ShellQuote(dir / "none.gr2"), 1,
         ": no such file\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto scene = dir / (std::string(c.label) + ".glb");
        std::string out, err;
        EXPECT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + c.args + " -o " + ShellQuote(scene) +
                                 " --set enableScale=1 --set scaleFactor=100",
                             &out, &err),
                  c.status)
            << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        if (c.skinned < 0)
            continue;
        Scene loaded;
        ScopedActiveScene active(loaded);
        ASSERT_TRUE(tarnwick::app::LoadScene(scene, loaded).ok());
        EXPECT_EQ(SkinnedNodes(loaded), c.skinned);
    }
}

TEST(SkinCommand, SeveralFilesGoIntoOneSceneInOrder) {
    TARNWICK_REQUIRE_CORPUS();
    ScratchDir dir;
    const auto corpus = *CorpusDir() / "skinned";
    // The skeleton, then the model on it: the model's bones are the
    // skeleton's, not a second set. The skeleton is imported from a copy,
    // as its import writes .smd and .dat files beside it.
    std::filesystem::copy_file(corpus / "c_reebeholder_skel.gr2", dir / "c_reebeholder_skel.gr2");
    std::string out, err;
    ASSERT_EQ(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " + ShellQuote(dir / "c_reebeholder_skel.gr2") +
                             " " + ShellQuote(corpus / "c_reebeholder_cl_body01.mdb") + " -o " +
                             ShellQuote(dir / "b.glb") + " --no --set enableScale=1 --set scaleFactor=100",
                         &out, &err),
              0)
        << err;
    Scene scene;
    ScopedActiveScene active(scene);
    ASSERT_TRUE(tarnwick::app::LoadScene(dir / "b.glb", scene).ok());
    int roots = 0, bodies = 0;
    for (INode* node : scene.AllNodes()) {
        roots += std::string(node->GetName()) == "c_reeBeholder";
        bodies += std::string(node->GetName()) == "c_reeBeholder_CL_Body01";
    }
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(SkinnedNodes(scene), 3);

    // A file the importer does not read stops the command before anything.
    EXPECT_NE(RunCommand(TarnwickCommand(dir / "plugcfg") + " import " +
                             ShellQuote(corpus / "c_reebeholder_cl_body01.mdb") + " " + ShellQuote(dir / "notes.txt") +
                             " -o " + ShellQuote(dir / "c.glb"),
                         &out, &err),
              0);
    EXPECT_NE(err.find("notes.txt"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "c.glb"));
}
