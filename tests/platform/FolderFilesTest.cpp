// Listing a folder's regular files: what std::filesystem's directory
// iterator with is_regular_file gave, which the texture and skeleton
// searches used before.
#include "platform/FolderFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick::test;
namespace fs = std::filesystem;

TEST(FolderFiles, ListsRegularFilesAndLinksToThemOnly) {
    ScratchDir dir;
    WriteText(dir / "a.mdb", "x");
    WriteText(dir / "B.GR2", "y");
    WriteText(dir / ".hidden", "z");
    fs::create_directory(dir / "sub");
    WriteText(dir / "sub" / "inner.dds", "w");
    fs::create_symlink(dir / "a.mdb", dir / "link.mdb");
    fs::create_symlink(dir / "gone", dir / "broken.mdb");
    fs::create_directory_symlink(dir / "sub", dir / "sublink");

    std::vector<std::string> names{"kept"};
    ASSERT_TRUE(tarnwick::platform::ListRegularFiles(dir.path(), names));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "kept"); // appended to what was there
    std::vector<std::string> listed(names.begin() + 1, names.end());

    // The same set, in the same order, as the standard library's iterator.
    std::vector<std::string> expected;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (std::error_code ec; e.is_regular_file(ec))
            expected.push_back(e.path().filename().string());
    EXPECT_EQ(listed, expected);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{".hidden", "B.GR2", "a.mdb", "link.mdb"}));
}

TEST(FolderFiles, MissingFolderOrFileIsFalse) {
    ScratchDir dir;
    WriteText(dir / "file", "x");
    for (const fs::path& p : {dir / "missing", dir / "file", fs::path()}) {
        std::vector<std::string> names;
        EXPECT_FALSE(tarnwick::platform::ListRegularFiles(p, names)) << p;
        EXPECT_TRUE(names.empty()) << p;
    }
}

// The kept listing: one per folder however its path is spelt, kept while
// the folder is unchanged (a folder changed within the last second is
// listed again each time), listed again once a file is added; no folder is
// null.
TEST(FolderFiles, CachedListingIsKeptUntilTheFolderChanges) {
    ScratchDir dir;
    WriteText(dir / "a.mdb", "x");
    const auto first = tarnwick::platform::CachedRegularFiles(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<std::string>{"a.mdb"});
    WriteText(dir / "b.mdb", "y");
    const auto again = tarnwick::platform::CachedRegularFiles(dir.path() / "");
    ASSERT_TRUE(again);
    std::vector<std::string> names = *again;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mdb", "b.mdb"}));
    EXPECT_EQ(tarnwick::platform::CachedRegularFiles(dir / "a.mdb"), nullptr);
    EXPECT_EQ(tarnwick::platform::CachedRegularFiles(dir / "missing"), nullptr);
    // A settled folder (the corpus, never written) is listed once.
    if (const auto corpus = CorpusDir()) {
        const auto once = tarnwick::platform::CachedRegularFiles(*corpus / "mdb");
        ASSERT_TRUE(once);
        EXPECT_FALSE(once->empty());
        EXPECT_EQ(tarnwick::platform::CachedRegularFiles(*corpus / "mdb" / ""), once) << "the same listing, not anew";
    }
}
