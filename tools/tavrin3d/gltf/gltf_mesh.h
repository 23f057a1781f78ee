// SPDX-License-Identifier: MIT
// The vertex and index arrays of one glTF mesh, made from the mesh parts of one material
// node, in the shape the format wants: float positions, unit normals, texture
// coordinates, 32-bit indices, nothing that is not a finite number.
#pragma once

#include <cstdint>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin::tool::gltf {

struct MeshArrays {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;
  std::vector<float> uvs;  // u, v per vertex; empty without texture
  std::vector<std::uint32_t> indices;
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};

  std::uint64_t Triangles() const { return indices.size() / 3; }
  std::uint64_t Hash() const;
};

// Triangles whose indices fall outside their vertex block, or that use a vertex with a
// coordinate that is not finite, are dropped with such vertices. A normal that is not
// finite or zero is replaced by the normal of the first triangle that uses the vertex.
// With `place`, the vertices are placed by it first (points as the scene's transforms
// move them, normals through the inverse transpose), and a mirroring placement reverses
// the triangles so that their fronts stay fronts. With `back`, the parts are back sides:
// they look against their stored normals, so the normals are negated and every triangle's
// corner order is swapped (a back triangle winds like its front one in a scene file).
MeshArrays MakeMeshArrays(const std::vector<const CMeshPart*>& parts, bool with_uvs,
                          const platform::Matrix3d* place = nullptr, bool back = false);

// Whether a glTF node can carry `m`: glTF asks for a matrix that is a translation, a
// rotation and a scale. A last row (0, 0, 0, w), w not 0, is divided out into `trs`;
// a projective row or a shear cannot be carried.
bool AsTrs(const platform::Matrix3d& m, platform::Matrix3d* trs);

}  // namespace tavrin::tool::gltf
