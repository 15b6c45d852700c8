/*
 * Converts rotations between quaternions, matrices and Euler angles, and composes, inverts and
 * splits affine transforms acting on row vectors. Matrix3::SetRotate and the Quat constructor
 * taking a matrix are the two directions of one mapping, so a sign changed in one must change in
 * the other, in QFromAngAxis and in the Rotate matrices. EulerToQuat multiplies three axis
 * quaternions, while QuatToEuler goes through the matrix and reads the angles from its entries.
 * Matrix products and inverses rest on VectorTransform, which ignores row 3, and the products also
 * on PointTransform, which adds it.
 */
#include "host/Point3.h"

#include <algorithm>

// The constexpr constructor makes these constant-initialised, so static initialisers in other
// source files can already use them.
const Point3 Point3::Origin{0.0f, 0.0f, 0.0f};
const Point3 Point3::XAxis{1.0f, 0.0f, 0.0f};
const Point3 Point3::YAxis{0.0f, 1.0f, 0.0f};
const Point3 Point3::ZAxis{0.0f, 0.0f, 1.0f};

// ---- Quat ----

Quat Quat::Inverse() const {
    float n = x * x + y * y + z * z + w * w;
    // A zero quaternion has no inverse; the identity is returned instead of dividing by zero.
    if (n <= 0.0f)
        return Quat();
    return {-x / n, -y / n, -z / n, w / n};
}

// Scales to unit length in place; a zero quaternion becomes the identity, so SetRotate can pass it
// any finite input.
Quat& Quat::Normalize() {
    float l = Length();
    if (l > 0.0f) {
        x /= l;
        y /= l;
        z /= l;
        w /= l;
    } else
        Identity();
    return *this;
}

Quat Quat::operator*(const Quat& o) const {
    // The Hamilton product, whose matrix is the product of the two matrices
    // in the same order (see the conventions in the header).
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

void Quat::MakeMatrix(Matrix3& m) const {
    Point3 t = m.GetTrans();
    m.SetRotate(*this);
    m.SetTrans(t);
}

Matrix3 Quat::MakeMatrix() const {
    Matrix3 m;
    m.SetRotate(*this);
    return m;
}

// Inverts SetRotate by reading sums and differences of mirrored entries: there m21 - m12 is 4xw
// and m01 + m10 is 4xy. Dividing by four times one known component gives the others.
Quat::Quat(const Matrix3& src) {
    Point3 r0 = src[0].Normalize(), r1 = src[1].Normalize(), r2 = src[2].Normalize();
    if (((r0 ^ r1) % r2) < 0.0f)
        r2 = -r2; // a mirrored frame: take its rotation part
    const float m00 = r0.x, m01 = r0.y, m02 = r0.z;
    const float m10 = r1.x, m11 = r1.y, m12 = r1.z;
    const float m20 = r2.x, m21 = r2.y, m22 = r2.z;
    float trace = m00 + m11 + m22;
    // The branches pick a component that is large enough to divide by. For a half turn about z the
    // diagonal is (-1, -1, 1) and the trace -1, so w is 0 and the first formula would divide by
    // zero; the last branch gets s = 4, z = 1 and w = 0.
    if (trace > 0.0f) {
        float s = 0.5f / std::sqrt(trace + 1.0f);
        w = 0.25f / s;
        x = (m21 - m12) * s;
        y = (m02 - m20) * s;
        z = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m00 - m11 - m22));
        w = (m21 - m12) / s;
        x = 0.25f * s;
        y = (m01 + m10) / s;
        z = (m02 + m20) / s;
    } else if (m11 > m22) {
        float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m11 - m00 - m22));
        w = (m02 - m20) / s;
        x = (m01 + m10) / s;
        y = 0.25f * s;
        z = (m12 + m21) / s;
    } else {
        float s = 2.0f * std::sqrt(std::max(0.0f, 1.0f + m22 - m00 - m11));
        w = (m10 - m01) / s;
        x = (m02 + m20) / s;
        y = (m12 + m21) / s;
        z = 0.25f * s;
    }
    Normalize();
}

// A null pointer skips that angle.
void Quat::GetEuler(float* ax, float* ay, float* az) const {
    float a[3];
    QuatToEuler(*this, a);
    if (ax)
        *ax = a[0];
    if (ay)
        *ay = a[1];
    if (az)
        *az = a[2];
}

Quat Slerp(const Quat& a, const Quat& b0, float u) {
    Quat b = b0;
    float cosom = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so flipping b when the dot product is negative selects the
    // shorter arc.
    if (cosom < 0.0f) {
        b = -b;
        cosom = -cosom;
    }
    float s0, s1;
    // Nearly equal inputs make sin(om) vanish, so the weights become linear and the final
    // Normalize restores unit length. Otherwise, from the identity to a quarter turn, om is pi/4
    // and u = 0.5 gives both weights 0.383 / 0.707 = 0.541.
    if (cosom > 0.9999f) {
        s0 = 1.0f - u;
        s1 = u;
    } else {
        float om = std::acos(cosom);
        float sinom = std::sin(om);
        s0 = std::sin((1.0f - u) * om) / sinom;
        s1 = std::sin(u * om) / sinom;
    }
    Quat r{s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w};
    return r.Normalize();
}

Quat QFromAngAxis(float angle, const Point3& axis) {
    Point3 n = axis.Normalize();
    // The angle is negated because SetRotate's matrix turns row vectors by the inverse rotation.
    // QuatX(pi/2) is (-0.707, 0, 0, 0.707), and SetRotate then makes row 1 (0, 0, 1), the same as
    // RotateXMatrix(pi/2).
    float s = std::sin(-angle * 0.5f), c = std::cos(-angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, c};
}
Quat QuatX(float angle) { return QFromAngAxis(angle, Point3::XAxis); }
Quat QuatY(float angle) { return QFromAngAxis(angle, Point3::YAxis); }
Quat QuatZ(float angle) { return QFromAngAxis(angle, Point3::ZAxis); }

void EulerToQuat(const float* a, Quat& q) { q = QuatX(a[0]) * QuatY(a[1]) * QuatZ(a[2]); }
Quat EulerToQuat(const Point3& a) {
    Quat q;
    float v[3] = {a.x, a.y, a.z};
    EulerToQuat(v, q);
    return q;
}

void QuatToEuler(const Quat& q, float* a) {
    // m = RotateX(a) * RotateY(b) * RotateZ(c):
    //   row0 = (cb cc, cb sc, -sb), row1.z = sa cb, row2.z = ca cb.
    Matrix3 m = q.MakeMatrix();
    // The y turn from both of its sides (asin alone loses half the digits
    // near a quarter turn, where -m[0].z is close to 1).
    const float cb = float(std::hypot(double(m[0].x), double(m[0].y)));
    const float b = float(std::atan2(double(-m[0].z), double(cb)));
    // With cb near zero, row 0 and the z column no longer determine the x and z angles; only their
    // combination is left. Angles of 30, 90 and 10 degrees come back as 20, 90 and 0, which is the
    // same rotation.
    if (cb > 1e-5f) {
        a[0] = std::atan2(m[1].z, m[2].z);
        a[1] = b;
        a[2] = std::atan2(m[0].y, m[0].x);
    } else {
        // Gimbal lock: the z turn is folded into x.
        a[0] = std::atan2(-m[2].y, m[1].y);
        a[1] = b;
        a[2] = 0.0f;
    }
}
Point3 QuatToEuler(const Quat& q) {
    float a[3];
    QuatToEuler(q, a);
    return {a[0], a[1], a[2]};
}

// ---- Matrix3 ----

Matrix3::Matrix3(const float (&m)[4][3]) {
    for (int i = 0; i < 4; ++i)
        rows_[i] = Point3(m[i][0], m[i][1], m[i][2]);
}

Matrix3& Matrix3::IdentityMatrix() {
    rows_[0] = Point3::XAxis;
    rows_[1] = Point3::YAxis;
    rows_[2] = Point3::ZAxis;
    rows_[3] = Point3::Origin;
    return *this;
}

Matrix3& Matrix3::Zero() {
    for (auto& r : rows_)
        r = Point3();
    return *this;
}

bool Matrix3::IsIdentity() const { return *this == Matrix3(); }

void Matrix3::NoRot() {
    Point3 t = rows_[3];
    IdentityMatrix();
    rows_[3] = t;
}

// Normalises each axis row on its own: shear and mirroring remain, and a zero row stays zero.
void Matrix3::NoScale() {
    for (int i = 0; i < 3; ++i)
        rows_[i] = rows_[i].Normalize();
}

// Normalises a copy first, since the formulas below hold only for unit quaternions. Row 3 is not
// written.
void Matrix3::SetRotate(const Quat& q0) {
    Quat q = q0;
    q.Normalize();
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    rows_[0] = Point3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - z * w), 2.0f * (x * z + y * w));
    rows_[1] = Point3(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - x * w));
    rows_[2] = Point3(2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * (x * x + y * y));
}

Matrix3 RotateXMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c), Point3());
}
Matrix3 RotateYMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c), Point3());
}
Matrix3 RotateZMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3());
}
Matrix3 TransMatrix(const Point3& p) {
    Matrix3 m;
    m.SetTrans(p);
    return m;
}
Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z), Point3());
}

// Assigning the whole matrix would clear row 3, so the translation is saved and put back; the next
// three setters do the same.
void Matrix3::SetRotateX(float a) {
    Point3 t = rows_[3];
    *this = RotateXMatrix(a);
    rows_[3] = t;
}
void Matrix3::SetRotateY(float a) {
    Point3 t = rows_[3];
    *this = RotateYMatrix(a);
    rows_[3] = t;
}
void Matrix3::SetRotateZ(float a) {
    Point3 t = rows_[3];
    *this = RotateZMatrix(a);
    rows_[3] = t;
}
void Matrix3::SetScale(const Point3& s) {
    Point3 t = rows_[3];
    *this = ScaleMatrix(s);
    rows_[3] = t;
}
// Post-multiplying also turns the translation about the origin, whereas the PreRotate methods
// leave row 3 unchanged.
void Matrix3::RotateX(float a) { *this = *this * RotateXMatrix(a); }
void Matrix3::RotateY(float a) { *this = *this * RotateYMatrix(a); }
void Matrix3::RotateZ(float a) { *this = *this * RotateZMatrix(a); }
// With trans zero only the axis rows are scaled; a nonzero value also scales the translation,
// giving the full product with ScaleMatrix(s).
void Matrix3::Scale(const Point3& s, int trans) {
    for (int i = 0; i < 3; ++i)
        rows_[i] = rows_[i] * s;
    if (trans)
        rows_[3] = rows_[3] * s;
}
// The offset is given in the matrix's own axes, so it passes through the 3x3 part before being
// added.
void Matrix3::PreTranslate(const Point3& p) { rows_[3] += VectorTransform(p); }
void Matrix3::PreRotateX(float a) { *this = RotateXMatrix(a) * *this; }
void Matrix3::PreRotateY(float a) { *this = RotateYMatrix(a) * *this; }
void Matrix3::PreRotateZ(float a) { *this = RotateZMatrix(a) * *this; }
void Matrix3::PreScale(const Point3& s) { *this = ScaleMatrix(s) * *this; }

// Each axis row of the left matrix is a direction and goes through o without its translation; row
// 3 is a point and picks it up.
Matrix3 Matrix3::operator*(const Matrix3& o) const {
    Matrix3 r(0);
    for (int i = 0; i < 3; ++i)
        r.rows_[i] = o.VectorTransform(rows_[i]);
    r.rows_[3] = o.PointTransform(rows_[3]);
    return r;
}

Matrix3 Matrix3::operator+(const Matrix3& o) const {
    Matrix3 r(0);
    for (int i = 0; i < 4; ++i)
        r.rows_[i] = rows_[i] + o.rows_[i];
    return r;
}

Matrix3 Matrix3::operator-(const Matrix3& o) const {
    Matrix3 r(0);
    for (int i = 0; i < 4; ++i)
        r.rows_[i] = rows_[i] - o.rows_[i];
    return r;
}

// Exact float comparison, also behind IsIdentity; computed matrices usually need Equals, whose
// tolerance is absolute for each entry.
bool Matrix3::operator==(const Matrix3& o) const {
    for (int i = 0; i < 4; ++i)
        if (rows_[i] != o.rows_[i])
            return false;
    return true;
}

bool Matrix3::Equals(const Matrix3& o, float eps) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(rows_[i][j] - o.rows_[i][j]) > eps)
                return false;
    return true;
}

float Matrix3::Determinant() const { return (rows_[0] ^ rows_[1]) % rows_[2]; }

Matrix3 Matrix3::Inverse() const {
    const Point3 &a = rows_[0], &b = rows_[1], &c = rows_[2];
    double det = static_cast<double>(Determinant());
    Matrix3 r;
    if (det == 0.0 || !std::isfinite(det)) {
        r = *this;
        r.rows_[3] = -rows_[3];
        return r;
    }
    // Columns of the inverse are the cross products of the rows over det.
    Point3 ca = b ^ c, cb = c ^ a, cc = a ^ b;
    float inv = static_cast<float>(1.0 / det);
    r.rows_[0] = Point3(ca.x, cb.x, cc.x) * inv;
    r.rows_[1] = Point3(ca.y, cb.y, cc.y) * inv;
    r.rows_[2] = Point3(ca.z, cb.z, cc.z) * inv;
    // Needs the three rows above already filled, because the old translation is carried through
    // the inverted 3x3 part. A uniform scale of 2 with translation (4, 0, 0) inverts to a scale of
    // 0.5 with translation (-2, 0, 0).
    r.rows_[3] = -r.VectorTransform(rows_[3]);
    return r;
}

Point3 Matrix3::PointTransform(const Point3& p) const {
    return rows_[0] * p.x + rows_[1] * p.y + rows_[2] * p.z + rows_[3];
}

Point3 Matrix3::VectorTransform(const Point3& v) const { return rows_[0] * v.x + rows_[1] * v.y + rows_[2] * v.z; }

// Row 0 keeps its direction, row 1 loses its part along x, and row 2 is rebuilt from their cross
// product. The sign test against the old row 2 keeps a mirrored frame mirrored.
void Matrix3::Orthogonalize() {
    Point3 x = rows_[0].Normalize();
    Point3 y = (rows_[1] - x * (rows_[1] % x)).Normalize();
    Point3 z = x ^ y;
    if ((rows_[2] % z) < 0.0f)
        z = -z;
    rows_[0] = x;
    rows_[1] = y;
    rows_[2] = z;
}

void DecomposeMatrix(const Matrix3& m, Point3& pos, Quat& rot, Point3& scale) {
    pos = m.GetTrans();
    scale = Point3(m[0].Length(), m[1].Length(), m[2].Length());
    // Lengths lose the sign of a mirroring, so it is put on z whichever axis was flipped.
    // ScaleMatrix((-1, 1, 1)) yields scale (1, 1, -1) and a half turn about y.
    if (m.Determinant() < 0.0f)
        scale.z = -scale.z;
    // Dividing by the signed scale also flips row 2 of a mirrored matrix, so Quat receives a
    // right-handed frame. Rows of zero length are left undivided.
    Matrix3 r = m;
    for (int i = 0; i < 3; ++i)
        if (scale[i] != 0.0f)
            r[i] = m[i] / scale[i];
    rot = Quat(r);
}
