// SPDX-License-Identifier: MIT
#include "surface/index_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/pre_writer.h"
#include "fileio/scene_records.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_tree.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// The face sides of one NODE for one side container ("Front" or "Back"): every side's
// vertices and triangles in two lists for the whole node, and per material name (in order
// of first appearance) the sides that carry it. Written as the tree reader's container
// would be: a child per material, a mesh part per face side.
class SideFaces {
 public:
  struct Span {
    std::size_t first_vertex, vertices, first_triangle, triangles;
  };

  std::vector<CMeshVertex> vertices;
  std::vector<CMeshTriangle> triangles;

  void Add(const std::u16string& material, const Span& span) {
    auto [it, inserted] = index_.try_emplace(material, materials_.size());
    if (inserted) materials_.push_back({material, {}});
    materials_[it->second].spans.push_back(span);
  }

  // The container's entry, byte for byte what WriteNodeEntry writes for it.
  bool Write(CDataFile& file, const char16_t* container_name) const {
    CSceneNode container;
    container.Name = container_name;
    container.IsContainer = 1;
    if (!WriteNodeHead(file, container, static_cast<std::uint32_t>(materials_.size()))) {
      return false;
    }
    static const CMeshPart kPart;  // the limits every part made by the reader carries
    for (const Material& material : materials_) {
      CSceneNode child;
      child.Name = material.name;
      if (!WriteNodeStart(file, child, static_cast<std::uint32_t>(material.spans.size()))) {
        return false;
      }
      for (const Span& span : material.spans) {
        if (!file.Write(kPart.Reserved) || !file.Write(kPart.VertexBlockLimit) ||
            !file.Write(kPart.TriangleBlockLimit) || !file.Write(std::uint32_t{1}) ||
            !file.Write(static_cast<std::uint32_t>(span.vertices)) ||
            !file.WriteBuffer(vertices.data() + span.first_vertex,
                              static_cast<std::uint32_t>(span.vertices * sizeof(CMeshVertex))) ||
            !file.Write(std::uint32_t{1}) ||
            !file.Write(static_cast<std::uint32_t>(span.triangles)) ||
            !file.WriteBuffer(triangles.data() + span.first_triangle,
                              static_cast<std::uint32_t>(span.triangles * sizeof(CMeshTriangle)))) {
          return false;
        }
      }
      if (!WritePropertyEntry(file, child.Property) || !file.Write(std::uint32_t{0})) return false;
    }
    return true;
  }

  // A node entry up to its mesh count; `mesh_count` mesh entries must follow, then the
  // property and the children.
  static bool WriteNodeStart(CDataFile& file, const CSceneNode& node, std::uint32_t mesh_count) {
    static const std::u16string kEmptyName = u"<Empty>";
    return file.Write(node.Name.empty() ? kEmptyName : node.Name) &&
           file.WriteBuffer(node.Attributes.data(), 4) && file.Write(node.IsContainer) &&
           file.Write(static_cast<std::uint32_t>(node.RawRecords.size())) && file.Write(mesh_count);
  }

  // A node entry without meshes up to and with its children count; the children follow.
  static bool WriteNodeHead(CDataFile& file, const CSceneNode& node, std::uint32_t children) {
    return WriteNodeStart(file, node, 0) && WritePropertyEntry(file, node.Property) &&
           file.Write(children);
  }

 private:
  struct Material {
    std::u16string name;
    std::vector<Span> spans;
  };
  std::vector<Material> materials_;
  std::unordered_map<std::u16string, std::size_t> index_;
};

class IndexStreamer {
 public:
  IndexStreamResult Run(const std::u16string& scene_path, const std::u16string& index_path,
                        IndexStreamTimes* times) {
    const auto start = Clock::now();
    if (RunSteps(scene_path, index_path)) result_ = IndexStreamResult::kWritten;
    times->write_seconds = write_seconds_;
    times->read_seconds =
        std::chrono::duration<double>(Clock::now() - start).count() - write_seconds_;
    return result_;
  }

 private:
  bool RunSteps(const std::u16string& scene_path, const std::u16string& index_path) {
    std::uint32_t version = 0, stamp = 0, node_count = 0;
    double base_point = 0;
    CSceneNode root;
    geom::Matrix3d root_transform;
    if (!Check(in_.Open(scene_path, CDataFile::Mode::kRead) &&
               scene_file::ReadAndCheckVersionAndStamp(in_, &version, &stamp) &&
               in_.Read(&base_point) && in_.Read(&base_point) && in_.Read(&base_point) &&
               in_.Read(&node_count) && in_.Read(&root.Name) &&
               scene_file::ReadTransformBlock(in_, &root_transform))) {
      return false;
    }
    if (!Written(out_.Open(index_path, CDataFile::Mode::kWriteTruncate) &&
                 out_.Write(kIndexStamp) && out_.Write(kIndexVersion))) {
      return false;
    }
    root.IsContainer = 1;
    CSceneNode placed;
    MakeTransformNode(placed, root_transform);
    CSceneNode marker;
    marker.Name = u"SKPSUComponentRoot";
    marker.IsContainer = 1;
    if (!WriteHead(root, 1) || !WriteHead(placed, 2) || !WriteEntry(marker) || !Node(0)) {
      return false;
    }
    const auto write_start = Clock::now();
    for (const auto& [offset, count] : patches_) {
      if (!Written(out_.Seek(offset) && out_.Write(count))) return false;
    }
    // Buffered: only a successful close proves every byte was written.
    const bool closed = Written(out_.Close());
    write_seconds_ += std::chrono::duration<double>(Clock::now() - write_start).count();
    return closed;
  }

  // False for a read that failed, or a value for which the tree reader takes a path of its
  // own (a negative count, one the bytes left cannot hold, nesting beyond its limit).
  bool Check(bool ok) {
    if (!ok) result_ = IndexStreamResult::kNeedsTree;
    return ok;
  }
  bool Written(bool ok) {
    if (!ok) result_ = IndexStreamResult::kWriteFailed;
    return ok;
  }

  // A count as the tree reader takes it: signed, and within the bytes left.
  bool Count(std::uint64_t min_entry_size, std::uint32_t* count) {
    if (!Check(in_.Read(count))) return false;
    const auto signed_count = static_cast<std::int32_t>(*count);
    return Check(signed_count >= 0 &&
                 static_cast<std::uint64_t>(signed_count) * min_entry_size <= in_.Remaining());
  }

  // A node entry (one without meshes) up to and with its children count.
  bool WriteHead(const CSceneNode& node, std::uint32_t children) {
    const auto start = Clock::now();
    const bool ok = SideFaces::WriteNodeHead(out_, node, children);
    write_seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    return Written(ok);
  }

  bool WriteEntry(const CSceneNode& node) {
    const auto start = Clock::now();
    const bool ok = WriteNodeEntry(out_, node);
    write_seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    return Written(ok);
  }

  bool Node(int depth) {
    CSceneNode head;
    std::uint32_t faces = 0;
    if (!Check(depth < CSceneFileReader::kMaxNodeDepth && in_.Read(&head.Name)) ||
        !Count(scene_file::kMinFaceSize, &faces)) {
      return false;
    }
    // The side containers need the whole face block before the node's entry is written.
    SideFaces front, back;
    for (std::uint32_t f = 0; f < faces; ++f) {
      if (!Face(front, back)) return false;
    }
    if (!WriteHead(head, 0)) return false;
    const std::uint64_t children_offset = out_.Position() - 4;
    std::uint32_t children = 0;
    if (faces > 0) {
      const auto start = Clock::now();
      const bool ok = front.Write(out_, u"Front") && back.Write(out_, u"Back");
      write_seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
      if (!Written(ok)) return false;
      children += 2;
    }

    std::uint32_t groups = 0;
    if (!Count(scene_file::kMinGroupEntrySize, &groups)) return false;
    if (groups > 0) {
      CSceneNode container;
      container.Name = u"ChildNode";
      container.IsContainer = 1;
      if (!WriteHead(container, groups)) return false;
      ++children;
      for (std::uint32_t g = 0; g < groups; ++g) {
        geom::Matrix3d m;
        if (!Check(scene_file::ReadTransformBlock(in_, &m)) || !Placed(m, depth)) return false;
      }
    }

    std::uint32_t instances = 0;
    if (!Count(scene_file::kMinInstanceEntrySize, &instances)) return false;
    for (std::uint32_t i = 0; i < instances; ++i) {
      std::uint8_t skipped = 0, has_transform = 0;
      if (!Check(in_.Read(&skipped))) return false;
      if (skipped == 1) continue;
      if (!Check(in_.Read(&has_transform))) return false;
      ++children;
      geom::Matrix3d m;
      const bool ok = has_transform == 1
                          ? Check(scene_file::ReadTransformBlock(in_, &m)) && Placed(m, depth)
                          : Node(depth + 1);
      if (!ok) return false;
    }
    // Known only now; the entry was written with 0 there.
    if (children > 0) patches_.emplace_back(children_offset, children);
    return true;
  }

  // A transform node holding `m` with the next NODE record as its one child.
  bool Placed(const geom::Matrix3d& m, int depth) {
    CSceneNode placed;
    MakeTransformNode(placed, m);
    return WriteHead(placed, 1) && Node(depth + 1);
  }

  bool Face(SideFaces& front, SideFaces& back) {
    std::u16string names[2];
    for (std::u16string& name : names) {
      CMaterialRecord material;
      bool has_material = false;
      if (!Check(scene_file::ReadMaterialBlock(in_, &material, &has_material))) return false;
      name = has_material ? std::move(material.Name) : u"Default";
    }
    std::uint32_t v = 0, t = 0;
    if (!Check(in_.Read(&v) && in_.Read(&t) && static_cast<std::int32_t>(v) >= 0 &&
               static_cast<std::int32_t>(t) >= 0 &&
               std::uint64_t{v} * scene_file::kVertexRecordSize +
                       std::uint64_t{t} * scene_file::kTriangleRecordSize <=
                   in_.Remaining())) {
      return false;
    }
    const SideFaces::Span span{front.vertices.size(), v, front.triangles.size(), t};
    if (!Check(ReadVertices(v, front, back) && ReadTriangles(t, front, back))) return false;
    front.Add(names[0], span);
    back.Add(names[1], span);
    return true;
  }

  // The records of a face through scratch lists that only grow, split per side.
  bool ReadVertices(std::uint32_t count, SideFaces& front, SideFaces& back) {
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t n = std::min(count - done, kScratchRecords);
      if (vertex_scratch_.size() < n) vertex_scratch_.resize(n);
      if (!in_.ReadBuffer(vertex_scratch_.data(), n * scene_file::kVertexRecordSize)) return false;
      for (std::uint32_t i = 0; i < n; ++i) {
        const scene_file::VertexRecord& r = vertex_scratch_[i];
        front.vertices.push_back({r.x, r.y, r.z, r.nx, r.ny, r.nz, r.front_u, r.front_v});
        back.vertices.push_back({r.x, r.y, r.z, r.nx, r.ny, r.nz, r.back_u, r.back_v});
      }
      done += n;
    }
    return true;
  }

  bool ReadTriangles(std::uint32_t count, SideFaces& front, SideFaces& back) {
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t n = std::min(count - done, kScratchRecords);
      if (triangle_scratch_.size() < n) triangle_scratch_.resize(n);
      if (!in_.ReadBuffer(triangle_scratch_.data(), n * scene_file::kTriangleRecordSize)) {
        return false;
      }
      for (std::uint32_t i = 0; i < n; ++i) {
        const scene_file::TriangleRecord& r = triangle_scratch_[i];
        front.triangles.push_back({r.front[0], r.front[1], r.front[2]});
        back.triangles.push_back({r.back[0], r.back[1], r.back[2]});
      }
      done += n;
    }
    return true;
  }

  static constexpr std::uint32_t kScratchRecords = 1 << 16;
  std::vector<scene_file::VertexRecord> vertex_scratch_;
  std::vector<scene_file::TriangleRecord> triangle_scratch_;
  CDataFile in_;
  CDataFile out_;
  IndexStreamResult result_ = IndexStreamResult::kNeedsTree;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> patches_;
  double write_seconds_ = 0;
};

}  // namespace

IndexStreamResult StreamIndexFile(const std::u16string& scene_path,
                                  const std::u16string& index_path, IndexStreamTimes* times) {
  IndexStreamer streamer;
  return streamer.Run(scene_path, index_path, times);
}

}  // namespace tavrin
