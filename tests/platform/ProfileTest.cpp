// Private-profile files: what a read finds in a damaged or unusual file, and
// that writes keep every other line and never leave half a file.
#include "platform/Profile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

const char* kIni = "Orphan=before any section\r\n"
                   "; Comment=not a key\r\n"
                   "[ System ]\r\n"
                   "  MaxSDKVersion =  12345  \r\n"
                   "Quoted=\"  spaced  \"\r\n"
                   "Single='x'\r\n"
                   "Half=\"open\r\n"
                   "Empty=\r\n"
                   "NoEquals\r\n"
                   "   ;Indented=comment\r\n"
                   "Inner=a ; not a comment\r\n"
                   "maxsdkversion=999\r\n"
                   "[Broken\r\n"
                   "AfterBroken=still System\r\n"
                   "[system]\r\n"
                   "Second=never seen\r\n"
                   "[Unix]\n"
                   "Lf=yes\n"
                   "Last=no newline";

TEST(Profile, ReadsTheFirstSectionAndKeyWithWindowsRules) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    WriteText(ini, kIni);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"System", "MaxSDKVersion", "12345"},
        {"SYSTEM", "maxsdkversion", "12345"}, // first key of the name wins
        {" System ", " MaxSDKVersion ", "12345"},
        {"System", "Quoted", "  spaced  "},
        {"System", "Single", "x"},
        {"System", "Half", "\"open"},
        {"System", "Empty", ""},
        {"System", "NoEquals", std::nullopt},
        {"System", "Indented", std::nullopt},
        {"System", "; Comment", std::nullopt},
        {"System", "Inner", "a ; not a comment"},
        {"System", "AfterBroken", "still System"},
        {"System", "Second", std::nullopt}, // only the first [System] is searched
        {"System", "Orphan", std::nullopt},
        {"", "Orphan", std::nullopt},
        {"Unix", "Lf", "yes"},
        {"Unix", "Last", "no newline"},
        {"Missing", "Lf", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPrivateProfileString(c.section, c.key, ini), c.value) << c.section << "/" << c.key;

    EXPECT_EQ(GetPrivateProfileString("System", "Nope", "dflt", ini), "dflt");
    EXPECT_EQ(GetPrivateProfileString("System", "Empty", "dflt", ini), "");
    EXPECT_EQ(GetPrivateProfileInt("System", "MaxSDKVersion", 7, ini), 12345);
    EXPECT_EQ(GetPrivateProfileInt("System", "Empty", 7, ini), 7);
    EXPECT_EQ(GetPrivateProfileInt("System", "Quoted", 7, ini), 0);
    EXPECT_EQ(GetPrivateProfileInt("System", "Nope", 7, ini), 7);
    EXPECT_EQ(GetPrivateProfileInt("System", "Nope", 7, dir / "missing.ini"), 7);
}

TEST(Profile, IntegerRule) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -17", -17},
        {"+8", 8},
        {"12abc", 12},
        {"abc", 0},
        {"0x10", 0},
        {"", 0},
        {"- 5", 0},
        {"3.9", 3},
        {"4294967295", -1}, // wraps like the 32-bit Windows result
        {"99999999999999999999999", -159383553},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseProfileInt(c.text), c.value) << c.text;
}

TEST(Profile, SectionLinesAreTrimmedAndIncludeComments) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    WriteText(ini, "[Environment]\n  A = 1 \n\n; note\nbare\n[Other]\nB=2\n");
    EXPECT_EQ(GetPrivateProfileSection("environment", ini), (std::vector<std::string>{"A = 1", "; note", "bare"}));
    EXPECT_TRUE(GetPrivateProfileSection("None", ini).empty());
    EXPECT_TRUE(GetPrivateProfileSection("Environment", dir / "missing.ini").empty());
}

TEST(Profile, WritesReplaceAppendAndCreateKeepingOtherLines) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    WriteText(ini, "; head\r\n[A]\r\nx = 1\r\n  X=dup\r\n\r\n[B]\r\ny=2\r\n\r\n[a]\r\nz=3\r\n");
    ASSERT_TRUE(WritePrivateProfileString("a", "X", "10", ini));      // replaces the first x of the first [A]
    ASSERT_TRUE(WritePrivateProfileString("B", "New", " v w ", ini)); // appended after y, before the blank
    ASSERT_TRUE(WritePrivateProfileString("C", "k", "c", ini));       // new section at the end
    EXPECT_EQ(ReadText(ini),
              "; head\r\n[A]\r\nX=10\r\n  X=dup\r\n\r\n[B]\r\ny=2\r\nNew=v w\r\n\r\n[a]\r\nz=3\r\n[C]\r\nk=c\r\n");
    EXPECT_EQ(FindPrivateProfileString("B", "new", ini), "v w");

    // A file without a final line break, in LF form.
    WriteText(ini, "[A]\nx=1");
    ASSERT_TRUE(WritePrivateProfileString("A", "y", "2", ini));
    EXPECT_EQ(ReadText(ini), "[A]\nx=1\ny=2\n");

    // A missing file is created.
    fs::path fresh = dir / "fresh.ini";
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", fresh));
    EXPECT_EQ(ReadText(fresh), "[S]\nk=v\n");
}

TEST(Profile, RefusesWritesThatWouldNotReadBack) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    WriteText(ini, "[S]\nk=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"S", "k", "two\nlines"}, {"S", "k\r", "v"}, {"S]", "k", "v"}, {"S", "a=b", "v"},
        {"", "k", "v"},           {"S", " ", "v"},   {"S", ";k", "v"}, {"S", "[k", "v"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini)) << c.section << "/" << c.key;
    EXPECT_EQ(ReadText(ini), "[S]\nk=v\n");
}

// Lines up the number of files in a folder before and after, so a failed
// write is seen to leave no temporary file behind.
std::size_t CountFiles(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++n;
    return n;
}

TEST(Profile, FailedWriteLeavesTheOldFileIntact) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    const std::string old = "[S]\nk=v\n";
    WriteText(ini, old);

    // The disk "fills up" while the new file is written (a file-size limit
    // stops the write part-way, for root as for anyone).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 12;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = WritePrivateProfileString("S", "k", "a value far longer than twelve bytes", ini);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadText(ini), old);
    EXPECT_EQ(CountFiles(dir.path()), 1u);

    // A folder that cannot take the temporary file.
    if (geteuid() != 0) {
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(WritePrivateProfileString("S", "k", "new", ini));
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ(ReadText(ini), old);
    }

    // A path whose folder is missing, or that is a folder.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir / "no" / "t.ini"));
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir.path()));
}

TEST(Profile, WriteKeepsPermissionsAndFollowsSymlinks) {
    ScratchDir dir;
    fs::path real = dir / "real.ini";
    WriteText(real, "[S]\nk=v\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::path link = dir / "link.ini";
    fs::create_symlink(real, link);
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "w", link));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadText(real), "[S]\nk=w\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(Profile, BinaryGarbageReadsAsNothing) {
    ScratchDir dir;
    fs::path ini = dir / "t.ini";
    std::vector<unsigned char> junk;
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<unsigned char>((i * 7919) & 0xFF));
    WriteAll(ini, junk);
    EXPECT_EQ(GetPrivateProfileInt("System", "MaxSDKVersion", 5, ini), 5);
    EXPECT_EQ(GetPrivateProfileString("S", "k", "d", ini), "d");
    // A folder in place of the file.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "d", dir.path()), "d");
}

// Reads are cached; every change of the file must still be seen, however
// it is made: edited in place with the same size within the clock's tick,
// replaced, removed, or edited long after it was last read.
TEST(Profile, ReadsSeeEveryChangeOfTheFile) {
    ScratchDir dir;
    const fs::path ini = dir / "t.ini";
    auto age = [&] {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, ini.c_str(), times, 0), 0);
    };
    WriteText(ini, "[S]\nk=1\n");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "1");
    WriteText(ini, "[S]\nk=2\n"); // in place, same size, at once
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "2");
    WriteText(dir / "new.ini", "[S]\nk=3\n");
    fs::rename(dir / "new.ini", ini);
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "3");

    // A file last changed long ago is read once, then its edits are seen
    // by their new times, even when the edit puts the old times back.
    age();
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "3");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "3");
    WriteText(ini, "[S]\nk=4\n");
    age();
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "4");
    EXPECT_EQ(GetPrivateProfileSection("S", ini), std::vector<std::string>{"k=4"});

    fs::remove(ini);
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "-");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "5", ini));
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "5");
}

// Inside a run the file is read once: edits by others and its removal go
// unseen until the run ends, a file missing at the first lookup stays
// missing, and the run's own writes are read back.
TEST(Profile, ARunReadsEachFileOnce) {
    ScratchDir dir;
    const fs::path ini = dir / "t.ini", absent = dir / "absent.ini";
    WriteText(ini, "[S]\nk=1\n");
    {
        ProfileRun run;
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "1");
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", absent), "-");
        WriteText(dir / "new.ini", "[S]\nk=2\n");
        fs::rename(dir / "new.ini", ini);
        WriteText(absent, "[S]\nk=9\n");
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "1");
        EXPECT_EQ(GetPrivateProfileSection("S", ini), std::vector<std::string>{"k=1"});
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", absent), "-");
        ASSERT_TRUE(WritePrivateProfileString("S", "j", "3", ini));
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "2");
        EXPECT_EQ(GetPrivateProfileString("S", "j", "-", ini), "3");
        {
            ProfileRun inner; // nested: still the same run
            fs::remove(ini);
            EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "2");
        }
        EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "2");
    }
    // The next run, and lookups outside any, look at the files again.
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", ini), "-");
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", absent), "9");
    ProfileRun next;
    EXPECT_EQ(GetPrivateProfileString("S", "k", "-", absent), "9");
}

} // namespace

// Only a regular file is written as a profile file: a pipe at its name
// would be opened for writing and wait for a reader; a file whose
// permissions allow no writing is left as it is (for root too).
TEST(Profile, PipesAndReadOnlyFilesAreLeftAlone) {
    ScratchDir dir;
    const fs::path pipe = dir / "pipe.ini";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const fs::path readOnly = dir / "ro.ini";
    WriteText(readOnly, "[S]\nk=v\n");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path link = dir / "link.ini";
    fs::create_symlink(readOnly, link);
    struct Case {
        fs::path file;
        const char* why;
    } cases[] = {
        {pipe, "it is not a regular file"}, {readOnly, "the file is read-only"}, {link, "the file is read-only"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const tarnwick::Error e = WritePrivateProfileStrings({{"S", "k", "w"}}, c.file);
        EXPECT_FALSE(e.Ok());
        EXPECT_NE(e.Describe().find(c.why), std::string::npos) << e.Describe();
        // Reading never waits on the pipe either.
        EXPECT_EQ(GetPrivateProfileString("S", "k", "none", c.file), c.file == pipe ? "none" : "v");
    }
    EXPECT_EQ(ReadText(readOnly), "[S]\nk=v\n");
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}
