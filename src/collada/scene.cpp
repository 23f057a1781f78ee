// SPDX-License-Identifier: MIT
// Mapping rules, as SketchUp's exporters write models:
// - a <node> of <library_nodes> is a component definition (same-named copies stay apart);
// - a node holding one transformation and one <instance_node> is one instance;
// - SketchUp 6/7 write each mesh as a "meshN" node without a transformation: its faces are
//   the parent's own;
// - any other node is a group; <instance_node>s beside other content are instances with
//   the identity transformation;
// - a lone top node without a transformation (SketchUp's root wrapper) is the model itself;
// - camera and light nodes, and edges, are left out.
#include "collada/scene.h"
#include "collada/exporter_names.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "collada/geometry_pipeline.h"
#include "collada/limits.h"
#include "collada/numbers.h"

namespace tavrin::collada {
namespace {

using RowMatrix = std::array<double, 16>;
constexpr double kPi = 3.14159265358979323846;

// A <lookat> or <skew> counts as a transformation although NodeTransform only warns about it, so a
// node holding one is still kept as a group or an instance and is not merged into its parent.
bool IsTransform(std::string_view name) {
  return name == "matrix" || name == "translate" || name == "rotate" || name == "scale" ||
         name == "lookat" || name == "skew";
}

// The nearest known unit within 1e-7, or 0 when none fits: a yard, 0.9144, gives 0. Lengths do not
// depend on this choice, as ReadAsset builds the basis from the metre value itself.
int UnitsOf(double meter) {
  auto near = [meter](double v) { return std::fabs(meter - v) <= 1e-7 * std::max(1.0, v); };
  if (near(0.0254)) return 0;  // inches
  if (near(0.3048)) return 1;  // feet
  if (near(0.001)) return 2;   // millimetres
  if (near(0.01)) return 3;    // centimetres
  if (near(1.0)) return 4;     // metres
  return 0;
}

// How many direct child elements of each kind a node has. The mapper picks between instance,
// group, merged mesh node and nothing by these counts alone, so grandchildren do not matter here.
struct NodeShape {
  int instance_nodes = 0, geometries = 0, nodes = 0, transforms = 0, others = 0;
};

NodeShape ShapeOf(pugi::xml_node node) {
  NodeShape shape;
  for (pugi::xml_node child : node.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = child.name();
    if (name == "instance_node") {
      ++shape.instance_nodes;
    } else if (name == "instance_geometry") {
      ++shape.geometries;
    } else if (name == "node") {
      ++shape.nodes;
    } else if (IsTransform(name)) {
      ++shape.transforms;
    } else {
      ++shape.others;
    }
  }
  return shape;
}

// Walks the node tree by recursion: MapContent fills one entity collection and passes child nodes
// to MapChildNode and instances to AddInstance, which has DefinitionFor map the target through
// MapContent again. The model, the definitions and their states live in the Document. Run comes
// first and Finish after it.
class SceneMapper {
 public:
  explicit SceneMapper(Document* doc) : doc_(*doc), geometry_(doc) {}

  bool Run(pugi::xml_node collada);
  bool Finish() { return geometry_.Finish(); }

 private:
  // Run's steps: the asset (authoring tool, unit, up axis), then the visual scene.
  bool ReadAsset(pugi::xml_node collada);
  bool ReadUnit(pugi::xml_node asset, double* meter);
  bool MapVisualScene(pugi::xml_node collada);
  // `outer_lines`: the edges of the collection `node` adds to, when its parent read them.
  bool MapContent(pugi::xml_node node, model::EntitiesIndex entities, int depth,
                  std::shared_ptr<const LineSet> outer_lines = nullptr);
  bool IsOldMeshNode(pugi::xml_node node) const;
  bool GatherLines(pugi::xml_node node, LineSet* lines);
  bool MapChildNode(pugi::xml_node node, model::EntitiesIndex entities, int depth);
  bool AddInstance(pugi::xml_node instance_node, const RowMatrix& transform,
                   model::EntitiesIndex entities, int depth);
  bool DefinitionFor(pugi::xml_node node, int depth, model::DefinitionIndex* out);
  // A new, still empty definition for `node`.
  model::DefinitionIndex Declare(pugi::xml_node node);
  bool NodeTransform(pugi::xml_node node, RowMatrix* out);
  // Callers keep the index and look the collection up anew each time, so no reference has to
  // outlive the growth of the list.
  model::EntitiesIndex NewEntities() {
    doc_.model().entities.emplace_back();
    return model::EntitiesIndex{static_cast<std::uint32_t>(doc_.model().entities.size() - 1)};
  }

  Document& doc_;
  GeometryPipeline geometry_;
  // The own transformation of each definition node that an instance has reached, keyed by the
  // node's address inside the loaded XML tree. The keys hold as long as that tree stays loaded.
  std::unordered_map<const void*, RowMatrix> inner_;
};

// Multiplies the node's transformations in document order, each new one on the right, so the last
// one listed acts on a point first. A node without transformations gives the identity, and `out`
// is written only on success.
bool SceneMapper::NodeTransform(pugi::xml_node node, RowMatrix* out) {
  RowMatrix m = kRowMajorIdentity;
  for (pugi::xml_node child : node.children()) {
    const std::string_view name = child.name();
    if (!IsTransform(name)) continue;
    RowMatrix t = kRowMajorIdentity;
    double v[16];
    bool ok = true;
    if (name == "matrix") {
      ok = ParseFixedDoubles(child, v, 16);
      if (ok) std::copy(v, v + 16, t.begin());
    } else if (name == "translate") {
      ok = ParseFixedDoubles(child, v, 3);
      // Matrices are row-major and act on column vectors, so the offset is the fourth column: "1 2
      // 3" gives the rows (1 0 0 1), (0 1 0 2), (0 0 1 3) and (0 0 0 1).
      t[3] = v[0], t[7] = v[1], t[11] = v[2];
    } else if (name == "scale") {
      ok = ParseFixedDoubles(child, v, 3);
      t[0] = v[0], t[5] = v[1], t[10] = v[2];
    } else if (name == "rotate") {
      ok = ParseFixedDoubles(child, v, 4);
      const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      // An axis of length zero has no direction to divide by; the rotation then stays the identity
      // and is not an error.
      if (ok && length > 0) {
        const double x = v[0] / length, y = v[1] / length, z = v[2] / length;
        const double c = std::cos(v[3] * kPi / 180), s = std::sin(v[3] * kPi / 180), k = 1 - c;
        // Rotation by an angle about a unit axis. For the axis 0 0 1 and 90 degrees, c = 0, s = 1
        // and k = 1, so the first two rows become (0 -1 0 0) and (1 0 0 0): the x axis turns onto
        // the y axis.
        t = {x * x * k + c,
             x * y * k - z * s,
             x * z * k + y * s,
             0,
             y * x * k + z * s,
             y * y * k + c,
             y * z * k - x * s,
             0,
             z * x * k - y * s,
             z * y * k + x * s,
             z * z * k + c,
             0,
             0,
             0,
             0,
             1};
      }
    } else {
      // Only <lookat> and <skew> get here. The product built so far is kept and the walk goes on
      // with the next element.
      doc_.Warn(std::string("<") + child.name() + "> on a node is not read; left out");
      continue;
    }
    if (!ok)
      return doc_.Fail(LoadStatus::kParseError, std::string("bad <") + child.name() +
                                                    "> in node '" + node.attribute("name").value() +
                                                    "'");
    m = MultiplyRowMajor(m, t);
  }
  *out = m;
  return true;
}

// A node with its own transformation must not pass, because its faces go into the parent's
// collection unmoved. The exporter flag is set by ReadAsset, so the asset has to be read before
// any node is judged.
bool SceneMapper::IsOldMeshNode(pugi::xml_node node) const {
  const NodeShape shape = ShapeOf(node);
  return shape.geometries > 0 && shape.transforms == 0 && shape.instance_nodes == 0 &&
         shape.nodes == 0 && doc_.old_exporter() &&
         (exporter::IsOldMeshName(node.attribute("name").value()) ||
          exporter::IsOldMeshName(node.attribute("id").value()));
}

bool SceneMapper::GatherLines(pugi::xml_node node, LineSet* lines) {
  // The edges of one collection: its own geometries', and those of the old exporters' mesh
  // nodes, whose faces are the collection's too.
  for (pugi::xml_node child : node.children()) {
    const std::string_view name = child.name();
    if (name == "node" && IsOldMeshNode(child)) {
      // This goes one level down at most, since a mesh node with child nodes of its own is not
      // accepted by IsOldMeshNode.
      if (!GatherLines(child, lines)) return false;
      continue;
    }
    if (name != "instance_geometry") continue;
    const pugi::xml_node geometry =
        doc_.Resolve(child.attribute("url").value(), "geometry", "<instance_geometry>");
    if (!geometry) return false;
    // A geometry without <mesh> yields a null node whose children are null too, so it is passed
    // over like one without edges.
    if (geometry.child("mesh").child("lines") && !geometry_.ReadLines(geometry, lines))
      return false;
  }
  return true;
}

// Adds the geometries, instances and child nodes of `node` to the collection `entities`. `depth`
// counts nested nodes and entered definitions together: a group inside a group costs one level,
// while an instance wrapped in its own node costs two, one for the node and one for the
// definition.
bool SceneMapper::MapContent(pugi::xml_node node, model::EntitiesIndex entities, int depth,
                             std::shared_ptr<const LineSet> outer_lines) {
  if (depth > kMaxNesting)
    return doc_.Fail(LoadStatus::kLimitExceeded,
                     "nodes and instances nest deeper than " + std::to_string(kMaxNesting));
  std::shared_ptr<const LineSet> lines = std::move(outer_lines);
  if (!lines) {
    // The edges are gathered in full before the first geometry is added, because each geometry of
    // the collection gets the same set and an edge may stand in a later sibling than the face it
    // belongs to.
    auto own_lines = std::make_shared<LineSet>();
    if (!GatherLines(node, own_lines.get())) return false;
    lines = std::move(own_lines);
  }
  for (pugi::xml_node child : node.children()) {
    const std::string_view name = child.name();
    if (name == "instance_geometry") {
      const pugi::xml_node geometry =
          doc_.Resolve(child.attribute("url").value(), "geometry", "<instance_geometry>");
      if (!geometry) return false;
      std::vector<MaterialBinding> bindings;
      // Missing elements along this path give an empty range, so a geometry without
      // <bind_material> is added with no bindings.
      for (pugi::xml_node bound :
           child.child("bind_material").child("technique_common").children("instance_material")) {
        const pugi::xml_node material =
            doc_.Resolve(bound.attribute("target").value(), "material", "<instance_material>");
        if (!material) return false;
        bindings.push_back({bound.attribute("symbol").value(), material});
      }
      if (!geometry_.Add(geometry, std::move(bindings), entities, lines)) return false;
    } else if (name == "instance_node") {
      if (!AddInstance(child, kRowMajorIdentity, entities, depth)) return false;
    } else if (name == "node") {
      if (IsOldMeshNode(child)) {
        // The mesh node's edges are already in `lines`. Without passing them on, the call would
        // gather only that node's own and its faces would miss those of its siblings.
        if (!MapContent(child, entities, depth + 1, lines)) return false;
      } else if (!MapChildNode(child, entities, depth + 1)) {
        return false;
      }
    }
  }
  return true;
}

bool SceneMapper::MapChildNode(pugi::xml_node node, model::EntitiesIndex entities, int depth) {
  if (depth > kMaxNesting)
    return doc_.Fail(LoadStatus::kLimitExceeded,
                     "nodes and instances nest deeper than " + std::to_string(kMaxNesting));
  const NodeShape shape = ShapeOf(node);
  if (shape.instance_nodes == 0 && shape.geometries == 0 && shape.nodes == 0)
    return true;  // a camera, a light, or nothing the model holds
  // Exactly one is required: a node with a matrix and two <instance_node>s becomes a group that
  // carries the matrix, and MapContent then adds both instances with the identity.
  if (shape.instance_nodes == 1 && shape.geometries == 0 && shape.nodes == 0) {
    RowMatrix transform;
    return NodeTransform(node, &transform) &&
           AddInstance(node.child("instance_node"), transform, entities, depth);
  }
  // MapContent takes out nested mesh nodes before it calls here, so this serves the top nodes of
  // the scene. No outer edges are given, so each such node gathers its own.
  if (IsOldMeshNode(node)) return MapContent(node, entities, depth);

  RowMatrix transform;
  if (!NodeTransform(node, &transform)) return false;
  const model::EntitiesIndex own = NewEntities();
  model::Model& model = doc_.model();
  model::Group group;
  group.name = ToName(node.attribute("name").value());
  group.transform = doc_.basis().Conjugate(transform);
  group.entities = own;
  // The size before the push is the index the new group will get, so it is read first. Linking the
  // group before its content is mapped also gives a parent a lower index than the groups inside
  // it.
  model.entities[entities.value].groups.push_back(
      model::GroupIndex{static_cast<std::uint32_t>(model.groups.size())});
  model.groups.push_back(std::move(group));
  return MapContent(node, own, depth);
}

bool SceneMapper::AddInstance(pugi::xml_node instance_node, const RowMatrix& transform,
                              model::EntitiesIndex entities, int depth) {
  const pugi::xml_node target =
      doc_.Resolve(instance_node.attribute("url").value(), "node", "<instance_node>");
  if (!target) return false;
  model::DefinitionIndex definition;
  // The definition is mapped before the instance is recorded, so a cycle or a bad node fails here
  // with no instance added, and instances nested in a definition mapped now get lower indices than
  // this one.
  if (!DefinitionFor(target, depth + 1, &definition)) return false;
  // A definition node's own transformation (SketchUp writes none) applies inside; it is
  // read once per definition, not once per instance.
  auto inner_found = inner_.find(target.internal_object());
  if (inner_found == inner_.end()) {
    RowMatrix read;
    if (!NodeTransform(target, &read)) return false;
    inner_found = inner_.emplace(target.internal_object(), read).first;
  }
  const RowMatrix& inner = inner_found->second;
  model::Instance instance;
  instance.definition = definition;
  // The definition's own transformation stands on the right and acts first. With a move of 10
  // along x on the instance and 2 on the definition, the content moves by 12.
  instance.transform = doc_.basis().Conjugate(MultiplyRowMajor(transform, inner));
  model::Model& model = doc_.model();
  model.entities[entities.value].instances.push_back(
      model::InstanceIndex{static_cast<std::uint32_t>(model.instances.size())});
  model.instances.push_back(instance);
  return true;
}

// Call it once per node: a second call would add another definition that the lookup by node never
// returns. The id serves as the name only when the name attribute is absent, not when it is empty.
model::DefinitionIndex SceneMapper::Declare(pugi::xml_node node) {
  model::Definition definition;
  const char* name =
      node.attribute("name") ? node.attribute("name").value() : node.attribute("id").value();
  definition.name = ToName(name);
  definition.entities = NewEntities();
  model::Model& model = doc_.model();
  const model::DefinitionIndex index{static_cast<std::uint32_t>(model.definitions.size())};
  model.definitions.push_back(std::move(definition));
  // Grows in step with the definitions, so one index fits both lists; 0 means declared but not yet
  // mapped.
  doc_.definition_state().push_back(0);
  doc_.definitions().emplace(node.internal_object(), index);
  return index;
}

// Maps a definition's content the first time it is asked for. Its state goes from 0 (declared) to
// 1 (being mapped) to 2 (done). If A holds an instance of B and B one of A, A is asked for again
// while still at 1, which is reported as a cycle instead of recursing on.
bool SceneMapper::DefinitionFor(pugi::xml_node node, int depth, model::DefinitionIndex* out) {
  auto& known = doc_.definitions();
  auto& state = doc_.definition_state();
  const auto found = known.find(node.internal_object());
  // Run has declared the direct children of <library_nodes> already. An instance may also point at
  // another node, such as one nested deeper, which is declared here and so comes after the
  // library's definitions.
  const model::DefinitionIndex index = found == known.end() ? Declare(node) : found->second;
  *out = index;
  if (state[index.value] == 2) return true;
  if (state[index.value] == 1)
    return doc_.Fail(LoadStatus::kLimitExceeded, std::string("instance cycle: definition '") +
                                                     node.attribute("name").value() +
                                                     "' contains an instance of itself");
  state[index.value] = 1;
  if (!MapContent(node, doc_.model().definitions[index.value].entities, depth)) return false;
  state[index.value] = 2;
  return true;
}

bool SceneMapper::ReadUnit(pugi::xml_node asset, double* meter) {
  model::Model& model = doc_.model();
  *meter = 1.0;  // COLLADA's default unit
  const pugi::xml_node unit = asset.child("unit");
  if (!unit) return true;
  model.source.unit_name = unit.attribute("name").value();
  const pugi::xml_attribute value = unit.attribute("meter");
  if (!value) return true;
  std::vector<double> number;
  // The parser appends all numbers it finds and refuses infinities and NaN itself, so the size
  // check catches an empty value or a list, and the last test catches zero and negative units.
  if (!ParseDoubles(value.value(), &number, 1) || number.size() != 1 || !(number[0] > 0))
    return doc_.Fail(LoadStatus::kParseError,
                     std::string("bad <unit meter=\"") + value.value() + "\">");
  *meter = number[0];
  // Lengths are scaled to inches: a unit that makes them infinite cannot be taken.
  if (!std::isfinite(*meter / 0.0254))
    return doc_.Fail(LoadStatus::kParseError, std::string("<unit meter=\"") + value.value() +
                                                  "\"> scales lengths beyond any number");
  return true;
}

// Has to run before any node is mapped: IsOldMeshNode reads the exporter flag and each group or
// instance transformation goes through the basis set here. Without an <asset> the texts are empty
// and the unit is one metre.
bool SceneMapper::ReadAsset(pugi::xml_node collada) {
  model::Model& model = doc_.model();
  const pugi::xml_node asset = collada.child("asset");
  model.source.authoring_tool = asset.child("contributor").child_value("authoring_tool");
  doc_.set_old_exporter(exporter::IsOldExporter(model.source.authoring_tool));
  double meter = 1.0;
  if (!ReadUnit(asset, &meter)) return false;
  model.source.unit_meter = meter;
  model.units = UnitsOf(meter);
  // The text is searched and not compared whole, so blanks or line breaks around the value do no
  // harm.
  const std::string_view up = asset.child_value("up_axis");
  model.source.up_axis = up.find("Y_UP") != std::string_view::npos   ? model::UpAxis::kY
                         : up.find("X_UP") != std::string_view::npos ? model::UpAxis::kX
                                                                     : model::UpAxis::kZ;
  doc_.set_basis(Basis(meter, model.source.up_axis));
  return true;
}

// Without an <instance_visual_scene> the first visual scene of the library is taken. If there is
// none either, the loops find no nodes and the root stays empty, which is not an error.
bool SceneMapper::MapVisualScene(pugi::xml_node collada) {
  pugi::xml_node scene;
  if (const pugi::xml_node instance = collada.child("scene").child("instance_visual_scene")) {
    scene =
        doc_.Resolve(instance.attribute("url").value(), "visual_scene", "<instance_visual_scene>");
    if (!scene) return false;
  } else {
    scene = collada.child("library_visual_scenes").child("visual_scene");
  }
  std::vector<pugi::xml_node> top;
  for (pugi::xml_node node : scene.children("node")) {
    const NodeShape shape = ShapeOf(node);
    // Nodes without content are dropped before counting, so a camera node beside the root wrapper
    // does not stop the wrapper from being the lone top node.
    if (shape.instance_nodes || shape.geometries || shape.nodes) top.push_back(node);
  }
  if (top.size() == 1 && ShapeOf(top[0]).transforms == 0)
    return MapContent(top[0], model::Model::kRootEntities, 1);
  for (pugi::xml_node node : top)
    if (!MapChildNode(node, model::Model::kRootEntities, 1)) return false;
  return true;
}

bool SceneMapper::Run(pugi::xml_node collada) {
  if (!ReadAsset(collada)) return false;
  // Definitions keep the library's order, including those no instance uses.
  std::vector<pugi::xml_node> library;
  for (pugi::xml_node nodes : collada.children("library_nodes"))
    for (pugi::xml_node node : nodes.children("node")) {
      library.push_back(node);
      // All library nodes are declared before anything is mapped. Otherwise the indices would
      // follow the order in which the scene reaches its instances.
      if (!doc_.definitions().count(node.internal_object())) Declare(node);
    }
  if (!MapVisualScene(collada)) return false;
  // Definitions the scene has used return at once, being in state 2; this pass fills the ones no
  // instance reached.
  for (pugi::xml_node node : library) {
    model::DefinitionIndex index;
    if (!DefinitionFor(node, 1, &index)) return false;
  }
  return true;
}

}  // namespace

bool MapDocument(Document* doc, pugi::xml_node collada) {
  SceneMapper mapper(doc);
  const bool walked = mapper.Run(collada);
  // Kept as a statement of its own, since joining it to Run with && would skip it after a failed
  // walk.
  const bool built = mapper.Finish();  // also after a failure: one met earlier comes first
  return walked && built;
}

}  // namespace tavrin::collada
