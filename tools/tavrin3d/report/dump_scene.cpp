// SPDX-License-Identifier: MIT
// `tavrin3d dump` of a scene file: the library's parser walks it, this visitor keeps
// counts and names, so the dump stops where and why the host's reader stops.
#include <unordered_map>

#include "fileio/data_file.h"
#include "fileio/scene_parser.h"
#include "platform/text/utf.h"
#include "scene/index_file.h"
#include "tools/tavrin3d/report/dump_model.h"

namespace tavrin::tool {
namespace {

Matrix16 RowMajor(const platform::Matrix3d& m) { return m.RowMajor(); }

// Keeps the nodes down to `levels` below the top; a node on the last level keeps no
// entries, and the nodes below it are only counted on it.
class SceneCounter : public fileio::SceneVisitor {
 public:
  SceneCounter(SceneDump& dump, int levels) : dump_(dump), levels_(levels) {}

  void Header(const fileio::ParsedHeader& header, bool accepted) override {
    dump_.version = header.version;
    dump_.stamp = header.stamp;
    dump_.base_point = header.base_point;
    dump_.node_count = header.node_count;
    if (header.model_name) dump_.model_name = platform::ToUtf8(*header.model_name);
    if (header.root_transform) dump_.root_transform = RowMajor(*header.root_transform);
    if (accepted) next_ = &dump_.top.emplace_back();
  }

  void BeginNode(std::u16string&& name) override {
    if (!next_) {  // below the last level kept
      ++Counter()->nodes_not_kept;
      open_.push_back({&hidden_, open_.back().level + 1, Counter()});
      return;
    }
    next_->name = platform::ToUtf8(name);
    const int level = open_.empty() ? 0 : open_.back().level + 1;
    open_.push_back({next_, level, levels_ >= 0 && level >= levels_ ? next_ : nullptr});
  }

  void FaceCount(std::int32_t count) override {
    Open().face_count = count;
    front_.clear();
    back_.clear();
  }

  void Face(fileio::ParsedFace& face) override {
    if (open_.back().node == &hidden_) return;
    SceneNode& node = Open();
    Count(node.front, front_, platform::ToUtf8(face.front_material));
    Count(node.back, back_, platform::ToUtf8(face.back_material));
    ++node.faces_read;
    node.vertices += face.front_vertices.size();
    node.triangles += face.front_triangles.size();
  }

  void GroupCount(std::int32_t count) override { Open().group_count = count; }

  void Group(const platform::Matrix3d& transform) override {
    SceneEntry* entry = NewEntry();
    if (!entry) return;
    entry->group = true;
    entry->transform = RowMajor(transform);
    next_ = &entry->node.emplace_back();
  }

  void InstanceCount(std::int32_t count) override { Open().instance_count = count; }

  void SkippedInstance() override {
    if (SceneEntry* entry = NewEntry()) entry->skipped = true;
  }

  void Instance(const platform::Matrix3d* transform) override {
    SceneEntry* entry = NewEntry();
    if (!entry) return;
    if (transform) entry->transform = RowMajor(*transform);
    next_ = &entry->node.emplace_back();
  }

  void EndNode() override {
    Open().complete = true;
    open_.pop_back();
  }

 private:
  struct OpenNode {
    SceneNode* node;
    int level;
    SceneNode* counter;  // where the nodes below are counted; null while they are kept
  };

  SceneNode& Open() { return *open_.back().node; }
  SceneNode* Counter() { return open_.back().counter; }

  // A new entry of the open node, or null when its entries are not kept (`next_` is then
  // null too, so the entry's node is only counted).
  SceneEntry* NewEntry() {
    next_ = nullptr;
    return Counter() ? nullptr : &Open().entries.emplace_back();
  }

  static void Count(std::vector<std::pair<std::string, std::uint64_t>>& side,
                    std::unordered_map<std::string, std::size_t>& index, std::string&& name) {
    auto [it, inserted] = index.try_emplace(name, side.size());
    if (inserted) side.emplace_back(std::move(name), 0);
    ++side[it->second].second;
  }

  SceneDump& dump_;
  const int levels_;
  SceneNode* next_ = nullptr;
  // The nodes begun and not ended, innermost last; each sits in the last entry of the one
  // before, whose entry list grows no more until it ends.
  std::vector<OpenNode> open_;
  SceneNode hidden_;  // stands for every node that is only counted
  std::unordered_map<std::string, std::size_t> front_, back_;
};

}  // namespace

FileKind DetectFileKind(const std::u16string& path) {
  fileio::CDataFile file;
  std::uint32_t first = 0, second = 0;
  if (!file.Open(path, fileio::CDataFile::Mode::kRead) || !file.Read(&first) || !file.Read(&second))
    return FileKind::kUnknown;
  if (first == scene::kIndexStamp) return FileKind::kIndex;
  if (second == fileio::kFormatStamp) return FileKind::kScene;
  return FileKind::kUnknown;
}

SceneDump ParseSceneFile(const std::u16string& path, int levels) {
  SceneDump dump;
  SceneCounter counter(dump, levels);
  fileio::SceneParser parser;
  parser.RequireWholeFile(true);
  parser.Parse(path, counter);
  dump.size = parser.FileSize();
  dump.error = parser.Failure();
  return dump;
}

}  // namespace tavrin::tool
