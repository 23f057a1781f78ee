// SPDX-License-Identifier: MIT
#include "fileio/index_file.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavrin {
namespace {

// Vertices and triangles go out and come in as blocks straight from the lists.
static_assert(sizeof(CMeshVertex) == index_file::kVertexSize);
// The reader relies on these sizes as well: it resizes a list by its count and then fills count *
// record size bytes of it.
static_assert(sizeof(CMeshTriangle) == index_file::kTriangleSize);
static_assert(sizeof(std::array<std::uint8_t, 200>) == index_file::kRawRecordSize);

// One block write or read takes a 32-bit count.
constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;

// Returns a reference to one lasting string, so the choice between it and a node's name in
// WriteNodeStart copies neither.
const std::u16string& EmptyName() {
  static const std::u16string name = index_file::kEmptyNodeName;
  return name;
}

// The cast also selects the four-byte Write overload, which is the width of every count in the
// format.
bool WriteSize(CDataFile& file, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return false;  // no u32 can say it
  return file.Write(static_cast<std::uint32_t>(size));
}

// Writes the count and then the items' memory as it stands, so T must have exactly the layout of
// the file's record. An empty list is just a count of 0.
template <typename T>
bool WriteList(CDataFile& file, std::span<const T> items) {
  if (!WriteSize(file, items.size())) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(items.data());
  const std::uint64_t total = std::uint64_t{items.size()} * sizeof(T);
  // Counts in bytes, so a piece may end in the middle of an item; the next piece goes on from that
  // byte and the file shows no seam.
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t n = std::min(total - done, kPiece);
    if (!file.WriteBuffer(bytes + done, static_cast<std::uint32_t>(n))) return false;
    done += n;
  }
  return true;
}

template <typename T>
bool WriteList(CDataFile& file, const std::vector<T>& items) {
  return WriteList(file, std::span<const T>(items));
}

bool WriteMeshLimits(CDataFile& file, const CMeshPart& part) {
  return file.Write(part.Reserved) && file.Write(part.VertexBlockLimit) &&
         file.Write(part.TriangleBlockLimit);
}

}  // namespace

bool WriteMeshEntry(CDataFile& file, const CMeshPart& part) {
  if (!WriteMeshLimits(file, part) || !WriteSize(file, part.VertexBlocks.size())) return false;
  for (const auto& block : part.VertexBlocks) {
    if (!WriteList(file, block)) return false;
  }
  if (!WriteSize(file, part.TriangleBlocks.size())) return false;
  for (const auto& block : part.TriangleBlocks) {
    if (!WriteList(file, block)) return false;
  }
  return true;
}

// Both block counts are a fixed 1, so an empty span still yields one block, with a count of 0. The
// block lists of `part` are not looked at.
bool WriteMeshEntry(CDataFile& file, const CMeshPart& part, std::span<const CMeshVertex> vertices,
                    std::span<const CMeshTriangle> triangles) {
  return WriteMeshLimits(file, part) && file.Write(std::uint32_t{1}) && WriteList(file, vertices) &&
         file.Write(std::uint32_t{1}) && WriteList(file, triangles);
}

// Writes a property and then its children, depth first, by calling itself. ReadProperty takes the
// fields in the same order, so a change here needs the same change there.
bool WritePropertyEntry(CDataFile& file, const CNodeProperty& property) {
  const TavrinGuid& id = property.Id;
  // The Id goes out member by member. Data2 and Data3 use WriteBuffer because CDataFile has no
  // two-byte Write. The || chain stops at the first failure, leaving the bytes already written in
  // the file.
  if (!file.Write(id.Data1) || !file.WriteBuffer(&id.Data2, 2) || !file.WriteBuffer(&id.Data3, 2) ||
      !file.WriteBuffer(id.Data4.data(), 8) || !file.Write(property.Name) ||
      !file.Write(property.TypeName) || !file.Write(property.TypeCode) ||
      !WriteSize(file, property.Values.size()))
    return false;
  for (const auto& value : property.Values) {
    if (!WriteList(file, value)) return false;
  }
  if (!WriteSize(file, property.Children.size())) return false;
  for (const CNodeProperty& child : property.Children) {
    if (!WritePropertyEntry(file, child)) return false;
  }
  return true;
}

// An empty name is replaced only in the file, not in the node. The reader does not turn it back,
// so such a node is read with the name "<Empty>".
bool WriteNodeStart(CDataFile& file, const CSceneNode& node, std::uint32_t mesh_count) {
  return file.Write(node.Name.empty() ? EmptyName() : node.Name) &&
         file.WriteBuffer(node.Attributes.data(), 4) && file.Write(node.IsContainer) &&
         WriteList(file, node.RawRecords) && file.Write(mesh_count);
}

bool WriteNodeEnd(CDataFile& file, const CSceneNode& node, std::uint32_t children) {
  return WritePropertyEntry(file, node.Property) && file.Write(children);
}

// Composes the entry from the same start and end pieces that a piecewise writer uses, so both give
// the same layout. The two sizes are checked before anything is written because the casts to 32
// bits would otherwise cut them silently.
bool WriteNodeEntry(CDataFile& file, const CSceneNode& node) {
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

bool WritePreFile(CDataFile& file, const std::u16string& path, const CSceneNode& root) {
  if (!file.Open(path, CDataFile::Mode::kWriteTruncate)) return false;
  file.SkipCacheWhenLarge();  // read by nobody until it is complete
  // The stamp and version come first because the reader checks the stamp before it touches the
  // tree. Flush is reached only if every write before it succeeded.
  return file.Write(kIndexStamp) && file.Write(kIndexVersion) && WriteNodeEntry(file, root) &&
         file.Flush();
}

// --- reader ---

bool IndexFileReader::Fail(std::uint64_t offset, const char* field, std::string reason) {
  // Keeps only the first failure, so callers further up can return false without hiding where the
  // trouble began. The result is always false, which lets a caller report and return in one
  // statement.
  if (!failure_) failure_ = ReadFailure{offset, field, std::move(reason)};
  return false;
}

// All reads except those of strings end here. Once a failure is set nothing more is read, and the
// offset reported is the start of the field, not the point where the data ran out.
bool IndexFileReader::ReadBytes(const char* field, void* data, std::uint64_t count) {
  if (failure_) return false;
  const std::uint64_t offset = file_.Position();
  // Checked before the first piece, so a field that is longer than the rest of the file leaves its
  // target unchanged.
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

// Reads a count and rejects it if even the smallest possible entries would not fit. With 100 bytes
// left, a child count of 2 fails because 2 * 60 = 120, while 1 passes. The product is formed in 64
// bits, where a 32-bit count times these small sizes cannot overflow.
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
  // The count has passed ReadCount, so the list's data takes no more memory than the bytes left in
  // the file.
  list->resize(count);
  return ReadBytes(field, list->data(), std::uint64_t{count} * record_size);
}

// Entries are made one by one as they are read, never reserved from a count: nested
// counts could otherwise each reserve as much as the whole file.
bool IndexFileReader::ReadMesh(CMeshPart& part) {
  std::uint32_t blocks;
  if (!ReadValue("mesh reserved", &part.Reserved) ||
      !ReadValue("mesh vertex block limit", &part.VertexBlockLimit) ||
      !ReadValue("mesh triangle block limit", &part.TriangleBlockLimit) ||
      !ReadCount("vertex blocks", 4, &blocks))
    return false;
  // Each block takes at least the 4 bytes of its own count, which is the minimum passed to
  // ReadCount for both kinds of block.
  for (std::uint32_t i = 0; i < blocks; ++i) {
    if (!ReadList("vertex blocks", index_file::kVertexSize, &part.VertexBlocks.emplace_back()))
      return false;
  }
  if (!ReadCount("triangle blocks", 4, &blocks)) return false;
  for (std::uint32_t i = 0; i < blocks; ++i) {
    if (!ReadList("triangle blocks", index_file::kTriangleSize,
                  &part.TriangleBlocks.emplace_back()))
      return false;
  }
  return true;
}

bool IndexFileReader::ReadProperty(CNodeProperty& property, int depth) {
  // Depth starts at 0, so 4000 levels are accepted and the next one fails. The limit bounds the
  // recursion, which a damaged file could otherwise drive until the stack runs out.
  if (depth >= index_file::kMaxDepth)
    return Fail(file_.Position(), "property", "nested too deeply");
  TavrinGuid& id = property.Id;
  std::uint32_t values, children;
  if (!ReadValue("property id", &id.Data1) || !ReadValue("property id", &id.Data2) ||
      !ReadValue("property id", &id.Data3) || !ReadBytes("property id", id.Data4.data(), 8) ||
      !ReadString("property name", &property.Name) ||
      !ReadString("property type name", &property.TypeName) ||
      !ReadValue("property type code", &property.TypeCode) ||
      !ReadCount("property value count", 4, &values))
    return false;
  for (std::uint32_t i = 0; i < values; ++i) {
    if (!ReadList("property value", 1, &property.Values.emplace_back())) return false;
  }
  if (!ReadCount("property children count", index_file::kMinPropertySize, &children)) return false;
  for (std::uint32_t i = 0; i < children; ++i) {
    if (!ReadProperty(property.Children.emplace_back(), depth + 1)) return false;
  }
  return true;
}

// Reads the fields in the order in which WriteNodeEntry writes them: meshes before the property,
// children last. Each child is created inside its parent before it is filled.
bool IndexFileReader::ReadNode(CSceneNode& node, int depth) {
  if (depth >= index_file::kMaxDepth)
    return Fail(file_.Position(), "node name", "nested too deeply");
  std::uint32_t meshes, children;
  if (!ReadString("node name", &node.Name) ||
      !ReadBytes("node attributes", node.Attributes.data(), 4) ||
      !ReadValue("node container flag", &node.IsContainer) ||
      !ReadList("raw records", index_file::kRawRecordSize, &node.RawRecords) ||
      !ReadCount("mesh count", index_file::kMinMeshSize, &meshes))
    return false;
  for (std::uint32_t i = 0; i < meshes; ++i) {
    if (!ReadMesh(node.Meshes.emplace_back())) return false;
  }
  // Property depth starts again at 0 for each node, independent of how deep the node itself lies.
  if (!ReadProperty(node.Property, 0) ||
      !ReadCount("child count", index_file::kMinNodeSize, &children))
    return false;
  for (std::uint32_t i = 0; i < children; ++i) {
    if (!ReadNode(node.Children.emplace_back(), depth + 1)) return false;
  }
  return true;
}

// Entries are appended to `root`, whose existing meshes and children are not cleared, so pass a
// fresh node.
bool IndexFileReader::Read(const std::u16string& path, CSceneNode& root) {
  // A failure left from an earlier call would make ReadBytes refuse at once, so the state is reset
  // before the reader is used again.
  failure_.reset();
  stamp_.reset();
  version_.reset();
  size_ = 0;
  if (!file_.Open(path, CDataFile::Mode::kRead)) return Fail(0, "file", "cannot be opened");
  size_ = file_.GetSize();
  std::uint32_t value;
  if (!ReadValue("index stamp", &value)) return false;
  // Stored before the comparison, so Stamp() also tells what a rejected file held. The version is
  // stored the same way and left to the caller to judge.
  stamp_ = value;
  if (value != kIndexStamp) {
    return Fail(0, "index stamp", std::to_string(value) + " is not " + std::to_string(kIndexStamp));
  }
  if (!ReadValue("index version", &value)) return false;
  version_ = value;
  // Lists and entries grow while the tree is read; a failed allocation becomes an ordinary failure
  // at the current position instead of leaving this method as an exception.
  try {
    if (!ReadNode(root, 0)) return false;
  } catch (const std::bad_alloc&) {
    return Fail(file_.Position(), "node", "out of memory");
  } catch (const std::length_error&) {
    return Fail(file_.Position(), "node", "out of memory");
  }
  if (file_.Remaining() > 0) {
    return Fail(file_.Position(), "end",
                std::to_string(file_.Remaining()) + " bytes follow the root");
  }
  return true;
}

}  // namespace tavrin
