// The reflection types and the raw reader: table walking, reference
// readers, property lists, limits on hostile images, copies and dumps.
#include <gtest/gtest.h>

#include "ByteImage.h"
#include "granny/GR2Structures.h"

using namespace NWN2;
using tarnwick::test::ByteImage;

namespace {

// Reads T from the start of the image with T's descriptor.
template <typename T>
bool ReadAs(const ByteImage& image, T& value, long* end = nullptr) {
    // Each call opens a fresh stream, so a read starts at byte 0 with a budget of its own and a
    // test can read one image several times.
    FileStream s;
    s.OpenMemory(image.bytes.data(), image.bytes.size());
    bool ok = VTYPE<T>().read(s, &value);
    // The position is handed back after a failed read too; the array and string tests rely on that
    // to see where a failure leaves the stream.
    if (end)
        *end = s.Tell();
    return ok;
}

// Collects the descriptor's text dump of one value in a string. The label is what gets printed in
// front of the value, so a test can compare the output as a whole, line breaks and indentation
// included.
template <typename T>
std::string Dump(const T& value, const char* label) {
    std::string out;
    DumpWriter w(out);
    VTYPE<T>().dump(w, label, &value);
    return out;
}

} // namespace

// VertexData and Model read successfully without taking a byte: the position stays at 0 with four
// bytes on offer, and even an image of no bytes is enough. Starting `end` at -1 shows that the 0
// was really reported.
TEST(GR2Reflection, EmptyTablesReadNothing) {
    ByteImage image;
    image.u32(0xdeadbeef);
    long end = -1;
    VertexData v;
    EXPECT_TRUE(ReadAs(image, v, &end));
    EXPECT_EQ(end, 0);
    Model m;
    ByteImage empty;
    EXPECT_TRUE(ReadAs(empty, m));
}

TEST(GR2Reflection, ShortAndUnsignedShortDifferInTheirCountOnly) {
    ByteImage image;
    // Both kinds take the same two bytes. As a count the bit pattern 0xfffe is -2 when signed and
    // 65534 when unsigned, which is the difference under test.
    image.u16(0xfffe);
    std::int16_t s = 0;
    std::uint16_t u = 0;
    ASSERT_TRUE(ReadAs(image, s));
    ASSERT_TRUE(ReadAs(image, u));
    EXPECT_EQ(VTYPE<std::int16_t>().getCount(&s), -2);
    EXPECT_EQ(VTYPE<std::uint16_t>().getCount(&u), 65534);
    // A stream that was never opened will do here, because setting these counts works on the value
    // alone. Counts too wide for the field keep their low bits: 0x12345 becomes 0x2345 in 16 bits,
    // and 0x1ff becomes 0xff in 8.
    FileStream none;
    VTYPE<std::uint16_t>().setCount(none, &u, 0x12345);
    EXPECT_EQ(u, 0x2345);
    std::uint8_t b = 0;
    VTYPE<std::uint8_t>().setCount(none, &b, 0x1ff);
    EXPECT_EQ(VTYPE<std::uint8_t>().getCount(&b), 0xff);
    // Kinds without a count keep the defaults.
    float f = 3;
    EXPECT_EQ(VTYPE<float>().getCount(&f), 0);
}

// Builds a stored bone word by word in file order. If the descriptor took the property list before
// Unk1, it would use the 7 as the offset of the type list and shift what follows, so the checks on
// Unk1 and the property fix the order.
TEST(GR2Reflection, BoneReadsUnk1BeforeItsPropertyList) {
    ByteImage image;
    std::size_t nameAt = image.u32(0);
    image.i32(-1); // ParentIndex
    image.u32(3);  // Transform.Dimensions
    for (float f : {1.f, 2.f, 3.f})
        image.f32(f);
    for (float f : {0.f, 0.f, 0.f, 1.f})
        image.f32(f);
    // Indexes 0, 4 and 8 are the diagonal of a 3 by 3 matrix, so this is an identity Scale; the
    // next loop does the same for the 4 by 4 matrix with 0, 5, 10 and 15.
    for (int i = 0; i < 9; ++i)
        image.f32(i % 4 == 0 ? 1.f : 0.f);
    for (int i = 0; i < 16; ++i)
        image.f32(i % 5 == 0 ? 1.f : 0.f);
    image.f32(0.5f);                    // LODError
    image.i32(7);                       // Unk1
    std::size_t typesAt = image.u32(0); // ExtendedData: type list, values
    std::size_t valuesAt = image.u32(0);
    // The stored size adds up as 4 for the name, 4 for the parent, 68 for the transform (4 + 12 +
    // 16 + 36), 64 for the matrix, 4 each for LODError and Unk1, and 8 for the two property
    // offsets. Data that the offsets lead to must come after this point, or the members would no
    // longer be contiguous.
    ASSERT_EQ(image.size(), 156u);
    image.set32(nameAt, static_cast<std::uint32_t>(image.str("Spine")));
    image.set32(typesAt, static_cast<std::uint32_t>(image.size()));
    image.i32(PropertyType_Int32);
    std::size_t propName = image.u32(0);
    // Fills the record up to 32 bytes: type and name take 8, and the reference, the length and the
    // trailing words are zero. A length of 0 still reads one value, the 99 below.
    image.zeros(24);
    image.zeros(32); // end of the type list
    image.set32(valuesAt, static_cast<std::uint32_t>(image.size()));
    image.i32(99);
    image.set32(propName, static_cast<std::uint32_t>(image.str("Width")));

    Bone bone;
    long end = 0;
    ASSERT_TRUE(ReadAs(image, bone, &end));
    // The name, the type list and the values all lie beyond byte 156, yet the position ends right
    // behind the bone itself. An array of bones depends on this to find its next element.
    EXPECT_EQ(end, 156);
    EXPECT_STREQ(bone.Name.c_str(), "Spine");
    EXPECT_EQ(bone.ParentIndex, -1);
    EXPECT_EQ(bone.Transform.Origin.z, 3.f);
    EXPECT_EQ(bone.InverseWorldTransform.m[3][3], 1.f);
    EXPECT_EQ(bone.LODError, 0.5f);
    EXPECT_EQ(bone.Unk1, 7);
    ASSERT_EQ(bone.ExtendedData.size(), 1u);
    EXPECT_STREQ(bone.ExtendedData[0].Name.c_str(), "Width");
    EXPECT_EQ(bone.ExtendedData[0].Value.integer(), 99);
}

TEST(GR2Reflection, TruncatedStructureKeepsTheMembersBeforeTheCut) {
    // The image holds 20 bytes: four whole members and the first of Origin's three floats. The
    // read has to report failure while leaving the complete members filled in.
    ByteImage image;
    image.u32(0); // FromArtToolName: none
    image.i32(7);
    image.i32(1);
    image.f32(39.37f);
    image.f32(5.f); // Origin cut after x
    ArtToolInfo info;
    EXPECT_FALSE(ReadAs(image, info));
    EXPECT_EQ(info.ArtToolMajorRevision, 7);
    EXPECT_EQ(info.ArtToolMinorRevision, 1);
    EXPECT_EQ(info.UnitsPerMeter, 39.37f);
    EXPECT_EQ(info.Rotation.m[0][0], 0.f) << "nothing read past the cut";
}

// The image is a count at 0, an offset at 4 and three floats from 8 to 20. Each case changes the
// count or the offset and checks the verdict, the position and, where it matters, the size of the
// array.
TEST(GR2Reader, ArrayCountsAndOffsets) {
    struct Case {
        const char* name;
        std::int32_t count;
        bool zeroOffset;
        std::uint32_t offsetShift; // added to the real offset
        bool ok;
        std::size_t size;
    };
    // A zero offset wins over the count, so 5 elements at no offset give an empty array and no
    // error. Four elements from byte 8 need 16 bytes where 12 are left, and a shift of 1000 points
    // at byte 1008 of a 20-byte image.
    const Case cases[] = {
        {"count without offset", 5, true, 0, true, 0},
        {"no elements at an offset", 0, false, 0, true, 0},
        {"three elements", 3, false, 0, true, 3},
        {"negative count", -1, false, 0, false, 0},
        {"count beyond the bytes", 0x10000000, false, 0, false, 0},
        {"offset beyond the end", 1, false, 1000, false, 0},
        {"last element cut", 4, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        ByteImage image;
        image.i32(c.count);
        std::size_t offsetAt = image.u32(0);
        std::size_t elements = image.size();
        for (float f : {1.f, 2.f, 3.f})
            image.f32(f);
        if (!c.zeroOffset)
            image.set32(offsetAt, static_cast<std::uint32_t>(elements + c.offsetShift));
        GR2Array<float> a;
        long end = 0;
        EXPECT_EQ(ReadAs(image, a, &end), c.ok) << c.name;
        // Holds for the failing cases as well: 8 is just behind the count and offset, wherever the
        // elements were sought.
        EXPECT_EQ(end, 8) << c.name << ": the position returns behind the reference";
        if (c.ok) {
            ASSERT_EQ(a.size(), c.size) << c.name;
        } else if (c.count > 4) {
            // Among the failing cases only 0x10000000 gets here. Its floats would take 1 GiB, so
            // the count has to be checked against the bytes left before the array is resized.
            EXPECT_TRUE(a.empty()) << c.name << ": nothing allocated for a count that cannot fit";
        }
    }
    GR2Array<float> three;
    ByteImage image;
    image.i32(3), image.u32(8);
    for (float f : {1.f, 2.f, 3.f})
        image.f32(f);
    ASSERT_TRUE(ReadAs(image, three));
    EXPECT_EQ(three, (GR2Array<float>{1.f, 2.f, 3.f}));
}

// A string is read four bytes at a time until a group holds the terminator. Text of exactly four
// characters therefore needs a second group of zeros, and a group that is missing or cut short
// fails the read but keeps the text of the groups before it.
TEST(GR2Reader, StringsReadInFourByteGroups) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // the string's stored bytes, at the end of the file
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"three characters, one group", {'a', 'b', 'c', 0}, true, "abc"},
        {"four characters, terminator group", {'a', 'b', 'c', 'd', 0, 0, 0, 0}, true, "abcd"},
        {"terminator group missing", {'a', 'b', 'c', 'd'}, false, "abcd"},
        {"last group cut short", {'a', 'b', 'c', 'd', 'e', 0}, false, "abcd"},
        {"empty string", {0, 0, 0, 0}, true, ""},
    };
    for (const Case& c : cases) {
        ByteImage image;
        // The reference points to byte 4, directly behind itself, so the string's bytes run to the
        // end of the image and a missing terminator cannot be supplied by later data.
        image.u32(4);
        image.bytes.insert(image.bytes.end(), c.bytes.begin(), c.bytes.end());
        Text t;
        long end = 0;
        EXPECT_EQ(ReadAs(image, t, &end), c.ok) << c.name;
        EXPECT_STREQ(t.c_str(), c.text) << c.name;
        EXPECT_EQ(end, 4) << c.name;
    }
    // An offset of 0 is a null reference: it reads as empty text and counts as success.
    ByteImage none;
    none.u32(0);
    Text t;
    EXPECT_TRUE(ReadAs(none, t));
    EXPECT_TRUE(t.empty());
}

TEST(GR2Reflection, TextGrowsByTheRule) {
    // The buffer grows once the new length reaches the capacity, not when it passes it, since the
    // terminator needs a place too. Length 7 fits in 8, length 8 does not. Each capacity expected
    // here is a multiple of four.
    Text t;
    EXPECT_EQ(t.capacity(), 0u);
    t.Append("abc");
    EXPECT_EQ(t.capacity(), 4u);
    t.Append("de"); // 5 >= 4: max(8, 6 -> 8)
    EXPECT_EQ(t.capacity(), 8u);
    EXPECT_STREQ(t.c_str(), "abcde");
    t.Append("xy"); // 7 < 8: in place
    EXPECT_EQ(t.capacity(), 8u);
    t.Append("z"); // 8 >= 8: max(12, 12)
    EXPECT_EQ(t.capacity(), 12u);
    EXPECT_STREQ(t.c_str(), "abcdexyz");
    t.Append("0123456789"); // 18: max(20, 18 -> 20)
    EXPECT_EQ(t.capacity(), 20u);
    // Appending nothing allocates nothing, and c_str must still give a valid empty string.
    Text empty;
    empty.Append("");
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_STREQ(empty.c_str(), "");
}

namespace {

// A property list: records (type, name, refinfo, len) then the values.
struct PropertyImage {
    // The two header words are the offsets of the type list and of the values. The usual order of
    // calls is startTypes, record for each property, endTypes, startValues, the values themselves,
    // then finish. Names and reference types are only noted by record and stored by finish,
    // because records must follow one another without gaps.
    ByteImage image;
    std::size_t typesAt, valuesAt;
    std::vector<std::pair<std::size_t, std::string>> names;
    std::vector<std::pair<std::size_t, std::int32_t>> refs; // RefInfo slot, PropRef type

    PropertyImage() {
        typesAt = image.u32(0);
        valuesAt = image.u32(0);
    }
    void startTypes() { image.set32(typesAt, static_cast<std::uint32_t>(image.size())); }
    // Writes one 32-byte record: four words and 16 zero bytes. A refType of 0 leaves the RefInfo
    // slot null, which suits the kinds that do not need an element type.
    void record(std::int32_t type, const std::string& name, std::int32_t len, std::int32_t refType = 0) {
        image.i32(type);
        names.emplace_back(image.u32(0), name);
        std::size_t ref = image.u32(0);
        if (refType)
            refs.emplace_back(ref, refType);
        image.i32(len);
        image.zeros(16);
    }
    // One record's worth of zeros marks the end of the type list.
    void endTypes() { image.zeros(32); }
    void startValues() { image.set32(valuesAt, static_cast<std::uint32_t>(image.size())); }
    // Appends the names and reference types and patches their slots. Call it once, after the last
    // record; it can come before the values when these have to be the last bytes of the image.
    void finish() {
        for (auto& [slot, name] : names)
            image.set32(slot, static_cast<std::uint32_t>(image.str(name)));
        for (auto& [slot, type] : refs) {
            image.set32(slot, static_cast<std::uint32_t>(image.size()));
            image.i32(type);
            // With the type word this makes 64 bytes, the stored size of a PropRef.
            image.zeros(60);
        }
    }
};

} // namespace

TEST(GR2Reader, PropertyListWithAnEmptyTypeList) {
    PropertyImage p;
    p.startTypes();
    p.endTypes();
    p.startValues();
    // This value belongs to no record, so it must be left alone.
    p.image.i32(5);
    p.finish();
    ExtendedData list;
    long end = 0;
    EXPECT_TRUE(ReadAs(p.image, list, &end));
    EXPECT_TRUE(list.empty());
    // Back behind the two header offsets, although the read followed them elsewhere.
    EXPECT_EQ(end, 8);

    ByteImage none;
    none.zeros(8);
    EXPECT_TRUE(ReadAs(none, list));
    EXPECT_TRUE(list.empty());
}

// Values are packed in record order and each kind takes its own number of bytes. A kind handled
// with the wrong size would shift the values after it, so the checks on later properties also
// cover the earlier ones.
TEST(GR2Reader, PropertyValuesFollowTheirKinds) {
    PropertyImage p;
    p.startTypes();
    p.record(PropertyType_Int32, "count", 0);
    p.record(5, "opaque", 0); // a kind that holds nothing: reads nothing
    p.record(PropertyType_Real32, "scale", 0);
    // A Len of 2 gives two integers side by side, while the records with a Len of 0 give a single
    // value.
    p.record(PropertyType_Int32, "pair", 2);
    p.record(PropertyType_Text, "label", 0);
    // The element kind comes from the type in the referenced PropRef; the value block holds just
    // the count and offset, and the floats lie elsewhere.
    p.record(PropertyType_ArrayReference, "list", 0, PropertyType_Real32);
    p.endTypes();
    p.startValues();
    p.image.i32(7);                  // count
    p.image.f32(2.5f);               // scale (read right behind count)
    p.image.i32(-1), p.image.i32(4); // pair
    std::size_t labelAt = p.image.u32(0);
    p.image.i32(2); // list: count, offset
    std::size_t listAt = p.image.u32(0);
    p.image.set32(labelAt, static_cast<std::uint32_t>(p.image.str("hi")));
    p.image.set32(listAt, static_cast<std::uint32_t>(p.image.size()));
    p.image.f32(0.25f), p.image.f32(-8.f);
    p.finish();

    ExtendedData list;
    ASSERT_TRUE(ReadAs(p.image, list));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0].Value.integer(), 7);
    EXPECT_EQ(list[1].Value.form, PropertyValue::None);
    EXPECT_EQ(list[2].Value.real(), 2.5f);
    ASSERT_EQ(list[3].Value.words.size(), 2u);
    EXPECT_EQ(static_cast<std::int32_t>(list[3].Value.words[0]), -1);
    EXPECT_STREQ(list[4].Value.text.c_str(), "hi");
    EXPECT_EQ(list[5].Value.realList, (GR2Array<float>{0.25f, -8.f}));

    std::string dump = Dump(list, "ExtendedData");
    EXPECT_NE(dump.find("Properties: ExtendedData\n  Property: [0]\n    Type: int32\n    Name: count\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("    Value: 7\n"), std::string::npos);
    EXPECT_NE(dump.find("    Type: 5\n"), std::string::npos) << "unnamed kinds print in hexadecimal";
    EXPECT_NE(dump.find("    Value: 2.5\n"), std::string::npos);
    EXPECT_NE(dump.find("    Value: -1 4\n"), std::string::npos);
    EXPECT_NE(dump.find("    Value: hi\n"), std::string::npos);
}

TEST(GR2Reader, PropertyListStopsAtANamelessRecord) {
    PropertyImage p;
    p.startTypes();
    p.record(PropertyType_Int32, "a", 0);
    p.record(PropertyType_Int32, "", 0); // no name: the list ends here
    // A complete record that must not be reached, because the list has already ended before it.
    p.record(PropertyType_Int32, "c", 0);
    p.endTypes();
    p.startValues();
    p.image.i32(11);
    p.finish();
    ExtendedData list;
    ASSERT_TRUE(ReadAs(p.image, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Value.integer(), 11);

    // A value block cut short fails the list.
    PropertyImage q;
    q.startTypes();
    q.record(PropertyType_Int32, "a", 3);
    q.endTypes();
    // finish runs before the values here so that the single integer is the last thing in the
    // image. Three integers need 12 bytes and only 4 are left; names stored behind them would blur
    // the cut.
    q.finish();
    q.startValues();
    q.image.i32(1);
    EXPECT_FALSE(ReadAs(q.image, list));
}

TEST(GR2Reader, UnknownCurveFormatKeepsTheDefaultCurve) {
    ByteImage image;
    image.u32(4);
    image.u8(12), image.u8(0), image.u16(0); // a format without a class
    ValuePtr<CurveData> curve;
    ASSERT_TRUE(ReadAs(image, curve));
    EXPECT_EQ(curve->kind(), 0);
    // Starts with one entry so that the empty result shows knots() cleared the vector, not merely
    // that it added nothing.
    std::vector<float> knots{1.f};
    curve->knots(knots);
    EXPECT_TRUE(knots.empty());
    EXPECT_EQ(Dump(curve, "PositionCurve"), "PositionCurve *:\n");

    // A header cut short still replaces the default object, and fails.
    ByteImage cut;
    cut.u32(4);
    cut.u8(10), cut.u8(1), cut.u16(256), cut.f32(1.f);
    ValuePtr<CurveData> partial;
    EXPECT_FALSE(ReadAs(cut, partial));
    // The kind is no longer the default 0: the class is chosen from the start of the header,
    // before the rest of it is read and found too short.
    EXPECT_EQ(partial->kind(), 2);
}

TEST(GR2Reader, TargetsBeyondTheEndFailTheRoot) {
    ByteImage image;
    // 92 bytes is the stored size of FileInfo, so the root itself is complete and the failure can
    // only come from the reference placed in it.
    image.zeros(92);
    image.set32(0, 5000); // artInfo far beyond the end
    FileInfo file;
    FileStream s;
    s.OpenMemory(image.bytes.data(), image.size());
    EXPECT_FALSE(ReadFileInfo(s, file));

    ByteImage zeros;
    zeros.zeros(92);
    FileInfo empty;
    FileStream z;
    z.OpenMemory(zeros.bytes.data(), zeros.size());
    EXPECT_TRUE(ReadFileInfo(z, empty));
    EXPECT_TRUE(empty.Skeletons.empty());
    // A null reference leaves the default object in place, so artInfo can still be dereferenced
    // and its members are zero.
    EXPECT_EQ(empty.artInfo->UnitsPerMeter, 0.f);
}

// A material whose map leads back to the material itself, and a chain of
// materials that each reach the next one twice (2^40 paths): both must end
// as failed reads, quickly.
TEST(GR2Reader, ReferenceCyclesAndSharingEnd) {
    // The material sits at 4 (an offset of 0 would be null).
    ByteImage loop;
    loop.u32(0);
    std::size_t m = loop.size();
    // The material is six words: name, map count, map offset and three more references or offsets
    // left null. Its one map is two words, a null name and the offset of this same material.
    loop.u32(0), loop.i32(1);
    std::size_t mapsAt = loop.u32(0);
    loop.u32(0), loop.u32(0), loop.u32(0);
    loop.set32(mapsAt, static_cast<std::uint32_t>(loop.size()));
    loop.u32(0), loop.u32(static_cast<std::uint32_t>(m));
    {
        FileStream s;
        s.OpenMemory(loop.bytes.data(), loop.size());
        s.Seek(0, static_cast<long>(m));
        granny_Material material;
        EXPECT_FALSE(ReadStruct(granny_Material::Fields(), s, &material));
    }

    ByteImage chain;
    chain.u32(0);
    std::vector<std::size_t> at;
    const int links = 40;
    // Writes 41 materials, the last without maps, before the map arrays, because each map needs
    // the position of the next material. The offset at byte 8 of each material is patched in the
    // second loop.
    for (int i = 0; i <= links; ++i) {
        at.push_back(chain.size());
        chain.u32(0), chain.i32(i < links ? 2 : 0), chain.u32(0), chain.u32(0), chain.u32(0), chain.u32(0);
    }
    for (int i = 0; i < links; ++i) {
        chain.set32(at[i] + 8, static_cast<std::uint32_t>(chain.size()));
        for (int k = 0; k < 2; ++k)
            chain.u32(0), chain.u32(static_cast<std::uint32_t>(at[i + 1]));
    }
    FileStream s;
    s.OpenMemory(chain.bytes.data(), chain.size());
    s.Seek(0, static_cast<long>(at[0]));
    granny_Material first;
    EXPECT_FALSE(ReadStruct(granny_Material::Fields(), s, &first));
}

// Copies must duplicate what is behind a pointer. RefInfo is changed in the copy two arrays down,
// and a shared target would show "ref!" in the original as well.
TEST(GR2Reflection, CopiesAreDeep) {
    Skeleton a;
    a.Name.Append("skel");
    a.Bones.resize(2);
    a.Bones[1].ExtendedData.resize(1);
    a.Bones[1].ExtendedData[0].RefInfo->Name.Append("ref");
    Skeleton b = a;
    b.Bones[1].ExtendedData[0].RefInfo->Name.Append("!");
    EXPECT_STREQ(a.Bones[1].ExtendedData[0].RefInfo->Name.c_str(), "ref");
    EXPECT_STREQ(b.Bones[1].ExtendedData[0].RefInfo->Name.c_str(), "ref!");

    TransformTrack t;
    auto* header = new CurveDataHeader_D3Constant32f();
    header->Controls = {1, 2, 3};
    t.PositionCurve.reset(header);
    TransformTrack u = t;
    // The copy needs its own curve of the same concrete class. Getting the control point (1, 2, 3)
    // back through the base pointer shows the derived part was copied along.
    ASSERT_NE(u.PositionCurve.get(), t.PositionCurve.get());
    std::vector<Point3> points;
    u.PositionCurve->points(points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].z, 3.f);
}

TEST(GR2Reflection, DefaultsAndSizes) {
    Property p;
    EXPECT_EQ(p.Type, PropertyType_None);
    EXPECT_EQ(p.Len, 0);
    EXPECT_EQ(p.Unk5, 0);
    FileStream none;
    // These are sizes in the file, not in memory, and the hand-made images rest on them: 32 for a
    // property record, 156 for a bone, 92 for the root and 64 for a PropRef.
    EXPECT_EQ(SizeStruct(Property::Fields(), none, &p), 32);
    granny_transform t;
    EXPECT_EQ(t.Rotation.w, 1.f);
    EXPECT_EQ(StoredStruct(Bone::Fields()), 156);
    EXPECT_EQ(StoredStruct(TrackGroup::Fields()), 136);
    EXPECT_EQ(StoredStruct(Texture::Fields()), 80);
    EXPECT_EQ(StoredStruct(FileInfo::Fields()), 92);
    EXPECT_EQ(StoredStruct(PropRef::Fields()), 64);
    EXPECT_EQ(StoredStruct(TransformTrack::Fields()), 28);
}

TEST(GR2Reflection, CompositeWrites) {
    FileStream s;
    s.OpenMemoryWrite();
    GR2Array<float> a;
    EXPECT_THROW(
        {
            try {
                // The message is checked inside and the exception thrown on, so that EXPECT_THROW
                // still sees its type.
                VTYPE<GR2Array<float>>().write(s, &a);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Not finished");
                throw;
            }
        },
        std::runtime_error);
    ValuePtr<Skeleton> p;
    EXPECT_THROW(VTYPE<ValuePtr<Skeleton>>().write(s, &p), std::runtime_error);
    ValuePtr<CurveData> c;
    EXPECT_FALSE(VTYPE<ValuePtr<CurveData>>().write(s, &c));
    ExtendedData e;
    EXPECT_TRUE(VTYPE<ExtendedData>().write(s, &e));
    std::int32_t v = 0x01020304;
    EXPECT_TRUE(VTYPE<std::int32_t>().write(s, &v));
    // Four bytes in all, from the integer: none of the writes before it moved the stream, whether
    // they threw, returned false or returned true.
    EXPECT_EQ(s.Tell(), 4);
}

TEST(GR2Dump, Forms) {
    granny_transform t;
    t.Dimensions = 3;
    t.Origin = {1, 2, 3};
    t.Scale.m[0][0] = t.Scale.m[1][1] = t.Scale.m[2][2] = 1;
    EXPECT_EQ(
        Dump(t, "Transform"),
        "granny_transform: Transform\n"
        "  Dimensions: 3\n"
        "  Origin: [1.000000, 2.000000, 3.000000]\n"
        "  Rotation: [0.000000, 0.000000, 0.000000, 1.000000]\n"
        "  Scale: [1.000000, 0.000000, 0.000000] [0.000000, 1.000000, 0.000000] [0.000000, 0.000000, 1.000000]\n");

    GR2Array<ValuePtr<Skeleton>> skeletons(1);
    skeletons[0]->Name.Append("s");
    skeletons[0]->Bones.resize(1);
    skeletons[0]->Bones[0].LODError = 0.25f;
    std::string text = Dump(skeletons, "Skeletons");
    // rfind with a start of 0 can match only at the beginning, so this compares a prefix and
    // leaves the rest of the bone's members open.
    EXPECT_EQ(text.rfind("Skeletons: (size=1)\n  [0] *:\n    Skeleton: [0]\n      Name: s\n      Bones: (size=1)\n"
                         "        Bone: [0]\n          Name: \n          ParentIndex: 0\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("          LODError: 0.25\n          Unk1: 0\n          Properties: ExtendedData\n"),
              std::string::npos);

    ValuePtr<Skeleton> null(nullptr);
    EXPECT_EQ(Dump(null, "Skel"), "Skel *: <NULL>\n");
    GR2Array<Text> empty;
    EXPECT_EQ(Dump(empty, "TextTracks"), "TextTracks: (size=0)\n");
    std::array<std::int32_t, 4> shifts{1, 2, 3, 4};
    EXPECT_EQ(Dump(shifts, "ShiftForComponent"),
              "ShiftForComponent: (size=4)\n  [0]: 1\n  [1]: 2\n  [2]: 3\n  [3]: 4\n");
    // A byte prints as a number, not as a character.
    std::uint8_t b = 200;
    EXPECT_EQ(Dump(b, "B"), "B: 200\n");
    PropertyType pt = PropertyType_Text;
    EXPECT_EQ(Dump(pt, "Type"), "Type: Text\n");
    pt = static_cast<PropertyType>(0x1c);
    EXPECT_EQ(Dump(pt, "Type"), "Type: 1c\n");
}

// Eight megabytes of zeros hold two million null references, and each
// would cost a whole TrackGroup: the read refuses instead of allocating.
TEST(GR2Reader, ArraysOfReferencesStayWithinTheMemoryBudget) {
    ByteImage image;
    image.zeros(92);
    image.zeros(8u << 20);
    // 8 MiB / 4 = 2,097,152 references, so count and offset are both valid for the image and the
    // refusal has to come from the memory the objects would need.
    const std::uint32_t count = static_cast<std::uint32_t>((image.size() - 92) / 4);
    image.set32(68, count); // TrackGroups: count, offset
    image.set32(72, 92);
    FileStream s;
    s.OpenMemory(image.bytes.data(), image.size());
    FileInfo file;
    EXPECT_FALSE(ReadFileInfo(s, file));
    EXPECT_TRUE(file.TrackGroups.empty());

    // The same count of floats is plain data and reads.
    ByteImage floats;
    floats.i32(static_cast<std::int32_t>(count)), floats.u32(8);
    floats.zeros(std::size_t(count) * 4);
    GR2Array<float> values;
    ASSERT_TRUE(ReadAs(floats, values));
    EXPECT_EQ(values.size(), count);
}

// Twenty thousand references to one 100 KB string: read each time, that is
// two billion bytes; the read must give up once its budget is spent.
TEST(GR2Reader, RepeatedLongStringsStayWithinTheBudget) {
    const std::uint32_t refs = 20000;
    ByteImage image;
    image.i32(static_cast<std::int32_t>(refs)), image.u32(8);
    // The references end at 8 + 80,000, where the shared string starts. The image stays below 200
    // KB although its text, read out in full, would be two billion bytes.
    std::uint32_t stringAt = 8 + refs * 4;
    for (std::uint32_t i = 0; i < refs; ++i)
        image.u32(stringAt);
    image.str(std::string(100000, 'a'));
    GR2Array<Text> texts;
    EXPECT_FALSE(ReadAs(image, texts));

    // A few references to it read normally.
    ByteImage few;
    few.i32(3), few.u32(8);
    // Three references end at 8 + 12 = 20, which is the offset they all hold.
    for (int i = 0; i < 3; ++i)
        few.u32(20);
    few.str(std::string(100000, 'a'));
    ASSERT_TRUE(ReadAs(few, texts));
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[2].length(), 100000u);
}

// Ten thousand property lists that all name one list whose single property
// holds 100,000 integers: the reads stop once the budget is spent.
TEST(GR2Reader, RepeatedPropertyValuesStayWithinTheBudget) {
    const std::uint32_t lists = 10000, len = 100000;
    ByteImage image;
    image.i32(static_cast<std::int32_t>(lists)), image.u32(8);
    std::size_t first = image.size();
    image.zeros(std::size_t(lists) * 8); // the lists' (types, values) pairs
    // One record, its end marker and one block of values serve all the lists. Read in full they
    // would give 10,000 * 100,000 = one billion integers from an image of under 500 KB.
    std::uint32_t typesAt = static_cast<std::uint32_t>(image.size());
    image.i32(PropertyType_Int32);
    std::size_t nameAt = image.u32(0);
    image.u32(0), image.i32(static_cast<std::int32_t>(len)), image.zeros(16);
    image.zeros(32);
    image.set32(nameAt, static_cast<std::uint32_t>(image.str("many")));
    std::uint32_t valuesAt = static_cast<std::uint32_t>(image.size());
    image.zeros(std::size_t(len) * 4);
    for (std::uint32_t i = 0; i < lists; ++i) {
        image.set32(first + 8 * i, typesAt);
        image.set32(first + 8 * i + 4, valuesAt);
    }
    GR2Array<ExtendedData> all;
    EXPECT_FALSE(ReadAs(image, all));

    // One of them reads.
    ByteImage one = image;
    // Lowering the count to 1 leaves the other bytes as they were, so the list itself is well
    // formed and the repetition alone made the first read fail.
    one.set32(0, 1);
    ASSERT_TRUE(ReadAs(one, all));
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].size(), 1u);
    EXPECT_EQ(all[0][0].Value.words.size(), len);
}

// A failed read names its kind and the byte where it happened: a reference
// past the end, a reference cycle (too deep), sharing multiplied past the
// work budget, and an array of references past the memory budget.
TEST(GR2Reader, FailuresNameTheirKindAndPlace) {
    using tarnwick::ErrorKind;
    {
        ByteImage image;
        image.zeros(92);
        image.set32(0, 5000); // artInfo far beyond the end
        FileInfo file;
        FileStream s;
        s.OpenMemory(image.bytes.data(), image.size());
        const tarnwick::Error e = ReadFileInfo(s, file);
        EXPECT_EQ(e.Kind(), ErrorKind::Truncated) << e.Describe();
        // The place is the target that could not be read, not the slot at byte 0 that holds the
        // reference.
        EXPECT_EQ(e.Place().offset, 5000u) << e.Describe();
        EXPECT_FALSE(e.Place().field.empty()) << e.Describe();
    }
    {
        ByteImage image;
        image.zeros(92);
        image.zeros(8u << 20);
        image.set32(68, static_cast<std::uint32_t>((image.size() - 92) / 4)); // TrackGroups: count, offset
        image.set32(72, 92);
        FileInfo file;
        FileStream s;
        s.OpenMemory(image.bytes.data(), image.size());
        const tarnwick::Error e = ReadFileInfo(s, file);
        EXPECT_EQ(e.Kind(), ErrorKind::TooLarge) << e.Describe();
        EXPECT_EQ(e.Place().field, "TrackGroups") << e.Describe();
    }
    // A material whose map leads back to itself: the nesting limit.
    ByteImage loop;
    loop.u32(0);
    std::size_t m = loop.size();
    loop.u32(0), loop.i32(1);
    std::size_t mapsAt = loop.u32(0);
    loop.u32(0), loop.u32(0), loop.u32(0);
    loop.set32(mapsAt, static_cast<std::uint32_t>(loop.size()));
    loop.u32(0), loop.u32(static_cast<std::uint32_t>(m));
    FileStream s;
    s.OpenMemory(loop.bytes.data(), loop.size());
    s.Seek(0, static_cast<long>(m));
    granny_Material material;
    EXPECT_FALSE(ReadStruct(granny_Material::Fields(), s, &material));
    // ReadStruct is called directly here, so the kind and message are taken from the stream, which
    // keeps its last error.
    EXPECT_EQ(s.LastError().Kind(), ErrorKind::TooLarge) << s.LastError().Describe();
    EXPECT_NE(s.LastError().Message().find("nest deeper than"), std::string::npos) << s.LastError().Describe();
}

// The budget belongs to the stream being read: reading another stream
// inside one file's read is not charged to that file. (Three references to a
// 100 KB string cost more than a 92-byte file's whole budget.)
TEST(GR2Reader, EachStreamHasItsOwnBudget) {
    ByteImage tiny;
    tiny.zeros(92);
    FileStream outer;
    outer.OpenMemory(tiny.bytes.data(), tiny.size());
    // Makes the outer stream the one being read and stays in force to the end of the test, so the
    // inner read below happens in the middle of it.
    ReadScope scope(outer);
    ByteImage few;
    few.i32(3), few.u32(8);
    for (int i = 0; i < 3; ++i)
        few.u32(20);
    few.str(std::string(100000, 'a'));
    GR2Array<Text> texts;
    ASSERT_TRUE(ReadAs(few, texts));
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(outer.Budget()->work, 0u);
    FileInfo file;
    // The outer stream still has its whole budget and reads normally after the costly inner read.
    EXPECT_TRUE(ReadFileInfo(outer, file));
}
