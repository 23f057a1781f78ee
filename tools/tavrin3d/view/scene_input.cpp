// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/view/scene_input.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileio/data_file.h"
#include "fileio/scene_parser.h"
#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_tree.h"

namespace tavrin::tool::view {
namespace {

// Shapes the walk's events into the reader's tree, handing each node over as it begins
// and its faces once their block is read. Every node record opens one node; what the
// reader places around it (the root and its transform node, a group's or an instance's
// transform node, the "ChildNode" container of a node's groups) opens and closes around it.
class TreeStream : public fileio::SceneVisitor {
 public:
  TreeStream(const fileio::SceneParser& parser, SceneInput* input, TreeVisitor& visitor)
      : parser_(parser), input_(input), visitor_(visitor) {}

  void Header(const fileio::ParsedHeader& header, bool accepted) override {
    if (!accepted) return;
    const std::uint64_t size = parser_.FileSize();
    budget_ = std::max(size * scene::kMaxTreeBytesPerFileByte, scene::kMinTreeBudget);
    CSceneNode root;
    root.Name = *header.model_name;
    root.IsContainer = 1;
    visitor_.Open(root);
    OpenPlaced(*header.root_transform);
    CSceneNode marker;
    marker.Name = scene::kComponentRootName;
    marker.IsContainer = 1;
    visitor_.Open(marker);
    visitor_.Close();
    closes_after_next_ = 2;  // the top node's transform node and the root
  }

  void BeginNode(std::u16string&& name) override {
    CSceneNode node;
    node.Name = std::move(name);
    visitor_.Open(node);
    open_.push_back({closes_after_next_, false});
    closes_after_next_ = 0;
  }

  void Material(const std::u16string& name, const CMaterialRecord& material) override {
    if (input_->materials.find(name) != input_->materials.end()) return;
    CMaterialRecord& kept = input_->materials[name];
    kept = material;
    kept.Name = name;
  }

  void FaceCount(std::int32_t count) override {
    face_count_ = count;
    front_.Reset(scene::kFrontName);
    back_.Reset(scene::kBackName);
    block_.clear();
    used_ = 0;
  }

  void Face(fileio::ParsedFace& face) override {
    // What the reader's tree would charge for it, so that a block of many empty faces
    // stops as it would there.
    used_ += 2 * (sizeof(CMeshPart) + sizeof(CSceneNode)) +
             sizeof(CMeshVertex) * (face.front_vertices.size() + face.back_vertices.size()) +
             sizeof(CMeshTriangle) * (face.front_triangles.size() + face.back_triangles.size());
    block_.push_back({NameId(face.front_material), NameId(face.back_material)});
    front_.Add(face.front_material, scene::MakeSidePart(std::move(face.front_vertices),
                                                        std::move(face.front_triangles)));
    back_.Add(face.back_material,
              scene::MakeSidePart(std::move(face.back_vertices), std::move(face.back_triangles)));
  }

  // As the reader does: a block with a count other than 0 gets its containers.
  void FacesEnd() override {
    if (face_count_ == 0) return;
    const CSceneNode front = front_.Take(), back = back_.Take();
    visitor_.Faces(front, back, block_);
  }

  void GroupCount(std::int32_t count) override {
    if (count <= 0) return;
    CSceneNode container;
    container.Name = scene::kGroupContainerName;
    container.IsContainer = 1;
    visitor_.Open(container);
    open_.back().groups_open = true;
  }

  void Group(const platform::Matrix3d& transform) override { OpenPlaced(transform); }

  void InstanceCount(std::int32_t /*count*/) override {
    if (!open_.back().groups_open) return;
    visitor_.Close();
    open_.back().groups_open = false;
  }

  void Instance(const platform::Matrix3d* transform) override {
    if (transform) OpenPlaced(*transform);
  }

  void EndNode() override {
    visitor_.Close();
    for (int i = 0; i < open_.back().closes_after; ++i) visitor_.Close();
    open_.pop_back();
  }

  bool Stopped() const override { return used_ > budget_; }
  std::string StopReason() const override {
    return "one node's faces would take more than " +
           std::to_string(scene::kMaxTreeBytesPerFileByte) + " times the file's size";
  }

 private:
  // A transform node, made as the reader makes it (with its two fresh GUIDs, in the same
  // order), around the node record that follows.
  void OpenPlaced(const platform::Matrix3d& transform) {
    CSceneNode placed;
    scene::MakeTransformNode(placed, transform);
    visitor_.Open(placed);
    closes_after_next_ = 1;
  }

  std::uint32_t NameId(const std::u16string& name) {
    const auto [it, inserted] =
        ids_.try_emplace(name, static_cast<std::uint32_t>(input_->side_names.size()));
    if (inserted) input_->side_names.push_back(name);
    return it->second;
  }

  struct OpenRecord {
    int closes_after;  // the nodes placed around it, closed with it
    bool groups_open;  // its "ChildNode" container
  };

  const fileio::SceneParser& parser_;
  SceneInput* input_;
  TreeVisitor& visitor_;
  std::vector<OpenRecord> open_;
  int closes_after_next_ = 0;
  std::int32_t face_count_ = 0;
  scene::SideGroups front_{scene::kFrontName}, back_{scene::kBackName};
  std::vector<FaceSides> block_;
  std::unordered_map<std::u16string, std::uint32_t> ids_;
  std::uint64_t used_ = 0, budget_ = ~std::uint64_t{0};
};

bool IsFile(const std::u16string& path) {
  // With an error_code, a failed lookup makes is_regular_file return false rather than throw.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathToNative(path), ec);
}

}  // namespace

bool StreamSceneFile(const std::u16string& path, SceneInput* input, TreeVisitor& visitor,
                     std::string* error) {
  const std::filesystem::path native(platform::PathToNative(path));
  input->folder = platform::PathFromNative(native.parent_path().string());
  if (input->folder.empty()) input->folder = u".";
  fileio::SceneParser parser;
  parser.RequireWholeFile(true);
  TreeStream stream(parser, input, visitor);
  const bool accepted = parser.Parse(path, stream);
  if (!parser.Failure()) return true;
  *error = (accepted ? "damaged: " : "not a readable scene file: ") +
           fileio::FailureText(*parser.Failure());
  return false;
}

bool NodeTransform(const CSceneNode& node, platform::Matrix3d* m) {
  const CNodeProperty& p = node.Property;
  if (p.TypeCode != 100 || p.Values.size() != 1 || p.Values[0].size() != 128) return false;
  double values[16];
  std::memcpy(values, p.Values[0].data(), sizeof(values));
  *m = platform::Matrix3d::FromRowMajor(values);
  return true;
}

Side SideOfContainer(const CSceneNode& node) {
  // The name alone is not enough: a node called "Front" that is no container gives kNone.
  if (node.IsContainer != 1) return Side::kNone;
  if (node.Name == u"Front") return Side::kFront;
  if (node.Name == u"Back") return Side::kBack;
  return Side::kNone;
}

std::u16string FindTextureFile(const CTextureRecord& texture, const std::u16string& folder) {
  if (IsFile(texture.ImagePath)) return texture.ImagePath;
  // Only the last part of the recorded name counts, so the name cannot lead elsewhere.
  const std::filesystem::path name =
      std::filesystem::path(platform::PathToNative(texture.FileName)).filename();
  // filename() gives "" for "maps/" and ".." for "maps/..", neither of which names a file.
  if (name.empty() || name == "." || name == "..") return {};
  // With folder "." and recorded name "maps/wood.png" this is "./Texture/wood.png".
  const std::u16string beside = folder + u"/Texture/" + platform::PathFromNative(name.string());
  return IsFile(beside) ? beside : std::u16string();
}

}  // namespace tavrin::tool::view
