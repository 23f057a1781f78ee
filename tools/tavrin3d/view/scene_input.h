// SPDX-License-Identifier: MIT
// A scene file as `preview` and `export` see it: the tree the library's reader builds
// (the one a host gets) and, beside it, the material records the reader drops, found by
// name. The tree names each face side's material; the records give its colour, opacity
// and texture.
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

struct SceneInput {
  CSceneNode root;
  // The first material block of each name in the file. Within one conversion a name
  // stands for one material; a side without material ("Default") has no entry unless a
  // material is really named so.
  std::unordered_map<std::u16string, CMaterialRecord> materials;
  // Per face block that holds faces (a node with "Front" and "Back" containers), in file
  // order, which is the order of those nodes in a depth-first walk of the tree: each
  // face's side names. The tree keeps the sides apart; these pair them up again.
  std::vector<std::vector<FaceSides>> face_blocks;
  std::vector<std::u16string> side_names;
  std::u16string folder;  // the scene file's folder, where "Texture/" is looked for
  // Set when reading stopped early: the tree holds what came before (byte offset, field).
  std::string damage;
};

// False (with the reason in `error`) when the file cannot be opened or its header is cut
// or rejected; damage further on is reported in `damage`.
bool LoadSceneInput(const std::u16string& path, SceneInput* input, std::string* error);

// Every material block of the file and the side names of every face, walked as the reader
// walks it; stops at the first field that cannot be read and keeps what it found.
void ReadSceneMaterials(const std::u16string& path, SceneInput* input);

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
