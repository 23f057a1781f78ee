// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/export/gltf_mesh.h"

#include <algorithm>
#include <cmath>

namespace tavrin::gltf {
namespace {

bool Finite(const CMeshVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::isfinite(static_cast<float>(v.x)) && std::isfinite(static_cast<float>(v.y)) &&
         std::isfinite(static_cast<float>(v.z));
}

// (x, y, z) scaled to length 1 in place; false when that cannot be done.
bool Normalize(double n[3]) {
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (!std::isfinite(length) || length < 1e-12) return false;
  for (int k = 0; k < 3; ++k) n[k] /= length;
  return true;
}

std::uint64_t HashBytes(std::uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;  // FNV-1a
  return h;
}

}  // namespace

std::uint64_t MeshArrays::Hash() const {
  std::uint64_t h = 0xcbf29ce484222325ull;
  h = HashBytes(h, positions.data(), positions.size() * sizeof(float));
  h = HashBytes(h, normals.data(), normals.size() * sizeof(float));
  h = HashBytes(h, uvs.data(), uvs.size() * sizeof(float));
  return HashBytes(h, indices.data(), indices.size() * sizeof(std::uint32_t));
}

MeshArrays MakeMeshArrays(const std::vector<CMeshPart>& parts, bool with_uvs) {
  MeshArrays out;
  std::vector<std::int64_t> remap;
  std::vector<bool> needs_normal;
  for (const CMeshPart& part : parts) {
    const std::size_t blocks = std::min(part.VertexBlocks.size(), part.TriangleBlocks.size());
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto& vertices = part.VertexBlocks[b];
      const std::size_t first = out.positions.size() / 3;
      remap.assign(vertices.size(), -1);
      needs_normal.clear();
      for (std::size_t i = 0; i < vertices.size(); ++i) {
        const CMeshVertex& v = vertices[i];
        if (!Finite(v)) continue;
        remap[i] = static_cast<std::int64_t>(out.positions.size() / 3);
        out.positions.insert(out.positions.end(), {static_cast<float>(v.x), static_cast<float>(v.y),
                                                   static_cast<float>(v.z)});
        double n[3] = {v.nx, v.ny, v.nz};
        needs_normal.push_back(!Normalize(n));
        out.normals.insert(out.normals.end(), {static_cast<float>(n[0]), static_cast<float>(n[1]),
                                               static_cast<float>(n[2])});
        if (with_uvs) {
          out.uvs.push_back(std::isfinite(static_cast<float>(v.u)) ? static_cast<float>(v.u) : 0);
          out.uvs.push_back(std::isfinite(static_cast<float>(v.v)) ? static_cast<float>(v.v) : 0);
        }
      }
      for (const CMeshTriangle& t : part.TriangleBlocks[b]) {
        const std::uint32_t idx[3] = {t.a, t.b, t.c};
        if (idx[0] >= vertices.size() || idx[1] >= vertices.size() || idx[2] >= vertices.size() ||
            remap[idx[0]] < 0 || remap[idx[1]] < 0 || remap[idx[2]] < 0)
          continue;
        for (const std::uint32_t i : idx)
          out.indices.push_back(static_cast<std::uint32_t>(remap[i]));
        // A vertex without a usable normal takes the first of its triangles' normals.
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &out.positions[3 * remap[idx[k]]];
        const double e1[3] = {double{p[1][0]} - p[0][0], double{p[1][1]} - p[0][1],
                              double{p[1][2]} - p[0][2]};
        const double e2[3] = {double{p[2][0]} - p[0][0], double{p[2][1]} - p[0][1],
                              double{p[2][2]} - p[0][2]};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        if (!Normalize(n)) continue;
        for (int k = 0; k < 3; ++k) {
          const std::size_t local = static_cast<std::size_t>(remap[idx[k]]) - first;
          if (!needs_normal[local]) continue;
          needs_normal[local] = false;
          float* target = &out.normals[3 * remap[idx[k]]];
          for (int c = 0; c < 3; ++c) target[c] = static_cast<float>(n[c]);
        }
      }
      // Whatever is left (a vertex only in degenerate triangles, or in none) points up.
      for (std::size_t local = 0; local < needs_normal.size(); ++local) {
        if (!needs_normal[local]) continue;
        float* target = &out.normals[3 * (first + local)];
        target[0] = 0, target[1] = 0, target[2] = 1;
      }
    }
  }
  for (std::size_t i = 0; i < out.positions.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      const float c = out.positions[i + k];
      out.min[k] = i == 0 ? c : std::min(out.min[k], c);
      out.max[k] = i == 0 ? c : std::max(out.max[k], c);
    }
  }
  return out;
}

}  // namespace tavrin::gltf
