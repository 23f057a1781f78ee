// SPDX-License-Identifier: MIT
#include "platform/geometry/matrix3d.h"

namespace tavrin::platform {

Matrix3d Matrix3d::FromColumnMajor(const double t[16]) {
  Matrix3d r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[row][col] = t[4 * col + row];
  return r;
}

Matrix3d Matrix3d::FromRowMajor(const double v[16]) {
  Matrix3d r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) r.m[row][col] = v[4 * row + col];
  return r;
}

std::array<double, 16> Matrix3d::RowMajor() const {
  std::array<double, 16> v{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) v[4 * row + col] = m[row][col];
  return v;
}

Matrix3d operator*(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      // With a moving x by 5 and b doubling it, m[0][0] becomes 2 and m[0][3] becomes 5, so x = 1
      // goes to 7: doubled, then moved.
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

Point3d& Point3d::TransformBy(const Matrix3d& t) {
  // All three rows need the old coordinates, and x is overwritten before y and z are computed.
  const double px = x, py = y, pz = z;
  const auto& m = t.m;
  // An affine matrix has the last row 0, 0, 0, 1 and gives w = 1. With 0, 0, 0, 2 under an
  // otherwise identity matrix, (4, 6, 8) becomes (2, 3, 4).
  double w = m[3][0] * px + m[3][1] * py + m[3][2] * pz + m[3][3];
  if (w == 0) w = 1;  // a degenerate projective row leaves the affine part as it is
  x = (m[0][0] * px + m[0][1] * py + m[0][2] * pz + m[0][3]) / w;
  y = (m[1][0] * px + m[1][1] * py + m[1][2] * pz + m[1][3]) / w;
  z = (m[2][0] * px + m[2][1] * py + m[2][2] * pz + m[2][3]) / w;
  return *this;
}

}  // namespace tavrin::platform
