// SPDX-License-Identifier: MIT
#include "collada/basis.h"

#include <cmath>

namespace tavrin::collada {
namespace {

constexpr double kInchMeter = 0.0254;
// Old exports write the inch as float32-rounded 0.02539999969303608.
constexpr double kInchTolerance = 1e-7;

}  // namespace

Basis::Basis(double meter, model::UpAxis up) {
  scale_ = std::fabs(meter - kInchMeter) <= kInchTolerance ? 1.0 : meter / kInchMeter;
  switch (up) {
    case model::UpAxis::kZ:
      break;
    case model::UpAxis::kY:  // right +X, up +Y, in +Z  ->  (x, -z, y)
      r_ = {1, 0, 0, 0, 0, -1, 0, 1, 0};
      break;
    case model::UpAxis::kX:  // right -Y, up +X, in +Z  ->  (-y, -z, x)
      r_ = {0, -1, 0, 0, 0, -1, 1, 0, 0};
      break;
  }
}

model::Vec3 Basis::Direction(double x, double y, double z) const {
  return {r_[0] * x + r_[1] * y + r_[2] * z, r_[3] * x + r_[4] * y + r_[5] * z,
          r_[6] * x + r_[7] * y + r_[8] * z};
}

model::Vec3 Basis::Point(double x, double y, double z) const {
  const model::Vec3 d = Direction(x, y, z);
  return {d.x * scale_, d.y * scale_, d.z * scale_};
}

model::Transform Basis::Conjugate(const std::array<double, 16>& m) const {
  // A * M * A^-1 = [R M3 R^T, s R t; 0 0 0 1] when M's bottom row is (0 0 0 1); a general
  // bottom row is carried through the same algebra.
  std::array<double, 16> a{}, a_inverse{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      a[r * 4 + c] = scale_ * r_[r * 3 + c];
      a_inverse[r * 4 + c] = r_[c * 3 + r] / scale_;
    }
  a[15] = a_inverse[15] = 1;
  const std::array<double, 16> row = MultiplyRowMajor(MultiplyRowMajor(a, m), a_inverse);
  model::Transform out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = row[r * 4 + c];
  return out;
}

std::array<double, 16> MultiplyRowMajor(const std::array<double, 16>& a,
                                        const std::array<double, 16>& b) {
  std::array<double, 16> out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
      out[r * 4 + c] = sum;
    }
  return out;
}

}  // namespace tavrin::collada
