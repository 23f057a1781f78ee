// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/view/face_sides.h"

#include <unordered_map>

namespace tavrin::tool::view {
namespace {

// One container's material nodes by name, and how many parts of each are taken so far.
class PartCursor {
 public:
  // Keeps a reference to the container, which must outlive the cursor. If two children share a
  // name, try_emplace keeps the first; parts under the second are never handed out, so AllTaken
  // then reports false.
  explicit PartCursor(const CSceneNode& container) : container_(container) {
    for (std::size_t i = 0; i < container.Children.size(); ++i)
      index_.try_emplace(container.Children[i].Name, i);
    taken_.assign(container.Children.size(), 0);
  }

  // The next part of material `name`: its child's index, or false when there is none.
  bool Next(const std::u16string& name, std::size_t* child, const CMeshPart** part) {
    // Each success uses up one part, so calls must follow the faces' file order. On failure the
    // outputs are left untouched.
    const auto it = index_.find(name);
    if (it == index_.end()) return false;
    const CSceneNode& node = container_.Children[it->second];
    std::size_t& taken = taken_[it->second];
    if (taken >= node.Meshes.size()) return false;
    *child = it->second;
    *part = &node.Meshes[taken++];
    return true;
  }

  // Catches a container that holds more parts than the block has faces; Next catches the opposite.
  bool AllTaken() const {
    for (std::size_t i = 0; i < taken_.size(); ++i)
      if (taken_[i] != container_.Children[i].Meshes.size()) return false;
    return true;
  }

 private:
  const CSceneNode& container_;
  std::unordered_map<std::u16string, std::size_t> index_;
  std::vector<std::size_t> taken_;
};

// The result when nothing can be paired: all front parts in `front_same`, the other lists empty
// but still one per child.
void Unpaired(const CSceneNode& front, const CSceneNode& back, SplitSides* out) {
  out->front_same.assign(front.Children.size(), {});
  out->front_alone.assign(front.Children.size(), {});
  out->back_alone.assign(back.Children.size(), {});
  for (std::size_t i = 0; i < front.Children.size(); ++i) {
    for (const CMeshPart& part : front.Children[i].Meshes) out->front_same[i].push_back(&part);
  }
}

}  // namespace

bool SplitSides::AnyBackAlone() const {
  for (const auto& parts : back_alone)
    if (!parts.empty()) return true;
  return false;
}

bool SplitFaceSides(const CSceneNode& front, const CSceneNode& back,
                    const std::vector<FaceSides>* block, const std::vector<std::u16string>& names,
                    SplitSides* out) {
  // Filled in first, so each early return below leaves `out` complete. The pairing is built in
  // `split` and replaces it only once everything fits. The lists point into `front` and `back`, so
  // they are valid only as long as those nodes are.
  Unpaired(front, back, out);
  if (!block) return false;
  SplitSides split;
  split.front_same.assign(front.Children.size(), {});
  split.front_alone.assign(front.Children.size(), {});
  split.back_alone.assign(back.Children.size(), {});
  PartCursor fronts(front), backs(back);
  for (const FaceSides& face : *block) {
    if (face.front >= names.size() || face.back >= names.size()) return false;
    std::size_t f = 0, b = 0;
    const CMeshPart *front_part = nullptr, *back_part = nullptr;
    // Both cursors advance once per face, which keeps the n-th face's two parts together.
    if (!fronts.Next(names[face.front], &f, &front_part) ||
        !backs.Next(names[face.back], &b, &back_part))
      return false;
    // Within a scene file a name stands for one material: the same name is the same look.
    if (face.front == face.back) {
      // The back part is taken but not listed, as the front part stands for both sides. With names
      // {Red, Blue} and faces (0,0), (0,1), Red's first front part lands here; its second goes to
      // `front_alone` and Blue's back part to `back_alone`.
      split.front_same[f].push_back(front_part);
    } else {
      split.front_alone[f].push_back(front_part);
      split.back_alone[b].push_back(back_part);
    }
  }
  if (!fronts.AllTaken() || !backs.AllTaken()) return false;
  *out = std::move(split);
  return true;
}

// Returns the first matching child, as a pointer into `node.Children`.
const CSceneNode* SideContainer(const CSceneNode& node, Side side) {
  for (const CSceneNode& child : node.Children)
    if (SideOfContainer(child) == side) return &child;
  return nullptr;
}

}  // namespace tavrin::tool::view
