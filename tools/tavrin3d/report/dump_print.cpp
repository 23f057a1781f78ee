// SPDX-License-Identifier: MIT
// Text and JSON forms of what `tavrin3d dump` parsed.
#include <string>

#include "platform/text/escape.h"
#include "tools/tavrin3d/report/dump_model.h"
#include "tools/tavrin3d/report/json_writer.h"

namespace tavrin::tool {
namespace {

// i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix stored in sequence. The
// comparison is exact, so a matrix that is off by a rounding error is printed in numbers.
bool IsIdentity(const Matrix16& m) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
  return true;
}

// Gives nine significant digits per number, a semicolon after each of the first three rows and a
// bracket at the end: a scaling by 2 reads "[2 0 0 0; 0 2 0 0; 0 0 2 0; 0 0 0 1]".
std::string MatrixText(const Matrix16& m) {
  if (IsIdentity(m)) return "identity";
  std::string text = "[";
  char number[32];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(number, sizeof number, "%.9g", m[i]);
    text += number;
    text += i == 15 ? "]" : (i % 4 == 3 ? "; " : " ");
  }
  return text;
}

// Names come from the file: control characters are escaped on their way to a terminal.
std::string Quoted(const std::string& text) {
  // Appended piece by piece: GCC 12 warns falsely about chains of string additions.
  std::string quoted = "\"";
  quoted += platform::EscapeControls(text);
  quoted += '"';
  return quoted;
}

void Indent(std::FILE* out, int depth);

// Levels of nodes printed (--depth); below the last one, nodes are only counted.
int g_max_levels = -1;

// True from the last level printed on, where a count takes the place of the children. With a limit
// of 1, level 0 gives false and level 1 true; with -1 the answer is false for any level.
bool BelowDepth(int level) { return g_max_levels >= 0 && level >= g_max_levels; }

// Counts the nodes below this one, not the node itself. Nodes the parser only counted come from
// nodes_not_kept and the kept ones are found through the entries, so the sum is the same when the
// parser kept more levels than are printed.
std::uint64_t CountSceneNodes(const SceneNode& node) {
  std::uint64_t count = node.nodes_not_kept;
  for (const SceneEntry& entry : node.entries)
    for (const SceneNode& child : entry.node) count += 1 + CountSceneNodes(child);
  return count;
}

// The same sum for index nodes, whose children hang directly from the node: two children with
// three leaves each give (1 + 3) + (1 + 3) = 8.
std::uint64_t CountIndexNodes(const IndexNode& node) {
  std::uint64_t count = node.nodes_not_kept;
  for (const IndexNode& child : node.children) count += 1 + CountIndexNodes(child);
  return count;
}

// Prints nothing for 0, so a leaf on the last level gets no line.
void PrintNotShown(std::FILE* out, int depth, std::uint64_t nodes) {
  if (nodes == 0) return;
  Indent(out, depth);
  std::fprintf(out, "(%llu nodes below, not shown)\n", static_cast<unsigned long long>(nodes));
}

void Indent(std::FILE* out, int depth) {
  for (int i = 0; i < depth; ++i) std::fputs("  ", out);
}

// The 16 numbers go into one flat array, not split into rows, and an identity is written out in
// full too, unlike in MatrixText.
void PrintMatrixJson(JsonWriter& json, const std::optional<Matrix16>& m) {
  if (!m) {
    json.Null();
    return;
  }
  json.BeginArray();
  for (double v : *m) json.Number(v);
  json.EndArray();
}

// Where the file is damaged, then the command's error that says so (or two nulls).
void PrintErrorJson(JsonWriter& json, const std::optional<DumpError>& error,
                    const std::string& path) {
  json.Key("damage");
  if (!error) {
    json.Null();
    json.Key("error");
    json.Null();
    return;
  }
  json.BeginObject();
  json.Key("offset");
  json.Integer(static_cast<long long>(error->offset));
  json.Key("field");
  json.String(error->field);
  json.Key("reason");
  json.String(error->reason);
  json.EndObject();
  json.Key("error");
  // Gives the offset, field and reason once more as one text, in the error object that
  // WriteConvertJson uses too.
  WriteErrorObject(json, {"dump", path, "damaged", DamageText(*error)});
}

// --- scene ---

void PrintSides(const char* label, const std::vector<std::pair<std::string, std::uint64_t>>& side,
                std::FILE* out, int depth) {
  // An empty side gets no line. Otherwise the line reads, for example, front: "Brick" x12, "Glass"
  // x3.
  if (side.empty()) return;
  Indent(out, depth);
  std::fprintf(out, "%s:", label);
  for (std::size_t i = 0; i < side.size(); ++i)
    std::fprintf(out, "%s %s x%llu", i ? "," : "", Quoted(side[i].first).c_str(),
                 static_cast<unsigned long long>(side[i].second));
  std::fputc('\n', out);
}

// Prints the node, its materials and then its entries, calling itself for the node inside an
// entry. The count shown is face_count; faces_read appears only in the JSON form.
void PrintSceneNode(const SceneNode& node, std::FILE* out, int depth) {
  Indent(out, depth);
  std::fprintf(out,
               "node %s: %lld faces, %llu vertices, %llu triangles, %d groups, %d instances%s\n",
               Quoted(node.name).c_str(), static_cast<long long>(node.face_count),
               static_cast<unsigned long long>(node.vertices),
               static_cast<unsigned long long>(node.triangles), node.group_count,
               node.instance_count, node.complete ? "" : " (incomplete)");
  PrintSides("front", node.front, out, depth + 1);
  PrintSides("back", node.back, out, depth + 1);
  // A level of nodes takes two steps of indentation, one for the entry and one for the node in it,
  // so depth / 2 is the level: a node at depth 2 is on level 1. This holds only if printing starts
  // at depth 0.
  if (BelowDepth(depth / 2)) return PrintNotShown(out, depth + 1, CountSceneNodes(node));
  // Groups and instances are numbered separately from 0, and a skipped entry takes a number too.
  std::size_t group = 0, instance = 0;
  for (const SceneEntry& entry : node.entries) {
    Indent(out, depth + 1);
    if (entry.group)
      std::fprintf(out, "group %zu: ", group++);
    else
      std::fprintf(out, "instance %zu: ", instance++);
    if (entry.skipped)
      std::fputs("skipped\n", out);
    else if (entry.transform)
      std::fprintf(out, "transform %s\n", MatrixText(*entry.transform).c_str());
    else
      std::fputs("no transform\n", out);  // only an instance can lack one
    for (const SceneNode& child : entry.node) PrintSceneNode(child, out, depth + 2);
  }
}

void PrintSidesJson(JsonWriter& json, const char* key,
                    const std::vector<std::pair<std::string, std::uint64_t>>& side) {
  json.Key(key);
  json.BeginArray();
  for (const auto& [name, faces] : side) {
    json.BeginObject();
    json.Key("material");
    json.String(name);
    json.Key("faces");
    json.Integer(static_cast<long long>(faces));
    json.EndObject();
  }
  json.EndArray();
}

void PrintSceneNodeJson(JsonWriter& json, const SceneNode& node, int level = 0) {
  json.BeginObject();
  json.Key("name");
  json.String(node.name);
  json.Key("complete");
  json.Bool(node.complete);
  json.Key("face_count");
  json.Integer(node.face_count);
  json.Key("faces_read");
  json.Integer(static_cast<long long>(node.faces_read));
  json.Key("vertices");
  json.Integer(static_cast<long long>(node.vertices));
  json.Key("triangles");
  json.Integer(static_cast<long long>(node.triangles));
  PrintSidesJson(json, "front", node.front);
  PrintSidesJson(json, "back", node.back);
  // nodes_not_shown takes the place of groups and instances, and is written even when it is 0,
  // unlike the line of the text form.
  if (BelowDepth(level)) {
    json.Key("nodes_not_shown");
    json.Integer(static_cast<long long>(CountSceneNodes(node)));
    json.EndObject();
    return;
  }
  // Goes over the same entries twice, once for each array, so that both arrays are present even
  // when empty.
  for (const bool groups : {true, false}) {
    json.Key(groups ? "groups" : "instances");
    json.BeginArray();
    for (const SceneEntry& entry : node.entries) {
      if (entry.group != groups) continue;
      json.BeginObject();
      if (!groups) {
        json.Key("skipped");
        json.Bool(entry.skipped);
      }
      json.Key("transform");
      PrintMatrixJson(json, entry.transform);
      json.Key("node");
      // An entry holds at most one node, so only the first is looked at; a skipped one has none
      // and gives null.
      if (entry.node.empty())
        json.Null();
      else
        PrintSceneNodeJson(json, entry.node[0], level + 1);
      json.EndObject();
    }
    json.EndArray();
  }
  json.EndObject();
}

// --- index ---

void PrintIndexNode(const IndexNode& node, std::FILE* out, int depth) {
  Indent(out, depth);
  std::fprintf(out, "%s", Quoted(node.name).c_str());
  if (node.is_container) std::fputs(" [container]", out);
  // Zero counts and all-zero attributes are left out of the line; the JSON form gives them.
  if (node.meshes)
    std::fprintf(out, ": %llu meshes, %llu vertices, %llu triangles",
                 static_cast<unsigned long long>(node.meshes),
                 static_cast<unsigned long long>(node.vertices),
                 static_cast<unsigned long long>(node.triangles));
  if (node.raw_records)
    std::fprintf(out, ", %llu raw records", static_cast<unsigned long long>(node.raw_records));
  if (node.attributes != std::array<std::uint8_t, 4>{})
    std::fprintf(out, ", attributes %u %u %u %u", node.attributes[0], node.attributes[1],
                 node.attributes[2], node.attributes[3]);
  // A transform is shown as its matrix, without the property's name and type. A property with
  // neither a transform nor a type name adds nothing.
  if (node.property && node.property->transform)
    std::fprintf(out, ", transform %s", MatrixText(*node.property->transform).c_str());
  else if (node.property && !node.property->type_name.empty())
    std::fprintf(out, ", property %s of type %s (code %u, %zu values)",
                 Quoted(node.property->name).c_str(), Quoted(node.property->type_name).c_str(),
                 node.property->type_code, node.property->value_sizes.size());
  std::fputc('\n', out);
  // Nodes take one step of indentation per level here, so depth is the level itself, unlike in
  // PrintSceneNode.
  if (BelowDepth(depth)) return PrintNotShown(out, depth + 1, CountIndexNodes(node));
  for (const IndexNode& child : node.children) PrintIndexNode(child, out, depth + 1);
}

// Calls itself for child properties, to any depth: the limit on levels counts nodes, not
// properties. Values are given by their sizes, and only a transform is written with its contents.
void PrintPropertyJson(JsonWriter& json, const IndexProperty& p) {
  json.BeginObject();
  json.Key("id");
  json.String(p.id);
  json.Key("name");
  json.String(p.name);
  json.Key("type_name");
  json.String(p.type_name);
  json.Key("type_code");
  json.Integer(p.type_code);
  json.Key("value_sizes");
  json.BeginArray();
  for (std::uint64_t size : p.value_sizes) json.Integer(static_cast<long long>(size));
  json.EndArray();
  json.Key("transform");
  PrintMatrixJson(json, p.transform);
  json.Key("children");
  json.BeginArray();
  for (const IndexProperty& child : p.children) PrintPropertyJson(json, child);
  json.EndArray();
  json.EndObject();
}

void PrintIndexNodeJson(JsonWriter& json, const IndexNode& node, int level = 0) {
  json.BeginObject();
  json.Key("name");
  json.String(node.name);
  json.Key("is_container");
  json.Bool(node.is_container);
  json.Key("attributes");
  json.BeginArray();
  for (std::uint8_t a : node.attributes) json.Integer(a);
  json.EndArray();
  const std::pair<const char*, std::uint64_t> counts[] = {
      {"raw_records", node.raw_records},         {"meshes", node.meshes},
      {"vertex_blocks", node.vertex_blocks},     {"vertices", node.vertices},
      {"triangle_blocks", node.triangle_blocks}, {"triangles", node.triangles}};
  for (const auto& [key, value] : counts) {
    json.Key(key);
    json.Integer(static_cast<long long>(value));
  }
  json.Key("property");
  if (node.property)
    PrintPropertyJson(json, *node.property);
  else
    json.Null();
  // The counts and the property are already written by now, so a node on the last level lacks
  // nothing but its children.
  if (BelowDepth(level)) {
    json.Key("nodes_not_shown");
    json.Integer(static_cast<long long>(CountIndexNodes(node)));
    json.EndObject();
    return;
  }
  json.Key("children");
  json.BeginArray();
  for (const IndexNode& child : node.children) PrintIndexNodeJson(json, child, level + 1);
  json.EndArray();
  json.EndObject();
}

// Keeps a value that was not read apart from a zero: null for the first, 0 for the second.
template <typename T>
void OptionalInteger(JsonWriter& json, const char* key, const std::optional<T>& value) {
  json.Key(key);
  if (value)
    json.Integer(static_cast<long long>(*value));
  else
    json.Null();
}

}  // namespace

// Sets state that the scene and index printers share, so it has to be called before them. The
// parsers take their own levels argument and must keep at least as many levels, since
// nodes_not_kept is read only at the last level printed.
void SetDumpDepth(int levels) { g_max_levels = levels; }

// A header value gets its line only if it was read, so a damaged file can give fewer lines.
// dump.error is not part of this text; the JSON form carries it.
void PrintScene(const SceneDump& dump, const std::string& path, std::FILE* out) {
  std::fprintf(out, "scene file %s (%llu bytes)\n", platform::EscapeControls(path).c_str(),
               static_cast<unsigned long long>(dump.size));
  if (dump.version) std::fprintf(out, "format version %u\n", *dump.version);
  if (dump.stamp) std::fprintf(out, "format stamp %u\n", *dump.stamp);
  if (dump.base_point)
    std::fprintf(out, "base point (%.9g, %.9g, %.9g)\n", (*dump.base_point)[0],
                 (*dump.base_point)[1], (*dump.base_point)[2]);
  if (dump.node_count) std::fprintf(out, "node count %u\n", *dump.node_count);
  if (dump.model_name) std::fprintf(out, "model name %s\n", Quoted(*dump.model_name).c_str());
  if (dump.root_transform)
    std::fprintf(out, "root transform %s\n", MatrixText(*dump.root_transform).c_str());
  for (const SceneNode& top : dump.top) PrintSceneNode(top, out, 0);
}

// The keys are written whether or not their values were read, with null for a missing one, so the
// outline stays the same for a damaged file. The last EndObject closes the object that
// BeginJsonDocument leaves open, and Finish has to come after it.
void PrintSceneJson(const SceneDump& dump, const std::string& path, std::FILE* out) {
  JsonWriter json(out);
  BeginJsonDocument(json);
  json.Key("kind");
  json.String("scene");
  json.Key("path");
  json.String(path);
  json.Key("size");
  json.Integer(static_cast<long long>(dump.size));
  OptionalInteger(json, "format_version", dump.version);
  OptionalInteger(json, "format_stamp", dump.stamp);
  json.Key("base_point");
  if (dump.base_point) {
    json.BeginArray();
    for (double v : *dump.base_point) json.Number(v);
    json.EndArray();
  } else {
    json.Null();
  }
  OptionalInteger(json, "node_count", dump.node_count);
  json.Key("model_name");
  if (dump.model_name)
    json.String(*dump.model_name);
  else
    json.Null();
  json.Key("root_transform");
  PrintMatrixJson(json, dump.root_transform);
  json.Key("top");
  if (dump.top.empty())
    json.Null();
  else
    PrintSceneNodeJson(json, dump.top[0]);
  PrintErrorJson(json, dump.error, path);
  json.EndObject();
  json.Finish();
}

void PrintIndex(const IndexDump& dump, const std::string& path, std::FILE* out) {
  std::fprintf(out, "index file %s (%llu bytes)\n", platform::EscapeControls(path).c_str(),
               static_cast<unsigned long long>(dump.size));
  if (dump.stamp) std::fprintf(out, "index stamp %u\n", *dump.stamp);
  if (dump.version) std::fprintf(out, "index version %u\n", *dump.version);
  for (const IndexNode& root : dump.root) PrintIndexNode(root, out, 0);
}

// Follows the outline of PrintSceneJson, but the tree is under root instead of top; a reader can
// tell from kind which of the two to expect.
void PrintIndexJson(const IndexDump& dump, const std::string& path, std::FILE* out) {
  JsonWriter json(out);
  BeginJsonDocument(json);
  json.Key("kind");
  json.String("index");
  json.Key("path");
  json.String(path);
  json.Key("size");
  json.Integer(static_cast<long long>(dump.size));
  OptionalInteger(json, "index_stamp", dump.stamp);
  OptionalInteger(json, "index_version", dump.version);
  json.Key("root");
  if (dump.root.empty())
    json.Null();
  else
    PrintIndexNodeJson(json, dump.root[0]);
  PrintErrorJson(json, dump.error, path);
  json.EndObject();
  json.Finish();
}

}  // namespace tavrin::tool
