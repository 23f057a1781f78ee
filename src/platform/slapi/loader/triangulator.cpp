// SPDX-License-Identifier: MIT
#include "platform/slapi/loader/triangulator.h"

#if __has_include("platform/slapi/triangulate.h")
#include "platform/slapi/triangulate.h"
#define TAVRIN3D_HAVE_TRIANGULATE 1
#endif

namespace tavrin::slapi::loader {

void TriangulateLoops(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& loops,
                      std::vector<std::uint32_t>* triangles) {
#if TAVRIN3D_HAVE_TRIANGULATE
  if (Triangulate(std::span<const Vec3>(points), std::span<const std::uint32_t>(loops), triangles))
    return;
#else
  (void)points;
#endif
  // A fan over the outer loop: exact for the convex faces most exports hold.
  const std::uint32_t outer = loops.empty() ? 0 : loops[0];
  for (std::uint32_t i = 1; i + 1 < outer; ++i) {
    triangles->push_back(0);
    triangles->push_back(i);
    triangles->push_back(i + 1);
  }
}

}  // namespace tavrin::slapi::loader
