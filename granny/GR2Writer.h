// Writing Granny 2 files that the game's runtime reads as its own: file
// version 6, 32-bit little-endian, the eight sections of the game's
// creature files stored uncompressed (compression 0), the objects in
// section 0 and the type definitions, with the game's type and member
// names, kinds and order, in section 6; pointer fixups, the marshalling
// records of the curve headers, the header's sizes and its CRC-32 (zlib's,
// over the bytes from offset 88 to the end).
//
// A file holds what the game's own skeleton and animation files hold: the
// art tool and exporter information, the source file name, and either one
// skeleton with the model that names it, or one animation with its track
// group (or both). Values are in the file's own units and axes (the game's:
// centimetres, Z up); converting from a scene is the caller's work.
//
// The writer checks what it is given (names, parents, finite numbers, keys in
// time order, curve sizes) and fails with a message naming the bone, track
// or animation at fault, writing nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/Error.h"

namespace NWN2 {

// A Granny transform: which parts it has (1 position, 2 orientation, 4
// scale-shear), the position, the orientation (x, y, z, w) and the 3x3
// scale-shear matrix (rows).
struct GR2WriteTransform {
    std::uint32_t flags = 0;
    std::array<float, 3> position{0, 0, 0};
    std::array<float, 4> orientation{0, 0, 0, 1};
    std::array<float, 9> scaleShear{1, 0, 0, 0, 1, 0, 0, 0, 1};

    // The flags the parts call for: a part differs from identity by more
    // than rounding (a position by 1e-4, the rest by 1e-6, relative where
    // the value is large).
    void SetFlagsFromValues();
};

struct GR2WriteBone {
    std::string name;
    int parent = -1; // an earlier bone, or -1
    GR2WriteTransform transform;
    // Row vectors (p x M), rows in order, as the game's files hold it.
    std::array<float, 16> inverseWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct GR2WriteSkeleton {
    std::string name;
    std::vector<GR2WriteBone> bones;
};

// One curve of a transform track, in one of the formats the game's files
// use: DaIdentity (untouched), D3Constant32f / D4Constant32f (one value:
// `controls` holds 3 or 4 floats), DaK32fC32f (keyed: `knots` in seconds,
// `controls` the values of each knot one after the other, `degree` 1 for
// straight lines between knots).
struct GR2WriteCurve {
    enum class Kind { Identity, Constant, Keyed };
    Kind kind = Kind::Identity;
    int dimension = 3; // 3 positions, 4 orientations, 9 scale-shear
    int degree = 1;
    std::vector<float> knots;
    std::vector<float> controls;
};

struct GR2WriteTrack {
    std::string name;          // the bone's name
    GR2WriteCurve position;    // dimension 3
    GR2WriteCurve orientation; // dimension 4 (x, y, z, w)
    GR2WriteCurve scaleShear;  // dimension 9
};

struct GR2WriteAnimation {
    std::string name;
    float duration = 0;
    float timeStep = 0;
    float oversampling = 1;
    // The track group: named after the skeleton it animates. The tracks are
    // written sorted by name (byte order), as the runtime looks them up.
    std::string trackGroupName;
    std::vector<GR2WriteTrack> tracks;
};

struct GR2WriteFile {
    // Art tool information: the axes are the game's (right x, up z, back -y).
    std::string artToolName = "3D Studio MAX";
    std::int32_t artToolMajorRevision = 7;
    std::int32_t artToolMinorRevision = 0;
    float unitsPerMeter = 39.370079f;
    std::array<float, 3> origin{0, 0, 0};
    std::array<float, 3> rightVector{1, 0, 0};
    std::array<float, 3> upVector{0, 0, 1};
    std::array<float, 3> backVector{0, -1, 0};
    // Exporter information.
    std::string exporterName = "Tarnwick";
    std::int32_t exporterMajorRevision = 2;
    std::int32_t exporterMinorRevision = 6;
    std::int32_t exporterCustomization = 0;
    std::int32_t exporterBuildNumber = 10;
    std::string fromFileName;

    // A skeleton file has one skeleton (and a model naming it); an animation
    // file one animation.
    std::vector<GR2WriteSkeleton> skeletons;
    std::vector<GR2WriteAnimation> animations;
};

// The bytes of a whole Granny file. On failure `out` is empty and the error
// (BadValue, NonFinite, TooLarge) names the part at fault.
tarnwick::Error EncodeGR2File(const GR2WriteFile& file, std::vector<std::uint8_t>& out);

// Keys of one track channel turned into a curve: a curve of one knot (or of
// keys that all hold the value of the first within `tolerance`) becomes a
// constant, one whose every value is the identity within `tolerance` becomes
// DaIdentity when `identity` is given; otherwise the keys are kept, less the
// ones that a straight line between their neighbours gives back within
// `tolerance` (component-wise). `times` in seconds, ascending; `values`
// `dimension` floats per key. Quaternions (dimension 4) are made to follow
// the shorter way from key to key first.
GR2WriteCurve CurveFromKeys(const std::vector<float>& times, const std::vector<float>& values, int dimension,
                            float tolerance, const float* identity);

} // namespace NWN2
