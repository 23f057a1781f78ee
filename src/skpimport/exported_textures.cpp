// SPDX-License-Identifier: MIT
#include "skpimport/exported_textures.h"

namespace tavrin::skpimport {

const std::u16string* ExportedTextures::ForTexture(std::uint64_t texture) const {
  const auto found = by_texture_.find(texture);
  return found == by_texture_.end() ? nullptr : &found->second;
}

const std::u16string* ExportedTextures::ForBytes(const model::SharedBytes& bytes) const {
  // Add does not index empty bytes, so they match no image here either, whatever address they
  // report.
  if (bytes.empty()) return nullptr;
  const auto found = by_image_.find(bytes.data());
  return found == by_image_.end() ? nullptr : &found->second.second;
}

void ExportedTextures::Add(std::uint64_t texture, const model::SharedBytes& bytes,
                           const std::u16string& path) {
  // Neither emplace overwrites: a texture or image noted twice keeps its first path, and the
  // lookups go on returning that one.
  by_texture_.emplace(texture, path);
  if (!bytes.empty()) by_image_.emplace(bytes.data(), std::pair{bytes, path});
}

}  // namespace tavrin::skpimport
