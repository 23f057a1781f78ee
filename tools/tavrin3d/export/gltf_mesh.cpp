// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/export/gltf_mesh.h"

#include <algorithm>
#include <cmath>

namespace tavrin::gltf {
namespace {

// Turns mesh parts into the flat float and index arrays of a glTF mesh. MakeMeshArrays drops
// unusable vertices, renumbers the rest block by block, fills in normals from the triangles and
// takes the bounds last. AsTrs tells whether a matrix can stay on a glTF node; one that cannot may
// go into the vertices as `place`. MeshArrays::Hash condenses the result for finding repeats.
// Finite tests coordinates as double and as float, since 1e300 is finite only as the former.
bool Finite(const CMeshVertex& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) &&
         std::isfinite(static_cast<float>(v.x)) && std::isfinite(static_cast<float>(v.y)) &&
         std::isfinite(static_cast<float>(v.z));
}

// (x, y, z) scaled to length 1 in place; false when that cannot be done.
bool Normalize(double n[3]) {
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // Also refuses NaN and an overflowed sum of squares; on failure the vector is left as it was.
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
  // The arrays are chained through one running value, bit for bit, so 0 and -0 differ. Equal
  // hashes do not prove equal arrays; a caller has to compare.
  std::uint64_t h = 0xcbf29ce484222325ull;
  h = HashBytes(h, positions.data(), positions.size() * sizeof(float));
  h = HashBytes(h, normals.data(), normals.size() * sizeof(float));
  h = HashBytes(h, uvs.data(), uvs.size() * sizeof(float));
  return HashBytes(h, indices.data(), indices.size() * sizeof(std::uint32_t));
}

bool AsTrs(const geom::Matrix3d& m, geom::Matrix3d* trs) {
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
    // Written as a negated comparison so that NaN fails too. A column of length 1e-12 or less has
    // no dependable direction.
    if (!(dot(a, a) > 1e-24) || !std::isfinite(dot(a, a))) return false;
    for (int b = a + 1; b < 3; ++b) {
      // Dividing out the lengths makes the test independent of scale: (1, 0, 0) and (0.001, 1, 0)
      // have a cosine near 0.001 and are refused as a shear. The determinant is not looked at, so
      // a plain mirror passes.
      if (std::abs(dot(a, b)) > 1e-5 * std::sqrt(dot(a, a) * dot(b, b))) return false;
    }
  }
  return true;
}

MeshArrays MakeMeshArrays(const std::vector<const CMeshPart*>& parts, bool with_uvs,
                          const geom::Matrix3d* place, bool back) {
  // Normals go through the cofactors of the linear part (the inverse transpose up to the
  // determinant's factor, whose sign is put back).
  double cof[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  bool mirror = false;
  if (place) {
    const auto& m = place->m;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
        // Taking the indices cyclically gives each cofactor its sign without a separate factor.
        // For a scale of (2, 1, 1) they are (1, 2, 2) on the diagonal, so the normal (1, 1, 0)
        // turns toward (1, 2, 0).
        cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
      }
    }
    const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    mirror = det < 0;
    if (mirror) {
      for (auto& row : cof)
        for (double& v : row) v = -v;
    }
  }
  // A back side looks against the stored normals, so it turns the other way round.
  const bool reverse = mirror != back;
  // A mirror swaps the winding only, a back the winding and the normals; for a mirrored back the
  // two swaps cancel and just the normals turn.
  const double facing = back ? -1 : 1;
  MeshArrays out;
  std::vector<std::int64_t> remap;
  std::vector<bool> needs_normal;
  for (const CMeshPart* part : parts) {
    const std::size_t blocks = std::min(part->VertexBlocks.size(), part->TriangleBlocks.size());
    for (std::size_t b = 0; b < blocks; ++b) {
      const auto& vertices = part->VertexBlocks[b];
      const std::size_t first = out.positions.size() / 3;
      // Maps block indices to output indices, -1 for a dropped vertex: with first at 10 and vertex
      // 1 of 3 dropped it holds 10, -1, 11.
      remap.assign(vertices.size(), -1);
      needs_normal.clear();
      for (std::size_t i = 0; i < vertices.size(); ++i) {
        CMeshVertex v = vertices[i];
        if (place) {
          geom::Point3d p{v.x, v.y, v.z};
          p.TransformBy(*place);
          const double n[3] = {v.nx, v.ny, v.nz};
          v.x = p.x, v.y = p.y, v.z = p.z;
          v.nx = cof[0][0] * n[0] + cof[0][1] * n[1] + cof[0][2] * n[2];
          v.ny = cof[1][0] * n[0] + cof[1][1] * n[1] + cof[1][2] * n[2];
          v.nz = cof[2][0] * n[0] + cof[2][1] * n[1] + cof[2][2] * n[2];
        }
        // Tested after placing, which can itself overflow, and before the first insert, so
        // positions, normals and uvs stay in step.
        if (!Finite(v)) continue;
        remap[i] = static_cast<std::int64_t>(out.positions.size() / 3);
        out.positions.insert(out.positions.end(), {static_cast<float>(v.x), static_cast<float>(v.y),
                                                   static_cast<float>(v.z)});
        double n[3] = {facing * v.nx, facing * v.ny, facing * v.nz};
        // A failed normal is stored as it is to hold the slot; the triangles or the last loop of
        // the block overwrite it.
        needs_normal.push_back(!Normalize(n));
        out.normals.insert(out.normals.end(), {static_cast<float>(n[0]), static_cast<float>(n[1]),
                                               static_cast<float>(n[2])});
        if (with_uvs) {
          out.uvs.push_back(std::isfinite(static_cast<float>(v.u)) ? static_cast<float>(v.u) : 0);
          out.uvs.push_back(std::isfinite(static_cast<float>(v.v)) ? static_cast<float>(v.v) : 0);
        }
      }
      for (const CMeshTriangle& t : part->TriangleBlocks[b]) {
        const std::uint32_t idx[3] = {t.a, reverse ? t.c : t.b, reverse ? t.b : t.c};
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
        // The cross product uses the corners after the winding swap, so the substitute normal
        // faces the way the triangle does.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        // A degenerate triangle stays in the indices but lends no normal.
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
  // Taken from the stored floats, so the bounds match the written positions exactly; without
  // vertices they stay 0.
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
