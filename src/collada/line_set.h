// SPDX-License-Identifier: MIT
// The edges a collection draws (<lines>), as unordered pairs of exact positions. A face
// grouped from triangles is split where one of them lies on an interior edge: SketchUp
// writes edges only where it has them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "collada/key_groups.h"
#include "collada/mesh_soup.h"
#include "model/model.h"

namespace tavrin::collada {

class LineSet {
 public:
  void Add(const model::Vec3& a, const model::Vec3& b) {
    edges_.insert(PairKey(Number(a), Number(b)));
  }
  bool Empty() const { return edges_.empty(); }
  std::size_t Size() const { return edges_.size(); }

  // The edges of the soup's triangles that are drawn, once per geometry: bit e of
  // (*flags)[t] for the edge from corner e to corner e + 1 of triangle t. Each distinct
  // position is looked up once (`numbers` keeps what it is, across calls), so that a
  // walk over the triangles asks an array, not a hash of both ends, for every edge.
  void MarkDrawnEdges(const MeshSoup& soup, std::vector<std::uint8_t>* flags,
                      std::vector<std::uint32_t>* numbers) const {
    const std::size_t triangles = soup.triangle_vertices.size() / 3;
    flags->assign(triangles, 0);
    if (edges_.empty()) return;
    // Records added after the positions were numbered are looked up each time.
    const std::size_t numbered = std::min(soup.position_ids.size(), soup.positions.size());
    numbers->assign(soup.position_count, kUnseen);
    auto number_of = [&](std::uint32_t vertex) {
      if (vertex >= numbered || soup.position_ids[vertex] >= numbers->size())
        return Find(soup.positions[vertex]);
      std::uint32_t& n = (*numbers)[soup.position_ids[vertex]];
      if (n == kUnseen) n = Find(soup.positions[vertex]);
      return n;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
      const std::uint32_t* v = &soup.triangle_vertices[t * 3];
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t a = number_of(v[e]), b = number_of(v[(e + 1) % 3]);
        if (a != kNone && b != kNone && edges_.count(PairKey(a, b)) != 0)
          (*flags)[t] |= static_cast<std::uint8_t>(1u << e);
      }
    }
  }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;  // not an end of any line
  static constexpr std::uint32_t kUnseen = UINT32_MAX - 1;
  using Point = std::array<std::uint64_t, 3>;
  struct PointHash {
    std::size_t operator()(const Point& p) const {
      return static_cast<std::size_t>(HashCombine(HashCombine(HashCombine(0, p[0]), p[1]), p[2]));
    }
  };
  static Point PointOf(const model::Vec3& p) {
    return {CoordinateBits(p.x), CoordinateBits(p.y), CoordinateBits(p.z)};
  }
  static std::uint64_t PairKey(std::uint32_t a, std::uint32_t b) {
    return a < b ? std::uint64_t{a} << 32 | b : std::uint64_t{b} << 32 | a;
  }
  // The line ends are numbered as they come; a key then stands for a pair of positions.
  std::uint32_t Number(const model::Vec3& p) {
    return points_.try_emplace(PointOf(p), static_cast<std::uint32_t>(points_.size()))
        .first->second;
  }
  std::uint32_t Find(const model::Vec3& p) const {
    const auto it = points_.find(PointOf(p));
    return it == points_.end() ? kNone : it->second;
  }
  std::unordered_map<Point, std::uint32_t, PointHash> points_;
  std::unordered_set<std::uint64_t> edges_;
};

}  // namespace tavrin::collada
