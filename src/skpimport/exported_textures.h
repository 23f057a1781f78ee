// SPDX-License-Identifier: MIT
// The images a conversion has exported, by texture and by image. Materials whose textures
// hold one image (the loader shares one image's bytes among the materials that name the
// same file) share one exported file; images that are not that one object get files of
// their own, even when the model names them alike. Telling images apart by the object
// costs nothing per texture and never takes one image for another.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "slapi/texture_bytes.h"

namespace tavrin::skpimport {

class ExportedTextures {
 public:
  // The image path exported for the texture of that handle, or null.
  const std::u16string* ForTexture(std::uint64_t texture) const;
  // The image path of an export of these very bytes (the same shared object), or null.
  const std::u16string* ForBytes(const model::SharedBytes& bytes) const;
  // Notes that the texture's image is at `path`; `bytes`, when not empty, are what was
  // written there.
  void Add(std::uint64_t texture, const model::SharedBytes& bytes, const std::u16string& path);

 private:
  std::unordered_map<std::uint64_t, std::u16string> by_texture_;
  // Keyed by the bytes' address, which the held bytes keep from being reused.
  std::unordered_map<const char*, std::pair<model::SharedBytes, std::u16string>> by_image_;
};

}  // namespace tavrin::skpimport
