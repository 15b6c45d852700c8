// The [Environment] table: registry references, variables, %NAME% and lists.
#include "common/Environment.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// Values are expanded in turn: ${Nested} gives ${Root}\x, which gives C:\Game\x. A reference that
// is never closed drops itself and the text after it but keeps what came before, so "ab$(Root"
// leaves "ab".
TEST(ExpandVariables, ReferencesEscapesAndDamagedText) {
    EnvironmentTable table{{"Root", "C:\\Game"}, {"Empty", ""}, {"Nested", "${Root}\\x"}};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"${Root}\\a.zip;$(Root)\\b.zip", "C:\\Game\\a.zip;C:\\Game\\b.zip"},
        {"5$$", "5$"},
        {"a$b", "a"},
        {"${Missing}z", "z"},
        {"${Open", ""},
        {"ab$(Root", "ab"},
        {"end$", "end$"},
        {"${Nested}\\y", "C:\\Game\\x\\y"},
        {"${Empty}|${}|$()", "||"},
        {"${Root)", ""}, // a "{" reference ends only at "}"
        {"plain", "plain"},
    };
    // The input is printed on a mismatch because all rows share one check, and EXPECT_EQ lets the
    // later rows run.
    for (const auto& c : cases)
        EXPECT_EQ(ExpandVariables(c.in, table), c.out) << c.in;
}

TEST(ExpandVariables, CyclesAndBlowUpsStop) {
    EnvironmentTable self{{"A", "x${A}y"}};
    EXPECT_EQ(ExpandVariables("${A}", self), "xy");

    // A name met again while it is still being expanded gives nothing. From A the letters a, b and
    // c are written before A returns, and from B the same ring reads b, c, a.
    EnvironmentTable cycle{{"A", "a${B}"}, {"B", "b${C}"}, {"C", "c${A}"}};
    EXPECT_EQ(ExpandVariables("${A}", cycle), "abc");
    EXPECT_EQ(ExpandVariables("${B}", cycle), "bca");

    // Each name doubles the one below: 2^40 references unbounded.
    EnvironmentTable doubling;
    for (int i = 0; i < 40; ++i)
        doubling["V" + std::to_string(i)] = "${V" + std::to_string(i + 1) + "}${V" + std::to_string(i + 1) + "}";
    // With the last name empty the output never grows, so a limit on its length alone could not
    // end the 2^40 references; the work itself has to be bounded.
    doubling["V40"] = "";
    EXPECT_EQ(ExpandVariables("${V0}", doubling), "");
    // Now the output does grow, and it must be cut at exactly the limit, not dropped. V40 is the
    // 41st nested name, so kMaxExpansionDepth must be at least 41 for any x to appear.
    doubling["V40"] = "xxxxxxxx";
    EXPECT_EQ(ExpandVariables("${V0}", doubling).size(), kMaxEnvironmentValue);

    // A chain of names far deeper than the stack could follow: the names
    // beyond the depth limit give nothing.
    EnvironmentTable chain;
    // Each level adds one "c" before it refers to the next, so the length of the result counts the
    // levels that were expanded.
    for (int i = 0; i < 200000; ++i)
        chain["C" + std::to_string(i)] = "c${C" + std::to_string(i + 1) + "}";
    EXPECT_EQ(ExpandVariables("${C0}", chain), std::string(kMaxExpansionDepth, 'c'));
}

TEST(SplitList, DelimiterRunsEmptyPiecesAndTrimming) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitList("C:\\a.zip;C:\\b.zip", ";", false), (V{"C:\\a.zip", "C:\\b.zip"}));
    EXPECT_EQ(SplitList(";;a;;b;", ";", false), (V{"a", "b"}));
    // The third argument turns trimming on; without it the spaces around a piece are kept.
    EXPECT_EQ(SplitList(" a ; b ", ";", false), (V{" a ", " b "}));
    EXPECT_EQ(SplitList(" a ; b ", ";", true), (V{"a", "b"}));
    EXPECT_EQ(SplitList("a; ;b", ";", true), (V{"a"})); // stops at the first empty piece
    // Each character of the second argument is a delimiter by itself: the text never contains ";,"
    // as a pair.
    EXPECT_EQ(SplitList("Ribcage;ap_*,f_*", ";,", false), (V{"Ribcage", "ap_*", "f_*"}));
    EXPECT_TRUE(SplitList("", ";", false).empty());
    EXPECT_TRUE(SplitList(";;;", ";", false).empty());
}

// Gives each test its own Wine prefix with a small registry: HKLM references are answered from
// system.reg and HKCU ones from user.reg.
class WinePrefixFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("WINEPREFIX"))
            saved_ = old;
        setenv("WINEPREFIX", dir_.path().c_str(), 1);
        // Backslashes are escaped twice, once for C++ and once for the registry file: four here
        // are two in the file and one in the key. The 259 characters of "Exact" plus a terminator
        // just fill 260 bytes.
        WriteText(dir_ / "system.reg", "WINE REGISTRY Version 2\n"
                                       "[Software\\\\Maker\\\\Game] 1\n"
                                       "\"Location\"=\"C:\\\\Games\\\\NWN2\"\n"
                                       "@=\"default\"\n"
                                       "\"Long\"=\"" +
                                           std::string(300, 'L') +
                                           "\"\n"
                                           "\"Exact\"=\"" +
                                           std::string(259, 'E') + "\"\n");
        WriteText(dir_ / "user.reg", "WINE REGISTRY Version 2\n[Software\\\\Me] 1\n\"Name\"=\"me\"\n");
    }
    void TearDown() override {
        if (saved_)
            setenv("WINEPREFIX", saved_->c_str(), 1);
        else
            unsetenv("WINEPREFIX");
    }
    ScratchDir dir_;
    // Empty when WINEPREFIX was not set, so that TearDown removes the variable instead of leaving
    // it set to an empty string.
    std::optional<std::string> saved_;
};

// The value name may follow the key in double quotes, in single quotes or bare; an empty or absent
// name reads the key's default value. Text that is not a reference comes back trimmed, while a
// malformed or unknown reference gives an empty string.
TEST_F(WinePrefixFixture, RegistryReferences) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"[HKLM\\Software\\Maker\\Game]=@\"Location\"", "C:\\Games\\NWN2"},
        {"  [HKEY_LOCAL_MACHINE\\Software\\Maker\\Game]=@'Location'  ", "C:\\Games\\NWN2"},
        {"[HKLM\\Software\\Maker\\Game]Location", "C:\\Games\\NWN2"},
        {"[HKLM\\Software\\Maker\\Game]=@\"\"", "default"},
        {"[HKLM\\Software\\Maker\\Game]", "default"},
        {"[HKCU\\Software\\Me]=@\"Name\"", "me"},
        {"[HKXX\\Software\\Thing]Path", ""},
        {"[hklm\\Software\\Maker\\Game]=@\"Location\"", ""}, // root names are case-sensitive
        {"[HKLM]=@\"Location\"", ""},
        {"[HKLM\\Software\\Maker\\Game=@\"Location\"", ""},
        {"[HKLM\\Software\\Nope]=@\"Location\"", ""},
        {"[HKLM\\Software\\Maker\\Game]=@\"Missing\"", ""},
        {"[HKLM\\Software\\Maker\\Game]=@\"Long\"", ""}, // does not fit 260 bytes
        {"[HKLM\\Software\\Maker\\Game]=@\"Exact\"", std::string(259, 'E')},
        {"C:\\plain", "C:\\plain"},
        {"  padded  ", "padded"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveRegistryReference(c.in), c.out) << c.in;
}

TEST_F(WinePrefixFixture, LoadEnvironmentFromTheConfigurationFile) {
    setenv("TW_ENV_TEST", "from-env", 1);
    fs::path ini = dir_ / "Tarnwick.ini";
    WriteText(ini, "[Environment]\r\n"
                   "Root = C:\\Game\r\n"
                   "GR2Zip=${Root}\\a.zip;$(Root)\\b.zip\r\n"
                   "; Commented=yes\r\n"
                   "no equals sign\r\n"
                   "Twice=first\r\n"
                   "Twice=second\r\n"
                   "Game=[HKLM\\Software\\Maker\\Game]=@\"Location\"\r\n"
                   "Data=${Game}\\Data\r\n"
                   "Env=%TW_ENV_TEST%\\x\r\n"
                   "Self=${Self}!\r\n"
                   "[Other]\r\n"
                   "Outside=1\r\n");
    const EnvironmentTable environment = LoadEnvironment(ini);
    EXPECT_EQ(SplitList(LookupEnvironment(environment, "GR2Zip"), ";", false),
              (std::vector<std::string>{"C:\\Game\\a.zip", "C:\\Game\\b.zip"}));
    EXPECT_EQ(LookupEnvironment(environment, "Twice"), "second");
    // Data needs two steps: Game is read from the registry, and its result takes the place of
    // ${Game}.
    EXPECT_EQ(LookupEnvironment(environment, "Data"), "C:\\Games\\NWN2\\Data");
    EXPECT_EQ(LookupEnvironment(environment, "Env"), "from-env\\x");
    EXPECT_EQ(LookupEnvironment(environment, "Self"), "!");
    EXPECT_EQ(LookupEnvironment(environment, "root"), ""); // names are case-sensitive
    EXPECT_EQ(LookupEnvironment(environment, "Outside"), "");
    EXPECT_EQ(LookupEnvironment(environment, "; Commented"), "");
    // Root, GR2Zip, Twice, Game, Data, Env and Self. A lookup gives an empty string for an absent
    // name too, so only the count shows that the comment, the line without "=" and the other
    // section added no entries.
    EXPECT_EQ(environment.size(), 7u);

    // A missing file gives an empty table.
    const EnvironmentTable none = LoadEnvironment(dir_ / "missing.ini");
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(LookupEnvironment(none, "GR2Zip"), "");
}

} // namespace
