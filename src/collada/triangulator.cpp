// SPDX-License-Identifier: MIT
#include "collada/triangulator.h"

#include <cmath>
#include <span>

#include "collada/mesh_soup.h"
#include "model/triangulate.h"

namespace tavrin::collada {

void TriangulateLoops(const std::vector<model::Vec3>& points,
                      const std::vector<std::uint32_t>& loops,
                      std::vector<std::uint32_t>* triangles) {
  if (Triangulate(std::span<const model::Vec3>(points), std::span<const std::uint32_t>(loops),
                  triangles))
    return;
  // An outer loop without area: a fan keeps the file's corners (its triangles have no area
  // either) rather than losing the polygon.
  const std::uint32_t outer = loops.empty() ? 0 : loops[0];
  for (std::uint32_t i = 1; i + 1 < outer; ++i) {
    triangles->push_back(0);
    triangles->push_back(i);
    triangles->push_back(i + 1);
  }
}

model::Vec3 OuterLoopNormal(const std::vector<model::Vec3>& points, std::uint32_t outer,
                            const std::vector<model::Vec3>& outer_normals) {
  if (outer > points.size()) return {};
  const model::Vec3 winding = PolygonNormal(std::span<const model::Vec3>(points.data(), outer));
  // Each file normal counts by its direction only; one that is zero or not finite adds
  // nothing.
  double side = 0;
  for (const model::Vec3& n : outer_normals) {
    const double length = std::sqrt(Dot(n, n));
    const double along = Dot(n, winding) / length;
    if (std::isfinite(along)) side += along;
  }
  if (side < 0) return {-winding.x, -winding.y, -winding.z};
  return winding;
}

}  // namespace tavrin::collada
