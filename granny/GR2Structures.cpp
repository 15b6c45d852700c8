// Field tables of the Granny structures, the property list reader and its
// dump, and the root read.
#include "granny/GR2Structures.h"

#include <cstring>

namespace NWN2 {

// Supplies the field tables through which the structures of a raw file are read, defaulted and
// dumped, and the code that runs a whole read from the root. Each structure's Fields() builds its
// table once, on first use, and the constructor passes the same table to DefaultStruct, so a
// member without a row gets neither a table default nor a read. ReadFileInfo walks the root's
// table, whose row descriptors pull in the rest of the tree. Property lists need their own reader,
// because the types of their values are known only once their type records have been read.
#define GR2_TABLE(Class, ...)                                                                                          \
    const FieldDesc* Class::Fields() {                                                                                 \
        using S = Class;                                                                                               \
        static const FieldTable table{__VA_ARGS__};                                                                    \
        return table.first();                                                                                          \
    }                                                                                                                  \
    Class::Class() { DefaultStruct(Fields(), this); }

// A table without rows makes a read of the structure consume nothing. Fields() still returns a
// valid pointer, which relies on FieldTable supplying the null-name row that ends a walk.
#define GR2_EMPTY_TABLE(Class)                                                                                         \
    const FieldDesc* Class::Fields() {                                                                                 \
        static const FieldTable table{};                                                                               \
        return table.first();                                                                                          \
    }                                                                                                                  \
    Class::Class() {}

// Row order decides which bytes a member receives, while the offset in each row decides where they
// land. A row dropped or moved therefore shifts the members after it in the file, even though the
// struct still compiles.
GR2_TABLE(FileInfo, GR2_ROW(S, artInfo), GR2_ROW(S, expInfo), GR2_ROW(S, FromFileName), GR2_ROW(S, Textures),
          GR2_ROW(S, Materials), GR2_ROW(S, Skeletons), GR2_ROW(S, VertexDatas), GR2_ROW(S, TriTopologies),
          GR2_ROW(S, Meshes), GR2_ROW(S, Models), GR2_ROW(S, TrackGroups), GR2_ROW(S, Animations),
          GR2_ROW(S, ExtendedData))
GR2_TABLE(ArtToolInfo, GR2_ROW(S, FromArtToolName), GR2_ROW(S, ArtToolMajorRevision), GR2_ROW(S, ArtToolMinorRevision),
          GR2_ROW(S, UnitsPerMeter), GR2_ROW(S, Origin), GR2_ROW(S, Rotation))
GR2_TABLE(ExporterInfo, GR2_ROW(S, ExporterName), GR2_ROW(S, ExporterMajorRevision), GR2_ROW(S, ExporterMinorRevision),
          GR2_ROW(S, ExporterCustomization), GR2_ROW(S, ExporterBuildNumber))
GR2_TABLE(granny_transform, GR2_ROW(S, Dimensions), GR2_ROW(S, Origin), GR2_ROW(S, Rotation), GR2_ROW(S, Scale))
GR2_TABLE(Texture, GR2_ROW(S, FromFileName), GR2_ROW(S, TextureType), GR2_ROW(S, Width), GR2_ROW(S, Height),
          GR2_ROW(S, Encoding), GR2_ROW(S, SubFormat), GR2_ROW(S, Layout), GR2_ROW(S, Images), GR2_ROW(S, ExtendedData))
GR2_TABLE(Layout, GR2_ROW(S, BytesPerPixel), GR2_ROW(S, ShiftForComponent), GR2_ROW(S, BitsForComponent))
GR2_TABLE(Image, GR2_ROW(S, MIPLevels))
GR2_TABLE(MIPLevels, GR2_ROW(S, Stride), GR2_ROW(S, PixelBytes))
GR2_TABLE(granny_Material, GR2_ROW(S, Name), GR2_ROW(S, Maps), GR2_ROW(S, Texture), GR2_ROW(S, ExtendedData))
GR2_TABLE(granny_Map, GR2_ROW(S, Usage), GR2_ROW(S, Map))
GR2_TABLE(Skeleton, GR2_ROW(S, Name), GR2_ROW(S, Bones))
GR2_TABLE(Bone, GR2_ROW(S, Name), GR2_ROW(S, ParentIndex), GR2_ROW(S, Transform), GR2_ROW(S, InverseWorldTransform),
          GR2_ROW(S, LODError), GR2_ROW(S, Unk1), GR2_ROW(S, ExtendedData))
GR2_EMPTY_TABLE(VertexData)
GR2_EMPTY_TABLE(TriTopology)
GR2_EMPTY_TABLE(Mesh)
GR2_EMPTY_TABLE(Model)
GR2_TABLE(Animation, GR2_ROW(S, Name), GR2_ROW(S, Duration), GR2_ROW(S, TimeStep), GR2_ROW(S, Oversampling),
          GR2_ROW(S, TrackGroups))
GR2_TABLE(TrackGroup, GR2_ROW(S, Name), GR2_ROW(S, VectorTracks), GR2_ROW(S, TransformTracks),
          GR2_ROW(S, TransformLODErrors), GR2_ROW(S, TextTracks), GR2_ROW(S, InitialPlacement),
          GR2_ROW(S, AccumulationFlags), GR2_ROW(S, LoopTranslation), GR2_ROW(S, PeriodLoop), GR2_ROW(S, RootMotion),
          GR2_ROW(S, ExtendedData))
GR2_TABLE(TransformTrack, GR2_ROW(S, Name), GR2_ROW(S, PosFlags), GR2_ROW(S, PositionCurve), GR2_ROW(S, RotFlags),
          GR2_ROW(S, OrientationCurve), GR2_ROW(S, SclFlags), GR2_ROW(S, ScaleShearCurve))
GR2_TABLE(Property, GR2_ROW_DEFAULT0(S, Type), GR2_ROW(S, Name), GR2_ROW(S, RefInfo), GR2_ROW_DEFAULT0(S, Len),
          GR2_ROW_DEFAULT0(S, Unk2), GR2_ROW_DEFAULT0(S, Unk3), GR2_ROW_DEFAULT0(S, Unk4), GR2_ROW_DEFAULT0(S, Unk5))
GR2_TABLE(PropRef, GR2_ROW_DEFAULT0(S, Type), GR2_ROW(S, Name), GR2_ROW(S, Unk1))

#undef GR2_TABLE
#undef GR2_EMPTY_TABLE

// ---------------------------------------------------------------------------
// Property values

float PropertyValue::real() const {
    // The word keeps the raw bits of the file, so they are copied rather than converted:
    // 0x3F800000 gives 1.0. Copying also avoids reading an integer object through a float pointer,
    // which the language leaves undefined.
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Same bits seen as signed: 0xFFFFFFFF gives -1.
std::int32_t PropertyValue::integer() const { return static_cast<std::int32_t>(word); }

void Property::PrepareValue() {
    // Starting from a fresh value drops what an earlier read stored, so only the member chosen by
    // form can hold data afterwards.
    Value = PropertyValue{};
    // A non-zero Len means the elements lie in the value block itself: Type 8 with Len 3 becomes
    // TextArray, three texts in a row. Other types with a Len keep the form None.
    if (Len != 0) {
        if (Type == PropertyType_Text)
            Value.form = PropertyValue::TextArray;
        else if (Type == PropertyType_Real32 || Type == PropertyType_Int32)
            Value.form = PropertyValue::WordArray;
        return;
    }
    switch (Type) {
    case PropertyType_ArrayReference:
        // The record's own type says only that there is an array; the element kind comes from the
        // RefInfo target. A null RefInfo counts as PropertyType_None and leaves the form None.
        switch (RefInfo ? RefInfo->Type : PropertyType_None) {
        case PropertyType_Text:
            Value.form = PropertyValue::TextList;
            break;
        case PropertyType_Real32:
            Value.form = PropertyValue::RealList;
            break;
        case PropertyType_Int32:
            Value.form = PropertyValue::IntList;
            break;
        default:
            break;
        }
        break;
    case PropertyType_Text:
        Value.form = PropertyValue::SingleText;
        break;
    case PropertyType_Real32:
    case PropertyType_Int32:
        Value.form = PropertyValue::SingleWord;
        break;
    default:
        break;
    }
}

namespace {

// Reads one property's value from the current position; a kind that holds
// nothing reads nothing.
bool ReadPropertyValue(FileStream& s, Property& p) {
    p.PrepareValue();
    PropertyValue& v = p.Value;
    static const VTYPE<Text> text;
    switch (v.form) {
    case PropertyValue::TextArray:
    case PropertyValue::WordArray: {
        // Len comes from the file, so it is checked before it sizes anything. Negative values are
        // refused before the cast to unsigned could turn them into huge counts, and each element
        // must have its 4 bytes in the stream.
        if (p.Len < 0 || !s.CanHold(static_cast<std::uint64_t>(p.Len), 4))
            return false;
        std::size_t n = static_cast<std::size_t>(p.Len);
        // The memory charged is that of the elements in memory, not in the file. For example, 1000
        // words cost 1000 units and 4000 bytes, while 1000 texts cost 1000 times sizeof(Text).
        if (!ChargeRead(s, n, n * (v.form == PropertyValue::TextArray ? sizeof(Text) : 4)))
            return false; // the same long value block read over and over
        if (v.form == PropertyValue::TextArray) {
            v.texts.resize(n);
            for (auto& t : v.texts)
                if (!text.read(s, &t))
                    return false;
        } else {
            v.words.resize(n);
            for (auto& w : v.words)
                if (!s.Get(w))
                    return false;
        }
        return true;
    }
    case PropertyValue::TextList:
        return VTYPE<GR2Array<Text>>().read(s, &v.textList);
    case PropertyValue::RealList:
        return VTYPE<GR2Array<float>>().read(s, &v.realList);
    case PropertyValue::IntList:
        return VTYPE<GR2Array<std::int32_t>>().read(s, &v.intList);
    case PropertyValue::SingleText:
        return text.read(s, &v.text);
    case PropertyValue::SingleWord:
        return s.Get(v.word);
    case PropertyValue::None:
        return true;
    }
    return true;
}

} // namespace

bool VTYPE<ExtendedData>::read(FileStream& s, void* v) const {
    auto& list = *static_cast<ExtendedData*>(v);
    std::uint32_t typeOffset = 0, valueOffset = 0;
    bool ok = s.Get(typeOffset);
    if (ok)
        ok = s.Get(valueOffset);
    // Both offsets are consumed before this test, so the stream already stands behind the 8-byte
    // member. A zero type offset means an empty list, and the value offset is then ignored.
    if (typeOffset == 0)
        return true;
    if (!ok)
        return false;
    // Held until the whole list is read, so that references followed from inside it count as
    // nested below it.
    ReadGuard guard(s);
    if (!guard)
        return false;
    // AtOffset puts the stream back behind the two offsets whatever happens inside, which lets the
    // owning structure go on with its next member.
    return AtOffset(s, typeOffset, [&] {
        for (;;) {
            // Peeks at the record's Type, which is zero in the record that ends the list. Because
            // first starts at zero, got is needed to tell that record from a failed read.
            std::uint32_t first = 0;
            bool got = s.Get(first);
            if (first == 0) {
                s.Seek(1, 28);
                if (!got)
                    return false;
                break;
            }
            // Steps back over the peeked word, since Type is the first row of Property's table and
            // ReadStruct has to read it again.
            s.Seek(1, -4);
            Property p;
            if (!ReadStruct(Property::Fields(), s, &p))
                return false;
            // A record without a name also ends the list and is not added to it.
            if (p.Type == 0 || p.Name.empty())
                break;
            // Charges each record to the work budget, so a long type list cannot run unbounded.
            // The guard ends with the iteration, so records add work but no lasting nesting depth.
            ReadGuard one(s);
            if (!one)
                return false;
            list.push_back(std::move(p));
        }
        // Values have no offsets of their own: they follow one another in record order. An Int32
        // with Len 0 followed by a Real32 with Len 3 puts the second value at valueOffset + 4 and
        // the next one at + 16. All types must therefore be known first, and the loop must keep
        // the list's order.
        if (s.Seek(0, static_cast<long>(valueOffset)) != 0)
            return false;
        for (auto& p : list)
            if (!ReadPropertyValue(s, p))
                return false;
        return true;
    });
}

void VTYPE<ExtendedData>::dump(DumpWriter& w, const char* name, const void* v) const {
    const auto& list = *static_cast<const ExtendedData*>(v);
    w.WriteIndent();
    w.Printf("%s: %s\n", "Properties", name);
    DumpIndent in(w);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Property& p = list[i];
        char label[32];
        std::snprintf(label, sizeof label, "[%zu]", i);
        DumpStruct(Property::Fields(), "Property", w, label, &p);
        DumpIndent deeper(w);
        const PropertyValue& value = p.Value;
        // Value has no row in Property's table, so DumpStruct does not print it. The branches
        // choose by Len and Type, as PrepareValue does, and so reach the member that was filled.
        if (p.Len != 0) {
            w.WriteIndent();
            w.Write("Value:");
            if (p.Type == PropertyType_Text)
                for (const auto& t : value.texts)
                    w.Printf(" \"%s\"", t.c_str());
            else if (p.Type == PropertyType_Real32)
                for (auto word : value.words) {
                    float f;
                    std::memcpy(&f, &word, 4);
                    w.Printf(" %f", double(f));
                }
            else if (p.Type == PropertyType_Int32)
                for (auto word : value.words)
                    w.Printf(" %d", static_cast<int>(static_cast<std::int32_t>(word)));
            w.Write("\n");
        } else if (p.Type == PropertyType_Text) {
            DumpText(w, "Value", value.text.c_str());
        } else if (p.Type == PropertyType_Real32) {
            DumpText(w, "Value", FormatStdText("%g", double(value.real())).c_str());
        } else if (p.Type == PropertyType_Int32) {
            DumpText(w, "Value", FormatStdText("%d", static_cast<int>(value.integer())).c_str());
        }
    }
}

// ---------------------------------------------------------------------------
// The root

tarnwick::Error ReadFileInfo(FileStream& s, FileInfo& file) { return ReadFileInfo(s, file, GR2ReadMode::Full); }

tarnwick::Error ReadFileInfo(FileStream& s, FileInfo& file, GR2ReadMode mode) {
    // Clears any error left by earlier use of the stream, which would otherwise be reported below
    // as the cause of this failure.
    s.ClearError();
    ReadScope scope(s);
    // The scope's budget carries the mode to every reference reader.
    ReadBudget* budget = s.Budget();
    // An enclosing ReadScope on the same stream shares its budget with this one, so the flag may
    // belong to an outer read and has to be put back.
    const bool outlined = budget->outline;
    budget->outline = mode == GR2ReadMode::Names;
    // Declared after scope and therefore destroyed before it, while the budget it writes to still
    // exists. It runs on both the success and the failure return.
    struct Restore {
        ReadBudget* b;
        bool was;
        ~Restore() { b->outline = was; }
    } restore{budget, outlined};
    if (ReadStruct(FileInfo::Fields(), s, &file))
        return {};
    // A read can return false without an error recorded on the stream; the caller still gets a
    // failed result then. The offset is where the stream stands after AtOffset has gone back
    // through the references, so it may lie in a referring structure rather than at the bad bytes.
    tarnwick::Error e = s.LastError().Failed() ? s.LastError()
                                               : tarnwick::Error(tarnwick::ErrorKind::BadValue,
                                                                 "a structure of the file could not be read",
                                                                 {.offset = static_cast<std::uint64_t>(s.Tell())});
    if (!s.Name().empty())
        e.InFile(s.Name());
    return e;
}

void DumpFileInfo(DumpWriter& w, const FileInfo& file) {
    // Stops at the row with the null name. Offsets are in bytes, hence the char pointer for the
    // member's address.
    for (const FieldDesc* r = FileInfo::Fields(); r->name; ++r)
        r->type->dump(w, r->label, reinterpret_cast<const char*>(&file) + r->offset);
}

} // namespace NWN2
