// SPDX-License-Identifier: MIT
// For the export tests: a glTF file read back with tinygltf, its accessors as numbers and
// its mesh nodes with the placement the scene's node chain gives them.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tavrin::testing {

inline bool LoadGltf(const std::filesystem::path& path, tinygltf::Model* model,
                     std::string* error) {
  tinygltf::TinyGLTF loader;
  std::string warning;
  return path.extension() == ".glb"
             ? loader.LoadBinaryFromFile(model, error, &warning, path.string())
             : loader.LoadASCIIFromFile(model, error, &warning, path.string());
}

// The accessor's components, tightly packed as the export writes them.
template <typename T>
std::vector<T> AccessorValues(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors[index];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  const std::size_t count =
      accessor.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(accessor.type));
  std::vector<T> values(count);
  std::memcpy(values.data(),
              &model.buffers[view.buffer].data[view.byteOffset + accessor.byteOffset],
              count * sizeof(T));
  return values;
}

using Mat4 = std::array<std::array<double, 4>, 4>;  // row by row

inline Mat4 Multiply(const Mat4& a, const Mat4& b) {
  Mat4 m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m[r][c] += a[r][k] * b[k][c];
  return m;
}

// A node's own placement: its matrix (by column in the file), or translation x rotation
// x scale.
inline Mat4 LocalMatrix(const tinygltf::Node& node) {
  Mat4 m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  if (node.matrix.size() == 16) {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m[r][c] = node.matrix[4 * c + r];
    return m;
  }
  if (node.rotation.size() == 4) {
    const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                 w = node.rotation[3];
    m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w), 0};
    m[1] = {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w), 0};
    m[2] = {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y), 0};
  }
  if (node.scale.size() == 3) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] *= node.scale[c];
  }
  if (node.translation.size() == 3) {
    for (int r = 0; r < 3; ++r) m[r][3] = node.translation[r];
  }
  return m;
}

struct PlacedMesh {
  int node;
  Mat4 world;
};

// Every node with a mesh, as the scene places it.
inline std::vector<PlacedMesh> PlacedMeshes(const tinygltf::Model& model) {
  std::vector<PlacedMesh> placed;
  std::function<void(int, const Mat4&)> walk = [&](int index, const Mat4& parent) {
    const Mat4 world = Multiply(parent, LocalMatrix(model.nodes[index]));
    if (model.nodes[index].mesh >= 0) placed.push_back({index, world});
    for (const int child : model.nodes[index].children) walk(child, world);
  };
  const Mat4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (const int root : model.scenes[0].nodes) walk(root, identity);
  return placed;
}

}  // namespace tavrin::testing
