// SPDX-License-Identifier: MIT
// What became of each texture of a conversion, for the tool's report: the images written
// (before and after reduction) and the textures of the model that were not written.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "image/image.h"
#include "slapi/slapi.h"

namespace tavrin::skpimport {

struct TextureExport {
  std::u16string material;                           // the material's unique name
  std::u16string source;                             // the file name as the model gives it
  std::u16string path;                               // the image written
  image::ImageInfo before, after;                    // format kUnknown: not readable
  std::int64_t bytes_before = -1, bytes_after = -1;  // -1: unknown
  std::int32_t mode = 0;                             // the reduction mode applied
  bool reduced_ok = true;
  std::string reduce_error;  // why, when the reduction failed
  bool outside_model_folder = false;
  bool back_side = false;  // exported for a back block (a back material met first there)
};

struct TextureNotWritten {
  // Why: the loader did not take its image, or only back sides use it and the scene file
  // carries front materials.
  enum class Cause { kImageNotTaken, kBackFacesOnly };
  std::u16string material;
  std::string source;  // UTF-8
  std::string reason;  // "image missing", "not decodable", "used on back faces only"
  Cause cause = Cause::kImageNotTaken;
};

// A material given a name of its own because an earlier one has its name.
struct MaterialRename {
  std::u16string from;  // the name the model gives it
  std::u16string to;    // the name the conversion writes (before SanitizeName)
};

struct ModelNotes {
  std::vector<std::string> warnings;  // the loader's, UTF-8
  std::vector<TextureNotWritten> textures_not_written;
  // Materials whose images were found outside the model's own folder.
  std::set<std::u16string> outside_folder_materials;
  // Materials renamed so that each has its own name, in model order.
  std::vector<MaterialRename> renamed_materials;
  // Textured materials that only back sides use, when back materials are written (their
  // images are then exported like any other).
  std::set<std::u16string> back_only_materials;
};

// The loader's warnings, the textures it could not take, and the textured materials that
// only back faces use: not written when each face's front material is carried on both sides
// (`back_materials` false), written and noted when the back sides carry their own.
// `names`, when it holds one per material in model order, names the materials instead of
// their own names.
ModelNotes CollectModelNotes(SUModelRef model, const std::vector<std::u16string>& names = {},
                             bool back_materials = false);

// The note of a texture that only back sides use, when back materials are written.
inline constexpr char kBackOnlyNote[] = "used on back faces only";

// Size, format and alpha of an image file as it is now, and its length in bytes.
void ProbeImageFile(const std::u16string& path, image::ImageInfo* info, std::int64_t* bytes);

}  // namespace tavrin::skpimport
