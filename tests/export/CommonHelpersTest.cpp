// The shared plug-in helpers: name patterns and the walk-surface table.
#include "common/WalkSurface.h"
#include "common/WildcardMatch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

// Rows worth tracing are those where a star must give way: for "*ab" on "aab" the star first takes
// nothing, 'b' then fails against the second 'a', and the match succeeds once the star has taken
// one 'a'.
TEST(WildcardMatch, Table) {
    const MatchCase cases[] = {
        {"*_C2", "Door_C2", true},
        {"*_C2", "door_c2", true}, // case is ignored
        {"*_C2", "Door_C2_old", false},
        {"HP_*", "HP_Hand_R", true},
        {"HP_*", "HP_", true}, // a star matches the empty run
        {"HP_*", "xHP_Hand", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "abc", true},
        {"a*b*c", "abcd", false},
        {"a*b*c", "abcbc", true}, // needs the retry after a false start
        {"a?c", "abc", true},
        {"a?c", "ac", false}, // "?" never matches an empty position
        {"*", "", true},
        {"*", "anything", true},
        {"", "", true},
        {"", "x", false},
        {"x", "", false},
        {"***", "", true},
        {"a**", "a", true},
        {"*_Hair*", "Head_hair01", true},
        {"*_Helm*", "Head_Hair01", false},
        {"Ribcage;ap_*", "Ribcage", false}, // ";" is an ordinary character
        {"Ribcage;ap_*", "ribcage;AP_x", true},
        {"0x*", "0X40", true},
        {"*.gr2", "c_reeBeholder_skel.GR2", true},
        {"*ab", "aab", true},
        {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.text), c.matches)
            << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
}

// A null pointer is not treated as an empty string: "*" matches "" in the table above but does not
// match null.
TEST(WildcardMatch, NullPatternMatchesOnlyNullText) {
    EXPECT_TRUE(WildcardMatch(nullptr, nullptr));
    EXPECT_FALSE(WildcardMatch(nullptr, ""));
    EXPECT_FALSE(WildcardMatch("*", nullptr));
}

// A matcher that tried every split for every star would take practically forever on 100000
// letters, so a regression shows up as a hang. The text first has no 'b' and must fail; changing
// its last letter alone makes it match.
TEST(WildcardMatch, LongTextDoesNotBlowUp) {
    std::string text(100000, 'a');
    EXPECT_FALSE(WildcardMatch("*a*a*a*a*b", text.c_str()));
    text.back() = 'b';
    EXPECT_TRUE(WildcardMatch("*a*a*a*a*b", text.c_str()));
}

// From id 1 on, the word is 0x0008 shifted left by id - 1, plus 0x0001. For id 5 that is 0x0080 +
// 0x0001 = 0x0081; id 0 has no bits at all.
TEST(WalkSurface, FlagWordsByMaterialId) {
    const std::uint32_t expected[] = {0x0000, 0x0009, 0x0011, 0x0021, 0x0041, 0x0081,
                                      0x0101, 0x0201, 0x0401, 0x0801, 0x1001, 0x2001};
    for (int id = 0; id < 12; ++id)
        EXPECT_EQ(WalkFlags(id), expected[id]) << "id " << id;
    // Ids outside the table, negative ones included, give the same word as id 0 instead of reading
    // past the end.
    EXPECT_EQ(WalkFlags(12), 0u);
    EXPECT_EQ(WalkFlags(14), 0u);
    EXPECT_EQ(WalkFlags(-1), 0u);
}

// The highest set bit decides: 0x0031 has bits 0, 4 and 5, and 5 - 2 gives id 3. Words with
// nothing above bit 2 give 1 unless they are zero, and high bits give ids beyond the table, such
// as 12 and 29.
TEST(WalkSurface, MaterialIdsFromFlagWords) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0x0000, 0},  {0x0001, 1},  {0x0009, 1}, {0x0011, 2},       {0x0031, 3},
        {0x2001, 11}, {0x4000, 12}, {0x0004, 1}, {0x80000000u, 29},
    };
    for (auto [flags, id] : cases)
        EXPECT_EQ(WalkMaterialId(flags), id) << std::hex << "flags 0x" << flags;
    // Both directions agree on every row.
    for (int id = 0; id < kWalkSurfaceCount; ++id)
        EXPECT_EQ(WalkMaterialId(WalkFlags(id)), id);
}

TEST(WalkSurface, TableRows) {
    EXPECT_STREQ(kWalkSurfaces[0].subName, "NoWalk");
    EXPECT_STREQ(kWalkSurfaces[11].subName, "Puddles");
    EXPECT_STREQ(kWalkSurfaces[11].materialName, "WalkPuddles");
    // A row's position equals its material id, which lets callers index the table by id. Id 0 is
    // handled apart because its shift count would be negative; id 3 gives 0x0008 << 2 = 0x0020.
    for (int id = 0; id < kWalkSurfaceCount; ++id) {
        EXPECT_EQ(kWalkSurfaces[id].materialId, id);
        EXPECT_EQ(kWalkSurfaces[id].surfaceBit, id == 0 ? 0u : 0x0008u << (id - 1));
    }
    // The colours are compared bit for bit, as 0.8f and 0.3f, with no tolerance. Copying the bytes
    // is the well-defined way to look at a float's bits.
    std::uint32_t bits;
    std::memcpy(&bits, &kWalkSurfaces[7].colour[0], 4);
    EXPECT_EQ(bits, 0x3f4ccccdu);
    std::memcpy(&bits, &kWalkSurfaces[7].colour[1], 4);
    EXPECT_EQ(bits, 0x3e99999au);
}

} // namespace
