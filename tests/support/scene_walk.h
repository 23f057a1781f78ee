// SPDX-License-Identifier: MIT
// An independent walk over a scene file, for checking what a conversion wrote: NODE
// records in file order, material blocks, the triangle indices and the model box. It
// reads the bytes itself, so that it checks the writer and the parser from outside.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fileio/data_file.h"
#include "fileio/scene_records.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin::testing {

// Reads a scene file once from front to back and gathers what it finds in one SceneWalk. Walk
// checks the header and enters the top record through Node, which reads faces, groups and
// instances in that order; groups and instances call Node again for their children. Each level
// passes down the matrix that takes its points to model space. All steps share one file position
// and one result, so the calls must follow the order of the fields in the file. A failed read
// returns false up the whole chain and leaves `complete` false, with the data gathered so far
// kept.
struct WalkedNode {
  std::u16string name;
  std::uint64_t begin = 0;       // offset of the name string
  std::uint64_t after_name = 0;  // offset of the face block
  std::uint64_t end = 0;         // offset after the instance block
};

struct WalkedSide {
  bool has_material = false;
  CMaterialRecord material;
};

// The fields stand in file order. `node_count` is the number as stored and is not checked against
// the nodes found.
struct WalkedHeader {
  std::uint32_t version = 0;
  std::uint32_t stamp = 0;
  double base_point[3] = {0, 0, 0};
  std::uint32_t node_count = 0;
  std::u16string model_name;
  platform::Matrix3d root_transform;
};

// One face's vertex and triangle records as written.
struct WalkedMesh {
  std::vector<fileio::VertexRecord> vertices;
  std::vector<fileio::TriangleRecord> triangles;
};

// In a complete walk, face i has its mesh at meshes[i] and its sides at sides[2i] and sides[2i +
// 1]. After a failure the lists may end at different faces. The box means something only when
// `has_box` is set.
struct SceneWalk {
  bool complete = false;  // every field read and nothing after the top NODE record
  WalkedHeader header;
  std::vector<WalkedNode> nodes;   // pre-order
  std::vector<WalkedSide> sides;   // front, back of every face in file order
  std::vector<WalkedMesh> meshes;  // of every face in file order
  std::uint64_t faces = 0, triangles = 0, skipped = 0;
  bool indices_in_range = true;
  bool has_box = false;
  double box_min[3] = {0, 0, 0};
  double box_max[3] = {0, 0, 0};
};

class SceneWalker {
 public:
  static SceneWalk Walk(const std::u16string& path) {
    SceneWalker w;
    if (!w.file_.Open(path, platform::BinaryFile::Mode::kRead)) return w.walk_;
    auto& h = w.walk_.header;
    // A version above 102 or another stamp ends the walk here, with the values read so far left in
    // the header.
    if (!w.file_.Read(&h.version) || h.version > 102 || !w.file_.Read(&h.stamp) ||
        h.stamp != 20140314)
      return w.walk_;
    for (double& v : h.base_point) {
      if (!w.file_.Read(&v)) return w.walk_;
    }
    if (!w.file_.Read(&h.node_count) || !w.file_.Read(&h.model_name) ||
        !w.Transform(&h.root_transform)) {
      return w.walk_;
    }
    // The position is compared only after the top node was read in full; a single byte left over
    // makes the walk incomplete.
    w.walk_.complete = w.Node(h.root_transform) && w.file_.Position() == w.file_.GetSize();
    return w.walk_;
  }

 private:
  bool Transform(platform::Matrix3d* m) {
    double values[16];
    // 16 doubles of 8 bytes are 128 bytes. On failure `*m` keeps its old value.
    if (!file_.ReadBuffer(values, 128)) return false;
    *m = platform::Matrix3d::FromRowMajor(values);
    return true;
  }

  bool Material(WalkedSide* side) {
    std::uint8_t flag = 0;
    if (!file_.Read(&flag)) return false;
    // Only the value 1 means a material follows; with any other value the side ends after this
    // byte.
    side->has_material = flag == 1;
    if (!side->has_material) return true;
    CMaterialRecord& m = side->material;
    if (!file_.Read(&m.MaterialId) || !file_.Read(&m.Name)) return false;
    for (float& channel : m.Color) {
      if (!file_.Read(&channel)) return false;
    }
    // The flag is reused for the texture, of which a side holds at most one. The opacity comes
    // after it in both cases.
    if (!file_.Read(&flag)) return false;
    if (flag == 1) {
      CTextureRecord& t = m.Textures.emplace_back();
      if (!file_.Read(&t.FileName) || !file_.Read(&t.ImagePath) || !file_.Read(&t.ScaleS) ||
          !file_.Read(&t.ScaleT) || !file_.Read(&t.Width) || !file_.Read(&t.Height))
        return false;
    }
    return file_.Read(&m.Opacity);
  }

  bool Node(const platform::Matrix3d& to_model) {
    WalkedNode node;
    node.begin = file_.Position();
    if (!file_.Read(&node.name)) return false;
    node.after_name = file_.Position();
    // An index, not a reference, because the children append to the same vector and may move its
    // elements. Adding the node before its children gives the pre-order; `end` stays 0 if one of
    // them fails.
    const std::size_t index = walk_.nodes.size();
    walk_.nodes.push_back(node);
    if (!Faces(to_model) || !Groups(to_model) || !Instances(to_model)) return false;
    walk_.nodes[index].end = file_.Position();
    return true;
  }

  bool Faces(const platform::Matrix3d& to_model) {
    std::uint32_t count = 0;
    if (!file_.Read(&count)) return false;
    for (std::uint32_t f = 0; f < count; ++f) {
      for (int side = 0; side < 2; ++side) {
        WalkedSide s;
        if (!Material(&s)) return false;
        walk_.sides.push_back(std::move(s));
      }
      std::uint32_t v = 0, t = 0;
      if (!file_.Read(&v) || !file_.Read(&t)) return false;
      // Checked before the loops so that a damaged count cannot make the vectors grow far beyond
      // the file. 4 vertices and 2 triangles need 4 * 80 + 2 * 24 = 368 bytes; the 64-bit products
      // cannot overflow.
      if (file_.Remaining() < std::uint64_t{v} * 80 + std::uint64_t{t} * 24) return false;
      WalkedMesh& mesh = walk_.meshes.emplace_back();
      for (std::uint32_t i = 0; i < v; ++i) {
        fileio::VertexRecord& r = mesh.vertices.emplace_back();
        if (!file_.ReadBuffer(&r, 80)) return false;
        platform::Point3d p{r.x, r.y, r.z};
        p.TransformBy(to_model);
        Extend(p);
      }
      for (std::uint32_t i = 0; i < t; ++i) {
        fileio::TriangleRecord& r = mesh.triangles.emplace_back();
        if (!file_.ReadBuffer(&r, 24)) return false;
        for (int k = 0; k < 3; ++k) {
          // Front and back indices both refer to this face's own vertices, so with v = 4 the
          // highest valid index is 3. A bad index is only noted and the walk goes on.
          if (r.front[k] >= v || r.back[k] >= v) walk_.indices_in_range = false;
        }
      }
      ++walk_.faces;
      walk_.triangles += t;
    }
    return true;
  }

  bool Groups(const platform::Matrix3d& to_model) {
    std::uint32_t count = 0;
    if (!file_.Read(&count)) return false;
    for (std::uint32_t g = 0; g < count; ++g) {
      platform::Matrix3d m;
      // The child's matrix stands on the right, so a point goes through it first and then through
      // the parents' matrices.
      if (!Transform(&m) || !Node(to_model * m)) return false;
    }
    return true;
  }

  bool Instances(const platform::Matrix3d& to_model) {
    std::uint32_t count = 0;
    if (!file_.Read(&count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint8_t skipped = 0, has_transform = 0;
      if (!file_.Read(&skipped)) return false;
      // A skipped instance consists of this byte alone: no transform flag and no node follow, so
      // reading on would lose the place in the file.
      if (skipped == 1) {
        ++walk_.skipped;
        continue;
      }
      if (!file_.Read(&has_transform)) return false;
      // Without a stored transform, the default-constructed matrix is used.
      platform::Matrix3d m;
      if (has_transform == 1 && !Transform(&m)) return false;
      if (!Node(to_model * m)) return false;
    }
    return true;
  }

  void Extend(const platform::Point3d& p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      // The first point sets both corners. Starting from the initial zeros would stretch a box of
      // 10..20 to 0..20.
      walk_.box_min[i] = walk_.has_box ? std::min(walk_.box_min[i], c[i]) : c[i];
      walk_.box_max[i] = walk_.has_box ? std::max(walk_.box_max[i], c[i]) : c[i];
    }
    walk_.has_box = true;
  }

  fileio::CDataFile file_;
  SceneWalk walk_;
};

}  // namespace tavrin::testing
