// SPDX-License-Identifier: MIT
// Making a Model in memory, for tests and tools that need a model without a file:
// definitions, groups, instances, polygonal faces with holes and texture coordinates,
// materials and textures. Every index handed in is checked; a bad one gives nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "model/model.h"
#include "slapi/slapi.h"

namespace tavrin::testkit {

// (s, t, q) with q = 1.
inline model::Vec3 St(double s, double t) { return {s, t, 1}; }

// Texture coordinates projected from the face's plane: s = (p - origin) . s_axis,
// t = (p - origin) . t_axis, q = 1. Axes scaled by repeats per inch.
struct PlanarMapping {
  model::Vec3 origin{};
  model::Vec3 s_axis{1, 0, 0};
  model::Vec3 t_axis{0, 1, 0};
};

struct FaceInput {
  std::vector<model::Vec3> outer{};               // the outer loop, open, in the face's winding
  std::vector<std::vector<model::Vec3>> holes{};  // inner loops, either winding
  std::optional<model::MaterialIndex> front_material{}, back_material{};
  // One entry per point, the outer loop's then each hole's; empty: from the mapping when
  // there is one, else (0, 0, 1).
  std::vector<model::Vec3> front_stq{}, back_stq{};
  std::optional<PlanarMapping> front_mapping{}, back_mapping{};
  std::vector<model::Vec3> normals{};  // one per point; empty: the plane's normal everywhere
};

struct MaterialInput {
  std::u16string name{};
  model::Color color{};
  double opacity = 1;
  bool use_opacity = false;
  model::MaterialKind kind = model::MaterialKind::kColored;
  std::optional<model::TextureIndex> texture{};
};

class ModelBuilder {
 public:
  ModelBuilder();

  static constexpr model::EntitiesIndex Root() { return model::Model::kRootEntities; }

  // A definition with an empty entities collection of its own.
  model::DefinitionIndex AddDefinition(std::u16string name);
  std::optional<model::EntitiesIndex> EntitiesOf(model::DefinitionIndex definition) const;
  std::optional<model::EntitiesIndex> EntitiesOf(model::GroupIndex group) const;

  // A group in `parent`, with an empty entities collection of its own.
  std::optional<model::GroupIndex> AddGroup(
      model::EntitiesIndex parent, std::u16string name,
      const model::Transform& transform = model::kIdentityTransform);
  std::optional<model::InstanceIndex> AddInstance(
      model::EntitiesIndex parent, model::DefinitionIndex definition,
      const model::Transform& transform = model::kIdentityTransform);

  // Triangulates the polygon into a face of `parent`. Nullopt for a bad index, per-point
  // lists whose size is not the number of points, or a polygon without area.
  std::optional<model::FaceIndex> AddFace(model::EntitiesIndex parent, const FaceInput& face);

  std::optional<model::MaterialIndex> AddMaterial(MaterialInput material);
  // A texture from an encoded image file's bytes, kept unchanged; `file_name` is what
  // SUTextureGetFileName reports. Scales are repeats per inch.
  model::TextureIndex AddTextureFromBytes(std::string bytes, std::u16string file_name,
                                          std::uint32_t width, std::uint32_t height,
                                          double s_scale = 1, double t_scale = 1);

  // A texture from an image file, its bytes kept unchanged and its pixel size read from its
  // header; SUTextureGetFileName reports the path's last component. Nullopt when the file
  // cannot be read or is not an image the imaging layer knows.
  std::optional<model::TextureIndex> AddTextureFromFile(const std::u16string& path,
                                                        double s_scale = 1, double t_scale = 1);
  // A texture from pixels, encoded in `format`; nullopt when they cannot be encoded.
  std::optional<model::TextureIndex> AddTextureFromPixels(
      const image::Image& pixels, std::u16string file_name,
      image::Format format = image::Format::kPng, double s_scale = 1, double t_scale = 1);

  // The model so far, for what the builder does not cover.
  model::Model& model() { return model_; }

  // Hands the model to the API (see RegisterModel); the builder starts afresh.
  bool Register(SUModelRef* ref, std::string* error = nullptr);

 private:
  bool ValidEntities(model::EntitiesIndex index) const {
    return index.value < model_.entities.size();
  }
  model::EntitiesIndex AddEntities();

  model::Model model_;
};

}  // namespace tavrin::testkit
