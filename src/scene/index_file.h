// SPDX-License-Identifier: MIT
// The index file (".pre"): a depth-first image of a scene tree, its writer and its reader.
// Every byte of the format is encoded here; the one-pass writer (index_entries.h) writes
// through these functions too.
//   u32 stamp 20120819 | u32 version 110 | node entry of the root
//   node      string Name ("<Empty>" for an empty name) | 4 bytes Attributes | u8 IsContainer
//             | u32 n, n x 200-byte RawRecords | u32 n, n x mesh | property | u32 n, n x node
//   mesh      u32 Reserved | u32 VertexBlockLimit | u32 TriangleBlockLimit
//             | u32 n, n x (u32 count, count x 8 f64: x y z nx ny nz u v)
//             | u32 n, n x (u32 count, count x 3 u32)
//   property  16-byte Id (u32, u16, u16, 8 bytes) | string Name | string TypeName
//             | u32 TypeCode | u32 n, n x (u32 size, bytes) | u32 n, n x property
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "fileio/read_failure.h"

namespace tavrin::scene {

// --- the format's numbers and the reading limits, in one place ---

inline constexpr std::uint32_t kIndexStamp = 20120819;
inline constexpr std::uint32_t kIndexVersion = 110;

namespace index_file {

inline constexpr std::uint64_t kRawRecordSize = 200;
inline constexpr std::uint64_t kVertexSize = 64;    // 8 f64
inline constexpr std::uint64_t kTriangleSize = 12;  // 3 u32
inline constexpr char16_t kEmptyNodeName[] = u"<Empty>";
// The fewest bytes of each entry, to check counts against the bytes left.
inline constexpr std::uint64_t kMinStringSize = 5;
inline constexpr std::uint64_t kMinPropertySize = 16 + 2 * kMinStringSize + 3 * 4;
inline constexpr std::uint64_t kMinNodeSize = kMinStringSize + 4 + 1 + 2 * 4 + kMinPropertySize + 4;
inline constexpr std::uint64_t kMinMeshSize = 3 * 4 + 2 * 4;
// An index tree is about three times as deep as the scene file it came from; properties
// nest as deep at most.
inline constexpr int kMaxDepth = 4000;

}  // namespace index_file

// --- writers: false at the first failed write ---

bool WriteNodeEntry(fileio::CDataFile& file, const CSceneNode& node);
bool WriteMeshEntry(fileio::CDataFile& file, const CMeshPart& part);
bool WritePropertyEntry(fileio::CDataFile& file, const CNodeProperty& property);

// The pieces of a node entry for a writer that does not hold the whole node: the start up
// to the mesh count (`mesh_count` mesh entries must follow), then the end from the
// property to the children count (the children's entries follow).
bool WriteNodeStart(fileio::CDataFile& file, const CSceneNode& node, std::uint32_t mesh_count);
bool WriteNodeEnd(fileio::CDataFile& file, const CSceneNode& node, std::uint32_t children);

// A mesh entry laid out in memory, for a writer that fills the vertices and the triangles
// in place and hands the entry to the file later: the default limits of CMeshPart, one
// vertex block and one triangle block. `at` holds MeshEntrySize bytes; all but the
// vertices and the triangles are written, and the room says where those go.
struct MeshEntryRoom {
  std::uint8_t* vertices;
  std::uint8_t* triangles;
};
std::size_t MeshEntrySize(std::uint32_t vertices, std::uint32_t triangles);
MeshEntryRoom LayOutMeshEntry(std::uint8_t* at, std::uint32_t vertices, std::uint32_t triangles);

// Opens `path` on `file` (create or truncate) and writes the stamp and the version; the
// root's node entry follows. A large file goes to the disk around the page cache unless
// `rewrites_spread` says that bytes all over it are written again once it is complete: its
// pages then stay in the cache, where those writes find them, instead of being read back.
bool BeginIndexFile(fileio::CDataFile& file, const std::u16string& path,
                    bool rewrites_spread = false);

// Opens `path` on `file` (create or truncate), writes the index of `root` and hands every
// byte to the system, so a full disk is reported here. The file stays open; destroying
// `file` closes it. False at the first failure.
bool WritePreFile(fileio::CDataFile& file, const std::u16string& path, const CSceneNode& root);

// --- reader ---

// Reads an index file into a tree. The file may be damaged: every count must leave room
// for its entries in the bytes left, nodes and properties nest at most kMaxDepth deep, and
// the first failed read stops the reading; the tree keeps what was read (an entry begun is
// in it). Bytes after the root's entry are a failure of the field "end".
//
// Read with a visitor, it keeps no tree: each node goes to the visitor once its own entry
// (through its child count) is read or has failed, before its children, and is dropped
// after it; so memory stays within the largest node, whatever the file's size.
class IndexNodeVisitor {
 public:
  virtual ~IndexNodeVisitor() = default;
  // `depth` is 0 for the root; a node's children follow it with depth + 1.
  virtual void Node(const CSceneNode& node, int depth) = 0;
};

class IndexFileReader {
 public:
  // True when the whole file was read.
  bool Read(const std::u16string& path, CSceneNode& root);
  bool Read(const std::u16string& path, IndexNodeVisitor& visitor);

  std::optional<std::uint32_t> Stamp() const { return stamp_; }
  std::optional<std::uint32_t> Version() const { return version_; }
  std::uint64_t FileSize() const { return size_; }
  const std::optional<fileio::ReadFailure>& Failure() const { return failure_; }

 private:
  bool Fail(std::uint64_t offset, const char* field, std::string reason);
  bool ReadBytes(const char* field, void* data, std::uint64_t count);
  template <typename T>
  bool ReadValue(const char* field, T* value);
  bool ReadString(const char* field, std::u16string* value);
  bool ReadCount(const char* field, std::uint64_t min_entry_size, std::uint32_t* count);
  template <typename T>
  bool ReadList(const char* field, std::uint64_t record_size, std::vector<T>* list);
  template <typename T>
  bool ReadLists(const char* count_field, const char* field, std::uint64_t record_size,
                 std::vector<std::vector<T>>* lists);
  bool ReadMesh(CMeshPart& part);
  bool ReadProperty(CNodeProperty& property, int depth);
  bool ReadNodeEntry(CSceneNode& node, int depth, std::uint32_t* children);
  bool ReadNode(CSceneNode& node, int depth);
  bool ReadFile(const std::u16string& path, CSceneNode& root);

  fileio::CDataFile file_;
  IndexNodeVisitor* visitor_ = nullptr;
  std::uint64_t size_ = 0;
  std::optional<std::uint32_t> stamp_, version_;
  std::optional<fileio::ReadFailure> failure_;
};

}  // namespace tavrin::scene
