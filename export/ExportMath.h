// The few vector operations the exporter's geometry code needs, on a plain
// three-float vector, so that welding and tangent generation can run (and be
// tested and measured) on bare arrays as well as on packets and host meshes.
// Every operation works in single precision, one rounding per operation.
#pragma once

#include <cmath>

struct Float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    // From and to any vector type with x, y, z members (the host's Point3,
    // the packets' vectors).
    template <class V>
    static Float3 From(const V& v) {
        return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    }
    template <class V>
    void To(V& v) const {
        v.x = x;
        v.y = y;
        v.z = z;
    }
};

inline Float3 operator+(Float3 a, Float3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Float3 operator-(Float3 a, Float3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Float3 operator-(Float3 a) { return {-a.x, -a.y, -a.z}; }
inline Float3 operator*(float s, Float3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline Float3& operator+=(Float3& a, Float3 b) {
    a = a + b;
    return a;
}

inline float Dot(Float3 a, Float3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Float3 Cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Exact comparison with the zero vector (-0 counts as 0).
inline bool IsZero(Float3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }

// Exact componentwise equality (+0 equals -0; NaN equals nothing).
inline bool SameFloat3(Float3 a, Float3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The vector divided by its length; the zero vector stays zero, so that
// degenerate faces and unused vertices give a defined, finite result.
inline Float3 Normalized(Float3 a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    if (length == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    return {a.x / length, a.y / length, a.z / length};
}
