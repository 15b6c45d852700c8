// `tarnwick convert`: whole folders in one process, on several threads,
// into a folder that mirrors the inputs; it goes on past a failed file and
// says so in its summary and exit status. Reads the corpus in place and
// writes into a scratch folder.
#include "TestSupport.h"

#include "batch/BatchConvert.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
                               ShellQuote(out) + " -j 4 --yes --verbose",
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
            EXPECT_NE(stdoutText.find("  skipped 1: no skeleton for the animation (see --verbose for where it was "
                                      "looked for)"),
                      std::string::npos)
                << stdoutText;
            EXPECT_NE(stdoutText.find("\n    " + source.string() + "\n"), std::string::npos) << stdoutText;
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
    // The damaged file is the one failure, on standard error, one line with
    // its kind and place beneath.
    EXPECT_TRUE(
        OneFailure(err, "convert",
                   "tarnwick convert: " + (mine / "deep" / "er" / "Broken.mdb").string() + ": Unknown File Version"))
        << err;
    EXPECT_EQ(stdoutText.find("Broken.mdb:"), std::string::npos) << stdoutText;
    EXPECT_FALSE(fs::exists(out / "deep" / "er" / "Broken.glb"));
    const std::string summary = "converted " + std::to_string(models);
    EXPECT_EQ(stdoutText.find("\n" + summary + " ") == std::string::npos &&
                  stdoutText.find("\n" + summary + ",") == std::string::npos,
              false)
        << stdoutText;
    EXPECT_NE(stdoutText.find(", failed 1\n"), std::string::npos) << stdoutText;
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

// A skeleton's file is written by its own scene and by the scenes of its
// animations, which carry the skeleton as the animation file held it (not
// always the same bytes). The skeleton's own scene wins, whichever job
// comes last: on several threads the skeleton's scene, the smallest, is
// done first and the animations' scenes write after it.
TEST_F(Convert, SkeletonFileIsItsOwnScenesWhateverTheOrder) {
    TARNWICK_REQUIRE_CORPUS();
    const fs::path granny = dir_ / "granny";
    fs::create_directories(granny);
    for (const char* name : {"c_reeDriderF_skel.GR2", "c_reeDriderF_idle.GR2", "c_reeDriderF_una_walk.GR2"})
        fs::copy_file(*CorpusDir() / "skinned" / name, granny / name);
    std::string text, err;
    ASSERT_EQ(Run("convert " + ShellQuote(granny) + " -o " + ShellQuote(dir_ / "scenes") + " -j 1 --yes", &text, &err),
              0)
        << text << err;
    const fs::path alone = dir_ / "alone";
    fs::create_directories(alone);
    fs::copy_file(dir_ / "scenes" / "c_reeDriderF_skel.glb", alone / "c_reeDriderF_skel.glb");
    ASSERT_EQ(
        Run("convert " + ShellQuote(alone) + " -o " + ShellQuote(dir_ / "alone-out") + " --to mdb -j 1", &text, &err),
        0)
        << text << err;
    const auto reference = ReadAll(dir_ / "alone-out" / "c_reeDriderF_skel.gr2");
    ASSERT_FALSE(reference.empty());
    for (const int jobs : {1, 3}) {
        const fs::path out = dir_ / ("all-j" + std::to_string(jobs));
        ASSERT_EQ(Run("convert " + ShellQuote(dir_ / "scenes") + " -o " + ShellQuote(out) + " --to mdb -j " +
                          std::to_string(jobs),
                      &text, &err),
                  0)
            << text << err;
        EXPECT_TRUE(ReadAll(out / "c_reeDriderF_skel.gr2") == reference) << "on " << jobs << " threads";
        EXPECT_TRUE(fs::is_regular_file(out / "c_reeDriderF_una_walk.gr2"));
        EXPECT_TRUE(fs::is_regular_file(out / "c_reeDriderF_idle.gr2"));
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
// same output but for case, the first in that order is converted. A link
// to a file counts as the file; a link to a folder is not followed, a
// broken link is no file. Extensions are as std::filesystem has them: the
// last dot's ("v.1.mdb" becomes "v.1.glb"), none for a name that starts
// with its only dot (".mdb" is no model).
TEST_F(Convert, PlansFilesInPathOrderNamedFromTheirFolder) {
    const fs::path in = dir_ / "in";
    for (const char* name : {"a-b/m.mdb", "a/z.mdb", "a.mdb", "ab/c/d.MDB", "a/b/c.mdb", "A.MDB", "b.txt", "x y/m.mdb",
                             "v.1.mdb", ".mdb"}) {
        fs::create_directories((in / name).parent_path());
        WriteText(in / name, "x");
    }
    fs::create_symlink(in / "a" / "z.mdb", in / "ab" / "link.mdb");
    fs::create_directory_symlink(in / "a", in / "linked");
    fs::create_symlink(in / "nowhere.mdb", in / "broken.mdb");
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
            if (f != "b.txt" && f != ".mdb" && f != "a.mdb") // a.mdb: the same output as A.MDB, which comes first
                expected.push_back(f.string());
        EXPECT_EQ(names, expected);
        ASSERT_EQ(plan.skipped.size(), 3u);
    }
}

// Failures on standard error, one line each, naming the file given (not a
// temporary copy); progress and the summary on standard output, skips
// grouped by reason; X.mdb and X.gr2 both converted, each keeping its
// extension in its output's name; an area file without terrain tiles is a
// skip. --json says the same as JSON, --quiet only the failures.
TEST_F(Convert, FailuresSkipsAndCollidingNames) {
    const fs::path in = dir_ / "in", out = dir_ / "out", temp = dir_ / "tmp";
    fs::create_directories(in);
    fs::create_directories(temp);
    std::string text, err;
    ASSERT_EQ(
        Run("export " + ShellQuote(SourceDir() / "examples" / "crate.gltf") + " -o " + ShellQuote(in / "crate.mdb"),
            &text, &err),
        0)
        << err;
    WriteText(in / "crate.gr2", "not a Granny file");
    WriteAll(in / "interior.trx", {'N', 'W', 'N', '2', 2, 0, 3, 0, 0, 0, 0, 0}); // a terrain file of no tiles
    WriteText(in / "readme.txt", "not a model");
    const std::string args = "convert " + ShellQuote(in) + " -o " + ShellQuote(out) + " -j 2";
    const std::string tmp = "TMPDIR=" + ShellQuote(temp) + " ";

    EXPECT_EQ(RunCommand(tmp + TarnwickCommand(dir_ / "cfg") + " " + args, &text, &err), 1) << text << err;
    EXPECT_TRUE(
        OneFailure(err, "convert", "tarnwick convert: " + (in / "crate.gr2").string() + ": Unable to process file"))
        << err;
    EXPECT_EQ(err.find(temp.string()), std::string::npos) << "a temporary path named: " << err;
    EXPECT_NE(text.find("converted 1, skipped 2, failed 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  skipped 1: no terrain tiles\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  skipped 1: not a model, Granny or terrain file\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("crate.gr2"), std::string::npos) << "a failure on standard output: " << text;
    EXPECT_TRUE(fs::is_regular_file(out / "crate.mdb.glb"));
    EXPECT_FALSE(fs::exists(out / "crate.glb"));
    EXPECT_FALSE(fs::exists(out / "crate.gr2.glb"));

    EXPECT_EQ(Run(args + " --json", &text, &err), 1);
    const auto json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << text;
    EXPECT_EQ(json["converted"], 1);
    EXPECT_EQ(json["skipped"], 2);
    EXPECT_EQ(json["failed"], 1);
    std::map<std::string, std::string> statuses;
    for (const auto& f : json["files"])
        statuses[fs::path(f["source"].get<std::string>()).filename().string()] = f["status"].get<std::string>();
    EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"crate.gr2", "failed"},
                                                            {"crate.mdb", "converted"},
                                                            {"interior.trx", "skipped"},
                                                            {"readme.txt", "skipped"}}));
    EXPECT_TRUE(OneFailure(err, "convert", "tarnwick convert: " + (in / "crate.gr2").string() + ": ")) << err;

    EXPECT_EQ(Run(args + " --quiet", &text, &err), 1);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(OneFailure(err, "convert", "tarnwick convert: " + (in / "crate.gr2").string() + ": ")) << err;
}

// A subfolder that cannot be read is named and fails the run; the rest is
// converted. Run as an unprivileged user (root reads every folder).
TEST_F(Convert, UnreadableSubfoldersAreNamed) {
    TARNWICK_REQUIRE_CORPUS();
    const fs::path in = dir_ / "in";
    fs::create_directories(in / "ok");
    fs::create_directories(in / "locked");
    fs::copy_file(*CorpusDir() / "mdb" / "PLC_DC_CKDoor_01.MDB", in / "ok" / "a.MDB");
    fs::copy_file(*CorpusDir() / "mdb" / "PLC_DC_CKDoor_01.MDB", in / "locked" / "b.MDB");
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    for (const fs::path& p : {dir_.path(), in, in / "ok"})
        fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(in / "ok" / "a.MDB", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(out, fs::perms::all);
    fs::permissions(in / "locked", fs::perms::none);
    const std::string user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups env " : "";
    std::string text, err;
    if (RunCommand(user + TarnwickCommand(dir_ / "cfg") + " version", &text, &err) != 0)
        GTEST_SKIP() << "the program cannot run as an unprivileged user here: " << err;
    EXPECT_EQ(
        RunCommand(user + TarnwickCommand(dir_ / "cfg") + " convert '" + in.string() + "' -o '" + out.string() + "'",
                   &text, &err),
        1)
        << text << err;
    EXPECT_NE(err.find((in / "locked").string() + ": cannot be read: Permission denied"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(out / "ok" / "a.glb")) << text << err;
    fs::permissions(in / "locked", fs::perms::owner_all);
}

TEST_F(Convert, BadRequests) {
    struct Case {
        std::string args;
        std::string message;
        int status;
    } cases[] = {
        {"convert " + ShellQuote(dir_ / "nothing-here") + " -o " + ShellQuote(dir_ / "o"),
         "tarnwick convert: " + (dir_ / "nothing-here").string() + ": no such file or folder", 1},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --set nosuch=1",
         "tarnwick convert: the importer has no option \"nosuch\"", 1},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --to obj",
         "tarnwick convert: --to: obj not in {gltf,mdb} (see tarnwick help convert)", 2},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --yes --no",
         "tarnwick convert: --yes excludes --no (see tarnwick help convert)", 2},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --quiet --verbose",
         "tarnwick convert: --verbose excludes --quiet (see tarnwick help convert)", 2},
        {"convert " + ShellQuote(dir_.path()) + " -o " + ShellQuote(dir_ / "o") + " --json -q",
         "tarnwick convert: --quiet excludes --json (see tarnwick help convert)", 2},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_EQ(Run(c.args, &out, &err), c.status) << c.args;
        EXPECT_TRUE(OneFailure(err, "convert", c.message)) << c.args << ": " << err;
        EXPECT_FALSE(fs::exists(dir_ / "o")) << c.args;
    }
}

} // namespace
