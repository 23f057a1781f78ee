// SPDX-License-Identifier: MIT
// The material block of a face side, and the export of each material's texture image the
// first time the material is met in a conversion.
#include <algorithm>
#include <cstring>

#include "fileio/scene_records.h"
#include "platform/text/utf.h"
#include "skpimport/converter.h"
#include "skpimport/su_text.h"
#include "skpimport/texture_names.h"
#include "slapi/texture_bytes.h"
#include "texture/texture_settings.h"

namespace tavrin::skpimport {

bool CSkpConverter::WriteFaceMaterial(CMaterialRecord* record, SUMaterialRef* material,
                                      std::u16string* name, SUFaceRef face, TextureMap& texture_map,
                                      TextureNames& texture_names, FaceSide read) {
  const SUResult side = read == FaceSide::kBack ? SUFaceGetBackMaterial(face, material)
                                                : SUFaceGetFrontMaterial(face, material);
  if (SUResult r = side; r != SU_OK) {
    if (!fileio::WriteHasMaterial(scene_file_, false)) return WriteFailed();
    if (r != SU_NO_DATA) return Fail("the material of a face cannot be read");
    *name = u"Default";
    return true;
  }
  if (!fileio::WriteHasMaterial(scene_file_, true)) return WriteFailed();
  std::u16string own_name;
  return WriteMaterialName(record, *material, name, &own_name) &&
         WriteMaterialColor(record, *material, own_name) &&
         WriteMaterialTexture(record, *material, own_name, texture_map, texture_names, read) &&
         WriteMaterialOpacity(record, *material, own_name);
}

bool CSkpConverter::WriteMaterialName(CMaterialRecord* record, SUMaterialRef material,
                                      std::u16string* name, std::u16string* own_name) {
  std::u16string raw_name;
  {
    SuString name_string;
    if (name_string.Create() != SU_OK || SUMaterialGetName(material, name_string.Out()) != SU_OK ||
        name_string.GetUtf16(&raw_name) != SU_OK || name_string.Release() != SU_OK) {
      return Fail("the name of a material cannot be read");
    }
  }
  // Materials of one name in different documents are different materials: the file
  // carries the unique name the conversion gave each.
  const std::u16string* unique = material_names_.Find(material.handle);
  *own_name = unique ? *unique : raw_name;
  *name = SanitizeName(*own_name);
  record->MaterialId = static_cast<std::int64_t>(material.handle);
  record->Name = *name;
  if (!fileio::WriteMaterialIdAndName(scene_file_, record->MaterialId, record->Name)) {
    return WriteFailed();
  }
  return true;
}

bool CSkpConverter::WriteMaterialColor(CMaterialRecord* record, SUMaterialRef material,
                                       const std::u16string& own_name) {
  SUColor color{};
  if (SUMaterialGetColor(material, &color) != SU_OK) {
    return Fail("the colour of material " + platform::ToUtf8(own_name) + " cannot be read");
  }
  record->Color = {static_cast<float>(color.red / 255.0), static_cast<float>(color.green / 255.0),
                   static_cast<float>(color.blue / 255.0), static_cast<float>(color.alpha / 255.0)};
  if (!fileio::WriteMaterialColor(scene_file_, record->Color)) return WriteFailed();
  return true;
}

bool CSkpConverter::WriteMaterialTexture(CMaterialRecord* record, SUMaterialRef material,
                                         const std::u16string& own_name, TextureMap& texture_map,
                                         TextureNames& texture_names, FaceSide read) {
  SUTextureRef texture{0};
  if (SUResult r = SUMaterialGetTexture(material, &texture); r != SU_OK) {
    if (!fileio::WriteHasTexture(scene_file_, false)) return WriteFailed();
    if (r != SU_NO_DATA) {
      return Fail("the texture of material " + platform::ToUtf8(own_name) + " cannot be read");
    }
    return true;
  }
  if (!fileio::WriteHasTexture(scene_file_, true)) return WriteFailed();
  CTextureRecord texture_record;
  SuString file_name_string;
  if (file_name_string.Create() != SU_OK ||
      SUTextureGetFileName(texture, file_name_string.Out()) != SU_OK ||
      file_name_string.GetUtf16(&texture_record.FileName) != SU_OK) {
    return Fail("the texture file name of material " + platform::ToUtf8(own_name) +
                " cannot be read");
  }
  if (!TextureImagePath(texture, own_name, &texture_record, texture_map, texture_names, read)) {
    return false;
  }
  std::size_t width = 0, height = 0;
  double s_scale = 0, t_scale = 0;
  if (SUTextureGetDimensions(texture, &width, &height, &s_scale, &t_scale) != SU_OK) {
    return Fail("the texture size of material " + platform::ToUtf8(own_name) + " cannot be read");
  }
  texture_record.ScaleS = static_cast<float>(s_scale);
  texture_record.ScaleT = static_cast<float>(t_scale);
  texture_record.Width = static_cast<float>(width);
  texture_record.Height = static_cast<float>(height);
  if (!fileio::WriteTextureBlock(scene_file_, texture_record)) return WriteFailed();
  if (file_name_string.Release() != SU_OK) return Fail("the model API cannot release a string");
  record->Textures.push_back(std::move(texture_record));
  return true;
}

bool CSkpConverter::WriteMaterialOpacity(CMaterialRecord* record, SUMaterialRef material,
                                         const std::u16string& own_name) {
  SUMaterialType type = SU_MATERIAL_COLORED;
  bool use_opacity = false;
  double opacity = 1.0;
  if (SUMaterialGetType(material, &type) != SU_OK ||
      SUMaterialGetUseOpacity(material, &use_opacity) != SU_OK ||
      (use_opacity && SUMaterialGetOpacity(material, &opacity) != SU_OK)) {
    return Fail("the opacity of material " + platform::ToUtf8(own_name) + " cannot be read");
  }
  record->Opacity = static_cast<float>(use_opacity ? opacity : 1.0);
  if (!fileio::WriteOpacity(scene_file_, record->Opacity)) return WriteFailed();
  return true;
}

bool CSkpConverter::TextureImagePath(SUTextureRef texture, const std::u16string& material_name,
                                     CTextureRecord* texture_record, TextureMap& texture_map,
                                     TextureNames& texture_names, FaceSide read) {
  if (const std::u16string* path = texture_map.ForTexture(texture.handle)) {
    texture_record->ImagePath = *path;
    return true;
  }
  // What would be written: the image's own bytes, or its re-encoding for the name's
  // extension (the name's folders do not change it).
  model::SharedBytes bytes;
  const SUResult bytes_result =
      slapi::TextureFileBytes(texture, TextureFileComponent(texture_record->FileName), &bytes);
  if (const std::u16string* path = bytes_result == SU_OK ? texture_map.ForBytes(bytes) : nullptr) {
    texture_record->ImagePath = *path;
    texture_map.Add(texture.handle, {}, *path);
    return true;
  }
  TextureExport report;
  report.material = material_name;
  report.source = texture_record->FileName;
  // The settings are read at the conversion's first export and held for the rest of
  // it: conversions side by side would otherwise queue at the settings file for every
  // image. A settings file changed during a conversion takes effect at the next one.
  if (!texture_settings_) {
    texture_settings_.emplace();
    texture::LoadTextureSettings(&*texture_settings_);
    // A hand-written value no reduction can use gets its default, as the tool says.
    *texture_settings_ = texture::UsableTextureParam(*texture_settings_);
  }
  const TexturePerfectParam& settings = *texture_settings_;
  std::size_t ticket = 0;
  if (!ExportTexture(bytes_result, bytes, &texture_record->FileName, &texture_record->ImagePath,
                     settings, texture_names, &ticket)) {
    return false;
  }
  texture_map.Add(texture.handle, bytes, texture_record->ImagePath);
  // The report names the image's final place; its figures come with the outcome. The
  // block does not depend on the reduction, which may still be running.
  report.path = texture_record->ImagePath;
  report.mode = settings.Mode;
  report.outside_model_folder = notes_.outside_folder_materials.count(material_name) > 0;
  report.back_side = read == FaceSide::kBack;
  texture_tickets_.push_back(ticket);
  texture_exports_.push_back(std::move(report));
  return true;
}

bool CSkpConverter::ExportTexture(SUResult bytes_result, model::SharedBytes bytes,
                                  std::u16string* file_name, std::u16string* path,
                                  const TexturePerfectParam& settings, TextureNames& texture_names,
                                  std::size_t* ticket) {
  // The name comes from the model: only its last component names a file, so the image
  // always lands inside the texture folder.
  std::u16string unique = UniqueTextureName(TextureFileComponent(*file_name), texture_names);
  texture_names.push_back(unique);
  *file_name = unique;
  // The scene file names the image where it will be; it is written where the texture
  // folder is staged.
  *path = named_texture_folder_ + u"/" + unique;
  std::u16string write_path = texture_folder_ + u"/" + unique;

  // The image is written and reduced on a worker while the walk goes on, or here, when it
  // needs no reduction; a write that fails there fails the conversion when it waits for
  // its workers (FinishTextureReports), as if it had failed here.
  std::string reason;
  if (bytes_result == SU_OK) {
    *ticket = texture_jobs_.Export(std::move(write_path), std::move(bytes), settings);
    const TextureOutcome outcome = texture_jobs_.Outcome(*ticket);
    if (!outcome.done || outcome.written) return true;
    reason = outcome.error;
  }
  return Fail(TextureWriteFailure(*path, bytes_result == SU_ENCODE_ERROR, reason));
}

std::string TextureWriteFailure(const std::u16string& path, bool encoding,
                                const std::string& reason) {
  std::string text = "the texture image " + platform::ToUtf8(path) + " could not be written";
  if (encoding) return text + " (the image could not be encoded)";
  return reason.empty() ? text : text + ": " + reason;
}

}  // namespace tavrin::skpimport
