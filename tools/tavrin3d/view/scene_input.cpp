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

namespace tavrin::view {
namespace {

// Keeps the first material block of each name; the parser owns every reading rule.
class MaterialCollector : public scene_file::SceneVisitor {
 public:
  explicit MaterialCollector(std::unordered_map<std::u16string, CMaterialRecord>* materials)
      : materials_(materials) {}
  // The first block wins: a later block whose name is already in the map returns before anything
  // is written.
  void Material(const std::u16string& name, const CMaterialRecord& material) override {
    if (materials_->find(name) != materials_->end()) return;
    CMaterialRecord& kept = (*materials_)[name];
    kept = material;
    // The record's own Name is set to the map key, so the two agree whatever the parser left in
    // the field.
    kept.Name = name;
  }

 private:
  // Not owned; the map must outlive the parse that fills it.
  std::unordered_map<std::u16string, CMaterialRecord>* materials_;
};

bool IsFile(const std::u16string& path) {
  // With an error_code, a failed lookup makes is_regular_file return false rather than throw.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::PathToNative(path), ec);
}

}  // namespace

// The map is not cleared first, so names already in it win over those in the file.
void ReadSceneMaterials(const std::u16string& path,
                        std::unordered_map<std::u16string, CMaterialRecord>* materials) {
  MaterialCollector collector(materials);
  scene_file::SceneParser().Parse(path, collector);
}

bool LoadSceneInput(const std::u16string& path, SceneInput* input, std::string* error) {
  CSceneFileReader reader;
  if (!reader.ReadSceneFile(path, input->root)) {
    *error = "not a readable scene file: byte " + std::to_string(reader.FailureOffset()) + ", " +
             reader.FailureReason();
    return false;
  }
  // ReadSceneFile can return true with a failure recorded; the load still succeeds, so callers
  // must check `damage` to know the tree is partial.
  if (reader.HasFailed()) {
    input->damage = "reading stopped at byte " + std::to_string(reader.FailureOffset()) + ", " +
                    reader.FailureReason();
  }
  ReadSceneMaterials(path, &input->materials);
  const std::filesystem::path native(platform::PathToNative(path));
  input->folder = platform::PathFromNative(native.parent_path().string());
  // A bare file name such as "a.skp" has no parent path; without "." FindTextureFile would build
  // "/Texture/..." from the root.
  if (input->folder.empty()) input->folder = u".";
  return true;
}

bool NodeTransform(const CSceneNode& node, geom::Matrix3d* m) {
  const CNodeProperty& p = node.Property;
  // 128 bytes are 16 doubles of 8 bytes, so this check also bounds the copy below; on false `*m`
  // is untouched.
  if (p.TypeCode != 100 || p.Values.size() != 1 || p.Values[0].size() != 128) return false;
  double values[16];
  // Copied because the stored bytes need not be aligned for double.
  std::memcpy(values, p.Values[0].data(), sizeof(values));
  *m = geom::Matrix3d::FromRowMajor(values);
  return true;
}

Side SideOfContainer(const CSceneNode& node) {
  // The name alone is not enough: a node called "Front" that is no container gives kNone.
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
  // filename() gives "" for "maps/" and ".." for "maps/..", neither of which names a file.
  if (name.empty() || name == "." || name == "..") return {};
  // With folder "." and recorded name "maps/wood.png" this is "./Texture/wood.png".
  const std::u16string beside = folder + u"/Texture/" + platform::PathFromNative(name.string());
  return IsFile(beside) ? beside : std::u16string();
}

}  // namespace tavrin::view
