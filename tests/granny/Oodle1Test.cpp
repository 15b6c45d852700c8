// The fast Oodle1 decoder against the step-by-step one: the same bytes on
// every compressed section of the corpus, and the same verdict, message and
// bytes on damaged streams and parameter blocks.
#include <gtest/gtest.h>

#include <random>

#include "CorpusSections.h"
#include "Oodle1Reference.h"
#include "runtime/granny/Oodle1.h"

using namespace tarnwick::granny2;

namespace {

using tarnwick::test::CorpusCompressedSections;

// Runs both decoders; any difference in verdict, message or output fails.
void ExpectSameAsReference(const std::vector<std::uint8_t>& stored, std::size_t size, std::uint32_t stop1,
                           std::uint32_t stop2, const std::string& what) {
    std::vector<std::uint8_t> fast(size, 0xcd), reference(size, 0xcd);
    std::string fastError, referenceError;
    bool fastOk = Oodle1Decompress(stored.data(), stored.size(), fast.data(), size, stop1, stop2, fastError);
    bool referenceOk = tarnwick::test::ReferenceOodle1Decompress(stored.data(), stored.size(), reference.data(), size,
                                                                 stop1, stop2, referenceError);
    ASSERT_EQ(fastOk, referenceOk) << what << ": " << fastError << " / " << referenceError;
    EXPECT_EQ(fastError, referenceError) << what;
    if (fastOk) {
        EXPECT_TRUE(fast == reference) << what << ": the decoded bytes differ";
    }
}

} // namespace

TEST(Oodle1, CorpusSectionsDecodeAsTheReferenceDoes) {
    TARNWICK_REQUIRE_CORPUS();
    auto sections = CorpusCompressedSections();
    ASSERT_FALSE(sections.empty());
    for (const auto& s : sections) {
        std::vector<std::uint8_t> out(s.info.size);
        std::string error;
        ASSERT_TRUE(Oodle1Decompress(s.stored.data(), s.stored.size(), out.data(), out.size(), s.info.stop1,
                                     s.info.stop2, error))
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
            (Oodle1Decompress(stored.data(), stored.size(), out.data(), size, stop1, stop2, error) ? decoded
                                                                                                   : failed)++;
            ExpectSameAsReference(stored, size, stop1, stop2, s.name + " round " + std::to_string(round));
        }
    }
    // The damage must have reached both outcomes, or the comparison proves
    // little.
    EXPECT_GT(failed, 0);
    EXPECT_GT(decoded, 0);
}
