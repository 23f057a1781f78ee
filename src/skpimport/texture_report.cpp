// SPDX-License-Identifier: MIT
#include "skpimport/texture_report.h"

#include <unordered_set>

#include "platform/file/path_info.h"
#include "platform/text/utf.h"
#include "slapi/registry.h"

namespace tavrin::skpimport {

// A ref with no registered model gives empty notes. `renamed_materials` is not filled here.
ModelNotes CollectModelNotes(SUModelRef ref, const std::vector<std::u16string>& names,
                             bool back_materials) {
  ModelNotes notes;
  const model::Model* model = slapi::FindModel(ref);
  if (!model) return notes;
  notes.warnings = model->warnings;
  // `names` is indexed by material, so a list of any other length is ignored whole.
  const bool named = names.size() == model->materials.size();
  for (const auto& problem : model->texture_problems) {
    const std::optional<model::MaterialIndex>& m = problem.material_index;
    // No cause is given, so it keeps its default, kImageNotTaken.
    notes.textures_not_written.push_back(
        {named && m && m->value < names.size() ? names[m->value] : problem.material, problem.image,
         problem.reason});
  }
  std::unordered_set<std::uint32_t> front, back;
  for (const model::Face& face : model->faces) {
    if (face.front_material) front.insert(face.front_material->value);
    if (face.back_material) back.insert(face.back_material->value);
  }
  for (std::uint32_t m = 0; m < model->materials.size(); ++m) {
    const model::Material& material = model->materials[m];
    const std::u16string& name = named ? names[m] : material.name;
    // Tested before the skip below, so materials used on front faces are noted too.
    if (material.texture && model->textures[material.texture->value].outside_model_folder)
      notes.outside_folder_materials.insert(name);
    // Goes on only for a textured material on some back face and no front one: with front {0, 1}
    // and back {1, 2}, only 2. One on no face at all is not reported.
    if (!material.texture || front.count(m) || !back.count(m)) continue;
    if (back_materials) {
      notes.back_only_materials.insert(name);
      continue;
    }
    notes.textures_not_written.push_back(
        {name, platform::ToUtf8(model->textures[material.texture->value].file_name),
         "used on back faces only (not written: the scene file carries front materials)",
         TextureNotWritten::Cause::kBackFacesOnly});
  }
  return notes;
}

void ProbeImageFile(const std::u16string& path, image::ImageInfo* info, std::int64_t* bytes) {
  const platform::EntryInfo file = platform::Examine(path, true);
  *bytes = file.Exists() ? static_cast<std::int64_t>(file.size) : -1;
  // A failed read resets `*info`, so nothing from an earlier probe or a partial read stays in it.
  if (!image::ReadImageFileInfo(path, info)) *info = image::ImageInfo{};
}

}  // namespace tavrin::skpimport
