// The plain vector records of the game's files: floats in file order, no
// behaviour. The host's own Point3/Quat/Matrix3 live in host/ and convert
// member by member; this layer needs nothing above the standard library.
#pragma once

#include <cstdint>

namespace NWN2 {

struct Point2 {
    float x = 0, y = 0;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
};

struct Point4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// Three rows of three floats, row after row (an attachment's orientation).
struct Matrix3x3 {
    Point3 rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// Four rows of four floats, row after row.
struct Matrix4x4 {
    Point4 rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

// Four colour bytes as the file holds them.
struct Color4b {
    uint8_t bytes[4] = {0, 0, 0, 0};
};

} // namespace NWN2
