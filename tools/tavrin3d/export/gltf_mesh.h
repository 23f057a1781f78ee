// SPDX-License-Identifier: MIT
// The vertex and index arrays of one glTF mesh, made from the mesh parts of one material
// node, in the shape the format wants: float positions, unit normals, texture
// coordinates, 32-bit indices, nothing that is not a finite number.
#pragma once

#include <cstdint>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"

namespace tavrin::gltf {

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
MeshArrays MakeMeshArrays(const std::vector<CMeshPart>& parts, bool with_uvs);

}  // namespace tavrin::gltf
