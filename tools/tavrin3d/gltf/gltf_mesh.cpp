// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/gltf/gltf_mesh.h"

#include <algorithm>
#include <cmath>

namespace tavrin::tool::gltf {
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

bool AsTrs(const platform::Matrix3d& m, platform::Matrix3d* trs) {
  const auto& r = m.m;
  if (r[3][0] != 0 || r[3][1] != 0 || r[3][2] != 0 || r[3][3] == 0 || !std::isfinite(r[3][3]))
    return false;
  *trs = m;
  for (auto& row : trs->m) {
    for (double& v : row) {
      v /= r[3][3];
      // glTF readers take the numbers as float.
      if (!std::isfinite(static_cast<float>(v))) return false;
    }
  }
  // The linear part is a rotation times a scale when its columns are orthogonal; SketchUp's
  // matrices carry float rounding, so a cosine below 1e-5 counts as a right angle.
  double column[3][3];
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) column[c][k] = trs->m[k][c];
  const auto dot = [&](int a, int b) {
    return column[a][0] * column[b][0] + column[a][1] * column[b][1] + column[a][2] * column[b][2];
  };
  for (int a = 0; a < 3; ++a) {
    if (!(dot(a, a) > 1e-24) || !std::isfinite(dot(a, a))) return false;
    for (int b = a + 1; b < 3; ++b) {
      if (std::abs(dot(a, b)) > 1e-5 * std::sqrt(dot(a, a) * dot(b, b))) return false;
    }
  }
  return true;
}

namespace {

// Fills one MeshArrays block by block: the vertices placed and kept where finite, then
// the triangles over them, then normals for vertices that had none.
class ArrayMaker {
 public:
  ArrayMaker(bool with_uvs, const platform::Matrix3d* place, bool back)
      : with_uvs_(with_uvs), place_(place) {
    bool mirror = false;
    if (place) mirror = Cofactors(*place);
    // A back side looks against the stored normals, so it turns the other way round.
    reverse_ = mirror != back;
    facing_ = back ? -1 : 1;
  }

  void AddBlock(const std::vector<CMeshVertex>& vertices,
                const std::vector<CMeshTriangle>& triangles) {
    first_ = out_.positions.size() / 3;
    remap_.assign(vertices.size(), -1);
    needs_normal_.clear();
    for (std::size_t i = 0; i < vertices.size(); ++i) AddVertex(vertices[i], i);
    for (const CMeshTriangle& t : triangles) AddTriangle(t);
    // Whatever is left (a vertex only in degenerate triangles, or in none) points up.
    for (std::size_t local = 0; local < needs_normal_.size(); ++local) {
      if (!needs_normal_[local]) continue;
      float* target = &out_.normals[3 * (first_ + local)];
      target[0] = 0, target[1] = 0, target[2] = 1;
    }
  }

  MeshArrays Finish() {
    for (std::size_t i = 0; i < out_.positions.size(); i += 3) {
      for (int k = 0; k < 3; ++k) {
        const float c = out_.positions[i + k];
        out_.min[k] = i == 0 ? c : std::min(out_.min[k], c);
        out_.max[k] = i == 0 ? c : std::max(out_.max[k], c);
      }
    }
    return std::move(out_);
  }

 private:
  // Normals go through the cofactors of the linear part (the inverse transpose up to the
  // determinant's factor, whose sign is put back). True when the placement mirrors.
  bool Cofactors(const platform::Matrix3d& place) {
    const auto& m = place.m;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        cof_[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
      }
    }
    const double det = m[0][0] * cof_[0][0] + m[0][1] * cof_[0][1] + m[0][2] * cof_[0][2];
    if (!(det < 0)) return false;
    for (auto& row : cof_)
      for (double& v : row) v = -v;
    return true;
  }

  void AddVertex(CMeshVertex v, std::size_t i) {
    if (place_) {
      platform::Point3d p{v.x, v.y, v.z};
      p.TransformBy(*place_);
      const double n[3] = {v.nx, v.ny, v.nz};
      v.x = p.x, v.y = p.y, v.z = p.z;
      v.nx = cof_[0][0] * n[0] + cof_[0][1] * n[1] + cof_[0][2] * n[2];
      v.ny = cof_[1][0] * n[0] + cof_[1][1] * n[1] + cof_[1][2] * n[2];
      v.nz = cof_[2][0] * n[0] + cof_[2][1] * n[1] + cof_[2][2] * n[2];
    }
    if (!Finite(v)) return;
    remap_[i] = static_cast<std::int64_t>(out_.positions.size() / 3);
    out_.positions.insert(out_.positions.end(), {static_cast<float>(v.x), static_cast<float>(v.y),
                                                 static_cast<float>(v.z)});
    double n[3] = {facing_ * v.nx, facing_ * v.ny, facing_ * v.nz};
    needs_normal_.push_back(!Normalize(n));
    out_.normals.insert(out_.normals.end(), {static_cast<float>(n[0]), static_cast<float>(n[1]),
                                             static_cast<float>(n[2])});
    if (with_uvs_) {
      out_.uvs.push_back(std::isfinite(static_cast<float>(v.u)) ? static_cast<float>(v.u) : 0);
      out_.uvs.push_back(std::isfinite(static_cast<float>(v.v)) ? static_cast<float>(v.v) : 0);
    }
  }

  void AddTriangle(const CMeshTriangle& t) {
    const std::uint32_t idx[3] = {t.a, reverse_ ? t.c : t.b, reverse_ ? t.b : t.c};
    const std::size_t count = remap_.size();
    if (idx[0] >= count || idx[1] >= count || idx[2] >= count || remap_[idx[0]] < 0 ||
        remap_[idx[1]] < 0 || remap_[idx[2]] < 0)
      return;
    std::uint32_t at[3];
    for (int k = 0; k < 3; ++k) {
      at[k] = static_cast<std::uint32_t>(remap_[idx[k]]);
      out_.indices.push_back(at[k]);
    }
    // A vertex without a usable normal takes the first of its triangles' normals.
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &out_.positions[3 * std::size_t{at[k]}];
    const double e1[3] = {double{p[1][0]} - p[0][0], double{p[1][1]} - p[0][1],
                          double{p[1][2]} - p[0][2]};
    const double e2[3] = {double{p[2][0]} - p[0][0], double{p[2][1]} - p[0][1],
                          double{p[2][2]} - p[0][2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    if (!Normalize(n)) return;
    for (int k = 0; k < 3; ++k) {
      const std::size_t local = at[k] - first_;
      if (!needs_normal_[local]) continue;
      needs_normal_[local] = false;
      float* target = &out_.normals[3 * std::size_t{at[k]}];
      for (int c = 0; c < 3; ++c) target[c] = static_cast<float>(n[c]);
    }
  }

  const bool with_uvs_;
  const platform::Matrix3d* place_;
  double cof_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bool reverse_ = false;
  double facing_ = 1;
  MeshArrays out_;
  std::size_t first_ = 0;  // the block's first vertex in out_
  std::vector<std::int64_t> remap_;
  std::vector<bool> needs_normal_;
};

}  // namespace

MeshArrays MakeMeshArrays(const std::vector<const CMeshPart*>& parts, bool with_uvs,
                          const platform::Matrix3d* place, bool back) {
  ArrayMaker maker(with_uvs, place, back);
  for (const CMeshPart* part : parts) {
    const std::size_t blocks = std::min(part->VertexBlocks.size(), part->TriangleBlocks.size());
    for (std::size_t b = 0; b < blocks; ++b)
      maker.AddBlock(part->VertexBlocks[b], part->TriangleBlocks[b]);
  }
  return maker.Finish();
}

}  // namespace tavrin::tool::gltf
