// SPDX-License-Identifier: MIT
// Polygon loops (outer loop, then holes) cut into triangles for <polylist> and <polygons>.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model.h"

namespace tavrin::slapi::loader {

// Appends index triples into `points`.
void TriangulateLoops(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& loops,
                      std::vector<std::uint32_t>* triangles);

}  // namespace tavrin::slapi::loader
