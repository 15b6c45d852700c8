// Typed reads and writes of the configuration file, and where it is found.
#include "common/Config.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace tarnwick::common;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

TEST(ConfigFile, ReadsWithTheirDefaults) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBExport]\n"
                   "Col2Match=*_X2 *_Y2\n"
                   "Blank=   \n"
                   "ScaleFactor=2.5\n"
                   "BadFloat=abc\n"
                   "Partial=-20abc\n"
                   "Huge=1e60\n"
                   "Int=12 apples\n"
                   "NotInt=apples\n"
                   "Long=" +
                       std::string(2000, 'x') + "\n");
    ConfigFile cfg(ini);
    ASSERT_TRUE(cfg.Exists());
    EXPECT_EQ(cfg.ReadWord("MDBExport", "Col2Match", "*_C2"), "*_X2");
    EXPECT_EQ(cfg.ReadText("MDBExport", "Col2Match", "*_C2"), "*_X2 *_Y2");
    EXPECT_EQ(cfg.ReadText("MDBExport", "Blank", "dflt"), "dflt");
    EXPECT_EQ(cfg.ReadWord("MDBExport", "Blank", "dflt"), "dflt");
    EXPECT_EQ(cfg.ReadText("MDBExport", "Missing", "dflt"), "dflt");
    EXPECT_EQ(cfg.ReadText("MDBExport", "Long", "").size(), kMaxConfigText);
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBExport", "ScaleFactor", 1.0f), 2.5f);
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBExport", "BadFloat", 7.25f), 7.25f);
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBExport", "Partial", 7.25f), -20.0f);
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBExport", "Huge", 7.25f), 7.25f);          // beyond a float
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBExport", "Missing", 0.00001f), 0.00001f); // not rounded through "%g"
    EXPECT_EQ(cfg.ReadInt("MDBExport", "Int", 5), 12);
    EXPECT_EQ(cfg.ReadInt("MDBExport", "NotInt", 5), 0);
    EXPECT_EQ(cfg.ReadInt("MDBExport", "Missing", 5), 5);
}

TEST(ConfigFile, WritesReadBackInTheirForms) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBCommon]\nTrimWalkmesh=1\n");
    ConfigFile cfg(ini);
    ASSERT_TRUE(cfg.WriteFloat("MDBCommon", "WalkmeshLimit", -20.0f));
    ASSERT_TRUE(cfg.WriteFloat("MDBImport", "WeldLimit", 0.00001f));
    ASSERT_TRUE(cfg.WriteFloat("MDBExport", "ScaleFactor", 1234567.0f));
    ASSERT_TRUE(cfg.WriteInt("MDBCommon", "TrimWalkmesh", 0));
    ASSERT_TRUE(cfg.WriteText("System", "ShortDescription", "My exporter"));
    EXPECT_EQ(ReadText(ini), "[MDBCommon]\nTrimWalkmesh=0\nWalkmeshLimit=-20\n[MDBImport]\nWeldLimit=1e-05\n"
                             "[MDBExport]\nScaleFactor=1.23457e+06\n[System]\nShortDescription=My exporter\n");
    EXPECT_FLOAT_EQ(cfg.ReadFloat("MDBImport", "WeldLimit", 1.0f), 0.00001f);
    EXPECT_EQ(cfg.ReadInt("MDBCommon", "TrimWalkmesh", 1), 0);

    struct {
        float value;
        const char* text;
    } forms[] = {{1.0f, "1"},           {-50.0f, "-50"},       {0.5f, "0.5"},       {30.0f, "30"},
                 {100000.0f, "100000"}, {1000000.0f, "1e+06"}, {0.0001f, "0.0001"}, {1.0f / 3.0f, "0.333333"}};
    for (const auto& f : forms)
        EXPECT_EQ(FormatConfigFloat(f.value), f.text);
}

TEST(ConfigFile, AFileMissingWhenBoundIsNeverReadOrWritten) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    ConfigFile cfg(ini);
    EXPECT_FALSE(cfg.Exists());
    EXPECT_FALSE(cfg.WriteInt("MDBExport", "FlipUVTextures", 0));
    EXPECT_FALSE(fs::exists(ini));

    // Created later, while the library runs: still ignored.
    WriteText(ini, "[MDBExport]\nFlipUVTextures=0\n");
    EXPECT_EQ(cfg.ReadInt("MDBExport", "FlipUVTextures", 1), 1);
    EXPECT_FALSE(cfg.WriteInt("MDBExport", "FlipUVTextures", 5));
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n");

    // Bound again (the next start), it is used.
    cfg.Bind(ini);
    EXPECT_EQ(cfg.ReadInt("MDBExport", "FlipUVTextures", 1), 0);
}

// A run's writes wait for its batch to end, are read back meanwhile through
// any ConfigFile of the same file, and then replace the file once.
TEST(ConfigFile, ARunWritesTheFileOnce) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBExport]\nFlipUVTextures=1\n");
    ConfigFile exporter(ini), importer(ini);
    struct stat before {
    }, during{}, after{};
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    {
        ConfigWriteBatch run;
        EXPECT_TRUE(exporter.WriteInt("MDBExport", "FlipUVTextures", 0));
        EXPECT_TRUE(exporter.WriteFloat("MDBCommon", "WalkmeshLimit", -20.0f));
        EXPECT_TRUE(exporter.WriteText("MDBExport", "Col2Match", "*_X2"));
        {
            ConfigWriteBatch nested;
            EXPECT_TRUE(importer.WriteInt("MDBImport", "EnableWeld", 0));
        }
        EXPECT_FALSE(exporter.WriteText("MDBExport", "Bad=Key", "x"));
        ASSERT_EQ(::stat(ini.c_str(), &during), 0);
        EXPECT_EQ(during.st_ino, before.st_ino);
        EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=1\n");
        EXPECT_EQ(importer.ReadInt("MDBExport", "FlipUVTextures", 5), 0);
        EXPECT_FLOAT_EQ(importer.ReadFloat("MDBCommon", "WalkmeshLimit", 1.0f), -20.0f);
        EXPECT_EQ(importer.ReadWord("MDBExport", "Col2Match", "*_C2"), "*_X2");
        EXPECT_EQ(exporter.ReadInt("MDBImport", "EnableWeld", 1), 0);
        EXPECT_TRUE(run.Close());
    }
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\nCol2Match=*_X2\n[MDBCommon]\nWalkmeshLimit=-20\n"
                             "[MDBImport]\nEnableWeld=0\n");
    // Outside a batch a write goes to the file at once.
    EXPECT_TRUE(exporter.WriteInt("MDBExport", "FlipUVTextures", 1));
    EXPECT_EQ(importer.ReadInt("MDBExport", "FlipUVTextures", 5), 1);
}

// A discarded batch (a cancelled dialog) drops its own writes and keeps
// those of the batch around it.
TEST(ConfigFile, ADiscardedBatchStoresNothing) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBExport]\nFlipUVTextures=1\n");
    ConfigFile config(ini);
    {
        ConfigWriteBatch dialog;
        EXPECT_TRUE(config.WriteInt("MDBExport", "FlipUVTextures", 0));
        EXPECT_TRUE(config.WriteInt("MDBImport", "EnableWeld", 0));
        dialog.Discard();
    }
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=1\n");
    EXPECT_EQ(config.ReadInt("MDBExport", "FlipUVTextures", 5), 1);
    {
        ConfigWriteBatch run;
        EXPECT_TRUE(config.WriteInt("MDBCommon", "TrimWalkmesh", 0));
        {
            ConfigWriteBatch dialog;
            EXPECT_TRUE(config.WriteInt("MDBExport", "FlipUVTextures", 0));
            dialog.Discard();
        }
        EXPECT_EQ(config.ReadInt("MDBExport", "FlipUVTextures", 5), 1);
    }
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=1\n[MDBCommon]\nTrimWalkmesh=0\n");
}

// A thread of its own that runs each given step to its end before the call
// returns, so that two threads' batches interleave in a fixed order.
class StepThread {
public:
    StepThread() : thread_([this] { Loop(); }) {}
    ~StepThread() {
        Run(nullptr);
        thread_.join();
    }
    void Run(std::function<void()> step) {
        std::unique_lock<std::mutex> lock(mutex_);
        step_ = std::move(step);
        stop_ = !step_;
        posted_ = true;
        posted_cv_.notify_all();
        done_.wait(lock, [this] { return !posted_; });
    }

private:
    void Loop() {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            posted_cv_.wait(lock, [this] { return posted_; });
            if (stop_) {
                posted_ = false;
                done_.notify_all();
                return;
            }
            step_();
            posted_ = false;
            done_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable posted_cv_, done_;
    std::function<void()> step_;
    bool posted_ = false, stop_ = false;
    std::thread thread_;
};

// Each thread's batch holds that thread's writes: one thread's close writes
// only its own, one thread's discard drops only its own, and a thread
// without a batch writes at once while another's is open. Reads on any
// thread see what every open batch still has to write.
TEST(ConfigFile, BatchesOfTwoThreadsKeepToTheirOwnWrites) {
    ScratchDir dir;
    fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBExport]\nFlipUVTextures=1\n");
    ConfigFile config(ini);
    StepThread a, b;
    std::unique_ptr<ConfigWriteBatch> batchA, batchB;

    // A closes while B is open: the file gets A's change only.
    a.Run([&] {
        batchA = std::make_unique<ConfigWriteBatch>();
        EXPECT_TRUE(config.WriteInt("MDBExport", "FlipUVTextures", 0));
    });
    b.Run([&] {
        batchB = std::make_unique<ConfigWriteBatch>();
        EXPECT_TRUE(config.WriteInt("MDBImport", "EnableWeld", 0));
        EXPECT_EQ(config.ReadInt("MDBExport", "FlipUVTextures", 5), 0); // A's, still pending
    });
    a.Run([&] {
        EXPECT_EQ(config.ReadInt("MDBImport", "EnableWeld", 5), 0); // B's, still pending
        EXPECT_TRUE(batchA->Close());
        batchA.reset();
    });
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n");
    // A has no batch now: its write goes to the file at once, past B's.
    a.Run([&] { EXPECT_TRUE(config.WriteInt("MDBCommon", "TrimWalkmesh", 0)); });
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n[MDBCommon]\nTrimWalkmesh=0\n");
    b.Run([&] { batchB.reset(); });
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n[MDBCommon]\nTrimWalkmesh=0\n[MDBImport]\nEnableWeld=0\n");

    // A discards while B is open, B nested in a batch of its own: B's
    // change survives A's discard and is written at B's outer close.
    a.Run([&] {
        batchA = std::make_unique<ConfigWriteBatch>();
        EXPECT_TRUE(config.WriteInt("MDBExport", "FlipUVTextures", 1));
    });
    std::unique_ptr<ConfigWriteBatch> nestedB;
    b.Run([&] {
        batchB = std::make_unique<ConfigWriteBatch>();
        nestedB = std::make_unique<ConfigWriteBatch>();
        EXPECT_TRUE(config.WriteInt("MDBImport", "EnableWeld", 1));
    });
    a.Run([&] {
        batchA->Discard();
        batchA.reset();
        EXPECT_EQ(config.ReadInt("MDBExport", "FlipUVTextures", 5), 0);
        EXPECT_EQ(config.ReadInt("MDBImport", "EnableWeld", 5), 1);
    });
    b.Run([&] {
        EXPECT_TRUE(nestedB->Close()); // inner: nothing written yet
        nestedB.reset();
    });
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n[MDBCommon]\nTrimWalkmesh=0\n[MDBImport]\nEnableWeld=0\n");
    b.Run([&] { EXPECT_TRUE(batchB->Close()); });
    b.Run([&] { batchB.reset(); });
    EXPECT_EQ(ReadText(ini), "[MDBExport]\nFlipUVTextures=0\n[MDBCommon]\nTrimWalkmesh=0\n[MDBImport]\nEnableWeld=1\n");
}

TEST(ConfigLocation, ProgramFolderFirstThenTheHostFolder) {
    fs::path program = ProgramConfigFile();
    EXPECT_EQ(program.filename(), "Tarnwick.ini");
    EXPECT_EQ(program.parent_path().filename(), "plugcfg");
    if (fs::exists(program))
        GTEST_SKIP() << program << " exists; the host folder is never consulted";
    ScratchDir dir;
    EXPECT_EQ(FindConfigFile(std::optional<fs::path>(dir.path())), dir / "Tarnwick.ini");
    EXPECT_EQ(FindConfigFile(std::optional<fs::path>()), program);
}

} // namespace
