// SPDX-License-Identifier: MIT
// A 4 x 4 matrix of doubles acting on column vectors (x, y, z, 1), translation in the
// fourth column: the stand-in for the geometry library's matrix and point transform.
#pragma once

#include <array>

namespace tavrin::platform {

struct Matrix3d {
  // m[r][c]; a new matrix is the identity.
  std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  static Matrix3d Identity() { return {}; }
  // From 16 doubles in column order (translation in t[12..14]): m[r][c] = t[4c + r].
  static Matrix3d FromColumnMajor(const double t[16]);
  // The 16 entries row by row, m[r][c] at index 4r + c.
  std::array<double, 16> RowMajor() const;
  static Matrix3d FromRowMajor(const double v[16]);

  friend bool operator==(const Matrix3d&, const Matrix3d&) = default;
};

// A x B applies B first.
Matrix3d operator*(const Matrix3d& a, const Matrix3d& b);

struct Point3d {
  double x = 0, y = 0, z = 0;

  // Replaces the point by m applied to (x, y, z, 1); the projective row is applied too.
  Point3d& TransformBy(const Matrix3d& m);
};

}  // namespace tavrin::platform
