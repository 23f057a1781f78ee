// SPDX-License-Identifier: MIT
// Walks a scene file record by record for `tavrin3d dump`, keeping counts and names.
#include <unordered_map>

#include "fileio/data_file.h"
#include "fileio/pre_writer.h"
#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/dump_cursor.h"
#include "tools/tavrin3d/dump_model.h"

namespace tavrin::tool {
namespace {

// Reads a scene file front to back and fills a SceneDump: header values, the node tree, and per
// node the face materials with vertex and triangle totals. SceneWalker::Walk takes the header,
// then WalkNode recurses through groups and instances, which hold nested nodes of the same layout.
// The steps share the file position and dump_.error; a failure ends the walk and keeps what was
// stored before it. DetectFileKind only peeks at the first two values.
constexpr int kMaxDepth = 1000;

class SceneWalker : DumpCursor {
 public:
  explicit SceneWalker(SceneDump& dump) : DumpCursor(dump.error), dump_(dump) {}

  void Walk(const std::u16string& path) {
    if (!file_.Open(path, CDataFile::Mode::kRead)) {
      Fail(0, "file", "cannot be opened");
      return;
    }
    dump_.size = file_.GetSize();
    std::uint32_t value;
    if (!Read("format version", &value)) return;
    dump_.version = value;
    if (value > scene_file::kFormatVersion) {
      Fail(0, "format version", std::to_string(value) + " is above 102");
      return;
    }
    if (!Read("format stamp", &value)) return;
    dump_.stamp = value;
    if (value != scene_file::kFormatStamp) {
      Fail(4, "format stamp", std::to_string(value) + " is not 20140314");
      return;
    }
    // Filled aside and assigned only once all three coordinates are read, so a file cut short here
    // leaves no half-read base point in the dump.
    std::array<double, 3> base{};
    for (double& c : base)
      if (!Read("base point", &c)) return;
    dump_.base_point = base;
    if (!Read("node count", &value)) return;
    dump_.node_count = value;
    std::string name;
    if (!ReadText("model name", &name)) return;
    dump_.model_name = name;
    Matrix16 m;
    if (!ReadMatrix("root transform", &m)) return;
    dump_.root_transform = m;
    WalkNode(dump_.top.emplace_back(), 0);
  }

 private:
  bool ReadMatrix(const char* field, Matrix16* m) {
    if (dump_.error) return false;
    const std::uint64_t offset = file_.Position();
    if (file_.ReadBuffer(m->data(), scene_file::kTransformBlockSize)) return true;
    return Fail(offset, field, "the file ends inside it");
  }

  bool Skip(const char* field, std::uint64_t bytes) {
    if (dump_.error) return false;
    const std::uint64_t offset = file_.Position();
    if (bytes <= file_.Remaining()) return file_.Seek(offset + bytes);
    return Fail(offset, field, "the file ends inside them");
  }

  bool ReadCount(const char* field, std::uint64_t min_size, std::int32_t* count) {
    const std::uint64_t offset = file_.Position();
    std::uint32_t raw;
    if (!Read(field, &raw)) return false;
    *count = static_cast<std::int32_t>(raw);
    // Refuses a count the rest of the file cannot hold before a loop runs on it: at a minimum of
    // 10 bytes each and 95 left, 9 entries pass and 10 do not. Zero and negative counts pass, and
    // the callers' loops then run zero times.
    if (*count > 0 && static_cast<std::uint64_t>(*count) * min_size > file_.Remaining())
      return Fail(offset, field,
                  std::to_string(*count) + " entries cannot fit in the " +
                      std::to_string(file_.Remaining()) + " bytes left");
    return true;
  }

  bool ReadMaterial(std::string* name) {
    std::uint8_t flag;
    if (!Read("has material", &flag)) return false;
    if (flag != 1) {
      *name = "Default";
      return true;
    }
    std::int64_t id;
    float f;
    if (!Read("material id", &id) || !ReadText("material name", name)) return false;
    for (int i = 0; i < 4; ++i)
      if (!Read("material colour", &f)) return false;
    if (!Read("has texture", &flag)) return false;
    std::string ignored;
    if (flag == 1 && !(ReadText("texture file name", &ignored) &&
                       ReadText("texture image path", &ignored) && Skip("texture scales", 16)))
      return false;
    return Read("opacity", &f);
  }

  static void Count(std::vector<std::pair<std::string, std::uint64_t>>& side,
                    std::unordered_map<std::string, std::size_t>& index, std::string&& name) {
    // The index gives each name its slot in `side`, which keeps first-seen order: A, B, A gives A
    // 2 and B 1. try_emplace copies the name as its key, so it can still be moved into `side`
    // afterwards.
    auto [it, inserted] = index.try_emplace(name, side.size());
    if (inserted) side.emplace_back(std::move(name), 0);
    ++side[it->second].second;
  }

  void WalkNode(SceneNode& node, int depth) {
    // The top node has depth 0, so depths 0 to 999 are read; the limit bounds the recursion and
    // with it the stack.
    if (depth >= kMaxDepth) {
      Fail(file_.Position(), "node name", "nodes nested deeper than 1000 levels");
      return;
    }
    if (!ReadText("node name", &node.name)) return;
    if (!ReadCount("face count", scene_file::kMinFaceSize, &node.face_count)) return;
    std::unordered_map<std::string, std::size_t> front, back;
    for (std::int32_t i = 0; i < node.face_count; ++i) {
      std::string front_name, back_name;
      std::int32_t vertices, triangles;
      // The chain runs in file order and stops at the first failure. Both counts come before the
      // records, so 3 vertices and 1 triangle skip 240 and then 24 bytes; a count of zero or less
      // skips nothing.
      if (!ReadMaterial(&front_name) || !ReadMaterial(&back_name) ||
          !ReadCount("vertex count", scene_file::kVertexRecordSize, &vertices) ||
          !ReadCount("triangle count", scene_file::kTriangleRecordSize, &triangles) ||
          !Skip("vertex records", vertices > 0 ? 80ull * vertices : 0) ||
          !Skip("triangle records", triangles > 0 ? 24ull * triangles : 0))
        return;
      // Tallied only after the whole face was passed, so on a truncated file faces_read, the
      // totals and the material counts describe the same faces.
      Count(node.front, front, std::move(front_name));
      Count(node.back, back, std::move(back_name));
      ++node.faces_read;
      node.vertices += vertices > 0 ? vertices : 0;
      node.triangles += triangles > 0 ? triangles : 0;
    }
    if (!ReadCount("group count", scene_file::kMinGroupEntrySize, &node.group_count)) return;
    for (std::int32_t i = 0; i < node.group_count; ++i) {
      SceneEntry& entry = node.entries.emplace_back();
      entry.group = true;
      Matrix16 m;
      if (!ReadMatrix("group transform", &m)) return;
      entry.transform = m;
      WalkNode(entry.node.emplace_back(), depth + 1);
      // WalkNode returns nothing, so a failure further down shows only in dump_.error.
      if (dump_.error) return;
    }
    if (!ReadCount("instance count", scene_file::kMinInstanceEntrySize, &node.instance_count))
      return;
    for (std::int32_t i = 0; i < node.instance_count; ++i) {
      SceneEntry& entry = node.entries.emplace_back();
      std::uint8_t flag;
      if (!Read("instance skipped", &flag)) return;
      entry.skipped = flag == 1;
      if (entry.skipped) continue;
      if (!Read("instance has transform", &flag)) return;
      if (flag == 1) {
        Matrix16 m;
        if (!ReadMatrix("instance transform", &m)) return;
        entry.transform = m;
      }
      WalkNode(entry.node.emplace_back(), depth + 1);
      if (dump_.error) return;
    }
    // Reached only when the node and its whole subtree were read; a failure leaves this unset for
    // the node and its ancestors.
    node.complete = true;
  }

  SceneDump& dump_;
};

}  // namespace

FileKind DetectFileKind(const std::u16string& path) {
  CDataFile file;
  std::uint32_t first = 0, second = 0;
  // Eight bytes are needed, so a shorter file is unknown even if it begins with the index stamp.
  if (!file.Open(path, CDataFile::Mode::kRead) || !file.Read(&first) || !file.Read(&second))
    return FileKind::kUnknown;
  if (first == kIndexStamp) return FileKind::kIndex;
  if (second == scene_file::kFormatStamp) return FileKind::kScene;
  return FileKind::kUnknown;
}

SceneDump ParseSceneFile(const std::u16string& path) {
  SceneDump dump;
  SceneWalker(dump).Walk(path);
  return dump;
}

}  // namespace tavrin::tool
