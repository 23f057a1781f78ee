// SPDX-License-Identifier: MIT
// The face block of one collection: per face two material blocks, then the face's own
// triangulation as the model API gives it, every vertex also feeding the model box.
#include <cmath>
#include <limits>
#include <vector>

#include "fileio/scene_records.h"
#include "skpimport/converter.h"
#include "skpimport/winding.h"

namespace tavrin {
namespace {

// Releases a mesh helper on every path.
class MeshHelper {
 public:
  MeshHelper() = default;
  ~MeshHelper() {
    if (ref_.handle != 0) SUMeshHelperRelease(&ref_);
  }
  MeshHelper(const MeshHelper&) = delete;
  MeshHelper& operator=(const MeshHelper&) = delete;
  SUMeshHelperRef* Out() { return &ref_; }
  SUMeshHelperRef Get() const { return ref_; }

 private:
  SUMeshHelperRef ref_{0};
};

constexpr std::size_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// The working lists serve face after face: they grow to the largest face and are never
// cleared, since every entry used is filled by the model API (or below) first.
template <typename T>
void Reserve(std::vector<T>& list, std::size_t count) {
  if (list.size() < count) list.resize(count);
}

// The map of the transform stack into model coordinates, for the model box. The usual
// product is affine (last row 0 0 0 1): for a finite point the projective divisor is then
// exactly 1, so the point is mapped inline with the same operations in the same order.
class BoxMap {
 public:
  explicit BoxMap(const std::vector<geom::Matrix3d>& products)
      : m_(products.empty() ? nullptr : &products.back()) {
    affine_ = m_ && m_->m[3][0] == 0 && m_->m[3][1] == 0 && m_->m[3][2] == 0 && m_->m[3][3] == 1;
  }
  void Apply(geom::Point3d& p) const {
    if (!m_) return;
    if (!affine_ || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      p.TransformBy(*m_);
      return;
    }
    const auto& m = m_->m;
    const double px = p.x, py = p.y, pz = p.z;
    p.x = m[0][0] * px + m[0][1] * py + m[0][2] * pz + m[0][3];
    p.y = m[1][0] * px + m[1][1] * py + m[1][2] * pz + m[1][3];
    p.z = m[2][0] * px + m[2][1] * py + m[2][2] * pz + m[2][3];
  }

 private:
  const geom::Matrix3d* m_;
  bool affine_ = false;
};

}  // namespace

bool CSkpConverter::WriteFaces(SUEntitiesRef entities) {
  std::size_t face_count = 0;
  if (SUEntitiesGetNumFaces(entities, &face_count) != SU_OK) face_count = 0;
  if (face_count > kMaxCount) return Fail("a collection holds more faces than the file can count");
  if (!scene_file::WriteCount(scene_file_, static_cast<std::uint32_t>(face_count))) {
    return WriteFailed();
  }
  if (face_count == 0) return true;

  std::vector<SUFaceRef> faces(face_count, SUFaceRef{0});
  std::size_t got = 0;
  if (SUEntitiesGetFaces(entities, face_count, faces.data(), &got) != SU_OK) {
    return Fail("the faces of a collection cannot be read");
  }
  // The count is already in the file; fewer faces would leave it unreadable.
  if (got != face_count) return Fail("the model reported inconsistent face counts");

  std::vector<std::size_t> indices;
  std::vector<SUPoint3D> positions;
  std::vector<SUVector3D> normals;
  std::vector<SUPoint3D> front_stq;
  std::vector<SUPoint3D> back_stq;
  std::vector<scene_file::VertexRecord> records;
  std::vector<scene_file::TriangleRecord> triangles;
  for (std::size_t f = 0; f < got; ++f) {
    const SUFaceRef face = faces[f];
    if (!WriteFaceMaterials(face)) return false;

    MeshHelper mesh;
    if (SUMeshHelperCreate(mesh.Out(), face) != SU_OK) {
      return Fail("a face cannot be triangulated");
    }
    std::size_t triangle_count = 0;
    if (SUMeshHelperGetNumTriangles(mesh.Get(), &triangle_count) != SU_OK ||
        triangle_count > kMaxCount / 3) {
      return Fail("the triangles of a face cannot be read");
    }
    const std::size_t index_capacity = triangle_count * 3;
    Reserve(indices, index_capacity);
    std::size_t index_count = 0;
    if (SUMeshHelperGetVertexIndices(mesh.Get(), index_capacity, indices.data(), &index_count) !=
        SU_OK) {
      return Fail("the triangles of a face cannot be read");
    }
    // The triangle count is written before the triples; a short list would corrupt the file.
    if (index_count != index_capacity) return Fail("a face reported inconsistent triangles");

    std::size_t vertex_count = 0;
    if (SUMeshHelperGetNumVertices(mesh.Get(), &vertex_count) != SU_OK ||
        vertex_count > kMaxCount) {
      return Fail("the vertices of a face cannot be read");
    }
    Reserve(positions, vertex_count);
    if (SUMeshHelperGetVertices(mesh.Get(), vertex_count, positions.data(), &vertex_count) !=
        SU_OK) {
      return Fail("the vertices of a face cannot be read");
    }
    Reserve(normals, vertex_count);
    if (SUMeshHelperGetNormals(mesh.Get(), vertex_count, normals.data(), &vertex_count) != SU_OK) {
      return Fail("the normals of a face cannot be read");
    }
    Reserve(front_stq, vertex_count);
    if (SUMeshHelperGetFrontSTQCoords(mesh.Get(), vertex_count, front_stq.data(), &vertex_count) !=
        SU_OK) {
      return Fail("the texture coordinates of a face cannot be read");
    }
    Reserve(back_stq, vertex_count);
    if (SUMeshHelperGetBackSTQCoords(mesh.Get(), vertex_count, back_stq.data(), &vertex_count) !=
        SU_OK) {
      return Fail("the texture coordinates of a face cannot be read");
    }

    Reserve(records, vertex_count);
    const BoxMap box_map(stack_products_);
    for (std::size_t v = 0; v < vertex_count; ++v) {
      const SUPoint3D& p = positions[v];
      geom::Point3d q{p.x, p.y, p.z};
      box_map.Apply(q);
      AddBoxPoint(q.x, q.y, q.z);
      scene_file::VertexRecord& record = records[v];
      record.x = p.x;
      record.y = p.y;
      record.z = p.z;
      record.front_u = front_stq[v].x;
      record.front_v = -front_stq[v].y;
      record.back_u = back_stq[v].x;
      record.back_v = -back_stq[v].y;
      record.nx = normals[v].x;
      record.ny = normals[v].y;
      record.nz = normals[v].z;
    }
    // Each triple twice: the front triangle, then the same indices for the back; turned to
    // wind the way its normals point.
    Reserve(triangles, triangle_count);
    for (std::size_t t = 0; t < triangle_count; ++t) {
      for (int k = 0; k < 3; ++k) {
        triangles[t].front[k] = triangles[t].back[k] =
            static_cast<std::uint32_t>(indices[3 * t + k]);
      }
      OrientToNormals(records.data(), vertex_count, &triangles[t]);
    }
    // Splitting never adds a vertex: each split one moves behind the front's.
    if (back_materials_) {
      if (!ReadOwnBack(mesh.Get(), indices, records, &vertex_count, triangles, triangle_count))
        return false;
      vertex_count = SplitBackCorners(records, vertex_count, triangles, triangle_count);
    }
    if (!scene_file::WriteCount(scene_file_, static_cast<std::uint32_t>(vertex_count)) ||
        !scene_file::WriteCount(scene_file_, static_cast<std::uint32_t>(triangle_count)) ||
        !scene_file::WriteVertexRecords(scene_file_, records.data(),
                                        static_cast<std::uint32_t>(vertex_count))) {
      return WriteFailed();
    }
    if (!scene_file::WriteTriangleRecords(scene_file_, triangles.data(),
                                          static_cast<std::uint32_t>(triangle_count))) {
      return WriteFailed();
    }
    ++faces_;
    triangles_ += triangle_count;
    vertices_ += vertex_count;
  }
  return true;
}

void CSkpConverter::ExtendModelBox(double x, double y, double z) {
  geom::Point3d p{x, y, z};
  BoxMap(stack_products_).Apply(p);
  AddBoxPoint(p.x, p.y, p.z);
}

void CSkpConverter::AddBoxPoint(double x, double y, double z) {
  const double c[3] = {x, y, z};
  if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) box_finite_ = false;
  if (box_point_count_ == 0) {
    for (int i = 0; i < 3; ++i) box_max_[i] = box_min_[i] = c[i];
  } else {
    for (int i = 0; i < 3; ++i) {
      if (c[i] > box_max_[i]) box_max_[i] = c[i];
      if (c[i] < box_min_[i]) box_min_[i] = c[i];
    }
  }
  // Saturates: a count that wrapped to 0 would empty the box.
  if (box_point_count_ != std::numeric_limits<std::uint32_t>::max()) ++box_point_count_;
}

}  // namespace tavrin
