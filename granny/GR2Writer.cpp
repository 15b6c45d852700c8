// The Granny 2 writer: the game's type definitions as static tables, a
// builder that lays objects, strings and types out in sections with their
// pointer fixups, and the container around them.
#include "granny/GR2Writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

namespace NWN2 {
namespace {

using tarnwick::Error;
using tarnwick::ErrorKind;
using tarnwick::ErrorPlace;

// ---- the game's type definitions

// Member kinds of a type definition.
enum MemberKind : std::uint32_t {
    // The inline member has no pointer: the bytes of the type it names lie in the object itself. A
    // transform track holds three inline curves of 8 bytes each, at offsets 4, 12 and 20.
    kInline = 1,
    // A reference takes 4 bytes, one pointer slot. A slot that gets no fixup keeps its zero bytes
    // and reads as null.
    kReference = 2,
    // The count comes first, then a pointer to elements laid end to end, 8 bytes in all. Bones are
    // stored this way, 156 bytes apart.
    kReferenceToArray = 3,
    // Also a count and a pointer, but the pointer leads to a list of 4-byte pointers, one for each
    // object. ReferenceArray writes this form.
    kArrayOfReferences = 4,
    // Two pointer slots, the type definition first and the object second, so that a reader learns
    // the layout from the file. WriteCurve fills such a pair for each curve.
    kVariantReference = 5,
    kReferenceToVariantArray = 7,
    kString = 8,
    // A transform takes 68 bytes: the flags, 3 position floats, 4 orientation floats and 9
    // scale-shear floats. WriteTransform writes them in that order.
    kTransform = 9,
    kReal32 = 10,
    kUInt8 = 12,
    kInt16 = 15,
    kUInt16 = 16,
    kInt32 = 19,
};

// Declared ahead because a member points at a type while a type holds members.
struct TypeDef;
// One member of a type. Builder::Type turns it into a 32-byte record with the kind at 0, the name
// pointer at 4, the type pointer at 8 and the width at 12; the other 16 bytes stay zero.
struct MemberDef {
    std::uint32_t kind;
    const char* name;
    const TypeDef* type; // the referenced type, or null
    std::int32_t width;  // array width, 0 for one value
};
// A type is known by its address: Builder keys the types it has laid out on the TypeDef pointer,
// so a copy of a definition would be laid out a second time.
struct TypeDef {
    std::vector<MemberDef> members;
};

// Every type the game's creature files define, with their names, kinds and
// order, sharing the element types as those files do.
struct GameTypes {
    TypeDef fileInfo, artToolInfo, exporterInfo, texture, layout, image, mipLevel, uint8, material, map, skeleton, bone,
        lightInfo, cameraInfo, vertexData, string, vertexAnnotationSet, int32, triTopology, triGroup, int16,
        triAnnotationSet, mesh, morphTarget, materialBinding, boneBinding, model, meshBinding, trackGroup, vectorTrack,
        curve, transformTrack, real32, textTrack, textTrackEntry, periodicLoop, animation;
    // Curves: the header every format starts with and the formats written.
    TypeDef curveHeader, daIdentity, d3Constant32f, d4Constant32f, daK32fC32f;

    // The members point at sibling fields of this same object, so a copy of GameTypes would still
    // refer to the one it was copied from. The order of members sets the byte offsets of each
    // type, and the writing functions below use those offsets as plain numbers. Adding, moving or
    // resizing a member means changing both places.
    GameTypes() {
        // With 4 bytes for a reference or string and 8 for an array or variant, Skeletons falls at
        // 28, Models at 60, TrackGroups at 68 and Animations at 76, and the object takes 92 bytes.
        // WriteObjects relies on these numbers.
        fileInfo.members = {{kReference, "ArtToolInfo", &artToolInfo, 0},
                            {kReference, "ExporterInfo", &exporterInfo, 0},
                            {kString, "FromFileName", nullptr, 0},
                            {kArrayOfReferences, "Textures", &texture, 0},
                            {kArrayOfReferences, "Materials", &material, 0},
                            {kArrayOfReferences, "Skeletons", &skeleton, 0},
                            {kArrayOfReferences, "VertexDatas", &vertexData, 0},
                            {kArrayOfReferences, "TriTopologies", &triTopology, 0},
                            {kArrayOfReferences, "Meshes", &mesh, 0},
                            {kArrayOfReferences, "Models", &model, 0},
                            {kArrayOfReferences, "TrackGroups", &trackGroup, 0},
                            {kArrayOfReferences, "Animations", &animation, 0},
                            {kVariantReference, "ExtendedData", nullptr, 0}};
        artToolInfo.members = {{kString, "FromArtToolName", nullptr, 0},
                               {kInt32, "ArtToolMajorRevision", nullptr, 0},
                               {kInt32, "ArtToolMinorRevision", nullptr, 0},
                               {kReal32, "UnitsPerMeter", nullptr, 0},
                               {kReal32, "Origin", nullptr, 3},
                               {kReal32, "RightVector", nullptr, 3},
                               {kReal32, "UpVector", nullptr, 3},
                               {kReal32, "BackVector", nullptr, 3}};
        exporterInfo.members = {{kString, "ExporterName", nullptr, 0},
                                {kInt32, "ExporterMajorRevision", nullptr, 0},
                                {kInt32, "ExporterMinorRevision", nullptr, 0},
                                {kInt32, "ExporterCustomization", nullptr, 0},
                                {kInt32, "ExporterBuildNumber", nullptr, 0}};
        texture.members = {{kString, "FromFileName", nullptr, 0},
                           {kInt32, "TextureType", nullptr, 0},
                           {kInt32, "Width", nullptr, 0},
                           {kInt32, "Height", nullptr, 0},
                           {kInt32, "Encoding", nullptr, 0},
                           {kInt32, "SubFormat", nullptr, 0},
                           {kInline, "Layout", &layout, 0},
                           {kReferenceToArray, "Images", &image, 0},
                           {kVariantReference, "ExtendedData", nullptr, 0}};
        layout.members = {{kInt32, "BytesPerPixel", nullptr, 0},
                          {kInt32, "ShiftForComponent", nullptr, 4},
                          {kInt32, "BitsForComponent", nullptr, 4}};
        image.members = {{kReferenceToArray, "MIPLevels", &mipLevel, 0}};
        mipLevel.members = {{kInt32, "Stride", nullptr, 0}, {kReferenceToArray, "Pixels", &uint8, 0}};
        uint8.members = {{kUInt8, "UInt8", nullptr, 0}};
        // A material lists maps and a map refers back to a material, so the type graph has a
        // cycle. Builder::Type has to record a type before it follows the type's members, or this
        // pair would recurse without end.
        material.members = {{kString, "Name", nullptr, 0},
                            {kReferenceToArray, "Maps", &map, 0},
                            {kReference, "Texture", &texture, 0},
                            {kVariantReference, "ExtendedData", nullptr, 0}};
        map.members = {{kString, "Usage", nullptr, 0}, {kReference, "Map", &material, 0}};
        skeleton.members = {{kString, "Name", nullptr, 0}, {kReferenceToArray, "Bones", &bone, 0}};
        // Offsets within a bone: name 0, parent 4, transform 8, inverse world matrix 76 (8 + 68),
        // the two info references 140 and 144, extended data 148. The sum, 156 bytes, is the
        // stride WriteObjects uses.
        bone.members = {{kString, "Name", nullptr, 0},
                        {kInt32, "ParentIndex", nullptr, 0},
                        {kTransform, "Transform", nullptr, 0},
                        {kReal32, "InverseWorldTransform", nullptr, 16},
                        {kReference, "LightInfo", &lightInfo, 0},
                        {kReference, "CameraInfo", &cameraInfo, 0},
                        {kVariantReference, "ExtendedData", nullptr, 0}};
        lightInfo.members = {{kVariantReference, "ExtendedData", nullptr, 0}};
        cameraInfo.members = {{kVariantReference, "ExtendedData", nullptr, 0}};
        vertexData.members = {{kReferenceToVariantArray, "Vertices", nullptr, 0},
                              {kReferenceToArray, "VertexComponentNames", &string, 0},
                              {kReferenceToArray, "VertexAnnotationSets", &vertexAnnotationSet, 0}};
        string.members = {{kString, "String", nullptr, 0}};
        vertexAnnotationSet.members = {{kString, "Name", nullptr, 0},
                                       {kReferenceToVariantArray, "VertexAnnotations", nullptr, 0},
                                       {kInt32, "IndicesMapFromVertexToAnnotation", nullptr, 0},
                                       {kReferenceToArray, "VertexAnnotationIndices", &int32, 0}};
        int32.members = {{kInt32, "Int32", nullptr, 0}};
        triTopology.members = {{kReferenceToArray, "Groups", &triGroup, 0},
                               {kReferenceToArray, "Indices", &int32, 0},
                               {kReferenceToArray, "Indices16", &int16, 0},
                               {kReferenceToArray, "VertexToVertexMap", &int32, 0},
                               {kReferenceToArray, "VertexToTriangleMap", &int32, 0},
                               {kReferenceToArray, "SideToNeighborMap", &int32, 0},
                               {kReferenceToArray, "BonesForTriangle", &int32, 0},
                               {kReferenceToArray, "TriangleToBoneIndices", &int32, 0},
                               {kReferenceToArray, "TriAnnotationSets", &triAnnotationSet, 0}};
        triGroup.members = {
            {kInt32, "MaterialIndex", nullptr, 0}, {kInt32, "TriFirst", nullptr, 0}, {kInt32, "TriCount", nullptr, 0}};
        int16.members = {{kInt16, "Int16", nullptr, 0}};
        triAnnotationSet.members = {{kString, "Name", nullptr, 0},
                                    {kReferenceToVariantArray, "TriAnnotations", nullptr, 0},
                                    {kInt32, "IndicesMapFromTriToAnnotation", nullptr, 0},
                                    {kReferenceToArray, "TriAnnotationIndices", &int32, 0}};
        mesh.members = {{kString, "Name", nullptr, 0},
                        {kReference, "PrimaryVertexData", &vertexData, 0},
                        {kReferenceToArray, "MorphTargets", &morphTarget, 0},
                        {kReference, "PrimaryTopology", &triTopology, 0},
                        {kReferenceToArray, "MaterialBindings", &materialBinding, 0},
                        {kReferenceToArray, "BoneBindings", &boneBinding, 0},
                        {kVariantReference, "ExtendedData", nullptr, 0}};
        morphTarget.members = {{kString, "ScalarName", nullptr, 0}, {kReference, "VertexData", &vertexData, 0}};
        materialBinding.members = {{kReference, "Material", &material, 0}};
        boneBinding.members = {{kString, "BoneName", nullptr, 0},
                               {kReal32, "OBBMin", nullptr, 3},
                               {kReal32, "OBBMax", nullptr, 3},
                               {kReferenceToArray, "TriangleIndices", &int32, 0}};
        model.members = {{kString, "Name", nullptr, 0},
                         {kReference, "Skeleton", &skeleton, 0},
                         {kTransform, "InitialPlacement", nullptr, 0},
                         {kReferenceToArray, "MeshBindings", &meshBinding, 0}};
        meshBinding.members = {{kReference, "Mesh", &mesh, 0}};
        // InitialPlacement starts at 36, after the name and four 8-byte arrays (4 + 4 * 8).
        // AccumulationFlags follows the 68-byte transform at 104, and the whole object takes 136
        // bytes.
        trackGroup.members = {{kString, "Name", nullptr, 0},
                              {kReferenceToArray, "VectorTracks", &vectorTrack, 0},
                              {kReferenceToArray, "TransformTracks", &transformTrack, 0},
                              {kReferenceToArray, "TransformLODErrors", &real32, 0},
                              {kReferenceToArray, "TextTracks", &textTrack, 0},
                              {kTransform, "InitialPlacement", nullptr, 0},
                              {kInt32, "AccumulationFlags", nullptr, 0},
                              {kReal32, "LoopTranslation", nullptr, 3},
                              {kReference, "PeriodicLoop", &periodicLoop, 0},
                              {kReference, "RootMotion", &transformTrack, 0},
                              {kVariantReference, "ExtendedData", nullptr, 0}};
        vectorTrack.members = {
            {kString, "Name", nullptr, 0}, {kInt32, "Dimension", nullptr, 0}, {kInline, "ValueCurve", &curve, 0}};
        curve.members = {{kVariantReference, "CurveData", nullptr, 0}};
        // The name takes 4 bytes and each inline curve is one 8-byte variant, which makes 4 + 3 *
        // 8 = 28 bytes a track.
        transformTrack.members = {{kString, "Name", nullptr, 0},
                                  {kInline, "PositionCurve", &curve, 0},
                                  {kInline, "OrientationCurve", &curve, 0},
                                  {kInline, "ScaleShearCurve", &curve, 0}};
        real32.members = {{kReal32, "Real32", nullptr, 0}};
        textTrack.members = {{kString, "Name", nullptr, 0}, {kReferenceToArray, "Entries", &textTrackEntry, 0}};
        textTrackEntry.members = {{kReal32, "TimeStamp", nullptr, 0}, {kString, "Text", nullptr, 0}};
        periodicLoop.members = {{kReal32, "Radius", nullptr, 0}, {kReal32, "dAngle", nullptr, 0},
                                {kReal32, "dZ", nullptr, 0},     {kReal32, "BasisX", nullptr, 3},
                                {kReal32, "BasisY", nullptr, 3}, {kReal32, "Axis", nullptr, 3}};
        animation.members = {{kString, "Name", nullptr, 0},
                             {kReal32, "Duration", nullptr, 0},
                             {kReal32, "TimeStep", nullptr, 0},
                             {kReal32, "Oversampling", nullptr, 0},
                             {kArrayOfReferences, "TrackGroups", &trackGroup, 0}};

        // These two bytes open each curve object. A 16-bit member follows them in each of the
        // formats below, so the data after it starts at offset 4.
        curveHeader.members = {{kUInt8, "Format", nullptr, 0}, {kUInt8, "Degree", nullptr, 0}};
        daIdentity.members = {{kInline, "CurveDataHeader_DaIdentity", &curveHeader, 0},
                              {kInt16, "Dimension", nullptr, 0}};
        d3Constant32f.members = {{kInline, "CurveDataHeader_D3Constant32f", &curveHeader, 0},
                                 {kInt16, "Padding", nullptr, 0},
                                 {kReal32, "Controls", nullptr, 3}};
        d4Constant32f.members = {{kInline, "CurveDataHeader_D4Constant32f", &curveHeader, 0},
                                 {kInt16, "Padding", nullptr, 0},
                                 {kReal32, "Controls", nullptr, 4}};
        // The object is 20 bytes: 4 for the header and padding, then a count and pointer for the
        // knots at 4 and for the controls at 12. The dimension is not stored; it follows from the
        // number of controls divided by the number of knots.
        daK32fC32f.members = {{kInline, "CurveDataHeader_DaK32fC32f", &curveHeader, 0},
                              {kInt16, "Padding", nullptr, 0},
                              {kReferenceToArray, "Knots", &real32, 0},
                              {kReferenceToArray, "Controls", &real32, 0}};
    }
};

// The one shared instance, built on first use. Builders look types up by address, so definitions
// have to be taken from here.
const GameTypes& Types() {
    static const GameTypes types;
    return types;
}

// Curve formats, as the first byte of a curve header says them.
constexpr std::uint8_t kFormatDaK32fC32f = 1;
constexpr std::uint8_t kFormatDaIdentity = 2;
constexpr std::uint8_t kFormatD3Constant32f = 4;
constexpr std::uint8_t kFormatD4Constant32f = 5;

// ---- layout

constexpr std::uint32_t kSectionCount = 8;
// Objects, curve data and strings go into this section and type definitions into the one below.
// The other six are still written, with a header each and no data.
constexpr std::uint32_t kObjectSection = 0;
constexpr std::uint32_t kTypeSection = 6;
// Section alignments of the game's creature files (1 and 3 hold vertices).
constexpr std::uint32_t kSectionAlignment[kSectionCount] = {4, 32, 4, 32, 4, 4, 4, 4};
constexpr std::uint32_t kHeaderTag = 0x80000015;
constexpr std::uint8_t kMagic[16] = {0xb8, 0x67, 0xb0, 0xca, 0xf8, 0x6d, 0xb1, 0x0f,
                                     0x84, 0x72, 0x8c, 0x7e, 0x5e, 0x19, 0x00, 0x1e};
constexpr std::size_t kFileInfoOffset = 32;
constexpr std::size_t kFileInfoSize = 56;
constexpr std::size_t kSectionHeaderSize = 44;
// This comes to 32 + 56 + 8 * 44 = 440 bytes, and the first section's records start right after
// it.
constexpr std::size_t kHeaderSize = kFileInfoOffset + kFileInfoSize + kSectionCount * kSectionHeaderSize;
// Files larger than this are refused (the offsets are 32-bit; the game's
// largest animation files are a few megabytes).
constexpr std::size_t kMaxFileSize = std::size_t(1) << 30;

// Writes little-endian whatever the byte order of the host: 0x80000015 becomes 15 00 00 80. It
// does not grow the buffer, so the four bytes at `at` have to exist already.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
    b[at + 2] = std::uint8_t(v >> 16);
    b[at + 3] = std::uint8_t(v >> 24);
}
std::uint32_t Bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A pointer leaves no trace in `data`: its slot stays zero and its target is kept only in
// `fixups`. Offsets in both record lists count from the start of a section, not of the file.
struct Section {
    std::vector<std::uint8_t> data;
    std::vector<std::array<std::uint32_t, 3>> fixups;      // slot, target section, target offset
    std::vector<std::array<std::uint32_t, 4>> marshalling; // count, offset, type section, type offset
};

// A place in a section.
struct Ref {
    // A place is held as an index and an offset, not as an address, because each Alloc may move
    // the section's bytes in memory. Offsets stay valid as sections only grow while they are
    // built.
    std::uint32_t section = 0;
    std::uint32_t offset = 0;
};

class Builder {
public:
    Section sections[kSectionCount];

    // `size` zeroed bytes in section `s`, 4-aligned.
    Ref Alloc(std::uint32_t s, std::size_t size) {
        // Rounds the end of the section up to a multiple of 4 before taking the place, so after a
        // 6-byte string the next block starts at 8. The zero fill matters: fields the writers
        // leave out read as zero or null. A size of 0 still returns a valid offset, the current
        // end.
        auto& d = sections[s].data;
        d.resize((d.size() + 3) & ~std::size_t(3));
        const Ref r{s, std::uint32_t(d.size())};
        d.resize(d.size() + size, 0);
        return r;
    }
    void U8(Ref r, std::uint32_t at, std::uint8_t v) { sections[r.section].data[r.offset + at] = v; }
    void U16(Ref r, std::uint32_t at, std::uint16_t v) {
        auto& d = sections[r.section].data;
        d[r.offset + at] = std::uint8_t(v);
        d[r.offset + at + 1] = std::uint8_t(v >> 8);
    }
    void U32(Ref r, std::uint32_t at, std::uint32_t v) { Put32(sections[r.section].data, r.offset + at, v); }
    void F32(Ref r, std::uint32_t at, float v) { U32(r, at, Bits(v)); }
    void Floats(Ref r, std::uint32_t at, const float* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            F32(r, at + std::uint32_t(4 * i), v[i]);
    }
    // The pointer slot at r + at points at `target`.
    void Pointer(Ref r, std::uint32_t at, Ref target) {
        // Only a fixup is recorded, so the target's offset has to be known by now. Its contents
        // may still be filled in afterwards.
        sections[r.section].fixups.push_back({r.offset + at, target.section, target.offset});
    }
    // The string slot at r + at holds `text`; strings are laid out at the end
    // (the objects' first, then the type definitions' member names), each
    // text once.
    void String(Ref r, std::uint32_t at, const std::string& text, bool memberName = false) {
        (memberName ? names_ : strings_).push_back({Ref{r.section, r.offset + at}, text});
    }
    // The type definition of `t` in the type section (once per type, its
    // member records first, then the types they reference, depth first).
    Ref Type(const TypeDef& t) {
        // A type that is already laid out returns its first place, so objects that share a type
        // also share one definition.
        if (auto it = types_.find(&t); it != types_.end())
            return it->second;
        // The one record beyond the members stays zero, and its kind of 0 marks the end of the
        // list. A type with a single member therefore takes 64 bytes.
        const Ref r = Alloc(kTypeSection, (t.members.size() + 1) * 32);
        // Recorded before the members are followed. When material leads to map and map back to
        // material, the inner call finds this entry and returns the place, though its records are
        // not complete yet.
        types_.emplace(&t, r);
        for (std::size_t i = 0; i < t.members.size(); ++i) {
            const MemberDef& m = t.members[i];
            const std::uint32_t at = std::uint32_t(i * 32);
            U32(r, at, m.kind);
            // The name is only queued here. PlaceStrings has to run after the last new type is
            // laid out, or this slot would get no fixup.
            String(r, at + 4, m.name, true);
            if (m.type)
                Pointer(r, at + 8, Type(*m.type));
            U32(r, at + 12, std::uint32_t(m.width));
        }
        return r;
    }
    // A marshalling record for an object of type `t` at `r` (the game's
    // files keep one for each curve header, whose members mix sizes).
    void Marshal(Ref r, const TypeDef& t) {
        // Type may add the definition to the type section at this point. The count of 1 below says
        // that the record covers a single object.
        const Ref type = Type(t);
        sections[r.section].marshalling.push_back({1, r.offset, type.section, type.offset});
    }

    // Lays out the queued texts in the object section and points their slots at them. The map is
    // shared by both lists, so an object's text that equals a member name is stored once. The map
    // is only searched, not walked, and the output order is the order in which the strings were
    // queued, the same for the same input.
    void PlaceStrings() {
        std::unordered_map<std::string, Ref> placed;
        for (auto* list : {&strings_, &names_})
            for (const auto& [slot, text] : *list) {
                auto it = placed.find(text);
                if (it == placed.end()) {
                    // The extra byte is the terminating zero, already there from Alloc. An empty
                    // text thus takes one byte and gets a real pointer, not null.
                    const Ref r = Alloc(kObjectSection, text.size() + 1);
                    std::memcpy(&sections[r.section].data[r.offset], text.data(), text.size());
                    it = placed.emplace(text, r).first;
                }
                // The queued slot already holds its full offset within the section, so the base
                // passed here is 0.
                Pointer(Ref{slot.section, 0}, slot.offset, it->second);
            }
        strings_.clear();
        names_.clear();
    }

private:
    std::map<const TypeDef*, Ref> types_;
    std::vector<std::pair<Ref, std::string>> strings_, names_;
};

// ---- checks

ErrorPlace Named(const std::string& node, const char* field = "") {
    ErrorPlace p;
    p.node = node;
    p.field = field;
    return p;
}

// With a count of 0 this is true and the pointer is not read, so empty key lists pass.
bool Finite(const float* v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Checks what the layout takes for granted. A default Error means success and tests true, so
// callers stop on `!e`.
Error CheckSkeleton(const GR2WriteSkeleton& s) {
    if (s.name.empty())
        return Error(ErrorKind::BadValue, "a skeleton has no name");
    if (s.bones.empty())
        return Error(ErrorKind::BadValue, "skeleton '" + s.name + "' has no bones", Named(s.name));
    std::unordered_map<std::string, std::size_t> names;
    for (std::size_t i = 0; i < s.bones.size(); ++i) {
        const GR2WriteBone& b = s.bones[i];
        if (b.name.empty())
            return Error(ErrorKind::BadValue, "skeleton '" + s.name + "': bone " + std::to_string(i) + " has no name",
                         Named(s.name));
        // emplace does not insert a name that is already there, which is how a duplicate shows.
        if (!names.emplace(b.name, i).second)
            return Error(ErrorKind::BadValue, "skeleton '" + s.name + "': two bones are named '" + b.name + "'",
                         Named(b.name));
        // A parent index is -1 for a root or the index of an earlier bone. Bone 0 can therefore
        // only be a root, and bone 3 may name -1, 0, 1 or 2. This order rules out cycles and lets
        // a reader compute world transforms in one pass.
        if (b.parent < -1 || b.parent >= int(i))
            return Error(ErrorKind::BadValue,
                         "skeleton '" + s.name + "': bone '" + b.name + "' does not come after its parent",
                         Named(b.name, "ParentIndex"));
        const GR2WriteTransform& t = b.transform;
        if (!Finite(t.position.data(), 3) || !Finite(t.orientation.data(), 4) || !Finite(t.scaleShear.data(), 9) ||
            !Finite(b.inverseWorld.data(), 16))
            return Error(ErrorKind::NonFinite,
                         "skeleton '" + s.name + "': bone '" + b.name + "' has a transform that is not finite",
                         Named(b.name, "Transform"));
    }
    return Error();
}

// Has to pass before WriteCurve runs, which sizes its objects from the dimension and copies the
// controls without checking again. `field` names the channel in the error's place.
Error CheckCurve(const GR2WriteCurve& c, int dimension, const std::string& where, const char* field) {
    if (c.dimension != dimension)
        return Error(ErrorKind::BadValue, where + ": a curve of the wrong dimension", Named(where, field));
    if (!Finite(c.controls.data(), c.controls.size()) || !Finite(c.knots.data(), c.knots.size()))
        return Error(ErrorKind::NonFinite, where + ": a key that is not finite", Named(where, field));
    switch (c.kind) {
    case GR2WriteCurve::Kind::Identity:
        return Error();
    case GR2WriteCurve::Kind::Constant:
        // The constant formats hold 3 or 4 values, so a constant scale-shear, with 9, has no
        // format and is refused. CurveFromKeys stores that case as a keyed curve with one key.
        if (dimension == 9 || c.controls.size() != std::size_t(dimension))
            return Error(ErrorKind::BadValue, where + ": a constant curve of the wrong size", Named(where, field));
        return Error();
    case GR2WriteCurve::Kind::Keyed:
        // Each key needs `dimension` values: 3 orientation keys need 12 controls. The degree goes
        // into one byte of the curve header and has to lie between 0 and 3.
        if (c.knots.empty() || c.controls.size() != c.knots.size() * std::size_t(dimension) || c.degree < 0 ||
            c.degree > 3)
            return Error(ErrorKind::BadValue, where + ": a keyed curve whose values do not fit its keys",
                         Named(where, field));
        // Times have to rise strictly; two equal times are refused as well. A single key passes
        // without a comparison.
        for (std::size_t k = 1; k < c.knots.size(); ++k)
            if (!(c.knots[k] > c.knots[k - 1]))
                return Error(ErrorKind::BadValue, where + ": keys not in time order", Named(where, field));
        return Error();
    }
    return Error();
}

Error CheckAnimation(const GR2WriteAnimation& a) {
    if (a.name.empty())
        return Error(ErrorKind::BadValue, "an animation has no name");
    const std::string where = "animation '" + a.name + "'";
    if (!std::isfinite(a.duration) || !std::isfinite(a.timeStep) || !std::isfinite(a.oversampling) || a.duration < 0 ||
        a.timeStep < 0)
        return Error(ErrorKind::NonFinite, where + ": its duration or time step is not a finite, positive number",
                     Named(a.name));
    if (a.trackGroupName.empty())
        return Error(ErrorKind::BadValue, where + ": its track group has no name", Named(a.name));
    // Sorts pointers to the names, which leaves the caller's tracks in their order. Equal names
    // then stand side by side, and comparing neighbours finds them.
    std::vector<const std::string*> names;
    for (const GR2WriteTrack& t : a.tracks) {
        if (t.name.empty())
            return Error(ErrorKind::BadValue, where + ": a track has no name", Named(a.name));
        const std::string track = where + ", track '" + t.name + "'";
        if (Error e = CheckCurve(t.position, 3, track, "PositionCurve"); !e)
            return e;
        if (Error e = CheckCurve(t.orientation, 4, track, "OrientationCurve"); !e)
            return e;
        if (Error e = CheckCurve(t.scaleShear, 9, track, "ScaleShearCurve"); !e)
            return e;
        names.push_back(&t.name);
    }
    std::sort(names.begin(), names.end(), [](const std::string* x, const std::string* y) { return *x < *y; });
    for (std::size_t i = 1; i < names.size(); ++i)
        if (*names[i] == *names[i - 1])
            return Error(ErrorKind::BadValue, where + ": two tracks key bone '" + *names[i] + "'", Named(a.name));
    return Error();
}

// ---- objects

void WriteTransform(Builder& b, Ref r, std::uint32_t at, const GR2WriteTransform& t) {
    b.U32(r, at, t.flags);
    b.Floats(r, at + 4, t.position.data(), 3);
    b.Floats(r, at + 16, t.orientation.data(), 4);
    b.Floats(r, at + 32, t.scaleShear.data(), 9);
}

// The curve of one channel into the variant slot at r + at (type, object).
void WriteCurve(Builder& b, Ref r, std::uint32_t at, const GR2WriteCurve& c) {
    const GameTypes& T = Types();
    Ref obj;
    const TypeDef* type = nullptr;
    switch (c.kind) {
    case GR2WriteCurve::Kind::Identity:
        type = &T.daIdentity;
        obj = b.Alloc(kObjectSection, 4);
        // The degree byte at 1 stays zero, and the dimension goes into the 16-bit field at 2. No
        // values follow, so any controls of an identity curve are dropped.
        b.U8(obj, 0, kFormatDaIdentity);
        b.U16(obj, 2, std::uint16_t(c.dimension));
        break;
    case GR2WriteCurve::Kind::Constant:
        // Dimension 9 has been refused by CheckCurve, so the other case here is 3. The object
        // takes 4 + 12 = 16 bytes for three values and 4 + 16 = 20 for four.
        type = c.dimension == 4 ? &T.d4Constant32f : &T.d3Constant32f;
        obj = b.Alloc(kObjectSection, 4 + 4 * std::size_t(c.dimension));
        b.U8(obj, 0, c.dimension == 4 ? kFormatD4Constant32f : kFormatD3Constant32f);
        b.Floats(obj, 4, c.controls.data(), c.controls.size());
        break;
    case GR2WriteCurve::Kind::Keyed: {
        type = &T.daK32fC32f;
        obj = b.Alloc(kObjectSection, 20);
        b.U8(obj, 0, kFormatDaK32fC32f);
        b.U8(obj, 1, std::uint8_t(c.degree));
        const Ref knots = b.Alloc(kObjectSection, 4 * c.knots.size());
        b.Floats(knots, 0, c.knots.data(), c.knots.size());
        const Ref controls = b.Alloc(kObjectSection, 4 * c.controls.size());
        b.Floats(controls, 0, c.controls.data(), c.controls.size());
        // Both counts are numbers of floats, not of keys. An orientation curve with 3 keys writes
        // 3 here and 12 for the controls.
        b.U32(obj, 4, std::uint32_t(c.knots.size()));
        b.Pointer(obj, 8, knots);
        b.U32(obj, 12, std::uint32_t(c.controls.size()));
        b.Pointer(obj, 16, controls);
        break;
    }
    }
    // Fills the variant pair, type then object. The marshalling record below refers to the same
    // definition, which Type finds instead of laying it out again.
    b.Pointer(r, at, b.Type(*type));
    b.Pointer(r, at + 4, obj);
    b.Marshal(obj, *type);
}

// An array of `count` references at slot r + at, each filled by `make`.
template <class Make>
void ReferenceArray(Builder& b, Ref r, std::uint32_t at, std::size_t count, Make make) {
    // An empty array leaves count and pointer at zero, as Alloc made them.
    if (count == 0)
        return;
    // The list is reserved before `make` runs, so it comes ahead of its elements in the section.
    // `make` is called once for each index in rising order, and the callers that collect places
    // with push_back depend on that.
    const Ref list = b.Alloc(kObjectSection, 4 * count);
    b.U32(r, at, std::uint32_t(count));
    b.Pointer(r, at + 4, list);
    for (std::size_t i = 0; i < count; ++i)
        b.Pointer(list, std::uint32_t(4 * i), make(i));
}

void WriteObjects(Builder& b, const GR2WriteFile& f) {
    const GameTypes& T = Types();
    // This has to be the first allocation in the object section: EncodeGR2File writes the root
    // object's place into the header as offset 0 of that section.
    const Ref root = b.Alloc(kObjectSection, 92);

    const Ref art = b.Alloc(kObjectSection, 64);
    b.Pointer(root, 0, art);
    b.String(art, 0, f.artToolName);
    b.U32(art, 4, std::uint32_t(f.artToolMajorRevision));
    b.U32(art, 8, std::uint32_t(f.artToolMinorRevision));
    b.F32(art, 12, f.unitsPerMeter);
    b.Floats(art, 16, f.origin.data(), 3);
    b.Floats(art, 28, f.rightVector.data(), 3);
    b.Floats(art, 40, f.upVector.data(), 3);
    b.Floats(art, 52, f.backVector.data(), 3);

    const Ref exporter = b.Alloc(kObjectSection, 20);
    b.Pointer(root, 4, exporter);
    b.String(exporter, 0, f.exporterName);
    b.U32(exporter, 4, std::uint32_t(f.exporterMajorRevision));
    b.U32(exporter, 8, std::uint32_t(f.exporterMinorRevision));
    b.U32(exporter, 12, std::uint32_t(f.exporterCustomization));
    b.U32(exporter, 16, std::uint32_t(f.exporterBuildNumber));
    b.String(root, 8, f.fromFileName);

    // Skeletons, each with the model that names it.
    std::vector<Ref> skeletons;
    ReferenceArray(b, root, 28, f.skeletons.size(), [&](std::size_t i) {
        const GR2WriteSkeleton& s = f.skeletons[i];
        const Ref sk = b.Alloc(kObjectSection, 12);
        b.String(sk, 0, s.name);
        // All bones of a skeleton form one block, and bone k starts at 156 * k. With a parent of
        // -1 the cast stores 0xffffffff, which reads back as -1 in a signed 32-bit field.
        const Ref bones = b.Alloc(kObjectSection, 156 * s.bones.size());
        b.U32(sk, 4, std::uint32_t(s.bones.size()));
        b.Pointer(sk, 8, bones);
        for (std::size_t k = 0; k < s.bones.size(); ++k) {
            const GR2WriteBone& bone = s.bones[k];
            const std::uint32_t at = std::uint32_t(156 * k);
            b.String(bones, at, bone.name);
            b.U32(bones, at + 4, std::uint32_t(bone.parent));
            WriteTransform(b, bones, at + 8, bone.transform);
            b.Floats(bones, at + 76, bone.inverseWorld.data(), 16);
            // LightInfo, CameraInfo and ExtendedData stay null.
        }
        skeletons.push_back(sk);
        return sk;
    });
    // One model for each skeleton, with the same name. Its mesh binding array at 76 stays empty.
    ReferenceArray(b, root, 60, f.skeletons.size(), [&](std::size_t i) {
        const Ref model = b.Alloc(kObjectSection, 84);
        b.String(model, 0, f.skeletons[i].name);
        b.Pointer(model, 4, skeletons[i]);
        WriteTransform(b, model, 8, GR2WriteTransform{});
        return model;
    });

    // Track groups, then the animations that list them.
    std::vector<Ref> groups, trackLists(f.animations.size());
    std::vector<std::vector<const GR2WriteTrack*>> sorted(f.animations.size());
    ReferenceArray(b, root, 68, f.animations.size(), [&](std::size_t i) {
        const GR2WriteAnimation& a = f.animations[i];
        const Ref g = b.Alloc(kObjectSection, 136);
        b.String(g, 0, a.trackGroupName);
        auto& tracks = sorted[i];
        for (const GR2WriteTrack& t : a.tracks)
            tracks.push_back(&t);
        // Tracks are stored by name in byte order. CheckAnimation has refused equal names, so the
        // order is fully determined whatever order the caller used.
        std::sort(tracks.begin(), tracks.end(),
                  [](const GR2WriteTrack* x, const GR2WriteTrack* y) { return x->name < y->name; });
        if (!tracks.empty()) {
            const Ref list = b.Alloc(kObjectSection, 28 * tracks.size());
            b.U32(g, 12, std::uint32_t(tracks.size()));
            b.Pointer(g, 16, list);
            trackLists[i] = list;
            for (std::size_t k = 0; k < tracks.size(); ++k)
                b.String(list, std::uint32_t(28 * k), tracks[k]->name);
        }
        WriteTransform(b, g, 36, GR2WriteTransform{});
        b.U32(g, 104, 2); // AccumulationFlags, as the game's files have it
        groups.push_back(g);
        return g;
    });
    ReferenceArray(b, root, 76, f.animations.size(), [&](std::size_t i) {
        const GR2WriteAnimation& a = f.animations[i];
        const Ref anim = b.Alloc(kObjectSection, 24);
        b.String(anim, 0, a.name);
        b.F32(anim, 4, a.duration);
        b.F32(anim, 8, a.timeStep);
        b.F32(anim, 12, a.oversampling);
        // A list with one entry: animation i refers to the track group written for it above.
        ReferenceArray(b, anim, 16, 1, [&](std::size_t) { return groups[i]; });
        return anim;
    });
    // The curves of every track.
    for (std::size_t i = 0; i < f.animations.size(); ++i) {
        const auto& tracks = sorted[i];
        // Without tracks no array was allocated and trackLists[i] is still the default place,
        // section 0 offset 0, which is the root object.
        if (tracks.empty())
            continue;
        const Ref list = trackLists[i];
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const std::uint32_t at = std::uint32_t(28 * k);
            // Each track has its name at 0 and the three variant pairs at 4, 12 and 20. For track
            // 2 the position curve's pair is at 2 * 28 + 4 = 60.
            WriteCurve(b, list, at + 4, tracks[k]->position);
            WriteCurve(b, list, at + 12, tracks[k]->orientation);
            WriteCurve(b, list, at + 20, tracks[k]->scaleShear);
        }
    }
    // Lays out the root type and the types it reaches. Curve types are reached only through
    // variants and were added by WriteCurve, so with animations present the root type does not
    // start its section. Strings come last because this call queues member names too.
    b.Type(T.fileInfo);
    b.PlaceStrings();
}

} // namespace

// Sets bit 1 for a position, 2 for an orientation and 4 for a scale-shear that differs from the
// identity. Only the flags change; the values keep their rounding noise.
void GR2WriteTransform::SetFlagsFromValues() {
    // The tolerance is 1e-6 and grows with the value once that exceeds 1. A diagonal entry of
    // 1.0000005 counts as 1, while 1.00001 does not.
    auto differs = [](float v, float identity) {
        return std::fabs(v - identity) > 1e-6f * std::max(1.0f, std::fabs(v));
    };
    flags = 0;
    // Positions come in the file's units (centimetres): a ten-thousandth of
    // one is rounding of the unit conversion, not a place.
    for (float v : position)
        if (std::fabs(v) > 1e-4f)
            flags |= 1;
    // A quaternion and its negative are the same rotation. Turning the sign so that the last
    // component is not negative makes (0, 0, 0, -1) count as the identity.
    const float sign = orientation[3] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i)
        if (differs(sign * orientation[std::size_t(i)], i == 3 ? 1.0f : 0.0f))
            flags |= 2;
    for (int i = 0; i < 9; ++i)
        if (differs(scaleShear[std::size_t(i)], i % 4 == 0 ? 1.0f : 0.0f))
            flags |= 4;
}

// Checks the whole input, builds the sections in memory, then wraps them in the container. `out`
// is emptied at once and filled only by the swap at the end, so on an error it stays empty.
Error EncodeGR2File(const GR2WriteFile& file, std::vector<std::uint8_t>& out) {
    out.clear();
    for (const GR2WriteSkeleton& s : file.skeletons)
        if (Error e = CheckSkeleton(s); !e)
            return e;
    for (const GR2WriteAnimation& a : file.animations)
        if (Error e = CheckAnimation(a); !e)
            return e;
    const float* art[] = {&file.unitsPerMeter, file.origin.data(), file.rightVector.data(), file.upVector.data(),
                          file.backVector.data()};
    // Paired with `art` by index: one float for the units and three for each of the vectors.
    const std::size_t artCount[] = {1, 3, 3, 3, 3};
    for (std::size_t i = 0; i < 5; ++i)
        if (!Finite(art[i], artCount[i]))
            return Error(ErrorKind::NonFinite, "the art tool information is not finite");
    // A bound on the size before anything is built.
    std::size_t estimate = 0;
    // A rough figure, without strings or types, that stops an oversized input before the builder
    // copies it. A bone counts 200 bytes, and a position curve with 100 keys counts 64 + 4 * (100
    // + 300) = 1664. The exact size is checked again as each section is appended.
    for (const GR2WriteSkeleton& s : file.skeletons)
        estimate += s.bones.size() * 200;
    for (const GR2WriteAnimation& a : file.animations)
        for (const GR2WriteTrack& t : a.tracks)
            for (const GR2WriteCurve* c : {&t.position, &t.orientation, &t.scaleShear})
                estimate += 64 + 4 * (c->knots.size() + c->controls.size());
    if (estimate > kMaxFileSize)
        return Error(ErrorKind::TooLarge, "the Granny file would be too large");

    Builder b;
    WriteObjects(b, file);

    // The container: header, then each section's fixups, marshalling records
    // and data, in section order.
    std::vector<std::uint8_t> bytes(kHeaderSize, 0);
    std::memcpy(bytes.data(), kMagic, 16);
    Put32(bytes, 16, std::uint32_t(kHeaderSize));
    // WriteObjects has already laid this type out, so the call only looks up its place. A type
    // first added here would be left without names, because the strings are placed already.
    const Ref rootType = b.Type(Types().fileInfo);
    for (std::uint32_t i = 0; i < kSectionCount; ++i) {
        Section& s = b.sections[i];
        // Strings can leave an odd length. Padding to 4 keeps the next section's records on a
        // multiple of 4, as the header of 440 bytes and the records of 12 and 16 bytes do.
        s.data.resize((s.data.size() + 3) & ~std::size_t(3));
        // Orders the fixups by slot offset, the first number of each. They were recorded in
        // building order, with the string slots after the rest.
        std::sort(s.fixups.begin(), s.fixups.end());
        const std::size_t header = kFileInfoOffset + kFileInfoSize + i * kSectionHeaderSize;
        const std::size_t fixupAt = bytes.size();
        for (const auto& f : s.fixups)
            for (std::uint32_t v : f) {
                bytes.resize(bytes.size() + 4);
                Put32(bytes, bytes.size() - 4, v);
            }
        const std::size_t marshalAt = bytes.size();
        for (const auto& m : s.marshalling)
            for (std::uint32_t v : m) {
                bytes.resize(bytes.size() + 4);
                Put32(bytes, bytes.size() - 4, v);
            }
        const std::size_t dataAt = bytes.size();
        bytes.insert(bytes.end(), s.data.begin(), s.data.end());
        // Checked after each section, so the offsets and sizes cast to 32 bits below fit without
        // loss.
        if (bytes.size() > kMaxFileSize)
            return Error(ErrorKind::TooLarge, "the Granny file would be too large");
        const std::uint32_t size = std::uint32_t(s.data.size());
        // The data goes into the file as it was built, with no packing step, so the one length
        // serves all four size fields. For an empty section the three offsets are equal and the
        // counts are zero.
        const std::uint32_t fields[11] = {0,
                                          std::uint32_t(dataAt),
                                          size,
                                          size,
                                          kSectionAlignment[i],
                                          size,
                                          size,
                                          std::uint32_t(fixupAt),
                                          std::uint32_t(s.fixups.size()),
                                          std::uint32_t(marshalAt),
                                          std::uint32_t(s.marshalling.size())};
        for (std::size_t k = 0; k < 11; ++k)
            Put32(bytes, header + 4 * k, fields[k]);
    }
    const std::size_t info = kFileInfoOffset;
    Put32(bytes, info, 6);
    // The total length, so this has to wait until the last section is appended.
    Put32(bytes, info + 4, std::uint32_t(bytes.size()));
    // The distance from the start of this block to the section headers, which follow it directly.
    Put32(bytes, info + 12, std::uint32_t(kFileInfoSize));
    Put32(bytes, info + 16, kSectionCount);
    // Where a reader starts: the place of the root type, then the place of the root object.
    Put32(bytes, info + 20, rootType.section);
    Put32(bytes, info + 24, rootType.offset);
    Put32(bytes, info + 28, kObjectSection);
    Put32(bytes, info + 32, 0);
    Put32(bytes, info + 36, kHeaderTag);
    // The checksum runs from byte 88 to the end, over the section headers and all that follows. It
    // leaves out the block that stores it, so the block can still be written afterwards, but any
    // later change past byte 88 would make it wrong.
    const std::size_t crcFrom = kFileInfoOffset + kFileInfoSize;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + crcFrom, uInt(bytes.size() - crcFrom));
    Put32(bytes, info + 8, std::uint32_t(crc));
    out.swap(bytes);
    return Error();
}

// ---- curves from keys

namespace {

// Compares each component on its own, with the tolerance itself still accepted. The negated test
// makes a NaN count as different.
bool Near(const float* a, const float* b, int n, float tolerance) {
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance))
            return false;
    return true;
}

// Keys between two kept keys are tried over at most this many keys, so that
// a long straight run costs linear time (it keeps a key every so often).
constexpr std::size_t kMaxDroppedRun = 64;

} // namespace

// Turns sampled keys into the smallest of three forms: identity, constant, or straight lines
// between kept keys. Values hold `dimension` floats for each time. Passing null for `identity`
// rules out the identity form.
GR2WriteCurve CurveFromKeys(const std::vector<float>& times, const std::vector<float>& valuesIn, int dimension,
                            float tolerance, const float* identity) {
    GR2WriteCurve c;
    c.dimension = dimension;
    const std::size_t n = times.size();
    const std::size_t d = std::size_t(dimension);
    // Works on a copy because orientation keys may change sign. A quaternion and its negative are
    // the same rotation, but a straight line between the two would pass near zero. Each key is
    // compared with the previous one after that one was turned, so the choice carries along: for w
    // values 1, -1, 1 the second is flipped and the third stays.
    std::vector<float> values = valuesIn;
    if (dimension == 4)
        for (std::size_t k = 1; k < n; ++k) {
            float dot = 0;
            for (std::size_t i = 0; i < 4; ++i)
                dot += values[k * 4 + i] * values[(k - 1) * 4 + i];
            if (dot < 0)
                for (std::size_t i = 0; i < 4; ++i)
                    values[k * 4 + i] = -values[k * 4 + i];
        }
    if (n == 0 || values.size() != n * d)
        return c;
    bool isIdentity = identity != nullptr, isConstant = true;
    for (std::size_t k = 0; k < n; ++k) {
        const float* v = &values[k * d];
        // The sign pass only aligns keys with the first one, so a run at rest may be (0, 0, 0, -1)
        // throughout. The second test accepts that as the identity too.
        if (isIdentity && !Near(v, identity, dimension, tolerance) &&
            !(dimension == 4 && v[3] < 0 && std::fabs(v[0]) <= tolerance && std::fabs(v[1]) <= tolerance &&
              std::fabs(v[2]) <= tolerance && std::fabs(v[3] + 1) <= tolerance))
            isIdentity = false;
        // Measured against the first key, not the previous one, so a slow drift is not taken for a
        // constant. With a tolerance of 0.01, the values 0, 0.008 and 0.016 are not constant.
        if (!Near(v, &values[0], dimension, tolerance))
            isConstant = false;
    }
    // The curve goes back with only its dimension set, so its kind is whatever GR2WriteCurve
    // starts with.
    if (isIdentity)
        return c;
    // Nine values have no constant format, so a constant scale-shear goes on to the keyed form
    // below.
    if (isConstant && dimension != 9) {
        c.kind = GR2WriteCurve::Kind::Constant;
        c.degree = 0;
        c.controls.assign(values.begin(), values.begin() + dimension);
        return c;
    }
    c.kind = GR2WriteCurve::Kind::Keyed;
    c.degree = 1;
    std::vector<float> between(d);
    auto keep = [&](std::size_t k) {
        c.knots.push_back(times[k]);
        c.controls.insert(c.controls.end(), values.begin() + std::ptrdiff_t(k * d),
                          values.begin() + std::ptrdiff_t((k + 1) * d));
    };
    if (isConstant) { // a constant scale-shear: one key
        keep(0);
        return c;
    }
    // Drops keys greedily: from the last kept key it reaches as far as a straight line fits, keeps
    // that end and goes on from there. The first and the last key are always kept.
    std::size_t last = 0;
    keep(0);
    while (last + 1 < n) {
        // The farthest key j such that every key between last and j lies on
        // the straight line from last to j.
        std::size_t j = last + 1;
        // Kept keys are at most 64 places apart. A straight run of 201 keys keeps 0, 64, 128, 192
        // and 200.
        while (j + 1 < n && j + 1 - last <= kMaxDroppedRun) {
            const std::size_t next = j + 1;
            const float t0 = times[last], t1 = times[next];
            // A line needs a positive time span; without one the division below would be by zero
            // or run backwards.
            bool fits = t1 > t0;
            for (std::size_t k = last + 1; fits && k < next; ++k) {
                // For times 0, 1, 2 and values 0, 5, 10 the middle key has u = 0.5 and the line
                // gives 5, so it can be dropped. All keys in between are tested again for each new
                // end, because moving the end changes the line.
                const float u = (times[k] - t0) / (t1 - t0);
                for (std::size_t i = 0; i < d; ++i)
                    between[i] = values[last * d + i] + (values[next * d + i] - values[last * d + i]) * u;
                fits = Near(between.data(), &values[k * d], dimension, tolerance);
            }
            // Stops at the first end that does not fit. A farther one that might fit again is not
            // looked for.
            if (!fits)
                break;
            j = next;
        }
        // j is at least last + 1, so each round moves forward even when no key can be dropped.
        keep(j);
        last = j;
    }
    return c;
}

} // namespace NWN2
