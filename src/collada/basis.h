// SPDX-License-Identifier: MIT
// The change of basis from a file's unit and up axis to inches with Z up. Positions take
// A = scale * R, directions take R, and a node's transformation T becomes A * T * A^-1, so
// nested transformations stay exact.
#pragma once

#include <array>
#include <string_view>

#include "model/model.h"

namespace tavrin::collada {

class Basis {
 public:
  Basis() = default;
  // `meter`: the length of one file unit in metres; within 1e-7 of 0.0254 counts as an inch.
  Basis(double meter, model::UpAxis up);

  double Scale() const { return scale_; }
  model::Vec3 Point(double x, double y, double z) const;
  model::Vec3 Direction(double x, double y, double z) const;
  // `m` is row-major with column vectors (as <matrix> writes it); the result is in column
  // order, as the model stores transformations.
  model::Transform Conjugate(const std::array<double, 16>& m) const;

 private:
  double scale_ = 1;
  std::array<double, 9> r_{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major rotation to Z up
};

// Multiplies two row-major 4x4 matrices (a * b).
std::array<double, 16> MultiplyRowMajor(const std::array<double, 16>& a,
                                        const std::array<double, 16>& b);
inline constexpr std::array<double, 16> kRowMajorIdentity = {1, 0, 0, 0, 0, 1, 0, 0,
                                                             0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace tavrin::collada
