// Vector, quaternion and matrix conventions of the host.
#include "host/Point3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979f;

void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectSameRotation(const Quat& a, const Quat& b, float eps = 1e-5f) {
    // q and -q are the same rotation.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    EXPECT_NEAR(std::fabs(d), 1.0f, eps) << "(" << a.x << "," << a.y << "," << a.z << "," << a.w << ") vs (" << b.x
                                         << "," << b.y << "," << b.z << "," << b.w << ")";
}

// The usual (Hamilton, column-vector) rotation of v by a unit quaternion,
// computed independently of the host: v' = q v q*.
Point3 HamiltonRotate(const Quat& q, const Point3& v) {
    double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    double tx = 2 * (qy * v.z - qz * v.y), ty = 2 * (qz * v.x - qx * v.z), tz = 2 * (qx * v.y - qy * v.x);
    return Point3(v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
                  v.z + qw * tz + (qx * ty - qy * tx));
}

const Quat kQuats[] = {
    Quat(0, 0, 0, 1),
    Quat(std::sin(0.3f), 0, 0, std::cos(0.3f)),
    Quat(0, std::sin(-1.1f), 0, std::cos(-1.1f)),
    Quat(0.1f, 0.2f, 0.3f, 0.9f).Normalize(),
    Quat(-0.7f, 0.1f, 0.5f, -0.2f).Normalize(),
    Quat(0.5f, 0.5f, 0.5f, 0.5f),
    Quat(1, 0, 0, 0), // 180 degrees: the matrix trace is negative
};
} // namespace

TEST(HostMath, RowVectorsAndMatrixOrder) {
    Matrix3 t = TransMatrix(Point3(1, 2, 3));
    Matrix3 s = ScaleMatrix(Point3(2, 2, 2));
    Point3 p(1, 0, 0);
    // A * B applies A first.
    ExpectNear(p * (t * s), Point3(4, 4, 6));
    ExpectNear(p * (s * t), Point3(3, 2, 3));
    // Rows 0..2 are the axes' images, row 3 the translation.
    Matrix3 m(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(5, 0, 0));
    ExpectNear(Point3(1, 0, 0) * m, Point3(5, 1, 0));
    ExpectNear(VectorTransform(m, Point3(1, 0, 0)), Point3(0, 1, 0));
}

TEST(HostMath, AxisRotationsTurnRightHanded) {
    const float a = kPi / 2;
    ExpectNear(Point3(0, 1, 0) * RotateXMatrix(a), Point3(0, 0, 1));
    ExpectNear(Point3(0, 0, 1) * RotateYMatrix(a), Point3(1, 0, 0));
    ExpectNear(Point3(1, 0, 0) * RotateZMatrix(a), Point3(0, 1, 0));
    EXPECT_TRUE(QuatX(a).MakeMatrix().Equals(RotateXMatrix(a), 1e-6f));
    EXPECT_TRUE(QuatY(a).MakeMatrix().Equals(RotateYMatrix(a), 1e-6f));
    EXPECT_TRUE(QuatZ(a).MakeMatrix().Equals(RotateZMatrix(a), 1e-6f));
}

TEST(HostMath, QuaternionMatrixRoundTripAndProduct) {
    for (const Quat& q : kQuats) {
        Matrix3 m = q.MakeMatrix();
        EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
        ExpectSameRotation(Quat(m), q);
        EXPECT_TRUE(Quat(m).MakeMatrix().Equals(m, 1e-5f));
        // A matrix turns row vectors by the inverse Hamilton rotation.
        Point3 v(0.3f, -1.2f, 2.0f);
        ExpectNear(v * m, HamiltonRotate(q.Conjugate(), v));
        for (const Quat& r : kQuats)
            EXPECT_TRUE((q * r).MakeMatrix().Equals(q.MakeMatrix() * r.MakeMatrix(), 1e-5f));
    }
}

TEST(HostMath, EulerAnglesRoundTrip) {
    const float cases[][3] = {{0, 0, 0},    {0.3f, 0, 0},        {0, -0.7f, 0},
                              {0, 0, 2.5f}, {0.4f, 1.0f, -2.0f}, {-3.0f, 0.2f, 0.1f}};
    for (const auto& c : cases) {
        Quat q = EulerToQuat(Point3(c[0], c[1], c[2]));
        EXPECT_TRUE(q.MakeMatrix().Equals(RotateXMatrix(c[0]) * RotateYMatrix(c[1]) * RotateZMatrix(c[2]), 1e-5f));
        Point3 back = QuatToEuler(q);
        ExpectSameRotation(EulerToQuat(back), q);
        ExpectNear(back, Point3(c[0], c[1], c[2]), 1e-4f);
        float x, y, z;
        q.GetEuler(&x, &y, &z);
        ExpectNear(Point3(x, y, z), back);
    }
    // Gimbal lock (y = 90 degrees) still gives the same rotation back.
    Quat g = EulerToQuat(Point3(0.5f, kPi / 2, 0.25f));
    ExpectSameRotation(EulerToQuat(QuatToEuler(g)), g, 1e-4f);
}

// Bones given as (rotation, origin) in the file's column-vector convention,
// chained as world(i) = local(i) * world(parent) with local(i) built from the
// inverse of the rotation (SetRotate), land where the column-vector chain
// puts them.
TEST(HostMath, SkeletonChainMatchesColumnVectorTransforms) {
    struct Bone {
        int parent;
        Quat rot;
        Point3 origin;
    };
    const Bone bones[] = {{-1, Quat(0.1f, 0.2f, 0.3f, 0.9f).Normalize(), Point3(1, 2, 3)},
                          {0, Quat(0, 0, std::sin(0.6f), std::cos(0.6f)), Point3(0, 5, 0)},
                          {1, Quat(-0.3f, 0.4f, 0.1f, 0.8f).Normalize(), Point3(2, 0, -1)}};
    Matrix3 world[3];
    for (int i = 0; i < 3; ++i) {
        Matrix3 local;
        local.SetRotate(bones[i].rot.Inverse());
        local.SetTrans(bones[i].origin);
        world[i] = bones[i].parent >= 0 ? local * world[bones[i].parent] : local;
    }
    // Column-vector chain: p_world = R0 (R1 (R2 p + o2) + o1) + o0.
    const Point3 p(0.5f, -0.25f, 1.0f);
    Point3 c = p;
    for (int i = 2; i >= 0; --i)
        c = HamiltonRotate(bones[i].rot, c) + bones[i].origin;
    ExpectNear(p * world[2], c, 1e-4f);
    // And the inverse world matrix takes the point back.
    ExpectNear(c * world[2].Inverse(), p, 1e-4f);
}

TEST(HostMath, InverseAndDecompose) {
    Matrix3 m = ScaleMatrix(Point3(2, 3, -4)) * QuatX(0.7f).MakeMatrix() * TransMatrix(Point3(1, -2, 5));
    EXPECT_TRUE((m * m.Inverse()).Equals(Matrix3(), 1e-5f));
    Point3 pos, scale;
    Quat rot;
    DecomposeMatrix(m, pos, rot, scale);
    ExpectNear(pos, Point3(1, -2, 5));
    ExpectNear(scale, Point3(2, 3, -4));
    Matrix3 back = ScaleMatrix(scale) * rot.MakeMatrix();
    back.SetTrans(pos);
    EXPECT_TRUE(back.Equals(m, 1e-5f));
    // A singular matrix does not blow up: its translation is still undone.
    Matrix3 flat = ScaleMatrix(Point3(1, 0, 1));
    flat.SetTrans(Point3(1, 1, 1));
    Matrix3 inv = flat.Inverse();
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(std::isfinite(inv[r].x) && std::isfinite(inv[r].y) && std::isfinite(inv[r].z));
}
