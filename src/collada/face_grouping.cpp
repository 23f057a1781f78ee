// SPDX-License-Identifier: MIT
#include "collada/face_grouping.h"

#include <algorithm>
#include <cmath>

#include "collada/side_pairing.h"

namespace tavrin::collada {
namespace {

// Triangles belong to one face when every corner lies this close to the seed's plane
// (inches; SketchUp's own tolerance) and their normals agree this closely.
constexpr double kPlaneTolerance = 1e-3;
// For unit normals, a dot product within 1e-6 of 1 allows an angle of about 0.0014 radians, or
// 0.08 degrees.
constexpr double kNormalTolerance = 1e-6;
// Faces found to be each other's other side: opposite normals within this, areas equal
// within this share of the larger.
constexpr double kPairNormalTolerance = 1e-3;
constexpr double kAreaTolerance = 1e-5;
// Faces listed at one position for face-level pairing: a position of an honest mesh
// touches a handful of faces of one plane.
constexpr std::uint32_t kMaxFacesPerPosition = 8;

// A zero normal gives 0 here and never agrees, so the growth tests let triangles without area skip
// this check.
bool Agrees(const model::Vec3& n, const model::Vec3& m) {
  return Dot(n, m) >= 1 - kNormalTolerance;
}
model::Vec3 Negated(const model::Vec3& v) { return {-v.x, -v.y, -v.z}; }

// The result is as long as twice the triangle's area and points along its normal by winding order,
// so summing these vectors over a face weights each triangle by area.
model::Vec3 TriangleCross(const MeshSoup& soup, std::uint32_t t) {
  const std::uint32_t* v = &soup.triangle_vertices[t * 3];
  const model::Vec3& a = soup.positions[v[0]];
  return Cross(Sub(soup.positions[v[1]], a), Sub(soup.positions[v[2]], a));
}

}  // namespace

// The order of the steps matters. Paired faces grow first, and the doubtful ones are handed back
// before the single faces grow, so those triangles can be taken up again. Leftovers need grown
// faces to join. A false return comes before Emit, so `faces` is untouched then, but the soup's
// sides and face numbers may already have changed.
bool FaceGrouping::Run(MeshSoup* soup, const LineSet* lines, std::vector<model::Face>* faces,
                       FaceCounts* counts, const std::shared_ptr<model::FaceArena>& arena) {
  lines_ = lines && !lines->Empty() ? lines : nullptr;
  if (lines_) lines_->MarkDrawnEdges(*soup, &drawn_edges_, &line_ends_);
  // Honest meshes meet a handful of triangles per edge; many triangles on one edge would
  // make the walks quadratic.
  checks_ = 0;
  // One budget covers all edge walks of a run. For 1,000 triangles it is 256,000 + 1,048,576 =
  // 1,304,576 list entries.
  check_budget_ = std::uint64_t{256} * soup->triangles.size() + (std::uint64_t{1} << 20);
  drafts_.clear();
  grown_.clear();
  BuildIncidence(*soup);
  if (!GrowPairedFaces(soup) || !SplitTouchingCoincidentFaces(soup)) return false;
  MakePolygonFaces(soup);
  if (!GrowSingleFaces(soup) || !PlaceLeftovers(soup)) return false;
  PairSingleFaces(soup);
  Emit(soup, faces, counts, arena);
  return true;
}

// Lists the triangles around each vertex in one flat array by counting, summing and filling.
// Duplicates and polygon triangles are left out, so no edge walk visits them. The lists still hold
// after SplitTouchingCoincidentFaces, because it changes neither of those two properties.
void FaceGrouping::BuildIncidence(const MeshSoup& soup) {
  const std::size_t vertex_count = soup.positions.size();
  incidence_start_.assign(vertex_count + 1, 0);
  auto takes_part = [&soup](std::uint32_t t) {
    const TriangleInfo& info = soup.triangles[t];
    return info.side != Side::kDuplicate && info.polygon == kNone;
  };
  const std::uint32_t triangles = static_cast<std::uint32_t>(soup.triangles.size());
  for (std::uint32_t t = 0; t < triangles; ++t)
    if (takes_part(t))
      for (int k = 0; k < 3; ++k) ++incidence_start_[soup.triangle_vertices[t * 3 + k] + 1];
  // Turns counts into start offsets. Vertices used 2, 0 and 3 times are counted as {0, 2, 0, 3}
  // and become {0, 2, 2, 5}, so vertex 1 has an empty list.
  for (std::size_t v = 0; v < vertex_count; ++v) incidence_start_[v + 1] += incidence_start_[v];
  incidence_.resize(incidence_start_[vertex_count]);
  stack_.assign(incidence_start_.begin(), incidence_start_.end() - 1);  // fill cursors
  for (std::uint32_t t = 0; t < triangles; ++t)
    if (takes_part(t))
      for (int k = 0; k < 3; ++k) incidence_[stack_[soup.triangle_vertices[t * 3 + k]]++] = t;
  stack_.clear();
}

// Calls `visit` for the triangles that share an edge's two vertex records, in either direction.
// The same neighbour can be visited more than once, so visitors must tolerate repeats. False means
// the budget ran out, perhaps after some visits were already made.
template <typename Visit>
bool FaceGrouping::ForEachEdgeNeighbour(const MeshSoup& soup, std::uint32_t triangle, Visit visit) {
  for (int e = 0; e < 3; ++e) {
    std::uint32_t a = soup.triangle_vertices[triangle * 3 + e];
    std::uint32_t b = soup.triangle_vertices[triangle * 3 + (e + 1) % 3];
    // A collapsed edge has to be skipped: with a equal to b, every triangle at that vertex would
    // pass the test below as a neighbour.
    if (a == b) continue;
    // Bit e stands for the edge from corner e to the next one. A value of 5 (binary 101) blocks
    // the walk over edges 0 and 2 and leaves edge 1 open.
    if (lines_ && (drawn_edges_[triangle] >> e & 1) != 0) continue;
    // Walk the shorter of the two lists: a fan's centre may touch thousands.
    if (incidence_start_[a + 1] - incidence_start_[a] >
        incidence_start_[b + 1] - incidence_start_[b])
      std::swap(a, b);
    const std::uint32_t first = incidence_start_[a], last = incidence_start_[a + 1];
    checks_ += last - first;
    if (checks_ > check_budget_) return false;
    for (std::uint32_t k = first; k < last; ++k) {
      const std::uint32_t other = incidence_[k];
      if (other == triangle) continue;
      const std::uint32_t* v = &soup.triangle_vertices[other * 3];
      if (v[0] == b || v[1] == b || v[2] == b) visit(other);
    }
  }
  return true;
}

// Floods outwards from the seed over shared edges, with a stack instead of recursion so a large
// face cannot exhaust the call stack. `accept` receives the candidate and the face triangle it was
// reached from. After a false return the face may be only partly filled.
template <typename Accept>
bool FaceGrouping::Grow(MeshSoup* soup, std::uint32_t seed, std::uint32_t face, Accept accept) {
  soup->triangles[seed].face = face;
  grown_.push_back(seed);
  stack_.clear();
  stack_.push_back(seed);
  while (!stack_.empty()) {
    const std::uint32_t current = stack_.back();
    stack_.pop_back();
    const bool within = ForEachEdgeNeighbour(*soup, current, [&](std::uint32_t other) {
      // A triangle is claimed as soon as it is accepted, so it joins one face and is stacked once.
      // A refused one stays unmarked and may be tried again from another neighbour.
      if (soup->triangles[other].face != kNone || !accept(other, current)) return;
      soup->triangles[other].face = face;
      grown_.push_back(other);
      stack_.push_back(other);
    });
    if (!within) return false;
  }
  return true;
}

// Returns the face number, which is the draft's index in drafts_. The caller assigns the
// triangles. For kTwins the seed must have a twin.
std::uint32_t FaceGrouping::NewDraft(MeshSoup* soup, std::uint32_t seed, DraftKind kind) {
  const TriangleInfo& info = soup->triangles[seed];
  Draft draft;
  draft.kind = kind;
  draft.front_primitive = info.primitive;
  if (kind == DraftKind::kTwins) draft.back_primitive = soup->triangles[info.twin].primitive;
  if (kind == DraftKind::kPolygonPair)
    draft.back_primitive = soup->polygons[soup->polygons[info.polygon].twin].primitive;
  draft.seed_normal = soup->triangle_normals[seed];
  draft.seed_offset = Dot(draft.seed_normal, soup->positions[soup->triangle_vertices[seed * 3]]);
  // The range starts empty at the current end of grown_, so a face that grows must do so before
  // the next draft is made. GrowPairedFaces closes the range for the split step.
  draft.grown_begin = draft.grown_end = static_cast<std::uint32_t>(grown_.size());
  drafts_.push_back(draft);
  return static_cast<std::uint32_t>(drafts_.size() - 1);
}

bool FaceGrouping::InPlane(const MeshSoup& soup, std::uint32_t triangle, const model::Vec3& normal,
                           double offset) const {
  // Written as a negated "at most" so that a NaN distance fails as well. With an offset of 10, a
  // corner at 10.0005 passes and one at 10.002 does not.
  for (int k = 0; k < 3; ++k)
    if (!(std::fabs(Dot(normal, soup.positions[soup.triangle_vertices[triangle * 3 + k]]) -
                    offset) <= kPlaneTolerance))
      return false;
  return true;
}

// The corners of `triangle` that `from` (already in the face) lacks lie in the plane.
bool FaceGrouping::CornersBeyondInPlane(const MeshSoup& soup, std::uint32_t triangle,
                                        std::uint32_t from, const model::Vec3& normal,
                                        double offset) const {
  // The corners of `from` were settled when it joined the face, so the shared ones need no second
  // test. Across a shared edge that usually leaves one corner.
  const std::uint32_t* known = &soup.triangle_vertices[from * 3];
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t v = soup.triangle_vertices[triangle * 3 + k];
    if (v == known[0] || v == known[1] || v == known[2]) continue;
    if (!(std::fabs(Dot(normal, soup.positions[v]) - offset) <= kPlaneTolerance)) return false;
  }
  return true;
}

bool FaceGrouping::GrowPairedFaces(MeshSoup* soup) {
  std::vector<TriangleInfo>& triangles = soup->triangles;
  for (std::uint32_t seed = 0; seed < triangles.size(); ++seed) {
    const TriangleInfo& info = triangles[seed];
    // Zero-area triangles never seed: they have no plane to hold a face to.
    if (info.side != Side::kFront || info.face != kNone || info.polygon != kNone || !info.has_area)
      continue;
    const std::uint32_t face = NewDraft(soup, seed, DraftKind::kTwins);
    const Draft draft = drafts_[face];
    const bool grown = Grow(soup, seed, face, [&](std::uint32_t other, std::uint32_t from) {
      // Candidates are held against the seed's normal and plane, not those of the neighbour they
      // were reached from, so small bends cannot add up along a curved surface. Zero-area
      // triangles skip the normal test and can carry the face across to triangles behind them.
      const TriangleInfo& o = triangles[other];
      return o.side == Side::kFront && o.polygon == kNone && o.primitive == draft.front_primitive &&
             triangles[o.twin].primitive == draft.back_primitive &&
             (!o.has_area || Agrees(soup->triangle_normals[other], draft.seed_normal)) &&
             CornersBeyondInPlane(*soup, other, from, draft.seed_normal, draft.seed_offset);
    });
    if (!grown) return false;
    drafts_[face].grown_end = static_cast<std::uint32_t>(grown_.size());
  }
  return true;
}

// A pair whose front side continues into an unpaired face and whose back side continues
// into another is where two distinct coincident faces touch, not one two-sided face: its
// triangles go back to the unpaired ones. (A face whose sides were only partly cut alike
// comes back whole through face-level pairing.) Found from the unpaired triangles' side,
// so a model written wholly two-sided costs nothing here.
bool FaceGrouping::SplitTouchingCoincidentFaces(MeshSoup* soup) {
  std::vector<TriangleInfo>& triangles = soup->triangles;
  // At this point drafts_ holds only twin faces, so none means there is nothing to split, and
  // back_primitive below is set in every draft.
  if (drafts_.empty()) return true;
  // Only unpaired triangles of a primitive that pairs elsewhere can continue a pair.
  paired_primitive_.assign(soup->primitives.size(), 0);
  for (const Draft& draft : drafts_) {
    paired_primitive_[draft.front_primitive] = 1;
    paired_primitive_[draft.back_primitive] = 1;
  }
  constexpr std::uint8_t kFrontContinues = 1, kBackContinues = 2;
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    const TriangleInfo& info = triangles[t];
    if (info.side != Side::kSingle || info.polygon != kNone || !info.has_area ||
        !paired_primitive_[info.primitive])
      continue;
    const bool within = ForEachEdgeNeighbour(*soup, t, [&](std::uint32_t other) {
      const TriangleInfo& o = triangles[other];
      if (o.side == Side::kFront && o.face != kNone) {
        const Draft& draft = drafts_[o.face];
        if (draft.kind == DraftKind::kTwins && info.primitive == draft.front_primitive &&
            Agrees(soup->triangle_normals[t], draft.seed_normal) &&
            InPlane(*soup, t, draft.seed_normal, draft.seed_offset))
          drafts_[o.face].continues |= kFrontContinues;
      } else if (o.side == Side::kBack && triangles[o.twin].face != kNone) {
        // Growing gives face numbers to front triangles only, so a back triangle's face is found
        // through its twin.
        const std::uint32_t face = triangles[o.twin].face;
        const Draft& draft = drafts_[face];
        // The back looks at the same plane from behind, so normal and offset both change sign. For
        // normal (0, 0, 1) and offset 5 the back has (0, 0, -1) and -5, and a point at z = 5 still
        // fits.
        const model::Vec3 back_normal = Negated(draft.seed_normal);
        if (draft.kind == DraftKind::kTwins && info.primitive == draft.back_primitive &&
            Agrees(soup->triangle_normals[t], back_normal) &&
            InPlane(*soup, t, back_normal, -draft.seed_offset))
          drafts_[face].continues |= kBackContinues;
      }
    });
    if (!within) return false;
  }
  // Faces are split only after all unpaired triangles have been looked at. Splitting during the
  // scan would create new unpaired triangles, and these could then mark further faces.
  for (std::uint32_t f = 0; f < drafts_.size(); ++f) {
    if (drafts_[f].continues != (kFrontContinues | kBackContinues)) continue;
    Draft& draft = drafts_[f];
    for (std::uint32_t i = draft.grown_begin; i < draft.grown_end; ++i) {
      TriangleInfo& front = triangles[grown_[i]];
      TriangleInfo& back = triangles[front.twin];
      back.side = front.side = Side::kSingle;
      back.twin = front.twin = kNone;
      front.face = kNone;
      for (int k = 0; k < 3; ++k) soup->corners[grown_[i] * 3 + k].back_uv = kNone;
    }
    // The draft stays in place, marked as empty, because face numbers are indices into drafts_ and
    // removing one would shift all later ones.
    draft.empty = true;
  }
  return true;
}

void FaceGrouping::MakePolygonFaces(MeshSoup* soup) {
  // A polygon is one face whatever its triangles' shape; its triangles are consecutive.
  std::vector<TriangleInfo>& triangles = soup->triangles;
  for (std::uint32_t t = 0; t < triangles.size();) {
    const std::uint32_t polygon = triangles[t].polygon;
    if (polygon == kNone) {
      ++t;
      continue;
    }
    const bool paired = soup->polygons[polygon].side == Side::kFront;
    // Moves on while the seed has no area, so the first triangle with area supplies the plane. For
    // triangles 10 to 12 with area only in 11, the seed is 11; if none has area, it ends on 12.
    std::uint32_t seed = t;
    for (std::uint32_t u = t; u < triangles.size() && triangles[u].polygon == polygon; ++u)
      if (!triangles[seed].has_area) seed = u;
    const std::uint32_t face =
        NewDraft(soup, seed, paired ? DraftKind::kPolygonPair : DraftKind::kSingle);
    for (; t < triangles.size() && triangles[t].polygon == polygon; ++t) triangles[t].face = face;
  }
}

// Works like GrowPairedFaces without the twin test, and also takes in the triangles that
// SplitTouchingCoincidentFaces handed back.
bool FaceGrouping::GrowSingleFaces(MeshSoup* soup) {
  std::vector<TriangleInfo>& triangles = soup->triangles;
  for (std::uint32_t seed = 0; seed < triangles.size(); ++seed) {
    const TriangleInfo& info = triangles[seed];
    if (info.side != Side::kSingle || info.face != kNone || info.polygon != kNone || !info.has_area)
      continue;
    const std::uint32_t face = NewDraft(soup, seed, DraftKind::kSingle);
    const Draft draft = drafts_[face];
    const bool grown = Grow(soup, seed, face, [&](std::uint32_t other, std::uint32_t from) {
      const TriangleInfo& o = triangles[other];
      return o.side == Side::kSingle && o.polygon == kNone &&
             o.primitive == draft.front_primitive &&
             (!o.has_area || Agrees(soup->triangle_normals[other], draft.seed_normal)) &&
             CornersBeyondInPlane(*soup, other, from, draft.seed_normal, draft.seed_offset);
    });
    if (!grown) return false;
  }
  return true;
}

// Zero-area triangles no face reached: each joins a neighbouring face of its primitive
// whose plane holds it (a sliver one side has and the other lacks), else stands alone.
bool FaceGrouping::PlaceLeftovers(MeshSoup* soup) {
  std::vector<TriangleInfo>& triangles = soup->triangles;
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    const TriangleInfo& info = triangles[t];
    if (info.face != kNone || info.polygon != kNone ||
        (info.side != Side::kSingle && info.side != Side::kFront))
      continue;
    const bool paired = info.side == Side::kFront;
    std::uint32_t target = kNone;
    const bool within = ForEachEdgeNeighbour(*soup, t, [&](std::uint32_t other) {
      const TriangleInfo& o = triangles[other];
      if (target != kNone || o.face == kNone || o.polygon != kNone ||
          (o.side != Side::kFront && o.side != Side::kSingle))
        return;
      const Draft& draft = drafts_[o.face];
      // A face with a zero normal would have offset 0 and a distance of 0 for every point, so the
      // plane test would accept anything.
      if (draft.front_primitive != info.primitive || IsZero(draft.seed_normal)) return;
      if (paired && (draft.kind != DraftKind::kTwins ||
                     draft.back_primitive != triangles[info.twin].primitive))
        return;
      if (InPlane(*soup, t, draft.seed_normal, draft.seed_offset)) target = o.face;
    });
    if (!within) return false;
    if (target == kNone)
      target = NewDraft(soup, t, paired ? DraftKind::kTwins : DraftKind::kSingle);
    triangles[t].face = target;
  }
  return true;
}

bool FaceGrouping::IsSingle(std::uint32_t f) const {
  return drafts_[f].kind == DraftKind::kSingle && !drafts_[f].empty &&
         !IsZero(drafts_[f].seed_normal);
}

// Also builds face_members_, which the later steps use to go from a face to its triangles. It
// covers paired faces too, not just single ones.
bool FaceGrouping::FindLeastPositions(const MeshSoup& soup) {
  const std::vector<TriangleInfo>& triangles = soup.triangles;
  const std::uint32_t face_count = static_cast<std::uint32_t>(drafts_.size());
  shapes_.assign(face_count, DraftShape{});
  face_of_.assign(triangles.size(), KeyGroups::kNoGroup);
  for (std::uint32_t t = 0; t < triangles.size(); ++t) {
    if (triangles[t].side != Side::kFront && triangles[t].side != Side::kSingle) continue;
    const std::uint32_t f = face_of_[t] = triangles[t].face;
    if (f == kNone || !IsSingle(f)) continue;
    std::uint32_t& least = shapes_[f].least_position;
    for (int k = 0; k < 3; ++k) least = std::min(least, soup.triangle_positions[t * 3 + k]);
  }
  face_members_.Build(face_of_, face_count);
  std::uint32_t singles = 0;
  for (std::uint32_t f = 0; f < face_count; ++f) singles += shapes_[f].least_position != kNone;
  return singles >= 2;
}

void FaceGrouping::ListFacesAtLeastPositions(const MeshSoup& soup) {
  const std::uint32_t face_count = static_cast<std::uint32_t>(drafts_.size());
  position_faces_start_.assign(std::size_t{soup.position_count} + 1, 0);
  for (std::uint32_t f = 0; f < face_count; ++f)
    if (shapes_[f].least_position != kNone) {
      std::uint32_t& count = position_faces_start_[shapes_[f].least_position + 1];
      // The count stops at the limit. If 11 faces share a least position, the 8 with the lowest
      // numbers are listed; the other 3 cannot be found as candidates, but can still look for a
      // partner themselves.
      count += count < kMaxFacesPerPosition;
    }
  for (std::uint32_t p = 0; p < soup.position_count; ++p)
    position_faces_start_[p + 1] += position_faces_start_[p];
  position_faces_.assign(position_faces_start_[soup.position_count], kNone);
  position_value_.assign(position_faces_start_.begin(), position_faces_start_.end() - 1);
  for (std::uint32_t f = 0; f < face_count; ++f) {
    const std::uint32_t p = shapes_[f].least_position;
    if (p != kNone && position_value_[p] < position_faces_start_[p + 1])
      position_faces_[position_value_[p]++] = f;
  }
}

const FaceGrouping::DraftShape& FaceGrouping::ShapeOf(const MeshSoup& soup, std::uint32_t f) {
  DraftShape& shape = shapes_[f];
  if (shape.shaped) return shape;
  const std::uint32_t face_count = static_cast<std::uint32_t>(drafts_.size());
  shape.shaped = true;
  shape.first_position = static_cast<std::uint32_t>(face_positions_.size());
  model::Vec3 sum;
  for (std::uint32_t i = 0; i < face_members_.Size(f); ++i) {
    const std::uint32_t t = face_members_.Begin(f)[i];
    const model::Vec3 cross = TriangleCross(soup, t);
    // For a unit square cut in two, each cross product is (0, 0, 1): the sum (0, 0, 2) gives the
    // normal (0, 0, 1), and the area is 0.5 + 0.5 = 1.
    sum = {sum.x + cross.x, sum.y + cross.y, sum.z + cross.z};
    shape.area += std::sqrt(Dot(cross, cross)) / 2;
    for (int k = 0; k < 3; ++k) {
      const Corner& c = soup.corners[t * 3 + k];
      shape.least_vertex = std::min(shape.least_vertex, c.vertex);
      // Distinct positions; stamps of a face being shaped use its id plus face_count, so
      // they never look like a face whose positions are being compared.
      const std::uint32_t p = soup.PositionOf(c);
      if (position_stamp_[p] == f + face_count) continue;
      position_stamp_[p] = f + face_count;
      face_positions_.push_back(c.vertex);
    }
  }
  shape.positions = static_cast<std::uint32_t>(face_positions_.size()) - shape.first_position;
  const double length = std::sqrt(Dot(sum, sum));
  if (length > 0) shape.normal = {sum.x / length, sum.y / length, sum.z / length};
  // Triangles that cancel each other out leave no direction. Area 0 then makes IsOtherSide refuse
  // the face.
  if (!(length > 0)) shape.area = 0;
  return shape;
}

bool FaceGrouping::IsOtherSide(const MeshSoup& soup, std::uint32_t a, std::uint32_t b,
                               std::uint64_t* work) {
  // Both shapes have to be worked out before a's positions are stamped below. ShapeOf writes to
  // the same position_stamp_ and would overwrite a's marks.
  const DraftShape& sa = ShapeOf(soup, a);
  const DraftShape& sb = ShapeOf(soup, b);
  *work += sa.positions + sb.positions;
  if (!(sa.area > 0) || !(sb.area > 0) || Dot(sa.normal, sb.normal) > -1 + kPairNormalTolerance ||
      std::fabs(sa.area - sb.area) > kAreaTolerance * std::max(sa.area, sb.area))
    return false;
  for (std::uint32_t q = 0; q < sa.positions; ++q)
    position_stamp_[soup.position_ids[face_positions_[sa.first_position + q]]] = a;
  const double offset = Dot(sa.normal, soup.positions[face_positions_[sa.first_position]]);
  // b's list holds each position once, so this counts common positions. If a has 4 corners and b
  // has the same 4 plus one on an edge, shared is 4, equal to a's count, and the faces match.
  std::uint32_t shared = 0;
  bool flat = true;
  for (std::uint32_t q = 0; q < sb.positions && flat; ++q) {
    const std::uint32_t vertex = face_positions_[sb.first_position + q];
    flat = std::fabs(Dot(sa.normal, soup.positions[vertex]) - offset) <= kPlaneTolerance;
    shared += position_stamp_[soup.position_ids[vertex]] == a;
  }
  // Equal position sets, or one holding the other (a collinear corner one side lacks).
  return flat && (shared == sb.positions || shared == sa.positions);
}

std::uint32_t FaceGrouping::FindOtherSide(const MeshSoup& soup, std::uint32_t a,
                                          std::uint64_t* work) {
  const std::uint32_t* members = face_members_.Begin(a);
  const std::uint32_t size = face_members_.Size(a);
  for (std::uint32_t i = 0; i < size; ++i)
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t p = soup.triangle_positions[members[i] * 3 + k];
      *work += position_faces_start_[p + 1] - position_faces_start_[p];
      for (std::uint32_t j = position_faces_start_[p]; j < position_faces_start_[p + 1]; ++j) {
        const std::uint32_t b = position_faces_[j];
        if (b == a || candidate_stamp_[b] == a || drafts_[b].back_face != kNone ||
            drafts_[b].merged_as_back ||
            Dot(drafts_[a].seed_normal, drafts_[b].seed_normal) > -1 + kPairNormalTolerance)
          continue;
        // Marks b as tried, so meeting it again at another of a's positions costs no second
        // comparison.
        candidate_stamp_[b] = a;
        if (IsOtherSide(soup, a, b, work)) return b;
      }
    }
  return kNone;
}

// Reads shapes_ directly, so both faces must have been through ShapeOf, as they have once
// IsOtherSide accepted them.
void FaceGrouping::JoinSides(const MeshSoup& soup, std::uint32_t a, std::uint32_t b) {
  const CopyRank rank_a{soup.primitives[drafts_[a].front_primitive].back_color,
                        shapes_[a].least_vertex, face_members_.Begin(a)[0]};
  const CopyRank rank_b{soup.primitives[drafts_[b].front_primitive].back_color,
                        shapes_[b].least_vertex, face_members_.Begin(b)[0]};
  const std::uint32_t front = IsFrontOf(rank_a, rank_b) ? a : b;
  const std::uint32_t back = front == a ? b : a;
  // Only the links are set here; the triangles keep their face numbers. Either mark keeps a face
  // out of later pairing, so a face gets at most one partner.
  drafts_[front].back_face = back;
  drafts_[back].merged_as_back = true;
}

void FaceGrouping::PairSingleFaces(MeshSoup* soup) {
  // Each single face is listed at its least position (at most kMaxFacesPerPosition there).
  // Of two faces whose position sets are equal or nested, the larger holds the smaller's
  // least position, so scanning every face's positions meets every such pair.
  if (!FindLeastPositions(*soup)) return;
  ListFacesAtLeastPositions(*soup);
  // Shapes are worked out only for faces that meet an opposite one.
  face_positions_.clear();
  position_stamp_.assign(soup->position_count, kNone);
  // Each face meets its candidates once; the work is bounded by the faces' sizes.
  const std::uint32_t face_count = static_cast<std::uint32_t>(drafts_.size());
  std::uint64_t work = 0;
  // Running over this budget is not a failure, unlike in the edge walks: the faces not yet tried
  // just stay single. It is checked between faces, so the last search may go past it.
  const std::uint64_t work_budget = std::uint64_t{64} * soup->corners.size() + (1u << 20);
  candidate_stamp_.assign(face_count, kNone);
  for (std::uint32_t a = 0; a < face_count && work <= work_budget; ++a) {
    if (!IsSingle(a) || drafts_[a].back_face != kNone || drafts_[a].merged_as_back) continue;
    const std::uint32_t b = FindOtherSide(*soup, a, &work);
    if (b != kNone) JoinSides(*soup, a, b);
  }
}

}  // namespace tavrin::collada
