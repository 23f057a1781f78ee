// SPDX-License-Identifier: MIT
#include "scene/index_stream.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/index_file.h"
#include "fileio/scene_parser.h"
#include "fileio/scene_records.h"
#include "scene/scene_tree.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes appended without being zeroed first, in a block kept from node to node.
class ByteRun {
 public:
  std::uint8_t* Grow(std::size_t count) {
    if (count > capacity_ - size_) {
      const std::size_t capacity = std::max({2 * capacity_, size_ + count, kMinCapacity});
      auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
      if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
      bytes_ = std::move(bytes);
      capacity_ = capacity;
    }
    std::uint8_t* at = bytes_.get() + size_;
    size_ += count;
    return at;
  }
  // Empty; a large block is given back, so that one large node leaves no lasting cost.
  void Clear() {
    size_ = 0;
    if (capacity_ > kMaxKeptCapacity) {
      bytes_.reset();
      capacity_ = 0;
    }
  }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kMaxKeptCapacity = std::size_t{1} << 22;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0, capacity_ = 0;
};

void PutU32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

// The face sides of one NODE for one side container ("Front" or "Back"): per material name
// (in order of first appearance) the mesh entries of its face sides, encoded as they
// arrive. Written as the tree reader's container would be: a child per material, a mesh
// part per face side.
class SideFaces {
 public:
  // Where one face side's vertices and triangles go, in the entry just begun.
  struct Room {
    std::uint8_t* vertices;
    std::uint8_t* triangles;
  };

  void Clear() {
    for (std::size_t i = 0; i < used_; ++i) materials_[i].entries.Clear();
    // Names and blocks of a node with many materials are not kept for the next one.
    if (materials_.size() > kKeptMaterials) materials_.resize(kKeptMaterials);
    used_ = 0;
    last_ = 0;
    index_.clear();
  }

  // A mesh entry for a face side of `material` with `vertices` vertices and `triangles`
  // triangles, byte for byte what WriteMeshEntry writes for the reader's mesh part; the
  // caller fills the room it returns.
  Room Add(const std::u16string& material, std::uint32_t vertices, std::uint32_t triangles) {
    static const CMeshPart kPart;  // the limits every part made by the reader carries
    Material& m = Find(material);
    ++m.spans;
    const std::size_t vertex_bytes = std::size_t{vertices} * sizeof(CMeshVertex);
    const std::size_t triangle_bytes = std::size_t{triangles} * sizeof(CMeshTriangle);
    std::uint8_t* at = m.entries.Grow(5 * 4 + vertex_bytes + 2 * 4 + triangle_bytes);
    PutU32(at, kPart.Reserved);
    PutU32(at + 4, kPart.VertexBlockLimit);
    PutU32(at + 8, kPart.TriangleBlockLimit);
    PutU32(at + 12, 1);  // one vertex block
    PutU32(at + 16, vertices);
    at += 20;
    const Room room{at, at + vertex_bytes + 8};
    at += vertex_bytes;
    PutU32(at, 1);  // one triangle block
    PutU32(at + 4, triangles);
    return room;
  }

  // The container's entry, byte for byte what WriteNodeEntry writes for it.
  bool Write(CDataFile& file, const char16_t* container_name) const {
    CSceneNode container;
    container.Name = container_name;
    container.IsContainer = 1;
    if (!WriteNodeStart(file, container, 0) ||
        !WriteNodeEnd(file, container, static_cast<std::uint32_t>(used_))) {
      return false;
    }
    for (std::size_t i = 0; i < used_; ++i) {
      const Material& material = materials_[i];
      CSceneNode child;
      child.Name = material.name;
      if (!WriteNodeStart(file, child, material.spans) ||
          !file.WriteAll(material.entries.data(), material.entries.size()) ||
          !WriteNodeEnd(file, child, 0)) {
        return false;
      }
    }
    return true;
  }

 private:
  struct Material {
    std::u16string name;
    std::uint32_t spans = 0;
    ByteRun entries;
  };
  static constexpr std::size_t kKeptMaterials = 8;

  // Faces mostly repeat the material of the face before.
  Material& Find(const std::u16string& name) {
    if (last_ < used_ && materials_[last_].name == name) return materials_[last_];
    auto [it, inserted] = index_.try_emplace(name, used_);
    if (inserted) {
      if (used_ == materials_.size()) materials_.emplace_back();
      Material& fresh = materials_[used_++];
      fresh.name = name;
      fresh.spans = 0;
    }
    last_ = it->second;
    return materials_[last_];
  }

  std::vector<Material> materials_;  // the first used_ are this node's
  std::size_t used_ = 0, last_ = 0;
  std::unordered_map<std::u16string, std::size_t> index_;
};

}  // namespace

// Writes the index entries as the parser's events arrive. A node's entry waits for the end
// of its face block (its side containers need every face); its children count is known only
// at its end and written in after the walk, with the transform node before it where there
// is one: one write for both.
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
        // Past the first 512 MiB the file went to the disk around the cache: its pages are
        // read once, side by side, instead of one by one as each patch comes to them.
        if (!out_.Flush()) return false;
        // A transform node, and the start of the node it places, which follows it.
        for (const PendingTransform& pending : transforms_)
          out_.WillRewrite(pending.start, pending.after - pending.start + 4096);
        for (const auto& [offset, count] : patches_) out_.WillRewrite(offset, sizeof count);
        for (const PendingTransform& pending : transforms_) {
          CSceneNode placed;
          MakeTransformNode(placed, pending.transform);
          // The name has the length of the one written before, so the end follows.
          if (!out_.Seek(pending.start) || !WriteNodeStart(out_, placed, 0) ||
              (out_.Position() != pending.end && !out_.Seek(pending.end)) ||
              !WriteNodeEnd(out_, placed, pending.children))
            return false;
          // The placed node's start follows, written again with its children count.
          if (pending.node_children > 0) {
            CSceneNode head;
            head.Name = pending.node_name;
            if (!WriteHead(head, pending.node_children)) return false;
          }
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
    times->system_write_seconds = out_.WriteSeconds();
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
    open_.back().placed_by = placed_;
    placed_ = kNone;
  }

  void FaceCount(std::int32_t count) override {
    open_.back().face_count = count;
    front_.Clear();
    back_.Clear();
  }

  bool TakesRecords() const override { return true; }

  void Face(scene_file::ParsedFace& face) override {
    const SideFaces::Room front =
        front_.Add(face.front_material, face.vertex_count, face.triangle_count);
    const SideFaces::Room back =
        back_.Add(face.back_material, face.vertex_count, face.triangle_count);
    scene_file::SplitVertexRecords(face.vertex_records, face.vertex_count, front.vertices,
                                   back.vertices);
    scene_file::SplitTriangleRecords(face.triangle_records, face.triangle_count, front.triangles,
                                     back.triangles);
  }

  void FacesEnd() override {
    OpenNode& node = open_.back();
    Written([&] {
      // Right after the transform node that places it, if any.
      if (node.placed_by != kNone && transforms_[node.placed_by].after != out_.Position())
        node.placed_by = kNone;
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
    OpenNode& node = open_.back();
    // Written with 0 children; the count is known only now.
    if (node.children > 0) {
      if (node.placed_by != kNone) {
        PendingTransform& placed = transforms_[node.placed_by];
        placed.node_name = std::move(node.name);
        placed.node_children = node.children;
      } else {
        patches_.emplace_back(node.children_offset, node.children);
      }
    }
    open_.pop_back();
  }

  bool Stopped() const override { return write_failed_; }

 private:
  // A transform node written with zero GUIDs, to be written again with its own: from
  // `start`, with its name up to `end`, all of it up to `after`. When the start of the
  // node it places follows and has children, their count.
  struct PendingTransform {
    std::uint64_t start, end, after;
    geom::Matrix3d transform;
    std::uint32_t children;
    std::u16string node_name;
    std::uint32_t node_children = 0;
  };

  static constexpr std::size_t kNone = SIZE_MAX;

  struct OpenNode {
    std::u16string name;
    std::int32_t face_count = 0;
    std::uint64_t children_offset = 0;
    std::uint32_t children = 0;
    std::size_t placed_by = kNone;  // the transform node written just before, if any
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
    const std::uint64_t end = out_.Position();
    if (!WriteNodeEnd(out_, placed, children)) return false;
    transforms_.push_back({start, end, out_.Position(), m, children, {}});
    return true;
  }

  // A transform node holding `m`, whose one child is the NODE record that follows.
  void Placed(const geom::Matrix3d& m) {
    Written([&] {
      if (!WriteTransform(m, 1)) return false;
      placed_ = transforms_.size() - 1;
      return true;
    });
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
  std::size_t placed_ = kNone;  // the transform node just written, for the node it places
  std::vector<std::pair<std::uint64_t, std::uint32_t>> patches_;
  std::vector<OpenNode> open_;
  SideFaces front_, back_;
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
