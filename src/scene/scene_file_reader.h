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
// The reading rules for damaged files are those of fileio::SceneParser: the first
// failed read stops all reading and the tree keeps what was read. A face block that fails
// adds no containers; a group block keeps a place (an empty node) for every group it
// promised; an instance block keeps the entries read before the failure.
//
// The tree may take at most kMaxTreeBytesPerFileByte times the file's size in memory (and
// at least kMinTreeBudget): real scene files build trees of about twice their size, while
// a file of empty faces or empty groups would build one thirty times its size. Past the
// budget, reading stops as at a failed field.
#pragma once

#include <cstdint>
#include <string>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/scene_parser.h"

namespace tavrin::scene {

inline constexpr std::uint64_t kMaxTreeBytesPerFileByte = 8;
inline constexpr std::uint64_t kMinTreeBudget = std::uint64_t{16} << 20;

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
