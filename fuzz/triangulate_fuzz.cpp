// SPDX-License-Identifier: MIT
// Random polygons with holes: the triangulator must end, stay within the points and never
// emit a flat triangle. Input: a loop count byte, one size byte per loop, then points as
// pairs of int8 (coarse, so repeats and collinear runs are common) or, when the first byte
// is odd, as pairs of doubles.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_entry.h"
#include "model/triangulate.h"

using tavrin::model::Point2;

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool doubles = data[0] & 1;
  const std::size_t loop_count = 1 + (data[0] >> 1) % 8;
  std::size_t at = 1;
  std::vector<std::uint32_t> loops;
  for (std::size_t i = 0; i < loop_count && at < size; ++i) loops.push_back(data[at++]);
  std::vector<tavrin::model::Point2> points;
  while (at + (doubles ? 16 : 2) <= size) {
    tavrin::model::Point2 p;
    if (doubles) {
      std::memcpy(&p.x, data + at, 8);
      std::memcpy(&p.y, data + at + 8, 8);
      at += 16;
    } else {
      p = {static_cast<double>(static_cast<std::int8_t>(data[at])),
           static_cast<double>(static_cast<std::int8_t>(data[at + 1]))};
      at += 2;
    }
    points.push_back(p);
  }
  std::vector<std::uint32_t> triangles;
  tavrin::model::Triangulate(points, loops, &triangles);
  if (triangles.size() % 3 != 0) std::abort();
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      if (triangles[t + k] >= points.size()) std::abort();
    }
    const tavrin::model::Point2 a = points[triangles[t]], b = points[triangles[t + 1]],
                                c = points[triangles[t + 2]];
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) == 0) std::abort();
  }
  return 0;
}
