// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/gltf/gltf_materials.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "fileio/data_file.h"
#include "image/image.h"
#include "platform/text/utf.h"

namespace tavrin::tool::gltf {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTextureBytes = std::size_t{1} << 30;
// A side without material: light grey, matte; a back without material seen on its own
// is blue-grey, as SketchUp shows such backs.
constexpr double kDefaultColour[3] = {0.86, 0.86, 0.84};
constexpr double kDefaultBackColour[3] = {0.55, 0.62, 0.75};

// Colours in scene files are sRGB; glTF's colour factors are linear.
double Linear(double srgb) {
  if (!std::isfinite(srgb)) return 0.5;
  const double c = std::clamp(srgb, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::string UriEncode(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool ReadWholeFile(const std::u16string& path, std::string* bytes) {
  fileio::CDataFile file;
  if (!file.Open(path, fileio::CDataFile::Mode::kRead)) return false;
  const std::uint64_t size = file.GetSize();
  if (size == 0 || size > kMaxTextureBytes) return false;
  bytes->resize(static_cast<std::size_t>(size));
  return file.ReadBuffer(bytes->data(), static_cast<std::uint32_t>(size));
}

int MaterialTable::MaterialFor(const std::u16string& name, Look look) {
  const auto record = scene_.materials.find(name);
  const bool default_back = look == Look::kBack && record == scene_.materials.end();
  const auto key = std::make_tuple(name, look == Look::kBothSides, default_back);
  if (auto it = materials_.find(key); it != materials_.end()) return it->second;
  tinygltf::Material m;
  m.name = platform::ToUtf8(name);
  m.doubleSided = look == Look::kBothSides;
  auto& pbr = m.pbrMetallicRoughness;
  pbr.metallicFactor = 0;  // SketchUp's materials are matte colours, not metals
  pbr.roughnessFactor = 1;
  const double* fallback = default_back ? kDefaultBackColour : kDefaultColour;
  pbr.baseColorFactor = {Linear(fallback[0]), Linear(fallback[1]), Linear(fallback[2]), 1};
  if (record != scene_.materials.end()) {
    const CMaterialRecord& r = record->second;
    const double opacity = std::isfinite(r.Opacity) ? std::clamp<double>(r.Opacity, 0, 1) : 1;
    pbr.baseColorFactor = {Linear(r.Color[0]), Linear(r.Color[1]), Linear(r.Color[2]), opacity};
    if (opacity < 1) m.alphaMode = "BLEND";
    if (!r.Textures.empty()) {
      pbr.baseColorTexture.index = TextureFor(r.Textures[0], name);
      // The image gives the colour; the material's colour is its average.
      if (pbr.baseColorTexture.index >= 0) pbr.baseColorFactor = {1, 1, 1, opacity};
    }
  }
  model_.materials.push_back(std::move(m));
  const int index = static_cast<int>(model_.materials.size()) - 1;
  materials_.emplace(key, index);
  return index;
}

bool MaterialTable::Textured(int material) const {
  return material >= 0 &&
         model_.materials[material].pbrMetallicRoughness.baseColorTexture.index >= 0;
}

int MaterialTable::TextureFor(const CTextureRecord& record, const std::u16string& material) {
  const std::u16string path = view::FindTextureFile(record, scene_.folder);
  if (auto it = textures_.find(path); it != textures_.end()) return it->second;
  const int index = MakeTexture(path);
  if (index < 0) {
    warnings_.push_back("material \"" + platform::ToUtf8(material) + "\": texture \"" +
                        platform::ToUtf8(record.ImagePath) +
                        (path.empty() ? "\" not found" : "\" cannot be used") +
                        ", exported in the material's colour");
  }
  textures_.emplace(path, index);
  return index;
}

// The image's bytes as glTF takes them, and its file name with the matching extension.
bool MaterialTable::EncodeForGltf(const std::u16string& path, Image* image, std::string* name) {
  if (path.empty() || !ReadWholeFile(path, &image->bytes)) return false;
  const image::Format format = image::SniffFormat(image->bytes.data(), image->bytes.size());
  *name = fs::path(platform::PathToNative(path)).stem().string();
  if (format == image::Format::kJpeg) {
    image->mime_type = "image/jpeg";
    *name += ".jpg";
    return true;
  }
  // glTF takes PNG and JPEG only, and viewers ignore a PNG's colour profile and pixel
  // aspect (the validator warns about both): every other image, and every PNG, goes in
  // as a plain PNG of its pixels.
  image::Image pixels;
  std::string png;
  if (!image::DecodeImage(image->bytes.data(), image->bytes.size(), &pixels) ||
      !image::EncodeImage(pixels, image::Format::kPng, &png))
    return false;
  image->bytes = std::move(png);
  image->mime_type = "image/png";
  *name += ".png";
  return true;
}

int MaterialTable::MakeTexture(const std::u16string& path) {
  Image image;
  std::string name;
  if (!EncodeForGltf(path, &image, &name)) return -1;
  // Two images of one name from different folders keep apart.
  std::string unique = name;
  for (int n = 2; used_names_.count(unique) != 0; ++n)
    unique = fs::path(name).stem().string() + "_" + std::to_string(n) +
             fs::path(name).extension().string();
  used_names_.insert(unique);
  // Named after the .gltf, not the image: another model's export into the same folder
  // has images of the same names (texture0.png...) but not of the same .gltf.
  image.file_name =
      file_stem_ + "_" + std::to_string(images_.size()) + fs::path(name).extension().string();

  tinygltf::Image gltf_image;
  gltf_image.name = fs::path(unique).stem().string();
  if (binary_) {
    gltf_image.mimeType = image.mime_type;
    gltf_image.bufferView =
        AddBufferView(model_, buffer_, image.bytes.data(), image.bytes.size(), 0);
  } else {
    gltf_image.uri = UriEncode(image.file_name);
  }
  model_.images.push_back(std::move(gltf_image));
  images_.push_back(std::move(image));
  tinygltf::Texture texture;
  texture.source = static_cast<int>(model_.images.size()) - 1;
  texture.sampler = 0;
  model_.textures.push_back(texture);
  return static_cast<int>(model_.textures.size()) - 1;
}

}  // namespace tavrin::tool::gltf
