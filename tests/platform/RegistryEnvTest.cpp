// The registry over Wine's files, %NAME% expansion and temporary files.
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "platform/TempFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick::platform;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// A fragment in the form Wine writes system.reg.
const char* kSystemReg = "WINE REGISTRY Version 2\n"
                         ";; All keys relative to \\\\Machine\n"
                         "\n"
                         "#arch=win64\n"
                         "\n"
                         "[Software\\\\Game Maker\\\\The Game] 1700000000\n"
                         "#time=1d9a0b0c0d0e0f0\n"
                         "@=\"default text\"\n"
                         "\"Location\"=\"C:\\\\Games\\\\The \\\"Game\\\"\"\n"
                         "\"Expand\"=str(2):\"%ProgramFiles%\\\\x\"\n"
                         "\"Count\"=dword:0000002a\n"
                         "\"Bytes\"=hex:01,02,\\\n"
                         "  03\n"
                         "\"Wide\"=hex(2):41,00,e9,00,00,00\n"
                         "\"Unicode\"=\"caf\\xe9\"\n"
                         "\"Broken\"=\"no closing quote\n"
                         "\"Junk\"=whatever\n"
                         "\n"
                         "[Software\\\\Wow6432Node\\\\Old Game] 1700000000\n"
                         "\"Path\"=\"D:\\\\Old\"\n"
                         "\n"
                         "[Software\\\\Classes\\\\.mdb] 1700000000\n"
                         "@=\"ModelFile\"\n";

// The key path is matched without regard to case, while the values come back as name and data
// pairs in which the lookups below need the exact spelling.
TEST(Registry, ReadsWineRegistryText) {
    auto values = ReadWineRegistryKey(kSystemReg, "software\\game maker\\THE GAME");
    ASSERT_TRUE(values);
    // Returns null for a name that was not read, so each use is preceded by an ASSERT. The pointer
    // reaches into `values` and holds only while that list is alive and unchanged.
    auto find = [&](const std::string& name) -> const RegistryValue* {
        for (const auto& [n, v] : *values)
            if (n == name)
                return &v;
        return nullptr;
    };
    // String data carries its terminating NUL, and this keeps it. The expected strings therefore
    // need an explicit length: "default text" is 12 characters plus the NUL, 13 bytes.
    auto text = [](const RegistryValue* v) { return std::string(v->data.begin(), v->data.end()); };
    // The default value, written as @ in the file, is stored under the empty name.
    ASSERT_TRUE(find(""));
    EXPECT_EQ(text(find("")), std::string("default text\0", 13));
    ASSERT_TRUE(find("Location"));
    EXPECT_EQ(text(find("Location")), std::string("C:\\Games\\The \"Game\"\0", 20));
    ASSERT_TRUE(find("Expand"));
    EXPECT_EQ(find("Expand")->type, RegistryType::ExpandString);
    ASSERT_TRUE(find("Count"));
    // A dword is stored low byte first: 0000002a becomes 2a 00 00 00.
    EXPECT_EQ(find("Count")->data, (std::vector<unsigned char>{0x2a, 0, 0, 0}));
    ASSERT_TRUE(find("Bytes"));
    // The backslash ending the first line continues the list, so 03 from the next line belongs to
    // the same value.
    EXPECT_EQ(find("Bytes")->data, (std::vector<unsigned char>{1, 2, 3}));
    ASSERT_TRUE(find("Wide"));
    // The hex(2) bytes are UTF-16LE and come out as UTF-8: 41 00 is A, e9 00 becomes c3 a9, and 00
    // 00 the final NUL, 4 bytes in all.
    EXPECT_EQ(text(find("Wide")), std::string("A\xc3\xa9\0", 4));
    ASSERT_TRUE(find("Unicode"));
    EXPECT_EQ(text(find("Unicode")), std::string("caf\xc3\xa9\0", 6));
    // A malformed line loses only its own value; the key is still returned with the others.
    EXPECT_FALSE(find("Broken"));
    EXPECT_FALSE(find("Junk"));
    EXPECT_FALSE(ReadWineRegistryKey(kSystemReg, "Software\\Game Maker")); // a parent is not the key
}

// Points WINEPREFIX at an empty scratch folder for the length of a test, so that no real Wine
// prefix is read.
class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("WINEPREFIX");
        // Copied before setenv, which may invalidate the pointer from getenv. An unset variable
        // leaves `saved_` empty, so TearDown can tell it from one set to an empty string.
        if (old)
            saved_ = old;
        setenv("WINEPREFIX", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_)
            setenv("WINEPREFIX", saved_->c_str(), 1);
        else
            unsetenv("WINEPREFIX");
    }
    ScratchDir dir_;
    std::optional<std::string> saved_;
};

TEST_F(RegistryFiles, RootsMapToTheirFiles) {
    // No files at all: every key is missing.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, "Software\\Game Maker\\The Game"));

    // The failed open above must not be remembered: the same key has to be found once its file
    // exists.
    WriteText(dir_ / "system.reg", kSystemReg);
    WriteText(dir_ / "user.reg", "WINE REGISTRY Version 2\n[Software\\\\Me] 1\n\"Name\"=\"user\"\n");
    EXPECT_EQ(RegistryFile(RegistryRoot::CurrentUser), dir_ / "user.reg");

    auto game = RegistryKey::Open(RegistryRoot::LocalMachine, "Software\\Game Maker\\The Game");
    ASSERT_TRUE(game);
    EXPECT_TRUE(game->Query("location"));
    EXPECT_FALSE(game->Query("Nothing"));

    // 32-bit programs' keys of a 64-bit prefix.
    auto old = RegistryKey::Open(RegistryRoot::LocalMachine, "Software\\Old Game");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->Query("Path"));

    // The classes root has no file of its own here: ".mdb" is found under Software\Classes in
    // system.reg.
    auto cls = RegistryKey::Open(RegistryRoot::ClassesRoot, ".mdb");
    ASSERT_TRUE(cls);
    EXPECT_TRUE(cls->Query(""));

    EXPECT_TRUE(RegistryKey::Open(RegistryRoot::CurrentUser, "Software\\Me"));
    // The key is only in user.reg, so a machine lookup must not fall through to the user's file.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::LocalMachine, "Software\\Me"));
}

TEST(Environment, ExpandsKnownNamesAndKeepsTheRest) {
    setenv("TW_TEST_A", "alpha", 1);
    // Set but empty differs from unset: the first expands to nothing, the second leaves the %NAME%
    // text as it stands.
    setenv("TW_TEST_EMPTY", "", 1);
    unsetenv("TW_TEST_UNSET");
    // An unknown name uses up its closing percent sign. In %TW_TEST_UNSET%TW_TEST_A% only one sign
    // is then left, so nothing more expands; with a doubled %% in the middle, the second sign
    // opens TW_TEST_A and gives alpha.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"%TW_TEST_A%\\x", "alpha\\x"},
        {"a%TW_TEST_A%b%TW_TEST_A%", "aalphabalpha"},
        {"%TW_TEST_UNSET%", "%TW_TEST_UNSET%"},
        {"%TW_TEST_UNSET%TW_TEST_A%", "%TW_TEST_UNSET%TW_TEST_A%"}, // scanning resumes after an unknown name
        {"%TW_TEST_UNSET%%TW_TEST_A%", "%TW_TEST_UNSET%alpha"},
        {"%TW_TEST_EMPTY%.", "."},
        {"100%", "100%"},
        {"%%", "%%"},
        {"no percent", "no percent"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandEnvironmentStrings(c.in), c.out) << c.in;

    std::string big(40000, 'x');
    setenv("TW_TEST_BIG", big.c_str(), 1);
    // Two copies would make 80000 characters; the result is cut at 32767 instead of failing.
    EXPECT_EQ(ExpandEnvironmentStrings("%TW_TEST_BIG%%TW_TEST_BIG%").size(), 32767u);
}

TEST(TempFiles, UniqueNamesAndCleanUp) {
    ScratchDir dir;
    auto a = CreateTempFile(dir.path(), "skel-", ".gr2");
    auto b = CreateTempFile(dir.path(), "skel-", ".gr2");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->extension(), ".gr2");
    EXPECT_TRUE(a->filename().string().starts_with("skel-"));
    EXPECT_TRUE(fs::is_regular_file(*a));
    auto folder = CreateTempFolder(dir.path(), "work-");
    ASSERT_TRUE(folder);
    // Puts a file in the folder, so the guard has to remove contents as well as the folder itself.
    WriteText(*folder / "inside", "x");
    { TempPathGuard guard(*folder); }
    EXPECT_FALSE(fs::exists(*folder));
    // A missing parent folder is not created; the result is empty.
    EXPECT_FALSE(CreateTempFile(dir / "missing", "x"));
    EXPECT_TRUE(fs::is_directory(GetTempPath()));
}

} // namespace
