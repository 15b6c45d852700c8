/*
 * Checks the error value that the format code hands to its callers, and the Result that carries
 * either a value or such an error. An error joins a kind and a message with a place, which callers
 * fill in step by step as the error travels outwards. The tests pin the text built from these
 * parts and the rule that details set first win. They also cover how success and failure convert
 * to bool.
 */
#include "format/Error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using tarnwick::Error;
using tarnwick::ErrorKind;
using tarnwick::ErrorPlace;
using tarnwick::Result;

// The conversion to bool is true for success, so "if (error)" does not test for a failure.
TEST(Error, DefaultIsSuccessAndFailureTestsFalse) {
    Error ok;
    EXPECT_TRUE(ok.Ok());
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_EQ(ok.Kind(), ErrorKind::None);
    EXPECT_EQ(ok.Describe(), "ok");

    Error bad(ErrorKind::Truncated, "the data ends inside a 4-byte field");
    EXPECT_FALSE(bad.Ok());
    EXPECT_TRUE(bad.Failed());
    EXPECT_FALSE(static_cast<bool>(bad));
}

// Walks the kinds by number, which relies on Internal being the last one and on there being no
// gaps. A kind added after Internal would not be checked.
TEST(Error, EveryKindHasItsOwnName) {
    std::set<std::string> names;
    for (int k = 0; k <= static_cast<int>(ErrorKind::Internal); ++k) {
        const std::string name = tarnwick::ErrorKindName(static_cast<ErrorKind>(k));
        EXPECT_NE(name, "unknown error") << k;
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_STREQ(tarnwick::ErrorKindName(ErrorKind::CountTooLarge), "count too large");
}

TEST(Error, DescribeNamesKindMessageAndPlace) {
    // Place fields left out of an initializer keep their defaults and must not show up in the
    // text.
    struct Case {
        const char* what;
        ErrorPlace place;
        const char* expected;
    } cases[] = {
        {"no place", {}, "truncated: cut"},
        {"offset only", {.offset = 12}, "truncated: cut\nat byte 12"},
        {"all of it",
         {.file = "a.mdb",
          .offset = 120,
          .packet = 2,
          .packetType = "SKIN",
          .node = "Crate",
          .field = "Verts",
          .item = 7},
         "truncated: cut\nat file a.mdb, byte 120, packet 2 (SKIN), node \"Crate\", field Verts, item 7"},
        {"type without index", {.packetType = "TRRN", .field = "Grass"}, "truncated: cut\nat packet TRRN, field Grass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Error e(ErrorKind::Truncated, "cut", c.place);
        EXPECT_EQ(e.Describe(), c.expected);
        // The one-line form is the same text with its line break replaced by a comma and a space.
        std::string line = c.expected;
        if (auto at = line.find('\n'); at != std::string::npos)
            line.replace(at, 1, ", ");
        EXPECT_EQ(e.DescribeLine(), line);
    }
}

// A caller adds what it knows; what the failing code set stays.
TEST(Error, CallersFillOnlyWhatIsMissing) {
    // Offset 40 and field "Faces" are already set, so 99 and "Verts" are ignored; file, packet and
    // node are still free and get filled.
    Error e(ErrorKind::CountTooLarge, "n", {.offset = 40, .field = "Faces"});
    e.InFile("m.mdb").AtOffset(99).InPacket(0, "RIGD").InField("Verts").InNode("Box");
    EXPECT_EQ(e.Place().file, "m.mdb");
    EXPECT_EQ(e.Place().offset, 40u);
    EXPECT_EQ(e.Place().packet, 0u);
    EXPECT_EQ(e.Place().packetType, "RIGD");
    EXPECT_EQ(e.Place().field, "Faces");
    EXPECT_EQ(e.Place().node, "Box");
    // Packet index 0 counts as set, so zero must not be used to mean "no packet".
    e.InPacket(3, "SKIN");
    EXPECT_EQ(e.Place().packet, 0u);
    EXPECT_EQ(e.Place().packetType, "RIGD");
}

TEST(Error, ResultHoldsAValueOrAFailure) {
    Result<std::string> value(std::string("abc"));
    ASSERT_TRUE(value.Ok());
    EXPECT_EQ(*value, "abc");
    EXPECT_EQ(value->size(), 3u);
    EXPECT_TRUE(value.error().Ok());

    Result<std::string> failed(Error(ErrorKind::Corrupt, "bad block"));
    EXPECT_FALSE(failed.Ok());
    EXPECT_EQ(failed.error().Kind(), ErrorKind::Corrupt);

    // Success passed where a failure belongs is not taken for a value.
    Result<int> slip{Error()};
    EXPECT_FALSE(slip.Ok());
    EXPECT_EQ(slip.error().Kind(), ErrorKind::Internal);
}

} // namespace
