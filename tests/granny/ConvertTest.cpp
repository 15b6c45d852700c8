// The Granny runtime's converter: container checks, fixups, the raw image
// layout, Oodle1 on the corpus's compressed sections, and hostile input.
#include <gtest/gtest.h>

#include <functional>

#include "ByteImage.h"
#include "TestSupport.h"
#include "runtime/granny2/GrannyConvert.h"
#include "runtime/granny2/Oodle1.h"
#include "tests/granny/Oodle1Reference.h"
#include "tests/granny/ErrorVerdict.h"

using tarnwick::test::Passed;

using namespace tarnwick::granny2;
using tarnwick::test::ByteImage;
using tarnwick::test::EncodeOodle1Parameters;
using tarnwick::test::Oodle1Parameters;

namespace {

// A minimal version-6 file: one plain section holding the root's type
// (a string member "Name" and an integer "Value"), the root object and the
// strings. Positions of the fields the tests change are kept.
struct SmallFile {
    ByteImage file;
    std::size_t versionAt, countAt, tableOffsetAt, section; // section header
    std::size_t fixupsAt;                                   // first fixup record
    std::size_t dataAt;                                     // section data in the file

    static constexpr std::uint32_t kRootAt = 96; // root object inside the section
    static constexpr std::uint32_t kSectionSize = 128;

    SmallFile() {
        for (auto b : kGrannyMagic32LE)
            file.u8(b);
        file.u32(88); // header size
        file.zeros(12);
        versionAt = file.u32(6);
        file.u32(0); // total size, patched
        file.u32(0); // crc
        tableOffsetAt = file.u32(56);
        countAt = file.u32(1);
        file.u32(0), file.u32(0);       // root type: section 0, offset 0
        file.u32(0), file.u32(kRootAt); // root object
        file.zeros(20);                 // tags
        section = file.size();
        file.u32(0); // compression
        std::size_t dataOffsetAt = file.u32(0);
        file.u32(kSectionSize), file.u32(kSectionSize), file.u32(4), file.u32(0), file.u32(0);
        std::size_t fixupOffsetAt = file.u32(0);
        file.u32(3), file.u32(0), file.u32(0);

        dataAt = file.size();
        file.set32(dataOffsetAt, static_cast<std::uint32_t>(dataAt));
        // type: [string Name] [int32 Value] [end]
        file.u32(8), file.u32(0), file.zeros(24);
        file.u32(19), file.u32(0), file.zeros(24);
        file.zeros(32);
        file.u32(0), file.i32(42); // root object: Name -> "hello", Value 42
        file.str("Name1234");      // 104..115
        file.str("hello");         // 116..123
        file.zeros(dataAt + kSectionSize - file.size());

        fixupsAt = file.size();
        file.set32(fixupOffsetAt, static_cast<std::uint32_t>(fixupsAt));
        file.u32(4), file.u32(0), file.u32(104);       // member 0's name
        file.u32(36), file.u32(0), file.u32(104);      // member 1's name
        file.u32(kRootAt), file.u32(0), file.u32(116); // root.Name -> "hello"
        file.set32(36, static_cast<std::uint32_t>(file.size()));
    }
    std::size_t sectionField(int i) const { return section + 4 * std::size_t(i); }
};

bool Convert(const ByteImage& f, std::vector<std::uint8_t>& image, std::string& error) {
    return Passed(ConvertToRaw(f.bytes.data(), f.bytes.size(), image), error);
}

} // namespace

TEST(GrannyConvert, WritesRootFirstAndPointersAsImageOffsets) {
    SmallFile f;
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(Convert(f.file, image, error)) << error;
    // The root (8 bytes) at 0, then the section.
    ASSERT_EQ(image.size(), 8u + SmallFile::kSectionSize);
    ByteImage raw;
    raw.bytes = image;
    EXPECT_EQ(raw.get32(0), 8u + 116u); // root.Name
    EXPECT_EQ(raw.get32(4), 42u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&image[8 + 116]), "hello");
    // Pointers inside the section copy were fixed too.
    EXPECT_EQ(raw.get32(8 + 4), 8u + 104u);
}

TEST(GrannyConvert, RefusesWhatItCannotRead) {
    struct Case {
        const char* name;
        std::function<void(SmallFile&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"other magic", [](SmallFile& f) { f.file.bytes[0] ^= 1; }, "magic"},
        {"version 7", [](SmallFile& f) { f.file.set32(f.versionAt, 7); }, "version 7"},
        {"Oodle0", [](SmallFile& f) { f.file.set32(f.sectionField(0), 1); }, "compression 1"},
        {"compression 3", [](SmallFile& f) { f.file.set32(f.sectionField(0), 3); }, "compression 3"},
        {"too many sections", [](SmallFile& f) { f.file.set32(f.countAt, 100000); }, "too many sections"},
        {"table outside", [](SmallFile& f) { f.file.set32(f.tableOffsetAt, 0xfffffff0u); }, "outside the file"},
        {"data outside", [](SmallFile& f) { f.file.set32(f.sectionField(1), 0x7fffffffu); }, "outside the file"},
        {"stored size short", [](SmallFile& f) { f.file.set32(f.sectionField(2), 16); }, "smaller"},
        {"fixup count huge", [](SmallFile& f) { f.file.set32(f.sectionField(8), 0x40000000u); }, "outside the file"},
        {"fixup slot outside", [](SmallFile& f) { f.file.set32(f.fixupsAt, 126); }, "outside its section"},
        {"fixup target section", [](SmallFile& f) { f.file.set32(f.fixupsAt + 4, 5); }, "outside the file's sections"},
        {"fixup target offset", [](SmallFile& f) { f.file.set32(f.fixupsAt + 8, 4000); },
         "outside the file's sections"},
        {"unknown member kind", [](SmallFile& f) { f.file.set32(f.dataAt, 6); }, "unknown kind (6)"},
        {"negative width", [](SmallFile& f) { f.file.set32(f.dataAt + 12, 0xffffffffu); }, "array width"},
        {"type without end",
         [](SmallFile& f) {
             f.file.set32(56, SmallFile::kSectionSize - 4); // the root type starts 4 bytes before the end
             f.file.set32(f.dataAt + SmallFile::kSectionSize - 4, 19);
         },
         "past the end"},
        // An inline structure whose type is the type itself.
        {"type cycle",
         [](SmallFile& f) {
             f.file.set32(f.dataAt + 32, 1);
             f.file.set32(f.fixupsAt + 12 + 0, 40); // member 1's type pointer -> the type
             f.file.set32(f.fixupsAt + 12 + 8, 0);
         },
         "contains itself"},
        {"root outside", [](SmallFile& f) { f.file.set32(64, SmallFile::kSectionSize - 4); },
         "root object lies outside"},
        {"root section", [](SmallFile& f) { f.file.set32(60, 3); }, "section the file does not have"},
        {"truncated header", [](SmallFile& f) { f.file.bytes.resize(60); }, "truncated"},
    };
    for (const Case& c : cases) {
        SmallFile f;
        c.change(f);
        std::vector<std::uint8_t> image;
        std::string error;
        EXPECT_FALSE(Convert(f.file, image, error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(image.empty()) << c.name;
    }
}

// Each refusal says what went wrong and where: the byte of the file holding
// the field at fault, and for a section its index (item of field
// "section"). Offsets inside a decoded section name no byte of the file.
TEST(GrannyConvert, RefusalsNameTheKindAndPlace) {
    // The section's stored bytes become Oodle1 data: three parameter blocks
    // and `stream`, decoding to the section's 128 bytes in its first run.
    auto oodle1 = [](SmallFile& f, const std::vector<std::uint8_t>& stream) {
        std::vector<std::uint8_t> stored = EncodeOodle1Parameters({Oodle1Parameters{}, {}, {}});
        stored.insert(stored.end(), stream.begin(), stream.end());
        f.file.set32(f.sectionField(0), 2);
        f.file.set32(f.sectionField(2), static_cast<std::uint32_t>(stored.size()));
        f.file.set32(f.sectionField(5), SmallFile::kSectionSize);
        f.file.set32(f.sectionField(6), SmallFile::kSectionSize);
        std::copy(stored.begin(), stored.end(), f.file.bytes.begin() + static_cast<std::ptrdiff_t>(f.dataAt));
    };
    using K = tarnwick::ErrorKind;
    constexpr std::uint64_t kNone = ~std::uint64_t(0);
    struct Case {
        const char* name;
        std::function<void(SmallFile&)> change;
        K kind;
        std::function<std::uint64_t(const SmallFile&)> offset; // null: no offset
        std::uint64_t item;                                    // kNone: no item
        const char* field;
    };
    auto at = [](std::uint64_t n) { return [n](const SmallFile&) { return n; }; };
    const Case cases[] = {
        {"ten bytes", [](SmallFile& f) { f.file.bytes.resize(10); }, K::Truncated, at(0), kNone, "magic"},
        {"bad signature", [](SmallFile& f) { f.file.bytes[3] ^= 0x40; }, K::BadSignature, at(0), kNone, "magic"},
        {"truncated header", [](SmallFile& f) { f.file.bytes.resize(60); }, K::Truncated, at(32), kNone, "header"},
        {"version 7", [](SmallFile& f) { f.file.set32(f.versionAt, 7); }, K::BadVersion,
         [](const SmallFile& f) { return f.versionAt; }, kNone, "version"},
        {"section table past the end", [](SmallFile& f) { f.file.set32(f.tableOffsetAt, 0xfffffff0u); }, K::BadOffset,
         [](const SmallFile& f) { return f.tableOffsetAt; }, kNone, "section table"},
        {"section data past the end", [](SmallFile& f) { f.file.set32(f.sectionField(1), 0x7fffffffu); }, K::BadOffset,
         [](const SmallFile& f) { return f.sectionField(1); }, 0, "section"},
        {"section fixups past the end", [](SmallFile& f) { f.file.set32(f.sectionField(8), 0x40000000u); },
         K::BadOffset, [](const SmallFile& f) { return f.sectionField(7); }, 0, "section"},
        {"fixup to a missing section", [](SmallFile& f) { f.file.set32(f.fixupsAt + 4, 5); }, K::BadOffset,
         [](const SmallFile& f) { return f.fixupsAt + 4; }, 0, "section"},
        {"compression 3", [](SmallFile& f) { f.file.set32(f.sectionField(0), 3); }, K::Unsupported,
         [](const SmallFile& f) { return f.section; }, 0, "section"},
        {"root in a missing section", [](SmallFile& f) { f.file.set32(60, 3); }, K::BadOffset, at(60), kNone, "root"},
        {"unknown member kind", [](SmallFile& f) { f.file.set32(f.dataAt, 6); }, K::BadValue, nullptr, 0, "section"},
        // A first symbol that is a copy of 512 bytes, from before the start.
        {"corrupt Oodle1 data",
         [&](SmallFile& f) {
             oodle1(f, {0xff, 0xff, 0xff, 0xfe});
         },
         K::Corrupt, nullptr, 0, "section"},
        // Parameter blocks and no stream: it runs out at once.
        {"Oodle1 data cut short", [&](SmallFile& f) { oodle1(f, {}); }, K::Truncated, nullptr, 0, "section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallFile f;
        c.change(f);
        std::vector<std::uint8_t> image;
        const tarnwick::Error e = ConvertToRaw(f.file.bytes.data(), f.file.bytes.size(), image);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.Kind(), c.kind) << e.Describe();
        EXPECT_EQ(e.Place().field, c.field) << e.Describe();
        EXPECT_EQ(e.Place().item.value_or(kNone), c.item) << e.Describe();
        if (c.offset) {
            EXPECT_EQ(e.Place().offset.value_or(kNone), c.offset(f)) << e.Describe();
        }
        EXPECT_TRUE(image.empty());
    }

    // The Oodle1 failures lie in the section's coded stream in the file:
    // past its three parameter blocks, and no further than the bytes the
    // decoder may read past the stream's end.
    for (const std::vector<std::uint8_t>& stream :
         {std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xfe}, std::vector<std::uint8_t>{}}) {
        SmallFile f;
        oodle1(f, stream);
        std::vector<std::uint8_t> image;
        const tarnwick::Error e = ConvertToRaw(f.file.bytes.data(), f.file.bytes.size(), image);
        ASSERT_FALSE(e);
        ASSERT_TRUE(e.Place().offset) << e.Describe();
        EXPECT_GE(*e.Place().offset, f.dataAt + 36) << e.Describe();
        EXPECT_LE(*e.Place().offset, f.dataAt + 36 + stream.size()) << e.Describe();
    }

    // From a file: the source is named, a missing one cannot be opened.
    tarnwick::test::ScratchDir dir;
    SmallFile bad;
    bad.file.set32(bad.versionAt, 7);
    tarnwick::test::WriteAll(dir / "bad.gr2", bad.file.bytes);
    tarnwick::Error e = ConvertFileToRaw((dir / "bad.gr2").string(), (dir / "out.raw").string());
    EXPECT_EQ(e.Kind(), K::BadVersion);
    EXPECT_EQ(e.Place().file, (dir / "bad.gr2").string());
    EXPECT_EQ(e.Place().offset.value_or(kNone), bad.versionAt);
    e = ConvertFileToRaw((dir / "missing.gr2").string(), (dir / "out.raw").string());
    EXPECT_EQ(e.Kind(), K::CannotOpen);
    EXPECT_EQ(e.Place().file, (dir / "missing.gr2").string());
}

// One plain section with the given data and fixups (slot, target offset in
// the same section); the root type and object at the given offsets.
ByteImage OneSectionFile(const ByteImage& data, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& fixups,
                         std::uint32_t rootType, std::uint32_t rootObject) {
    ByteImage f;
    for (auto b : kGrannyMagic32LE)
        f.u8(b);
    f.u32(88), f.zeros(12);
    f.u32(6), f.u32(0), f.u32(0), f.u32(56), f.u32(1);
    f.u32(0), f.u32(rootType), f.u32(0), f.u32(rootObject);
    f.zeros(20);
    std::uint32_t dataAt = 88 + 44;
    std::uint32_t fixupsAt = dataAt + static_cast<std::uint32_t>(data.size());
    f.u32(0), f.u32(dataAt), f.u32(static_cast<std::uint32_t>(data.size())),
        f.u32(static_cast<std::uint32_t>(data.size()));
    f.u32(4), f.u32(0), f.u32(0), f.u32(fixupsAt), f.u32(static_cast<std::uint32_t>(fixups.size())), f.u32(0), f.u32(0);
    f.bytes.insert(f.bytes.end(), data.bytes.begin(), data.bytes.end());
    for (auto [slot, to] : fixups)
        f.u32(slot), f.u32(0), f.u32(to);
    f.set32(36, static_cast<std::uint32_t>(f.size()));
    return f;
}

// Forty types, each holding its successor inline sixty-four times, the last
// one empty: measured naively that is 64^39 visits; each type must be
// measured once (the whole root is 0 bytes).
TEST(GrannyConvert, SharedInlineTypesAreMeasuredOnce) {
    const int types = 40, members = 64;
    ByteImage data;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fixups;
    const std::uint32_t typeBytes = (members + 1) * 32;
    for (int t = 0; t + 1 < types; ++t) {
        for (int m = 0; m < members; ++m) {
            std::size_t at = data.size();
            data.u32(1), data.u32(0), data.u32(0), data.zeros(20);
            fixups.emplace_back(static_cast<std::uint32_t>(at + 8), (t + 1) * typeBytes);
        }
        data.zeros(32);
    }
    data.zeros(32); // the last type: no members
    ByteImage f = OneSectionFile(data, fixups, 0, 0);
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(Passed(ConvertToRaw(f.bytes.data(), f.size(), image), error)) << error;
    EXPECT_EQ(image.size(), data.size());

    // Two levels of the same shape are an ordinary 64 * 64 * 4 bytes.
    ByteImage small;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> smallFixups;
    for (int t = 0; t < 2; ++t) {
        for (int m = 0; m < members; ++m) {
            std::size_t at = small.size();
            small.u32(t == 0 ? 1 : 19), small.u32(0), small.u32(0), small.zeros(20);
            if (t == 0)
                smallFixups.emplace_back(static_cast<std::uint32_t>(at + 8), typeBytes);
        }
        small.zeros(32);
    }
    small.zeros(members * members * 4);
    ByteImage g = OneSectionFile(small, smallFixups, 0, 2 * typeBytes);
    ASSERT_TRUE(Passed(ConvertToRaw(g.bytes.data(), g.size(), image), error)) << error;
    EXPECT_EQ(image.size(), std::size_t(members * members * 4) + small.size());
}

TEST(GrannyConvert, EveryTruncationOfASmallFileFailsCleanly) {
    SmallFile f;
    for (std::size_t n = 0; n < f.file.size(); ++n) {
        ByteImage cut;
        cut.bytes.assign(f.file.bytes.begin(), f.file.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::uint8_t> image;
        std::string error;
        EXPECT_FALSE(Convert(cut, image, error)) << n;
        EXPECT_FALSE(error.empty());
    }
}

TEST(GrannyConvert, FailureLeavesNoImageBehind) {
    tarnwick::test::ScratchDir dir;
    SmallFile f;
    f.file.set32(f.versionAt, 7);
    tarnwick::test::WriteAll(dir / "bad.gr2", f.file.bytes);
    tarnwick::test::WriteText(dir / "out.raw", "an older image");
    std::string error;
    EXPECT_FALSE(Passed(ConvertFileToRaw((dir / "bad.gr2").string(), (dir / "out.raw").string()), error));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));
    EXPECT_NE(error.find("bad.gr2"), std::string::npos) << error;

    EXPECT_FALSE(Passed(ConvertFileToRaw((dir / "missing.gr2").string(), (dir / "out.raw").string()), error));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.raw"));

    SmallFile good;
    tarnwick::test::WriteAll(dir / "good.gr2", good.file.bytes);
    ASSERT_TRUE(Passed(ConvertFileToRaw((dir / "good.gr2").string(), (dir / "out.raw").string()), error)) << error;
    EXPECT_EQ(std::filesystem::file_size(dir / "out.raw"), 8u + SmallFile::kSectionSize);
}

// --- corpus ----------------------------------------------------------------

namespace {

std::vector<std::filesystem::path> CorpusGranny() {
    auto files = tarnwick::test::CorpusFiles("gr2", ".gr2");
    for (auto& f : tarnwick::test::CorpusFiles("skinned", ".gr2"))
        files.push_back(f);
    return files;
}

} // namespace

TEST(GrannyConvert, EveryCorpusFileConverts) {
    TARNWICK_REQUIRE_CORPUS();
    auto files = CorpusGranny();
    ASSERT_FALSE(files.empty());
    int compressed = 0;
    for (const auto& path : files) {
        auto bytes = tarnwick::test::ReadAll(path);
        std::vector<SectionInfo> sections;
        std::string error;
        ASSERT_TRUE(Passed(ReadSectionTable(bytes.data(), bytes.size(), sections), error)) << path << ": " << error;
        std::uint64_t expected = 0;
        for (const auto& s : sections) {
            expected += (s.size + 3) & ~3u;
            compressed += s.compression == 2 && s.size > 0;
        }
        std::vector<std::uint8_t> image;
        ASSERT_TRUE(Passed(ConvertToRaw(bytes.data(), bytes.size(), image), error)) << path << ": " << error;
        // The game's FileInfo is 92 bytes, then the sections.
        EXPECT_EQ(image.size(), 92u + expected) << path;
    }
    EXPECT_GT(compressed, 0) << "the corpus should hold Oodle1 sections";
}

// Damaged Oodle1 streams end with an error, never a read outside the data
// (the sanitizer builds check the second half of that).
TEST(GrannyConvert, DamagedOodle1StreamsFail) {
    TARNWICK_REQUIRE_CORPUS();
    auto path = *tarnwick::test::CorpusDir() / "gr2" / "c_werewolf_skel.GR2";
    auto bytes = tarnwick::test::ReadAll(path);
    std::vector<SectionInfo> sections;
    std::string error;
    ASSERT_TRUE(Passed(ReadSectionTable(bytes.data(), bytes.size(), sections), error));
    const SectionInfo& s = sections[0];
    ASSERT_EQ(s.compression, 2u);
    const std::uint8_t* stored = bytes.data() + s.dataOffset;

    std::vector<std::uint8_t> out(s.size);
    ASSERT_TRUE(Passed(Oodle1Decompress(stored, s.storedSize, out.data(), out.size(), s.stop1, s.stop2), error))
        << error;

    // Cut short at several places: each cut must fail.
    for (std::uint32_t keep : {0u, 20u, 36u, 37u, 100u, s.storedSize / 2, s.storedSize - 64}) {
        error.clear();
        EXPECT_FALSE(Passed(Oodle1Decompress(stored, keep, out.data(), out.size(), s.stop1, s.stop2), error)) << keep;
        EXPECT_FALSE(error.empty()) << keep;
    }
    // Stops out of order.
    EXPECT_FALSE(Passed(Oodle1Decompress(stored, s.storedSize, out.data(), out.size(), s.size, s.stop1), error));
    EXPECT_FALSE(Passed(Oodle1Decompress(stored, s.storedSize, out.data(), out.size(), s.stop1, s.size + 1), error));

    // Flipped bytes anywhere in the stream: the call returns (either way)
    // without touching anything outside its buffers.
    std::vector<std::uint8_t> copy(stored, stored + s.storedSize);
    for (std::size_t at = 0; at < copy.size(); at += 37) {
        copy[at] ^= 0x5a;
        std::string e;
        Passed(Oodle1Decompress(copy.data(), copy.size(), out.data(), out.size(), s.stop1, s.stop2), e);
        copy[at] ^= 0x5a;
    }
}

TEST(GrannyConvert, TruncatedCorpusFilesFail) {
    TARNWICK_REQUIRE_CORPUS();
    for (const auto& path : CorpusGranny()) {
        auto bytes = tarnwick::test::ReadAll(path);
        // Each prefix that cuts into the stored sections or fixups must fail.
        std::size_t step = bytes.size() / 61 + 1;
        for (std::size_t n = 0; n < bytes.size(); n += step) {
            std::vector<std::uint8_t> image;
            std::string error;
            EXPECT_FALSE(Passed(ConvertToRaw(bytes.data(), n, image), error)) << path << " cut at " << n;
        }
    }
}
