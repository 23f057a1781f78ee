// SPDX-License-Identifier: MIT
#include "scene/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrin::scene {
namespace {

// Vertices and triangles go out and come in as blocks straight from the lists.
static_assert(sizeof(CMeshVertex) == index_file::kVertexSize);
static_assert(sizeof(CMeshTriangle) == index_file::kTriangleSize);
// ReadList sizes its vector in items of T but reads `count * record_size` bytes into it, so the
// two sizes have to agree; these checks keep a changed struct from reading past its list.
static_assert(sizeof(std::array<std::uint8_t, 200>) == index_file::kRawRecordSize);

// One block write or read takes a 32-bit count.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;

// A node with no name is written under this constant. It is returned by reference so that the
// choice in WriteNodeStart picks between two existing strings and copies neither.
const std::u16string& EmptyName() {
  static const std::u16string name = index_file::kEmptyNodeName;
  return name;
}

// Memory the caller has made room in, taking the file's encoding of counts: for entries
// that reach the file later, in one piece.
class ByteOut {
 public:
  // No end is passed and no write is checked against one: the caller must have made room first, as
  // SideFaces::Add does with MeshEntrySize.
  explicit ByteOut(std::uint8_t* at) : at_(at) {}
  bool Write(std::uint32_t value) {
    // Copied bytewise because an entry can start at any address, not just a multiple of 4.
    std::memcpy(at_, &value, sizeof value);
    at_ += sizeof value;
    // Cannot fail; the result is there so that the templates below can chain writes on this class
    // and on CDataFile alike.
    return true;
  }
  // Leaves `count` bytes for the caller to fill; where they start.
  std::uint8_t* Skip(std::uint64_t count) {
    std::uint8_t* start = at_;
    at_ += count;
    return start;
  }

 private:
  std::uint8_t* at_;
};

template <typename Out>
bool WriteSize(Out& out, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return false;  // no u32 can say it
  return out.Write(static_cast<std::uint32_t>(size));
}

// ReadMesh reads these three in the same order, and MeshEntrySize counts them as 12 bytes; a
// change here has to be made in both.
template <typename Out>
bool WriteMeshLimits(Out& out, const CMeshPart& part) {
  return out.Write(part.Reserved) && out.Write(part.VertexBlockLimit) &&
         out.Write(part.TriangleBlockLimit);
}

// The count, then the items as they lie in memory, so T must hold its data directly, without
// pointers or padding the file should not have. An empty list is just its count of 0.
template <typename T>
bool WriteList(fileio::CDataFile& file, const std::vector<T>& items) {
  if (!WriteSize(file, items.size())) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(items.data());
  const std::uint64_t total = std::uint64_t{items.size()} * sizeof(T);
  for (std::uint64_t done = 0; done < total;) {
    // A list of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB, each of which fits the 32-bit
    // count.
    const std::uint64_t n = std::min(total - done, kPiece);
    if (!file.WriteBuffer(bytes + done, static_cast<std::uint32_t>(n))) return false;
    done += n;
  }
  return true;
}

// Blocks of a mesh, values of a property: their count, then each list.
template <typename T>
bool WriteLists(fileio::CDataFile& file, const std::vector<std::vector<T>>& lists) {
  if (!WriteSize(file, lists.size())) return false;
  for (const auto& list : lists) {
    if (!WriteList(file, list)) return false;
  }
  return true;
}

// A list of one block whose `count` items of `item_size` bytes are filled in later.
std::uint8_t* LayOutOneBlock(ByteOut& out, std::uint32_t count, std::uint64_t item_size) {
  // The results can be ignored: both values fit 32 bits and ByteOut does not fail. With a `count`
  // of 0 this is still one block, an empty one, not a list of no blocks.
  WriteSize(out, 1);
  WriteSize(out, count);
  return out.Skip(count * item_size);
}

}  // namespace

// LayOutMeshEntry produces this same layout in memory for a part with one vertex block and one
// triangle block, so the two must change together.
bool WriteMeshEntry(fileio::CDataFile& file, const CMeshPart& part) {
  return WriteMeshLimits(file, part) && WriteLists(file, part.VertexBlocks) &&
         WriteLists(file, part.TriangleBlocks);
}

// Must equal exactly what LayOutMeshEntry lays out, as the next entry starts right after it: 12
// bytes of limits and two heads of 8 (block count, item count) make 28 bytes, plus the items.
std::size_t MeshEntrySize(std::uint32_t vertices, std::uint32_t triangles) {
  constexpr std::size_t kLimits = 3 * 4, kOneBlockHead = 2 * 4;
  return kLimits + 2 * kOneBlockHead + vertices * index_file::kVertexSize +
         triangles * index_file::kTriangleSize;
}

// The vertices start 20 bytes after `at` (12 of limits, 8 of block head); the triangles start 8
// bytes after the last vertex, behind their own head. The returned pointers lead into the caller's
// memory and last only as long as that block does.
MeshEntryRoom LayOutMeshEntry(std::uint8_t* at, std::uint32_t vertices, std::uint32_t triangles) {
  static const CMeshPart kPart;  // the limits every part made by the reader carries
  ByteOut out(at);
  WriteMeshLimits(out, kPart);
  MeshEntryRoom room;
  room.vertices = LayOutOneBlock(out, vertices, index_file::kVertexSize);
  room.triangles = LayOutOneBlock(out, triangles, index_file::kTriangleSize);
  return room;
}

// Depth first: a property's children follow its own fields, each with its whole subtree.
// ReadProperty takes the fields in the same order.
bool WritePropertyEntry(fileio::CDataFile& file, const CNodeProperty& property) {
  const TavrinGuid& id = property.Id;
  if (!file.Write(id.Data1) || !file.WriteBuffer(&id.Data2, 2) || !file.WriteBuffer(&id.Data3, 2) ||
      !file.WriteBuffer(id.Data4.data(), 8) || !file.Write(property.Name) ||
      !file.Write(property.TypeName) || !file.Write(property.TypeCode) ||
      !WriteLists(file, property.Values) || !WriteSize(file, property.Children.size()))
    return false;
  for (const CNodeProperty& child : property.Children) {
    if (!WritePropertyEntry(file, child)) return false;
  }
  return true;
}

// Ends with the mesh count, so the caller must write exactly `mesh_count` mesh entries before it
// calls WriteNodeEnd. SideFaces::Write does so by passing its span count and then the bytes it has
// gathered.
bool WriteNodeStart(fileio::CDataFile& file, const CSceneNode& node, std::uint32_t mesh_count) {
  return file.Write(node.Name.empty() ? EmptyName() : node.Name) &&
         file.WriteBuffer(node.Attributes.data(), 4) && file.Write(node.IsContainer) &&
         WriteList(file, node.RawRecords) && file.Write(mesh_count);
}

// The children count must stay the last 4 bytes: IndexEntries takes the position after this call
// minus 4 as the place to write the real count later.
bool WriteNodeEnd(fileio::CDataFile& file, const CSceneNode& node, std::uint32_t children) {
  return WritePropertyEntry(file, node.Property) && file.Write(children);
}

// Both sizes are checked before the first byte goes out, since the casts would otherwise cut them:
// 2^32 + 1 children would be announced as 1.
bool WriteNodeEntry(fileio::CDataFile& file, const CSceneNode& node) {
  if (node.Meshes.size() > std::numeric_limits<std::uint32_t>::max() ||
      node.Children.size() > std::numeric_limits<std::uint32_t>::max() ||
      !WriteNodeStart(file, node, static_cast<std::uint32_t>(node.Meshes.size())))
    return false;
  for (const CMeshPart& part : node.Meshes) {
    if (!WriteMeshEntry(file, part)) return false;
  }
  if (!WriteNodeEnd(file, node, static_cast<std::uint32_t>(node.Children.size()))) return false;
  for (const CSceneNode& child : node.Children) {
    if (!WriteNodeEntry(file, child)) return false;
  }
  return true;
}

// Pass true for `rewrites_spread` when entries all over the file will be written again; the file's
// pages then stay in the cache for that.
bool BeginIndexFile(fileio::CDataFile& file, const std::u16string& path, bool rewrites_spread) {
  if (!file.Open(path, fileio::CDataFile::Mode::kWriteTruncate)) return false;
  if (!rewrites_spread) file.SkipCacheWhenLarge();  // read by nobody until it is complete
  return file.Write(kIndexStamp) && file.Write(kIndexVersion);
}

// Close is not called here, so the caller still has to close the file and check the result.
bool WritePreFile(fileio::CDataFile& file, const std::u16string& path, const CSceneNode& root) {
  return BeginIndexFile(file, path) && WriteNodeEntry(file, root) && file.Flush();
}

// --- reader ---

bool IndexFileReader::Fail(std::uint64_t offset, const char* field, std::string reason) {
  // Only the first failure is kept, being the one nearest the cause. The false result lets callers
  // write `return Fail(...)`.
  if (!failure_) failure_ = fileio::ReadFailure{offset, field, std::move(reason)};
  return false;
}

bool IndexFileReader::ReadBytes(const char* field, void* data, std::uint64_t count) {
  if (failure_) return false;
  // Taken before reading, so that a failure names where the field starts, not where the data ran
  // out.
  const std::uint64_t offset = file_.Position();
  if (count > file_.Remaining()) return Fail(offset, field, "the file ends inside it");
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(count - done, kPiece);
    if (!file_.ReadBuffer(bytes + done, static_cast<std::uint32_t>(n)))
      return Fail(offset, field, "the file ends inside it");
    done += n;
  }
  return true;
}

template <typename T>
bool IndexFileReader::ReadValue(const char* field, T* value) {
  return ReadBytes(field, value, sizeof(T));
}

bool IndexFileReader::ReadString(const char* field, std::u16string* value) {
  if (failure_) return false;
  const std::uint64_t offset = file_.Position();
  if (file_.Read(value)) return true;
  return Fail(offset, field, "the file ends inside it, or its length field is too large");
}

// Checks a count against the bytes left before anyone allocates for it. With raw records of 200
// bytes, a count of 10 needs 2000 bytes; with 1999 left it fails here. The product is taken in 64
// bits so that a large count cannot wrap and pass.
bool IndexFileReader::ReadCount(const char* field, std::uint64_t min_entry_size,
                                std::uint32_t* count) {
  const std::uint64_t offset = file_.Position();
  if (!ReadValue(field, count)) return false;
  if (std::uint64_t{*count} * min_entry_size > file_.Remaining()) {
    return Fail(offset, field,
                std::to_string(*count) + " entries cannot fit in the " +
                    std::to_string(file_.Remaining()) + " bytes left");
  }
  return true;
}

template <typename T>
bool IndexFileReader::ReadList(const char* field, std::uint64_t record_size, std::vector<T>* list) {
  std::uint32_t count;
  if (!ReadCount(field, record_size, &count)) return false;
  list->resize(count);
  return ReadBytes(field, list->data(), std::uint64_t{count} * record_size);
}

// Entries are made one by one as they are read, never reserved from a count: nested
// counts could otherwise each reserve as much as the whole file.
template <typename T>
bool IndexFileReader::ReadLists(const char* count_field, const char* field,
                                std::uint64_t record_size, std::vector<std::vector<T>>* lists) {
  std::uint32_t count;
  // Each inner list has at least its own 4-byte count, so 10 lists need 40 bytes or more.
  if (!ReadCount(count_field, 4, &count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!ReadList(field, record_size, &lists->emplace_back())) return false;
  }
  return true;
}

bool IndexFileReader::ReadMesh(CMeshPart& part) {
  return ReadValue("mesh reserved", &part.Reserved) &&
         ReadValue("mesh vertex block limit", &part.VertexBlockLimit) &&
         ReadValue("mesh triangle block limit", &part.TriangleBlockLimit) &&
         ReadLists("vertex blocks", "vertex blocks", index_file::kVertexSize, &part.VertexBlocks) &&
         ReadLists("triangle blocks", "triangle blocks", index_file::kTriangleSize,
                   &part.TriangleBlocks);
}

bool IndexFileReader::ReadProperty(CNodeProperty& property, int depth) {
  // Checked before anything is read, so a long chain of nested entries ends in a failure instead
  // of using up the stack.
  if (depth >= index_file::kMaxDepth)
    return Fail(file_.Position(), "property", "nested too deeply");
  TavrinGuid& id = property.Id;
  std::uint32_t children;
  if (!ReadValue("property id", &id.Data1) || !ReadValue("property id", &id.Data2) ||
      !ReadValue("property id", &id.Data3) || !ReadBytes("property id", id.Data4.data(), 8) ||
      !ReadString("property name", &property.Name) ||
      !ReadString("property type name", &property.TypeName) ||
      !ReadValue("property type code", &property.TypeCode) ||
      !ReadLists("property value count", "property value", 1, &property.Values) ||
      !ReadCount("property children count", index_file::kMinPropertySize, &children))
    return false;
  for (std::uint32_t i = 0; i < children; ++i) {
    if (!ReadProperty(property.Children.emplace_back(), depth + 1)) return false;
  }
  return true;
}

// The node's own entry, up to its child count.
bool IndexFileReader::ReadNodeEntry(CSceneNode& node, int depth, std::uint32_t* children) {
  if (depth >= index_file::kMaxDepth)
    return Fail(file_.Position(), "node name", "nested too deeply");
  std::uint32_t meshes;
  if (!ReadString("node name", &node.Name) ||
      !ReadBytes("node attributes", node.Attributes.data(), 4) ||
      !ReadValue("node container flag", &node.IsContainer) ||
      !ReadList("raw records", index_file::kRawRecordSize, &node.RawRecords) ||
      !ReadCount("mesh count", index_file::kMinMeshSize, &meshes))
    return false;
  for (std::uint32_t i = 0; i < meshes; ++i) {
    if (!ReadMesh(node.Meshes.emplace_back())) return false;
  }
  // Property nesting is counted from 0 for each node, apart from the depth of the node itself.
  return ReadProperty(node.Property, 0) &&
         ReadCount("child count", index_file::kMinNodeSize, children);
}

// Reads a node and then its children, depth first. Without a visitor the children are added to
// `node`; with one, each node is passed on before its children and the tree is not built.
bool IndexFileReader::ReadNode(CSceneNode& node, int depth) {
  std::uint32_t children = 0;
  const bool read = ReadNodeEntry(node, depth, &children);
  if (visitor_) {
    // Called even when the entry failed to read, with the fields read up to then; the failure is
    // returned afterwards.
    visitor_->Node(node, depth);
    node = CSceneNode{};  // handed over; its children are read one at a time
  }
  if (!read) return false;
  for (std::uint32_t i = 0; i < children; ++i) {
    CSceneNode streamed;
    // The conditional evaluates one side only, so nothing is added to `node.Children` while
    // streaming.
    if (!ReadNode(visitor_ ? streamed : node.Children.emplace_back(), depth + 1)) return false;
  }
  return true;
}

bool IndexFileReader::Read(const std::u16string& path, IndexNodeVisitor& visitor) {
  visitor_ = &visitor;
  CSceneNode root;
  const bool read = ReadFile(path, root);
  visitor_ = nullptr;
  return read;
}

bool IndexFileReader::Read(const std::u16string& path, CSceneNode& root) {
  visitor_ = nullptr;
  return ReadFile(path, root);
}

bool IndexFileReader::ReadFile(const std::u16string& path, CSceneNode& root) {
  // Results of an earlier read are dropped first, so one reader can be used for several files.
  failure_.reset();
  stamp_.reset();
  version_.reset();
  size_ = 0;
  if (!file_.Open(path, fileio::CDataFile::Mode::kRead)) return Fail(0, "file", "cannot be opened");
  size_ = file_.GetSize();
  std::uint32_t value;
  if (!ReadValue("index stamp", &value)) return false;
  // Stored before the comparison, so the stamp found is known even when it is the wrong one.
  stamp_ = value;
  if (value != kIndexStamp) {
    return Fail(0, "index stamp", std::to_string(value) + " is not " + std::to_string(kIndexStamp));
  }
  if (!ReadValue("index version", &value)) return false;
  version_ = value;
  // The visitor runs inside this block too, so its own std::bad_alloc or std::length_error is also
  // reported as a failure of the read.
  try {
    if (!ReadNode(root, 0)) return false;
  } catch (const std::bad_alloc&) {
    return Fail(file_.Position(), "node", "out of memory");
  } catch (const std::length_error&) {
    return Fail(file_.Position(), "node", "out of memory");
  }
  // The root must end the file. A visitor has already received all nodes when this fails, so it
  // must not take them as final before Read returns true.
  if (file_.Remaining() > 0) {
    return Fail(file_.Position(), "end",
                std::to_string(file_.Remaining()) + " bytes follow the root");
  }
  return true;
}

}  // namespace tavrin::scene
