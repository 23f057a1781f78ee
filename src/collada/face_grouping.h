// SPDX-License-Identifier: MIT
// A soup's triangles (sides already paired, polygons already cut) grouped into SketchUp
// faces. Triangles of one primitive that share an edge (by <vertices> record) and lie in
// one plane form one face; paired triangles are grown on the front side only, and the back
// face is the set of their twins, so both sides get one partition.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "collada/key_groups.h"
#include "collada/line_set.h"
#include "collada/mesh_soup.h"

namespace tavrin::collada {

struct FaceCounts {
  std::uint64_t back_copy_triangles = 0;  // merged into their front faces
  std::uint64_t duplicate_triangles = 0;  // exact repeats left out
};

class FaceGrouping {
 public:
  // Appends the faces to `faces`, their lists in `arena` (the heap when null); no face
  // continues across an edge `lines` (may be null) holds. False when too many triangles
  // share edges for the walk to stay linear.
  bool Run(MeshSoup* soup, const LineSet* lines, std::vector<model::Face>* faces,
           FaceCounts* counts, const std::shared_ptr<model::FaceArena>& arena = nullptr);

 private:
  enum class DraftKind : std::uint8_t { kTwins, kPolygonPair, kSingle };
  // A face being made. Its triangles are those whose `face` names it.
  struct Draft {
    DraftKind kind = DraftKind::kSingle;
    std::uint32_t front_primitive = 0;
    std::uint32_t back_primitive = kNone;
    std::uint32_t back_face = kNone;  // a single face found to be this face's other side
    bool merged_as_back = false;      // this face is another's other side
    bool empty = false;               // its triangles were handed back (see the safety rule)
    std::uint8_t continues = 0;       // the safety rule: front (1) or back (2) runs on unpaired
    std::uint32_t grown_begin = 0, grown_end = 0;  // its triangles in grown_, while growing
    model::Vec3 seed_normal;                       // the grouping plane
    double seed_offset = 0;
  };
  // What face-level pairing compares, worked out when a face meets an opposite one.
  struct DraftShape {
    std::uint32_t least_position = kNone;  // where the face is listed
    bool shaped = false;                   // the fields below are known
    model::Vec3 normal;                    // area-weighted, unit
    double area = 0;
    std::uint32_t least_vertex = kNone;
    std::uint32_t first_position = 0, positions = 0;  // its distinct positions in face_positions_
  };

  void BuildIncidence(const MeshSoup& soup);
  template <typename Visit>
  bool ForEachEdgeNeighbour(const MeshSoup& soup, std::uint32_t triangle, Visit visit);
  template <typename Accept>
  bool Grow(MeshSoup* soup, std::uint32_t seed, std::uint32_t face, Accept accept);
  std::uint32_t NewDraft(MeshSoup* soup, std::uint32_t seed, DraftKind kind);
  bool InPlane(const MeshSoup& soup, std::uint32_t triangle, const model::Vec3& normal,
               double offset) const;
  bool CornersBeyondInPlane(const MeshSoup& soup, std::uint32_t triangle, std::uint32_t from,
                            const model::Vec3& normal, double offset) const;
  bool GrowPairedFaces(MeshSoup* soup);
  bool SplitTouchingCoincidentFaces(MeshSoup* soup);
  void MakePolygonFaces(MeshSoup* soup);
  bool GrowSingleFaces(MeshSoup* soup);
  bool PlaceLeftovers(MeshSoup* soup);
  void PairSingleFaces(MeshSoup* soup);
  // Face-level pairing of single faces (PairSingleFaces), step by step.
  bool IsSingle(std::uint32_t f) const;
  // Each single face's least position; false when fewer than two faces are single.
  bool FindLeastPositions(const MeshSoup& soup);
  void ListFacesAtLeastPositions(const MeshSoup& soup);
  // Worked out once, the first time the face meets an opposite one.
  const DraftShape& ShapeOf(const MeshSoup& soup, std::uint32_t f);
  // Whether b lies on a's plane facing the other way, of one area, with equal or nested
  // position sets; adds what the comparison cost to `work`.
  bool IsOtherSide(const MeshSoup& soup, std::uint32_t a, std::uint32_t b, std::uint64_t* work);
  // The first single face met around a's positions that is its other side; kNone if none.
  std::uint32_t FindOtherSide(const MeshSoup& soup, std::uint32_t a, std::uint64_t* work);
  // Makes the one of a and b that ranks as the front hold the other as its back.
  void JoinSides(const MeshSoup& soup, std::uint32_t a, std::uint32_t b);
  void Emit(MeshSoup* soup, std::vector<model::Face>* faces, FaceCounts* counts,
            const std::shared_ptr<model::FaceArena>& arena);
  // Emission (face_output.cpp), step by step: the faces to emit in order_, one face's
  // materials and counts, its face-level back, its local vertices and triangles.
  void OrderFaces(const MeshSoup& soup, FaceCounts* counts);
  void EmitFace(MeshSoup* soup, std::uint32_t f, model::Face* face, FaceCounts* counts,
                const std::shared_ptr<model::FaceArena>& arena);
  void TakeBackFace(MeshSoup* soup, std::uint32_t f, model::Face* face, FaceCounts* counts);
  void CollectFaceLists(const MeshSoup& soup, std::uint32_t f);
  // The corner's vertex of face f: one seen before with the same attributes, or a new one.
  std::uint32_t LocalIndex(const MeshSoup& soup, std::uint32_t f, const Corner& c,
                           const model::Vec3& normal);
  model::Vec3 BackUvByAffineMap(const MeshSoup& soup, std::uint32_t back_face,
                                const model::Vec3& point);
  // After a face paired face to face is emitted: its back's own triangles where one back
  // coordinate per position cannot hold the back copy's (back_triangles.cpp).
  void KeepOwnBackTriangles(const MeshSoup& soup, std::uint32_t back_face, model::Face* face);

  const LineSet* lines_ = nullptr;         // drawn edges faces stop at; null when there are none
  std::vector<std::uint8_t> drawn_edges_;  // with lines_: per triangle, its drawn edges
  std::vector<std::uint32_t> line_ends_;   // with lines_: LineSet::MarkDrawnEdges's numbers
  std::uint64_t checks_ = 0, check_budget_ = 0;
  std::vector<std::uint32_t> incidence_start_, incidence_;  // triangles around each vertex
  std::vector<std::uint32_t> stack_, grown_;
  std::vector<Draft> drafts_;
  std::vector<DraftShape> shapes_;
  std::vector<std::uint8_t> paired_primitive_;
  GroupMembers face_members_;
  std::vector<std::uint32_t> face_of_;
  // Face-level pairing: faces around each position, bounded per position.
  std::vector<std::uint32_t> face_positions_;  // a <vertices> record per distinct position
  std::vector<std::uint32_t> position_faces_start_, position_faces_;
  std::vector<std::uint32_t> position_stamp_, position_value_, candidate_stamp_;
  // Emission: local vertices of one face, keyed by <vertices> record.
  std::vector<std::uint32_t> vertex_stamp_, vertex_first_local_;
  struct LocalVertex {
    Corner corner;
    std::uint32_t next = kNone;  // the next local vertex of the same record
  };
  std::vector<LocalVertex> locals_;
  std::vector<model::FaceVertex> face_vertices_;  // one face's lists, copied out at their size
  std::vector<std::uint32_t> face_triangles_;
  std::vector<std::uint32_t> order_;
};

}  // namespace tavrin::collada
