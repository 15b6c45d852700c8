// Message formatting and the name tables' text conversions.
#include "format/DumpWriter.h"
#include "format/FormatText.h"
#include "format/NamedValue.h"
#include "format/TextureNames.h"

#include <gtest/gtest.h>

using namespace NWN2;

// The 600-character text makes a 605-character result, too long for the local buffer, so all three
// calls have to take their path for long output.
TEST(FormatText, LongTextsComeOutWhole) {
    std::string long1(600, 'x');
    std::string expect = "<" + long1 + ":42>";
    EXPECT_EQ(FormatStdText("<%s:%d>", long1.c_str(), 42), expect);
    EXPECT_EQ(FormatText("<%s:%d>", long1.c_str(), 42), expect);
    std::string out;
    DumpWriter w(out);
    w.Printf("<%s:%d>", long1.c_str(), 42);
    // Read with no flush and while the writer still exists: Printf must have put its text into the
    // string by the time it returns.
    EXPECT_EQ(out, expect);
    // The boundary of the local buffer: 511 and 512 characters.
    for (size_t n : {511u, 512u, 513u}) {
        // With the terminating null, 511 characters take 512 bytes and 512 take 513, so a length
        // check off by one would lose the last character here.
        std::string s(n, 'q');
        EXPECT_EQ(FormatStdText("%s", s.c_str()), s);
    }
    EXPECT_EQ(FormatStdText("Unable to open file: %s", "a.mdb"), "Unable to open file: a.mdb");
}

TEST(NamedValue, FlagsToText) {
    // Named bits are joined with " | ", while bits without a name follow as one bare hexadecimal
    // number after a "|" without spaces: 0x301 gives Alpha_Test for bit 0x01, then 300.
    struct Case {
        uint32_t value;
        const char* text;
    } cases[] = {
        {0x00, "None"},
        {0x01, "Alpha_Test"},
        {0x22, "Alpha_Blend | Glow"},
        {0x301, "Alpha_Test|300"},
        {0xff, "Alpha_Test | Alpha_Blend | Additive_Blend | Environment_Mapped | Cutscene_Mesh | Glow | "
               "No_Cast_Shadows | Projected_Textures"},
        {0x100, "100"},
        {0x80000000u, "80000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlagsToText(c.value, MaterialFlagNames), c.text) << std::hex << c.value;
    // A table without a zero row names zero "0"; one whose row is the union of
    // earlier rows names it only when they did not take its bits.
    const NamedValue union_table[] = {{1, "A"}, {2, "B"}, {3, "AB"}, {0, nullptr}};
    // The closing row has a null name, so it ends the table and does not name zero.
    EXPECT_EQ(FlagsToText(0, union_table), "0");
    EXPECT_EQ(FlagsToText(3, union_table), "A | B");
}

TEST(NamedValue, ValueName) {
    EXPECT_EQ(ValueName(7, HairFlagNames), "7");
    // A value without a row comes out in hexadecimal: 26 is 1a. The 7 above would look the same in
    // decimal.
    EXPECT_EQ(ValueName(26, HairFlagNames), "1a");
    EXPECT_EQ(ValueName(2, HairFlagNames), "PonyTail");
    EXPECT_EQ(ValueName(3, HelmFlagNames), "Head_Hidden");
    // Negative values print as their 32-bit pattern.
    EXPECT_EQ(ValueName(-1, HelmFlagNames), "ffffffff");
}

TEST(NamedValue, ParseNamedValueAndTextToFlags) {
    // Names match in any case and with blanks around them. Other text is read as a C number: 0x10
    // is 16, a leading 0 means octal (010 is 8), reading stops at the first stray character, and
    // no digits give 0.
    struct Case {
        const char* text;
        int32_t value;
    } parse[] = {
        {"short", 1},  {"  PONYTAIL\t", 2}, {"1", 1}, {"0x10", 16}, {"010", 8},
        {"12abc", 12}, {"nonsense", 0},     {"", 0},  {"   ", 0},   {"-3", -3},
    };
    for (const Case& c : parse)
        EXPECT_EQ(ParseNamedValue(c.text, HairFlagNames), c.value) << '"' << c.text << '"';

    // Each part between bars is a name or a number, and the results are ORed: glow is 0x20, with 8
    // that makes 0x28. Unknown or empty parts add nothing and do not spoil the others.
    struct FlagCase {
        const char* text;
        uint32_t value;
    } flags[] = {
        {"Alpha_Test | glow", 33},
        {"alpha_test|0x20", 33},
        {"1|32", 33},
        {"   ", 0},
        {"ALPHA_TEST|nonsense", 1},
        {"glow|8", 0x28},
        {"None", 0},
        {"|||", 0},
        {"nonsense", 0},
    };
    for (const FlagCase& c : flags)
        EXPECT_EQ(TextToFlags(c.text, MaterialFlagNames), c.value) << '"' << c.text << '"';
    // Flag text of named bits reads back as the same bits; bits no row names
    // survive only in the parsable form (plain hexadecimal reads as decimal).
    for (uint32_t v : {0u, 0x22u, 0xffu})
        EXPECT_EQ(TextToFlags(FlagsToText(v, MaterialFlagNames), MaterialFlagNames), v) << std::hex << v;
    // The text is "Alpha_Test|300", and 300 without a prefix is read as decimal, so the bits 0x300
    // are lost.
    EXPECT_EQ(TextToFlags(FlagsToText(0x301, MaterialFlagNames), MaterialFlagNames), 1u | 300u);
    EXPECT_EQ(FlagsToParsableText(0x301, MaterialFlagNames), "Alpha_Test|0x300");
    EXPECT_EQ(FlagsToParsableText(0x22, MaterialFlagNames), "Alpha_Blend | Glow");
    // 0xdeadbeef and 0x80000000 lie above the int32_t range, so parsing must keep all 32 bits.
    for (uint32_t v : {0u, 0x22u, 0x301u, 0xffu, 0xdeadbeefu, 0x80000000u})
        EXPECT_EQ(TextToFlags(FlagsToParsableText(v, MaterialFlagNames), MaterialFlagNames), v) << std::hex << v;
}

TEST(NamedValue, TrimSpace) {
    std::string s = " \t\r\n a b \v\f ";
    TrimSpace(s);
    EXPECT_EQ(s, "a b");
    // This overload trims in place, hence a writable array and not a pointer to a literal.
    char c[] = "  x  ";
    TrimSpace(c);
    EXPECT_STREQ(c, "x");
    char blank[] = " \t ";
    TrimSpace(blank);
    EXPECT_STREQ(blank, "");
}

// An image extension goes first, then a three-digit suffix: paint.001.png becomes paint.001, then
// paint. Two digits stay, as does a name that the cut would leave empty.
TEST(TextureNames, OnlyImageExtensionsAndCopySuffixesAreCut) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"c_foo.v2", "c_foo.v2"}, {"c_foo.v2.dds", "c_foo.v2"}, {"rock.TGA", "rock"}, {"rock.jpeg", "rock"},
        {"paint.001", "paint"},   {"paint.001.png", "paint"},   {"map.12", "map.12"}, {".dds", ".dds"},
        {".001", ".001"},         {"plain", "plain"},           {"a.b.c", "a.b.c"},   {"x.png.v2", "x.png.v2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tarnwick::TextureGameName(c.file), c.name) << c.file;
}
