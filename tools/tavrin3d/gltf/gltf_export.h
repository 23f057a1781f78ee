// SPDX-License-Identifier: MIT
// A scene file's tree as glTF 2.0, written with tinygltf. The glTF nodes follow the tree: each
// node keeps its name and, for a transform node, its matrix; one root node above them
// turns inches into metres and Z up into glTF's Y up. Each material node under "Front"
// holds one mesh made of its face sides: a face whose back has the same material is one
// double-sided surface; a face whose back differs is a single-sided front there and a
// single-sided back, turned round, under a "Back" node in its own material. Meshes whose
// bytes are equal (a definition placed many times is stored once per placement in a
// scene file) are written once and shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/cancellation.h"
#include "tools/tavrin3d/view/scene_input.h"

namespace tavrin::tool::gltf {

struct ExportReport {
  std::string error;  // why nothing (complete) was written
  std::vector<std::string> warnings;
  std::uint64_t nodes = 0, meshes = 0, placements = 0, materials = 0, textures = 0;
  std::uint64_t triangles = 0;  // as placed: each mesh counted once per node using it
};

struct ExportOptions {
  // Replace files beside a .gltf that its export would write but that the .gltf it
  // replaces does not name (another export's, or the user's); without it they are refused.
  bool force = false;
  // Raised, the walk stops building and nothing is written.
  platform::Cancellation cancel;
};

// Reads the scene file at `scene_path` node by node and writes it to `out`: ending in
// ".glb" (any case) a binary file with the textures embedded; otherwise a ".gltf" JSON file
// with its buffer beside it (same name, ".bin" or, when the .gltf it replaces names that,
// ".1.bin") and its texture images beside it, named after it (NAME_0.png, NAME_1.jpg...).
// A scene file that does not read whole writes nothing; a failure leaves an earlier export
// whole. A failure to write names `out` first.
bool ExportSceneFile(const std::u16string& scene_path, const std::u16string& out,
                     const ExportOptions& options, ExportReport* report);

}  // namespace tavrin::tool::gltf
