// SPDX-License-Identifier: MIT
#include "scene/index_stream.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/index_file.h"
#include "fileio/scene_parser.h"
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
  void Clear() {
    vertices_.clear();
    triangles_.clear();
    materials_.clear();
    index_.clear();
  }

  void Add(const std::u16string& material, const std::vector<CMeshVertex>& vertices,
           const std::vector<CMeshTriangle>& triangles) {
    auto [it, inserted] = index_.try_emplace(material, materials_.size());
    if (inserted) materials_.push_back({material, {}});
    materials_[it->second].spans.push_back(
        {vertices_.size(), vertices.size(), triangles_.size(), triangles.size()});
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
    triangles_.insert(triangles_.end(), triangles.begin(), triangles.end());
  }

  // The container's entry, byte for byte what WriteNodeEntry writes for it.
  bool Write(CDataFile& file, const char16_t* container_name) const {
    CSceneNode container;
    container.Name = container_name;
    container.IsContainer = 1;
    if (!WriteNodeStart(file, container, 0) ||
        !WriteNodeEnd(file, container, static_cast<std::uint32_t>(materials_.size()))) {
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
        if (!WriteMeshEntry(file, kPart,
                            std::span(vertices_).subspan(span.first_vertex, span.vertices),
                            std::span(triangles_).subspan(span.first_triangle, span.triangles))) {
          return false;
        }
      }
      if (!WriteNodeEnd(file, child, 0)) return false;
    }
    return true;
  }

 private:
  struct Span {
    std::size_t first_vertex, vertices, first_triangle, triangles;
  };
  struct Material {
    std::u16string name;
    std::vector<Span> spans;
  };
  std::vector<CMeshVertex> vertices_;
  std::vector<CMeshTriangle> triangles_;
  std::vector<Material> materials_;
  std::unordered_map<std::u16string, std::size_t> index_;
};

}  // namespace

// Writes the index entries as the parser's events arrive. A node's entry waits for the end
// of its face block (its side containers need every face); its children count is known only
// at its end and patched in after the walk.
class IndexStreamer : public scene_file::SceneVisitor {
 public:
  explicit IndexStreamer(const std::u16string& index_path) : index_path_(index_path) {}

  // The walk, with every entry written except the transform nodes' GUIDs.
  void Walk(const std::u16string& scene_path, platform::FileGrowth* growth) {
    const auto start = Clock::now();
    growth_ = growth;
    walked_ = RunSteps(scene_path);
    walk_seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
  }

  // The GUIDs, taken on the calling thread in the order of the walk (as the tree reader
  // takes them), the children counts, and the close.
  IndexStreamResult Finish(IndexStreamTimes* times) {
    IndexStreamResult result = walked_;
    if (result == IndexStreamResult::kWritten) {
      Written([&] {
        for (const PendingTransform& pending : transforms_) {
          CSceneNode placed;
          MakeTransformNode(placed, pending.transform);
          if (!out_.Seek(pending.start) || !WriteNodeStart(out_, placed, 0) ||
              !out_.Seek(pending.end) || !WriteNodeEnd(out_, placed, pending.children))
            return false;
        }
        for (const auto& [offset, count] : patches_) {
          if (!out_.Seek(offset) || !out_.Write(count)) return false;
        }
        // Buffered: only a successful close proves every byte was written.
        return out_.Close();
      });
      if (write_failed_) result = IndexStreamResult::kWriteFailed;
    }
    times->write_seconds = write_seconds_;
    times->read_seconds = walk_seconds_ - walk_write_seconds_;
    return result;
  }

  void SetFacts(ReadBackFacts* facts) { facts_ = facts; }

  void Header(const scene_file::ParsedHeader& header, bool accepted) override {
    if (facts_ && header.node_count) facts_->header_nodes = *header.node_count;
    if (!accepted) return;
    Written([&] {
      if (!out_.Open(index_path_, CDataFile::Mode::kWriteTruncate)) return false;
      out_.SkipCacheWhenLarge();  // read by nobody until it is complete
      if (!out_.Write(kIndexStamp) || !out_.Write(kIndexVersion)) return false;
      CSceneNode root;
      root.Name = *header.model_name;
      root.IsContainer = 1;
      CSceneNode marker;
      marker.Name = kComponentRootName;
      marker.IsContainer = 1;
      return WriteHead(root, 1) && WriteTransform(*header.root_transform, 2) &&
             WriteNodeEntry(out_, marker);
    });
  }

  void BeginNode(std::u16string&& name) override {
    if (facts_) ++facts_->nodes_read;
    open_.push_back({std::move(name)});
  }

  void FaceCount(std::int32_t count) override {
    open_.back().face_count = count;
    front_.Clear();
    back_.Clear();
  }

  void Face(scene_file::ParsedFace& face) override {
    front_.Add(face.front_material, face.front_vertices, face.front_triangles);
    back_.Add(face.back_material, face.back_vertices, face.back_triangles);
  }

  void FacesEnd() override {
    OpenNode& node = open_.back();
    Written([&] {
      CSceneNode head;
      head.Name = node.name;
      if (!WriteHead(head, 0)) return false;
      node.children_offset = out_.Position() - 4;
      if (node.face_count == 0) return true;
      node.children += 2;
      return front_.Write(out_, kFrontName) && back_.Write(out_, kBackName);
    });
  }

  void GroupCount(std::int32_t count) override {
    if (count <= 0) return;
    ++open_.back().children;
    Written([&] {
      CSceneNode container;
      container.Name = kGroupContainerName;
      container.IsContainer = 1;
      return WriteHead(container, static_cast<std::uint32_t>(count));
    });
  }

  void Group(const geom::Matrix3d& transform) override { Placed(transform); }

  void Instance(const geom::Matrix3d* transform) override {
    ++open_.back().children;
    if (transform) Placed(*transform);
  }

  void EndNode() override {
    const OpenNode& node = open_.back();
    // Written with 0 children; the count is known only now.
    if (node.children > 0) patches_.emplace_back(node.children_offset, node.children);
    open_.pop_back();
  }

  bool Stopped() const override { return write_failed_; }

 private:
  // A transform node written with zero GUIDs, to be written again with its own.
  struct PendingTransform {
    std::uint64_t start, end;
    geom::Matrix3d transform;
    std::uint32_t children;
  };

  struct OpenNode {
    std::u16string name;
    std::int32_t face_count = 0;
    std::uint64_t children_offset = 0;
    std::uint32_t children = 0;
  };

  IndexStreamResult RunSteps(const std::u16string& scene_path) {
    scene_file::SceneParser parser;
    const bool accepted = parser.Parse(scene_path, *this, growth_);
    // The writer fills the node count in last: the walk of the growing file read it early.
    if (accepted && growth_ && !parser.RereadNodeCount(&header_nodes_)) {
      if (facts_) facts_->failure = "its header cannot be read again";
      return IndexStreamResult::kNeedsTree;
    }
    if (facts_) {
      if (accepted && growth_) facts_->header_nodes = header_nodes_;
      facts_->bytes_left = parser.BytesLeft();
      if (const auto& f = parser.Failure())
        facts_->failure = f->field + " at byte " + std::to_string(f->offset) + ": " + f->reason;
    }
    if (write_failed_) return IndexStreamResult::kWriteFailed;
    if (!accepted || parser.Failure()) return IndexStreamResult::kNeedsTree;
    walk_write_seconds_ = write_seconds_;
    return IndexStreamResult::kWritten;
  }

  // Runs a writing step, timed; a failure stops the walk.
  template <typename Step>
  void Written(Step step) {
    if (write_failed_) return;
    const auto start = Clock::now();
    write_failed_ = !step();
    write_seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
  }

  // A node entry without meshes up to and with its children count; the children follow.
  bool WriteHead(const CSceneNode& node, std::uint32_t children) {
    return WriteNodeStart(out_, node, 0) && WriteNodeEnd(out_, node, children);
  }

  // A transform node holding `m`: its bytes, GUIDs aside, and its place for Finish.
  bool WriteTransform(const geom::Matrix3d& m, std::uint32_t children) {
    CSceneNode placed;
    MakeTransformNode(placed, m, TavrinGuid{}, TavrinGuid{});
    const std::uint64_t start = out_.Position();
    if (!WriteNodeStart(out_, placed, 0)) return false;
    transforms_.push_back({start, out_.Position(), m, children});
    return WriteNodeEnd(out_, placed, children);
  }

  // A transform node holding `m`, whose one child is the NODE record that follows.
  void Placed(const geom::Matrix3d& m) {
    Written([&] { return WriteTransform(m, 1); });
  }

  std::u16string index_path_;
  ReadBackFacts* facts_ = nullptr;
  platform::FileGrowth* growth_ = nullptr;
  std::uint32_t header_nodes_ = 0;
  CDataFile out_;
  bool write_failed_ = false;
  double write_seconds_ = 0;
  double walk_seconds_ = 0;
  double walk_write_seconds_ = 0;
  IndexStreamResult walked_ = IndexStreamResult::kWriteFailed;
  std::vector<PendingTransform> transforms_;
  std::vector<OpenNode> open_;
  SideFaces front_, back_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> patches_;
};

IndexStreamResult StreamIndexFile(const std::u16string& scene_path,
                                  const std::u16string& index_path, IndexStreamTimes* times,
                                  ReadBackFacts* facts) {
  IndexStreamer streamer(index_path);
  streamer.SetFacts(facts);
  streamer.Walk(scene_path, nullptr);
  return streamer.Finish(times);
}

FollowingIndexStream::FollowingIndexStream(const std::u16string& index_path, ReadBackFacts* facts)
    : streamer_(std::make_unique<IndexStreamer>(index_path)) {
  streamer_->SetFacts(facts);
}

FollowingIndexStream::~FollowingIndexStream() = default;

void FollowingIndexStream::Walk(const std::u16string& scene_path, platform::FileGrowth& growth) {
  streamer_->Walk(scene_path, &growth);
}

IndexStreamResult FollowingIndexStream::Finish(IndexStreamTimes* times) {
  return streamer_->Finish(times);
}

}  // namespace tavrin
