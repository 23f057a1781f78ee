// SPDX-License-Identifier: MIT
// The edges a collection draws (<lines>), as unordered pairs of exact positions. A face
// grouped from triangles is split where one of them lies on an interior edge: SketchUp
// writes edges only where it has them.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>

#include "collada/key_groups.h"
#include "model/model.h"

namespace tavrin::collada {

class LineSet {
 public:
  void Add(const model::Vec3& a, const model::Vec3& b) { edges_.insert(KeyOf(a, b)); }
  bool Contains(const model::Vec3& a, const model::Vec3& b) const {
    return !edges_.empty() && edges_.count(KeyOf(a, b)) != 0;
  }
  bool Empty() const { return edges_.empty(); }
  std::size_t Size() const { return edges_.size(); }

 private:
  using Key = std::array<std::uint64_t, 6>;
  struct Hash {
    std::size_t operator()(const Key& key) const {
      std::uint64_t h = 0;
      for (std::uint64_t v : key) h = HashCombine(h, v);
      return static_cast<std::size_t>(h);
    }
  };
  static Key KeyOf(const model::Vec3& a, const model::Vec3& b) {
    Key first = {CoordinateBits(a.x), CoordinateBits(a.y), CoordinateBits(a.z), 0, 0, 0};
    const std::array<std::uint64_t, 3> second = {CoordinateBits(b.x), CoordinateBits(b.y),
                                                 CoordinateBits(b.z)};
    if (std::lexicographical_compare(second.begin(), second.end(), first.begin(),
                                     first.begin() + 3)) {
      first = {second[0], second[1], second[2], first[0], first[1], first[2]};
    } else {
      first[3] = second[0], first[4] = second[1], first[5] = second[2];
    }
    return first;
  }
  std::unordered_set<Key, Hash> edges_;
};

}  // namespace tavrin::collada
