// SPDX-License-Identifier: MIT
// The one reading of a scene file (".mod"): every rule for a damaged or hostile file lives
// here, and every reader (the tree reader, the one-pass index writer, the tool's dump) is a
// visitor of this walk, so they cannot disagree about where and why a file stops.
//
// Rules: the header is read whole and checked (version <= 102 taken as unsigned, stamp
// exactly 20140314) before anything else. A flag counts as set only when it is 1. Counts
// are u32 taken as signed; a face, vertex or triangle count must leave room for its
// entries in the bytes left, the group counts of one file share a budget of what its size
// can hold (plus kMaxUnreadGroups), and NODE records nest at most kMaxNodeDepth deep. The
// first failed read ends the walk: a cut or oversized string leaves the position inside its
// bytes, so nothing after it can be trusted. The failure records the byte offset of the
// field, its name and the reason. Asked to (RequireWholeFile), the walk of a complete file
// also checks its end: a file read whole ends with its top NODE record and holds at least
// the NODE records its header counts; bytes after the top record fail as the field "end",
// fewer records than counted as the field "node count", after every event of the walk.
// Without it (a conversion's read-back, which checks those itself) both are left to the
// caller.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/read_failure.h"
#include "fileio/scene_records.h"
#include "platform/file/file_growth.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin::fileio {

// What was read of the header, field by field, so that a cut header still shows its start.
struct ParsedHeader {
  std::optional<std::uint32_t> version, stamp;
  std::optional<std::array<double, 3>> base_point;
  std::optional<std::uint32_t> node_count;
  std::optional<std::u16string> model_name;
  std::optional<platform::Matrix3d> root_transform;
};

// One face: each side's material name ("Default" for a side without material) and its
// vertices (the record's position and normal with that side's u, v) and index triples.
// A visitor may move the lists away; they are refilled for the next face.
struct ParsedFace {
  std::u16string front_material, back_material;
  std::vector<CMeshVertex> front_vertices, back_vertices;
  std::vector<CMeshTriangle> front_triangles, back_triangles;
  // For a visitor that takes the records as the file holds them (SceneVisitor::
  // TakesRecords), instead of the lists, which then stay empty: the face's vertex records
  // and its triangle records (scene_records.h splits them), valid during the Face event.
  const std::uint8_t* vertex_records = nullptr;
  const std::uint8_t* triangle_records = nullptr;
  std::uint32_t vertex_count = 0, triangle_count = 0;
};

// The events of a walk, in file order. Every event means its fields were read and passed
// the checks; after a failure no event follows.
class SceneVisitor {
 public:
  virtual ~SceneVisitor() = default;
  // Once, when the header ends: what was read of it, and whether it was read whole and
  // accepted. Only then does the top NODE record follow.
  virtual void Header(const ParsedHeader& /*header*/, bool /*accepted*/) {}
  // A NODE record's name was read: the top one, or the one a Group or Instance places.
  virtual void BeginNode(std::u16string&& /*name*/) {}
  // The face block: its count, each face, then its end (also for a count of 0 or below).
  virtual void FaceCount(std::int32_t /*count*/) {}
  virtual void Face(ParsedFace& /*face*/) {}
  virtual void FacesEnd() {}
  // Asked once per walk: true to have each face's records instead of its lists.
  virtual bool TakesRecords() const { return false; }
  // A face side's material block that holds a material, read whole, before its Face event.
  // The record's own Name is not filled; `name` is the material's name.
  virtual void Material(const std::u16string& /*name*/, const CMaterialRecord& /*material*/) {}
  virtual void GroupCount(std::int32_t /*count*/) {}
  // A group's transform; its NODE record follows.
  virtual void Group(const platform::Matrix3d& /*transform*/) {}
  virtual void InstanceCount(std::int32_t /*count*/) {}
  virtual void SkippedInstance() {}
  // An instance that is not skipped, with its transform or null; its NODE record follows.
  virtual void Instance(const platform::Matrix3d* /*transform*/) {}
  // The three blocks of the NODE record begun last were read whole.
  virtual void EndNode() {}
  // True ends the walk (a visitor that cannot go on, such as a writer whose disk is full).
  virtual bool Stopped() const { return false; }
  // When Stopped: why, if the walk is to end as at a failed field (recorded as the
  // failure of the "node" field at the position reached); empty otherwise.
  virtual std::string StopReason() const { return {}; }
};

// "byte N, FIELD: REASON", the one way a failure is told.
std::string FailureText(const ReadFailure& failure);

class SceneParser {
 public:
  // Walks the file at `path`. True when the header was read whole and accepted, whatever
  // happens in the NODE records. Running out of memory in the walk (or in a visitor) is a
  // failure of the "node" field.
  bool Parse(const std::u16string& path, SceneVisitor& visitor);
  // The same walk over a file that another thread is still writing (see
  // BinaryFile::OpenGrowing): every check of a count against the bytes left waits until
  // the file has them or is complete, so it decides as it would on the complete file.
  bool Parse(const std::u16string& path, SceneVisitor& visitor, platform::FileGrowth* growth);
  // The header's node count as the file holds it now: a writer fills it in last, after
  // a walk of the growing file has read the header.
  bool RereadNodeCount(std::uint32_t* count);
  // Whether the next walks of complete files check the file's end (see above).
  void RequireWholeFile(bool required) { whole_file_ = required; }

  const std::optional<ReadFailure>& Failure() const { return failure_; }
  // The size of the file parsed last, 0 when it did not open (and, for a growing file,
  // until the walk ends).
  std::uint64_t FileSize() const { return size_; }
  // The bytes after the point where the walk of the file parsed last ended: 0 for a file
  // read to its end.
  std::uint64_t BytesLeft() const { return bytes_left_; }

 private:
  bool Fail(std::uint64_t offset, const char* field, std::string reason);
  bool FailCut(std::uint64_t offset, const char* field, std::uint64_t needed);
  template <typename T>
  bool ReadValue(const char* field, T* value);
  bool ReadString(const char* field, std::u16string* value);
  bool ReadTransform(const char* field, platform::Matrix3d* m);
  bool ReadCount(const char* field, std::uint64_t min_entry_size, std::int32_t* count);
  bool ReadHeader(ParsedHeader* header);
  bool ReadMaterialName(std::u16string* name);
  bool RecallMaterial(std::u16string* name);
  void RememberMaterial(std::uint64_t start, const std::u16string& name);
  bool ReadFaceRecords(std::uint64_t vertex_bytes, std::uint64_t triangle_bytes);
  bool ReadFace();
  void ReadNode(int depth);
  bool ReadFaces();
  bool ReadGroups(int depth);
  bool ReadInstances(int depth);
  void CheckEnd(std::uint32_t promised_nodes);
  bool Going() const { return !failure_ && !visitor_->Stopped(); }

  CDataFile file_;
  SceneVisitor* visitor_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t bytes_left_ = 0;
  std::uint64_t groups_promised_ = 0;
  std::uint64_t node_count_offset_ = 0;
  std::uint64_t nodes_read_ = 0;
  bool whole_file_ = false;
  std::optional<ReadFailure> failure_;
  // Scratch reused from face to face, so that names and unused fields cost no allocation.
  ParsedFace face_;
  CMaterialRecord material_;
  bool takes_records_ = false;
  std::vector<std::uint8_t> records_;  // a face's records that do not fit the file's buffer
  // The material blocks read last, most recent first, with what they were read as: a block
  // of the same bytes reads the same, so it is recognised instead of read field by field.
  struct KnownMaterial {
    std::vector<std::uint8_t> bytes;
    std::u16string name;
    CMaterialRecord record;
  };
  static constexpr std::size_t kKnownMaterials = 8;
  static constexpr std::size_t kMaxKnownMaterialSize = 4096;
  static constexpr std::size_t kMaxKeptRecordBytes = std::size_t{1} << 22;
  std::vector<KnownMaterial> known_;
};

}  // namespace tavrin::fileio
