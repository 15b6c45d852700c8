// Vectors, quaternions and matrices of the host.
//
// Conventions:
//  - Points are row vectors transformed as p * M. A Matrix3 is four rows of
//    three floats: rows 0..2 are the images of the x, y and z axes, row 3 is
//    the translation. So p * M = p.x * row0 + p.y * row1 + p.z * row2 + row3,
//    and A * B applies A first, then B.
//  - A Quat is (x, y, z, w) with w the scalar part. Its matrix (MakeMatrix,
//    Matrix3::SetRotate) holds in its rows the rows of the usual rotation
//    matrix of q; used with row vectors, it turns p by the inverse rotation:
//        p * q.MakeMatrix() == (conjugate(q) rotating p).
//    The quaternion of a matrix (Quat(const Matrix3&)) is the inverse map:
//    Quat(m).MakeMatrix() == m for every rotation matrix m. A quaternion
//    product q1 * q2 matches the matrix product: (q1 * q2).MakeMatrix() ==
//    q1.MakeMatrix() * q2.MakeMatrix() (apply q1, then q2).
//  - Euler angles (radians) are x, y, z applied in that order about the fixed
//    axes, each in the same sense as the matrices above:
//        EulerToQuat(a) == QuatX(a.x) * QuatY(a.y) * QuatZ(a.z),
//    where QuatX(t).MakeMatrix() == RotateXMatrix(t), and RotateXMatrix(t)
//    takes the y axis to (0, cos t, sin t) (a right-hand turn about x for
//    row vectors). QuatToEuler / Quat::GetEuler is its inverse, with y in
//    [-pi/2, pi/2].
#pragma once

#include <cmath>
#include <type_traits>

class Point2 {
public:
    float x = 0.0f, y = 0.0f;
    constexpr Point2() = default;
    template <class A, class B>
    requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B>
    constexpr Point2(A x_, B y_) : x(static_cast<float>(x_)), y(static_cast<float>(y_)) {}
    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }
    constexpr Point2 operator+(const Point2& o) const { return {x + o.x, y + o.y}; }
    constexpr Point2 operator-(const Point2& o) const { return {x - o.x, y - o.y}; }
    constexpr Point2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Point2& o) const { return !(*this == o); }
    float Length() const { return std::sqrt(x * x + y * y); }
};

class Point3 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr Point3() = default;
    // Any three numbers (stored as floats).
    template <class A, class B, class C>
    requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>
    constexpr Point3(A x_, B y_, C z_)
        : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}
    explicit Point3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    Point3& Set(float x_, float y_, float z_) {
        x = x_;
        y = y_;
        z = z_;
        return *this;
    }

    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Point3 operator/(float s) const { return {x / s, y / s, z / s}; }
    // Component-wise product.
    constexpr Point3 operator*(const Point3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    // Cross product.
    constexpr Point3 operator^(const Point3& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    // Dot product.
    constexpr float operator%(const Point3& o) const { return x * o.x + y * o.y + z * o.z; }
    Point3& operator+=(const Point3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Point3& operator-=(const Point3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Point3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Point3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Point3& o) const { return !(*this == o); }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    // The unit vector (the zero vector stays zero).
    Point3 Normalize() const {
        float l = Length();
        return l > 0.0f ? Point3(x / l, y / l, z / l) : Point3();
    }
    Point3& Unify() {
        *this = Normalize();
        return *this;
    }

    static const Point3 Origin;
    static const Point3 XAxis;
    static const Point3 YAxis;
    static const Point3 ZAxis;
};
inline constexpr Point3 operator*(float s, const Point3& p) { return p * s; }
inline float Length(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline Point3 FNormalize(const Point3& p) { return p.Normalize(); }
inline constexpr Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
inline constexpr float DotProd(const Point3& a, const Point3& b) { return a % b; }

class Point4 {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr Point4() = default;
    template <class A, class B, class C, class D>
    requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C> && std::is_arithmetic_v<D>
    constexpr Point4(A x_, B y_, C z_, D w_)
        : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)), w(static_cast<float>(w_)) {}
    constexpr Point4(const Point3& p, float w_) : x(p.x), y(p.y), z(p.z), w(w_) {}
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr bool operator==(const Point4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Point4& o) const { return !(*this == o); }
};

class Matrix3;

class Quat {
public:
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    constexpr Quat() = default;
    template <class A, class B, class C, class D>
    requires std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C> && std::is_arithmetic_v<D>
    constexpr Quat(A x_, B y_, C z_, D w_)
        : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)), w(static_cast<float>(w_)) {}
    // The quaternion of a rotation matrix (scale and translation ignored;
    // the axes are normalised first).
    explicit Quat(const Matrix3& m);

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    Quat& Identity() {
        x = y = z = 0.0f;
        w = 1.0f;
        return *this;
    }
    bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && (w == 1.0f || w == -1.0f); }
    Quat Conjugate() const { return {-x, -y, -z, w}; }
    // The inverse (conjugate over the squared norm).
    Quat Inverse() const;
    Quat& Invert() {
        *this = Inverse();
        return *this;
    }
    Quat& Normalize();
    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    // The rotation matrix (see the conventions above).
    void MakeMatrix(Matrix3& m) const;
    Matrix3 MakeMatrix() const;
    // Euler angles x, y, z of this rotation (radians; see above).
    void GetEuler(float* x, float* y, float* z) const;

    // Product matching the matrix order: apply *this, then o.
    Quat operator*(const Quat& o) const;
    Quat& operator*=(const Quat& o) {
        *this = *this * o;
        return *this;
    }
    constexpr Quat operator-() const { return {-x, -y, -z, -w}; }
    constexpr bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Quat& o) const { return !(*this == o); }
};
inline Quat Inverse(const Quat& q) { return q.Inverse(); }
// Spherical interpolation from a (u = 0) to b (u = 1) along the shorter arc.
Quat Slerp(const Quat& a, const Quat& b, float u);
// Rotations about the axes (see the conventions above).
Quat QuatX(float angle);
Quat QuatY(float angle);
Quat QuatZ(float angle);
// The rotation by angle about axis (in the sense of RotateXMatrix for +x).
Quat QFromAngAxis(float angle, const Point3& axis);
void EulerToQuat(const float* angles, Quat& q);
Quat EulerToQuat(const Point3& angles);
void QuatToEuler(const Quat& q, float* angles);
Point3 QuatToEuler(const Quat& q);

class Matrix3 {
public:
    // The identity.
    Matrix3() { IdentityMatrix(); }
    explicit Matrix3(int) { Zero(); }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) { Set(r0, r1, r2, r3); }
    explicit Matrix3(const float (&m)[4][3]);

    Point3 GetRow(int i) const { return rows_[i]; }
    void SetRow(int i, const Point3& p) { rows_[i] = p; }
    Point3& operator[](int i) { return rows_[i]; }
    const Point3& operator[](int i) const { return rows_[i]; }
    Point3 GetColumn3(int c) const { return {rows_[0][c], rows_[1][c], rows_[2][c]}; }
    Point4 GetColumn(int c) const { return {rows_[0][c], rows_[1][c], rows_[2][c], rows_[3][c]}; }
    Matrix3& Set(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
        rows_[0] = r0;
        rows_[1] = r1;
        rows_[2] = r2;
        rows_[3] = r3;
        return *this;
    }

    Matrix3& IdentityMatrix();
    Matrix3& Zero();
    bool IsIdentity() const;
    Point3 GetTrans() const { return rows_[3]; }
    void SetTrans(const Point3& p) { rows_[3] = p; }
    void NoTrans() { rows_[3] = Point3(); }
    // Keeps the translation, makes the 3x3 part the identity.
    void NoRot();
    void NoScale();
    // Replaces the 3x3 part with the rotation of q (translation kept).
    void SetRotate(const Quat& q);
    void SetRotateX(float angle);
    void SetRotateY(float angle);
    void SetRotateZ(float angle);
    void SetScale(const Point3& s);
    // Post-multiplications: *this = *this * (translate | rotate | scale).
    void Translate(const Point3& p) { rows_[3] += p; }
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void Scale(const Point3& s, int trans = 0);
    // Pre-multiplications: *this = (translate | rotate | scale) * *this.
    void PreTranslate(const Point3& p);
    void PreRotateX(float angle);
    void PreRotateY(float angle);
    void PreRotateZ(float angle);
    void PreScale(const Point3& s);

    Matrix3 operator*(const Matrix3& o) const;
    Matrix3& operator*=(const Matrix3& o) {
        *this = *this * o;
        return *this;
    }
    Matrix3 operator+(const Matrix3& o) const;
    Matrix3 operator-(const Matrix3& o) const;
    bool operator==(const Matrix3& o) const;
    bool operator!=(const Matrix3& o) const { return !(*this == o); }
    bool Equals(const Matrix3& o, float epsilon = 1e-6f) const;

    // Determinant of the 3x3 part.
    float Determinant() const;
    // Whether the axes form a left-handed frame.
    bool Parity() const { return Determinant() < 0.0f; }
    // Inverse of the affine transform; a singular 3x3 part gives the inverse
    // of its translation only (the 3x3 part stays as it is).
    Matrix3 Inverse() const;
    Matrix3& Invert() {
        *this = Inverse();
        return *this;
    }
    // Points and directions.
    Point3 PointTransform(const Point3& p) const;
    Point3 VectorTransform(const Point3& v) const;
    // Orthonormalises the axes (Gram-Schmidt from x).
    void Orthogonalize();

private:
    Point3 rows_[4];
};
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }
inline Point3 VectorTransform(const Point3& v, const Matrix3& m) { return m.VectorTransform(v); }
inline Matrix3 Inverse(const Matrix3& m) { return m.Inverse(); }
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
// Splits m into translation, rotation and scale (m == scale * rotation *
// translation for matrices without shear; a negative determinant is
// carried by a negative z scale).
void DecomposeMatrix(const Matrix3& m, Point3& pos, Quat& rot, Point3& scale);
