// SPDX-License-Identifier: MIT
// A scene file as `preview` and `export` see it: the tree the library's reader builds
// (the one a host gets), streamed, and beside it the material records the reader drops,
// found by name. The tree names each face side's material; the records give its colour,
// opacity and texture.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/scene_records.h"
#include "platform/geometry/matrix3d.h"

namespace tavrin::tool::view {

// The material names of one face's two sides, as numbers into SceneInput::side_names.
struct FaceSides {
  std::uint32_t front = 0, back = 0;
};

// What a walk of a scene file gathers beside the tree it hands over.
struct SceneInput {
  // The first material block of each name, known before the faces that use it. Within one
  // conversion a name stands for one material; a side without material ("Default") has no
  // entry unless a material is really named so.
  std::unordered_map<std::u16string, CMaterialRecord> materials;
  // Every side name met, numbered in order of first appearance (FaceSides refers to them).
  std::vector<std::u16string> side_names;
  std::u16string folder;  // the scene file's folder, where "Texture/" is looked for
};

// The tree the library's reader builds (the one a host gets), handed over node by node in
// its depth-first order while the file is read, so that only one node's faces are held.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // A node of the tree begins: its name, whether it is a container and, for a transform
  // node, its property; neither children nor meshes. What it holds follows, then Close.
  virtual void Open(const CSceneNode& node) = 0;
  // The open node's first two children, its "Front" and "Back" containers, as the reader
  // makes them (a material node per name holding the face sides), with the side names of
  // its faces in file order, which pair the two sides of each face up again.
  virtual void Faces(const CSceneNode& front, const CSceneNode& back,
                     const std::vector<FaceSides>& block) = 0;
  virtual void Close() = 0;
};

// Walks the scene file at `path` once, handing its tree to `visitor` and filling `input`.
// False, with the reason in `error`, when the file cannot be opened or does not read whole:
// its header, any record, bytes after the top node or fewer nodes than its header counts.
// The visitor may have seen part of the tree then.
bool StreamSceneFile(const std::u16string& path, SceneInput* input, TreeVisitor& visitor,
                     std::string* error);

// The transform a node of the tree carries (a "Transform16" property of 128 bytes, row
// by row); false for every other node.
bool NodeTransform(const CSceneNode& node, platform::Matrix3d* m);

enum class Side { kNone, kFront, kBack };
// Which side container ("Front" or "Back", made by the reader) a node is, if any.
Side SideOfContainer(const CSceneNode& node);

// Where the texture image of a material is: its recorded path when that file exists,
// else the file of the same name in the "Texture" folder beside the scene file (a scene
// file moved with its folder). Empty when neither exists.
std::u16string FindTextureFile(const CTextureRecord& texture, const std::u16string& folder);

}  // namespace tavrin::tool::view
