// Version blocks: the product version text and damaged module files.
#include "platform/Version.h"

#include "platform/Module.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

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

TEST(VersionText, FromBlocks) {
    struct Case {
        const char* block;
        const char* text;
    } cases[] = {
        {"TWVB\n\\VarFileInfo\\Translation=hex:0904b004\n\\StringFileInfo\\040904B0\\ProductVersion=2, 0, 1, 0\n",
         "2.0.1.0"},
        {"TWVB\n\\VarFileInfo\\Translation=hex:0904b004\n\\StringFileInfo\\040904B0\\ProductVersion=1, 2, 3\n", ""},
        {"TWVB\n\\StringFileInfo\\040904B0\\ProductVersion= 5 ,6,  7 ,8,9\n", "5.6.7.8"},
        {"TWVB\n\\StringFileInfo\\040904b0\\productversion=1,2,,3,4\n", ""}, // stops at the empty piece
        // The translation's own table first, then US English.
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704b004\n\\StringFileInfo\\040704B0\\ProductVersion=4,3,2,1\n"
         "\\StringFileInfo\\040904B0\\ProductVersion=1,1,1,1\n",
         "4.3.2.1"},
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704b004\n\\StringFileInfo\\040904B0\\ProductVersion=1,1,1,1\n",
         "1.1.1.1"},
        // A translation of the wrong size is ignored.
        {"TWVB\n\\VarFileInfo\\Translation=hex:0704\n\\StringFileInfo\\040904B0\\ProductVersion=3,3,3,3\n", "3.3.3.3"},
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

TEST(VersionText, FromModuleFiles) {
    fs::path self = GetModuleFileName(nullptr);
    ASSERT_NE(kOwnBlock[0], 0);
    EXPECT_EQ(GetFileVersionText(self), "7.8.9.10");
    EXPECT_GT(GetFileVersionInfoSize(self), 0u);

    ScratchDir dir;
    const auto size = fs::file_size(self);
    // Prefixes of the header region and of the whole file: no crash, and a
    // block only when the file is whole.
    for (std::uintmax_t n : {std::uintmax_t{0}, std::uintmax_t{4}, std::uintmax_t{16}, std::uintmax_t{63},
                             std::uintmax_t{64}, std::uintmax_t{4096}, size / 2, size - 1}) {
        fs::copy_file(self, dir / "part", fs::copy_options::overwrite_existing);
        fs::resize_file(dir / "part", n);
        EXPECT_EQ(GetFileVersionText(dir / "part"), "") << n;
    }
    // A header that points its section table far outside the file.
    fs::copy_file(self, dir / "bent");
    {
        std::fstream f(dir / "bent", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0x28); // e_shoff of a 64-bit header
        const char far[8] = {'\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', '\x7f'};
        f.write(far, sizeof far);
    }
    EXPECT_EQ(GetFileVersionText(dir / "bent"), "");
    WriteText(dir / "text", "not a module");
    EXPECT_EQ(GetFileVersionText(dir / "text"), "");
    EXPECT_EQ(GetFileVersionText(dir / "missing"), "");
    EXPECT_EQ(GetFileVersionText(dir.path()), "");
}

} // namespace
