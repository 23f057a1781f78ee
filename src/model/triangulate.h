// SPDX-License-Identifier: MIT
// Triangulation of planar polygons with holes, for faces that arrive as polygons (the
// builder, COLLADA <polylist> and <polygons>). Ear clipping after bridging every hole into
// the outer loop; safe on any input: degenerate, self-intersecting or huge loops end in
// bounded time and never index outside the points given.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/model.h"

namespace tavrin::model {

struct Point2 {
  double x = 0, y = 0;
};

// `points` holds the loops one after the other: the outer loop first (`loop_sizes[0]`
// points), then each hole. Loops are open (the last point is not a copy of the first;
// a copy is tolerated and skipped, as are repeated points). Holes may wind either way.
//
// Appends triangles to `triangles` as index triples into `points`, wound as the outer
// loop is. A simple polygon of N distinct points with H holes gives N + 2H - 2 triangles,
// fewer where collinear points (on the loops or along a bridge to a hole) would make a
// triangle without area: no triangle has zero area. Returns false (appending nothing) when the
// outer loop has no area or the loop sizes do not fit `points`.
bool Triangulate(std::span<const Point2> points, std::span<const std::uint32_t> loop_sizes,
                 std::vector<std::uint32_t>* triangles);

// The same for loops in space: projected onto the axis plane where the outer loop is
// largest (the dominant component of its normal).
bool Triangulate(std::span<const Vec3> points, std::span<const std::uint32_t> loop_sizes,
                 std::vector<std::uint32_t>* triangles);

// The unit normal of a closed loop by Newell's method (the right-hand rule over the loop's
// winding); zero when the loop has no area.
Vec3 PolygonNormal(std::span<const Vec3> loop);

}  // namespace tavrin::model
