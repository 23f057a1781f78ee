// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/view/scene_input.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "fileio/data_file.h"
#include "fileio/scene_parser.h"
#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "scene/scene_file_reader.h"

namespace tavrin::tool::view {
namespace {

// Keeps the first material block of each name and each face's side names; the parser owns
// every reading rule.
class MaterialCollector : public fileio::SceneVisitor {
 public:
  explicit MaterialCollector(SceneInput* input) : input_(input) {}
  void Material(const std::u16string& name, const CMaterialRecord& material) override {
    if (input_->materials.find(name) != input_->materials.end()) return;
    CMaterialRecord& kept = input_->materials[name];
    kept = material;
    kept.Name = name;
  }
  void FaceCount(std::int32_t count) override {
    count_ = count;
    block_.clear();
  }
  void Face(fileio::ParsedFace& face) override {
    block_.push_back({NameId(face.front_material), NameId(face.back_material)});
  }
  // As the tree reader does: a block with a count other than 0 gets its containers.
  void FacesEnd() override {
    if (count_ != 0) input_->face_blocks.push_back(std::move(block_));
    block_.clear();
  }

 private:
  std::uint32_t NameId(const std::u16string& name) {
    const auto [it, inserted] =
        ids_.try_emplace(name, static_cast<std::uint32_t>(input_->side_names.size()));
    if (inserted) input_->side_names.push_back(name);
    return it->second;
  }

  SceneInput* input_;
  std::int32_t count_ = 0;
  std::vector<FaceSides> block_;
  std::unordered_map<std::u16string, std::uint32_t> ids_;
};

bool IsFile(const std::u16string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathToNative(path), ec);
}

}  // namespace

void ReadSceneMaterials(const std::u16string& path, SceneInput* input) {
  MaterialCollector collector(input);
  fileio::SceneParser().Parse(path, collector);
}

bool LoadSceneInput(const std::u16string& path, SceneInput* input, std::string* error) {
  scene::CSceneFileReader reader;
  if (!reader.ReadSceneFile(path, input->root)) {
    *error = "not a readable scene file: byte " + std::to_string(reader.FailureOffset()) + ", " +
             reader.FailureReason();
    return false;
  }
  if (reader.HasFailed()) {
    input->damage = "reading stopped at byte " + std::to_string(reader.FailureOffset()) + ", " +
                    reader.FailureReason();
  }
  ReadSceneMaterials(path, input);
  const std::filesystem::path native(platform::PathToNative(path));
  input->folder = platform::PathFromNative(native.parent_path().string());
  if (input->folder.empty()) input->folder = u".";
  return true;
}

bool NodeTransform(const CSceneNode& node, platform::Matrix3d* m) {
  const CNodeProperty& p = node.Property;
  if (p.TypeCode != 100 || p.Values.size() != 1 || p.Values[0].size() != 128) return false;
  double values[16];
  std::memcpy(values, p.Values[0].data(), sizeof(values));
  *m = platform::Matrix3d::FromRowMajor(values);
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

}  // namespace tavrin::tool::view
