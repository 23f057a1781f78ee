// SPDX-License-Identifier: MIT
// A face whose back copy is triangulated otherwise than its front pairs face to face, and
// its back coordinates go to the front's vertices by position. Where two back triangles meet
// at a position with different coordinates one value per position loses one of them: the
// face then keeps the back's own triangles, with vertices of their own where no front vertex
// holds a corner's coordinates.
#include <unordered_map>

#include "collada/face_grouping.h"

namespace tavrin::collada {
namespace {

bool SameStq(const model::Vec3& a, const model::Vec3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

model::Vec3 CornerStq(const MeshSoup& soup, const Corner& c) {
  return c.uv != kNone ? soup.uvs[c.uv] : model::Vec3{0, 0, 1};
}

// Whether two back corners at one position have different coordinates.
bool BackCornersDisagree(const MeshSoup& soup, const std::uint32_t* members, std::uint32_t size) {
  std::unordered_map<std::uint32_t, model::Vec3> at;
  for (std::uint32_t i = 0; i < size; ++i)
    for (int k = 0; k < 3; ++k) {
      const Corner& c = soup.corners[members[i] * 3 + k];
      const auto [it, added] = at.emplace(soup.PositionOf(c), CornerStq(soup, c));
      if (!added && !SameStq(it->second, CornerStq(soup, c))) return true;
    }
  return false;
}

}  // namespace

void FaceGrouping::KeepOwnBackTriangles(const MeshSoup& soup, std::uint32_t back_face,
                                        model::Face* face) {
  const std::uint32_t* members = face_members_.Begin(back_face);
  const std::uint32_t size = face_members_.Size(back_face);
  // The scene file pairs each front triangle with one back triangle.
  if (std::size_t{size} * 3 != face->triangles.size()) return;
  if (!BackCornersDisagree(soup, members, size)) return;
  const auto front_count = static_cast<std::uint32_t>(face->vertices.size());
  std::unordered_multimap<std::uint32_t, std::uint32_t> by_position;  // -> vertex index
  for (std::uint32_t l = 0; l < front_count; ++l)
    by_position.emplace(soup.PositionOf(locals_[l].corner), l);
  std::vector<model::FaceVertex> back_only;
  std::vector<std::uint32_t> triangles;
  auto vertex_of = [&](const Corner& c) {
    const std::uint32_t position = soup.PositionOf(c);
    const model::Vec3 stq = CornerStq(soup, c);
    const model::FaceVertex* model =
        nullptr;  // a front vertex here, for the normal and front values
    for (auto [it, end] = by_position.equal_range(position); it != end; ++it) {
      const model::FaceVertex& v = it->second < front_count ? face->vertices[it->second]
                                                            : back_only[it->second - front_count];
      if (SameStq(v.back_stq, stq)) return it->second;
      if (!model) model = &v;
    }
    model::FaceVertex vertex = model ? *model : face->vertices[0];
    vertex.position = soup.PointOf(c);
    if (!model) vertex.front_stq = {0, 0, 1};
    vertex.back_stq = stq;
    const auto index = static_cast<std::uint32_t>(front_count + back_only.size());
    back_only.push_back(vertex);
    by_position.emplace(position, index);
    return index;
  };
  // Back copies wind the other way: their corners in reverse, as the front's go.
  for (std::uint32_t i = 0; i < size; ++i)
    for (int k : {0, 2, 1}) triangles.push_back(vertex_of(soup.corners[members[i] * 3 + k]));
  face->back_triangles = model::FaceList<std::uint32_t>(triangles.begin(), triangles.end(),
                                                        face->triangles.get_allocator());
  face->back_vertices = model::FaceList<model::FaceVertex>(back_only.begin(), back_only.end(),
                                                           face->vertices.get_allocator());
}

}  // namespace tavrin::collada
