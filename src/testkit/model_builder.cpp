// SPDX-License-Identifier: MIT
#include "testkit/model_builder.h"

#include <fstream>
#include <iterator>
#include <limits>

#include "model/triangulate.h"
#include "platform/text/utf.h"
#include "slapi/registry.h"

namespace tavrin::testkit {
namespace {

double Dot(model::Vec3 a, model::Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
model::Vec3 Minus(model::Vec3 a, model::Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The size of the list is the index its next element will get. Callers use it as it is before a
// push_back and subtract 1 after one.
template <typename T, typename Allocator>
std::uint32_t Next(const std::vector<T, Allocator>& items) {
  return static_cast<std::uint32_t>(items.size());
}

// The (s, t, q) of every point from explicit values, a mapping or the default.
bool SideCoordinates(const std::vector<model::Vec3>& given,
                     const std::optional<PlanarMapping>& mapping,
                     const std::vector<model::Vec3>& points, std::vector<model::Vec3>* out) {
  if (!given.empty()) {
    if (given.size() != points.size()) return false;
    *out = given;
    return true;
  }
  out->assign(points.size(), model::Vec3{0, 0, 1});
  if (mapping) {
    for (std::size_t i = 0; i < points.size(); ++i) {
      const model::Vec3 d = Minus(points[i], mapping->origin);
      (*out)[i] = {Dot(d, mapping->s_axis), Dot(d, mapping->t_axis), 1};
    }
  }
  return true;
}

}  // namespace

ModelBuilder::ModelBuilder() { model_.source.format = "builder"; }

model::EntitiesIndex ModelBuilder::AddEntities() {
  model_.entities.emplace_back();
  return model::EntitiesIndex{Next(model_.entities) - 1};
}

model::DefinitionIndex ModelBuilder::AddDefinition(std::u16string name) {
  const model::EntitiesIndex entities = AddEntities();
  model_.definitions.push_back({std::move(name), entities});
  return model::DefinitionIndex{Next(model_.definitions) - 1};
}

std::optional<model::EntitiesIndex> ModelBuilder::EntitiesOf(
    model::DefinitionIndex definition) const {
  if (definition.value >= model_.definitions.size()) return std::nullopt;
  return model_.definitions[definition.value].entities;
}

std::optional<model::EntitiesIndex> ModelBuilder::EntitiesOf(model::GroupIndex group) const {
  if (group.value >= model_.groups.size()) return std::nullopt;
  return model_.groups[group.value].entities;
}

std::optional<model::GroupIndex> ModelBuilder::AddGroup(model::EntitiesIndex parent,
                                                        std::u16string name,
                                                        const model::Transform& transform) {
  if (!ValidEntities(parent)) return std::nullopt;
  const model::EntitiesIndex entities = AddEntities();
  const model::GroupIndex group{Next(model_.groups)};
  model_.groups.push_back({std::move(name), transform, entities});
  model_.entities[parent.value].groups.push_back(group);
  return group;
}

std::optional<model::InstanceIndex> ModelBuilder::AddInstance(model::EntitiesIndex parent,
                                                              model::DefinitionIndex definition,
                                                              const model::Transform& transform) {
  if (!ValidEntities(parent) || definition.value >= model_.definitions.size()) {
    return std::nullopt;
  }
  const model::InstanceIndex instance{Next(model_.instances)};
  model_.instances.push_back({definition, transform});
  model_.entities[parent.value].instances.push_back(instance);
  return instance;
}

std::optional<model::FaceIndex> ModelBuilder::AddFace(model::EntitiesIndex parent,
                                                      const FaceInput& input) {
  if (!ValidEntities(parent)) return std::nullopt;
  for (const auto& side : {input.front_material, input.back_material}) {
    if (side && side->value >= model_.materials.size()) return std::nullopt;
  }
  std::vector<model::Vec3> points = input.outer;
  std::vector<std::uint32_t> loop_sizes{static_cast<std::uint32_t>(input.outer.size())};
  for (const std::vector<model::Vec3>& hole : input.holes) {
    points.insert(points.end(), hole.begin(), hole.end());
    loop_sizes.push_back(static_cast<std::uint32_t>(hole.size()));
  }
  if (points.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::vector<model::Vec3> front, back;
  if (!SideCoordinates(input.front_stq, input.front_mapping, points, &front) ||
      !SideCoordinates(input.back_stq, input.back_mapping, points, &back) ||
      (!input.normals.empty() && input.normals.size() != points.size())) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> triangles;
  if (!Triangulate(points, loop_sizes, &triangles) || triangles.empty()) return std::nullopt;

  const model::Vec3 plane_normal = PolygonNormal(input.outer);
  model::Face face;
  face.front_material = input.front_material;
  face.back_material = input.back_material;
  // Distinct vertices in order of first use.
  constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> slot(points.size(), kUnused);
  face.triangles.reserve(triangles.size());
  for (std::uint32_t point : triangles) {
    if (slot[point] == kUnused) {
      slot[point] = Next(face.vertices);
      face.vertices.push_back({points[point],
                               input.normals.empty() ? plane_normal : input.normals[point],
                               front[point], back[point]});
    }
    face.triangles.push_back(slot[point]);
  }
  const model::FaceIndex index{Next(model_.faces)};
  model_.faces.push_back(std::move(face));
  model_.entities[parent.value].faces.push_back(index);
  return index;
}

std::optional<model::MaterialIndex> ModelBuilder::AddMaterial(MaterialInput input) {
  if (input.texture && input.texture->value >= model_.textures.size()) return std::nullopt;
  model::Material material;
  material.name = std::move(input.name);
  material.color = input.color;
  material.opacity = input.opacity;
  material.use_opacity = input.use_opacity;
  material.kind = input.kind;
  material.texture = input.texture;
  model_.materials.push_back(std::move(material));
  return model::MaterialIndex{Next(model_.materials) - 1};
}

model::TextureIndex ModelBuilder::AddTextureFromBytes(std::string bytes, std::u16string file_name,
                                                      std::uint32_t width, std::uint32_t height,
                                                      double s_scale, double t_scale) {
  model::Texture texture;
  texture.file_name = std::move(file_name);
  texture.width = width;
  texture.height = height;
  texture.s_scale = s_scale;
  texture.t_scale = t_scale;
  texture.image_bytes = std::move(bytes);
  model_.textures.push_back(std::move(texture));
  return model::TextureIndex{Next(model_.textures) - 1};
}

std::optional<model::TextureIndex> ModelBuilder::AddTextureFromFile(const std::u16string& path,
                                                                    double s_scale,
                                                                    double t_scale) {
  std::ifstream in(platform::PathToNative(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return std::nullopt;
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  return AddTextureFromBytes(std::move(bytes), std::move(name), info.width, info.height, s_scale,
                             t_scale);
}

std::optional<model::TextureIndex> ModelBuilder::AddTextureFromPixels(const image::Image& pixels,
                                                                      std::u16string file_name,
                                                                      image::Format format,
                                                                      double s_scale,
                                                                      double t_scale) {
  std::string bytes;
  if (!image::EncodeImage(pixels, format, &bytes)) return std::nullopt;
  return AddTextureFromBytes(std::move(bytes), std::move(file_name), pixels.width, pixels.height,
                             s_scale, t_scale);
}

bool ModelBuilder::Register(SUModelRef* ref, std::string* error) {
  const bool ok = slapi::RegisterModel(std::move(model_), ref, error);
  model_ = model::Model{};
  model_.source.format = "builder";
  return ok;
}

}  // namespace tavrin::testkit
