// SPDX-License-Identifier: MIT
// Walks an index file entry by entry for `tavrin3d dump`.
#include <cstdio>
#include <cstring>

#include "fileio/data_file.h"
#include "fileio/pre_writer.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/dump_cursor.h"
#include "tools/tavrin3d/dump_model.h"

namespace tavrin::tool {
namespace {

// An index tree is about three times as deep as the scene file it came from.
constexpr int kMaxDepth = 4000;
// The fewest bytes of each entry, to check counts against the bytes left.
constexpr std::uint64_t kMinProperty = 16 + 5 + 5 + 4 + 4 + 4;
// Adds up the fixed parts of WalkNode's reads: 18 bytes before the property, 38 for the smallest
// property and 4 for the child count, 60 in all.
constexpr std::uint64_t kMinNode = 5 + 4 + 1 + 4 + 4 + kMinProperty + 4;
constexpr std::uint64_t kMinMesh = 12 + 4 + 4;

// Walks the tree depth first and fills the caller's dump in place. A method that returns false has
// left an error in the dump, and callers pass the false straight up. What was read before the
// failure stays in the dump.
class IndexWalker : DumpCursor {
 public:
  explicit IndexWalker(IndexDump& dump) : DumpCursor(dump.error), dump_(dump) {}

  void Walk(const std::u16string& path) {
    if (!file_.Open(path, CDataFile::Mode::kRead)) {
      Fail(0, "file", "cannot be opened");
      return;
    }
    dump_.size = file_.GetSize();
    std::uint32_t value;
    if (!Read("index stamp", &value)) return;
    dump_.stamp = value;
    if (value != kIndexStamp) {
      Fail(0, "index stamp", std::to_string(value) + " is not 20120819");
      return;
    }
    if (!Read("index version", &value)) return;
    dump_.version = value;
    WalkNode(dump_.root.emplace_back(), 0);
    // Only a walk that succeeded has reached the end of the root, so only then do leftover bytes
    // mean anything.
    if (!dump_.error && file_.Remaining() > 0)
      Fail(file_.Position(), "end", std::to_string(file_.Remaining()) + " bytes follow the root");
  }

 private:
  bool ReadBytes(const char* field, void* data, std::uint32_t count) {
    if (dump_.error) return false;
    const std::uint64_t offset = file_.Position();
    if (file_.ReadBuffer(data, count)) return true;
    return Fail(offset, field, "the file ends inside it");
  }

  // The bytes left are compared first, so the seek never goes past the end of the file.
  bool Skip(const char* field, std::uint64_t bytes) {
    if (dump_.error) return false;
    const std::uint64_t offset = file_.Position();
    if (bytes <= file_.Remaining()) return file_.Seek(offset + bytes);
    return Fail(offset, field, "the file ends inside them");
  }

  // Refuses a count before a loop or a skip relies on it: 10 records of 200 bytes need 2000 bytes
  // and fail when 1000 are left. The product is taken in 64 bits, so a huge count cannot wrap into
  // a small one.
  bool ReadCount(const char* field, std::uint64_t min_size, std::uint32_t* count) {
    const std::uint64_t offset = file_.Position();
    if (!Read(field, count)) return false;
    if (std::uint64_t{*count} * min_size > file_.Remaining())
      return Fail(offset, field,
                  std::to_string(*count) + " entries cannot fit in the " +
                      std::to_string(file_.Remaining()) + " bytes left");
    return true;
  }

  // Blocks of `record_size`-byte records: a count of blocks, then per block a count and
  // its records.
  bool SkipBlocks(const char* field, std::uint64_t record_size, std::uint64_t* blocks,
                  std::uint64_t* records) {
    std::uint32_t block_count;
    // The 4 is the size of the count that starts each block.
    if (!ReadCount(field, 4, &block_count)) return false;
    *blocks += block_count;
    for (std::uint32_t i = 0; i < block_count; ++i) {
      std::uint32_t n;
      if (!ReadCount(field, record_size, &n) || !Skip(field, record_size * n)) return false;
      *records += n;
    }
    return true;
  }

  bool WalkProperty(IndexProperty& p, int depth) {
    // Bounds the recursion, so a deeply nested file ends in an error and not in an exhausted
    // stack.
    if (depth >= kMaxDepth) return Fail(file_.Position(), "property", "nested too deeply");
    std::uint8_t id[16];
    if (!ReadBytes("property id", id, 16)) return false;
    std::uint32_t d1;
    std::uint16_t d2, d3;
    // The first three fields are copied as integers in the host's byte order: on a little-endian
    // machine the bytes 78 56 34 12 print as 12345678. The other eight bytes print in file order.
    std::memcpy(&d1, id, 4);
    std::memcpy(&d2, id + 4, 2);
    std::memcpy(&d3, id + 6, 2);
    // The text takes 38 characters and its terminator, so 40 is enough.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(d1), static_cast<unsigned>(d2), static_cast<unsigned>(d3),
                  id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]);
    p.id = text;
    std::uint32_t values, children;
    if (!ReadText("property name", &p.name) || !ReadText("property type name", &p.type_name) ||
        !Read("property type code", &p.type_code) || !ReadCount("property value count", 4, &values))
      return false;
    for (std::uint32_t i = 0; i < values; ++i) {
      std::uint32_t size;
      if (!ReadCount("property value size", 1, &size)) return false;
      p.value_sizes.push_back(size);
      // Only a lone 128-byte value of a Transform16 property is kept; other values are skipped and
      // leave just their size. The matrix is read into a local first, so `transform` is set only
      // from a complete read.
      if (size == 128 && values == 1 && p.type_name == "Transform16") {
        Matrix16 m;
        if (!ReadBytes("property value", m.data(), 128)) return false;
        p.transform = m;
      } else if (!Skip("property value", size)) {
        return false;
      }
    }
    if (!ReadCount("property children count", kMinProperty, &children)) return false;
    // Nothing is appended to this list while a child is being read, so the reference to the new
    // child stays valid through the recursion.
    for (std::uint32_t i = 0; i < children; ++i)
      if (!WalkProperty(p.children.emplace_back(), depth + 1)) return false;
    return true;
  }

  // The reads follow the order of the fields in the file, so moving one would misread everything
  // after it.
  bool WalkNode(IndexNode& node, int depth) {
    if (depth >= kMaxDepth) return Fail(file_.Position(), "node name", "nested too deeply");
    std::uint8_t flag;
    std::uint32_t raw, meshes, children;
    if (!ReadText("node name", &node.name) ||
        !ReadBytes("node attributes", node.attributes.data(), 4) ||
        !Read("node container flag", &flag))
      return false;
    node.is_container = flag != 0;
    if (!ReadCount("raw record count", 200, &raw) || !Skip("raw records", 200ull * raw))
      return false;
    // Set only after the records were skipped, so a failure among them leaves the field untouched.
    node.raw_records = raw;
    if (!ReadCount("mesh count", kMinMesh, &meshes)) return false;
    for (std::uint32_t i = 0; i < meshes; ++i) {
      if (!Skip("mesh limits", 12) ||
          !SkipBlocks("vertex blocks", 64, &node.vertex_blocks, &node.vertices) ||
          !SkipBlocks("triangle blocks", 12, &node.triangle_blocks, &node.triangles))
        return false;
      // Counts a mesh once it has been walked whole, so after an error this is the number of
      // complete meshes.
      ++node.meshes;
    }
    // A property tree starts again at depth 0, so its limit does not depend on how deep the node
    // is.
    if (!WalkProperty(node.property.emplace(), 0)) return false;
    if (!ReadCount("child count", kMinNode, &children)) return false;
    for (std::uint32_t i = 0; i < children; ++i)
      if (!WalkNode(node.children.emplace_back(), depth + 1)) return false;
    return true;
  }

  IndexDump& dump_;
};

}  // namespace

// Failures do not show in the return itself: the caller must look at the dump's `error`, and may
// find a partly filled tree beside it.
IndexDump ParseIndexFile(const std::u16string& path) {
  IndexDump dump;
  IndexWalker(dump).Walk(path);
  return dump;
}

}  // namespace tavrin::tool
