// The container: layout, version checks, unknown packets, the read failure
// messages, and hostile input (truncation, offsets past the end, counts the
// file cannot hold).
#include "format/MDBFile.h"

#include "Bytes.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <thread>

using namespace NWN2;
using namespace tarnwick::test;

namespace {

// Gives a COLS packet as bytes. The size field leaves out the eight bytes of type and size
// themselves: it covers the count plus eight per sphere, so two spheres claim 20 and take 28
// bytes. The count lies at byte 8, which other tests patch.
Bytes ColsPacket(const std::vector<std::pair<int32_t, float>>& spheres) {
    Bytes b;
    b.text("COLS").u32(4 + 8 * static_cast<uint32_t>(spheres.size())).u32(static_cast<uint32_t>(spheres.size()));
    for (auto [bone, radius] : spheres)
        b.i32(bone).f32(radius);
    return b;
}

// HOOK and HAIR packets share this layout, so the type is a parameter. The claimed 84 is a 32-byte
// name, a 4-byte value and twelve floats; with type and size in front the packet takes 92 bytes.
Bytes HookPacket(const char* type, const char* name, int32_t value) {
    Bytes b;
    b.text(type).u32(84).name(name).i32(value);
    for (int i = 0; i < 12; ++i)
        b.f32(static_cast<float>(i));
    return b;
}

// The fixed part of 204 bytes is five 32-byte names, eight floats and three 32-bit values. A
// vertex adds 15 floats (60 bytes) and a face three 16-bit indices (6 bytes), so RigdPacket(3, 1)
// takes 8 + 204 + 180 + 6 = 398 bytes.
Bytes RigdPacket(uint32_t vertices, uint32_t faces) {
    Bytes b;
    b.text("RIGD").u32(204 + 60 * vertices + 6 * faces).name("mesh");
    b.name("diffuse").name("").name("").name("");
    for (float f : {0.6f, 0.6f, 0.6f, 1.f, 1.f, 1.f, 0.f, 5.f})
        b.f32(f);
    // Counted from the packet's start, the vertex count lands at byte 204, the face count at 208
    // and the first vertex at 212. Tests patch the counts by these numbers, so a field added
    // before them moves every such patch.
    b.u32(0).u32(vertices).u32(faces);
    for (uint32_t i = 0; i < vertices * 15; ++i)
        b.f32(static_cast<float>(i));
    // Each face names vertices 0, 1 and 2 whatever the vertex count is, so an image with faces
    // needs at least three vertices for its indices to be in range.
    for (uint32_t i = 0; i < faces; ++i)
        b.u16(0).u16(1).u16(2);
    return b;
}

// A small model with one packet of most kinds, used by the sweeps.
Bytes SmallModel() {
    Bytes walk;
    // 44 is the name, one 32-bit value and the two counts; 36 is three vertices of three floats;
    // 10 is one face of three 16-bit indices and a 32-bit value. The packet takes 98 bytes with
    // its type and size.
    walk.text("WALK").u32(44 + 36 + 10).name("w").u32(0).u32(3).u32(1);
    for (int i = 0; i < 9; ++i)
        walk.f32(static_cast<float>(i));
    walk.u16(0).u16(1).u16(2).u32(0x41);
    // Sizes and order here fix the byte offsets that the error tests patch and expect, so a change
    // to any packet means working those out again. The last packet must also end exactly at the
    // image's end, or the prefix sweep would meet cuts that still read.
    return Container({{"RIGD", RigdPacket(3, 1)},
                      {"WALK", walk},
                      {"COLS", ColsPacket({{1, 0.5f}, {2, 0.25f}})},
                      {"HOOK", HookPacket("HOOK", "HP_Hand_R", 0)},
                      {"HAIR", HookPacket("HAIR", "HAIR", 2)}});
}

} // namespace

TEST(Container, EmptyContainerIsTwelveBytes) {
    MDBFile file;
    // Starts as the opposite of the wanted result, so the check passes only if the write reported
    // success.
    bool ok = false;
    std::vector<unsigned char> bytes = WriteToMemory(file, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(bytes, Container({}).data);
    MDBFile back;
    EXPECT_TRUE(ReadFromMemory(bytes, back));
    EXPECT_TRUE(back.packets.empty());
}

TEST(Container, OneEmptyColsPacketIsThirtyTwoBytes) {
    MDBFile file;
    file.Add(std::make_unique<COLS>());
    std::vector<unsigned char> bytes = WriteToMemory(file);
    Bytes expect;
    // 12 bytes of header, one 8-byte table entry pointing at 20, then the packet: type, size 4 and
    // a zero sphere count, 12 bytes more. That makes the 32 of the test's name.
    expect.text("NWN2").u16(1).u16(12).u32(1).text("COLS").u32(20).text("COLS").u32(4).u32(0);
    EXPECT_EQ(bytes, expect.data);
}

TEST(Container, WriteThenReadGivesTheSamePacketsInOrder) {
    MDBFile file;
    auto* rigd = file.Add(std::make_unique<RIGD>());
    std::strcpy(rigd->Name, "Crate");
    rigd->Verts.resize(4);
    rigd->Faces.resize(2);
    file.Add(std::make_unique<HOOK>());
    auto* skin = file.Add(std::make_unique<SKIN>());
    std::strcpy(skin->Skeleton, "c_skel");
    file.Add(std::make_unique<WALK>());
    std::vector<unsigned char> bytes = WriteToMemory(file);
    // Each table offset is 12 + 8N plus the sizes before it.
    uint32_t offsets[4];
    for (int i = 0; i < 4; ++i)
        std::memcpy(&offsets[i], bytes.data() + 12 + 8 * i + 4, 4);
    // The table has four entries, so the first packet starts at 12 + 8 * 4 = 44. An empty RIGD is
    // 212 bytes; four vertices add 240 and two faces 12.
    EXPECT_EQ(offsets[0], 44u);
    EXPECT_EQ(offsets[1], 44u + 212 + 240 + 12);
    EXPECT_EQ(offsets[2], offsets[1] + 92);
    // 244 is a SKIN without vertices or faces, and the 52 below is a WALK with empty lists: 8
    // bytes of type and size plus its 44 fixed bytes.
    EXPECT_EQ(offsets[3], offsets[2] + 244);
    EXPECT_EQ(bytes.size(), offsets[3] + 52u);

    MDBFile back;
    ASSERT_TRUE(ReadFromMemory(bytes, back));
    ASSERT_EQ(back.packets.size(), 4u);
    const char* types[] = {"RIGD", "HOOK", "SKIN", "WALK"};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(back.packets[i]->type.Is(types[i]));
    EXPECT_STREQ(static_cast<RIGD*>(back.packets[0].get())->Name, "Crate");
    EXPECT_STREQ(static_cast<SKIN*>(back.packets[2].get())->Skeleton, "c_skel");
    // Comparing a second write with the first covers the fields not checked one by one above:
    // whatever the read lost or changed would show as a different byte.
    EXPECT_EQ(WriteToMemory(back), bytes);
}

TEST(Container, NullPacketFailsTheWrite) {
    MDBFile file;
    file.Add(std::make_unique<HOOK>());
    // Pushed straight into the list to put a null entry after a good one, so the write has a valid
    // packet to handle before it meets the failure.
    file.packets.push_back(nullptr);
    bool ok = true;
    WriteToMemory(file, &ok);
    EXPECT_FALSE(ok);
}

// A write that cannot be done says which packet stopped it.
TEST(Container, WriteErrorsNameThePacket) {
    MDBFile nulls;
    nulls.Add(std::make_unique<HOOK>());
    nulls.packets.push_back(nullptr);
    FileStream stream;
    stream.OpenMemoryWrite();
    const tarnwick::Error null = WriteMDBFile(stream, nulls);
    EXPECT_EQ(null.Kind(), tarnwick::ErrorKind::Internal) << null.Describe();
    // The place is the index in the packet list: the HOOK is 0, the null entry 1.
    EXPECT_EQ(null.Place().packet, 1u);

    // A stream that is not open for writing takes nothing: the first field
    // fails, at the signature.
    MDBFile one;
    one.Add(std::make_unique<HOOK>());
    FileStream closed;
    const tarnwick::Error unwritten = WriteMDBFile(closed, one);
    EXPECT_FALSE(unwritten.Ok());
    EXPECT_EQ(unwritten.Place().field, "signature") << unwritten.Describe();
}

// Each case reads an image under an expected version and compares the text made from the failed
// file object. The version decides whether a file reads: a wrong signature beside the right
// version is accepted, and beside a wrong version it only changes which message is given. A header
// cut short gives the header message, not a version one.
TEST(Container, ReadFailureMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t major, minor;
        bool reads;
        const char* message; // when it does not read
    } cases[] = {
        {"version 1.11", Container({}, 1, 11), 1, 12, false, "Unknown File Version (1.11) expecting (1.12)"},
        {"terrain as model", Container({}, 2, 3), 1, 12, false, "Unknown File Version (2.3) expecting (1.12)"},
        {"model as terrain", Container({}, 1, 12), 2, 3, false, "Unknown File Version (1.12) expecting (2.3)"},
        {"bad signature", Container({}, 1, 11, "ABCD"), 1, 12, false, "Invalid File Signature for file: f.mdb"},
        {"other signature, right version", Container({{"COLS", ColsPacket({})}}, 1, 12, "XXXX"), 1, 12, true, ""},
        {"empty file", Bytes{}, 1, 12, false, "Invalid File Header for file: f.mdb"},
        {"cut in the version", Bytes().text("NWN2").u16(1), 2, 3, false, "Invalid File Header for file: f.mdb"},
        {"no count", Bytes().text("NWN2").u16(1).u16(12), 1, 12, false, "Invalid File Header for file: f.mdb"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MDBFile file;
        bool ok = ReadFromMemory(c.bytes.data, file, c.major, c.minor);
        EXPECT_EQ(ok, c.reads);
        if (!ok) {
            // The message is built from what the failed read left in the file object, so the same
            // object must be passed on, with the same expected version as the read.
            EXPECT_EQ(ReadFailureMessage(file, "f.mdb", c.major, c.minor), c.message);
        }
    }
}

// The same image is read twice. By default the unknown packet is left out and the HOOK behind it
// still reads; with keepUnknown its bytes are held, and writing gives back the whole image.
TEST(Container, UnknownTypesAreSkippedOrKeptByteForByte) {
    Bytes abcd;
    abcd.text("ABCD").u32(5).u8(1).u8(2).u8(3).u8(4).u8(5);
    Bytes image = Container({{"ABCD", abcd}, {"HOOK", HookPacket("HOOK", "HP", 3)}});
    MDBFile skipped;
    ASSERT_TRUE(ReadFromMemory(image.data, skipped));
    ASSERT_EQ(skipped.packets.size(), 1u);
    EXPECT_TRUE(skipped.packets[0]->type.Is("HOOK"));
    EXPECT_EQ(static_cast<HOOK*>(skipped.packets[0].get())->Value, 3);

    MDBFile kept;
    ASSERT_TRUE(ReadFromMemory(image.data, kept, 1, 12, true));
    ASSERT_EQ(kept.packets.size(), 2u);
    EXPECT_TRUE(kept.packets[0]->type.Is("ABCD"));
    EXPECT_EQ(WriteToMemory(kept), image.data);
}

TEST(Container, PacketsInAnyOrderWithGapsAreRead) {
    Bytes hook = HookPacket("HOOK", "second", 0);
    Bytes cols = ColsPacket({{4, 1.0f}});
    // Table: HOOK at the end after a gap, COLS first.
    Bytes b;
    b.text("NWN2").u16(1).u16(12).u32(2);
    // The header and two table entries take 12 + 16 = 28 bytes. The COLS packet is 8 + 4 + 8 = 20
    // bytes, so after the 16-byte gap the HOOK starts at 64.
    uint32_t colsAt = 28, hookAt = 28 + static_cast<uint32_t>(cols.size()) + 16;
    b.text("HOOK").u32(hookAt).text("COLS").u32(colsAt);
    b.append(cols).zeros(16).append(hook);
    MDBFile file;
    ASSERT_TRUE(ReadFromMemory(b.data, file));
    ASSERT_EQ(file.packets.size(), 2u);
    // The list follows the table's order, not the order of the bytes: HOOK is entry 0 although it
    // is stored last.
    EXPECT_STREQ(static_cast<HOOK*>(file.packets[0].get())->Name, "second");
    EXPECT_EQ(static_cast<COLS*>(file.packets[1].get())->Spheres.at(0).boneIndex, 4);
}

// Each way a read fails names its own kind and the place: the packet (table
// index and type), the field being read, the byte offset, the item of a list.
TEST(Container, ReadErrorsNameTheirKindAndPlace) {
    using tarnwick::ErrorKind;
    const Bytes model = SmallModel(); // RIGD at 52, WALK 450, COLS 548, HOOK 576, HAIR 668, 760 bytes
    // Far more items than 760 bytes can hold, so the count alone must be refused, before any list
    // is read.
    const uint32_t huge = 0x10000000u;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        std::optional<uint32_t> packet;
        const char* type;
        const char* field;
        std::optional<uint64_t> offset;
        std::optional<uint64_t> item = std::nullopt;
        bool refuseNonFinite = false;
    };
    // Every case holds its own copy of the model, so the edits below do not reach one another.
    // Both huge counts in packet 0 are expected at 264, right after the counts (52 + 212); the
    // faces themselves would start at 444, so the face count has to fail before the vertices are
    // read.
    std::vector<Case> cases = {
        {"whole model", model, ErrorKind::None, {}, "", "", {}},
        {"empty file", Bytes(), ErrorKind::Truncated, {}, "", "signature", 0},
        {"cut in the version", Bytes().text("NWN2").u16(1), ErrorKind::Truncated, {}, "", "version", 6},
        {"version 1.11", Container({}, 1, 11), ErrorKind::BadVersion, {}, "", "version", 4},
        {"other signature, version 1.11", Container({}, 1, 11, "ABCD"), ErrorKind::BadVersion, {}, "", "version", 4},
        {"other signature, right version", Container({}, 1, 12, "ABCD"), ErrorKind::None, {}, "", "", {}},
        {"no packet count", Bytes().text("NWN2").u16(1).u16(12), ErrorKind::Truncated, {}, "", "packet count", 8},
        {"table count past the end",
         Bytes().text("NWN2").u16(1).u16(12).u32(0xffffffffu),
         ErrorKind::CountTooLarge,
         {},
         "",
         "table",
         12},
        {"unknown packet type is left out",
         Container({{"ABCD", Bytes().text("ABCD").u32(0)}}),
         ErrorKind::None,
         {},
         "",
         "",
         {}},
        {"cut 10 bytes short", model, ErrorKind::Truncated, 4, "HAIR", "Orientation", 748},
        {"huge vertex count in packet 0", model, ErrorKind::CountTooLarge, 0, "RIGD", "Verts", 264},
        {"huge face count in packet 0", model, ErrorKind::CountTooLarge, 0, "RIGD", "Faces", 264},
        {"cut in the material", model, ErrorKind::Truncated, 0, "RIGD", "Mtl", 52 + 40},
        {"offset past the end", model, ErrorKind::BadOffset, 2, "COLS", "table", 5000},
        {"two entries, one offset", model, ErrorKind::Overlapping, 3, "HOOK", "table", 548},
        {"sphere count past the end", model, ErrorKind::CountTooLarge, 2, "COLS", "Spheres", 560},
        {"infinite walk vertex", model, ErrorKind::NonFinite, 1, "WALK", "Verts", {}, 2, true},
    };
    // The edit for a case is chosen by its label. A label renamed in the table but not here leaves
    // that image whole, and its case then fails because the read succeeds.
    for (Case& c : cases) {
        std::string what = c.what;
        // Leaves 750 bytes. The HAIR packet starts at 668 and its last nine floats at 724, so the
        // float at 748 has two of its four bytes: the expected offset is where that float begins,
        // not where the data ends.
        if (what == "cut 10 bytes short")
            c.bytes.data.resize(c.bytes.size() - 10);
        if (what == "huge vertex count in packet 0")
            c.bytes.patch32(52 + 204, huge);
        if (what == "huge face count in packet 0")
            c.bytes.patch32(52 + 208, huge);
        // The material begins after the packet's 8 bytes of type and size and its 32-byte name, at
        // 92. Ten bytes of it remain, so its first name is cut and the error points to 92.
        if (what == "cut in the material")
            c.bytes.data.resize(52 + 40 + 10);
        // Entry 2 of the table starts at 12 + 8 * 2 = 28, and its offset follows the four type
        // letters at 32. The error reports the offset that was claimed, 5000, not the place of the
        // entry.
        if (what == "offset past the end")
            c.bytes.patch32(12 + 8 * 2 + 4, 5000);
        // Gives entry 3 the offset that entry 2 (COLS) already has. The later of the two entries
        // is the one reported.
        if (what == "two entries, one offset")
            c.bytes.patch32(12 + 8 * 3 + 4, 548);
        // The count is at 548 + 8, and the expected error is at 560, just past it, where the first
        // sphere would be.
        if (what == "sphere count past the end")
            c.bytes.patch32(548 + 8, huge);
        // The vertices start 52 bytes into the WALK packet; 2 * 12 goes on to vertex 2 and 4 to
        // its second float. The bit pattern is positive infinity, which is refused only because
        // this case sets refuseNonFinite.
        if (what == "infinite walk vertex")
            c.bytes.patch32(450 + 52 + 2 * 12 + 4, 0x7f800000u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MDBFile file;
        ReadOptions options;
        options.refuseNonFinite = c.refuseNonFinite;
        const tarnwick::Error e = ReadErrorOf(c.bytes.data, file, 1, 12, options);
        EXPECT_EQ(e.Kind(), c.kind) << e.Describe();
        EXPECT_EQ(e.Place().packet, c.packet) << e.Describe();
        EXPECT_EQ(e.Place().packetType, c.type) << e.Describe();
        EXPECT_EQ(e.Place().field, c.field) << e.Describe();
        EXPECT_EQ(e.Place().offset, c.offset) << e.Describe();
        EXPECT_EQ(e.Place().item, c.item) << e.Describe();
    }
}

// The failing read's file name comes from the stream, and the user's
// message keeps its first line and gives the kind and place beneath it.
TEST(Container, ContainerFileMessageKeepsItsLineAndAddsTheCause) {
    Bytes cut = SmallModel();
    cut.data.resize(cut.size() - 10);
    ScratchDir dir;
    const std::string path = (dir / "cut.mdb").string();
    WriteAll(path, cut.data);
    MDBFile file;
    std::string message;
    const tarnwick::Error e = ReadContainerFile(path.c_str(), file, message);
    EXPECT_EQ(e.Kind(), tarnwick::ErrorKind::Truncated);
    EXPECT_EQ(e.Place().file, path);
    // The first line is the same text a caller got without a cause; the error's own description
    // follows on a second line. The node name in it is the HAIR packet's name, which SmallModel
    // sets to the type's letters.
    EXPECT_EQ(message, "Invalid File Header for file: " + path + "\n" + e.Describe());
    EXPECT_NE(message.find("\nat file " + path + ", byte 748, packet 4 (HAIR), node \"HAIR\", field Orientation"),
              std::string::npos)
        << message;

    MDBFile none;
    const std::string missing = path + ".missing";
    const tarnwick::Error open = ReadContainerFile(missing.c_str(), none, message);
    EXPECT_EQ(open.Kind(), tarnwick::ErrorKind::CannotOpen);
    // A file that cannot be opened has no place inside it to report, so the message is the single
    // line and no cause is added.
    EXPECT_EQ(message, "Unable to open file: " + missing);
}

TEST(Container, HostileInputFailsCleanly) {
    const uint32_t huge = 0xffffffffu;
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"table count past the end", Bytes().text("NWN2").u16(1).u16(12).u32(huge)},
        {"offset past the end", Container({{"HOOK", HookPacket("HOOK", "h", 0)}}).append(Bytes())},
        {"huge vertex count", Container({{"RIGD", RigdPacket(0, 0)}})},
        {"huge face count", Container({{"RIGD", RigdPacket(0, 0)}})},
        {"huge sphere count", Container({{"COLS", ColsPacket({})}})},
        {"huge walk count", Container({{"WALK", Bytes().text("WALK").u32(44).name("").u32(0).u32(huge).u32(huge)}})},
        {"huge terrain vertex count", Bytes()},
        {"huge terrain block", Bytes()},
        {"huge grass count", Bytes()},
        {"huge blade count", Bytes()},
        {"huge unknown block kept", Container({{"ABCD", Bytes().text("ABCD").u32(huge)}})},
    };
    // The patches below find their cases by position, so a case inserted or moved above needs
    // these indices changed. With one packet the table entry's offset is at 16 and the packet
    // starts at 20.
    cases[1].bytes.patch32(16, 5000);
    cases[2].bytes.patch32(20 + 204, huge);
    cases[3].bytes.patch32(20 + 208, huge);
    // 0x20000000 spheres of eight bytes make exactly 2^32, which is zero in 32 bits. A check that
    // multiplied in 32 bits would let this count through.
    cases[4].bytes.patch32(20 + 8, 0x20000000u);
    // Terrain images: a TRRN with 6 slots whose counts follow at 400.
    auto terrain = [](uint32_t at, uint32_t value, size_t extra) {
        // Builds one terrain packet and overwrites a 32-bit value in it; `at` counts from the
        // packet's start, not the file's. Type, size and the 128-byte name take 136 bytes, the
        // zeros 264, so two counts follow at 400 and 404, two block sizes at 408 and 412 and the
        // grass count at 416.
        Bytes t;
        t.text("TRRN").u32(0).name("tile", 128).zeros(32 * 6 + 12 * 6).u32(0).u32(0);
        t.u32(0).u32(0).u32(1).name("grass").name("tex").u32(0).zeros(extra);
        t.patch32(at, value);
        return Container({{"TRRN", t}}, 2, 3);
    };
    cases[6].bytes = terrain(400, huge, 0);
    cases[7].bytes = terrain(408, 0x7fffffffu, 0);
    cases[8].bytes = terrain(416, huge, 0);
    // The one grass entry starts at 420 with two 32-byte names, so its blade count is at 484. The
    // 100 extra bytes give the reader some data after the count, though far less than it claims.
    cases[9].bytes = terrain(416 + 4 + 64, 0x10000000u, 100);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        MDBFile file;
        // Byte 4 is the low byte of the major version, 2 in the terrain images. The size test
        // comes first so that the byte is there to read.
        bool terrainFile = c.bytes.size() > 6 && c.bytes.data[4] == 2;
        uint16_t major = terrainFile ? 2 : 1, minor = terrainFile ? 3 : 12;
        // Unknown packets are kept here so that the huge ABCD block has to be read; by default it
        // would be left out.
        EXPECT_FALSE(ReadFromMemory(c.bytes.data, file, major, minor, true));
        EXPECT_EQ(ReadFailureMessage(file, "x", major, minor), "Invalid File Header for file: x");
        for (auto& p : file.packets) {
            // Nothing was sized by the claimed counts.
            if (auto* mesh = dynamic_cast<RIGD*>(p.get())) {
                // Capacity is checked, not size, because memory reserved from a false count would
                // not show in the size.
                EXPECT_LE(mesh->Verts.capacity() + mesh->Faces.capacity(), 16u);
            }
            if (auto* t = dynamic_cast<TRRN*>(p.get())) {
                EXPECT_LE(t->Grass.size(), 1u);
                EXPECT_LE(t->dataBlock1.size(), 1000u);
            }
        }
    }
    // The untouched terrain image does read.
    MDBFile good;
    // The patch writes the type over itself: low byte first, the value is the letters T, R, R, N.
    // The image therefore stays as built, which shows that the terrain cases above fail because of
    // their patched values.
    Bytes t = terrain(0, 0x4e525254u /* "TRRN" */, 0);
    EXPECT_TRUE(ReadFromMemory(t.data, good, 2, 3));
}

// A table naming one stored packet many times, or packets inside one
// another, would cost the square of the file: each stored packet is read
// once, and reading all of them may take twice the file at most.
TEST(Container, OverlappingTableEntriesAreRefused) {
    // One 60,000-byte packet under 4,096 entries.
    const Bytes rigd = RigdPacket(1000, 0);
    Bytes repeated;
    constexpr uint32_t kEntries = 4096;
    repeated.text("NWN2").u16(1).u16(12).u32(kEntries);
    const uint32_t at = 12 + 8 * kEntries;
    // Every entry points at the same 60,212-byte packet. Reading it for each one would take about
    // 247 million bytes from a file of 92,992.
    for (uint32_t i = 0; i < kEntries; ++i)
        repeated.text("RIGD").u32(at);
    repeated.append(rigd);
    MDBFile file;
    const tarnwick::Error same = ReadErrorOf(repeated.data, file);
    EXPECT_EQ(same.Kind(), tarnwick::ErrorKind::Overlapping);
    EXPECT_EQ(same.Place().offset, at);
    EXPECT_EQ(same.Place().packet, 1u);
    EXPECT_EQ(same.Place().field, "table");
    EXPECT_EQ(ReadFailureMessage(file, "x"), "Invalid File Header for file: x");
    // Entry 0 names a good packet, yet nothing is kept: the repeated offset in entry 1 refuses the
    // whole file.
    EXPECT_TRUE(file.packets.empty());

    // Distinct offsets 16 bytes apart, each the start of a kept unknown
    // packet claiming the rest of the file.
    constexpr uint32_t kNested = 2000;
    const uint32_t first = 12 + 8 * kNested;
    // 12 + 8 * 2000 = 16,012 is the first packet's start, and 2,000 packets of 16 bytes bring the
    // file to 48,012.
    const uint32_t fileSize = first + 16 * kNested;
    Bytes nested;
    nested.text("NWN2").u16(1).u16(12).u32(kNested);
    for (uint32_t i = 0; i < kNested; ++i)
        nested.text("ABCD").u32(first + 16 * i);
    for (uint32_t i = 0; i < kNested; ++i)
        nested.text("ABCD").u32(fileSize - (first + 16 * i) - 8).zeros(8);
    // The sizes claimed above were worked out from fileSize, so they reach exactly to the end only
    // if the image has that length.
    ASSERT_EQ(nested.size(), fileSize);
    MDBFile kept;
    ReadOptions keep;
    keep.keepUnknown = true;
    const tarnwick::Error over = ReadErrorOf(nested.data, kept, 1, 12, keep);
    EXPECT_EQ(over.Kind(), tarnwick::ErrorKind::Overlapping);
    ASSERT_TRUE(over.Place().packet.has_value());
    EXPECT_EQ(over.Place().packetType, "ABCD");
    // Which entry crosses the limit is left open, and its offset is worked out from the index
    // reported. The first three packets claim nearly 96,000 bytes together, against a limit of
    // 96,024, so only a few can be kept.
    EXPECT_EQ(over.Place().offset, first + 16ull * *over.Place().packet);
    EXPECT_NE(over.Message().find("more than 2 times the file's " + std::to_string(fileSize)), std::string::npos)
        << over.Describe();
    // What the read held stayed within the limit (plus the packet that
    // crossed it).
    std::size_t held = 0;
    // The cast relies on every packet in this image being an unknown type read with keepUnknown.
    for (auto& p : kept.packets)
        held += static_cast<OpaquePacket*>(p.get())->body.size();
    EXPECT_LE(held, 3u * fileSize);
    EXPECT_LT(kept.packets.size(), 10u);

    // The same packets back to back read.
    std::vector<std::pair<std::string, Bytes>> apart;
    for (int i = 0; i < 100; ++i)
        apart.push_back({"RIGD", rigd});
    MDBFile fine;
    EXPECT_TRUE(ReadFromMemory(Container(apart).data, fine));
    EXPECT_EQ(fine.packets.size(), 100u);
}

// Every prefix of a valid image shorter than the whole fails with the header
// message; the whole image reads and writes back identically.
TEST(Container, EveryTruncatedPrefixFails) {
    // Stepping one byte at a time puts the cut inside every field and on every boundary between
    // packets. All 760 prefixes must fail, since the last packet uses the image's final byte.
    Bytes image = SmallModel();
    for (size_t n = 0; n < image.size(); ++n) {
        std::vector<unsigned char> prefix(image.data.begin(), image.data.begin() + static_cast<long>(n));
        MDBFile file;
        ASSERT_FALSE(ReadFromMemory(prefix, file)) << "prefix of " << n << " bytes";
        ASSERT_EQ(ReadFailureMessage(file, "p", 1, 12), "Invalid File Header for file: p") << n;
    }
    MDBFile whole;
    ASSERT_TRUE(ReadFromMemory(image.data, whole));
    EXPECT_EQ(whole.packets.size(), 5u);
    EXPECT_EQ(WriteToMemory(whole), image.data);
}

// The same sweep through a real file on disk, at a stride so it stays fast,
// reading from a file so the buffered refills are exercised.
TEST(Container, TruncatedCorpusFilesFail) {
    TARNWICK_REQUIRE_CORPUS();
    auto files = CorpusFiles("mdb", ".mdb");
    ASSERT_FALSE(files.empty());
    std::vector<unsigned char> bytes = ReadAll(files.front());
    ScratchDir dir;
    std::string path = (dir / "cut.mdb").string();
    // At least 1, or a file under 300 bytes would give a stride of zero and the loop would never
    // end. Larger files get about 300 cuts; one of 3,000,000 bytes is cut every 10,000.
    size_t stride = std::max<size_t>(1, bytes.size() / 300);
    for (size_t n = 0; n < bytes.size(); n += stride) {
        WriteAll(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        MDBFile file;
        std::string message;
        const tarnwick::Error e = ReadContainerFile(path.c_str(), file, message);
        // An Error is true when the read succeeded, the reverse of std::error_code, so this
        // asserts that the read failed.
        ASSERT_FALSE(e) << n;
        // A cut file ends inside a field, before the items a count names or
        // where a packet would start.
        ASSERT_TRUE(e.Kind() == tarnwick::ErrorKind::Truncated || e.Kind() == tarnwick::ErrorKind::CountTooLarge ||
                    e.Kind() == tarnwick::ErrorKind::BadOffset)
            << n << ": " << e.Describe();
        ASSERT_EQ(e.Place().file, path) << n;
        ASSERT_EQ(message, "Invalid File Header for file: " + path + "\n" + e.Describe()) << n;
    }
}

// A packet whose block size claims more than its class reads: the plug-ins'
// reading takes the fields and a rewrite written from them would drop the
// rest, so the rewriting read keeps such a packet as its bytes.
TEST(Container, MismatchedBlockSizeIsKeptAsBytesForRewriting) {
    Bytes hook = HookPacket("HOOK", "HP_Long", 7);
    // The size now claims the 84 bytes the class reads plus the three 16-bit values appended next.
    // It is patched before Container lays the packets out, so the offset of COLS allows for the
    // six extra bytes.
    hook.patch32(4, 84 + 6);
    hook.u16(1).u16(2).u16(3);
    Bytes image = Container({{"HOOK", hook}, {"COLS", ColsPacket({{1, 2.0f}})}});

    MDBFile parsed;
    ASSERT_TRUE(ReadFromMemory(image.data, parsed));
    auto* h = dynamic_cast<HOOK*>(parsed.packets.at(0).get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->Value, 7);
    EXPECT_EQ(h->blockSize, 90u);
    // The six bytes beyond the known fields are gone after a plain read and write. This is the
    // loss that the second read avoids.
    EXPECT_EQ(WriteToMemory(parsed).size(), image.size() - 6);

    // Read by hand because ReadFromMemory sets only keepUnknown, and this read also needs
    // keepMismatchedAsBytes.
    FileStream in;
    in.OpenMemory(image.data.data(), image.size());
    MDBFile kept;
    ReadOptions options;
    options.keepUnknown = true;
    options.keepMismatchedAsBytes = true;
    ASSERT_TRUE(ReadMDBFile(in, kept, 1, 12, options));
    ASSERT_EQ(kept.packets.size(), 2u);
    EXPECT_NE(dynamic_cast<OpaquePacket*>(kept.packets[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<COLS*>(kept.packets[1].get()), nullptr) << "packets that agree keep their class";
    EXPECT_EQ(WriteToMemory(kept), image.data);
}

// Through a pipe the stream's size is unknown, so counts cannot be checked
// against it: lists grow as items arrive and a claimed count larger than
// what follows fails at the end of the data, without sizing anything first.
TEST(Container, PipeWithUnknownSizeReadsAndFailsCleanly) {
    Bytes good = SmallModel();
    Bytes hostile = Container({{"COLS", ColsPacket({{1, 1.0f}})}});
    hostile.patch32(20 + 8, 0x7fffffffu);
    struct Case {
        const char* what;
        Bytes* bytes;
        bool reads;
    } cases[] = {{"valid model", &good, true}, {"sphere count past the end", &hostile, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string fifo = (dir / "pipe").string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The writer needs its own thread: opening a named pipe waits until the other end is open
        // too, so writing and reading in turn on one thread would hang.
        std::thread writer([&] {
            std::FILE* f = std::fopen(fifo.c_str(), "wb");
            if (f) {
                std::fwrite(c.bytes->data.data(), 1, c.bytes->size(), f);
                std::fclose(f);
            }
        });
        FileStream stream(fifo.c_str(), true);
        EXPECT_EQ(stream.Size(), -1);
        MDBFile file;
        EXPECT_EQ(ReadMDBFile(stream, file).Ok(), c.reads);
        stream.Close();
        // The thread uses the path and the case by reference, so it must end before they go out of
        // scope. The assertion that can leave the test early stands after the join, because
        // destroying a thread that has not been joined ends the program.
        writer.join();
        if (c.reads) {
            EXPECT_EQ(WriteToMemory(file), c.bytes->data);
        } else {
            // The failed read leaves its partly filled packet in the list, so the one sphere that
            // arrived can be counted against the 0x7fffffff claimed.
            ASSERT_EQ(file.packets.size(), 1u);
            EXPECT_EQ(static_cast<COLS*>(file.packets[0].get())->Spheres.size(), 1u) << "only what arrived";
        }
    }
}
