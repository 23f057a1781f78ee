// SPDX-License-Identifier: MIT
#include "fileio/pre_writer.h"

#include <algorithm>
#include <limits>

namespace tavrin {
namespace {

// Vertices and triangles go out as blocks straight from the lists.
static_assert(sizeof(CMeshVertex) == 64);
// WriteList copies whole records from memory, so padding or a new member would change the file
// format; these checks stop the build instead.
static_assert(sizeof(CMeshTriangle) == 12);

// What an empty node name is written as.
const std::u16string& EmptyName() {
  static const std::u16string name = u"<Empty>";
  return name;
}

// The count is refused rather than cut to 32 bits, since a shortened count would make a reader
// take the following records for other fields.
bool WriteSize(CDataFile& file, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return false;  // no u32 can say it
  return file.Write(static_cast<std::uint32_t>(size));
}

template <typename T>
bool WriteList(CDataFile& file, const std::vector<T>& items) {
  if (!WriteSize(file, items.size())) return false;
  // In pieces, since one block write takes a 32-bit count.
  constexpr std::size_t kPiece = (std::size_t{1} << 30) / sizeof(T);
  // Counts in records, so each piece holds whole ones. For 12-byte triangles a piece is at most
  // 89478485 records, or 1073741820 bytes, which fits the 32-bit count.
  for (std::size_t done = 0; done < items.size();) {
    const std::size_t n = std::min(items.size() - done, kPiece);
    if (!file.WriteBuffer(items.data() + done, static_cast<std::uint32_t>(n * sizeof(T))))
      return false;
    done += n;
  }
  return true;
}

}  // namespace

bool WriteMeshEntry(CDataFile& file, const CMeshPart& part) {
  if (!file.Write(part.Reserved) || !file.Write(part.VertexBlockLimit) ||
      !file.Write(part.TriangleBlockLimit) || !WriteSize(file, part.VertexBlocks.size()))
    return false;
  for (const auto& block : part.VertexBlocks) {
    if (!WriteList(file, block)) return false;
  }
  // The count is written even when there are no blocks, because the layout has no other mark for
  // where the list ends.
  if (!WriteSize(file, part.TriangleBlocks.size())) return false;
  for (const auto& block : part.TriangleBlocks) {
    if (!WriteList(file, block)) return false;
  }
  return true;
}

// Children follow the values directly, each as a complete property entry, so the recursion goes as
// deep as the properties nest.
bool WritePropertyEntry(CDataFile& file, const CNodeProperty& property) {
  const TavrinGuid& id = property.Id;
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

// Writes the node's own data before its children, which puts the tree in the file depth first. A
// list that is too long is noticed only when its count is due, so false can leave a partly written
// entry behind.
bool WriteNodeEntry(CDataFile& file, const CSceneNode& node) {
  if (!file.Write(node.Name.empty() ? EmptyName() : node.Name) ||
      !file.WriteBuffer(node.Attributes.data(), 4) || !file.Write(node.IsContainer) ||
      !WriteList(file, node.RawRecords) || !WriteSize(file, node.Meshes.size()))
    return false;
  for (const CMeshPart& part : node.Meshes) {
    if (!WriteMeshEntry(file, part)) return false;
  }
  if (!WritePropertyEntry(file, node.Property) || !WriteSize(file, node.Children.size()))
    return false;
  for (const CSceneNode& child : node.Children) {
    if (!WriteNodeEntry(file, child)) return false;
  }
  return true;
}

// Truncates first, so a failure later on does not bring back the previous content of `path`.
bool WritePreFile(CDataFile& file, const std::u16string& path, const CSceneNode& root) {
  if (!file.Open(path, CDataFile::Mode::kWriteTruncate)) return false;
  return file.Write(kIndexStamp) && file.Write(kIndexVersion) && WriteNodeEntry(file, root) &&
         file.Flush();
}

}  // namespace tavrin
