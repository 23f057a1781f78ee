// SPDX-License-Identifier: MIT
// Polygon loops (outer loop, then holes) cut into triangles for <polylist> and <polygons>.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace tavrin::collada {

// Appends index triples into `points`.
void TriangulateLoops(const std::vector<model::Vec3>& points,
                      const std::vector<std::uint32_t>& loops,
                      std::vector<std::uint32_t>* triangles);

// The normal of a planar face whose outer loop is the first `outer` of `points`: the
// loop's own (right-hand rule over its winding), turned round when the file's normals at
// its corners (`outer_normals`, zero where the file gives none) point the other way on the
// whole, since they say which way the face looks. Zero when the loop has no area.
model::Vec3 OuterLoopNormal(const std::vector<model::Vec3>& points, std::uint32_t outer,
                            const std::vector<model::Vec3>& outer_normals);

}  // namespace tavrin::collada
