// SPDX-License-Identifier: MIT
// The grouped faces written out: each face's distinct vertices in order of first use and its
// triangles in file order, with the other side's material and texture coordinates.
#include <cmath>

#include "collada/face_grouping.h"

namespace tavrin::collada {

// Turns the drafts that grouping left into finished faces. Emit sizes the stamp tables once,
// OrderFaces picks the drafts to write, and EmitFace makes one face per draft. There TakeBackFace
// first writes back_uv into the soup's corners, and CollectFaceLists then merges corners into
// local vertices through LocalIndex, which compares back_uv and so needs it final. The stamp
// arrays hold the number of the face that last wrote an entry, so nothing is cleared between
// faces.
model::Vec3 FaceGrouping::BackUvByAffineMap(const MeshSoup& soup, std::uint32_t back_face,
                                            const model::Vec3& point) {
  // The back copy lacks this corner (it lies on one of its edges): the back's coordinates
  // there follow from the back's first triangle with area, as texturing is affine.
  const std::uint32_t* members = face_members_.Begin(back_face);
  for (std::uint32_t i = 0; i < face_members_.Size(back_face); ++i) {
    const Corner* c = &soup.corners[members[i] * 3];
    if (c[0].uv == kNone || c[1].uv == kNone || c[2].uv == kNone) continue;
    const model::Vec3 a = soup.PointOf(c[0]);
    const model::Vec3 u = Sub(soup.PointOf(c[1]), a), v = Sub(soup.PointOf(c[2]), a);
    const model::Vec3 w = Sub(point, a);
    const double uu = Dot(u, u), uv = Dot(u, v), vv = Dot(v, v);
    const double determinant = uu * vv - uv * uv;
    // The determinant is uu * vv times the squared sine of the corner's angle, so the limit is a
    // sine of about 1e-9 at any triangle size. The negated form also skips zero-length edges (0 >
    // 0 is false) and NaN.
    if (!(std::fabs(determinant) > 1e-18 * uu * vv)) continue;
    // Solves w = s*u + t*v by the normal equations, so a point slightly off the plane is projected
    // onto it. With u = (2,0,0), v = (0,4,0) and w = (1,1,0), the determinant is 64, s = 16*2/64 =
    // 0.5 and t = 4*4/64 = 0.25.
    const double s = (vv * Dot(w, u) - uv * Dot(w, v)) / determinant;
    const double t = (uu * Dot(w, v) - uv * Dot(w, u)) / determinant;
    const model::Vec3& ta = soup.uvs[c[0].uv];
    const model::Vec3& tb = soup.uvs[c[1].uv];
    const model::Vec3& tc = soup.uvs[c[2].uv];
    return {ta.x + s * (tb.x - ta.x) + t * (tc.x - ta.x),
            ta.y + s * (tb.y - ta.y) + t * (tc.y - ta.y), 1};
  }
  return {0, 0, 1};
}

void FaceGrouping::OrderFaces(const MeshSoup& soup, FaceCounts* counts) {
  const std::vector<TriangleInfo>& triangles = soup.triangles;
  for (const TriangleInfo& info : triangles)
    counts->duplicate_triangles += info.side == Side::kDuplicate;
  order_.clear();
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    const std::uint32_t f = face_of_[t];
    // A face is listed when t is its first member, so it enters once. The kNoGroup test must come
    // first, because f indexes the tables after it.
    if (f != KeyGroups::kNoGroup && face_members_.Begin(f)[0] == t && !drafts_[f].empty &&
        !drafts_[f].merged_as_back)
      order_.push_back(f);
  }
}

void FaceGrouping::TakeBackFace(MeshSoup* soup, std::uint32_t f, model::Face* face,
                                FaceCounts* counts) {
  const std::uint32_t back = drafts_[f].back_face;
  face->back_material = soup->primitives[drafts_[back].front_primitive].material;
  counts->back_copy_triangles += face_members_.Size(back);
  for (std::uint32_t i = 0; i < face_members_.Size(back); ++i)
    for (int k = 0; k < 3; ++k) {
      const Corner& c = soup->corners[face_members_.Begin(back)[i] * 3 + k];
      // Where several back corners share a position, the last one's coordinates win.
      position_stamp_[soup->PositionOf(c)] = f;
      position_value_[soup->PositionOf(c)] = c.uv;
    }
  const std::uint32_t* members = face_members_.Begin(f);
  for (std::uint32_t i = 0; i < face_members_.Size(f); ++i)
    for (int k = 0; k < 3; ++k) {
      Corner& c = soup->corners[members[i] * 3 + k];
      const std::uint32_t p = soup->PositionOf(c);
      // The stamp matches when the back face has this position or an earlier corner of this face
      // has already worked it out.
      if (position_stamp_[p] == f) {
        c.back_uv = position_value_[p];
      } else {
        soup->uvs.push_back(BackUvByAffineMap(*soup, back, soup->PointOf(c)));
        c.back_uv = static_cast<std::uint32_t>(soup->uvs.size() - 1);
        // Stamped so that further corners at this position share the new uv row; rows of their own
        // would split the vertex in LocalIndex.
        position_stamp_[p] = f;
        position_value_[p] = c.back_uv;
      }
    }
}

std::uint32_t FaceGrouping::LocalIndex(const MeshSoup& soup, std::uint32_t f, const Corner& c,
                                       const model::Vec3& normal) {
  // A stamp of another face means the stored chain head is stale and must not be followed.
  if (vertex_stamp_[c.vertex] == f) {
    for (std::uint32_t l = vertex_first_local_[c.vertex]; l != kNone; l = locals_[l].next) {
      const Corner& seen = locals_[l].corner;
      if (seen.normal == c.normal && seen.uv == c.uv && seen.back_uv == c.back_uv) return l;
    }
  }
  const std::uint32_t local = static_cast<std::uint32_t>(locals_.size());
  // The new local becomes the head of the vertex's chain. The old stamp is read here, so this must
  // come before it is overwritten below.
  locals_.push_back({c, vertex_stamp_[c.vertex] == f ? vertex_first_local_[c.vertex] : kNone});
  vertex_stamp_[c.vertex] = f;
  vertex_first_local_[c.vertex] = local;
  model::FaceVertex vertex;
  vertex.position = soup.PointOf(c);
  // A corner without a normal of its own takes the face's, found by CollectFaceLists.
  vertex.normal = c.normal != kNone ? soup.normals[c.normal] : normal;
  if (c.uv != kNone) vertex.front_stq = soup.uvs[c.uv];
  if (c.back_uv != kNone) vertex.back_stq = soup.uvs[c.back_uv];
  face_vertices_.push_back(vertex);
  return local;
}

void FaceGrouping::CollectFaceLists(const MeshSoup& soup, std::uint32_t f) {
  const std::uint32_t* members = face_members_.Begin(f);
  const std::uint32_t size = face_members_.Size(f);
  model::Vec3 normal;
  // Passes over triangles without area, whose normal is zero; it stays zero if no member has one.
  for (std::uint32_t i = 0; i < size && IsZero(normal); ++i)
    normal = soup.triangle_normals[members[i]];
  locals_.clear();
  face_vertices_.clear();
  face_triangles_.clear();
  for (std::uint32_t i = 0; i < size; ++i)
    for (int k = 0; k < 3; ++k)
      face_triangles_.push_back(LocalIndex(soup, f, soup.corners[members[i] * 3 + k], normal));
}

void FaceGrouping::EmitFace(MeshSoup* soup, std::uint32_t f, model::Face* face, FaceCounts* counts,
                            const std::shared_ptr<model::FaceArena>& arena) {
  const Draft& draft = drafts_[f];
  const std::uint32_t size = face_members_.Size(f);
  face->front_material = soup->primitives[draft.front_primitive].material;
  if (draft.back_primitive != kNone)
    face->back_material = soup->primitives[draft.back_primitive].material;
  if (draft.kind == DraftKind::kTwins) {
    for (std::uint32_t i = 0; i < size; ++i)
      counts->back_copy_triangles +=
          soup->triangles[face_members_.Begin(f)[i]].side == Side::kFront;
  } else if (draft.kind == DraftKind::kPolygonPair) {
    counts->back_copy_triangles += size;
  }
  // Face-level pair: the back's texture coordinates found by position.
  if (draft.back_face != kNone) TakeBackFace(soup, f, face, counts);
  // Must follow TakeBackFace: corners alike but for back_uv need separate vertices.
  CollectFaceLists(*soup, f);
  face->vertices = model::FaceList<model::FaceVertex>(
      face_vertices_.begin(), face_vertices_.end(), model::FaceAllocator<model::FaceVertex>(arena));
  face->triangles = model::FaceList<std::uint32_t>(face_triangles_.begin(), face_triangles_.end(),
                                                   model::FaceAllocator<std::uint32_t>(arena));
  if (draft.back_face != kNone) KeepOwnBackTriangles(*soup, draft.back_face, face);
}

void FaceGrouping::Emit(MeshSoup* soup, std::vector<model::Face>* faces, FaceCounts* counts,
                        const std::shared_ptr<model::FaceArena>& arena) {
  // Faces in the order of their first triangle in the file.
  OrderFaces(*soup, counts);
  // Position stamps go by merged position id, vertex stamps by raw vertex index, hence the two
  // sizes. The value tables are merely resized, as their entries are read here behind a matching
  // stamp.
  position_stamp_.assign(soup->position_count, kNone);
  position_value_.resize(soup->position_count);
  vertex_stamp_.assign(soup->positions.size(), kNone);
  vertex_first_local_.resize(soup->positions.size());
  // Room for every face at once: growing step by step moves the faces made so far again
  // and again, each time into fresh pages.
  faces->reserve(faces->size() + order_.size());
  for (const std::uint32_t f : order_) EmitFace(soup, f, &faces->emplace_back(), counts, arena);
}

}  // namespace tavrin::collada
