// Version blocks: the product version text and damaged module files.
#include "platform/Version.h"

#include "platform/Module.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// This test program's own version block, found in its file as a module's is.
__attribute__((section("tw_version"), used)) const char kOwnBlock[] =
    "TWVB\n"
    "\\VarFileInfo\\Translation=hex:0904b004\n"
    "\\StringFileInfo\\040904B0\\ProductVersion=7, 8, 9, 10\n";

std::vector<unsigned char> Block(const std::string& text) { return {text.begin(), text.end()}; }

TEST(VersionText, FromBlocks)
{
    struct Case {
        const char* block;
        const char* text;
    } cases[] = {
        {"TWVB\n\\VarFileInfo\\Translation=hex:0904b004\n\\StringFileInfo\\040904B0\\ProductVersion=2, 0, 1, 0\n",
         "2.0.1.0"},
        {"TWVB\n\\VarFileInfo\\Translation=hex:0904b004\n\\StringFileInfo\\040904B0\\ProductVersion=1, 2, 3\n", ""},
        {"TWVB\n\\StringFileInfo\\040904B0\\ProductVersion= 5 ,6,  7 ,8,9\n", "5.6.7.8"},
        {"TWVB\n\\StringFileInfo\\040904b0\\productversion=1,2,,3,4\n", ""},  // stops at the empty piece
        // The translation's own table first, then US English.
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704b004\n\\StringFileInfo\\040704B0\\ProductVersion=4,3,2,1\n"
         "\\StringFileInfo\\040904B0\\ProductVersion=1,1,1,1\n",
         "4.3.2.1"},
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704b004\n\\StringFileInfo\\040904B0\\ProductVersion=1,1,1,1\n",
         "1.1.1.1"},
        // A translation of the wrong size is ignored.
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704\n\\StringFileInfo\\040904B0\\ProductVersion=3,3,3,3\n",
         "3.3.3.3"},
        {"TWVB\n", ""},
        {"NOPE\n\\StringFileInfo\\040904B0\\ProductVersion=2,0,1,0\n", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionTextFromBlock(Block(c.block)), c.text) << c.block;
    auto bytes = VerQueryValue(Block("TWVB\n\\VarFileInfo\\Translation=hex:0904b004\n"), "\\VarFileInfo\\Translation");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<unsigned char>{0x09, 0x04, 0xb0, 0x04}));
    EXPECT_FALSE(VerQueryValue(Block("TWVB\nX=hex:0g\n"), "X"));
}

TEST(VersionText, FromModuleFiles)
{
    fs::path self = GetModuleFileName(nullptr);
    ASSERT_NE(kOwnBlock[0], 0);
    EXPECT_EQ(GetFileVersionText(self), "7.8.9.10");
    EXPECT_GT(GetFileVersionInfoSize(self), 0u);

    ScratchDir dir;
    auto whole = ReadAll(self);
    // Every prefix of the file's header region, and a few of its tail: no
    // crash, and a block only when the file is whole.
    for (std::size_t n : {std::size_t{0}, std::size_t{4}, std::size_t{16}, std::size_t{63}, std::size_t{64},
                          std::size_t{4096}, whole.size() / 2, whole.size() - 1}) {
        std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        WriteAll(dir / "part", part);
        EXPECT_EQ(GetFileVersionText(dir / "part"), "") << n;
    }
    // A header that points its section table far outside the file.
    std::vector<unsigned char> bent = whole;
    for (int i = 0; i < 8; ++i)
        bent[0x28 + i] = 0xff;  // e_shoff of a 64-bit header
    WriteAll(dir / "bent", bent);
    EXPECT_EQ(GetFileVersionText(dir / "bent"), "");
    WriteText(dir / "text", "not a module");
    EXPECT_EQ(GetFileVersionText(dir / "text"), "");
    EXPECT_EQ(GetFileVersionText(dir / "missing"), "");
    EXPECT_EQ(GetFileVersionText(dir.path()), "");
}

}  // namespace
