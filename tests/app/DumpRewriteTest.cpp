// `tarnwick dump` and `tarnwick rewrite` as a user runs them: output, exit
// statuses and the read failure messages.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

using namespace tarnwick::test;

namespace {

std::string Tarnwick() { return (BinaryDir() / "bin" / "tarnwick").string(); }
struct Image {
    std::vector<unsigned char> bytes;
    Image& raw(const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), b, b + n);
        return *this;
    }
    Image& u16(uint16_t v) { return raw(&v, 2); }
    Image& u32(uint32_t v) { return raw(&v, 4); }
    Image& text(const char* s) { return raw(s, std::strlen(s)); }
    Image& zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
};

// A terrain file (2.3): one TRRN tile and the three packet kinds the library
// has no class for, each with a body of its own.
std::vector<unsigned char> TerrainFile() {
    Image trrn;
    trrn.text("TRRN").u32(0).text("tile01").zeros(122).zeros(32 * 6 + 12 * 6);
    trrn.u32(1).u32(0); // one vertex, no faces
    trrn.zeros(24).text("\xff\x10\x20\x30").zeros(16);
    trrn.u32(2).text("ab").u32(0).u32(0);
    uint32_t trrnBlock = static_cast<uint32_t>(trrn.bytes.size() - 8);
    std::memcpy(trrn.bytes.data() + 4, &trrnBlock, 4);
    std::vector<Image> others(3);
    const char* types[] = {"TRWH", "ASWM", "WATR"};
    for (int i = 0; i < 3; ++i) {
        others[i].text(types[i]).u32(static_cast<uint32_t>(5 + i));
        for (int j = 0; j < 5 + i; ++j)
            others[i].bytes.push_back(static_cast<unsigned char>(0x40 + i * 16 + j));
    }
    Image file;
    file.text("NWN2").u16(2).u16(3).u32(4);
    uint32_t offset = 12 + 32;
    file.text("TRWH").u32(offset);
    offset += static_cast<uint32_t>(others[0].bytes.size());
    file.text("TRRN").u32(offset);
    offset += static_cast<uint32_t>(trrn.bytes.size());
    file.text("ASWM").u32(offset);
    offset += static_cast<uint32_t>(others[1].bytes.size());
    file.text("WATR").u32(offset);
    file.raw(others[0].bytes.data(), others[0].bytes.size());
    file.raw(trrn.bytes.data(), trrn.bytes.size());
    file.raw(others[1].bytes.data(), others[1].bytes.size());
    file.raw(others[2].bytes.data(), others[2].bytes.size());
    return file.bytes;
}

} // namespace

TEST(DumpRewrite, TerrainRewriteCarriesUnknownPacketsThrough) {
    ScratchDir dir;
    std::vector<unsigned char> terrain = TerrainFile();
    WriteAll(dir / "area.trx", terrain);
    std::string out, err;
    ASSERT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "area.trx") + " " + ShellQuote(dir / "copy.trx"),
                         &out, &err),
              0)
        << err;
    EXPECT_EQ(ReadAll(dir / "copy.trx"), terrain);

    ASSERT_EQ(RunCommand(Tarnwick() + " dump " + ShellQuote(dir / "area.trx"), &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.rfind("MDBPacket: 0\r\n  Signature: TRWH\n  BlockSize: 5\nTRRN: 1\r\n", 0), 0u) << out;
    EXPECT_NE(out.find("TRRN: 1\r\n  TerrainName: tile01\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      ARGB: [255, 48, 16, 32]\n"), std::string::npos);
    EXPECT_NE(out.find("MDBPacket: 3\r\n  Signature: WATR\n  BlockSize: 7\n"), std::string::npos);
}

TEST(DumpRewrite, ReadErrorsGoToStandardErrorWithNonZeroStatus) {
    ScratchDir dir;
    Image badSignature, oldVersion, cut, offsetPastEnd;
    badSignature.text("ABCD").u16(1).u16(11).u32(0);
    oldVersion.text("NWN2").u16(1).u16(11).u32(0);
    cut.text("NWN2").u16(1).u16(12).u32(3).text("RIGD");
    offsetPastEnd.text("NWN2").u16(1).u16(12).u32(1).text("HOOK").u32(4096);
    WriteAll(dir / "sig.mdb", badSignature.bytes);
    WriteAll(dir / "ver.mdb", oldVersion.bytes);
    WriteAll(dir / "cut.mdb", cut.bytes);
    WriteAll(dir / "off.mdb", offsetPastEnd.bytes);
    // One line "tarnwick COMMAND: FILE: message"; beneath it, indented, the
    // kind of the failure and its place (none for a file that is missing).
    struct Case {
        std::string file, message, kind, place;
    } cases[] = {
        {"missing.mdb", "no such file", "", ""},
        {"sig.mdb", "Invalid File Signature for file", "bad version:", "byte 4, field version"},
        {"ver.mdb", "Unknown File Version (1.11) expecting (1.12)", "bad version:", "byte 4, field version"},
        {"cut.mdb", "Invalid File Header for file", "count too large:", "byte 12, field table"},
        {"off.mdb", "Invalid File Header for file", "bad offset:", "byte 4096, packet 0 (HOOK), field table"},
    };
    for (const Case& c : cases) {
        for (const char* command : {" dump ", " rewrite "}) {
            SCOPED_TRACE(command + c.file);
            std::string args = ShellQuote(dir / c.file);
            if (std::string(command) == " rewrite ")
                args += " " + ShellQuote(dir / "out.mdb");
            std::string out, err;
            EXPECT_EQ(RunCommand(Tarnwick() + command + args, &out, &err), 1);
            const std::string line = "tarnwick" + std::string(command).substr(0, std::strlen(command) - 1) + ": " +
                                     (dir / c.file).string() + ": " + c.message;
            if (c.kind.empty()) {
                EXPECT_EQ(err, line + "\n");
            } else {
                EXPECT_EQ(err.rfind(line + "\n  " + c.kind, 0), 0u) << err;
                const std::string place = "\n  at file " + (dir / c.file).string() + ", " + c.place + "\n";
                EXPECT_EQ(err.size() - err.rfind(place), place.size()) << err;
            }
            EXPECT_EQ(out, "");
            EXPECT_FALSE(std::filesystem::exists(dir / "out.mdb"));
        }
    }
    // An output that cannot be created.
    WriteAll(dir / "empty.mdb", {'N', 'W', 'N', '2', 1, 0, 12, 0, 0, 0, 0, 0});
    std::string out, err;
    std::string target = (dir / "no-folder" / "x.mdb").string();
    EXPECT_NE(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "empty.mdb") + " '" + target + "'", &out, &err),
              0);
    EXPECT_EQ(err.rfind("tarnwick rewrite: " + target + ": Unable to open file\n  cannot open:", 0), 0u) << err;
    // A failed read leaves an existing output as it was; a device that
    // refuses the write is reported and never removed; a good rewrite
    // replaces the old output and leaves no partial file behind.
    WriteAll(dir / "keep.mdb", {1, 2, 3});
    EXPECT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "cut.mdb") + " " + ShellQuote(dir / "keep.mdb"),
                         &out, &err),
              1);
    EXPECT_EQ(ReadAll(dir / "keep.mdb"), (std::vector<unsigned char>{1, 2, 3}));
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "empty.mdb") + " /dev/full", &out, &err), 1);
        EXPECT_EQ(err.rfind("tarnwick rewrite: /dev/full: Unable to write file\n  write failed:", 0), 0u) << err;
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
    EXPECT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "empty.mdb") + " " + ShellQuote(dir / "keep.mdb"),
                         &out, &err),
              0)
        << err;
    EXPECT_EQ(ReadAll(dir / "keep.mdb").size(), 12u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find("partial"), std::string::npos) << entry.path();
    // Usage errors.
    EXPECT_EQ(RunCommand(Tarnwick() + " dump", &out, &err), 2);
    EXPECT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "empty.mdb"), &out, &err), 2);
}

TEST(DumpRewrite, EveryCorpusModelRewritesByteForByte) {
    TARNWICK_REQUIRE_CORPUS();
    auto files = CorpusFiles("mdb", ".mdb");
    ASSERT_FALSE(files.empty());
    ScratchDir dir;
    for (size_t i = 0; i < files.size(); ++i) {
        const auto& file = files[i];
        SCOPED_TRACE(file.string());
        std::string out, err;
        ASSERT_EQ(
            RunCommand(Tarnwick() + " rewrite " + ShellQuote(file) + " " + ShellQuote(dir / "copy.mdb"), &out, &err), 0)
            << err;
        EXPECT_EQ(ReadAll(dir / "copy.mdb"), ReadAll(file));
        // The library's corpus test dumps every model; through the program,
        // every eighth is enough to show the command's output path.
        if (i % 8 == 0) {
            ASSERT_EQ(RunCommand(Tarnwick() + " dump " + ShellQuote(file), &out, &err), 0) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(out.find(": 0"), 4u) << "first packet's heading";
        }
    }
}

// Links planted where an output or a scratch file could go are never
// followed: the rewrite replaces a link at its output with the file, a link
// at the name earlier versions wrote to first is left alone, and the
// Granny dump leaves nothing in the temporary folder.
TEST(DumpRewrite, PlantedLinksAreNeverFollowed) {
    ScratchDir dir;
    WriteAll(dir / "in.mdb", {'N', 'W', 'N', '2', 1, 0, 12, 0, 0, 0, 0, 0});
    WriteText(dir / "victim", "precious");
    std::filesystem::create_symlink(dir / "victim", dir / "out.mdb");
    std::filesystem::create_symlink(dir / "victim", dir / "out.mdb.tarnwick-partial");
    std::string out, err;
    ASSERT_EQ(RunCommand(Tarnwick() + " rewrite " + ShellQuote(dir / "in.mdb") + " " + ShellQuote(dir / "out.mdb"),
                         &out, &err),
              0)
        << err;
    EXPECT_EQ(ReadText(dir / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "out.mdb"));
    EXPECT_EQ(ReadAll(dir / "out.mdb"), ReadAll(dir / "in.mdb"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out.mdb.tarnwick-partial"));
    // Nothing else is left in the folder.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"in.mdb", "out.mdb", "out.mdb.tarnwick-partial", "victim"}));

    TARNWICK_REQUIRE_CORPUS();
    auto granny = CorpusFiles("gr2", ".gr2");
    ASSERT_FALSE(granny.empty());
    ScratchDir tmp;
    ASSERT_EQ(RunCommand("TMPDIR=" + ShellQuote(tmp.path()) + " " + Tarnwick() + " dump " + ShellQuote(granny[0]), &out,
                         &err),
              0)
        << err;
    EXPECT_FALSE(out.empty());
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}
