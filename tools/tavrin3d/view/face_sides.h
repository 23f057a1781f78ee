// SPDX-License-Identifier: MIT
// The two sides of each face of one node, paired up again. The tree groups a node's face
// sides by material, front and back apart ("Front" and "Back", each material's parts in
// file order); with the side names of the node's faces in file order (the face block that
// TreeVisitor::Faces hands over) the n-th face's two parts are found again.
#pragma once

#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "tools/tavrin3d/view/scene_input.h"

namespace tavrin::tool::view {

// A node's face sides by whether the face's back shows the same material as its front.
// The lists run parallel to the containers' children (their material nodes).
struct SplitSides {
  // Per child of "Front": parts whose face has the same material behind (one surface
  // seen from both sides), and parts whose back differs.
  std::vector<std::vector<const CMeshPart*>> front_same, front_alone;
  // Per child of "Back": the back parts of faces whose back differs from their front.
  std::vector<std::vector<const CMeshPart*>> back_alone;
  bool AnyBackAlone() const;
};

// The sides of the node whose containers are `front` and `back`, with `block` the side
// names of its faces. A block that does not fit the containers (a damaged or changed
// file) pairs nothing: every front part counts as the same on both sides, `back_alone`
// stays empty, and the result is false.
bool SplitFaceSides(const CSceneNode& front, const CSceneNode& back,
                    const std::vector<FaceSides>* block, const std::vector<std::u16string>& names,
                    SplitSides* out);

// The node's "Front" and "Back" containers, or null.
const CSceneNode* SideContainer(const CSceneNode& node, Side side);

}  // namespace tavrin::tool::view
