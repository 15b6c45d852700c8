// The text dump: value forms, arrays, and whole packets byte for byte.
#include "format/DumpWriter.h"
#include "format/FileStream.h"
#include "format/MDBFile.h"

#include <gtest/gtest.h>

using namespace NWN2;

namespace {

// Runs one packet's Dump into a fresh string and returns it, so the text holds only that packet.
// The label is what follows the type name: "0" on a RIGD gives "RIGD: 0". Dump must leave the
// indent at the 0 it started with; otherwise whatever the same writer printed next would be
// shifted.
template <typename P>
std::string DumpOf(P& packet, const char* label = "0") {
    std::string text;
    DumpWriter w(text);
    packet.Dump(w, label);
    EXPECT_EQ(w.indent, 0) << "indent restored";
    return text;
}

} // namespace

// Collects one line for each kind of value in a single string and compares it whole, so a change
// in spacing, precision or line ending of one overload fails the test.
TEST(DumpValue, ValueForms) {
    std::string out;
    DumpWriter w(out);
    // Each indent level prints as two spaces, so every expected line starts with two.
    w.indent = 1;
    DumpValue(w, "s", "abc");
    DumpValue(w, "i", int32_t(-5));
    DumpValue(w, "b", uint8_t(200));
    // A lone float prints in short form (0.35), while the components of points and matrices print
    // with six decimals.
    DumpValue(w, "f", 0.35f);
    DumpValue(w, "p2", Point2{1, 2});
    DumpValue(w, "p3", Point3{1, 2.5f, -3});
    DumpValue(w, "p4", Point4{1, 2, 3, 4});
    // Default matrices are the identity, so the expected text shows ones on the diagonal; for the
    // 4x4 only the last row is replaced.
    DumpValue(w, "m3", Matrix3x3{});
    Matrix4x4 m4;
    m4.rows[3] = {5, 6, 7, 8};
    DumpValue(w, "m4", m4);
    // The bytes are not printed in storage order: the first comes first, then the last, then the
    // two in the middle, so {10, 20, 30, 40} gives [10, 40, 20, 30].
    DumpValue(w, "c", Color4b{{10, 20, 30, 40}});
    DumpValue(w, "n", 2, HairFlagNames);
    // 0x22 has two bits set, 0x20 and 0x02, and each prints its name, joined by " | ".
    DumpFlags(w, "fl", 0x22, MaterialFlagNames);
    EXPECT_EQ(out,
              "  s: abc\n"
              "  i: -5\n"
              "  b: 200\n"
              "  f: 0.35\n"
              "  p2: [1.000000, 2.000000]\n"
              "  p3: [1.000000, 2.500000, -3.000000]\n"
              "  p4: [1.000000, 2.000000, 3.000000, 4.000000]\n"
              "  m3: [1.000000, 0.000000, 0.000000] [0.000000, 1.000000, 0.000000] [0.000000, 0.000000, 1.000000]\n"
              "  m4: [1.000000, 0.000000, 0.000000, 0.000000] [0.000000, 1.000000, 0.000000, 0.000000] "
              "[0.000000, 0.000000, 1.000000, 0.000000] [5.000000, 6.000000, 7.000000, 8.000000]\n"
              "  c: [10, 40, 20, 30]\n"
              "  n: PonyTail\n"
              "  fl: Alpha_Blend | Glow\n");
}

// DumpArray prints a size line, then calls the function once per element with a ready-made label
// such as "[0]", one indent level deeper. An empty list prints just its size line. The last check
// shows the indent is back at 0 afterwards.
TEST(DumpValue, ArraysAndStructureHeadings) {
    std::string out;
    DumpWriter w(out);
    std::vector<int32_t> three = {7, 8, 9};
    DumpArray(w, "items", three, [](DumpWriter& dw, int32_t v, const char* l) { DumpValue(dw, l, v); });
    DumpArray(w, "none", std::vector<int32_t>{}, [](DumpWriter&, int32_t, const char*) {});
    // Structure headings end in "\r\n" while value lines end in "\n"; the expected texts here
    // depend on that mix.
    DumpStructHeading(w, "VERT", "[3]");
    EXPECT_EQ(out, "items: (size=3)\n  [0]: 7\n  [1]: 8\n  [2]: 9\nnone: (size=0)\nVERT: [3]\r\n");
    EXPECT_EQ(w.indent, 0);
}

// Pins the whole dump of a default RIGD: empty strings print nothing after the colon and space,
// zero flags print as None, and the Material heading ends in "\r\n" because it opens a structure.
TEST(PacketDump, NewRigdIsExact) {
    RIGD rigd;
    EXPECT_EQ(DumpOf(rigd), "RIGD: 0\r\n"
                            "  Name: \n"
                            "  Material: mtl\r\n"
                            "    DiffuseMap: \n"
                            "    NormalMap: \n"
                            "    TintMap: \n"
                            "    GlowMap: \n"
                            "    Kd: [0.600000, 0.600000, 0.600000]\n"
                            "    Ks: [1.000000, 1.000000, 1.000000]\n"
                            "    specularValue: 0\n"
                            "    specularPower: 5\n"
                            "    uiFlags: None\n"
                            "  verts: (size=0)\n"
                            "  faces: (size=0)\n");
}

// Follows the nesting from packet to list to vertex fields, each level two spaces further in. The
// text is searched rather than compared whole, so the parts outside the quoted fragments are not
// pinned.
TEST(PacketDump, MeshVerticesAndFacesNestThreeLevels) {
    COL3 col;
    std::strcpy(col.Name, "c");
    col.Verts.resize(1);
    col.Verts[0].Position = {1, 2, 3};
    col.Faces.push_back(Face{{0, 1, 2}});
    std::string text = DumpOf(col);
    // Nine characters cover the heading with its "\r\n", which proves that nothing precedes it.
    EXPECT_EQ(text.substr(0, 9), "COL3: 0\r\n");
    EXPECT_NE(text.find("  verts: (size=1)\n"
                        "    VERT: [0]\r\n"
                        "      Position: [1.000000, 2.000000, 3.000000]\n"
                        "      Normal: [0.000000, 0.000000, 0.000000]\n"
                        "      UVW: [0.000000, 0.000000, 0.000000]\n"
                        "  faces: (size=1)\n"
                        "    [0]: [0, 1, 2]\n"),
              std::string::npos)
        << text;

    SKIN skin;
    std::strcpy(skin.Skeleton, "c_skel");
    skin.Verts.resize(1);
    // Only one of the four indices is set, so the dump must show it at [1] and as the number 35,
    // not as a character.
    skin.Verts[0].BoneIndex[1] = 35;
    text = DumpOf(skin, "4");
    EXPECT_NE(text.find("SKIN: 4\r\n  Name: \n  Skeleton: c_skel\n  Material: mtl\r\n"), std::string::npos);
    EXPECT_NE(text.find("    SVERT: [0]\r\n"
                        "      Position: [0.000000, 0.000000, 0.000000]\n"
                        "      Normal: [0.000000, 0.000000, 0.000000]\n"
                        "      BoneWeights: [0.000000, 0.000000, 0.000000, 0.000000]\n"
                        "      BoneIndex: (size=4)\n"
                        "        [0]: 0\n        [1]: 35\n        [2]: 0\n        [3]: 0\n"
                        "      Tangent: [0.000000, 0.000000, 0.000000]\n"
                        "      Binormal: [0.000000, 0.000000, 0.000000]\n"
                        "      UVW: [0.000000, 0.000000, 0.000000]\n"
                        "      BoneCount: 4\n"),
              std::string::npos)
        << text;
}

// Covers the packets whose dumps have their own forms: COLS puts its count in the heading, and
// HELM, HAIR and HOOK each print Value under a different label.
TEST(PacketDump, AuxiliaryPackets) {
    COLS cols;
    cols.Spheres = {{3, 0.5f}, {7, 1.25f}};
    EXPECT_EQ(DumpOf(cols), "COLS: 0 (size=2)\r\n  [0]: {3, 0.500000}\n  [1]: {7, 1.250000}\n");

    HELM helm;
    // A value without a name falls back to the plain number, so 4 prints as "4" while 2 prints as
    // Partial_Hidden.
    helm.Value = 4;
    EXPECT_NE(DumpOf(helm).find("\n  eHELMFlag: 4\n"), std::string::npos);
    helm.Value = 2;
    EXPECT_NE(DumpOf(helm).find("\n  eHELMFlag: Partial_Hidden\n"), std::string::npos);

    HAIR hair;
    hair.Value = 2;
    std::strcpy(hair.Name, "HAIR_A");
    EXPECT_EQ(DumpOf(hair), "HAIR: 0\r\n  Name: HAIR_A\n  eHairFlag: PonyTail\n"
                            "  Position: [0.000000, 0.000000, 0.000000]\n"
                            "  Orientation: [1.000000, 0.000000, 0.000000] [0.000000, 1.000000, 0.000000] "
                            "[0.000000, 0.000000, 1.000000]\n");
    HOOK hook;
    hook.Value = -2;
    EXPECT_NE(DumpOf(hook).find("HOOK: 0\r\n  Name: \n  UnkInt1: -2\n"), std::string::npos);

    WALK walk;
    // The lowest bit of 0x301 has a name; the remaining 0x300 has none and is appended in
    // hexadecimal after a bare "|". The face's flags, 0x41, are also hexadecimal, in parentheses.
    walk.uiFlags = 0x301;
    walk.Verts.push_back({1, 2, 3});
    walk.Faces.push_back(WalkFace{{1, 2, 3}, 0x41});
    EXPECT_EQ(DumpOf(walk), "WALK: 0\r\n  Name: \n  uiFlags: Alpha_Test|300\n"
                            "  verts: (size=1)\n    [0]: [1.000000, 2.000000, 3.000000]\n"
                            "  faces: (size=1)\n    [0]: <1, 2, 3> (41)\n");

    // The base class prints its own class name in the heading, so the actual type appears on the
    // Signature line. BlockSize is the stored field, shown as set here and not computed from the
    // contents.
    MDBPacket base("ABCD");
    base.blockSize = 12;
    EXPECT_EQ(DumpOf(base), "MDBPacket: 0\r\n  Signature: ABCD\n  BlockSize: 12\n");
}

// Fills each printed list with one entry so that every nested form appears once, and compares the
// whole text.
TEST(PacketDump, Terrain) {
    TRRN trrn;
    std::strcpy(trrn.TerrainName, "tile");
    trrn.Textures.assign(1, TextureName{});
    std::strcpy(trrn.Textures[0].data(), "grass01");
    trrn.TexColor.assign(1, Point3{1, 0, 0});
    TVERT v;
    // The same byte order as for other colours: FF, 30, 10, 20 in hexadecimal print as 255, 48,
    // 16, 32.
    v.ARGB = Color4b{{0xFF, 0x10, 0x20, 0x30}};
    trrn.Verts.push_back(v);
    GRAS g;
    std::strcpy(g.blockname, "b");
    g.blades.resize(1);
    trrn.Grass.push_back(g);
    // These bytes do not appear in the dump. Since the comparison is exact, a line printed for
    // them would fail the test.
    trrn.dataBlock1 = {1, 2, 3};
    std::string text = DumpOf(trrn);
    EXPECT_EQ(text, "TRRN: 0\r\n"
                    "  TerrainName: tile\n"
                    "  Textures: (size=1)\n    [0]: grass01\n"
                    "  TexColor: (size=1)\n    [0]: [1.000000, 0.000000, 0.000000]\n"
                    "  verts: (size=1)\n"
                    "    TVERT: [0]\r\n"
                    "      Position: [0.000000, 0.000000, 0.000000]\n"
                    "      Normal: [0.000000, 0.000000, 0.000000]\n"
                    "      ARGB: [255, 48, 16, 32]\n"
                    "      wUV: [0.000000, 0.000000]\n"
                    "      UV: [0.000000, 0.000000]\n"
                    "  faces: (size=0)\n"
                    "  grass: (size=1)\n"
                    "    GRAS: [0]\r\n"
                    "      blockname: b\n"
                    "      grastex: \n"
                    "      blade: (size=1)\n"
                    "        VERT: [0]\r\n"
                    "          Position: [0.000000, 0.000000, 0.000000]\n"
                    "          Normal: [0.000000, 0.000000, 0.000000]\n"
                    "          UVW: [0.000000, 0.000000, 0.000000]\n");
}

// The label of each packet is its position in the file, so the COLS added second is number 1.
TEST(PacketDump, WholeFileLabelsPacketsByIndex) {
    MDBFile file;
    file.Add(std::make_unique<HOOK>());
    file.Add(std::make_unique<COLS>());
    std::string text;
    DumpWriter w(text);
    DumpMDBFile(w, file);
    EXPECT_EQ(text.substr(0, 9), "HOOK: 0\r\n");
    EXPECT_NE(text.find("\nCOLS: 1 (size=0)\r\n"), std::string::npos);
}

// The writer's three outputs receive the same bytes.
TEST(DumpValue, FileStreamAndFileOutputsMatchTheText) {
    RIGD rigd;
    // Two vertices give the dump nested lists and both kinds of line ending, which a text-mode
    // output could alter.
    rigd.Verts.resize(2);
    std::string text;
    DumpWriter toText(text);
    rigd.Dump(toText, "7");

    FileStream stream;
    stream.OpenMemoryWrite();
    DumpWriter toStream(stream);
    rigd.Dump(toStream, "7");
    EXPECT_TRUE(toStream.Good());
    const auto& bytes = stream.WrittenBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

    // tmpfile opens in binary update mode, so "\r\n" and "\n" come back unchanged.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    DumpWriter toFile(file);
    rigd.Dump(toFile, "7");
    // C requires a flush or a reposition between writing to a stream and reading from it; the
    // rewind also returns to the first byte.
    std::fflush(file);
    std::rewind(file);
    // The buffer is 16 bytes longer than the expected text, so surplus output shows up as a longer
    // string instead of being cut off. It is then shrunk to the number of bytes read.
    std::string back(text.size() + 16, '\0');
    back.resize(std::fread(back.data(), 1, back.size(), file));
    std::fclose(file);
    EXPECT_EQ(back, text);
}
