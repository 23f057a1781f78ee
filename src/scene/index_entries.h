// SPDX-License-Identifier: MIT
// The index file's entries, written from the events of one walk of a scene file in the
// walk's order. A NODE's faces arrive all at once, at the end of its face block, already
// encoded by side and material (NodeFaces), so that the walk can fill one node's faces
// while the entries of the one before are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "platform/geometry/matrix3d.h"
#include "scene/index_file.h"

namespace tavrin::scene::index_entries {

// Bytes appended without being zeroed first, in a block kept from node to node.
class ByteRun {
 public:
  std::uint8_t* Grow(std::size_t count);
  // Empty; a large block is given back, so that one large node leaves no lasting cost.
  void Clear();
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kMinCapacity = std::size_t{1} << 16;
  static constexpr std::size_t kMaxKeptCapacity = std::size_t{1} << 22;
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0, capacity_ = 0;
};

// The face sides of one NODE for one side container ("Front" or "Back"): per material name
// (in order of first appearance) the mesh entries of its face sides, encoded as they
// arrive. Written as the tree reader's container would be: a child per material, a mesh
// part per face side.
class SideFaces {
 public:
  void Clear();
  // The bytes of the mesh entries it holds.
  std::size_t Bytes() const;
  // A mesh entry (LayOutMeshEntry) for a face side of `material` with `vertices` vertices
  // and `triangles` triangles; the caller fills the room it returns.
  MeshEntryRoom Add(const std::u16string& material, std::uint32_t vertices,
                    std::uint32_t triangles);
  // The container's entry, byte for byte what WriteNodeEntry writes for it.
  bool Write(fileio::CDataFile& file, const char16_t* container_name) const;

 private:
  struct Material {
    std::u16string name;
    std::uint32_t spans = 0;
    ByteRun entries;
  };
  static constexpr std::size_t kKeptMaterials = 8;

  Material& Find(const std::u16string& name);

  std::vector<Material> materials_;  // the first used_ are this node's
  std::size_t used_ = 0, last_ = 0;
  std::unordered_map<std::u16string, std::size_t> index_;
};

// The faces of one NODE's face block, by side.
struct NodeFaces {
  SideFaces front, back;
  void Clear() {
    front.Clear();
    back.Clear();
  }
  std::size_t Bytes() const { return front.Bytes() + back.Bytes(); }
  // Empty, with every block given back.
  void Release() {
    front = SideFaces();
    back = SideFaces();
  }
};

// The entries, event by event. A node's entry waits for the end of its face block (its side
// containers need every face); its children count is known only at its end. It is written
// in then, in the file's buffer, when the node's start is still there (a node of a few
// thousand triangles); a count whose place has left the buffer, and transform nodes whose
// GUIDs must wait, are written after the walk, in the order of the file. Random GUIDs are
// taken as each transform node is written; GUIDs of a derived or a test source only after
// the walk, on the thread that calls Finish, as a tree read back would take them (the
// transform node is then written again, with the start of the node it places: one write for
// both). After a failed write every event is ignored.
class IndexEntries {
 public:
  // On the thread whose GUIDs the file is to take.
  explicit IndexEntries(const std::u16string& index_path);

  // Opens the file and writes the root's entries; the top NODE record's follow.
  void Begin(const std::u16string& model_name, const platform::Matrix3d& root_transform);
  void BeginNode(std::u16string&& name);
  // The node's faces, or null when its face count is 0 (a count below 0 gives empty
  // side containers, as the tree reader does).
  void FacesEnd(const NodeFaces* faces);
  void GroupCount(std::int32_t count);
  // A group's transform, or an instance's; the placed NODE record follows.
  void Placed(const platform::Matrix3d& transform);
  // An instance that is not skipped (its transform, if any, came with Placed before).
  void Instance();
  void EndNode();

  // After the last event, on the thread whose GUIDs the file is to take: the transform
  // nodes' GUIDs in the order of the walk, the children counts, the close.
  bool Finish();

  bool Failed() const { return write_failed_; }
  // Seconds spent in the writing steps (encoding and handing bytes to the file).
  double WriteSeconds() const { return write_seconds_; }
  double SystemWriteSeconds() const { return out_.WriteSeconds(); }

 private:
  // A transform node written with zero GUIDs, to be written again with its own: from
  // `start`, with its name up to `end`, all of it up to `after`. When the start of the
  // node it places follows and has children, their count.
  struct PendingTransform {
    std::uint64_t start, end, after;
    platform::Matrix3d transform;
    std::uint32_t children;
    std::u16string node_name;
    std::uint32_t node_children = 0;
  };

  static constexpr std::size_t kNone = SIZE_MAX;

  struct OpenNode {
    std::u16string name;
    std::uint64_t children_offset = 0;
    std::uint32_t children = 0;
    std::size_t placed_by = kNone;  // the transform node written just before, if any
  };

  // Runs a writing step, timed; a failure stops the writing.
  template <typename Step>
  void Written(Step step);
  // A node entry without meshes up to and with its children count; the children follow.
  bool WriteHead(const CSceneNode& node, std::uint32_t children);
  // The children count at `offset`, written over the 0 written there before.
  void PatchCount(std::uint64_t offset, std::uint32_t count);
  // After the walk: the counts and the transform nodes that wait, in the order of the file.
  bool WriteWaiting();
  bool WriteWaitingTransform(const PendingTransform& pending);
  // A transform node holding `m`: whole when its GUIDs are random, else its bytes, GUIDs
  // aside, and its place for Finish.
  bool WriteTransform(const platform::Matrix3d& m, std::uint32_t children);

  std::u16string index_path_;
  bool guids_now_;  // the transform nodes' GUIDs are random: taken as they are written
  fileio::CDataFile out_;
  bool write_failed_ = false;
  double write_seconds_ = 0;
  std::vector<PendingTransform> transforms_;
  std::size_t placed_ = kNone;  // the transform node just written, for the node it places
  std::vector<std::pair<std::uint64_t, std::uint32_t>> patches_;  // counts that wait
  std::vector<OpenNode> open_;
};

}  // namespace tavrin::scene::index_entries
