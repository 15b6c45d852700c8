// The one writer of every output file and the scratch files: whole or not
// at all, never through a link planted at the output or in a shared folder,
// with the permissions the output should have, and no left-overs.
#include "platform/Profile.h"
#include "platform/TempFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The verdict of a write with its message beside it.
bool Written(const tarnwick::Error& e, std::string& error) {
    error = e.Message();
    return e.Ok();
}
} // namespace

using namespace tarnwick::platform;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Names in `dir` holding the writer's marker: pending files left behind.
std::vector<std::string> PendingIn(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(kPendingMarker) != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

TEST(AtomicWrite, ModesOfNewAndExistingFilesAndNoLeftOvers) {
    ScratchDir dir;
    const mode_t mask = ::umask(022);
    std::string error;
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "new.mdb", "abc"), error)) << error;
    EXPECT_EQ(ReadText(dir / "new.mdb"), "abc");
    EXPECT_EQ(ModeOf(dir / "new.mdb"), 0644u);

    WriteText(dir / "kept.mdb", "old");
    ASSERT_EQ(::chmod((dir / "kept.mdb").c_str(), 0640), 0);
    // A second name of the old file: the old file is replaced, not written
    // over, so that name keeps the old content.
    fs::create_hard_link(dir / "kept.mdb", dir / "kept-link");
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "kept.mdb", "new"), error)) << error;
    EXPECT_EQ(ReadText(dir / "kept.mdb"), "new");
    EXPECT_EQ(ModeOf(dir / "kept.mdb"), 0640u);
    EXPECT_EQ(ReadText(dir / "kept-link"), "old");

    ASSERT_TRUE(Written(WriteFileAtomically(dir / "given.ini", "x", 0600), error)) << error;
    EXPECT_EQ(ModeOf(dir / "given.ini"), 0600u);
    // The mask as it is at the time of the write, not as it once was.
    ::umask(027);
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "later.mdb", "x"), error)) << error;
    EXPECT_EQ(ModeOf(dir / "later.mdb"), 0640u);
    ::umask(mask);
    EXPECT_TRUE(PendingIn(dir.path()).empty());
}

TEST(AtomicWrite, WhileWritingTheFileIsPrivateAndHidden) {
    ScratchDir dir;
    std::string error;
    std::string seen;
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "out.glb",
                                            [&](int fd, std::string&) {
                                                struct stat st {};
                                                EXPECT_EQ(::fstat(fd, &st), 0);
                                                EXPECT_EQ(st.st_mode & 07777, 0600u);
                                                auto pending = PendingIn(dir.path());
                                                EXPECT_EQ(pending.size(), 1u);
                                                if (!pending.empty())
                                                    seen = pending[0];
                                                return WriteAll(fd, "glb", 3);
                                            }),
                        error))
        << error;
    // Hidden, and not ending in the output's extension: never taken for an
    // output by a listing or a glob.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), '.');
    EXPECT_NE(fs::path(seen).extension(), ".glb");
    EXPECT_EQ(ReadText(dir / "out.glb"), "glb");
}

TEST(AtomicWrite, AFailedWriteKeepsTheOldFileAndRemovesTheNewOne) {
    ScratchDir dir;
    WriteText(dir / "out.mdb", "old");
    std::string error;
    EXPECT_FALSE(Written(WriteFileAtomically(dir / "out.mdb",
                                             [](int fd, std::string& why) {
                                                 EXPECT_TRUE(WriteAll(fd, "half", 4));
                                                 why = "the model is incomplete";
                                                 return false;
                                             }),
                         error));
    EXPECT_EQ(error, (dir / "out.mdb").string() + ": cannot be written (the model is incomplete)");
    EXPECT_EQ(ReadText(dir / "out.mdb"), "old");

    // A producer that throws: the exception passes, nothing is left.
    EXPECT_THROW((void)Written(WriteFileAtomically(dir / "out.mdb",
                                                   [](int, std::string&) -> bool { throw std::runtime_error("stop"); }),
                               error),
                 std::runtime_error);
    EXPECT_EQ(ReadText(dir / "out.mdb"), "old");
    EXPECT_TRUE(PendingIn(dir.path()).empty());

    // A folder at the target, a folder that does not exist.
    fs::create_directory(dir / "folder.mdb");
    EXPECT_FALSE(Written(WriteFileAtomically(dir / "folder.mdb", "x"), error));
    EXPECT_EQ(error, (dir / "folder.mdb").string() + ": cannot be written (it is a folder)");
    EXPECT_FALSE(Written(WriteFileAtomically(dir / "missing" / "x.mdb", "x"), error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos);
    EXPECT_TRUE(PendingIn(dir.path()).empty());

    // Each failure's kind, placed in the target: what cannot be made, and a
    // content that could not be written.
    struct Case {
        const char* name;
        fs::path target;
        OutputProducer produce;
        tarnwick::ErrorKind kind;
    };
    const OutputProducer some = [](int fd, std::string&) { return WriteAll(fd, "x", 1); };
    const Case cases[] = {
        {"a folder", dir / "folder.mdb", some, tarnwick::ErrorKind::CannotOpen},
        {"a missing folder", dir / "missing" / "x.mdb", some, tarnwick::ErrorKind::CannotOpen},
        {"the content fails", dir / "out.mdb", [](int, std::string&) { return false; },
         tarnwick::ErrorKind::WriteFailed},
    };
    for (const Case& c : cases) {
        const tarnwick::Error e = WriteFileAtomically(c.target, c.produce);
        EXPECT_EQ(e.Kind(), c.kind) << c.name << ": " << e.Describe();
        EXPECT_EQ(e.Place().file, c.target.string()) << c.name;
    }
    if (fs::exists("/dev/full")) {
        const tarnwick::Error e = WriteFileAtomically("/dev/full", "x");
        EXPECT_EQ(e.Kind(), tarnwick::ErrorKind::WriteFailed) << e.Describe();
        EXPECT_EQ(e.Place().file, "/dev/full");
    }
}

// A link planted at the output, before the write or while it runs, is
// replaced by the output and its target never touched.
TEST(AtomicWrite, APlantedLinkIsReplacedNeverFollowed) {
    ScratchDir dir;
    WriteText(dir / "victim", "precious");
    ASSERT_EQ(::chmod((dir / "victim").c_str(), 0604), 0);
    fs::create_symlink(dir / "victim", dir / "before.mdb");
    std::string error;
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "before.mdb", "model"), error)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "before.mdb"));
    EXPECT_EQ(ReadText(dir / "before.mdb"), "model");
    // The link's target lends neither its content nor its mode.
    EXPECT_NE(ModeOf(dir / "before.mdb"), 0604u);

    ASSERT_TRUE(Written(WriteFileAtomically(dir / "during.mdb",
                                            [&](int fd, std::string&) {
                                                fs::create_symlink(dir / "victim", dir / "during.mdb");
                                                return WriteAll(fd, "model", 5);
                                            }),
                        error))
        << error;
    EXPECT_FALSE(fs::is_symlink(dir / "during.mdb"));
    EXPECT_EQ(ReadText(dir / "during.mdb"), "model");
    EXPECT_EQ(ReadText(dir / "victim"), "precious");
    EXPECT_EQ(ModeOf(dir / "victim"), 0604u);
}

TEST(AtomicWrite, DevicesAreWrittenInPlace) {
    std::string error;
    ASSERT_TRUE(fs::exists("/dev/null"));
    EXPECT_TRUE(Written(WriteFileAtomically("/dev/null", "discarded"), error)) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(Written(WriteFileAtomically("/dev/full", "x"), error));
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}

// Pending files of a killed run (old, unlocked) are removed by the next
// write of the same output; a live writer's (locked) and anything else stay.
TEST(AtomicWrite, LeftOversOfAKilledRunAreCleaned) {
    ScratchDir dir;
    auto age = [](const fs::path& file) {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    const fs::path stale = dir / ".out.mdb.tarnwick-AAAAAA";
    const fs::path live = dir / ".out.mdb.tarnwick-BBBBBB";
    const fs::path fresh = dir / ".out.mdb.tarnwick-CCCCCC";
    const fs::path other = dir / ".other.mdb.tarnwick-DDDDDD";
    const fs::path link = dir / ".out.mdb.tarnwick-EEEEEE";
    for (const auto& f : {stale, live, fresh, other})
        WriteText(f, "partial");
    WriteText(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", link);
    for (const auto& f : {stale, live, other})
        age(f);
    age(link);
    const int holder = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    std::string error;
    ASSERT_TRUE(Written(WriteFileAtomically(dir / "out.mdb", "model"), error)) << error;
    ::close(holder);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(dir / "victim"), "precious");
}

// Many outputs at once: each is still replaced whole, the folder's stale
// pending files of any name go at the first write into it, and the flush at
// the end of the outermost scope reports success.
TEST(AtomicWrite, DeferredFlushWritesWholeFilesAndCleansTheFolder) {
    ScratchDir dir;
    const fs::path stale = dir / ".old.mdb.tarnwick-AAAAAA";
    WriteText(stale, "partial");
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
    WriteText(dir / "b.mdb", "old b");
    // Replaced outputs, written from several threads: each name has its new
    // content and the old files are gone (but for a second name of one).
    constexpr int kReplaced = 40;
    for (int i = 0; i < kReplaced; ++i)
        WriteText(dir / ("r" + std::to_string(i) + ".mdb"), "old");
    fs::create_hard_link(dir / "r0.mdb", dir / "r0-link");
    std::string error;
    {
        DeferredFlush flush(4);
        std::vector<std::thread> writers;
        std::atomic<int> failed{0};
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&, t] {
                for (int i = t; i < kReplaced; i += 4)
                    if (!WriteFileAtomically(dir / ("r" + std::to_string(i) + ".mdb"), "new " + std::to_string(i)))
                        ++failed;
            });
        for (auto& w : writers)
            w.join();
        EXPECT_EQ(failed, 0);
        {
            DeferredFlush inner;
            ASSERT_TRUE(Written(WriteFileAtomically(dir / "a.mdb", "model a"), error)) << error;
            EXPECT_FALSE(fs::exists(stale));
            EXPECT_TRUE(inner.Finish().Ok());
        }
        // Still deferred after the inner scope; the old file keeps its mode.
        ASSERT_EQ(::chmod((dir / "b.mdb").c_str(), 0604), 0);
        ASSERT_TRUE(Written(WriteFileAtomically(dir / "b.mdb", "model b"), error)) << error;
        EXPECT_EQ(ReadText(dir / "a.mdb"), "model a");
        EXPECT_EQ(ReadText(dir / "b.mdb"), "model b");
        EXPECT_EQ(ModeOf(dir / "b.mdb"), 0604u);
        const tarnwick::Error flushed = flush.Finish();
        EXPECT_TRUE(flushed.Ok()) << flushed.Message();
        // Finish waits for the old files' removal.
        EXPECT_TRUE(PendingIn(dir.path()).empty());
        EXPECT_TRUE(flush.Finish().Ok()); // once only
    }
    EXPECT_TRUE(PendingIn(dir.path()).empty());
    for (int i = 0; i < kReplaced; ++i)
        EXPECT_EQ(ReadText(dir / ("r" + std::to_string(i) + ".mdb")), "new " + std::to_string(i)) << i;
    EXPECT_EQ(ReadText(dir / "r0-link"), "old");
    // Nothing else is left: the outputs, the link and a.mdb, b.mdb.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), kReplaced + 3);
}

// The scratch file has no name: nothing to plant, nothing left, private.
TEST(AnonymousFile, HasNoNameAndIsPrivate) {
    ScratchDir dir;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    {
        AnonymousFile file;
        ASSERT_TRUE(file.Valid()) << file.Error();
        struct stat st {};
        ASSERT_EQ(::fstat(file.Descriptor(), &st), 0);
        EXPECT_EQ(st.st_nlink, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(fs::is_empty(dir.path()));
        // Its path reaches the same file: what is written there reads back
        // through the descriptor.
        const int other = ::open(file.Path().c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(other, 0) << file.Path();
        ASSERT_TRUE(WriteAll(other, "raw", 3));
        ::close(other);
        char back[4] = {};
        EXPECT_EQ(::pread(file.Descriptor(), back, 3, 0), 3);
        EXPECT_STREQ(back, "raw");
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// Concurrent writers of one profile file take turns: every change of every
// process is in the file at the end.
TEST(ProfileLocking, ConcurrentWritersLoseNoChange) {
    ScratchDir dir;
    const fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[MDBExport]\nScaleFactor=1\n");
    constexpr int kProcesses = 8, kKeys = 8;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k)
                ok = WritePrivateProfileString("Keys", "P" + std::to_string(p) + "K" + std::to_string(k),
                                               std::to_string(p * 100 + k), ini) &&
                     ok;
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcesses; ++p)
        for (int k = 0; k < kKeys; ++k)
            EXPECT_EQ(GetPrivateProfileInt("Keys", "P" + std::to_string(p) + "K" + std::to_string(k), -1, ini),
                      p * 100 + k);
    EXPECT_EQ(GetPrivateProfileInt("MDBExport", "ScaleFactor", 0, ini), 1);
    EXPECT_TRUE(PendingIn(dir.path()).empty());
}

TEST(ProfileLocking, ManyChangesInOneReplacement) {
    ScratchDir dir;
    const fs::path ini = dir / "Tarnwick.ini";
    WriteText(ini, "[A]\nx=1\n");
    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(ini.c_str(), &before), 0);
    ASSERT_TRUE(WritePrivateProfileStrings({{"A", "x", "2"}, {"B", "y", "3"}, {"a", "Z", "4"}, {"A", "X", "5"}}, ini));
    ASSERT_EQ(::stat(ini.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(ReadText(ini), "[A]\nX=5\nZ=4\n[B]\ny=3\n");
    // One change that cannot be written: nothing is.
    const tarnwick::Error refused = WritePrivateProfileStrings({{"A", "x", "6"}, {"A", "bad=key", "7"}}, ini);
    EXPECT_EQ(refused.Kind(), tarnwick::ErrorKind::BadValue);
    EXPECT_EQ(refused.Place().file, ini.string());
    EXPECT_EQ(ReadText(ini), "[A]\nX=5\nZ=4\n[B]\ny=3\n");
    // Reads that see changes still to be written.
    EXPECT_EQ(FindPrivateProfileString("B", "y", ini, {{"B", "y", " '9' "}}), "9");
    EXPECT_EQ(FindPrivateProfileString("C", "new", ini, {{"C", "new", "v"}}), "v");
    EXPECT_EQ(FindPrivateProfileString("A", "x", ini, {}), "5");
}

} // namespace
