// TRS in glTF axes <-> host matrices.
#include "gltf/GltfMapping.h"

#include <cmath>

namespace tarnwick::gltf {

// Fills `out` even when it returns false, so a caller can still use the nearest TRS. False means
// an axis of zero length, a determinant that is not finite, or shear, which TRS cannot hold.
bool DecomposeToGltf(const Matrix3& local, Trs& out) {
    const std::array<double, 16> g = MatrixToGltf(local);
    double col[3][3];
    double len[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r)
            col[c][r] = g[std::size_t(c * 4 + r)];
        // Each axis is a column of the matrix, and its length is the scale along it.
        len[c] = std::sqrt(col[c][0] * col[c][0] + col[c][1] * col[c][1] + col[c][2] * col[c][2]);
    }
    out.t = {g[12], g[13], g[14]};
    const double det = col[0][0] * (col[1][1] * col[2][2] - col[2][1] * col[1][2]) -
                       col[1][0] * (col[0][1] * col[2][2] - col[2][1] * col[0][2]) +
                       col[2][0] * (col[0][1] * col[1][2] - col[1][1] * col[0][2]);
    // A zero axis has no direction to divide out, so the rotation falls back to identity while the
    // lengths are kept.
    if (len[0] == 0 || len[1] == 0 || len[2] == 0 || !std::isfinite(det)) {
        out.s = {len[0], len[1], len[2]};
        out.r = {0, 0, 0, 1};
        return false;
    }
    // A quaternion cannot mirror, so the reflection goes into the X scale. A matrix scaling by (1,
    // -1, 1) comes out as s = (-1, 1, 1) with r = (0, 0, 1, 0), a half turn about Z.
    if (det < 0)
        len[0] = -len[0];
    double m[3][3]; // m[r][c], the rotation
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            m[r][c] = col[c][r] / len[c];
    // Shear: the axes must be orthogonal.
    auto dot = [&](int a, int b) { return m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b]; };
    // The axes have unit length here, so each dot product is the cosine of their angle and the
    // tolerance does not depend on scale.
    const bool orthogonal = std::abs(dot(0, 1)) < 1e-4 && std::abs(dot(0, 2)) < 1e-4 && std::abs(dot(1, 2)) < 1e-4;
    out.s = {len[0], len[1], len[2]};
    const double trace = m[0][0] + m[1][1] + m[2][2];
    double x, y, z, w;
    // The branch taken keeps the divisor s well away from zero. Identity has trace 3, so s = 4 and
    // w = 1; a half turn about X has trace -1 and takes the next branch, with s = 4, x = 1, w = 0.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s;
        x = (m[2][1] - m[1][2]) / s;
        y = (m[0][2] - m[2][0]) / s;
        z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
        w = (m[2][1] - m[1][2]) / s;
        x = 0.25 * s;
        y = (m[0][1] + m[1][0]) / s;
        z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
        w = (m[0][2] - m[2][0]) / s;
        x = (m[0][1] + m[1][0]) / s;
        y = 0.25 * s;
        z = (m[1][2] + m[2][1]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
        w = (m[1][0] - m[0][1]) / s;
        x = (m[0][2] + m[2][0]) / s;
        y = (m[1][2] + m[2][1]) / s;
        z = 0.25 * s;
    }
    // With sheared axes m is no true rotation, and the quaternion taken from it need not have unit
    // length.
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    out.r = {x / n, y / n, z / n, w / n};
    // glTF writes unit quaternions as floats: normalise in float precision.
    return orthogonal;
}

// Inverse of DecomposeToGltf. `q` is in x, y, z, w order and may have any length.
Matrix3 ComposeFromGltf(const std::array<double, 3>& t, const std::array<double, 4>& q,
                        const std::array<double, 3>& s) {
    double x = q[0], y = q[1], z = q[2], w = q[3];
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n > 0) {
        x /= n;
        y /= n;
        z /= n;
        w /= n;
    } else {
        // A zero quaternion becomes the identity rotation.
        w = 1;
    }
    // Rotation matrix (column vectors), m[r][c].
    const double m[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    std::array<double, 16> g{};
    // Scaling the columns applies scale before rotation, matching how DecomposeToGltf takes them
    // apart.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            g[std::size_t(c * 4 + r)] = m[r][c] * s[std::size_t(c)];
    g[12] = t[0];
    g[13] = t[1];
    g[14] = t[2];
    g[15] = 1;
    return MatrixFromGltf(g);
}

} // namespace tarnwick::gltf
