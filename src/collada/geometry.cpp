// SPDX-License-Identifier: MIT
#include "collada/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "collada/exporter_names.h"
#include "collada/numbers.h"
#include "collada/triangulator.h"

namespace tavrin::collada {
namespace {

// Reads a COLLADA geometry into one MeshSoup and has faces made from it. Bind records the
// primitives' materials beforehand; Build then reads the vertices, takes the primitives in the
// same order so that TakeBinding hands out matching records, pairs sides, cuts polygons and runs
// the grouping. ReadLines is a separate entry that collects edge segments. Parsed sources are
// cached by XML node, and corners hold indices into normal and uv tables joined from several
// sources. A failure goes through Fail, which keeps the first error in the log, and false travels
// up to stop the read.
constexpr std::uint64_t kMaxInputOffset = 255;

// Strict about the text: an empty value, a sign, a space, trailing characters or a number too
// large for 64 bits gives false. The fallback serves a missing attribute, not a bad one.
bool AttrUint(pugi::xml_node node, const char* name, std::uint64_t fallback, std::uint64_t* out) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) {
    *out = fallback;
    return true;
  }
  const char* text = attribute.value();
  const char* end = text + std::strlen(text);
  const auto [next, ec] = std::from_chars(text, end, *out);
  return ec == std::errc() && next == end;
}

std::string Where(pugi::xml_node node) {
  std::string where = "<";
  where += node.name();
  // pugixml gives an empty string for a missing attribute, so a missing id and an empty one are
  // both left out of the message.
  if (const char* id = node.attribute("id").value(); *id) {
    where += " id=\"";
    where += id;
    where += '"';
  }
  return where + ">";
}

model::Vec3 Normalized(const model::Vec3& v) {
  const double length = std::sqrt(Dot(v, v));
  // Written as a negated test so that a NaN length also gives the zero vector, which callers take
  // as "no normal".
  if (!(length > 1e-300)) return {};
  return {v.x / length, v.y / length, v.z / length};
}

}  // namespace

// Gives a view of a source's numbers, parsed at the first request and cached afterwards. The view
// points into a pool_ vector and holds until ResetCaches lets that vector be filled again.
bool GeometryBuilder::ReadSource(pugi::xml_node source, std::uint32_t components,
                                 SourceView* view) {
  if (const auto found = sources_.find(source.internal_object()); found != sources_.end()) {
    const SourceView& cached = found->second;
    if (cached.count > 0 && cached.stride < components)
      return Fail(LoadStatus::kParseError, Where(source) + ": accessor stride too small");
    *view = cached;
    return true;
  }
  const pugi::xml_node accessor = source.child("technique_common").child("accessor");
  if (!accessor) return Fail(LoadStatus::kParseError, Where(source) + " has no accessor");
  const pugi::xml_node array =
      Resolve(accessor.attribute("source").value(), "float_array", "<accessor>");
  if (!array) return false;
  std::uint64_t count = 0, stride = 1, offset = 0;
  // The count must be present, and is tested apart because AttrUint would accept its absence and
  // give the fallback.
  if (!accessor.attribute("count") || !AttrUint(accessor, "count", 0, &count) ||
      !AttrUint(accessor, "stride", 1, &stride) || !AttrUint(accessor, "offset", 0, &offset))
    return Fail(LoadStatus::kParseError, Where(source) + ": bad accessor count or stride");
  // Growing pool_ moves the inner vectors but not their buffers, so views given out earlier still
  // point at their numbers.
  if (pool_used_ == pool_.size()) pool_.emplace_back();
  std::vector<double>& values = pool_[pool_used_++];
  values.clear();
  if (!ParseDoubles(array.child_value(), &values, doc_.threads()))
    return Fail(LoadStatus::kParseError, Where(array) + " holds text that is not a number");
  // Logged straight after the parse, so that an error found by the checks below counts this work
  // as spent before it.
  Spend(values.size());
  std::uint64_t declared = 0;
  // An array may hold more numbers than it declares, but not fewer; without a count the number
  // found stands.
  if (!AttrUint(array, "count", values.size(), &declared) || declared > values.size())
    return Fail(LoadStatus::kParseError, Where(array) + " holds fewer numbers than its count");
  const std::uint64_t size = values.size();
  if (count > 0) {
    if (stride < components)
      return Fail(LoadStatus::kParseError, Where(source) + ": accessor stride too small");
    // The last element needs just its components, not a full stride. With 24 numbers, offset 0,
    // stride 3 and 3 components, a count of 8 reaches 21 + 3 = 24 and passes, while 9 reaches 27
    // and fails. The single comparisons come first to bound the factors before they are
    // multiplied.
    if (count > size || stride > size || offset > size ||
        offset + (count - 1) * stride + components > size)
      return Fail(LoadStatus::kParseError, Where(source) + ": accessor reaches beyond its array");
  }
  *view = {values.data() + offset, static_cast<std::uint32_t>(count),
           static_cast<std::uint32_t>(stride)};
  sources_.emplace(source.internal_object(), *view);
  return true;
}

// Appends a source's elements to the soup's normal or uv table and returns the row where they
// start. Primitives that name the same source share these rows, so a large shared source is
// converted once per geometry.
bool GeometryBuilder::AppendTable(pugi::xml_node source, bool normals, std::uint32_t* base,
                                  std::uint32_t* count) {
  // Normals and texture coordinates have tables of their own, even from one source.
  auto& bases = normals ? normal_bases_ : uv_bases_;
  if (const auto found = bases.find(source.internal_object()); found != bases.end()) {
    SourceView view;
    // Asked for the count alone; ReadSource answers from its cache, which is cleared together with
    // the bases.
    if (!ReadSource(source, normals ? 3 : 2, &view)) return false;
    *base = found->second;
    *count = view.count;
    return true;
  }
  SourceView view;
  if (!ReadSource(source, normals ? 3 : 2, &view)) return false;
  std::vector<model::Vec3>& table = normals ? soup_.normals : soup_.uvs;
  *base = static_cast<std::uint32_t>(table.size());
  *count = view.count;
  table.reserve(table.size() + view.count);
  const Basis& basis = doc_.basis();
  for (std::uint32_t i = 0; i < view.count; ++i) {
    const double* v = view.values + std::size_t{i} * view.stride;
    // Normals are turned as directions by the document's basis. Texture coordinates take 1 as
    // third component, as BackUvByAffineMap's results do.
    table.push_back(normals ? basis.Direction(v[0], v[1], v[2]) : model::Vec3{v[0], v[1], 1});
  }
  bases.emplace(source.internal_object(), *base);
  return true;
}

// The four go together: views in sources_ point into the pool vectors about to be reused, and the
// bases are rows of soup tables that Build clears next. The pool vectors themselves are kept, with
// their capacity.
void GeometryBuilder::ResetCaches() {
  pool_used_ = 0;
  sources_.clear();
  normal_bases_.clear();
  uv_bases_.clear();
}

// The first error stands and later calls leave it alone, so a caller may report a general failure
// after a more exact one. It returns false so that callers can fail and return in one statement.
// log_ must be set before.
bool GeometryBuilder::Fail(LoadStatus status, std::string message) {
  if (log_->error.status == LoadStatus::kOk) {
    log_->error = {status, std::move(message)};
    log_->spent_before_error = log_->spent.size();
  }
  return false;
}

// A null result means the problem is already logged, so the caller need only stop.
pugi::xml_node GeometryBuilder::Resolve(const char* url, const char* element, const char* where) {
  std::string problem;
  const pugi::xml_node node = doc_.Find(url, element, where, &problem);
  if (!node) Fail(LoadStatus::kParseError, std::move(problem));
  return node;
}

// Works without a job: it sets job_ to null and must not reach TakeBinding or CutPolygons, which
// use it. Segments added before a bad index stay in `lines`.
bool GeometryBuilder::ReadLines(pugi::xml_node geometry, LineSet* lines, BuildLog* log) {
  job_ = nullptr;
  log_ = log;
  ResetCaches();
  const pugi::xml_node mesh = geometry.child("mesh");
  const pugi::xml_node vertices = mesh.child("vertices");
  pugi::xml_node position_source;
  for (pugi::xml_node input : vertices.children("input"))
    if (std::string_view(input.attribute("semantic").value()) == "POSITION")
      position_source = Resolve(input.attribute("source").value(), "source", "<vertices> input");
  if (!position_source) return true;  // no positions: nothing to split by
  SourceView view;
  if (!ReadSource(position_source, 3, &view)) return false;
  const Basis& basis = doc_.basis();
  for (pugi::xml_node primitive : mesh.children("lines")) {
    std::uint64_t stride = 1, vertex_offset = kNone;
    for (pugi::xml_node input : primitive.children("input")) {
      std::uint64_t offset = 0;
      if (!AttrUint(input, "offset", 0, &offset) || offset > kMaxInputOffset)
        return Fail(LoadStatus::kParseError, Where(primitive) + ": bad input offset");
      // A record is as long as the highest offset plus one. Offsets 0 and 1 give 2 indices per
      // record, and inputs that share an offset add nothing.
      stride = std::max(stride, offset + 1);
      if (std::string_view(input.attribute("semantic").value()) == "VERTEX") vertex_offset = offset;
    }
    if (vertex_offset == kNone) continue;
    indices_.clear();
    if (!ParseUints(primitive.child_value("p"), &indices_, doc_.threads()))
      return Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
    Spend(indices_.size());
    // A segment takes two records, and an incomplete tail is ignored. With stride 2 and 9 indices,
    // segments start at 0 and 4; the next would need 12.
    for (std::size_t at = 0; at + 2 * stride <= indices_.size(); at += 2 * stride) {
      const std::uint32_t a = indices_[at + vertex_offset],
                          b = indices_[at + stride + vertex_offset];
      if (a >= view.count || b >= view.count)
        return Fail(LoadStatus::kParseError, Where(primitive) + ": index out of range");
      const double* pa = view.values + std::size_t{a} * view.stride;
      const double* pb = view.values + std::size_t{b} * view.stride;
      lines->Add(basis.Point(pa[0], pa[1], pa[2]), basis.Point(pb[0], pb[1], pb[2]));
    }
  }
  return true;
}

// On success job->primitives gets one entry per face primitive in document order. Build matches
// them by position alone, so the kinds accepted here must be the same as in ReadPrimitive. The
// bindings come by value, as they are sorted here.
bool GeometryBuilder::Bind(Document* doc, pugi::xml_node geometry,
                           std::vector<MaterialBinding> bindings, GeometryJob* job) {
  job->geometry = geometry;
  const pugi::xml_node mesh = geometry.child("mesh");
  if (!mesh) {
    doc->Warn(Where(geometry) + " is not a mesh; left out");
    return true;
  }
  for (pugi::xml_node child : mesh.children()) {
    const std::string_view kind = child.name();
    job->has_faces |= kind == "triangles" || kind == "polylist" || kind == "polygons";
  }
  if (!job->has_faces) return true;  // edges only
  // Stable, so that where a symbol is bound twice the search below finds the binding given first.
  std::stable_sort(
      bindings.begin(), bindings.end(),
      [](const MaterialBinding& a, const MaterialBinding& b) { return a.symbol < b.symbol; });
  for (pugi::xml_node primitive : mesh.children()) {
    const std::string_view kind = primitive.name();
    if (kind == "tristrips" || kind == "trifans") {
      doc->Warn(Where(primitive) + " is not read; left out");
      continue;
    }
    if (kind != "triangles" && kind != "polylist" && kind != "polygons") continue;
    // Taken as written and unchecked; a missing count adds 0. ReadTriangleList tests the count
    // against the indices.
    job->declared_triangles += primitive.attribute("count").as_ullong();
    // The symbol's binding, else a material of that id (old files name materials directly).
    PrimitiveInfo info;
    const std::string_view symbol = primitive.attribute("material").value();
    pugi::xml_node material;
    const auto bound = std::lower_bound(
        bindings.begin(), bindings.end(), symbol,
        [](const MaterialBinding& binding, std::string_view key) { return binding.symbol < key; });
    if (bound != bindings.end() && bound->symbol == symbol) material = bound->material;
    // Also reached when the symbol is bound but its binding holds no material node.
    if (!material && !symbol.empty()) {
      const pugi::xml_node named = doc->FindId(symbol);
      if (named && std::strcmp(named.name(), "material") == 0) material = named;
    }
    // The symbol, the material's name or its id may each mark the placeholder; one of them is
    // enough.
    info.back_color = exporter::IsPlaceholderBack(symbol);
    if (material) {
      info.back_color = info.back_color ||
                        exporter::IsPlaceholderBack(material.attribute("name").value()) ||
                        exporter::IsPlaceholderBack(material.attribute("id").value());
      if (!doc->MaterialFor(material, &info.material)) {
        // The number of entries so far is the index of the primitive that failed. Build reads the
        // primitives before it and stops at this one.
        job->failed_binding = job->primitives.size();
        return false;
      }
    } else if (!symbol.empty() && !exporter::IsPlaceholderMaterial(symbol)) {
      // The warning does not drop the primitive: it is recorded below with its default material,
      // and its faces are still made.
      doc->Warn(Where(primitive.parent().parent()) + ": material symbol '" + std::string(symbol) +
                "' is not bound to a material; left without one");
    }
    // Recorded without a material too, since a gap would shift the bindings of the primitives
    // after it.
    job->primitives.push_back(info);
  }
  return true;
}

// The steps depend on their order. ReadCorner checks against the positions ReadVertices leaves,
// ComputeTriangleNormals reads the position ids NumberPositions gives, and pairing comes after the
// normals. Caches and soup are cleared first because one builder serves many jobs. A failed read
// returns before grouping, so that no faces are made from half a mesh.
void GeometryBuilder::Build(GeometryJob* job) {
  job_ = job;
  log_ = &job->log;
  next_binding_ = 0;
  if (!job->has_faces) return;
  ResetCaches();
  soup_.Clear();
  const pugi::xml_node mesh = job->geometry.child("mesh");
  const pugi::xml_node vertices = mesh.child("vertices");
  if (!ReadVertices(job->geometry, vertices)) return;
  pairing_.NumberPositions(&soup_);
  for (pugi::xml_node child : mesh.children())
    if (!ReadPrimitive(child, vertices)) return;
  // Counts what ReadTriangleList added; no polygon is cut yet, and CutPolygons adds its own share.
  job->file_triangles += soup_.triangles.size();

  // Sides pair before polygons are cut, so that both sides of a polygon are cut alike.
  ComputeTriangleNormals(0);
  pairing_.PairTriangles(&soup_);
  pairing_.PairPolygons(&soup_);
  // Cut triangles go after those already in the soup, so the triangle indices used in pairing
  // still hold.
  CutPolygons();

  const auto arena = std::make_shared<model::FaceArena>();
  if (!grouping_.Run(&soup_, job->lines.get(), &job->faces, &job->counts, arena))
    Fail(LoadStatus::kLimitExceeded, "too many triangles share edges in one geometry");
  arena->Seal();  // the faces may now go to any thread
}

bool GeometryBuilder::ReadVertices(pugi::xml_node geometry, pugi::xml_node vertices) {
  // Without this reset, corners would take normals or coordinates at the bases of the geometry
  // built before.
  vertex_inputs_ = VertexInputs{};
  bool has_positions = false;
  for (pugi::xml_node input : vertices.children("input")) {
    const std::string_view semantic = input.attribute("semantic").value();
    // Skipped before its source is looked up, so a broken reference in an input that is not used
    // does no harm.
    if (semantic != "POSITION" && semantic != "NORMAL" && semantic != "TEXCOORD") continue;
    const pugi::xml_node source =
        Resolve(input.attribute("source").value(), "source", "<vertices> input");
    if (!source) return false;
    if (semantic == "POSITION") {
      SourceView view;
      if (!ReadSource(source, 3, &view)) return false;
      // A second POSITION input replaces the first rather than adding to it.
      soup_.positions.clear();
      soup_.positions.reserve(view.count);
      const Basis& basis = doc_.basis();
      for (std::uint32_t i = 0; i < view.count; ++i) {
        const double* v = view.values + std::size_t{i} * view.stride;
        soup_.positions.push_back(basis.Point(v[0], v[1], v[2]));
      }
      has_positions = true;
    } else if (semantic == "NORMAL") {
      if (!AppendTable(source, true, &vertex_inputs_.normal_base, &vertex_inputs_.normal_count))
        return false;
    } else {
      if (!AppendTable(source, false, &vertex_inputs_.uv_base, &vertex_inputs_.uv_count))
        return false;
    }
  }
  if (!has_positions)
    return Fail(LoadStatus::kParseError, Where(geometry) + ": mesh without positions");
  const std::size_t count = soup_.positions.size();
  // ReadCorner uses the vertex index for these tables too and tests it against the positions
  // alone, so they must be at least as long. With 8 positions and 6 normals, vertex 7 would read
  // beyond its source's rows.
  if ((vertex_inputs_.normal_base != kNone && vertex_inputs_.normal_count < count) ||
      (vertex_inputs_.uv_base != kNone && vertex_inputs_.uv_count < count))
    return Fail(LoadStatus::kParseError,
                Where(vertices) + ": fewer normals or texture coordinates than positions");
  return true;
}

// Returns true for children that are not face primitives, so that Build's loop goes on past them.
bool GeometryBuilder::ReadPrimitive(pugi::xml_node primitive, pugi::xml_node vertices) {
  const std::string_view kind = primitive.name();
  if (kind != "triangles" && kind != "polylist" && kind != "polygons") return true;
  PrimitiveInputs inputs;
  // The inputs are read first, so a fault in them is logged even for the primitive whose binding
  // failed, and stopped_at_binding then stays false.
  if (!ReadInputs(primitive, vertices, &inputs) || !TakeBinding()) return false;
  // TakeBinding has just pushed this primitive's entry, so it is the last one.
  inputs.primitive = static_cast<std::uint32_t>(soup_.primitives.size() - 1);
  if (kind == "triangles") return ReadTriangleList(primitive, inputs);
  if (kind == "polylist") return ReadPolylist(primitive, inputs);
  return ReadPolygons(primitive, inputs);
}

bool GeometryBuilder::ReadInputs(pugi::xml_node primitive, pugi::xml_node vertices,
                                 PrimitiveInputs* inputs) {
  std::uint64_t max_offset = 0;
  bool uv_set0 = false;
  for (pugi::xml_node input : primitive.children("input")) {
    std::uint64_t offset = 0;
    if (!AttrUint(input, "offset", 0, &offset) || offset > kMaxInputOffset)
      return Fail(LoadStatus::kParseError, Where(primitive) + ": bad input offset");
    // Counted for semantics that are not read as well, because they still take a place in the
    // record. Offsets 0, 1 and 3 give a stride of 4.
    max_offset = std::max(max_offset, offset);
    const std::string_view semantic = input.attribute("semantic").value();
    const char* source_url = input.attribute("source").value();
    if (semantic == "VERTEX") {
      // An unresolved reference gives a null node and fails here too; Fail then keeps the message
      // Resolve logged.
      if (Resolve(source_url, "vertices", "<input semantic=\"VERTEX\">") != vertices)
        return Fail(LoadStatus::kParseError,
                    Where(primitive) + ": VERTEX input names another mesh's <vertices>");
      inputs->vertex_offset = static_cast<std::uint32_t>(offset);
    } else if (semantic == "NORMAL" && inputs->normal_offset == kNone) {
      // The first NORMAL input is taken; later ones merely widen the record.
      const pugi::xml_node source = Resolve(source_url, "source", "<input semantic=\"NORMAL\">");
      if (!source || !AppendTable(source, true, &inputs->normal_base, &inputs->normal_count))
        return false;
      inputs->normal_offset = static_cast<std::uint32_t>(offset);
    } else if (semantic == "TEXCOORD" && (inputs->uv_offset == kNone || !uv_set0)) {
      // The first set, or set 0 where the file has several.
      const bool set0 = std::strcmp(input.attribute("set").as_string("0"), "0") == 0;
      // With sets 1, 0 and 2 in this order, set 1 is taken, set 0 replaces it, and set 2 no longer
      // enters the branch. A missing set attribute counts as 0.
      if (inputs->uv_offset != kNone && !set0) continue;
      const pugi::xml_node source = Resolve(source_url, "source", "<input semantic=\"TEXCOORD\">");
      if (!source || !AppendTable(source, false, &inputs->uv_base, &inputs->uv_count)) return false;
      inputs->uv_offset = static_cast<std::uint32_t>(offset);
      uv_set0 = set0;
    }
  }
  if (inputs->vertex_offset == kNone)
    return Fail(LoadStatus::kParseError, Where(primitive) + " has no VERTEX input");
  inputs->stride = static_cast<std::uint32_t>(max_offset + 1);
  return true;
}

// Returns false without calling Fail: the error belongs to Bind, and stopped_at_binding tells the
// walk so. With failed_binding at its default this does not trigger.
bool GeometryBuilder::TakeBinding() {
  if (next_binding_ == job_->failed_binding) {
    job_->stopped_at_binding = true;
    return false;
  }
  soup_.primitives.push_back(job_->primitives[next_binding_++]);
  return true;
}

// False when an index is out of range.
inline bool GeometryBuilder::ReadCorner(const PrimitiveInputs& inputs, const std::uint32_t* record,
                                        Corner* corner) const {
  // `record` must have a full stride of indices behind it. The corner is filled even when an index
  // is out of range, so callers must give up on false and not use it.
  const std::uint32_t v = record[inputs.vertex_offset];
  bool ok = v < soup_.positions.size();
  corner->vertex = v;
  corner->normal = corner->uv = corner->back_uv = kNone;
  // The primitive's own input goes before the one of the vertices element. Its index is relative
  // to its source: with normal_base 100, index 7 becomes row 107. The vertex-level branch needs no
  // range test, as ReadVertices compared the table lengths.
  if (inputs.normal_offset != kNone) {
    ok = ok && record[inputs.normal_offset] < inputs.normal_count;
    corner->normal = inputs.normal_base + record[inputs.normal_offset];
  } else if (vertex_inputs_.normal_base != kNone) {
    corner->normal = vertex_inputs_.normal_base + v;
  }
  if (inputs.uv_offset != kNone) {
    ok = ok && record[inputs.uv_offset] < inputs.uv_count;
    corner->uv = inputs.uv_base + record[inputs.uv_offset];
  } else if (vertex_inputs_.uv_base != kNone) {
    corner->uv = vertex_inputs_.uv_base + v;
  }
  return ok;
}

bool GeometryBuilder::ReadTriangleList(pugi::xml_node primitive, const PrimitiveInputs& inputs) {
  indices_.clear();
  if (!ParseUints(primitive.child_value("p"), &indices_, doc_.threads()))
    return Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
  Spend(indices_.size());
  const std::uint64_t stride = inputs.stride;
  std::uint64_t count = 0;
  // Without a count, the whole triangles present are taken: 36 indices at stride 2 make 36 / 6 =
  // 6. A smaller count leaves the rest unread, a larger one is an error.
  if (!AttrUint(primitive, "count", indices_.size() / (3 * stride), &count) ||
      count > indices_.size() / (3 * stride))
    return Fail(LoadStatus::kParseError, Where(primitive) + " holds fewer indices than its count");
  const std::size_t first = soup_.corners.size();
  // Corners and triangles grow in step, three to one, because triangle t is found elsewhere by its
  // corners from t * 3 on.
  soup_.corners.resize(first + count * 3);
  for (std::uint64_t i = 0; i < count * 3; ++i)
    if (!ReadCorner(inputs, indices_.data() + i * stride, &soup_.corners[first + i]))
      return Fail(LoadStatus::kParseError, Where(primitive) + ": index out of range");
  TriangleInfo info;
  info.primitive = inputs.primitive;
  soup_.triangles.resize(soup_.triangles.size() + count, info);
  return true;
}

bool GeometryBuilder::ReadPolylist(pugi::xml_node primitive, const PrimitiveInputs& inputs) {
  indices_.clear();
  counts_.clear();
  if (!ParseUints(primitive.child_value("p"), &indices_, doc_.threads()) ||
      !ParseUints(primitive.child_value("vcount"), &counts_, doc_.threads()))
    return Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
  Spend(indices_.size() + counts_.size());
  std::uint64_t needed = 0;
  // Summed in 64 bits, so large vertex counts cannot wrap round and pass the test below.
  for (std::uint32_t n : counts_) needed += std::uint64_t{n} * inputs.stride;
  if (needed > indices_.size())
    return Fail(LoadStatus::kParseError, Where(primitive) + " holds fewer indices than its vcount");
  std::size_t at = 0;
  // A polylist has no holes, so one loop size is enough, and the vector is reused for the whole
  // list.
  std::vector<std::uint32_t> sizes(1);
  for (std::uint32_t n : counts_) {
    sizes[0] = n;
    // Polygons of fewer than 3 corners are dropped, but their records must still be stepped over.
    // With vcount 4 2 3 and stride 2, the polygons start at 0, 8 and 12, and the middle one is
    // skipped.
    if (n >= 3 && !AddPolygon(primitive, inputs, indices_.data() + at, sizes)) return false;
    at += std::size_t{n} * inputs.stride;
  }
  return true;
}

bool GeometryBuilder::ReadPolygons(pugi::xml_node primitive, const PrimitiveInputs& inputs) {
  // <p> is a polygon, <ph> a polygon with holes <h>.
  const std::uint32_t stride = inputs.stride;
  for (pugi::xml_node part : primitive.children()) {
    const std::string_view name = part.name();
    if (name != "p" && name != "ph") continue;
    indices_.clear();
    std::vector<std::uint32_t> sizes;
    // Appends to indices_, so that the outer loop and its holes lie one after another, as
    // AddPolygon expects. A loop that ends within a record is refused, since it would shift the
    // loops behind it.
    auto add_loop = [&](pugi::xml_node loop) {
      const std::size_t before = indices_.size();
      if (!ParseUints(loop.child_value(), &indices_, doc_.threads()) ||
          (indices_.size() - before) % stride != 0)
        return false;
      sizes.push_back(static_cast<std::uint32_t>((indices_.size() - before) / stride));
      return true;
    };
    bool ok = name == "p" ? add_loop(part) : add_loop(part.child("p"));
    if (name == "ph")
      for (pugi::xml_node hole : part.children("h")) ok = ok && add_loop(hole);
    if (!ok) return Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
    Spend(indices_.size());
    // An outer loop of fewer than 3 corners drops the polygon together with its holes.
    if (!sizes.empty() && sizes[0] >= 3 && !AddPolygon(primitive, inputs, indices_.data(), sizes))
      return false;
  }
  return true;
}

// Stores the polygon uncut, so that PairPolygons can compare whole outlines first. It keeps
// indices into the shared corner and size lists, not pointers, since both lists grow with later
// polygons.
bool GeometryBuilder::AddPolygon(pugi::xml_node primitive, const PrimitiveInputs& inputs,
                                 const std::uint32_t* records,
                                 const std::vector<std::uint32_t>& loop_sizes) {
  PolygonInfo polygon;
  polygon.primitive = inputs.primitive;
  polygon.first_corner = static_cast<std::uint32_t>(soup_.loop_corners.size());
  polygon.first_loop = static_cast<std::uint32_t>(soup_.loop_sizes.size());
  polygon.loop_count = static_cast<std::uint32_t>(loop_sizes.size());
  for (std::uint32_t size : loop_sizes) {
    // An outer loop of 4 with a hole of 3 stores the sizes 4 and 3 and a corner_count of 7.
    polygon.corner_count += size;
    soup_.loop_sizes.push_back(size);
  }
  soup_.loop_corners.resize(std::size_t{polygon.first_corner} + polygon.corner_count);
  for (std::uint32_t i = 0; i < polygon.corner_count; ++i)
    if (!ReadCorner(inputs, records + std::size_t{i} * inputs.stride,
                    &soup_.loop_corners[polygon.first_corner + i]))
      return Fail(LoadStatus::kParseError, Where(primitive) + ": index out of range");
  soup_.polygons.push_back(polygon);
  return true;
}

void GeometryBuilder::CutPolygons() {
  const std::size_t first = soup_.triangles.size();
  for (std::uint32_t p = 0; p < soup_.polygons.size(); ++p) {
    const PolygonInfo& polygon = soup_.polygons[p];
    if (polygon.side == Side::kBack) continue;  // takes its front's cut
    loop_points_.clear();
    for (std::uint32_t i = 0; i < polygon.corner_count; ++i)
      loop_points_.push_back(soup_.PointOf(soup_.loop_corners[polygon.first_corner + i]));
    loop_sizes_.assign(soup_.loop_sizes.begin() + polygon.first_loop,
                       soup_.loop_sizes.begin() + polygon.first_loop + polygon.loop_count);
    // Must come before the corners are copied into triangles below, because it changes their
    // normals in place. Polygons of one loop keep the file's normals.
    if (polygon.loop_count > 1) GiveOuterNormal(polygon);
    loop_triangles_.clear();
    TriangulateLoops(loop_points_, loop_sizes_, &loop_triangles_);
    TriangleInfo info;
    info.primitive = polygon.primitive;
    info.polygon = p;
    // The cut comes as triples of indices into this polygon's corners, outer loop first, hence the
    // first_corner added to them.
    for (std::size_t i = 0; i + 2 < loop_triangles_.size(); i += 3) {
      for (int k = 0; k < 3; ++k)
        soup_.corners.push_back(soup_.loop_corners[polygon.first_corner + loop_triangles_[i + k]]);
      soup_.triangles.push_back(info);
    }
    // The file's triangles: this cut, once per side.
    const std::uint64_t cut = loop_triangles_.size() / 3;
    // A front polygon cut into 2 triangles adds 4, since its back is skipped above and adds
    // nothing itself.
    job_->file_triangles += polygon.side == Side::kFront ? 2 * cut : cut;
  }
  // Starts at the first cut triangle; the ones before it have had their normals since before
  // pairing.
  ComputeTriangleNormals(first);
}

// A face with holes looks the way its outer loop does. The shared normals of <vertices>
// can face the other way at the hole corners (their records also serve faces beyond the
// hole), so every corner takes the outer loop's normal, turned as the file's normals at
// the outer corners say.
void GeometryBuilder::GiveOuterNormal(const PolygonInfo& polygon) {
  // Relies on loop_points_ and loop_sizes_ as CutPolygons has just filled them for this same
  // polygon.
  const std::uint32_t outer = loop_sizes_[0];
  Corner* corners = &soup_.loop_corners[polygon.first_corner];
  loop_normals_.clear();
  // A corner without a normal puts in a zero vector, so that entry i still belongs to point i.
  for (std::uint32_t i = 0; i < outer; ++i)
    loop_normals_.push_back(corners[i].normal != kNone ? soup_.normals[corners[i].normal]
                                                       : model::Vec3{});
  const model::Vec3 normal = OuterLoopNormal(loop_points_, outer, loop_normals_);
  // No direction can be had from the outer loop, so the corners keep the normals they came with.
  if (IsZero(normal)) return;
  const std::uint32_t index = static_cast<std::uint32_t>(soup_.normals.size());
  // Added as a new row instead of written over an old one, because other faces may share the old
  // rows.
  soup_.normals.push_back(normal);
  for (std::uint32_t i = 0; i < polygon.corner_count; ++i) corners[i].normal = index;
}

// Fills the per-triangle tables from triangle `first` on and leaves earlier entries as they are.
// Needs the position ids from NumberPositions and exactly three corners per triangle.
void GeometryBuilder::ComputeTriangleNormals(std::size_t first) {
  soup_.triangle_vertices.resize(soup_.corners.size());
  soup_.triangle_positions.resize(soup_.corners.size());
  for (std::size_t c = first * 3; c < soup_.corners.size(); ++c) {
    soup_.triangle_vertices[c] = soup_.corners[c].vertex;
    soup_.triangle_positions[c] = soup_.position_ids[soup_.corners[c].vertex];
  }
  soup_.triangle_normals.resize(soup_.triangles.size());
  for (std::size_t t = first; t < soup_.triangles.size(); ++t) {
    const std::uint32_t* v = &soup_.triangle_vertices[t * 3];
    const model::Vec3& a = soup_.positions[v[0]];
    // The direction follows the corner order. (0,0,0), (2,0,0), (0,2,0) gives the cross product
    // (0,0,4) and the normal (0,0,1); with the last two swapped it is (0,0,-1), so a copy wound
    // the other way faces the other way.
    const model::Vec3 normal =
        Normalized(Cross(Sub(soup_.positions[v[1]], a), Sub(soup_.positions[v[2]], a)));
    soup_.triangle_normals[t] = normal;
    // Repeated or collinear corners give a zero cross product, and Normalized keeps it zero, so
    // such triangles are marked as having no area.
    soup_.triangles[t].has_area = !IsZero(normal);
  }
}

}  // namespace tavrin::collada
