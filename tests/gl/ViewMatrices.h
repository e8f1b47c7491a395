// Reference matrices for the view tests, written from the published formulas
// of gluPerspective and gluLookAt, column-major as glGetDoublev returns them.
#pragma once

#include <array>
#include <cmath>

#include "render/Camera.h"

using Matrix = std::array<double, 16>;

// Returns a * b, so on a column vector b acts first; row r of column c sits at index c * 4 + r.
inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + r] * b[c * 4 + k];
            m[c * 4 + r] = s;
        }
    }
    return m;
}

inline Matrix Perspective(double fovY, double aspect, double zNear, double zFar) {
    // Half the field of view in radians: 45 degrees gives tan(22.5 degrees), so f is about 2.414.
    const double f = 1.0 / std::tan(fovY * M_PI / 360.0);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

// The eye must differ from the target and the view must not be vertical, or a zero length divides
// and yields NaN.
inline Matrix LookAt(const Camera& c) {
    double f[3] = {c.targetX - c.eyeX, c.targetY - c.eyeY, c.targetZ - c.eyeZ};
    const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (double& v : f) v /= fl;
    const double up[3] = {0.0, 1.0, 0.0};
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2],
                   f[0] * up[1] - f[1] * up[0]};
    const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (double& v : s) v /= sl;
    // Already unit length, since s and f are perpendicular unit vectors.
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2],
                         s[0] * f[1] - s[1] * f[0]};
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        // The axes fill the rows, with f negated because the eye looks down -z.
        m[i * 4 + 0] = s[i];
        m[i * 4 + 1] = u[i];
        m[i * 4 + 2] = -f[i];
    }
    m[15] = 1.0;
    Matrix t{};
    t[0] = t[5] = t[10] = t[15] = 1.0;
    t[12] = -c.eyeX;
    t[13] = -c.eyeY;
    t[14] = -c.eyeZ;
    // The translation acts first, so the rotation turns about the eye.
    return Multiply(m, t);
}

inline Matrix ExpectedProjection(const Camera& c, double fovY, int width, int height) {
    // The cast keeps the fraction: 640 x 480 gives 1.333, not 1.
    return Multiply(Perspective(fovY, static_cast<double>(width) / height, 1.0, c.farPlane),
                    LookAt(c));
}
