// SPDX-License-Identifier: MIT
// `tavrin3d dump` of an index file: the library's reader builds the tree, this file keeps
// its structure and counts.
#include <cstring>

#include "platform/text/utf.h"
#include "scene/index_file.h"
#include "scene/scene_tree.h"
#include "tools/tavrin3d/report/dump_model.h"

namespace tavrin::tool {
namespace {

IndexProperty Summarize(const CNodeProperty& p) {
  IndexProperty out;
  out.id = platform::ToUtf8(scene::GuidToString(p.Id));
  out.name = platform::ToUtf8(p.Name);
  out.type_name = platform::ToUtf8(p.TypeName);
  out.type_code = p.TypeCode;
  for (const auto& value : p.Values) out.value_sizes.push_back(value.size());
  if (p.Values.size() == 1 && p.Values[0].size() == sizeof(Matrix16) &&
      p.TypeName == scene::kTransformTypeName) {
    Matrix16 m;
    std::memcpy(m.data(), p.Values[0].data(), sizeof m);
    out.transform = m;
  }
  for (const CNodeProperty& child : p.Children) out.children.push_back(Summarize(child));
  return out;
}

IndexNode Summarize(const CSceneNode& node) {
  IndexNode out;
  out.name = platform::ToUtf8(node.Name);
  out.is_container = node.IsContainer != 0;
  out.attributes = node.Attributes;
  out.raw_records = node.RawRecords.size();
  out.meshes = node.Meshes.size();
  for (const CMeshPart& part : node.Meshes) {
    out.vertex_blocks += part.VertexBlocks.size();
    for (const auto& block : part.VertexBlocks) out.vertices += block.size();
    out.triangle_blocks += part.TriangleBlocks.size();
    for (const auto& block : part.TriangleBlocks) out.triangles += block.size();
  }
  out.property = Summarize(node.Property);
  for (const CSceneNode& child : node.Children) out.children.push_back(Summarize(child));
  return out;
}

// Keeps the summaries of the nodes down to `levels` below the root as the reader hands
// them over; deeper ones are counted on the last level kept.
class IndexSummarizer : public scene::IndexNodeVisitor {
 public:
  IndexSummarizer(IndexDump& dump, int levels) : dump_(dump), levels_(levels) {}

  void Node(const CSceneNode& node, int depth) override {
    const auto level = static_cast<std::size_t>(depth);
    if (levels_ >= 0 && depth > levels_) {
      ++path_[static_cast<std::size_t>(levels_)]->nodes_not_kept;
      return;
    }
    // Only the last node of each level grows: pointers to earlier ones are gone by then.
    path_.resize(level);
    IndexNode& kept =
        level == 0 ? dump_.root.emplace_back() : path_.back()->children.emplace_back();
    kept = Summarize(node);
    path_.push_back(&kept);
  }

 private:
  IndexDump& dump_;
  const int levels_;
  std::vector<IndexNode*> path_;  // the nodes kept from the root to the last one
};

}  // namespace

IndexDump ParseIndexFile(const std::u16string& path, int levels) {
  IndexDump dump;
  IndexSummarizer summarizer(dump, levels);
  scene::IndexFileReader reader;
  reader.Read(path, summarizer);
  dump.size = reader.FileSize();
  dump.stamp = reader.Stamp();
  dump.version = reader.Version();
  dump.error = reader.Failure();
  return dump;
}

}  // namespace tavrin::tool
