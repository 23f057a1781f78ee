// SPDX-License-Identifier: MIT
#include "collada/texture_scale.h"

#include <algorithm>
#include <cmath>

namespace tavrin::collada {
namespace {

// Scales within this fraction of a cluster's own belong to it.
constexpr double kTolerance = 0.01;

model::Vec3 Minus(const model::Vec3& a, const model::Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(const model::Vec3& a, const model::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A center of 0 accepts only an exact 0, so a texture that does not vary along t never shares a
// cluster with one that varies even slightly.
bool Near(double value, double center) {
  return std::abs(value - center) <= kTolerance * std::abs(center);
}

}  // namespace

// Treats s and t as linear over each triangle and hands Add one area-weighted mean, so a face
// counts as one sample however many triangles it was cut into. A face whose triangles are all
// skipped adds nothing.
void TextureScale::AddFace(const model::Face& face, bool back) {
  double area = 0, s_sum = 0, t_sum = 0;
  for (std::size_t i = 0; i + 2 < face.triangles.size(); i += 3) {
    const model::FaceVertex& a = face.vertices[face.triangles[i]];
    const model::FaceVertex& b = face.vertices[face.triangles[i + 1]];
    const model::FaceVertex& c = face.vertices[face.triangles[i + 2]];
    const model::Vec3 e1 = Minus(b.position, a.position), e2 = Minus(c.position, a.position);
    const double g11 = Dot(e1, e1), g12 = Dot(e1, e2), g22 = Dot(e2, e2);
    const double det = g11 * g22 - g12 * g12;  // |e1 x e2|^2
    // det / (g11 * g22) is the squared sine of the angle at a, so the test does not depend on
    // size: slivers under about 1e-6 radian and zero-length edges are skipped. The negated form
    // makes a NaN skip too.
    if (!(det > 1e-12 * g11 * g22) || !std::isfinite(det)) continue;
    const model::Vec3& sa = back ? a.back_stq : a.front_stq;
    const model::Vec3& sb = back ? b.back_stq : b.front_stq;
    const model::Vec3& sc = back ? c.back_stq : c.front_stq;
    // With perpendicular edges of 2 and 4 inches, g11 = 4, g12 = 0, g22 = 16 and det = 64; if s
    // grows by 1 along e1 only, u = 16 / 64 = 0.25, v = 0 and the result is sqrt(0.25) = 0.5
    // repeats per inch.
    auto gradient = [&](double d1, double d2) {
      // g = u e1 + v e2 with g.e1 = d1, g.e2 = d2; |g|^2 = u d1 + v d2.
      const double u = (d1 * g22 - d2 * g12) / det, v = (d2 * g11 - d1 * g12) / det;
      return std::sqrt(std::max(0.0, u * d1 + v * d2));
    };
    const double s = gradient(sb.x - sa.x, sc.x - sa.x);
    const double t = gradient(sb.y - sa.y, sc.y - sa.y);
    if (!std::isfinite(s) || !std::isfinite(t) || (!(s > 0) && !(t > 0))) continue;
    const double triangle = std::sqrt(det) / 2;
    area += triangle;
    s_sum += s * triangle;
    t_sum += t * triangle;
  }
  if (area > 0 && std::isfinite(area)) Add(s_sum / area, t_sum / area, area);
}

void TextureScale::Add(double s, double t, double area) {
  for (std::size_t i = 0; i < count_; ++i) {
    Cluster& c = clusters_[i];
    // The first cluster within tolerance wins, even if a later one is nearer. Areas are above zero
    // because AddFace passes on nothing else, so the divisions hold.
    if (Near(s, c.s / c.area) && Near(t, c.t / c.area)) {
      c.area += area;
      c.s += s * area;
      c.t += t * area;
      return;
    }
  }
  Cluster* slot = count_ < kMaxClusters ? &clusters_[count_++] : nullptr;
  if (!slot) {
    slot = &*std::min_element(clusters_.begin(), clusters_.end(),
                              [](const Cluster& a, const Cluster& b) { return a.area < b.area; });
    if (slot->area >= area) return;  // the smallest cluster outweighs this face
  }
  *slot = {area, s * area, t * area};
}

bool TextureScale::Result(double* s, double* t) const {
  if (count_ == 0) return false;
  const Cluster* best = &clusters_[0];
  for (std::size_t i = 1; i < count_; ++i)
    if (clusters_[i].area > best->area) best = &clusters_[i];
  *s = best->s / best->area;
  *t = best->t / best->area;
  return true;
}

}  // namespace tavrin::collada
