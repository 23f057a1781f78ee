// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/view/scene_input.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileio/data_file.h"
#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "scene/scene_file_reader.h"

namespace tavrin::view {
namespace {

namespace sf = scene_file;

// Walks the NODE records for their material blocks only; vertices and triangles are
// skipped by seeking. Any failed read ends the walk.
class MaterialWalker {
 public:
  explicit MaterialWalker(std::unordered_map<std::u16string, CMaterialRecord>* materials)
      : materials_(materials) {}

  void Walk(const std::u16string& path) {
    std::uint32_t version, stamp, node_count;
    double base[3];
    std::u16string name;
    geom::Matrix3d root;
    if (!file_.Open(path, CDataFile::Mode::kRead) ||
        !sf::ReadAndCheckVersionAndStamp(file_, &version, &stamp) || !file_.Read(&base[0]) ||
        !file_.Read(&base[1]) || !file_.Read(&base[2]) || !file_.Read(&node_count) ||
        !file_.Read(&name) || !sf::ReadTransformBlock(file_, &root))
      return;
    Node(0);
  }

 private:
  bool Count(std::uint64_t min_entry_size, std::int32_t* count) {
    std::uint32_t raw;
    if (!file_.Read(&raw)) return false;
    *count = static_cast<std::int32_t>(raw);
    return *count <= 0 || static_cast<std::uint64_t>(*count) * min_entry_size <= file_.Remaining();
  }

  bool Skip(std::uint64_t bytes) {
    return bytes <= file_.Remaining() && file_.Seek(file_.Position() + bytes);
  }

  bool Material() {
    CMaterialRecord material;
    bool has_material = false;
    if (!sf::ReadMaterialBlock(file_, &material, &has_material)) return false;
    if (has_material) materials_->try_emplace(material.Name, std::move(material));
    return true;
  }

  bool Node(int depth) {
    if (depth >= CSceneFileReader::kMaxNodeDepth) return false;
    std::u16string name;
    std::int32_t faces, groups, instances;
    if (!file_.Read(&name) || !Count(sf::kMinFaceSize, &faces)) return false;
    for (std::int32_t i = 0; i < faces; ++i) {
      std::int32_t vertices, triangles;
      if (!Material() || !Material() || !Count(sf::kVertexRecordSize, &vertices) ||
          !Count(sf::kTriangleRecordSize, &triangles) ||
          !Skip(vertices > 0 ? std::uint64_t{sf::kVertexRecordSize} * vertices : 0) ||
          !Skip(triangles > 0 ? std::uint64_t{sf::kTriangleRecordSize} * triangles : 0))
        return false;
    }
    if (!Count(sf::kMinGroupEntrySize, &groups)) return false;
    for (std::int32_t i = 0; i < groups; ++i) {
      if (!Skip(sf::kTransformBlockSize) || !Node(depth + 1)) return false;
    }
    if (!Count(sf::kMinInstanceEntrySize, &instances)) return false;
    for (std::int32_t i = 0; i < instances; ++i) {
      std::uint8_t skipped, has_transform;
      if (!file_.Read(&skipped)) return false;
      if (skipped == 1) continue;
      if (!file_.Read(&has_transform)) return false;
      if (has_transform == 1 && !Skip(sf::kTransformBlockSize)) return false;
      if (!Node(depth + 1)) return false;
    }
    return true;
  }

  CDataFile file_;
  std::unordered_map<std::u16string, CMaterialRecord>* materials_;
};

bool IsFile(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathToNative(path), ec);
}

}  // namespace

void ReadSceneMaterials(const std::u16string& path,
                        std::unordered_map<std::u16string, CMaterialRecord>* materials) {
  MaterialWalker(materials).Walk(path);
}

bool LoadSceneInput(const std::u16string& path, SceneInput* input, std::string* error) {
  CSceneFileReader reader;
  if (!reader.ReadSceneFile(path, input->root)) {
    *error = "not a readable scene file: byte " + std::to_string(reader.FailureOffset()) + ", " +
             reader.FailureReason();
    return false;
  }
  if (reader.HasFailed()) {
    input->damage = "reading stopped at byte " + std::to_string(reader.FailureOffset()) + ", " +
                    reader.FailureReason();
  }
  ReadSceneMaterials(path, &input->materials);
  const std::filesystem::path native(platform::PathToNative(path));
  input->folder = platform::PathFromNative(native.parent_path().string());
  if (input->folder.empty()) input->folder = u".";
  return true;
}

bool NodeTransform(const CSceneNode& node, geom::Matrix3d* m) {
  const CNodeProperty& p = node.Property;
  if (p.TypeCode != 100 || p.Values.size() != 1 || p.Values[0].size() != 128) return false;
  double values[16];
  std::memcpy(values, p.Values[0].data(), sizeof(values));
  *m = geom::Matrix3d::FromRowMajor(values);
  return true;
}

Side SideOfContainer(const CSceneNode& node) {
  if (node.IsContainer != 1) return Side::kNone;
  if (node.Name == u"Front") return Side::kFront;
  if (node.Name == u"Back") return Side::kBack;
  return Side::kNone;
}

std::u16string FindTextureFile(const CTextureRecord& texture, const std::u16string& folder) {
  if (IsFile(texture.ImagePath)) return texture.ImagePath;
  // Only the last part of the recorded name counts, so the name cannot lead elsewhere.
  const std::filesystem::path name =
      std::filesystem::path(platform::PathToNative(texture.FileName)).filename();
  if (name.empty() || name == "." || name == "..") return {};
  const std::u16string beside = folder + u"/Texture/" + platform::PathFromNative(name.string());
  return IsFile(beside) ? beside : std::u16string();
}

}  // namespace tavrin::view
