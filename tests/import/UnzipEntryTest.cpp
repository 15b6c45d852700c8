// Extraction of one zip entry found by a wildcard pattern.
#include "import/UnzipEntry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

using namespace tarnwick::test;

namespace {

// Writes a zip archive holding the given (name, content) entries, deflated.
void MakeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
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

}  // namespace

TEST(UnzipEntry, FindsTheFirstEntryMatchingInAnyFolder)
{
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
        {"*/P_HHM_skel.gr2", true, "first"},
        {"a/*/p_hhm_skel.gr2", true, "second"},
        {"P_HHM_skel.gr2", true, "top level"},
        {"*/missing.gr2", false, nullptr},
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

TEST(UnzipEntry, CopiesLargeEntriesWholeAndReplacesTheOutput)
{
    ScratchDir dir;
    std::string big;
    for (int i = 0; i < 100000; ++i)
        big += static_cast<char>('a' + (i * 7919) % 26);
    MakeZip(dir / "big.zip", {{"data/big.bin", big}});
    const auto out = dir / "out.bin";
    WriteText(out, std::string(300000, 'x'));  // longer than the entry: must be replaced, not overwritten in place
    ASSERT_TRUE(UnzipEntry((dir / "big.zip").string(), "*/BIG.BIN", out.string()));
    EXPECT_EQ(ReadText(out), big);
}

TEST(UnzipEntry, FailsCleanlyOnBadArchivesAndPatterns)
{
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
    // Damage inside the compressed stream: the entry is found, the copy stops.
    auto damaged = bytes;
    for (std::size_t i = 40; i < 45 && i < damaged.size(); ++i)
        damaged[i] ^= 0xff;
    WriteAll(dir / "damaged.zip", damaged);
    EXPECT_TRUE(UnzipEntry((dir / "damaged.zip").string(), "*/skel.gr2", out));
    EXPECT_NE(ReadText(out), "bytes");
}
