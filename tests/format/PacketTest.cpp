// Packet layouts: sizes, defaults, field order on the wire, and round trips.
#include "format/MDBFile.h"

#include "Bytes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace NWN2;
using namespace tarnwick::test;

namespace {

// The bytes one packet writes, and the same bytes read back into a new
// packet of its class.
std::vector<unsigned char> PacketBytes(MDBPacket& p, MDBFile* container = nullptr) {
    FileStream s;
    s.OpenMemoryWrite();
    // The container has to be set before Size is called, because a TRRN's size depends on the
    // container's version.
    s.SetContainer(container);
    // The block size leaves out the 8-byte header of type and size. It is stored before Write
    // because it is part of the bytes written.
    p.blockSize = static_cast<uint32_t>(p.Size(s) - 8);
    EXPECT_TRUE(p.Write(s));
    return s.WrittenBytes();
}

// Reads from the first byte of the header and expects to end exactly at the last byte, so a packet
// that reads too little or too much fails here. The container must match the one used for writing.
template <typename P>
std::unique_ptr<P> ReadBack(const std::vector<unsigned char>& bytes, MDBFile* container = nullptr) {
    auto p = std::make_unique<P>();
    FileStream s;
    s.OpenMemory(bytes.data(), bytes.size());
    s.SetContainer(container);
    EXPECT_TRUE(p->Read(s));
    EXPECT_EQ(s.Tell(), static_cast<long>(bytes.size())) << "read consumed the whole packet";
    return p;
}

// No data is opened: Size needs the stream only for its container.
int32_t SizeOf(MDBPacket& p, MDBFile* container = nullptr) {
    FileStream s;
    s.SetContainer(container);
    return p.Size(s);
}

} // namespace

TEST(Packets, SizesFollowTheCounts) {
    RIGD rigd;
    // 212 is 8 for the header, 32 for the name, 164 for the material and 4 for each of the two
    // counts.
    EXPECT_EQ(SizeOf(rigd), 212);
    SKIN skin;
    skin.Verts.resize(3);
    skin.Faces.resize(1);
    // A SKIN has 244 fixed bytes, 32 more than a RIGD for the skeleton name: 244 + 3 * 84 + 1 * 6
    // = 502.
    EXPECT_EQ(SizeOf(skin), 502);
    COL2 col2;
    col2.Verts.resize(2);
    col2.Faces.resize(3);
    EXPECT_EQ(SizeOf(col2), 212 + 72 + 18);
    WALK walk;
    EXPECT_EQ(SizeOf(walk), 52);
    walk.Verts.resize(4);
    walk.Faces.resize(2);
    // 52 fixed bytes, 4 vertices of 12 bytes and 2 faces of 10 bytes.
    EXPECT_EQ(SizeOf(walk), 120);
    COLS cols;
    cols.Spheres.resize(3);
    // 12 fixed bytes and 8 for each sphere.
    EXPECT_EQ(SizeOf(cols), 36);
    HOOK hook;
    HAIR hair;
    HELM helm;
    // Names take a fixed field, so a long one does not change the size.
    std::strcpy(hook.Name, "a name of some length");
    for (MDBPacket* p : std::initializer_list<MDBPacket*>{&hook, &hair, &helm})
        EXPECT_EQ(SizeOf(*p), 92);
    MDBPacket base("XXXX");
    EXPECT_EQ(SizeOf(base), 8);
}

TEST(Packets, WrittenSizeMatchesSizeAndBlockSize) {
    SKIN skin;
    skin.Verts.resize(3);
    skin.Faces.resize(1);
    std::vector<unsigned char> bytes = PacketBytes(skin);
    ASSERT_EQ(bytes.size(), 502u);
    EXPECT_EQ(skin.blockSize, 494u);
    uint32_t block;
    // Bytes 4 to 7 hold the block size, right after the type: 502 - 8 = 494.
    std::memcpy(&block, bytes.data() + 4, 4);
    EXPECT_EQ(block, 494u);
    RIGD rigd;
    EXPECT_EQ(PacketBytes(rigd).size(), 212u);
    EXPECT_EQ(rigd.blockSize, 204u);
}

// The floats are compared exactly, since a round trip must keep their bits and not just their
// approximate value.
TEST(Packets, NewMeshDefaultsSurviveARoundTrip) {
    RIGD rigd;
    auto back = ReadBack<RIGD>(PacketBytes(rigd));
    const Material& m = back->Mtl;
    EXPECT_EQ(m.Kd.x, 0.6f);
    EXPECT_EQ(m.Kd.y, 0.6f);
    EXPECT_EQ(m.Kd.z, 0.6f);
    EXPECT_EQ(m.Ks.x, 1.0f);
    EXPECT_EQ(m.Ks.z, 1.0f);
    EXPECT_EQ(m.specularValue, 0.0f);
    EXPECT_EQ(m.specularPower, 5.0f);
    EXPECT_EQ(m.uiFlags, 0u);
    SVERT fresh;
    EXPECT_EQ(fresh.BoneCount, 4.0f);
}

// The fields land at the offsets of the file layout.
TEST(Packets, SkinFieldOffsets) {
    // Expected layout: header at 0, name at 8, skeleton at 40, material at 72, vertex and face
    // counts at 236 and 240, the 84-byte vertex at 244 and the face at 328.
    SKIN skin;
    std::strcpy(skin.Name, "body");
    std::strcpy(skin.Skeleton, "c_skel");
    std::strcpy(skin.Mtl.GlowMap, "glow");
    skin.Mtl.uiFlags = 0x22;
    SVERT v;
    v.Position = {1, 2, 3};
    v.BoneWeights = {0.5f, 0.25f, 0.25f, 0};
    v.BoneIndex[0] = 9;
    v.BoneIndex[3] = 200;
    v.UVW = {0.1f, 0.2f, 1};
    v.BoneCount = 3;
    skin.Verts.push_back(v);
    skin.Faces.push_back(Face{{0, 70, 65535}});
    std::vector<unsigned char> b = PacketBytes(skin);
    ASSERT_EQ(b.size(), 244u + 84 + 6);
    // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
    // trouble.
    auto f32 = [&](size_t at) {
        float f;
        std::memcpy(&f, b.data() + at, 4);
        return f;
    };
    auto u32 = [&](size_t at) {
        uint32_t u;
        std::memcpy(&u, b.data() + at, 4);
        return u;
    };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data()), 4), "SKIN");
    EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 8), "body");
    EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 40), "c_skel");
    // The material opens with four 32-byte map names, so the fourth starts 96 bytes into it and
    // the colours follow at 128.
    EXPECT_STREQ(reinterpret_cast<char*>(b.data() + 72 + 96), "glow");
    EXPECT_EQ(f32(72 + 128), 0.6f);
    EXPECT_EQ(f32(72 + 156), 5.0f);
    EXPECT_EQ(u32(72 + 160), 0x22u);
    EXPECT_EQ(u32(236), 1u);
    EXPECT_EQ(u32(240), 1u);
    EXPECT_EQ(f32(244 + 0), 1.0f);
    EXPECT_EQ(f32(244 + 24), 0.5f);
    // Within the vertex, position and normal take 12 bytes each and the weights 16, which puts the
    // four one-byte indices at 40. Tangent and binormal then push UVW to 68.
    EXPECT_EQ(b[244 + 40], 9);
    EXPECT_EQ(b[244 + 43], 200);
    EXPECT_EQ(f32(244 + 68), 0.1f);
    EXPECT_EQ(f32(244 + 80), 3.0f);
    // Face indices are 16 bits wide with the low byte first, so 70 sits at offset 2 and 65535
    // fills both bytes at offset 4.
    EXPECT_EQ(b[328 + 2], 70);
    EXPECT_EQ(b[328 + 4], 0xff);
    EXPECT_EQ(b[328 + 5], 0xff);
    auto back = ReadBack<SKIN>(b);
    EXPECT_STREQ(back->Skeleton, "c_skel");
    EXPECT_EQ(back->Verts[0].BoneIndex[3], 200);
    EXPECT_EQ(back->Faces[0].v[2], 65535);
    EXPECT_EQ(PacketBytes(*back), b);
}

TEST(Packets, ThirtyTwoCharacterNamesAreWrittenWithoutTerminator) {
    RIGD rigd;
    const char* name = "abcdefghijklmnopqrstuvwxyz012345"; // 32
    // Copies 32 characters without a terminator. In memory the array has one more byte, Name[32],
    // which stays zero and ends the string; the file has only the 32.
    std::memcpy(rigd.Name, name, 32);
    std::vector<unsigned char> b = PacketBytes(rigd);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 8), 32), name);
    // Offset 40 is 8 + 32, the first byte of the empty DiffuseMap.
    EXPECT_EQ(b[40], 0) << "the material follows at once";
    auto back = ReadBack<RIGD>(b);
    EXPECT_STREQ(back->Name, name);
    EXPECT_EQ(back->Name[32], '\0');
}

TEST(Packets, Col2AndCol3DifferOnlyInTheirType) {
    COL2 a;
    COL3 b;
    // Both meshes are filled through the shared interface, so the data is the same and just the
    // type code can differ. The vertex count must be set before GetVertex(1), which throws for an
    // index outside the list.
    for (auto* m : std::initializer_list<IMESH*>{&a, &b}) {
        std::strcpy(m->GetName(), "collide");
        m->SetVertexCount(2);
        m->GetVertex(1).GetPosition() = {4, 5, 6};
        m->GetFaces().push_back(Face{{0, 1, 9}}); // 9: past the vertex list, kept
    }
    std::vector<unsigned char> ba = PacketBytes(a), bb = PacketBytes(b);
    ASSERT_EQ(ba.size(), bb.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bb.data()), 4), "COL3");
    // Skips the four bytes of the type and compares everything after them.
    EXPECT_TRUE(std::equal(ba.begin() + 4, ba.end(), bb.begin() + 4));
    auto back = ReadBack<COL2>(ba);
    EXPECT_EQ(back->Faces[0].v[2], 9);
    EXPECT_EQ(back->Verts[1].Position.z, 6.0f);
}

TEST(Packets, AuxiliaryRoundTrips) {
    WALK walk;
    std::strcpy(walk.Name, "walk");
    walk.uiFlags = 0x10;
    walk.Verts = {{1, 2, 3}, {4, 5, 6}};
    // The high bits of the flags must survive as well as the low ones, which shows that all 32 are
    // stored.
    walk.Faces = {WalkFace{{0, 1, 1}, 0xfff00041u}};
    auto w2 = ReadBack<WALK>(PacketBytes(walk));
    EXPECT_EQ(w2->Faces[0].flags, 0xfff00041u);
    EXPECT_EQ(w2->Verts[1].y, 5.0f);
    EXPECT_EQ(PacketBytes(*w2), PacketBytes(walk));

    COLS cols;
    cols.Spheres = {{-1, 0.5f}, {12, 2.0f}};
    auto c2 = ReadBack<COLS>(PacketBytes(cols));
    ASSERT_EQ(c2->Spheres.size(), 2u);
    EXPECT_EQ(c2->Spheres[0].boneIndex, -1);
    EXPECT_EQ(c2->Spheres[1].radius, 2.0f);
    // PacketBytes set this above: 28 bytes in total less the 8-byte header, which leaves the count
    // and two spheres of 8 bytes.
    EXPECT_EQ(cols.blockSize, 20u);

    HAIR hair;
    hair.Value = 2;
    hair.Position = {1, 2, 3};
    hair.Orientation.rows[1] = {0, 0, 1};
    std::vector<unsigned char> hb = PacketBytes(hair);
    ASSERT_EQ(hb.size(), 92u);
    EXPECT_EQ(hair.blockSize, 84u);
    auto h2 = ReadBack<HAIR>(hb);
    EXPECT_EQ(h2->Value, 2);
    EXPECT_EQ(h2->Orientation.rows[1].z, 1.0f);
    EXPECT_EQ(PacketBytes(*h2), hb);
}

// Vertex kinds without tangent space still have the getters, but these throw, so callers should
// ask HasTangentSpace first. The second half checks that CreateMesh picks the class from the code.
TEST(Packets, VertexInterface) {
    VERT v;
    SVERT s;
    CVERT c;
    BLADE b;
    EXPECT_TRUE(v.HasTangentSpace());
    EXPECT_TRUE(s.HasTangentSpace());
    EXPECT_FALSE(c.HasTangentSpace());
    EXPECT_FALSE(b.HasTangentSpace());
    v.GetTangent() = {1, 0, 0};
    EXPECT_EQ(v.Tangent.x, 1.0f);
    for (IVERT* none : std::initializer_list<IVERT*>{&c, &b}) {
        try {
            none->GetBinormal();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Function not supported.");
        }
        EXPECT_THROW(none->GetTangent(), std::runtime_error);
    }
    struct Case {
        const char* code;
        // Three vertices add 3 * 60 for RIGD, 3 * 84 for SKIN and 3 * 36 for the collision meshes.
        int32_t sizeWithThreeVertices;
    } cases[] = {{"RIGD", 212 + 180}, {"SKIN", 244 + 252}, {"COL2", 212 + 108}, {"COL3", 212 + 108}};
    for (const Case& c : cases) {
        MeshPtr owned = CreateMesh(c.code);
        ASSERT_NE(owned, nullptr) << c.code;
        // The raw pointer is taken before ownership moves to the packet pointer. Both refer to the
        // same object, so mesh is valid only while owner lives.
        IMESH* mesh = owned.get();
        std::unique_ptr<MDBPacket> owner = ReleasePacket(std::move(owned));
        EXPECT_TRUE(owner->type.Is(c.code));
        EXPECT_TRUE(mesh->HasMaterial());
        EXPECT_EQ(mesh->GetMaterial()->specularPower, 5.0f);
        mesh->SetVertexCount(3);
        EXPECT_EQ(mesh->GetVertexCount(), 3u);
        EXPECT_EQ(SizeOf(*owner), c.sizeWithThreeVertices) << c.code;
        EXPECT_THROW(mesh->GetVertex(3), std::out_of_range);
    }
    // WALK is a packet but not a mesh, so the result is null and callers have to check for it.
    EXPECT_EQ(CreateMesh("WALK"), nullptr);
}

TEST(Packets, TerrainSizesAndTextureSlots) {
    MDBFile terrain;
    terrain.major = 2;
    terrain.minor = 3;
    MDBFile model; // 1.12
    TRRN t;
    t.Textures.assign(6, TextureName{});
    t.TexColor.assign(6, Point3{});
    // Each texture slot costs 44 bytes, 32 for the name and 12 for the colour. The 1.12 container
    // gives two slots fewer than the 2.3 one, hence 420 - 88 = 332, although the lists still hold
    // six entries. Without a container the larger layout applies.
    EXPECT_EQ(SizeOf(t, &terrain), 420);
    EXPECT_EQ(SizeOf(t, nullptr), 420);
    EXPECT_EQ(SizeOf(t, &model), 332);
    GRAS g;
    g.blades.resize(2);
    t.Grass.push_back(g);
    // The grass adds 140 bytes: two 32-byte names, a 4-byte count and two blades of 36.
    EXPECT_EQ(SizeOf(t, &terrain), 560);
    // The texture list must match the container's slots.
    FileStream s;
    s.OpenMemoryWrite();
    s.SetContainer(&model);
    // Six entries do not fit the slots of the 1.12 container, so Write reports failure.
    EXPECT_FALSE(t.Write(s));
}

// The two data blocks differ in length and content, so swapping them or misreading one length
// would show. The second, empty GRAS checks that a blade count of zero is kept between filled
// data.
TEST(Packets, TerrainRoundTripKeepsListsBlocksAndBlades) {
    MDBFile terrain;
    terrain.major = 2;
    terrain.minor = 3;
    TRRN t;
    std::strcpy(t.TerrainName, "a tile");
    t.Textures.assign(6, TextureName{});
    std::strcpy(t.Textures[5].data(), "tex5");
    t.TexColor.assign(6, Point3{0.5f, 0.25f, 1});
    TVERT v;
    v.Position = {1, 2, 3};
    v.ARGB = Color4b{{1, 2, 3, 4}};
    v.UV = {0.5f, 0.75f};
    t.Verts = {v, v};
    t.Faces = {Face{{0, 1, 0}}};
    t.dataBlock1 = {9, 8, 7};
    t.dataBlock2 = std::vector<uint8_t>(1000, 0x5a);
    GRAS g;
    std::strcpy(g.blockname, "tuft");
    std::strcpy(g.grastex, "grass");
    BLADE b;
    b.Normal = {0, 0, 1};
    g.blades = {b, b, b};
    t.Grass = {g, GRAS{}};
    std::vector<unsigned char> bytes = PacketBytes(t, &terrain);
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), SizeOf(t, &terrain));
    auto back = ReadBack<TRRN>(bytes, &terrain);
    EXPECT_STREQ(back->Textures[5].data(), "tex5");
    EXPECT_EQ(back->Verts[1].ARGB.bytes[3], 4);
    EXPECT_EQ(back->Verts[1].UV.y, 0.75f);
    EXPECT_EQ(back->dataBlock1, t.dataBlock1);
    EXPECT_EQ(back->dataBlock2, t.dataBlock2);
    ASSERT_EQ(back->Grass.size(), 2u);
    EXPECT_STREQ(back->Grass[0].grastex, "grass");
    EXPECT_EQ(back->Grass[0].blades.size(), 3u);
    EXPECT_EQ(back->Grass[0].blades[2].Normal.z, 1.0f);
    EXPECT_TRUE(back->Grass[1].blades.empty());
    // Writing the packet that was read must give the same bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(PacketBytes(*back, &terrain), bytes);
}

TEST(FourCC, PadsAndCuts) {
    FourCC shortCode("AB");
    // Comparing five bytes covers the two padding zeros and the terminator after the four
    // characters.
    EXPECT_EQ(std::memcmp(shortCode.c, "AB\0\0\0", 5), 0);
    FourCC longCode("ABCDEF");
    EXPECT_STREQ(longCode.c, "ABCD");
    // Is looks at the first four characters only, so a longer text with the same start matches. A
    // short code must match in full: "AB" is not "ABC".
    EXPECT_TRUE(longCode.Is("ABCDXY"));
    EXPECT_FALSE(shortCode.Is("ABC"));
}
