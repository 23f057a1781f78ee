// SPDX-License-Identifier: MIT
// Faces: their materials and their triangulation through mesh helpers.
#include <algorithm>
#include <span>

#include "slapi/api_state.h"
#include "slapi/slapi.h"

using namespace tavrin::model;
using namespace tavrin::slapi;

namespace {

// Answers for a face's materials directly and for its triangles through a mesh helper, an object
// made from a face that must be created first and released afterwards. SideMaterial serves both
// sides through a member pointer and clears the output before resolving, so a face without a
// material returns SU_NO_DATA with a zero handle. The mesh calls look the helper up again each
// time, then copy at most the caller's capacity and report how many entries were copied. Vertex
// values come in parallel arrays, which the triangle indices refer to.
SUResult SideMaterial(SUFaceRef face, const std::optional<MaterialIndex> Face::*side,
                      SUMaterialRef* material) {
  if (!material) return SU_NULL_ARGUMENT;
  material->handle = 0;
  std::uint32_t owner = 0;
  const Face* f = Resolve(face.handle, Kind::kFace, &Model::faces, &owner);
  if (!f) return SU_INVALID_REFERENCE;
  const std::optional<MaterialIndex>& index = f->*side;
  if (!index) return SU_NO_DATA;
  material->handle = MakeHandle(Kind::kMaterial, owner, index->value);
  return SU_OK;
}

// A helper marked lost is treated just like an unknown handle, so callers get SU_INVALID_REFERENCE
// instead of following its face pointer.
const MeshObject* FindMesh(SUMeshHelperRef mesh) {
  const MeshObject* m = State().meshes.Find(mesh.handle, Kind::kMeshHelper);
  return m && !m->lost ? m : nullptr;
}

// Count-then-fetch of one per-vertex value.
template <typename Out, typename Get>
SUResult FetchVertices(SUMeshHelperRef mesh, std::size_t capacity, Out* out, std::size_t* count,
                       Get get) {
  // The handle is checked before the pointers, unlike in the count functions. A null array is
  // accepted when the capacity is zero.
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  if (!count || (capacity > 0 && !out)) return SU_NULL_ARGUMENT;
  const std::span<const FaceVertex> vertices = m->Vertices();
  // A short array is not an error: capacity 5 with 8 vertices writes 5 entries and reports 5. To
  // see that something was left out, compare with SUMeshHelperGetNumVertices.
  const std::size_t n = std::min(capacity, vertices.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 v = get(vertices[i]);
    out[i] = {v.x, v.y, v.z};
  }
  *count = n;
  return SU_OK;
}

}  // namespace

SUResult SUFaceGetFrontMaterial(SUFaceRef face, SUMaterialRef* material) {
  return SideMaterial(face, &Face::front_material, material);
}

SUResult SUFaceGetBackMaterial(SUFaceRef face, SUMaterialRef* material) {
  return SideMaterial(face, &Face::back_material, material);
}

// The output handle is zeroed first and set last, so on each failure after the null check the
// caller holds zero and not a half-made helper.
SUResult SUMeshHelperCreate(SUMeshHelperRef* mesh, SUFaceRef face) {
  if (!mesh) return SU_NULL_ARGUMENT;
  mesh->handle = 0;
  std::uint32_t owner = 0;
  const Face* f = Resolve(face.handle, Kind::kFace, &Model::faces, &owner);
  if (!f) return SU_INVALID_REFERENCE;
  ApiState& state = State();
  std::uint64_t handle = 0;
  // Creating the object may throw; the exception is turned into a result code here so that it does
  // not cross the API boundary.
  try {
    handle = state.meshes.Create(Kind::kMeshHelper);
  } catch (...) {
    return SU_OUT_OF_MEMORY;
  }
  // Create returns only a handle, so the new object is looked up once to be filled in.
  MeshObject* m = state.meshes.Find(handle, Kind::kMeshHelper);
  // The helper keeps a pointer to the face, not a copy, so it depends on the model that holds the
  // face staying loaded.
  m->face = f;
  m->owner = owner;
  m->lost = false;
  mesh->handle = handle;
  return SU_OK;
}

// The caller's handle is zeroed only after a successful release. Other copies of the handle are
// not touched and must not be used again.
SUResult SUMeshHelperRelease(SUMeshHelperRef* mesh) {
  if (!mesh) return SU_NULL_ARGUMENT;
  if (!State().meshes.Release(mesh->handle, Kind::kMeshHelper)) return SU_INVALID_REFERENCE;
  mesh->handle = 0;
  return SU_OK;
}

// Three indices make one triangle, so 12 stored indices give a count of 4.
SUResult SUMeshHelperGetNumTriangles(SUMeshHelperRef mesh, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  *count = m->Triangles().size() / 3;
  return SU_OK;
}

// Capacity and count are in indices, not triangles: pass three times the number from
// SUMeshHelperGetNumTriangles. With a smaller capacity the copy may end in the middle of a
// triangle.
SUResult SUMeshHelperGetVertexIndices(SUMeshHelperRef mesh, std::size_t capacity,
                                      std::size_t* indices, std::size_t* count) {
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  if (!count || (capacity > 0 && !indices)) return SU_NULL_ARGUMENT;
  const std::span<const std::uint32_t> triangles = m->Triangles();
  const std::size_t n = std::min(capacity, triangles.size());
  // The stored 32-bit indices widen to size_t one by one, which is why this is an element copy and
  // not a memory copy.
  std::copy_n(triangles.begin(), n, indices);
  *count = n;
  return SU_OK;
}

SUResult SUMeshHelperGetNumVertices(SUMeshHelperRef mesh, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  *count = m->Vertices().size();
  return SU_OK;
}

SUResult SUMeshHelperGetVertices(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* vertices,
                                 std::size_t* count) {
  return FetchVertices(mesh, capacity, vertices, count,
                       [](const FaceVertex& v) { return v.position; });
}

SUResult SUMeshHelperGetNormals(SUMeshHelperRef mesh, std::size_t capacity, SUVector3D* normals,
                                std::size_t* count) {
  return FetchVertices(mesh, capacity, normals, count,
                       [](const FaceVertex& v) { return v.normal; });
}

// All three components are handed out as stored; s and t are not divided by q here, so that is up
// to the caller.
SUResult SUMeshHelperGetFrontSTQCoords(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* stq,
                                       std::size_t* count) {
  return FetchVertices(mesh, capacity, stq, count, [](const FaceVertex& v) { return v.front_stq; });
}

SUResult SUMeshHelperGetBackSTQCoords(SUMeshHelperRef mesh, std::size_t capacity, SUPoint3D* stq,
                                      std::size_t* count) {
  return FetchVertices(mesh, capacity, stq, count, [](const FaceVertex& v) { return v.back_stq; });
}

// The indices of the triangles as seen from behind, with the same capacity rules as the front
// ones.
SUResult SUMeshHelperGetBackVertexIndices(SUMeshHelperRef mesh, std::size_t capacity,
                                          std::size_t* indices, std::size_t* count) {
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  if (!count || (capacity > 0 && !indices)) return SU_NULL_ARGUMENT;
  const std::span<const std::uint32_t> own = m->BackTriangles();
  // An empty back list means the back uses the front's triangles, which are then returned in their
  // front order and not reversed.
  const std::span<const std::uint32_t> triangles = own.empty() ? m->Triangles() : own;
  const std::size_t n = std::min(capacity, triangles.size());
  std::copy_n(triangles.begin(), n, indices);
  *count = n;
  return SU_OK;
}

// Zero is a normal answer here: it means that no vertices are stored for the back alone.
SUResult SUMeshHelperGetNumBackOnlyVertices(SUMeshHelperRef mesh, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  *count = m->BackVertices().size();
  return SU_OK;
}

// Fills four parallel arrays in one call, so entry i of each describes the same vertex. Each array
// needs room for the full capacity.
SUResult SUMeshHelperGetBackOnlyVertices(SUMeshHelperRef mesh, std::size_t capacity,
                                         SUPoint3D* positions, SUVector3D* normals,
                                         SUPoint3D* front_stq, SUPoint3D* back_stq,
                                         std::size_t* count) {
  const MeshObject* m = FindMesh(mesh);
  if (!m) return SU_INVALID_REFERENCE;
  // One missing array refuses the whole call before anything is written. With capacity zero all
  // four may be null, and the count comes back as zero.
  if (!count || (capacity > 0 && (!positions || !normals || !front_stq || !back_stq)))
    return SU_NULL_ARGUMENT;
  const std::span<const FaceVertex> vertices = m->BackVertices();
  const std::size_t n = std::min(capacity, vertices.size());
  for (std::size_t i = 0; i < n; ++i) {
    const FaceVertex& v = vertices[i];
    positions[i] = {v.position.x, v.position.y, v.position.z};
    normals[i] = {v.normal.x, v.normal.y, v.normal.z};
    front_stq[i] = {v.front_stq.x, v.front_stq.y, v.front_stq.z};
    back_stq[i] = {v.back_stq.x, v.back_stq.y, v.back_stq.z};
  }
  *count = n;
  return SU_OK;
}
