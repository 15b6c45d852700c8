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
