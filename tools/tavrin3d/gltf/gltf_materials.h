// SPDX-License-Identifier: MIT
// The glTF materials, textures and images of an export, made from the scene file's
// material records by name, each once.
#pragma once

#include <tiny_gltf.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/tavrin3d/gltf/gltf_buffer.h"
#include "tools/tavrin3d/view/scene_input.h"

namespace tavrin::tool::gltf {

struct Image {  // a texture image as it goes into the file
  std::string bytes;
  std::string mime_type;
  std::string file_name;  // for a .gltf: its name beside the JSON file
};

// How a primitive's triangles are seen: one surface from both sides, or one side only (a
// face whose two sides differ is two single-sided surfaces).
enum class Look { kBothSides, kFront, kBack };

// The characters a URI may hold as they are; every other byte of the UTF-8 name is
// percent-encoded.
std::string UriEncode(const std::string& name);

// A whole file of at most 1 GiB; false when empty, larger or unreadable.
bool ReadWholeFile(const std::u16string& path, std::string* bytes);

class MaterialTable {
 public:
  // `binary`: images go into the buffer (.glb) instead of beside the file. `file_stem`:
  // the .gltf's name without its extension, which its image files are named after
  // (STEM_0.png, STEM_1.jpg, ...), so that two exports into one folder keep apart.
  MaterialTable(const view::SceneInput& scene, bool binary, std::string file_stem,
                tinygltf::Model& model, BufferFile& buffer, std::vector<std::string>& warnings)
      : scene_(scene),
        binary_(binary),
        file_stem_(std::move(file_stem)),
        model_(model),
        buffer_(buffer),
        warnings_(warnings) {}

  // The material of the side named `name` seen as `look`: double-sided for kBothSides.
  // A side without material record is light grey, blue-grey on a back seen alone.
  int MaterialFor(const std::u16string& name, Look look);
  bool Textured(int material) const;
  std::vector<Image>& images() { return images_; }

 private:
  int TextureFor(const CTextureRecord& record, const std::u16string& material);
  int MakeTexture(const std::u16string& path);
  bool EncodeForGltf(const std::u16string& path, Image* image, std::string* name);

  const view::SceneInput& scene_;
  const bool binary_;
  const std::string file_stem_;
  tinygltf::Model& model_;
  BufferFile& buffer_;
  std::vector<std::string>& warnings_;
  std::vector<Image> images_;
  // By name, double-sidedness and whether it is the stand-in of a back without material.
  std::map<std::tuple<std::u16string, bool, bool>, int> materials_;
  std::unordered_map<std::u16string, int> textures_;
  std::set<std::string> used_names_;
};

}  // namespace tavrin::tool::gltf
