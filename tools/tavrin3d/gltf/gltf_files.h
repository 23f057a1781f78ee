// SPDX-License-Identifier: MIT
// The files of a .gltf export beside it: which of them are its own (those the .gltf it
// replaces names), and writing them so that the earlier export stays whole until the new
// .gltf takes its place in one step.
#pragma once

#include <tiny_gltf.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/tavrin3d/gltf/gltf_buffer.h"
#include "tools/tavrin3d/gltf/gltf_materials.h"

namespace tavrin::tool::gltf {

// Where an export writes: for a .gltf, its buffer under the one of its two names that the
// earlier .gltf does not use (so that the earlier export stays whole until the new .gltf
// replaces it in one step), and the earlier buffer, removed after.
struct ExportPaths {
  std::filesystem::path json, folder;
  std::string stem;  // what the buffer and the images are named after
  std::string bin_name, old_bin_name;
  std::set<std::string> own_uris;  // what the earlier .gltf names
};

ExportPaths GltfPaths(const std::u16string& out);

// Writes the images, the buffer and then the .gltf `out`; refuses (unless `force`) a file
// it would write over that the earlier .gltf does not name. On false `*failure` names
// `out` first, then the part that failed and why.
bool WriteGltf(tinygltf::Model& model, const std::vector<Image>& images, BufferFile& buffer,
               const ExportPaths& paths, const std::u16string& out, bool force,
               std::string* failure);

}  // namespace tavrin::tool::gltf
