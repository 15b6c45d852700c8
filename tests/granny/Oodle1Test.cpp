// The fast Oodle1 decoder against the reference one written from the format
// notes alone: the same bytes on every compressed section of the corpus; the
// same verdict (and bytes, when both succeed) on damaged and cut streams, on
// other parameter blocks and stops, and on small streams made by hand whose
// outcome is worked out here from the format; and the data back from streams
// the reference's encoder makes, which reach what the game's files do not
// (runs starting anywhere, full models, long copies in a row).
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "CorpusSections.h"
#include "Oodle1Reference.h"
#include "runtime/granny2/Oodle1.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

using namespace tarnwick::granny2;

namespace {

using tarnwick::test::CorpusCompressedSections;

// Runs both decoders; any difference in verdict, or in output when both
// succeed, fails. The messages are each decoder's own and are not compared.
// Returns the verdict both gave.
bool ExpectSameAsReference(const std::vector<std::uint8_t>& stored, std::size_t size, std::uint32_t stop1,
                           std::uint32_t stop2, const std::string& what, std::vector<std::uint8_t>* decoded = nullptr) {
    std::vector<std::uint8_t> fast(size, 0xcd), reference(size, 0xcd);
    std::string fastError, referenceError;
    bool fastOk = Passed(Oodle1Decompress(stored.data(), stored.size(), fast.data(), size, stop1, stop2), fastError);
    bool referenceOk = tarnwick::test::ReferenceOodle1Decompress(stored.data(), stored.size(), reference.data(), size,
                                                                 stop1, stop2, referenceError);
    EXPECT_EQ(fastOk, referenceOk) << what << ": fast says \"" << fastError << "\", reference says \"" << referenceError
                                   << "\"";
    EXPECT_EQ(fastOk, fastError.empty()) << what;
    EXPECT_EQ(referenceOk, referenceError.empty()) << what;
    if (fastOk && referenceOk) {
        EXPECT_TRUE(fast == reference) << what << ": the decoded bytes differ";
    }
    if (decoded)
        *decoded = reference;
    return fastOk && referenceOk;
}

} // namespace

TEST(Oodle1, CorpusSectionsDecodeAsTheReferenceDoes) {
    TARNWICK_REQUIRE_CORPUS();
    auto sections = CorpusCompressedSections();
    ASSERT_FALSE(sections.empty());
    for (const auto& s : sections) {
        std::vector<std::uint8_t> out(s.info.size);
        std::string error;
        ASSERT_TRUE(Passed(
            Oodle1Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(), s.info.stop1, s.info.stop2),
            error))
            << s.name << ": " << error;
        ExpectSameAsReference(s.stored, s.info.size, s.info.stop1, s.info.stop2, s.name);
    }
}

// Damage of every kind the decoder meets in a bad file: flipped and random
// stream bytes, cut streams, other parameter blocks and other stops. Each
// damaged stream is decoded by both; most fail, some decode to other bytes,
// and both must agree either way.
TEST(Oodle1, DamagedStreamsDecodeAsTheReferenceDoes) {
    TARNWICK_REQUIRE_CORPUS();
    auto sections = CorpusCompressedSections();
    ASSERT_FALSE(sections.empty());
    std::mt19937 random(20261218);
    int failed = 0, decoded = 0;
    for (const auto& s : sections) {
        if (s.info.size > 24000)
            continue; // the smaller sections cover every model size quickly
        for (int round = 0; round < 24; ++round) {
            std::vector<std::uint8_t> stored = s.stored;
            std::uint32_t size = s.info.size, stop1 = s.info.stop1, stop2 = s.info.stop2;
            switch (round % 6) {
            case 0: // one flipped bit in the coded stream
                stored[36 + random() % (stored.size() - 36)] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 1: // a run of random bytes
                for (std::size_t at = 36 + random() % (stored.size() - 36), n = 0; at < stored.size() && n < 16;
                     ++at, ++n)
                    stored[at] = static_cast<std::uint8_t>(random());
                break;
            case 2: // cut short
                stored.resize(36 + random() % (stored.size() - 36));
                break;
            case 3: // another parameter word in one of the runs' blocks
                stored[4 * (random() % 9) + random() % 4] = static_cast<std::uint8_t>(random());
                break;
            case 4: // other stops
                stop1 = random() % (size + 1);
                stop2 = stop1 + random() % (size - stop1 + 1);
                break;
            default: // more output asked for than the stream holds
                size += 1 + random() % 4096;
                stop2 = std::min<std::uint32_t>(stop2 + static_cast<std::uint32_t>(random() % 64), size);
                break;
            }
            std::vector<std::uint8_t> out(size);
            std::string error;
            (Passed(Oodle1Decompress(stored.data(), stored.size(), out.data(), size, stop1, stop2), error) ? decoded
                                                                                                           : failed)++;
            ExpectSameAsReference(stored, size, stop1, stop2, s.name + " round " + std::to_string(round));
        }
    }
    // The damage must have reached both outcomes, or the comparison proves
    // little.
    EXPECT_GT(failed, 0);
    EXPECT_GT(decoded, 0);
}

namespace {

using tarnwick::test::EncodeOodle1Parameters;
using tarnwick::test::Oodle1Parameters;

// Three parameter blocks and a coded stream whose code value, once the
// decoder has taken in its first 31 bits, is `code`; then `zeros` zero bytes.
std::vector<std::uint8_t> HandMade(const std::array<Oodle1Parameters, 3>& runs, std::uint32_t code,
                                   std::size_t zeros = 0) {
    std::vector<std::uint8_t> out = EncodeOodle1Parameters(runs);
    std::uint32_t bits = code << 1; // the first bit of the stream is the code value's top bit
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.insert(out.end(), zeros, 0);
    return out;
}

} // namespace

// Streams small enough to follow by hand. The first block of a run decodes
// its length symbol as the escape of a fresh model and then a flat value
// below 65 (0x80000000 / 65 = 33038209 units each, so a code value below that
// gives 0: a literal). The literal is the escape of a fresh literal model and
// then a flat value below the alphabet size: 33038209 / 256 = 129055 units a
// value, 33038209 / 511 = 64654. So the code value 65 * 129055 + 11000 gives
// 'A' from an alphabet of 256, 129 from one of 511 and 0 from an empty one,
// which tells which run's parameter block was used. A code value of
// 0x7fffffff gives 64 instead: a copy of 512 bytes from before the start.
TEST(Oodle1, HandMadeStreamsDecodeAsTheFormatSays) {
    const Oodle1Parameters plain;
    Oodle1Parameters wide, none, noLengthRoom, noLiteralRoom;
    wide.literalAlphabet = 511;
    none.literalAlphabet = 0;
    noLengthRoom.lengthCapacities = {0, 0, 0, 0}; // room for the escape alone
    noLiteralRoom.literalCapacity = 0;
    const std::uint32_t code = 65 * 129055 + 11000;
    const auto three = HandMade({plain, none, wide}, code);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> stored;
        std::uint32_t size, stop1, stop2;
        bool ok;
        std::vector<std::uint8_t> bytes; // when ok
    };
    const Case cases[] = {
        {"a literal in the first run", three, 1, 1, 1, true, {'A'}},
        {"a literal in the second run", three, 1, 0, 1, true, {0}},
        {"a literal in the third run", three, 1, 0, 0, true, {129}},
        // Values the format leaves undefined, read as both decoders read
        // them: the low byte of a literal above 255.
        {"a literal of 309", HandMade({wide, plain, plain}, 309 * 64654 + 100), 1, 1, 1, true, {309 & 0xff}},
        {"a literal of 255", HandMade({wide, plain, plain}, 255 * 64654 + 100), 1, 1, 1, true, {0xff}},
        // A model with room for its escape alone still takes new values.
        {"a length from a full model", HandMade({noLengthRoom, plain, plain}, code), 1, 1, 1, true, {'A'}},
        {"a literal from a full model", HandMade({noLiteralRoom, plain, plain}, code), 1, 1, 1, true, {'A'}},
        {"a copy from before the start", HandMade({plain, plain, plain}, 0x7fffffff), 4, 4, 4, false, {}},
        {"stops out of order", three, 1, 1, 0, false, {}},
        {"a stop past the end", three, 1, 1, 2, false, {}},
        {"parameter blocks cut short", std::vector<std::uint8_t>(35, 0), 1, 1, 1, false, {}},
        {"parameter blocks and no stream", std::vector<std::uint8_t>(36, 0), 1, 1, 1, true, {0}},
        {"an empty section, nothing stored", {}, 0, 0, 0, true, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> decoded;
        bool ok = ExpectSameAsReference(c.stored, c.size, c.stop1, c.stop2, c.what, &decoded);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok && c.ok) {
            EXPECT_EQ(decoded, c.bytes) << c.what;
        }
    }
}

// Where a stream runs out. A coded stream of zeros keeps giving the escape
// and zeros, new symbols and zero bytes, until a model is full or the
// decoder reads past what may be read; and a corpus stream cut by a few
// bytes still decodes from the zeros read in their place until it needs
// more than the allowed overrun. Both decoders must fail at the same point.
TEST(Oodle1, StreamsFailWhereTheyRunOutAsTheReferenceDoes) {
    const Oodle1Parameters plain;
    for (std::size_t zeros : {0, 3, 16}) {
        auto stored = HandMade({plain, plain, plain}, 0, zeros);
        int decoded = 0, failed = 0;
        for (std::uint32_t size = 0; size <= 160; ++size) {
            bool ok = ExpectSameAsReference(stored, size, size / 3, 2 * size / 3,
                                            std::to_string(zeros) + " zeros, size " + std::to_string(size));
            (ok ? decoded : failed)++;
        }
        EXPECT_GT(decoded, 0) << zeros;
        EXPECT_GT(failed, 0) << zeros;
    }

    TARNWICK_REQUIRE_CORPUS();
    auto sections = CorpusCompressedSections();
    ASSERT_FALSE(sections.empty());
    int decoded = 0, failed = 0;
    for (const auto& s : sections) {
        if (s.info.size > 24000)
            continue;
        for (std::size_t cut = 1; cut <= 12 && cut + 36 <= s.stored.size(); ++cut) {
            std::vector<std::uint8_t> stored(s.stored.begin(), s.stored.end() - static_cast<std::ptrdiff_t>(cut));
            bool ok = ExpectSameAsReference(stored, s.info.size, s.info.stop1, s.info.stop2,
                                            s.name + " cut by " + std::to_string(cut));
            (ok ? decoded : failed)++;
        }
    }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(failed, 0);
}

// Streams made by the reference's encoder from chosen data, with runs that
// start anywhere, each run's own parameters, copies of every length (the
// long ones after one another), copies from more than 1024 bytes back and
// from less than their length back (up to the section's last byte), full
// models, and symbols that fade out of a model and come back. Both decoders
// must give the data back.
TEST(Oodle1, EncodedStreamsDecodeBackToTheirData) {
    std::mt19937 random(1612);
    auto text = [&](std::size_t n) {
        static const char* words[] = {"bone ",  "skeleton ", "walk ",    "idle ",
                                      "Bip01 ", "Spine1 ",   "L Thigh ", "R Hand "};
        std::vector<std::uint8_t> out;
        while (out.size() < n) {
            std::string w = words[random() % 8];
            if (random() % 5 == 0)
                w += std::to_string(random() % 100);
            out.insert(out.end(), w.begin(), w.end());
        }
        out.resize(n);
        return out;
    };
    auto noise = [&](std::size_t n, std::uint32_t alphabet) {
        std::vector<std::uint8_t> out(n);
        for (auto& b : out)
            b = static_cast<std::uint8_t>(random() % alphabet);
        return out;
    };
    // Mostly eight values, now and then any other: rare values lose all
    // their weight and leave their model, then come back as new ones.
    auto skewed = [&](std::size_t n) {
        std::vector<std::uint8_t> out(n);
        for (auto& b : out)
            b = static_cast<std::uint8_t>(random() % 20 == 0 ? random() % 256 : random() % 8);
        return out;
    };
    auto runsOf = [&](std::size_t n) {
        std::vector<std::uint8_t> out;
        while (out.size() < n)
            out.insert(out.end(), 100 + random() % 3000, static_cast<std::uint8_t>(random()));
        out.resize(n);
        return out;
    };
    // A pattern of `period` bytes over and over: copies from `period` bytes
    // back that run on into what they write.
    auto periodic = [&](std::size_t period, std::size_t n) {
        const auto unit = noise(period, 256);
        std::vector<std::uint8_t> out;
        while (out.size() < n)
            out.insert(out.end(), unit.begin(), unit.end());
        out.resize(n);
        return out;
    };
    auto concat = [](std::vector<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };

    Oodle1Parameters near, tiny, small, far, longs;
    near.greatestOffset = 511;
    tiny.greatestOffset = 2; // models of 3, 1 and 1 values
    small.literalAlphabet = 16;
    small.literalCapacity = 16; // full once all 16 values are in
    small.greatestOffset = 63;
    far.greatestOffset = 4000;
    far.highCapacity = 3;
    longs.greatestOffset = 1;
    longs.lengthCapacities = {3, 9, 17, 65};
    auto block = noise(1500, 256);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::uint32_t stop1, stop2;
        std::array<Oodle1Parameters, 3> runs;
    };
    const Case cases[] = {
        {"text in three runs starting anywhere", text(3000), 1001, 2002, {near, tiny, near}},
        {"an empty first run, an odd second", text(1200), 0, 333, {tiny, near, tiny}},
        {"long runs of one byte", runsOf(30000), 12501, 12501, {longs, longs, longs}},
        {"a block copied from far back",
         concat({block, noise(600, 256), block, text(500), block}),
         3600,
         4101,
         {far, far, far}},
        {"a small alphabet", noise(3000, 16), 1501, 3000, {small, small, small}},
        {"copies overlapping their source, to the last byte",
         concat({periodic(9, 300), periodic(15, 400), periodic(16, 700), noise(40, 256), periodic(23, 900),
                 periodic(40, 1000), periodic(17, 333)}),
         1700,
         3117,
         {near, near, near}},
        {"symbols fading out and back", skewed(40000), 13001, 26002, {Oodle1Parameters{}, tiny, tiny}},
    };
    for (const auto& c : cases) {
        auto stored = tarnwick::test::ReferenceOodle1Compress(c.data, c.stop1, c.stop2, c.runs);
        std::vector<std::uint8_t> decoded;
        EXPECT_TRUE(ExpectSameAsReference(stored, c.data.size(), c.stop1, c.stop2, c.what, &decoded)) << c.what;
        EXPECT_TRUE(decoded == c.data) << c.what << ": not the data encoded";
    }
}

// The encoder ends a stream on the bottom of the last symbol's range, so a
// stream's last symbol decodes from a code value exactly on the boundary
// below it: the one case where taking the symbol below instead shows. Every
// fourth byte is mostly one value, with some forty others now and then, so
// that its literal model is large and one symbol holds most of its units;
// no byte repeats within reach, so every byte is a literal. The last byte
// takes each value in turn, among them the one whose range starts where the
// dominant symbol's ends.
TEST(Oodle1, LastSymbolOnARangeBoundaryDecodesBack) {
    std::mt19937 random(2207);
    Oodle1Parameters reach3;
    reach3.greatestOffset = 2; // copies from at most 3 bytes back
    auto unlike = [&](const std::vector<std::uint8_t>& out, std::uint32_t base, std::uint32_t spread) {
        for (;;) {
            const auto b = static_cast<std::uint8_t>(base + random() % spread);
            const std::size_t n = out.size();
            if ((n < 1 || out[n - 1] != b) && (n < 2 || out[n - 2] != b) && (n < 3 || out[n - 3] != b))
                return b;
        }
    };
    std::vector<std::uint8_t> prefix;
    while (prefix.size() < 2400) {
        if (prefix.size() % 4 == 0 && random() % 4 != 0)
            prefix.push_back('A');
        else
            prefix.push_back(prefix.size() % 4 == 0 ? unlike(prefix, 'B', 40) : unlike(prefix, 128, 100));
    }
    for (std::uint32_t last = 0; last < 256; ++last) {
        auto data = prefix;
        data.push_back(static_cast<std::uint8_t>(last));
        const auto size = static_cast<std::uint32_t>(data.size());
        auto stored = tarnwick::test::ReferenceOodle1Compress(data, size, size, {reach3, reach3, reach3});
        const std::string what = "last byte " + std::to_string(last);
        std::vector<std::uint8_t> decoded;
        EXPECT_TRUE(ExpectSameAsReference(stored, size, size, size, what, &decoded)) << what;
        EXPECT_TRUE(decoded == data) << what << ": not the data encoded";
    }
}
