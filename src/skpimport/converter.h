// SPDX-License-Identifier: MIT
// CSkpConverter: the state of one conversion of a model into a scene file (".mod"), and
// the walk that writes it through the model API (slapi.h). One converter serves one
// conversion; the entry point constructs it, calls Convert once and destroys it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "fileio/data_file.h"
#include "model/slapi.h"
#include "platform/geometry/matrix3d.h"
#include "skpimport/texture_jobs.h"

namespace tavrin {

// Definition name of the person figure the stock template places in every new model;
// instances of it are left out of the scene file.
inline constexpr std::u16string_view kScaleFigureName = u"Derrick";
// Definitions whose names start with this prefix are left out too.
inline constexpr std::u16string_view kSkippedDefinitionPrefix = u"Rodeo#";

// "_" -> "-", "." -> "@", " " -> "#"; every other code unit stays in its place.
std::u16string SanitizeName(std::u16string_view text);

// True when instances of a definition of this name are left out of the scene file.
bool IsSkippedDefinition(std::u16string_view definition_name);

// Replaces the model loading of Convert (SUModelCreateFromFile) for the calling process;
// tests hand in models made in memory this way. An empty function restores the loader.
using ModelSource = std::function<SUResult(const std::u16string& model_path, SUModelRef* model)>;
void SetModelSourceForTesting(ModelSource source);

// Figures of one conversion, for the tool's summary. Not part of the file formats.
struct ConversionStatistics {
  std::uint32_t nodes = 0;
  std::uint64_t faces = 0;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  std::uint64_t materials = 0;  // distinct materials met on faces
  std::uint64_t textures_exported = 0;
  std::uint32_t skipped_instances = 0;
  bool has_box = false;
  double box_min[3] = {0, 0, 0};
  double box_max[3] = {0, 0, 0};
};

class CSkpConverter {
 public:
  using TextureMap = std::map<std::u16string, std::u16string>;
  using TextureNames = std::vector<std::u16string>;

  CSkpConverter() = default;
  ~CSkpConverter() = default;  // the scene file closes with its object
  CSkpConverter(const CSkpConverter&) = delete;
  CSkpConverter& operator=(const CSkpConverter&) = delete;

  // Writes the whole scene file for the model at `model_path`; `file_name` is the model's
  // file name (F), `texture_folder` receives the exported images. True only when the
  // scene file was written and closed whole. On false, tavrin::LastError() says why.
  bool Convert(const std::u16string& model_path, const std::u16string& file_name,
               const std::u16string& scene_path, const std::u16string& texture_folder);

  // One NODE record: name, face block, group block, instance block.
  bool WriteEntities(const std::u16string& name, SUEntitiesRef entities);
  bool WriteGroups(SUEntitiesRef entities);
  bool WriteInstances(SUEntitiesRef entities);

  // The face block of one collection; shows "A_"/"B_" + material name when a side's
  // material block fails.
  bool WriteFaces(SUEntitiesRef entities);
  // Maps a point of the innermost collection into model coordinates and grows the box.
  void ExtendModelBox(double x, double y, double z);
  // Grows the box by a point already in model coordinates.
  void AddBoxPoint(double x, double y, double z);

  // The material block of one face side, always from the face's front material.
  bool WriteFaceMaterial(CMaterialRecord* record, SUMaterialRef* material, std::u16string* name,
                         SUFaceRef face, TextureMap& texture_map, TextureNames& texture_names);

  ConversionStatistics Statistics() const;
  // Wall-clock seconds the model took to load.
  double LoadSeconds() const { return load_seconds_; }
  const TextureMap& GetTextureMap() const { return texture_map_; }
  const TextureNames& GetTextureNames() const { return texture_names_; }

 private:
  // Steps of Convert between loading the model and closing the scene file.
  bool WriteModel(const std::u16string& model_path, const std::u16string& file_name,
                  std::uint64_t base_point_position, SUModelRef* model);
  void PushTransform(const geom::Matrix3d& m);
  void PopTransform();
  // Keeps the first reason of a failure; returns false.
  bool Fail(std::string reason);
  bool WriteFailed();
  // First export of a material's texture: renumbered name, image written, reduced.
  bool ExportTexture(SUTextureRef texture, std::u16string* file_name, std::u16string* path,
                     TextureNames& texture_names);

  TextureMap texture_map_;
  TextureNames texture_names_;
  std::u16string texture_folder_;
  CDataFile scene_file_;
  std::uint32_t box_point_count_ = 0;
  std::uint32_t node_count_ = 0;
  double base_point_[3] = {0, 0, 0};
  double box_max_[3] = {0, 0, 0};
  double box_min_[3] = {0, 0, 0};
  std::vector<geom::Matrix3d> transform_stack_;  // outermost first

  // Working state beyond the members above: the product of the stack, kept in step with
  // it so every vertex costs one transform; the first failure's reason; figures.
  std::vector<geom::Matrix3d> stack_products_;
  std::u16string scene_path_;
  std::string error_;
  std::uint64_t faces_ = 0, triangles_ = 0, vertices_ = 0;
  std::uint32_t skipped_instances_ = 0;
  double load_seconds_ = 0;
  std::unordered_set<std::uint64_t> material_handles_;  // distinct materials met on faces

  // The front and back material blocks of a face of one material, as every meeting after
  // the first writes them (the first may export and renumber its texture), by handle.
  struct MaterialBlocks {
    std::vector<std::uint8_t> bytes;  // the block twice: front side, back side
    std::u16string name;              // the sanitized name, for the failure message
  };
  std::unordered_map<std::uint64_t, MaterialBlocks> material_blocks_;
  // The two material blocks of a face, from the cache when its material is known.
  bool WriteFaceMaterials(SUFaceRef face);

  // Reductions of the exported textures; the converter's end waits for them, so they
  // overlap the rest of the conversion but not what comes after it.
  TextureJobs texture_jobs_;
};

}  // namespace tavrin
