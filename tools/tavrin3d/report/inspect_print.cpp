// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/report/inspect_print.h"

#include <string>

#include "platform/text/escape.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

using model::Model;

// Deepest level both tree printers descend to. Nested groups recurse once per level, so this
// bounds the call stack, and a group that contains itself still ends. The text tree starts at
// depth 2 and the JSON tree at 0, so for the same model the JSON reaches two levels further.
constexpr int kMaxTreeDepth = 64;

// Text from the model, with its control characters escaped for the terminal.
std::string Utf8(const std::u16string& text) {
  return platform::EscapeControls(platform::ToUtf8(text));
}
// For text that is already UTF-8: the path, the authoring tool, the unit name and the warnings.
// The overload below, taking a model and an index, is unrelated and yields a colour.
std::string Shown(const std::string& text) { return platform::EscapeControls(text); }

// Whatever is neither X nor Y is reported as Z.
const char* AxisName(model::UpAxis axis) {
  return axis == model::UpAxis::kX ? "X" : axis == model::UpAxis::kY ? "Y" : "Z";
}

// A material's colour; a textured one may still be decoding from its image (the stored
// grey stands for one that could not be worked out).
model::Color Shown(const Model& model, std::size_t material) {
  model::Color color;
  // On failure the colour is assigned afresh from the material, so nothing ColorOf may have left
  // in it is used.
  if (!model::ColorOf(model, model::MaterialIndex{static_cast<std::uint32_t>(material)}, &color))
    color = model.materials[material].color;
  return color;
}

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// later. The return after it covers a value outside the enumerators.
const char* KindName(model::MaterialKind kind) {
  switch (kind) {
    case model::MaterialKind::kColored:
      return "colored";
    case model::MaterialKind::kTextured:
      return "textured";
    case model::MaterialKind::kColorizedTextured:
      return "colorized textured";
  }
  return "colored";
}

// Varargs need the exact type that %llu names, and std::uint64_t is unsigned long on some
// platforms, so counts pass through this cast before they reach fprintf.
unsigned long long U(std::uint64_t v) { return static_cast<unsigned long long>(v); }

// Prints one line per group and instance of collection `e`, indented two spaces per depth. The
// counts come from per_entities, which already includes everything nested: a group with 2 faces of
// its own and one instance of a 10-face definition shows 12 faces.
void PrintTree(const Model& model, const ModelFigures& figures, std::uint32_t e, int depth,
               std::FILE* out) {
  const auto& entities = model.entities[e];
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  // Tested before the collection is looked into, so a group at the limit is followed by "..." even
  // when it holds nothing.
  if (depth > kMaxTreeDepth) {
    std::fprintf(out, "%s...\n", indent.c_str());
    return;
  }
  for (auto g : entities.groups) {
    const auto& group = model.groups[g.value];
    const PlacedCounts& c = figures.per_entities[group.entities.value];
    std::fprintf(out, "%sgroup '%s': %llu faces, %llu triangles\n", indent.c_str(),
                 Utf8(group.name).c_str(), U(c.faces), U(c.triangles));
    PrintTree(model, figures, group.entities.value, depth + 1, out);
  }
  // Instances are not descended into: a definition's totals are printed, not its inner tree. The
  // output therefore grows with the nesting of groups and not with how often a definition is
  // placed.
  for (auto i : entities.instances) {
    const auto& definition = model.definitions[model.instances[i.value].definition.value];
    const PlacedCounts& c = figures.per_entities[definition.entities.value];
    std::fprintf(out, "%sinstance of '%s': %llu faces, %llu triangles\n", indent.c_str(),
                 Utf8(definition.name).c_str(), U(c.faces), U(c.triangles));
  }
}

// Writes only the keys of one node; the caller must have opened the object and must close it.
// Unlike the text tree, faces and triangles here are the collection's own, without those of nested
// groups and instances, so a reader wanting totals has to add them up.
void JsonTree(const Model& model, const ModelFigures& figures, std::uint32_t e, int depth,
              JsonWriter& json) {
  const auto& entities = model.entities[e];
  json.Key("faces");
  json.Integer(static_cast<long long>(entities.faces.size()));
  std::uint64_t triangles = 0;
  // `triangles` holds three indices for each triangle, so a face with 6 indices counts as 2.
  for (auto f : entities.faces) triangles += model.faces[f.value].triangles.size() / 3;
  json.Key("triangles");
  json.Integer(static_cast<long long>(triangles));
  // Past the limit the node keeps its two counts but has no "groups" or "instances" key. A reader
  // can tell this from a node with no children, which has both keys with empty arrays.
  if (depth > kMaxTreeDepth) return;
  json.Key("groups");
  json.BeginArray();
  for (auto g : entities.groups) {
    const auto& group = model.groups[g.value];
    json.BeginObject();
    json.Key("name");
    json.String(Utf8(group.name));
    json.Key("transform");
    json.BeginArray();
    // Written in storage order, which is by columns: the translation is in elements 12, 13 and 14.
    for (double v : group.transform) json.Number(v);
    json.EndArray();
    JsonTree(model, figures, group.entities.value, depth + 1, json);
    json.EndObject();
  }
  json.EndArray();
  json.Key("instances");
  json.BeginArray();
  for (auto i : entities.instances) {
    const auto& instance = model.instances[i.value];
    json.BeginObject();
    json.Key("definition");
    // The index is also the position in "definition_list", which is written in index order without
    // gaps, so a reader can join the two even when names repeat.
    json.Integer(instance.definition.value);
    json.Key("name");
    json.String(Utf8(model.definitions[instance.definition.value].name));
    json.Key("transform");
    json.BeginArray();
    for (double v : instance.transform) json.Number(v);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

// A count as a JSON integer (saturated: JSON readers stop at 2^63 - 1).
void CountKey(JsonWriter& json, const char* key, std::uint64_t value) {
  json.Key(key);
  // The figures saturate at 2^64 - 1, which would turn into -1 if cast directly; clamped first, it
  // is written as 9223372036854775807.
  json.Integer(
      static_cast<long long>(value > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFULL : value));
}

void PrintDefinitionsText(const Model& model, const ModelFigures& figures, std::FILE* out) {
  std::fprintf(out, "\ndefinitions (%zu):\n", model.definitions.size());
  for (std::size_t d = 0; d < model.definitions.size(); ++d) {
    const auto& definition = model.definitions[d];
    const PlacedCounts& c = figures.per_entities[definition.entities.value];
    // The first number counts instance records, the second expands every parent. If a definition
    // placed 3 times holds two instances of this one, and nothing else does, the line reads 2
    // instances (6 placed). Instances found only inside an unplaced definition give 0 placed.
    // Faces and triangles are for a single placement.
    std::fprintf(out, "  '%s': %llu instances (%llu placed); %llu faces, %llu triangles\n",
                 Utf8(definition.name).c_str(), U(figures.instance_records[d]),
                 U(figures.placed_instances[d]), U(c.faces), U(c.triangles));
  }
}

void PrintTreeText(const Model& model, const ModelFigures& figures, std::FILE* out) {
  const PlacedCounts& root = figures.per_entities[Model::kRootEntities.value];
  std::uint64_t own_faces = model.entities[0].faces.size(), own_triangles = 0;
  for (auto f : model.entities[0].faces) own_triangles += model.faces[f.value].triangles.size() / 3;
  std::fprintf(out, "\ntree:\n  model: %llu faces, %llu triangles of its own (%llu placed)\n",
               U(own_faces), U(own_triangles), U(root.triangles));
  // Depth 2 indents the first level by four spaces, putting it under the "model:" line, which has
  // two.
  PrintTree(model, figures, Model::kRootEntities.value, 2, out);
}

void PrintMaterialsText(const Model& model, std::FILE* out) {
  std::fprintf(out, "\nmaterials (%zu):\n", model.materials.size());
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    const auto& m = model.materials[i];
    const model::Color color = Shown(model, i);
    // Opacity is printed whether or not it applies; "(used)" marks the materials where use_opacity
    // is set.
    std::fprintf(out, "  '%s': %s, colour %u %u %u %u, opacity %.3g%s", Utf8(m.name).c_str(),
                 KindName(m.kind), color.red, color.green, color.blue, color.alpha, m.opacity,
                 m.use_opacity ? " (used)" : "");
    if (m.texture) {
      const auto& t = model.textures[m.texture->value];
      std::fprintf(out, ", texture '%s' %ux%u px, %.6g x %.6g repeats per inch",
                   Utf8(t.file_name).c_str(), t.width, t.height, t.s_scale, t.t_scale);
    }
    std::fputc('\n', out);
  }
}

void WriteBoxJson(const ModelFigures& figures, JsonWriter& json) {
  json.Key("box");
  // The key is already written, so a value must follow: a model without a box gets null and not a
  // missing key.
  if (!figures.has_box) return json.Null();
  json.BeginObject();
  for (int side = 0; side < 2; ++side) {
    json.Key(side == 0 ? "min" : "max");
    json.BeginArray();
    for (double v : side == 0 ? figures.box_min : figures.box_max) json.Number(v);
    json.EndArray();
  }
  json.Key("exact");
  json.Bool(figures.box_exact);
  json.EndObject();
}

// What the file says of itself, and what it holds.
void WriteSourceJson(const char* path, const Model& model, JsonWriter& json) {
  json.Key("path");
  json.String(path);
  json.Key("format");
  json.String(model.source.format);
  json.Key("authoring_tool");
  json.String(model.source.authoring_tool);
  json.Key("unit");
  json.BeginObject();
  json.Key("name");
  json.String(model.source.unit_name);
  json.Key("meter");
  json.Number(model.source.unit_meter);
  json.EndObject();
  json.Key("up_axis");
  json.String(AxisName(model.source.up_axis));
  // These count everything the model holds, used or not; "definitions", "materials_in_use" and
  // "textures_in_use" in PrintJson count only what placed geometry uses.
  CountKey(json, "definitions_in_file", model.definitions.size());
  CountKey(json, "materials_in_file", model.materials.size());
  CountKey(json, "textures_in_file", model.textures.size());
  CountKey(json, "file_triangles", model.source.file_triangles);
  CountKey(json, "back_copy_triangles", model.source.back_copy_triangles);
}

void WriteDefinitionsJson(const Model& model, const ModelFigures& figures, JsonWriter& json) {
  json.Key("definition_list");
  json.BeginArray();
  for (std::size_t d = 0; d < model.definitions.size(); ++d) {
    const auto& c = figures.per_entities[model.definitions[d].entities.value];
    json.BeginObject();
    json.Key("name");
    json.String(Utf8(model.definitions[d].name));
    CountKey(json, "instances", figures.instance_records[d]);
    CountKey(json, "placed", figures.placed_instances[d]);
    CountKey(json, "faces", c.faces);
    CountKey(json, "triangles", c.triangles);
    json.EndObject();
  }
  json.EndArray();
}

// Writes the value only, after the caller's "texture" key. A texture shared by several materials
// is repeated in each of them.
void WriteTextureJson(const model::Texture& t, JsonWriter& json) {
  json.BeginObject();
  json.Key("source");  // the image file the model names, as in the texture rows
  json.String(Utf8(t.file_name));
  CountKey(json, "width", t.width);
  CountKey(json, "height", t.height);
  json.Key("s_scale");
  json.Number(t.s_scale);
  json.Key("t_scale");
  json.Number(t.t_scale);
  json.EndObject();
}

void WriteMaterialsJson(const Model& model, JsonWriter& json) {
  json.Key("material_list");
  json.BeginArray();
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    const auto& m = model.materials[i];
    const model::Color color = Shown(model, i);
    json.BeginObject();
    json.Key("name");
    json.String(Utf8(m.name));
    json.Key("kind");
    json.String(KindName(m.kind));
    json.Key("color");
    json.BeginArray();
    // Taking each channel as int hands Integer a number even if the channel type is a character
    // type.
    for (int v : {color.red, color.green, color.blue, color.alpha}) json.Integer(v);
    json.EndArray();
    json.Key("opacity");
    json.Number(m.opacity);
    json.Key("use_opacity");
    json.Bool(m.use_opacity);
    json.Key("texture");
    if (m.texture)
      WriteTextureJson(model.textures[m.texture->value], json);
    else
      json.Null();
    json.EndObject();
  }
  json.EndArray();
}

}  // namespace

void PrintText(const char* path, const Model& model, const ModelFigures& figures,
               const std::vector<TextureRow>& rows, std::FILE* out) {
  const auto& source = model.source;
  std::fprintf(out, "model: %s\n", Shown(path).c_str());
  std::fprintf(out, "format: %s, written by '%s'\n", source.format.c_str(),
               Shown(source.authoring_tool).c_str());
  std::fprintf(out, "file unit: '%s' (%g m), up axis %s\n", Shown(source.unit_name).c_str(),
               source.unit_meter, AxisName(source.up_axis));
  std::fprintf(out, "file triangles: %llu, of which %llu back copies merged into their faces\n",
               U(source.file_triangles), U(source.back_copy_triangles));
  const PlacedCounts& p = figures.placed;
  std::fprintf(out,
               "placed: %llu triangles, %llu faces, %llu groups, %llu instances; %llu "
               "definitions, %llu materials, %llu textures in use (front and back sides; a "
               "conversion writes front materials only)\n",
               U(p.triangles), U(p.faces), U(p.groups), U(p.instances), U(figures.definitions_used),
               U(figures.materials_used), U(figures.textures_used));
  PrintDefinitionsText(model, figures, out);
  PrintTreeText(model, figures, out);
  PrintMaterialsText(model, out);
  std::fprintf(out, "\ntextures (%zu):\n", rows.size());
  PrintTextureRows(out, rows, 2);
  std::fprintf(out, "\nwarnings (%zu):\n", model.warnings.size());
  for (const auto& w : model.warnings) std::fprintf(out, "  %s\n", Shown(w).c_str());
  // has_box is false when no placed face contributed a vertex, even if the model has groups. An
  // inexact box encloses the turned corners of the parts' boxes and can be too large: a disc 2
  // inches wide turned by 45 degrees in its plane comes out about 2.83 wide.
  if (figures.has_box)
    std::fprintf(out, "\nbox (inches%s): min %.6g %.6g %.6g, max %.6g %.6g %.6g\n",
                 figures.box_exact ? "" : ", from boxes of parts", figures.box_min[0],
                 figures.box_min[1], figures.box_min[2], figures.box_max[0], figures.box_max[1],
                 figures.box_max[2]);
  else
    std::fprintf(out, "\nbox: empty model\n");
}

// Writes one JSON object. BeginJsonDocument leaves it open, the helpers add their keys to it, and
// the last EndObject closes it before Finish, so a new section has to go between those two.
void PrintJson(const char* path, const Model& model, const ModelFigures& figures,
               const std::vector<TextureRow>& rows, std::FILE* out) {
  JsonWriter json(out);
  const PlacedCounts& p = figures.placed;
  BeginJsonDocument(json);
  CountKey(json, "triangles", p.triangles);
  CountKey(json, "faces", p.faces);
  CountKey(json, "groups", p.groups);
  CountKey(json, "instances", p.instances);
  CountKey(json, "definitions", figures.definitions_used);
  CountKey(json, "materials_in_use", figures.materials_used);
  CountKey(json, "textures_in_use", figures.textures_used);
  WriteBoxJson(figures, json);
  WriteSourceJson(path, model, json);
  WriteDefinitionsJson(model, figures, json);
  WriteMaterialsJson(model, json);
  json.Key("warnings");
  json.BeginArray();
  for (const auto& w : model.warnings) json.String(w);
  json.EndArray();
  json.Key("textures");
  WriteTextureRowsJson(json, rows);
  json.Key("tree");
  // The root has no name or transform of its own, so its object holds just what JsonTree writes.
  json.BeginObject();
  JsonTree(model, figures, Model::kRootEntities.value, 0, json);
  json.EndObject();
  json.EndObject();
  json.Finish();
}

}  // namespace tavrin::tool
