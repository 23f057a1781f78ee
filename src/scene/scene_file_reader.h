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
// The file may be damaged or hostile. The first failed read stops all reading: a cut or
// oversized string leaves the position inside its bytes, so nothing after it can be
// trusted. A face or vertex count that promises more entries than the bytes left can
// hold, group counts that together promise more groups than the file's size can hold
// (beyond a margin of kMaxUnreadGroups), and nodes nested deeper than kMaxNodeDepth count
// as failed reads, so memory stays proportional to the file's size and the stack stays
// bounded.
#pragma once

#include <cstdint>
#include <string>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin {

class CSceneFileReader {
 public:
  static constexpr int kMaxNodeDepth = 1000;
  // Groups the counts of one file may promise, all together, beyond those its size can
  // hold.
  static constexpr std::uint64_t kMaxUnreadGroups = 1 << 12;

  CSceneFileReader() = default;
  CSceneFileReader(const CSceneFileReader&) = delete;
  CSceneFileReader& operator=(const CSceneFileReader&) = delete;

  // True when the whole header was read and accepted (version <= 102, stamp 20140314);
  // what happens in the NODE records does not change it. On false `root` is unchanged,
  // except that a cut root transform leaves the model name set as its Name.
  bool ReadSceneFile(const std::u16string& path, CSceneNode& root);

  // The blocks of one NODE record; a failed read ends the block (see above).
  void ReadNode(CSceneNode& node);
  void ReadFaces(CSceneNode& node);
  void ReadGroups(CSceneNode& node);
  void ReadInstances(CSceneNode& node);
  // One material block; on success `name` is the material's name or "Default".
  bool ReadMaterialBlock(std::u16string* name);

  // Where and why reading stopped: the byte offset of the field that failed, and
  // "<field>: <reason>". Empty when nothing failed.
  bool HasFailed() const { return failed_; }
  std::uint64_t FailureOffset() const { return failure_offset_; }
  const std::string& FailureReason() const { return failure_reason_; }

 private:
  bool Fail(std::uint64_t offset, const char* field, const std::string& reason);
  bool FailCut(std::uint64_t offset, const char* field, std::uint64_t needed);
  template <typename T>
  bool ReadValue(const char* field, T* value);
  bool ReadString(const char* field, std::u16string* value);
  bool ReadTransform(const char* field, geom::Matrix3d* m);
  // A count read as u32 and taken as signed; a positive count must leave room for
  // `count` entries of at least `min_entry_size` bytes each.
  bool ReadCount(const char* field, std::uint64_t min_entry_size, std::int32_t* count);
  void ReadNodeBlocks(CSceneNode& node);

  std::u16string path_;
  CDataFile file_;
  int depth_ = 0;
  std::uint64_t group_places_left_ = 0;  // see ReadGroups
  bool failed_ = false;
  std::uint64_t failure_offset_ = 0;
  std::string failure_reason_;
  // Scratch space reused from face to face, so that names cost no allocation.
  CMaterialRecord material_;
  std::u16string front_name_, back_name_;
};

}  // namespace tavrin
