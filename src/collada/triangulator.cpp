// SPDX-License-Identifier: MIT
#include "collada/triangulator.h"

#include <span>

#include "model/triangulate.h"

namespace tavrin::slapi::loader {

void TriangulateLoops(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& loops,
                      std::vector<std::uint32_t>* triangles) {
  if (Triangulate(std::span<const Vec3>(points), std::span<const std::uint32_t>(loops), triangles))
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

}  // namespace tavrin::slapi::loader
