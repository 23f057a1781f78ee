// SPDX-License-Identifier: MIT
#include "collada/kml.h"

#include <pugixml.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "collada/image_source.h"
#include "collada/limits.h"

namespace tavrin::collada {
namespace {

// Reads model placemarks from KML text, works out where each stands relative to another, and
// merges one loaded model into another. ReadKml supplies the KmlModel values from which
// PlacementOf builds a matrix, and AppendAsGroup takes such a matrix as the transform of the group
// that wraps the merged part. Positions come in as degrees and metres and leave as inches. Merging
// relies on index offsets noted before the target's lists grow.
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadius = 6378137.0;  // metres, at the equator
constexpr double kInchesPerMetre = 1 / 0.0254;

// A missing parent has no children in pugixml, so a placemark without a Location gets the
// fallbacks. Text after the number is ignored, while "nan", "inf" and an overflowing "1e999" give
// the fallback.
double Number(pugi::xml_node parent, const char* name, double fallback) {
  const pugi::xml_node child = parent.child(name);
  if (!child) return fallback;
  char* end = nullptr;
  const char* text = child.child_value();
  const double value = std::strtod(text, &end);
  return end != text && std::isfinite(value) ? value : fallback;
}

using Matrix3 = std::array<double, 9>;  // row-major

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 m{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
  return m;
}

// Turns counterclockwise seen from the tip of the axis (0 is x, 1 is y, otherwise z): 90 degrees
// about z takes x to y.
Matrix3 About(int axis, double degrees) {
  const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
  switch (axis) {
    case 0:
      return {1, 0, 0, 0, c, -s, 0, s, c};
    case 1:
      return {c, 0, s, 0, 1, 0, -s, 0, c};
    default:
      return {c, -s, 0, s, c, 0, 0, 0, 1};
  }
}

}  // namespace

std::vector<KmlModel> ReadKml(std::string& text, std::size_t limit) {
  std::vector<KmlModel> models;
  pugi::xml_document kml;
  // Parsing in place overwrites the caller's text, so the results are copied into strings of their
  // own. parse_minimal leaves entities alone; parse_escapes is added so that "&amp;" in an href
  // becomes "&".
  if (!kml.load_buffer_inplace(text.data(), text.size(), pugi::parse_minimal | pugi::parse_escapes))
    return models;
  // Walks the tree in document order without recursion, so deep nesting costs no stack.
  for (pugi::xml_node node = kml.first_child(); node && models.size() < limit;) {
    if (std::string_view(node.name()) == "Model") {
      KmlModel model;
      model.name = node.parent().child_value("name");
      pugi::xml_node link = node.child("Link");
      if (!link) link = node.child("Url");
      model.href = PercentDecode(link.child_value("href"));
      const pugi::xml_node location = node.child("Location");
      model.longitude = Number(location, "longitude", 0);
      model.latitude = Number(location, "latitude", 0);
      model.altitude = Number(location, "altitude", 0);
      const pugi::xml_node orientation = node.child("Orientation");
      model.heading = Number(orientation, "heading", 0);
      model.tilt = Number(orientation, "tilt", 0);
      model.roll = Number(orientation, "roll", 0);
      const pugi::xml_node scale = node.child("Scale");
      // A missing scale must be 1, as 0 would flatten the model.
      model.scale[0] = Number(scale, "x", 1);
      model.scale[1] = Number(scale, "y", 1);
      model.scale[2] = Number(scale, "z", 1);
      for (pugi::xml_node alias : node.child("ResourceMap").children("Alias"))
        model.aliases.emplace_back(alias.child_value("sourceHref"),
                                   alias.child_value("targetHref"));
      models.push_back(std::move(model));
    } else if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    // The climb stops at the nearest ancestor with a next sibling: in "<A><B/></A><C/>" it goes
    // from B up to A and on to C. Past the document node the node is null, which ends the walk.
    if (node) node = node.next_sibling();
  }
  return models;
}

model::Transform PlacementOf(const KmlModel& origin, const KmlModel& model) {
  const double radians = kPi / 180;
  const double east = (model.longitude - origin.longitude) * radians * kEarthRadius *
                      std::cos(origin.latitude * radians);
  const double north = (model.latitude - origin.latitude) * radians * kEarthRadius;
  const double up = model.altitude - origin.altitude;
  const Matrix3 turn =
      Multiply(About(2, -model.heading), Multiply(About(0, model.tilt), About(1, model.roll)));
  model::Transform t = model::kIdentityTransform;  // column order
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[4 * c + r] = turn[r * 3 + c] * model.scale[c];
  t[12] = east * kInchesPerMetre;
  t[13] = north * kInchesPerMetre;
  t[14] = up * kInchesPerMetre;
  for (double& v : t)
    if (!std::isfinite(v)) v = 0;
  return t;
}

namespace {

// Moves everything of `part` behind what `target` holds; its top level becomes the
// collection at the target's current end.
void MovePart(model::Model&& part, model::Model* target) {
  const auto faces0 = static_cast<std::uint32_t>(target->faces.size());
  const auto groups0 = static_cast<std::uint32_t>(target->groups.size());
  const auto entities0 = static_cast<std::uint32_t>(target->entities.size());
  const auto definitions0 = static_cast<std::uint32_t>(target->definitions.size());
  const auto instances0 = static_cast<std::uint32_t>(target->instances.size());
  const auto materials0 = static_cast<std::uint32_t>(target->materials.size());
  const auto textures0 = static_cast<std::uint32_t>(target->textures.size());
  for (model::Entities& entities : part.entities) {
    for (model::FaceIndex& f : entities.faces) f.value += faces0;
    for (model::GroupIndex& g : entities.groups) g.value += groups0;
    for (model::InstanceIndex& i : entities.instances) i.value += instances0;
    target->entities.push_back(std::move(entities));
  }
  for (model::Face& face : part.faces) {
    if (face.front_material) face.front_material->value += materials0;
    if (face.back_material) face.back_material->value += materials0;
    target->faces.push_back(std::move(face));
  }
  for (model::Group& g : part.groups) {
    g.entities.value += entities0;
    target->groups.push_back(std::move(g));
  }
  for (model::Definition& d : part.definitions) {
    d.entities.value += entities0;
    target->definitions.push_back(std::move(d));
  }
  for (model::Instance& i : part.instances) {
    i.definition.value += definitions0;
    target->instances.push_back(i);
  }
  for (model::Material& m : part.materials) {
    if (m.texture) m.texture->value += textures0;
    target->materials.push_back(std::move(m));
  }
  for (model::Texture& t : part.textures) target->textures.push_back(std::move(t));
  for (model::TextureProblem& problem : part.texture_problems) {
    if (problem.material_index) problem.material_index->value += materials0;
    target->texture_problems.push_back(std::move(problem));
  }
  for (std::string& w : part.warnings)
    if (target->warnings.size() < kMaxWarnings) target->warnings.push_back(std::move(w));
  target->source.file_triangles += part.source.file_triangles;
  target->source.back_copy_triangles += part.source.back_copy_triangles;
  target->source.duplicate_triangles += part.source.duplicate_triangles;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

void AppendAsGroup(model::Model&& part, std::u16string name, const model::Transform& placement,
                   model::Model* target) {
  // Its material indices change below: its colours are settled first.
  ResolvePendingColors(&part);
  model::Group group;
  group.name = std::move(name);
  group.transform = placement;
  group.entities = model::EntitiesIndex{static_cast<std::uint32_t>(target->entities.size())};
  target->entities[model::Model::kRootEntities.value].groups.push_back(
      model::GroupIndex{static_cast<std::uint32_t>(target->groups.size())});
  target->groups.push_back(std::move(group));
  MovePart(std::move(part), target);
}

model::DefinitionIndex AppendAsDefinition(model::Model&& part, std::u16string name,
                                          model::Model* target) {
  ResolvePendingColors(&part);
  const model::DefinitionIndex index{static_cast<std::uint32_t>(target->definitions.size())};
  model::Definition definition;
  definition.name = std::move(name);
  definition.entities = model::EntitiesIndex{static_cast<std::uint32_t>(target->entities.size())};
  target->definitions.push_back(std::move(definition));
  MovePart(std::move(part), target);
  return index;
}

void PlaceDefinition(model::DefinitionIndex definition, std::u16string name,
                     const model::Transform& placement, model::Model* target) {
  const model::InstanceIndex instance{static_cast<std::uint32_t>(target->instances.size())};
  target->instances.push_back(model::Instance{definition, model::kIdentityTransform});
  model::Entities holder;
  holder.instances.push_back(instance);
  model::Group group;
  group.name = std::move(name);
  group.transform = placement;
  group.entities = model::EntitiesIndex{static_cast<std::uint32_t>(target->entities.size())};
  target->entities.push_back(std::move(holder));
  target->entities[model::Model::kRootEntities.value].groups.push_back(
      model::GroupIndex{static_cast<std::uint32_t>(target->groups.size())});
  target->groups.push_back(std::move(group));
}

Expansion ExpansionOf(const model::Model& model) {
  // Collections in reverse order of discovery: a loaded model nests without cycles, and one
  // that does not is counted as far as its first repeat (the check that follows refuses it).
  std::vector<Expansion> size(model.entities.size());
  std::vector<std::uint8_t> state(model.entities.size(), 0);  // 0 new, 1 open, 2 done
  std::vector<std::pair<std::size_t, std::size_t>> stack;     // collection, next child
  const auto child_of = [&](std::size_t e, std::size_t k) -> std::size_t {
    const model::Entities& entities = model.entities[e];
    if (k < entities.groups.size()) return model.groups[entities.groups[k].value].entities.value;
    const model::Instance& i =
        model.instances[entities.instances[k - entities.groups.size()].value];
    return model.definitions[i.definition.value].entities.value;
  };
  if (model.entities.empty()) return {};
  stack.push_back({model::Model::kRootEntities.value, 0});
  state[stack.back().first] = 1;
  while (!stack.empty()) {
    auto [e, next] = stack.back();
    const model::Entities& entities = model.entities[e];
    if (next < entities.groups.size() + entities.instances.size()) {
      ++stack.back().second;
      const std::size_t child = child_of(e, next);
      if (state[child] == 0) {
        state[child] = 1;
        stack.push_back({child, 0});
      }
      continue;
    }
    Expansion s{1, 0};
    for (model::FaceIndex f : entities.faces)
      s.triangles = Add(s.triangles, model.faces[f.value].triangles.size() / 3);
    for (std::size_t k = 0; k < entities.groups.size() + entities.instances.size(); ++k) {
      const Expansion& c = size[child_of(e, k)];
      s.nodes = Add(s.nodes, c.nodes);
      s.triangles = Add(s.triangles, c.triangles);
    }
    size[e] = s;
    state[e] = 2;
    stack.pop_back();
  }
  return size[model::Model::kRootEntities.value];
}

}  // namespace tavrin::collada
