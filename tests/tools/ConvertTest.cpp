// `tarnwick convert`: whole folders in one process, on several threads,
// into a folder that mirrors the inputs; it goes on past a failed file and
// says so in its summary and exit status. Reads the corpus in place and
// writes into a scratch folder.
#include "TestSupport.h"

#include "batch/BatchConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <map>
#include <vector>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        if (fs::exists(BinaryDir() / "bin" / "plugcfg" / "Tarnwick.ini"))
            GTEST_SKIP() << "bin/plugcfg/Tarnwick.ini exists and would be used instead of the test's file";
    }
    int Run(const std::string& args, std::string* out, std::string* err) {
        return RunCommand(TarnwickCommand(dir_ / "cfg") + " " + args, out, err);
    }
    ScratchDir dir_;
};

TEST_F(Convert, FoldersInParallelMatchOneImportEach) {
    TARNWICK_REQUIRE_CORPUS();
    const fs::path corpus = *CorpusDir();
    // A folder of our own beside the corpus ones: a file that is no model,
    // one that is damaged, deeper down.
    const fs::path mine = dir_ / "mine";
    fs::create_directories(mine / "deep" / "er");
    WriteText(mine / "notes.txt", "not a model");
    WriteText(mine / "deep" / "er" / "Broken.mdb", "NWN2 this is not a model");
    const fs::path out = dir_ / "out";

    // Models given by name, and the Granny folder. (Not the skinned folder:
    // a model there loads the loose skeleton beside it, and the importer
    // writes that skeleton's descriptions beside it, into the corpus.)
    const std::vector<fs::path> named = {corpus / "mdb" / "PLC_DC_StateB01.MDB", corpus / "mdb" / "C_Troll_Head01.MDB",
                                         corpus / "mdb" / "PLC_DC_CKDoor_01.MDB"};
    const bool hadSmd = fs::exists(corpus / "gr2" / "c_werewolf_skel.GR2.smd");
    std::string stdoutText, err;
    std::string inputs;
    for (const auto& n : named)
        inputs += ShellQuote(n) + " ";
    const int status = Run("convert " + inputs + ShellQuote(corpus / "gr2") + " " + ShellQuote(mine) + " -o " +
                               ShellQuote(out) + " -j 4 --yes",
                           &stdoutText, &err);
    EXPECT_NE(status, 0) << "a failed file must fail the run\n" << stdoutText << err;

    std::vector<fs::path> sources = named;
    for (const auto& e : fs::directory_iterator(corpus / "gr2"))
        sources.push_back(e.path());
    std::size_t models = 0;
    for (const auto& source : sources) {
        std::string ext = source.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext != ".mdb" && ext != ".gr2")
            continue;
        if (source.filename() == "PLC_MC_CHANDL01_IDLE.GR2") {
            // An animation whose skeleton is not there.
            EXPECT_NE(stdoutText.find("skipped PLC_MC_CHANDL01_IDLE.GR2: No skeleton for the animation"),
                      std::string::npos)
                << stdoutText;
            continue;
        }
        ++models;
        // The inputs' files side by side in the output folder.
        fs::path scene = out / source.filename();
        scene.replace_extension(".glb");
        EXPECT_TRUE(fs::is_regular_file(scene)) << scene << "\n" << stdoutText;
        EXPECT_NE(stdoutText.find("converted " + source.filename().string() + " -> " + scene.string() + "\n"),
                  std::string::npos)
            << stdoutText;
    }
    ASSERT_GT(models, 4u);
    // The damaged file is named with its place in its folder and its reason.
    EXPECT_NE(stdoutText.find("failed deep/er/Broken.mdb: "), std::string::npos) << stdoutText;
    EXPECT_FALSE(fs::exists(out / "deep" / "er" / "Broken.glb"));
    const std::string summary = "converted " + std::to_string(models) + ", skipped ";
    EXPECT_NE(stdoutText.find(summary), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find(", failed 1"), std::string::npos) << stdoutText;
    EXPECT_NE(stdoutText.find("skipped 1: not a model, Granny or terrain file"), std::string::npos) << stdoutText;
    // An animation with its skeleton beside it: both in one scene.
    std::string info;
    ASSERT_EQ(Run("scene info " + ShellQuote(out / "PLC_MC_CHANDL02_idle.glb"), &info, &err), 0) << err;
    EXPECT_NE(info.find("animation"), std::string::npos) << info;
    EXPECT_NE(info.find(": Bone"), std::string::npos) << info;
    // A skeleton's descriptions go beside its scene, not into the source.
    EXPECT_TRUE(fs::exists(out / "c_werewolf_skel.GR2.smd"));
    EXPECT_EQ(fs::exists(corpus / "gr2" / "c_werewolf_skel.GR2.smd"), hadSmd);

    // Each scene is the one a run of `tarnwick import` of its own writes
    // (models only: importing a Granny file alone writes beside it).
    for (const auto& source : named) {
        fs::path alone = dir_ / "alone" / source.filename();
        alone.replace_extension(".glb");
        fs::create_directories(alone.parent_path());
        ASSERT_EQ(Run("import " + ShellQuote(source) + " -o " + ShellQuote(alone) + " --yes", nullptr, &err), 0) << err;
        fs::path batch = out / source.filename();
        batch.replace_extension(".glb");
        EXPECT_TRUE(ReadAll(alone) == ReadAll(batch)) << source << " differs between import and convert";
    }

    // And back: the scenes of one folder as models, mirrored likewise.
    const fs::path models2 = dir_ / "models";
    ASSERT_EQ(Run("convert " + ShellQuote(out) + " -o " + ShellQuote(models2) + " --to mdb -j 3", &stdoutText, &err), 0)
        << stdoutText << err;
    EXPECT_TRUE(fs::is_regular_file(models2 / "C_Troll_Head01.mdb")) << stdoutText;
    EXPECT_NE(stdoutText.find(", failed 0"), std::string::npos) << stdoutText;
}

// Exports side by side write what exports one at a time write: the corpus
// models and Granny files as scenes (made by a convert run), then those
// scenes as models with one thread and with many, every model the same to
// the byte.
TEST_F(Convert, ModelsOnManyThreadsMatchOneThread) {
    TARNWICK_REQUIRE_CORPUS();
    const fs::path corpus = *CorpusDir();
    const fs::path scenes = dir_ / "scenes";
    std::string stdoutText, err;
    Run("convert " + ShellQuote(corpus / "mdb") + " " + ShellQuote(corpus / "gr2") + " -o " + ShellQuote(scenes) +
            " -j 4 --yes",
        &stdoutText, &err);
    ASSERT_NE(stdoutText.find(", failed 0"), std::string::npos) << stdoutText << err;

    auto models = [&](int jobs) {
        const fs::path out = dir_ / ("models-j" + std::to_string(jobs));
        std::string text;
        EXPECT_EQ(
            Run("convert " + ShellQuote(scenes) + " -o " + ShellQuote(out) + " --to mdb -j " + std::to_string(jobs),
                &text, &err),
            0)
            << text << err;
        EXPECT_NE(text.find(", failed 0"), std::string::npos) << text;
        std::map<std::string, std::vector<unsigned char>> files;
        for (const auto& e : fs::directory_iterator(out))
            files[e.path().filename().string()] = ReadAll(e.path());
        return files;
    };
    const auto alone = models(1);
    const auto together = models(12);
    ASSERT_GE(alone.size(), 24u);
    ASSERT_EQ(alone.size(), together.size());
    for (const auto& [name, bytes] : alone) {
        // Models, and the Granny files of the scenes of a skeleton or an
        // animation alone.
        EXPECT_TRUE(name.size() > 4 &&
                    (name.compare(name.size() - 4, 4, ".mdb") == 0 || name.compare(name.size() - 4, 4, ".gr2") == 0))
            << name;
        EXPECT_FALSE(bytes.empty()) << name;
        const auto other = together.find(name);
        ASSERT_NE(other, together.end()) << name << " missing from the run on 12 threads";
        EXPECT_TRUE(other->second == bytes) << name << " differs between 1 and 12 threads";
    }
}

// Both ways, the outputs are written under the run's one deferred flush,
// the exporter's (in the plug-in module) as much as the scene writer's. A
// write under it cleans the output folder of every stale pending file, not
// only those of its own name: a leftover of another name shows which way
// the file was written.
TEST_F(Convert, BothWaysWriteUnderTheRunsDeferredFlush) {
    auto plantLeftOver = [](const fs::path& folder) {
        fs::create_directories(folder);
        const fs::path stale = folder / ".other.mdb.tarnwick-AAAAAA";
        WriteText(stale, "partial");
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
        return stale;
    };
    const fs::path scenes = dir_ / "scenes", models = dir_ / "models", back = dir_ / "back";
    fs::create_directories(scenes);
    fs::copy_file(SourceDir() / "examples" / "crate.gltf", scenes / "crate.gltf");
    std::string out, err;

    const fs::path toModel = plantLeftOver(models);
    ASSERT_EQ(Run("convert " + ShellQuote(scenes) + " -o " + ShellQuote(models) + " --to mdb --yes", &out, &err), 0)
        << out << err;
    EXPECT_TRUE(fs::exists(models / "crate.mdb"));
    EXPECT_FALSE(fs::exists(toModel)) << "the export was not written under the run's flush";

    const fs::path toScene = plantLeftOver(back);
    ASSERT_EQ(Run("convert " + ShellQuote(models) + " -o " + ShellQuote(back) + " --yes", &out, &err), 0) << out << err;
    EXPECT_TRUE(fs::exists(back / "crate.glb"));
    EXPECT_FALSE(fs::exists(toScene)) << "the scene was not written under the run's flush";
}

// The plan: the files under a folder in path order (part by part: "a/z"
// before "a-b" and "a.mdb"), each named relative to its folder, whether the
// folder is given with a trailing separator or not; of two files with the
// same output but for case, the first in that order is converted.
TEST_F(Convert, PlansFilesInPathOrderNamedFromTheirFolder) {
    const fs::path in = dir_ / "in";
    for (const char* name :
         {"a-b/m.mdb", "a/z.mdb", "a.mdb", "ab/c/d.MDB", "a/b/c.mdb", "A.MDB", "b.txt", "x y/m.mdb"}) {
        fs::create_directories((in / name).parent_path());
        WriteText(in / name, "x");
    }
    std::vector<fs::path> sorted;
    for (const auto& e : fs::recursive_directory_iterator(in))
        if (e.is_regular_file())
            sorted.push_back(e.path().lexically_relative(in));
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& folder : {in.string(), in.string() + "/"}) {
        SCOPED_TRACE(folder);
        const auto plan = tarnwick::app::PlanConversion({fs::path(folder)}, dir_ / "out",
                                                        tarnwick::app::ConvertTarget::Scene, ".glb");
        std::vector<std::string> names, expected;
        for (const auto& job : plan.jobs) {
            names.push_back(job.name);
            EXPECT_EQ(job.output, (dir_ / "out" / job.name).replace_extension(".glb"));
        }
        for (const auto& f : sorted)
            if (f != "b.txt" && f != "a.mdb") // a.mdb: the same output as A.MDB, which comes first
                expected.push_back(f.string());
        EXPECT_EQ(names, expected);
        ASSERT_EQ(plan.skipped.size(), 2u);
    }
}

TEST_F(Convert, BadRequests) {
    struct Case {
        std::string args;
        const char* message;
    } cases[] = {
        {"convert " + ShellQuote(dir_ / "nothing-here") + " -o " + ShellQuote(dir_ / "o"), "no such file or folder"},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --set nosuch=1", "has no option"},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --to obj", "--to"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_NE(Run(c.args, &out, &err), 0) << c.args;
        EXPECT_NE((out + err).find(c.message), std::string::npos) << c.args << ": " << out << err;
    }
}

} // namespace
