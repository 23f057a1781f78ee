// SPDX-License-Identifier: MIT
// One <geometry> as read, before it becomes faces: the tables its inputs index, its
// triangles and its polygons (kept as loops until their two sides are paired), and what
// pairing and grouping learn about each.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "model/model.h"

namespace tavrin::collada {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One corner of a triangle or of a polygon loop, as indices into the soup's tables
// (kNone where the file gives none).
struct Corner {
  std::uint32_t vertex = kNone;   // a <vertices> record
  std::uint32_t normal = kNone;   // into MeshSoup::normals
  std::uint32_t uv = kNone;       // into MeshSoup::uvs
  std::uint32_t back_uv = kNone;  // the other side's coordinates here, once the sides pair
};

struct PrimitiveInfo {
  std::optional<model::MaterialIndex> material;
  bool back_color = false;  // bound to SketchUp's default back material: always a back side
};

// What a triangle (or a polygon) turned out to be.
enum class Side : std::uint8_t {
  kSingle,     // no copy for the other side (yet)
  kFront,      // the kept side of a pair
  kBack,       // the other side's copy, merged into its front
  kDuplicate,  // an exact repeat of an earlier triangle
};

struct TriangleInfo {
  std::uint32_t primitive = 0;
  std::uint32_t polygon = kNone;  // the polygon it was cut from; kNone for <triangles>
  std::uint32_t twin = kNone;     // the other side's copy
  std::uint32_t face = kNone;
  Side side = Side::kSingle;
  bool has_area = false;  // its normal (MeshSoup::triangle_normals) is not zero
};

struct PolygonInfo {
  std::uint32_t primitive = 0;
  std::uint32_t first_corner = 0, corner_count = 0;  // into MeshSoup::loop_corners
  std::uint32_t first_loop = 0, loop_count = 0;      // into MeshSoup::loop_sizes: outer, holes
  std::uint32_t twin = kNone;
  Side side = Side::kSingle;
};

struct MeshSoup {
  std::vector<model::Vec3> positions;       // per <vertices> record, in inches, Z up
  std::vector<std::uint32_t> position_ids;  // per record: equal positions share an id
  std::uint32_t position_count = 0;         // distinct positions
  std::vector<model::Vec3> normals;
  std::vector<model::Vec3> uvs;  // (s, t, 1)
  std::vector<PrimitiveInfo> primitives;
  std::vector<Corner> corners;  // three per triangle
  std::vector<TriangleInfo> triangles;
  // The corners' <vertices> records and position ids again, packed for the walks that need
  // only them.
  std::vector<std::uint32_t> triangle_vertices, triangle_positions;
  std::vector<model::Vec3> triangle_normals;  // unit by the winding; zero without area
  std::vector<Corner> loop_corners;
  std::vector<std::uint32_t> loop_sizes;
  std::vector<PolygonInfo> polygons;

  void Clear() {
    positions.clear();
    position_ids.clear();
    position_count = 0;
    normals.clear();
    uvs.clear();
    primitives.clear();
    corners.clear();
    triangles.clear();
    triangle_vertices.clear();
    triangle_positions.clear();
    triangle_normals.clear();
    loop_corners.clear();
    loop_sizes.clear();
    polygons.clear();
  }
  std::uint32_t PositionOf(const Corner& c) const { return position_ids[c.vertex]; }
  const model::Vec3& PointOf(const Corner& c) const { return positions[c.vertex]; }
};

// Vector helpers for the passes over a soup.
inline model::Vec3 Sub(const model::Vec3& a, const model::Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double Dot(const model::Vec3& a, const model::Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline model::Vec3 Cross(const model::Vec3& a, const model::Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline bool IsZero(const model::Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

}  // namespace tavrin::collada
