// The Granny structures the reader knows, each with its field table (rows
// in read order, which is the member order of the raw file). The root of a
// file is FileInfo. Member names are Granny's own.
#pragma once

#include "granny/GR2Curves.h"
#include "granny/GR2Descriptors.h"

namespace NWN2 {

#define GR2_STRUCT_COMMON(Name)                                                                                        \
    static const FieldDesc* Fields();                                                                                  \
    static constexpr const char* TypeName = #Name;                                                                     \
    Name();

// The target of a property's RefInfo: the element kind of an array property.
struct PropRef {
    GR2_STRUCT_COMMON(PropRef)
    PropertyType Type = PropertyType_None;
    Text Name;
    std::array<std::int32_t, 14> Unk1{};
};

// The value a property holds; its form follows the property's Type and Len
// and is rebuilt each time the value is read.
struct PropertyValue {
    enum Form {
        None,
        TextArray,  // Len texts
        WordArray,  // Len 32-bit reals or integers
        TextList,   // array reference of texts
        RealList,   // array reference of reals
        IntList,    // array reference of integers
        SingleText, // one text
        SingleWord, // one 32-bit real or integer, held in place
    };
    Form form = None;
    std::vector<Text> texts;
    std::vector<std::uint32_t> words;
    GR2Array<Text> textList;
    GR2Array<float> realList;
    GR2Array<std::int32_t> intList;
    Text text;
    std::uint32_t word = 0;

    float real() const;
    std::int32_t integer() const;
};

// One record of a property type list.
struct Property {
    GR2_STRUCT_COMMON(Property)
    // Declaration order differs from read order: Type is read first.
    Text Name;
    PropertyType Type = PropertyType_None;
    PropertyValue Value;
    ValuePtr<NWN2::PropRef> RefInfo;
    std::int32_t Len = 0;
    std::int32_t Unk2 = 0;
    std::int32_t Unk3 = 0;
    std::int32_t Unk4 = 0;
    std::int32_t Unk5 = 0;

    // Makes Value fit Type and Len (the old storage is freed).
    void PrepareValue();
};

// A property list: a type list and a block of values.
struct ExtendedData : std::vector<Property> {};

template <>
class VTYPE<ExtendedData> : public TYPE {
public:
    bool read(FileStream& s, void* v) const override;
    bool write(FileStream&, const void*) const override { return true; }
    void dump(DumpWriter& w, const char* name, const void* v) const override;
    int size(FileStream&, const void*) const override { return 0; }
    int stored() const override { return 8; }
};

struct ArtToolInfo {
    GR2_STRUCT_COMMON(ArtToolInfo)
    Text FromArtToolName;
    std::int32_t ArtToolMajorRevision = 0;
    std::int32_t ArtToolMinorRevision = 0;
    float UnitsPerMeter = 0;
    Point3 Origin;
    RHMatrix3 Rotation;
};

struct ExporterInfo {
    GR2_STRUCT_COMMON(ExporterInfo)
    Text ExporterName;
    std::int32_t ExporterMajorRevision = 0;
    std::int32_t ExporterMinorRevision = 0;
    std::int32_t ExporterCustomization = 0;
    std::int32_t ExporterBuildNumber = 0;
};

struct granny_transform {
    GR2_STRUCT_COMMON(granny_transform)
    std::uint32_t Dimensions = 0;
    Point3 Origin;
    Quat Rotation; // identity
    RHMatrix3 Scale;
};

struct Layout {
    GR2_STRUCT_COMMON(Layout)
    std::int32_t BytesPerPixel = 0;
    std::array<std::int32_t, 4> ShiftForComponent{};
    std::array<std::int32_t, 4> BitsForComponent{};
};

struct MIPLevels {
    GR2_STRUCT_COMMON(MIPLevels)
    std::int32_t Stride = 0;
    GR2Array<std::uint8_t> PixelBytes;
};

struct Image {
    GR2_STRUCT_COMMON(Image)
    NWN2::MIPLevels MIPLevels;
};

struct Texture {
    GR2_STRUCT_COMMON(Texture)
    Text FromFileName;
    std::int32_t TextureType = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t Encoding = 0;
    std::int32_t SubFormat = 0;
    NWN2::Layout Layout;
    Image Images;
    NWN2::ExtendedData ExtendedData;
};

struct granny_Material;

struct granny_Map {
    GR2_STRUCT_COMMON(granny_Map)
    Text Usage;
    ValuePtr<granny_Material> Map;
};

struct granny_Material {
    GR2_STRUCT_COMMON(granny_Material)
    Text Name;
    GR2Array<granny_Map> Maps;
    ValuePtr<NWN2::Texture> Texture;
    NWN2::ExtendedData ExtendedData;
};

struct Bone {
    GR2_STRUCT_COMMON(Bone)
    // Declaration order differs from read order: Unk1 is read before
    // ExtendedData.
    Text Name;
    std::int32_t ParentIndex = 0; // negative: no parent
    granny_transform Transform;
    RHMatrix4 InverseWorldTransform;
    float LODError = 0;
    NWN2::ExtendedData ExtendedData;
    std::int32_t Unk1 = 0;
};

struct Skeleton {
    GR2_STRUCT_COMMON(Skeleton)
    Text Name;
    GR2Array<Bone> Bones;
};

// Structures whose members the reader does not need: only their
// references are read.
struct VertexData {
    GR2_STRUCT_COMMON(VertexData)
};
struct TriTopology {
    GR2_STRUCT_COMMON(TriTopology)
};
struct Mesh {
    GR2_STRUCT_COMMON(Mesh)
};
struct Model {
    GR2_STRUCT_COMMON(Model)
};

struct TransformTrack {
    GR2_STRUCT_COMMON(TransformTrack)
    Text Name; // the bone's name
    std::int32_t PosFlags = 0;
    ValuePtr<CurveData> PositionCurve;
    std::int32_t RotFlags = 0;
    ValuePtr<CurveData> OrientationCurve;
    std::int32_t SclFlags = 0;
    ValuePtr<CurveData> ScaleShearCurve;
};

struct TrackGroup {
    GR2_STRUCT_COMMON(TrackGroup)
    Text Name;
    GR2Array<Point3> VectorTracks;
    GR2Array<TransformTrack> TransformTracks;
    GR2Array<float> TransformLODErrors;
    GR2Array<Text> TextTracks;
    granny_transform InitialPlacement;
    std::int32_t AccumulationFlags = 0;
    Point3 LoopTranslation;
    RawPointer PeriodLoop;
    RawPointer RootMotion;
    NWN2::ExtendedData ExtendedData;
};

struct Animation {
    GR2_STRUCT_COMMON(Animation)
    Text Name;
    float Duration = 0;
    float TimeStep = 0;
    float Oversampling = 0;
    GR2Array<ValuePtr<TrackGroup>> TrackGroups;
};

// The root of a file. It has no dump of its own.
struct FileInfo {
    GR2_STRUCT_COMMON(FileInfo)
    ValuePtr<ArtToolInfo> artInfo;
    ValuePtr<ExporterInfo> expInfo;
    Text FromFileName;
    GR2Array<ValuePtr<Texture>> Textures;
    GR2Array<ValuePtr<granny_Material>> Materials;
    GR2Array<ValuePtr<Skeleton>> Skeletons;
    GR2Array<ValuePtr<VertexData>> VertexDatas;
    GR2Array<ValuePtr<TriTopology>> TriTopologies;
    GR2Array<ValuePtr<Mesh>> Meshes;
    GR2Array<ValuePtr<Model>> Models;
    GR2Array<ValuePtr<TrackGroup>> TrackGroups;
    GR2Array<ValuePtr<Animation>> Animations;
    NWN2::ExtendedData ExtendedData;
};

#undef GR2_STRUCT_COMMON

// Reads a whole file's tree from a raw image, from the stream's current
// position (offset 0 right after opening). Fails when any part failed
// (Truncated, CountTooLarge, TooLarge past the limits of GR2Limits.h, ...),
// naming the byte offset and the member being read; what was read stays in
// `file`.
tarnwick::Error ReadFileInfo(FileStream& s, FileInfo& file);

// What a read of a file builds.
enum class GR2ReadMode {
    Full,
    // Everything but the animation curves' data: names (animations, track
    // groups, tracks, skeletons, bones), skeletons whole, and of each curve
    // its format alone (a curve of a format with a class here is an empty
    // CurveData, one without keeps its format in unknownFormat). Enough to
    // tell which skeleton a file's animations need, at a fraction of the
    // work of building their keys.
    Names,
};
tarnwick::Error ReadFileInfo(FileStream& s, FileInfo& file, GR2ReadMode mode);

// Reads and dumps one structure through its table (S of this header).
template <typename S>
bool ReadGR2(FileStream& s, S& value) {
    return ReadStruct(S::Fields(), s, &value);
}
template <typename S>
void DumpGR2(DumpWriter& w, const char* label, const S& value) {
    DumpStruct(S::Fields(), S::TypeName, w, label, &value);
}

// Prints every member of the root (skeletons, animations and the rest)
// through their dumps.
void DumpFileInfo(DumpWriter& w, const FileInfo& file);

} // namespace NWN2
