// SPDX-License-Identifier: MIT
#include "scene/scene_file_reader.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/scene_tree.h"

namespace tavrin::scene {

void SideGroups::Reset(const char16_t* name) {
  container_ = CSceneNode{};
  container_.Name = name;
  container_.IsContainer = 1;
  index_.clear();
}

void SideGroups::Add(const std::u16string& material, CMeshPart&& part) {
  auto [it, inserted] = index_.try_emplace(material, container_.Children.size());
  if (inserted) {
    CSceneNode& child = container_.Children.emplace_back();
    child.Name = material;
    child.Meshes.push_back(std::move(part));
  } else {
    container_.Children[it->second].Meshes.push_back(std::move(part));
  }
}

// Growing by doubling leaves up to half of each mesh list unused; trimmed here, so the
// slack stays with the face block being read instead of adding up over the tree.
CSceneNode SideGroups::Take() {
  for (CSceneNode& child : container_.Children) child.Meshes.shrink_to_fit();
  return std::move(container_);
}

CMeshPart MakeSidePart(std::vector<CMeshVertex>&& vertices,
                       std::vector<CMeshTriangle>&& triangles) {
  CMeshPart part;
  part.VertexBlocks.push_back(std::move(vertices));
  part.TriangleBlocks.push_back(std::move(triangles));
  return part;
}

namespace {

// Builds the tree as the walk goes. `next_` is where the next NODE record lands: the top
// node, or the node a group's or an instance's transform node holds.
class TreeBuilder : public fileio::SceneVisitor {
 public:
  TreeBuilder(CSceneNode& root, const fileio::SceneParser& parser) : root_(root), parser_(parser) {}

  void Header(const fileio::ParsedHeader& header, bool accepted) override {
    if (header.model_name) root_.Name = *header.model_name;
    if (!accepted) return;
    const std::uint64_t size = parser_.FileSize();
    budget_ = size > (kMinTreeBudget / kMaxTreeBytesPerFileByte) ? size * kMaxTreeBytesPerFileByte
                                                                 : kMinTreeBudget;
    root_.IsContainer = 1;
    CSceneNode& placed = root_.Children.emplace_back();
    MakeTransformNode(placed, *header.root_transform);
    placed.Children.reserve(2);
    CSceneNode& marker = placed.Children.emplace_back();
    marker.Name = kComponentRootName;
    marker.IsContainer = 1;
    next_ = &placed.Children.emplace_back();
  }

  void BeginNode(std::u16string&& name) override {
    Charge(Text(name));
    next_->Name = std::move(name);
    open_.push_back({next_, 0});
  }

  void FaceCount(std::int32_t count) override {
    face_count_ = count;
    front_.Reset(kFrontName);
    back_.Reset(kBackName);
  }

  void Face(fileio::ParsedFace& face) override {
    // Each side: a mesh part with its two block lists and their blocks, and a material
    // node the first time a name is met.
    Charge(2 * (sizeof(CMeshPart) + 2 * kAllocation + sizeof(CSceneNode) / 4) +
           Items(face.front_vertices) + Items(face.back_vertices) + Items(face.front_triangles) +
           Items(face.back_triangles) + Text(face.front_material) + Text(face.back_material));
    front_.Add(face.front_material,
               MakeSidePart(std::move(face.front_vertices), std::move(face.front_triangles)));
    back_.Add(face.back_material,
              MakeSidePart(std::move(face.back_vertices), std::move(face.back_triangles)));
  }

  void FacesEnd() override {
    if (face_count_ == 0) return;
    CSceneNode& node = *open_.back().node;
    node.Children.push_back(front_.Take());
    node.Children.push_back(back_.Take());
  }

  void GroupCount(std::int32_t count) override {
    if (count <= 0) return;
    CSceneNode& container = open_.back().node->Children.emplace_back();
    container.Name = kGroupContainerName;
    container.IsContainer = 1;
    // Every group's place exists at once; a group that cannot be read stays an empty node.
    // (The parser keeps the group counts of a file within what its size can hold.)
    Charge(static_cast<std::uint64_t>(count) * sizeof(CSceneNode));
    container.Children.resize(static_cast<std::size_t>(count));
    open_.back().groups = &container;
  }

  void Group(const platform::Matrix3d& transform) override {
    Charge(kPlacedBytes);
    OpenNode& open = open_.back();
    CSceneNode& child = open.groups->Children[open.groups_read++];
    MakeTransformNode(child, transform);
    next_ = &child.Children.emplace_back();
  }

  void Instance(const platform::Matrix3d* transform) override {
    Charge(kPlacedBytes);
    CSceneNode& node = *open_.back().node;
    if (transform) {
      CSceneNode& placed = node.Children.emplace_back();
      MakeTransformNode(placed, *transform);
      next_ = &placed.Children.emplace_back();
    } else {
      next_ = &node.Children.emplace_back();
    }
  }

  void EndNode() override { open_.pop_back(); }

  bool Stopped() const override { return used_ > budget_; }
  std::string StopReason() const override {
    return "the tree would take more than " + std::to_string(kMaxTreeBytesPerFileByte) +
           " times the file's size";
  }

 private:
  // What the heap spends on one allocation beyond its bytes, about.
  static constexpr std::uint64_t kAllocation = 32;
  // A transform node (with its property record and values) and the node it holds.
  static constexpr std::uint64_t kPlacedBytes = 3 * sizeof(CSceneNode) + 256;

  template <typename T>
  static std::uint64_t Items(const std::vector<T>& list) {
    return list.size() * sizeof(T) + kAllocation;
  }
  static std::uint64_t Text(const std::u16string& text) {
    return text.size() * sizeof(char16_t) + kAllocation;
  }
  void Charge(std::uint64_t bytes) { used_ += bytes; }

  struct OpenNode {
    CSceneNode* node;
    std::size_t groups_read;
    CSceneNode* groups = nullptr;  // its "ChildNode" container
  };

  CSceneNode& root_;
  const fileio::SceneParser& parser_;
  std::uint64_t used_ = 0, budget_ = ~std::uint64_t{0};
  CSceneNode* next_ = nullptr;
  // The NODE records begun and not yet ended, innermost last. Each lies in the last
  // child list of the one before, which grows no more until it ends.
  std::vector<OpenNode> open_;
  std::int32_t face_count_ = 0;
  SideGroups front_{kFrontName}, back_{kBackName};
};

}  // namespace

bool CSceneFileReader::ReadSceneFile(const std::u16string& path, CSceneNode& root) {
  TreeBuilder builder(root, parser_);
  // Told as damage like every other reader's, though neither the tree nor the result
  // changes for it.
  parser_.RequireWholeFile(true);
  return parser_.Parse(path, builder);
}

std::string SceneFileDamage(const std::u16string& path) {
  fileio::SceneParser parser;
  fileio::SceneVisitor nothing;
  parser.RequireWholeFile(true);
  parser.Parse(path, nothing);
  return parser.Failure() ? fileio::FailureText(*parser.Failure()) : std::string();
}

std::string CSceneFileReader::FailureReason() const {
  if (!HasFailed()) return {};
  return parser_.Failure()->field + ": " + parser_.Failure()->reason;
}

}  // namespace tavrin::scene
