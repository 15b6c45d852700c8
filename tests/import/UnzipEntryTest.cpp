// Extraction of one zip entry found by a wildcard pattern.
#include "common/UnzipEntry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <stdexcept>

#include <string>
#include <utility>
#include <vector>

using namespace tarnwick::test;

namespace {

// Writes a zip archive holding the given (name, content) entries, deflated.
void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    zipFile zip = zipOpen(path.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

} // namespace

TEST(UnzipEntry, FindsTheFirstEntryMatchingInAnyFolder) {
    ScratchDir dir;
    MakeZip(dir / "a.zip", {{"P_HHM_skel.gr2", "top level"},
                            {"Skeletons/other.gr2", "other"},
                            {"Skeletons/p_hhm_skel.gr2", "first"},
                            {"a/b/P_HHM_SKEL.GR2", "second"}});
    const auto out = (dir / "out.gr2").string();

    struct Case {
        const char* pattern;
        bool found;
        const char* content;
    };
    const Case cases[] = {
        // The entry at the top level has no "/" before its name.
        {"*/P_HHM_skel.gr2", true, "first"},    {"a/*/p_hhm_skel.gr2", true, "second"},
        {"P_HHM_skel.gr2", true, "top level"},  {"*/missing.gr2", false, nullptr},
        {"Skeletons/?ther.gr2", true, "other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::filesystem::remove(out);
        EXPECT_EQ(UnzipEntry((dir / "a.zip").string(), c.pattern, out), c.found);
        if (c.found)
            EXPECT_EQ(ReadText(out), c.content);
        else
            EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(UnzipEntry, CopiesLargeEntriesWholeAndReplacesTheOutput) {
    ScratchDir dir;
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>('a' + (i * 7919) % 26);
    MakeZip(dir / "big.zip", {{"data/big.bin", big}});
    const auto out = dir / "out.bin";
    WriteText(out, std::string(300000, 'x')); // longer than the entry: must be replaced, not overwritten in place
    ASSERT_TRUE(UnzipEntry((dir / "big.zip").string(), "*/BIG.BIN", out.string()));
    EXPECT_EQ(ReadText(out), big);
}

TEST(UnzipEntry, FailsCleanlyOnBadArchivesAndPatterns) {
    ScratchDir dir;
    MakeZip(dir / "a.zip", {{"x/skel.gr2", "bytes"}});
    const auto out = (dir / "out").string();

    // No archive, not an archive, an empty file, an output that cannot be made.
    EXPECT_FALSE(UnzipEntry((dir / "none.zip").string(), "*", out));
    WriteText(dir / "text.zip", "this is not a zip archive at all");
    EXPECT_FALSE(UnzipEntry((dir / "text.zip").string(), "*", out));
    WriteText(dir / "empty.zip", "");
    EXPECT_FALSE(UnzipEntry((dir / "empty.zip").string(), "*", out));
    EXPECT_FALSE(UnzipEntry((dir / "a.zip").string(), "*", (dir / "no" / "such" / "folder").string()));

    // Patterns up to 255 characters are looked for; longer ones are refused.
    EXPECT_FALSE(UnzipEntry((dir / "a.zip").string(), std::string(256, '*'), out));
    EXPECT_TRUE(UnzipEntry((dir / "a.zip").string(), std::string(255, '*'), out));

    // Every truncated prefix of a real archive fails while the cut reaches
    // into the directory; a cut inside the closing record's last fields may
    // still find the entry, and then extracts it intact.
    const auto bytes = ReadAll(dir / "a.zip");
    const std::size_t closingRecord = 22;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        WriteAll(dir / "cut.zip", std::vector<unsigned char>(bytes.begin(), bytes.begin() + n));
        std::filesystem::remove(out);
        if (UnzipEntry((dir / "cut.zip").string(), "*/skel.gr2", out)) {
            EXPECT_GT(n, bytes.size() - closingRecord) << n;
            EXPECT_EQ(ReadText(out), "bytes") << n;
        }
    }
    // Damage inside the compressed stream: the entry is found, but it does
    // not come out intact, so the extraction fails with a message and
    // leaves no half-written output.
    auto damaged = bytes;
    for (std::size_t i = 40; i < 45 && i < damaged.size(); ++i)
        damaged[i] ^= 0xff;
    WriteAll(dir / "damaged.zip", damaged);
    const UnzipResult result = ExtractZipEntry((dir / "damaged.zip").string(), "*/skel.gr2", out);
    EXPECT_EQ(result.kind, UnzipResult::Kind::Damaged);
    EXPECT_NE(result.message.find("x/skel.gr2"), std::string::npos) << result.message;
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_THROW((void)UnzipEntry((dir / "damaged.zip").string(), "*/skel.gr2", out), std::runtime_error);
}

namespace {

// Raw deflate data of `content` (no zlib header), as a zip entry holds it.
std::string Deflate(const std::string& content) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A zip holding one entry whose directory record states `statedSize` and
// `statedCrc`, whatever its deflated stream really holds: how a zip bomb
// or a damaged archive lies about its entry.
void MakeLyingZip(const std::filesystem::path& path, const std::string& name, const std::string& content,
                  uLong statedSize, uLong statedCrc) {
    zipFile zip = zipOpen(path.string().c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip2(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                   Z_BEST_COMPRESSION, 1),
              ZIP_OK);
    const std::string raw = Deflate(content);
    ASSERT_EQ(zipWriteInFileInZip(zip, raw.data(), static_cast<unsigned>(raw.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZipRaw(zip, statedSize, statedCrc), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

uLong Crc(const std::string& s) {
    return crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
}

} // namespace

TEST(UnzipEntry, EntriesThatAreTooLargeLieOrFailTheirCrcFailWithAMessage) {
    ScratchDir dir;
    const std::string zeros(200000, '\0'); // deflates to a few hundred bytes
    const auto out = (dir / "out.gr2").string();
    struct Case {
        const char* label;
        uLong statedSize;
        uLong statedCrc;
        std::uint64_t cap;
        const char* says;
    };
    const Case cases[] = {
        // The directory states more than the cap: refused before a byte is inflated.
        {"stated above the cap", 300ul * 1024 * 1024, Crc(zeros), kMaxZipEntrySize, "more than the 268435456"},
        // A bomb that states a harmless size: the copy stops at that size,
        // and what it got fails the CRC of the whole.
        {"stream longer than stated", 1000, Crc(zeros), kMaxZipEntrySize, "CRC"},
        {"stream shorter than stated", 300000, Crc(zeros), kMaxZipEntrySize, "cut short"},
        {"wrong CRC", 200000, Crc(zeros) ^ 1u, kMaxZipEntrySize, "CRC"},
        {"above a smaller cap", 200000, Crc(zeros), 199999, "more than the 199999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto zip = dir / "lying.zip";
        std::filesystem::remove(zip);
        MakeLyingZip(zip, "Skeletons/bomb_skel.gr2", zeros, c.statedSize, c.statedCrc);
        WriteText(out, "old");
        const UnzipResult result = ExtractZipEntry(zip.string(), "*/bomb_skel.gr2", out, c.cap);
        EXPECT_EQ(result.kind, UnzipResult::Kind::Damaged);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("Skeletons/bomb_skel.gr2"), std::string::npos) << result.message;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // The same entry with a true record comes out whole.
    std::filesystem::remove(dir / "true.zip");
    MakeLyingZip(dir / "true.zip", "Skeletons/bomb_skel.gr2", zeros, 200000, Crc(zeros));
    ASSERT_TRUE(ExtractZipEntry((dir / "true.zip").string(), "*/bomb_skel.gr2", out));
    EXPECT_EQ(ReadText(out), zeros);
}

TEST(UnzipEntry, KeepsThePermissionsOfAPrivateOutput) {
    ScratchDir dir;
    MakeZip(dir / "a.zip", {{"x/skel.gr2", "bytes"}});
    const auto out = dir / "private.gr2";
    WriteText(out, "");
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(UnzipEntry((dir / "a.zip").string(), "*/skel.gr2", out.string()));
    EXPECT_EQ(std::filesystem::status(out).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(ReadText(out), "bytes");
}
