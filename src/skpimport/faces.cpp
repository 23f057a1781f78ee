// SPDX-License-Identifier: MIT
// The face block of one collection: per face two material blocks, then the face's own
// triangulation as the model API gives it, every vertex also feeding the model box.
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "fileio/scene_records.h"
#include "skpimport/converter.h"
#include "skpimport/winding.h"

namespace tavrin::skpimport {

// The working lists serve face after face: they grow to the largest face and are never
// cleared, since every entry used is filled by the model API (or below) first.
struct FaceMesh {
  std::vector<std::size_t> indices;
  std::vector<SUPoint3D> positions;
  std::vector<SUVector3D> normals;
  std::vector<SUPoint3D> front_stq;
  std::vector<SUPoint3D> back_stq;
  std::vector<fileio::VertexRecord> records;
  std::vector<fileio::TriangleRecord> triangles;
  std::size_t vertex_count = 0, triangle_count = 0;  // of the face being written
};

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

// Grows a working list to at least `count` entries.
template <typename T>
void Reserve(std::vector<T>& list, std::size_t count) {
  if (list.size() < count) list.resize(count);
}

// The map of the transform stack into model coordinates, for the model box. The usual
// product is affine (last row 0 0 0 1): for a finite point the projective divisor is then
// exactly 1, so the point is mapped inline with the same operations in the same order.
class BoxMap {
 public:
  explicit BoxMap(const std::vector<platform::Matrix3d>& products)
      : m_(products.empty() ? nullptr : &products.back()) {
    affine_ = m_ && m_->m[3][0] == 0 && m_->m[3][1] == 0 && m_->m[3][2] == 0 && m_->m[3][3] == 1;
  }
  void Apply(platform::Point3d& p) const {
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
  const platform::Matrix3d* m_;
  bool affine_ = false;
};

// Reads the triangle count and the vertex index of each corner; the reason when they
// cannot be read, else null.
const char* ReadTriangleIndices(SUMeshHelperRef mesh, FaceMesh* m) {
  m->triangle_count = 0;
  if (SUMeshHelperGetNumTriangles(mesh, &m->triangle_count) != SU_OK ||
      m->triangle_count > kMaxCount / 3) {
    return "the triangles of a face cannot be read";
  }
  const std::size_t index_capacity = m->triangle_count * 3;
  Reserve(m->indices, index_capacity);
  std::size_t index_count = 0;
  if (SUMeshHelperGetVertexIndices(mesh, index_capacity, m->indices.data(), &index_count) !=
      SU_OK) {
    return "the triangles of a face cannot be read";
  }
  // The triangle count is written before the triples; a short list would corrupt the file.
  if (index_count != index_capacity) return "a face reported inconsistent triangles";
  return nullptr;
}

// Reads the vertices' positions, normals and both sides' texture coordinates.
const char* ReadVertexLists(SUMeshHelperRef mesh, FaceMesh* m) {
  std::size_t& vertex_count = m->vertex_count;
  vertex_count = 0;
  if (SUMeshHelperGetNumVertices(mesh, &vertex_count) != SU_OK || vertex_count > kMaxCount) {
    return "the vertices of a face cannot be read";
  }
  Reserve(m->positions, vertex_count);
  if (SUMeshHelperGetVertices(mesh, vertex_count, m->positions.data(), &vertex_count) != SU_OK) {
    return "the vertices of a face cannot be read";
  }
  Reserve(m->normals, vertex_count);
  if (SUMeshHelperGetNormals(mesh, vertex_count, m->normals.data(), &vertex_count) != SU_OK) {
    return "the normals of a face cannot be read";
  }
  Reserve(m->front_stq, vertex_count);
  if (SUMeshHelperGetFrontSTQCoords(mesh, vertex_count, m->front_stq.data(), &vertex_count) !=
      SU_OK) {
    return "the texture coordinates of a face cannot be read";
  }
  Reserve(m->back_stq, vertex_count);
  if (SUMeshHelperGetBackSTQCoords(mesh, vertex_count, m->back_stq.data(), &vertex_count) !=
      SU_OK) {
    return "the texture coordinates of a face cannot be read";
  }
  return nullptr;
}

// The vertex records, each position also handed to `box_point`.
template <typename BoxPoint>
void FillVertexRecords(FaceMesh* m, BoxPoint box_point) {
  Reserve(m->records, m->vertex_count);
  for (std::size_t v = 0; v < m->vertex_count; ++v) {
    const SUPoint3D& p = m->positions[v];
    box_point(p);
    fileio::VertexRecord& record = m->records[v];
    record.x = p.x;
    record.y = p.y;
    record.z = p.z;
    record.front_u = m->front_stq[v].x;
    record.front_v = -m->front_stq[v].y;
    record.back_u = m->back_stq[v].x;
    record.back_v = -m->back_stq[v].y;
    record.nx = m->normals[v].x;
    record.ny = m->normals[v].y;
    record.nz = m->normals[v].z;
  }
}

// Each triple twice: the front triangle, then the same indices for the back; turned to
// wind the way its normals point.
void FillTriangleRecords(FaceMesh* m) {
  Reserve(m->triangles, m->triangle_count);
  for (std::size_t t = 0; t < m->triangle_count; ++t) {
    for (int k = 0; k < 3; ++k) {
      m->triangles[t].front[k] = m->triangles[t].back[k] =
          static_cast<std::uint32_t>(m->indices[3 * t + k]);
    }
    OrientToNormals(m->records.data(), m->vertex_count, &m->triangles[t]);
  }
}

}  // namespace

bool CSkpConverter::WriteFaces(SUEntitiesRef entities) {
  std::size_t face_count = 0;
  if (SUEntitiesGetNumFaces(entities, &face_count) != SU_OK) face_count = 0;
  if (face_count > kMaxCount) return Fail("a collection holds more faces than the file can count");
  if (!fileio::WriteCount(scene_file_, static_cast<std::uint32_t>(face_count))) {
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
  FaceMesh lists;
  for (std::size_t f = 0; f < got; ++f) {
    // Between faces: a model exported without components can hold all its faces in one
    // collection, and a face may export an image reduced on this thread.
    if (StopRequested()) return false;
    if (!WriteFace(faces[f], lists)) return false;
  }
  return true;
}

bool CSkpConverter::WriteFace(SUFaceRef face, FaceMesh& m) {
  if (!WriteFaceMaterials(face)) return false;
  if (kept_faces_.count(face.handle) != 0) return WriteKnownFace(face.handle);
  MeshHelper mesh;
  if (SUMeshHelperCreate(mesh.Out(), face) != SU_OK) {
    return Fail("a face cannot be triangulated");
  }
  if (const char* reason = ReadTriangleIndices(mesh.Get(), &m)) return Fail(reason);
  if (const char* reason = ReadVertexLists(mesh.Get(), &m)) return Fail(reason);
  const std::size_t box_points = m.vertex_count;
  const BoxMap box_map(stack_products_);
  FillVertexRecords(&m, [&](const SUPoint3D& p) {
    platform::Point3d q{p.x, p.y, p.z};
    box_map.Apply(q);
    AddBoxPoint(q.x, q.y, q.z);
  });
  FillTriangleRecords(&m);
  // Splitting never adds a vertex: each split one moves behind the front's.
  if (back_materials_) {
    if (!ReadOwnBack(mesh.Get(), m.indices, m.records, &m.vertex_count, m.triangles,
                     m.triangle_count))
      return false;
    m.vertex_count = SplitBackCorners(m.records, m.vertex_count, m.triangles, m.triangle_count);
  }
  if (instance_depth_ > 0) KeepFace(face.handle, m, box_points);
  if (!WriteFaceRecords(m.records.data(), m.vertex_count, m.triangles.data(), m.triangle_count))
    return WriteFailed();
  ++faces_;
  triangles_ += m.triangle_count;
  vertices_ += m.vertex_count;
  return true;
}

void CSkpConverter::KeepFace(std::uint64_t face, const FaceMesh& m, std::size_t box_points) {
  const std::size_t bytes = m.vertex_count * sizeof(fileio::VertexRecord) +
                            m.triangle_count * sizeof(fileio::TriangleRecord) +
                            box_points * sizeof(platform::Point3d);
  const std::size_t held = kept_records_.size() * sizeof(fileio::VertexRecord) +
                           kept_triangles_.size() * sizeof(fileio::TriangleRecord) +
                           kept_points_.size() * sizeof(platform::Point3d);
  if (bytes > kKeptFaceBytes - held) return;
  const KeptFace kept{kept_records_.size(),
                      kept_triangles_.size(),
                      kept_points_.size(),
                      static_cast<std::uint32_t>(m.vertex_count),
                      static_cast<std::uint32_t>(m.triangle_count),
                      static_cast<std::uint32_t>(box_points)};
  // Keeping is only a saving: memory that runs out here leaves the face to be read again.
  try {
    kept_records_.insert(kept_records_.end(), m.records.begin(),
                         m.records.begin() + static_cast<std::ptrdiff_t>(m.vertex_count));
    kept_triangles_.insert(kept_triangles_.end(), m.triangles.begin(),
                           m.triangles.begin() + static_cast<std::ptrdiff_t>(m.triangle_count));
    for (std::size_t v = 0; v < box_points; ++v)
      kept_points_.push_back({m.positions[v].x, m.positions[v].y, m.positions[v].z});
    kept_faces_.emplace(face, kept);
  } catch (const std::bad_alloc&) {
    kept_records_.resize(kept.first_record);
    kept_triangles_.resize(kept.first_triangle);
    kept_points_.resize(kept.first_point);
  }
}

bool CSkpConverter::WriteKnownFace(std::uint64_t face) {
  const KeptFace& kept = kept_faces_.find(face)->second;
  const BoxMap box_map(stack_products_);
  for (std::size_t v = 0; v < kept.point_count; ++v) {
    platform::Point3d q = kept_points_[kept.first_point + v];
    box_map.Apply(q);
    AddBoxPoint(q.x, q.y, q.z);
  }
  if (!WriteFaceRecords(kept_records_.data() + kept.first_record, kept.vertex_count,
                        kept_triangles_.data() + kept.first_triangle, kept.triangle_count))
    return WriteFailed();
  ++faces_;
  triangles_ += kept.triangle_count;
  vertices_ += kept.vertex_count;
  return true;
}

bool CSkpConverter::WriteFaceRecords(const fileio::VertexRecord* records, std::size_t vertex_count,
                                     const fileio::TriangleRecord* triangles,
                                     std::size_t triangle_count) {
  return fileio::WriteCount(scene_file_, static_cast<std::uint32_t>(vertex_count)) &&
         fileio::WriteCount(scene_file_, static_cast<std::uint32_t>(triangle_count)) &&
         fileio::WriteVertexRecords(scene_file_, records,
                                    static_cast<std::uint32_t>(vertex_count)) &&
         fileio::WriteTriangleRecords(scene_file_, triangles,
                                      static_cast<std::uint32_t>(triangle_count));
}

void CSkpConverter::ExtendModelBox(double x, double y, double z) {
  platform::Point3d p{x, y, z};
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

}  // namespace tavrin::skpimport
