// SPDX-License-Identifier: MIT
// Reads a scene file (".mod") into a scene tree:
//   root (model name, container)
//     Transform16_{GUID} (the root transform)
//       SKPSUComponentRoot (container)
//       top node
// and under every node, in this order: "Front" and "Back" (faces grouped per side by
// material name, "Default" for a side without material), "ChildNode" (one transform node
// per group), then one child per instance that is not skipped (a transform node, or the
// instance's node itself when it has no transform).
//
// The reading rules for damaged files are those of fileio::SceneParser, the file's end
// checked: the first failed read stops all reading and the tree keeps what was read; bytes
// after the top node or NODE records missing are a failure after the whole tree. A face block that
// fails adds no containers; a group block keeps a place (an empty node) for every group it
// promised; an instance block keeps the entries read before the failure.
//
// The tree may take at most kMaxTreeBytesPerFileByte times the file's size in memory (and
// at least kMinTreeBudget): real scene files build trees of about twice their size, while
// a file of empty faces or empty groups would build one thirty times its size. Past the
// budget, reading stops as at a failed field.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/scene_parser.h"

namespace tavrin::scene {

inline constexpr std::uint64_t kMaxTreeBytesPerFileByte = 8;
inline constexpr std::uint64_t kMinTreeBudget = std::uint64_t{16} << 20;

// One side container of a node ("Front" or "Back") as the reader fills it from a face
// block: a material child per name in order of first appearance, each face side a mesh
// part of it in file order. The index by name keeps grouping linear in the faces.
class SideGroups {
 public:
  explicit SideGroups(const char16_t* name) { Reset(name); }
  void Reset(const char16_t* name);
  void Add(const std::u16string& material, CMeshPart&& part);
  // The container, its mesh lists trimmed to their size.
  CSceneNode Take();

 private:
  CSceneNode container_;
  std::unordered_map<std::u16string, std::size_t> index_;
};

// A face side's mesh part: one vertex block and one triangle block, taken from the lists.
CMeshPart MakeSidePart(std::vector<CMeshVertex>&& vertices, std::vector<CMeshTriangle>&& triangles);

// Where and why the file at `path` does not read whole ("byte N, FIELD: REASON"), by a
// walk that builds nothing; empty when it does.
std::string SceneFileDamage(const std::u16string& path);

class CSceneFileReader {
 public:
  CSceneFileReader() = default;
  CSceneFileReader(const CSceneFileReader&) = delete;
  CSceneFileReader& operator=(const CSceneFileReader&) = delete;

  // True when the whole header was read and accepted (version <= 102, stamp 20140314);
  // what happens in the NODE records does not change it. On false `root` is unchanged,
  // except that a cut root transform leaves the model name set as its Name.
  bool ReadSceneFile(const std::u16string& path, CSceneNode& root);

  // Where and why reading stopped: the byte offset of the field that failed, and
  // "<field>: <reason>". Empty when nothing failed.
  bool HasFailed() const { return parser_.Failure().has_value(); }
  std::uint64_t FailureOffset() const { return HasFailed() ? parser_.Failure()->offset : 0; }
  std::string FailureReason() const;

 private:
  fileio::SceneParser parser_;
};

}  // namespace tavrin::scene
