// SPDX-License-Identifier: MIT
// The two sides of SketchUp's two-sided faces found again in one <geometry>. Exporters
// write the back side as a coincident copy: reversed (same positions, the other winding),
// or, in old Google Earth files, with the same winding and exactly negated normals. Copies
// are matched by hashing, never by comparing pairs, so the work stays linear.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "collada/key_groups.h"
#include "collada/mesh_soup.h"

namespace tavrin::collada {

// Which copy of a pair is the front: one bound to the default back material is the back;
// otherwise the copy with the lower least <vertices> index (exporters write the front's
// records first); otherwise the earlier one.
struct CopyRank {
  bool back_color = false;
  std::uint32_t least_vertex = kNone;
  std::uint32_t order = 0;
};
bool IsFrontOf(const CopyRank& a, const CopyRank& b);

class SidePairing {
 public:
  // One id per distinct position (exact coordinates, -0 as 0).
  void NumberPositions(MeshSoup* soup);
  // A polygon pairs with one whose loops are its own reversed; the front's corners learn
  // the back's texture coordinates. Runs before the polygons are cut into triangles, so
  // both sides cannot be cut differently.
  void PairPolygons(MeshSoup* soup);
  // Over the triangles of <triangles> primitives: exact duplicates are marked, same-winding
  // copies with exactly negated normals pair, then the i-th triangle of a key pairs with the
  // i-th of the reversed key (the key: its positions in cyclic order from the least; a key
  // and its reverse are kept as one set of positions and two windings).
  void PairTriangles(MeshSoup* soup);

 private:
  void MatchSameWinding(MeshSoup* soup, std::uint32_t group, std::uint32_t triangle);
  void PairReversedTwins(MeshSoup* soup);
  void CanonicalLoops(const MeshSoup& soup, const PolygonInfo& polygon, bool reversed,
                      std::vector<std::uint32_t>* out);
  // PairPolygons' steps: every polygon's canonical loops both ways; the group of polygons
  // whose forward loops equal [first, last) (made when `intern`, for `polygon`); the sides
  // of a pair assigned and the front's back coordinates taken from the back.
  void ListCanonicalLoops(const MeshSoup& soup);
  std::uint32_t FindForwardGroup(const std::uint32_t* first, const std::uint32_t* last,
                                 std::uint32_t polygon, bool intern);
  void PairPolygonSides(MeshSoup* soup, std::uint32_t a, std::uint32_t b);

  KeyGroups keys_;
  GroupMembers members_;
  std::vector<std::uint32_t> group_of_;
  // Triangles of each key in file order: the first and last of a group, then a chain; and
  // which windings the group holds (bit 0, bit 1).
  struct KeyChain {
    std::uint32_t first, last;
    std::uint8_t windings;
  };
  std::vector<KeyChain> chains_;
  std::vector<std::uint32_t> next_in_group_;
  std::vector<std::uint8_t> winding_;
  std::vector<std::array<std::uint32_t, 3>> triangle_keys_;  // its positions, sorted
  // Polygons: canonical loop sequences one after the other, forward and reversed.
  std::vector<std::uint32_t> forward_, reversed_, forward_start_, reversed_start_;
  std::vector<std::uint32_t> loop_scratch_, loop_start_, hole_order_;
  std::vector<std::uint32_t> stamp_, stamped_uv_;
};

}  // namespace tavrin::collada
