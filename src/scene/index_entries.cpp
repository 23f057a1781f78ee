// SPDX-License-Identifier: MIT
#include "scene/index_entries.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "platform/file/write_behind.h"
#include "platform/guid/guid.h"
#include "scene/index_file.h"
#include "scene/scene_tree.h"

namespace tavrin::scene::index_entries {

std::uint8_t* ByteRun::Grow(std::size_t count) {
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

void ByteRun::Clear() {
  size_ = 0;
  if (capacity_ > kMaxKeptCapacity) {
    bytes_.reset();
    capacity_ = 0;
  }
}

void SideFaces::Clear() {
  for (std::size_t i = 0; i < used_; ++i) materials_[i].entries.Clear();
  // Names and blocks of a node with many materials are not kept for the next one.
  if (materials_.size() > kKeptMaterials) materials_.resize(kKeptMaterials);
  used_ = 0;
  last_ = 0;
  index_.clear();
}

std::size_t SideFaces::Bytes() const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < used_; ++i) bytes += materials_[i].entries.size();
  return bytes;
}

MeshEntryRoom SideFaces::Add(const std::u16string& material, std::uint32_t vertices,
                             std::uint32_t triangles) {
  Material& m = Find(material);
  ++m.spans;
  return LayOutMeshEntry(m.entries.Grow(MeshEntrySize(vertices, triangles)), vertices, triangles);
}

bool SideFaces::Write(fileio::CDataFile& file, const char16_t* container_name) const {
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

// Faces mostly repeat the material of the face before.
SideFaces::Material& SideFaces::Find(const std::u16string& name) {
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

IndexEntries::IndexEntries(const std::u16string& index_path)
    : index_path_(index_path), guids_now_(platform::NewGuidsAreRandom()) {}

template <typename Step>
void IndexEntries::Written(Step step) {
  if (write_failed_) return;
  const auto start = std::chrono::steady_clock::now();
  write_failed_ = !step();
  write_seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void IndexEntries::Begin(const std::u16string& model_name,
                         const platform::Matrix3d& root_transform) {
  Written([&] {
    // Transform nodes whose GUIDs wait are written again, all over the file.
    if (!BeginIndexFile(out_, index_path_, !guids_now_)) return false;
    CSceneNode root;
    root.Name = model_name;
    root.IsContainer = 1;
    CSceneNode marker;
    marker.Name = kComponentRootName;
    marker.IsContainer = 1;
    return WriteHead(root, 1) && WriteTransform(root_transform, 2) && WriteNodeEntry(out_, marker);
  });
}

void IndexEntries::BeginNode(std::u16string&& name) {
  if (write_failed_) return;
  open_.push_back({std::move(name)});
  open_.back().placed_by = placed_;
  placed_ = kNone;
}

void IndexEntries::FacesEnd(const NodeFaces* faces) {
  if (write_failed_) return;
  OpenNode& node = open_.back();
  Written([&] {
    // Right after the transform node that places it, if any.
    if (node.placed_by != kNone && transforms_[node.placed_by].after != out_.Position())
      node.placed_by = kNone;
    CSceneNode head;
    head.Name = node.name;
    if (!WriteHead(head, 0)) return false;
    node.children_offset = out_.Position() - 4;
    if (!faces) return true;
    node.children += 2;
    return faces->front.Write(out_, kFrontName) && faces->back.Write(out_, kBackName);
  });
}

void IndexEntries::GroupCount(std::int32_t count) {
  if (count <= 0 || write_failed_) return;
  ++open_.back().children;
  Written([&] {
    CSceneNode container;
    container.Name = kGroupContainerName;
    container.IsContainer = 1;
    return WriteHead(container, static_cast<std::uint32_t>(count));
  });
}

void IndexEntries::Placed(const platform::Matrix3d& transform) {
  Written([&] {
    if (!WriteTransform(transform, 1)) return false;
    if (!guids_now_) placed_ = transforms_.size() - 1;
    return true;
  });
}

void IndexEntries::Instance() {
  if (!write_failed_) ++open_.back().children;
}

void IndexEntries::EndNode() {
  if (write_failed_) return;
  OpenNode& node = open_.back();
  // Written with 0 children; the count is known only now.
  if (node.children > 0) {
    if (node.placed_by != kNone) {
      PendingTransform& placed = transforms_[node.placed_by];
      placed.node_name = std::move(node.name);
      placed.node_children = node.children;
    } else {
      PatchCount(node.children_offset, node.children);
    }
  }
  open_.pop_back();
}

bool IndexEntries::Finish() {
  // Buffered: only a successful close proves every byte was written.
  Written([&] { return out_.Flush() && WriteWaiting() && out_.Close(); });
  return !write_failed_;
}

void IndexEntries::PatchCount(std::uint64_t offset, std::uint32_t count) {
  if (!out_.RewriteBuffered(offset, &count, sizeof count)) patches_.emplace_back(offset, count);
}

bool IndexEntries::WriteWaiting() {
  std::sort(patches_.begin(), patches_.end());
  // Past the first 512 MiB a file whose GUIDs came as it was written went to the disk around
  // the cache: the pages written again there are read in once, side by side, instead of one
  // by one as each write comes. (The other kind kept its pages in the cache.)
  const std::uint64_t direct = guids_now_ ? platform::DirectWritesFrom() : UINT64_MAX;
  for (const PendingTransform& pending : transforms_) {
    // A transform node, and the start of the node it places, which follows it.
    if (pending.after + 4096 > direct)
      out_.WillRewrite(pending.start, pending.after - pending.start + 4096);
  }
  for (const auto& [offset, count] : patches_) {
    if (offset + sizeof count > direct) out_.WillRewrite(offset, sizeof count);
  }
  for (const PendingTransform& pending : transforms_) {
    if (!WriteWaitingTransform(pending)) return false;
  }
  for (const auto& [offset, count] : patches_) {
    if (!out_.Seek(offset) || !out_.Write(count)) return false;
  }
  return true;
}

bool IndexEntries::WriteWaitingTransform(const PendingTransform& pending) {
  CSceneNode placed;
  MakeTransformNode(placed, pending.transform);
  // The name has the length of the one written before, so the end follows.
  if (!out_.Seek(pending.start) || !WriteNodeStart(out_, placed, 0) ||
      (out_.Position() != pending.end && !out_.Seek(pending.end)) ||
      !WriteNodeEnd(out_, placed, pending.children))
    return false;
  // The placed node's start follows, written again with its children count.
  if (pending.node_children == 0) return true;
  CSceneNode head;
  head.Name = pending.node_name;
  return WriteHead(head, pending.node_children);
}

bool IndexEntries::WriteHead(const CSceneNode& node, std::uint32_t children) {
  return WriteNodeStart(out_, node, 0) && WriteNodeEnd(out_, node, children);
}

bool IndexEntries::WriteTransform(const platform::Matrix3d& m, std::uint32_t children) {
  CSceneNode placed;
  if (guids_now_) return MakeTransformNode(placed, m) && WriteHead(placed, children);
  MakeTransformNode(placed, m, TavrinGuid{}, TavrinGuid{});
  const std::uint64_t start = out_.Position();
  if (!WriteNodeStart(out_, placed, 0)) return false;
  const std::uint64_t end = out_.Position();
  if (!WriteNodeEnd(out_, placed, children)) return false;
  transforms_.push_back({start, end, out_.Position(), m, children, {}});
  return true;
}

}  // namespace tavrin::scene::index_entries
