// SPDX-License-Identifier: MIT
#include "platform/slapi/loader/geometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>

#include "platform/slapi/loader/numbers.h"
#include "platform/slapi/loader/triangulator.h"

namespace tavrin::slapi::loader {
namespace {

// Turns one COLLADA <geometry> into model faces, with SketchUp-style front and back sides. Build
// resets the scratch arrays, reads the <vertices> inputs, then lets ReadPrimitive flatten the
// primitives into parallel corner arrays (position, normal, texture coordinate) plus a primitive
// and polygon number per triangle. GroupTriangles then numbers the faces, MakeFaces gives them
// their own vertex lists, and PairSides folds a reversed copy into the front face's back side;
// each step reads what the one before it left in the members. Faces enter the model only after the
// whole mesh has been read. In all these tables kNone means "no index".
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Triangles belong to one face when every corner lies this close to the face's plane
// (inches; SketchUp's own tolerance) and their normals agree this closely.
constexpr double kPlaneTolerance = 1e-3;
constexpr double kNormalTolerance = 1e-6;
// Candidates compared when looking for a face's back copy.
constexpr int kMaxPairCandidates = 64;
// Bounds a record's stride at 256, so that the narrowing casts and the 3 * stride products in
// ReadPrimitive stay small.
constexpr std::uint64_t kMaxInputOffset = 255;

// A missing attribute yields the fallback and counts as success; one that is present must be a
// plain decimal number from its first to its last character. "12" passes, while "", "+3", "-1", "
// 3" and "3x" are refused.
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

// Names a node in messages by its tag and, if it has one, its id, as in <source id="s1">. pugixml
// gives an empty string for a missing attribute, so the id can be tested without a null check.
std::string Where(pugi::xml_node node) {
  std::string where = "<";
  where += node.name();
  if (const char* id = node.attribute("id").value(); *id) {
    where += " id=\"";
    where += id;
    where += '"';
  }
  return where + ">";
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A length that is tiny or NaN fails the negated comparison and gives the empty vector, which
// later steps recognise through IsZero as "no direction". Writing the test as length <= 1e-300
// would let NaN through to the division.
Vec3 Normalized(const Vec3& v) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > 1e-300)) return {};
  return {v.x / length, v.y / length, v.z / length};
}
bool IsZero(const Vec3& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// Spreads each input bit over the whole word. Every step can be undone, so two different inputs
// never give the same result here; collisions arise only where hashes are combined.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 33);
}
// Hashing the bit pattern means that positions match only when exactly equal; there is no
// tolerance.
std::uint64_t Bits(double v) {
  if (v == 0) v = 0;  // -0 and 0 are one position
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}
// Nested rather than xor-ed side by side, so that the order of the coordinates counts: (1, 2, 0)
// and (2, 1, 0) get different hashes unless they happen to collide.
std::uint64_t HashPosition(const Vec3& p) {
  return Mix(Bits(p.x) ^ Mix(Bits(p.y) ^ Mix(Bits(p.z))));
}

}  // namespace

// A face between MakeFaces and its move into the model, with what PairSides needs to find its
// reversed copy.
struct GeometryBuilder::PendingFace {
  Face face;
  std::uint32_t min_vertex = kNone;  // lowest <vertices> index: the earlier copy is the front
  // Lowest triangle number in the face; it decides when two copies share the same min_vertex.
  std::uint32_t first_triangle = 0;
  // Normal of the first triangle that has one. It stays zero when all the triangles are
  // degenerate, and PairSides then leaves the face alone.
  Vec3 normal;
  // A wrapping sum of the vertices' position hashes plus a mix of the triangle count. A sum
  // ignores order, so a copy listed in another order or with reversed winding gets the same value.
  std::uint64_t signature = 0;
  // Set on the copy that became another face's back side; Build leaves it out of the model.
  bool dropped = false;
  // Set on both partners, so that neither is matched a second time.
  bool paired = false;
};

// Parses the number array behind a <source> and hands out a view of it: first value, element count
// and stride. The numbers stay in pool_, so a view is good only until the next Build. Views are
// remembered per node, so an array used by several primitives is parsed once.
bool GeometryBuilder::ReadSource(pugi::xml_node source, std::uint32_t components,
                                 SourceView* view) {
  for (const auto& [node, cached] : sources_) {
    if (node != source.internal_object()) continue;
    if (cached.count > 0 && cached.stride < components)
      return doc_.Fail(LoadStatus::kParseError, Where(source) + ": accessor stride too small");
    *view = cached;
    return true;
  }
  // pugixml returns a null node for a child of a null node, so a missing <technique_common> ends
  // here too.
  const pugi::xml_node accessor = source.child("technique_common").child("accessor");
  if (!accessor) return doc_.Fail(LoadStatus::kParseError, Where(source) + " has no accessor");
  const pugi::xml_node array =
      doc_.Resolve(accessor.attribute("source").value(), "float_array", "<accessor>");
  if (!array) return false;
  // The count must be given; stride and offset fall back to 1 and 0.
  std::uint64_t count = 0, stride = 1, offset = 0;
  if (!accessor.attribute("count") || !AttrUint(accessor, "count", 0, &count) ||
      !AttrUint(accessor, "stride", 1, &stride) || !AttrUint(accessor, "offset", 0, &offset))
    return doc_.Fail(LoadStatus::kParseError, Where(source) + ": bad accessor count or stride");
  // Vectors from earlier geometries are refilled rather than freed, which keeps their capacity.
  // The views point into a vector's own buffer, so a slot must not be refilled while a view of it
  // is in use.
  if (pool_used_ == pool_.size()) pool_.emplace_back();
  std::vector<double>& values = pool_[pool_used_++];
  values.clear();
  if (!ParseDoubles(array.child_value(), &values))
    return doc_.Fail(LoadStatus::kParseError, Where(array) + " holds text that is not a number");
  // The array may hold more numbers than it declares, but not fewer. Without a count attribute,
  // what was parsed is taken as the count.
  std::uint64_t declared = 0;
  if (!AttrUint(array, "count", values.size(), &declared) || declared > values.size())
    return doc_.Fail(LoadStatus::kParseError, Where(array) + " holds fewer numbers than its count");
  const std::uint64_t size = values.size();
  if (count > 0) {
    if (stride < components)
      return doc_.Fail(LoadStatus::kParseError, Where(source) + ": accessor stride too small");
    // The last element begins at offset + (count - 1) * stride and needs `components` numbers.
    // With 12 numbers, count 4, stride 3 and offset 0 that is 0 + 9 + 3 = 12, which fits; offset 1
    // gives 13 and fails. Testing the three values against size first keeps the product from
    // wrapping for arrays of fewer than 2^32 numbers.
    if (count > size || stride > size || offset > size ||
        offset + (count - 1) * stride + components > size)
      return doc_.Fail(LoadStatus::kParseError,
                       Where(source) + ": accessor reaches beyond its array");
  }
  *view = {values.data() + offset, static_cast<std::uint32_t>(count),
           static_cast<std::uint32_t>(stride)};
  sources_.emplace_back(source.internal_object(), *view);
  return true;
}

// Adds a source's elements to the geometry-wide table of normals or texture coordinates and
// returns where they begin. Corners store base + index, so inputs from different sources can share
// one table. A source met again gets its earlier base instead of a second copy.
bool GeometryBuilder::AppendTable(pugi::xml_node source, bool normals, std::uint32_t* base,
                                  std::uint32_t* count) {
  for (const auto& [node, start] : table_bases_)
    if (node == source.internal_object()) {
      SourceView view;
      if (!ReadSource(source, normals ? 3 : 2, &view)) return false;
      *base = start;
      *count = view.count;
      return true;
    }
  SourceView view;
  if (!ReadSource(source, normals ? 3 : 2, &view)) return false;
  std::vector<Vec3>& table = normals ? normals_ : uvs_;
  *base = static_cast<std::uint32_t>(table.size());
  *count = view.count;
  table.reserve(table.size() + view.count);
  const Basis& basis = doc_.basis();
  for (std::uint32_t i = 0; i < view.count; ++i) {
    const double* v = view.values + std::size_t{i} * view.stride;
    // Normals are turned into the model's axes; texture coordinates are not, and get 1 as their
    // third component.
    table.push_back(normals ? basis.Direction(v[0], v[1], v[2]) : Vec3{v[0], v[1], 1});
  }
  table_bases_.emplace_back(source.internal_object(), *base);
  return true;
}

// Returns false when the document has failed. A geometry without a mesh, or without faces, is left
// out and still counts as success.
bool GeometryBuilder::Build(pugi::xml_node geometry, const std::vector<MaterialBinding>& bindings,
                            EntitiesIndex entities) {
  // The pool slots are about to be refilled, so the cached views in sources_ have to go at the
  // same time. Clearing the vectors keeps their capacity for the next geometry.
  pool_used_ = 0;
  sources_.clear();
  table_bases_.clear();
  positions_.clear();
  normals_.clear();
  uvs_.clear();
  corner_v_.clear();
  corner_n_.clear();
  corner_t_.clear();
  tri_prim_.clear();
  tri_polygon_.clear();
  primitives_.clear();
  polygon_count_ = 0;

  const pugi::xml_node mesh = geometry.child("mesh");
  if (!mesh) {
    doc_.Warn(Where(geometry) + " is not a mesh; left out");
    return true;
  }
  bool has_faces = false;
  for (pugi::xml_node child : mesh.children()) {
    const std::string_view kind = child.name();
    has_faces |= kind == "triangles" || kind == "polylist" || kind == "polygons";
  }
  if (!has_faces) return true;  // edges only

  const pugi::xml_node vertices = mesh.child("vertices");
  // Where the normals and texture coordinates listed under <vertices> start in their tables. They
  // share the position's index and serve primitives that bring no such input of their own.
  vertex_normals_ = kNone;
  vertex_uvs_ = kNone;
  has_positions_ = false;
  for (pugi::xml_node input : vertices.children("input")) {
    const std::string_view semantic = input.attribute("semantic").value();
    if (semantic != "POSITION" && semantic != "NORMAL" && semantic != "TEXCOORD") continue;
    const pugi::xml_node source =
        doc_.Resolve(input.attribute("source").value(), "source", "<vertices> input");
    if (!source) return false;
    if (semantic == "POSITION") {
      SourceView view;
      if (!ReadSource(source, 3, &view)) return false;
      positions_.reserve(view.count);
      const Basis& basis = doc_.basis();
      for (std::uint32_t i = 0; i < view.count; ++i) {
        const double* v = view.values + std::size_t{i} * view.stride;
        // Positions are converted here, once, so the plane tolerance and the hashes further on
        // work on model coordinates.
        positions_.push_back(basis.Point(v[0], v[1], v[2]));
      }
      has_positions_ = true;
    } else {
      std::uint32_t base = 0, count = 0;
      if (!AppendTable(source, semantic == "NORMAL", &base, &count)) return false;
      if (semantic == "NORMAL") {
        vertex_normals_ = base;
        vertex_normal_count_ = count;
      } else {
        vertex_uvs_ = base;
        vertex_uv_count_ = count;
      }
    }
  }
  if (!has_positions_)
    return doc_.Fail(LoadStatus::kParseError, Where(geometry) + ": mesh without positions");
  // A corner without its own normal or texture input uses its position index for these tables too,
  // and ReadPrimitive does not check that index again. This test is what keeps such a lookup
  // within the source's range.
  if ((vertex_normals_ != kNone && vertex_normal_count_ < positions_.size()) ||
      (vertex_uvs_ != kNone && vertex_uv_count_ < positions_.size()))
    return doc_.Fail(LoadStatus::kParseError,
                     Where(vertices) + ": fewer normals or texture coordinates than positions");

  for (pugi::xml_node child : mesh.children())
    if (!ReadPrimitive(child, vertices, bindings)) return false;
  doc_.file_triangles += tri_prim_.size();

  GroupTriangles();
  std::vector<PendingFace> faces;
  MakeFaces(&faces);
  PairSides(&faces);

  Model& model = doc_.model();
  for (PendingFace& pending : faces) {
    if (pending.dropped) continue;
    // Both calls look at the face's contents, so they come before the move below.
    doc_.NoteTexturedFace(pending.face.front_material, pending.face, false);
    doc_.NoteTexturedFace(pending.face.back_material, pending.face, true);
    // The size before the push is the index the face is about to get; pushing first would make the
    // entity refer to one face too far.
    model.entities[entities.value].faces.push_back(
        FaceIndex{static_cast<std::uint32_t>(model.faces.size())});
    model.faces.push_back(std::move(pending.face));
  }
  return true;
}

// Appends a primitive's triangles to the corner and triangle arrays. Each triangle adds exactly
// three corners, so the corners of triangle t sit at t * 3 to t * 3 + 2, which the later steps
// rely on. After a failure the arrays may end in mid-triangle, and Build stops without using them.
bool GeometryBuilder::ReadPrimitive(pugi::xml_node primitive, pugi::xml_node vertices,
                                    const std::vector<MaterialBinding>& bindings) {
  const std::string_view kind = primitive.name();
  if (kind == "tristrips" || kind == "trifans") {
    doc_.Warn(Where(primitive) + " is not read; left out");
    return true;
  }
  if (kind != "triangles" && kind != "polylist" && kind != "polygons") return true;

  std::uint32_t vertex_offset = kNone, normal_offset = kNone, uv_offset = kNone;
  std::uint32_t normal_base = 0, normal_count = 0, uv_base = 0, uv_count = 0;
  std::uint64_t max_offset = 0;
  bool uv_set0 = false;
  for (pugi::xml_node input : primitive.children("input")) {
    std::uint64_t offset = 0;
    if (!AttrUint(input, "offset", 0, &offset) || offset > kMaxInputOffset)
      return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": bad input offset");
    // Inputs that are not used here still take up room in a record, so they count towards the
    // stride as well.
    max_offset = std::max(max_offset, offset);
    const std::string_view semantic = input.attribute("semantic").value();
    const char* source_url = input.attribute("source").value();
    if (semantic == "VERTEX") {
      // positions_ was filled from this mesh's <vertices>; indices meant for another one would
      // pick unrelated points.
      if (doc_.Resolve(source_url, "vertices", "<input semantic=\"VERTEX\">") != vertices)
        return doc_.Fail(LoadStatus::kParseError,
                         Where(primitive) + ": VERTEX input names another mesh's <vertices>");
      vertex_offset = static_cast<std::uint32_t>(offset);
    } else if (semantic == "NORMAL" && normal_offset == kNone) {
      const pugi::xml_node source =
          doc_.Resolve(source_url, "source", "<input semantic=\"NORMAL\">");
      if (!source || !AppendTable(source, true, &normal_base, &normal_count)) return false;
      normal_offset = static_cast<std::uint32_t>(offset);
    } else if (semantic == "TEXCOORD" && (uv_offset == kNone || !uv_set0)) {
      const bool set0 = std::strcmp(input.attribute("set").as_string("0"), "0") == 0;
      if (uv_offset != kNone && !set0) continue;
      const pugi::xml_node source =
          doc_.Resolve(source_url, "source", "<input semantic=\"TEXCOORD\">");
      if (!source || !AppendTable(source, false, &uv_base, &uv_count)) return false;
      uv_offset = static_cast<std::uint32_t>(offset);
      uv_set0 = set0;
    }
  }
  if (vertex_offset == kNone)
    return doc_.Fail(LoadStatus::kParseError, Where(primitive) + " has no VERTEX input");
  // The number of indices in one corner's record. Offsets 0, 1 and 2 give 3; inputs that share an
  // offset share the index.
  const std::uint32_t stride = static_cast<std::uint32_t>(max_offset + 1);

  // The material: the symbol's binding, else a material of that id (old files).
  Primitive info;
  const std::string_view symbol = primitive.attribute("material").value();
  pugi::xml_node material;
  // There is no break, so the last binding of a symbol wins.
  for (const MaterialBinding& binding : bindings)
    if (binding.symbol == symbol) material = binding.material;
  if (!material && !symbol.empty()) {
    const pugi::xml_node named = doc_.FindId(symbol);
    if (named && std::strcmp(named.name(), "material") == 0) material = named;
  }
  if (material) {
    // An unbound symbol only leaves the primitive without a looked-up material; the three names
    // tested below do so without a warning.
    if (!doc_.MaterialFor(material, &info.material)) return false;
  } else if (!symbol.empty() && symbol != "FrontColor" && symbol != "BackColor" &&
             symbol != "FrontColorNoCulling") {
    doc_.Warn(Where(primitive) + ": material '" + std::string(symbol) + "' is not bound");
  }
  const std::uint32_t primitive_index = static_cast<std::uint32_t>(primitives_.size());
  primitives_.push_back(info);

  const std::uint32_t vertex_count = static_cast<std::uint32_t>(positions_.size());
  // One corner from one index record; false (after Fail) on an index out of range.
  auto corner = [&](const std::uint32_t* record) {
    const std::uint32_t v = record[vertex_offset];
    std::uint32_t n = kNone, t = kNone;
    // The sums below may be formed from an index that is out of range, but they are stored only
    // once `ok` has held for all inputs.
    bool ok = v < vertex_count;
    // A primitive's own input takes precedence over the one under <vertices>.
    if (normal_offset != kNone) {
      ok = ok && record[normal_offset] < normal_count;
      n = normal_base + record[normal_offset];
    } else if (vertex_normals_ != kNone) {
      n = vertex_normals_ + v;
    }
    if (uv_offset != kNone) {
      ok = ok && record[uv_offset] < uv_count;
      t = uv_base + record[uv_offset];
    } else if (vertex_uvs_ != kNone) {
      t = vertex_uvs_ + v;
    }
    if (!ok) return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": index out of range");
    corner_v_.push_back(v);
    corner_n_.push_back(n);
    corner_t_.push_back(t);
    return true;
  };
  // kNone marks a loose triangle, which GroupTriangles may join to its neighbours; a polygon
  // number fixes the face in advance.
  auto triangle = [&](std::uint32_t polygon) {
    tri_prim_.push_back(primitive_index);
    tri_polygon_.push_back(polygon);
  };
  // A polygon of `loop_sizes` loops whose records start at `records`.
  auto polygon = [&](const std::uint32_t* records, const std::vector<std::uint32_t>& loop_sizes) {
    std::uint32_t total = 0;
    for (std::uint32_t size : loop_sizes) total += size;
    loop_points_.clear();
    // The triangulator needs the points themselves, so the position indices are checked here
    // before corner() sees the records.
    for (std::uint32_t i = 0; i < total; ++i) {
      const std::uint32_t v = records[std::size_t{i} * stride + vertex_offset];
      if (v >= vertex_count)
        return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": index out of range");
      loop_points_.push_back(positions_[v]);
    }
    loop_triangles_.clear();
    TriangulateLoops(loop_points_, loop_sizes, &loop_triangles_);
    // Numbers run on through the whole geometry. If they restarted per primitive, the last polygon
    // of one and the first of the next could carry the same number and be taken for one face.
    const std::uint32_t id = polygon_count_++;
    for (std::size_t i = 0; i + 2 < loop_triangles_.size(); i += 3) {
      // The triangulator's indices count records within this polygon, so multiplying by the stride
      // leads back to the full record with its normal and texture indices.
      for (int k = 0; k < 3; ++k)
        if (!corner(records + std::size_t{loop_triangles_[i + k]} * stride)) return false;
      triangle(id);
    }
    return true;
  };

  if (kind == "triangles") {
    indices_.clear();
    if (!ParseUints(primitive.child_value("p"), &indices_))
      return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
    std::uint64_t count = 0;
    // Without a count, as many whole triangles as the list holds are read: 18 indices with stride
    // 2 give 18 / 6 = 3. A count above that fails before anything is reserved; indices beyond a
    // smaller count are ignored.
    if (!AttrUint(primitive, "count", indices_.size() / (3 * stride), &count) ||
        count > indices_.size() / (3 * stride))
      return doc_.Fail(LoadStatus::kParseError,
                       Where(primitive) + " holds fewer indices than its count");
    corner_v_.reserve(corner_v_.size() + count * 3);
    corner_n_.reserve(corner_n_.size() + count * 3);
    corner_t_.reserve(corner_t_.size() + count * 3);
    for (std::uint64_t i = 0; i < count * 3; ++i)
      if (!corner(indices_.data() + i * stride)) return false;
    for (std::uint64_t i = 0; i < count; ++i) triangle(kNone);
    return true;
  }
  if (kind == "polylist") {
    indices_.clear();
    counts_.clear();
    if (!ParseUints(primitive.child_value("p"), &indices_) ||
        !ParseUints(primitive.child_value("vcount"), &counts_))
      return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
    // Added up in 64 bits, so that large vcount entries cannot wrap to a small sum and pass the
    // test.
    std::uint64_t needed = 0;
    for (std::uint32_t n : counts_) needed += std::uint64_t{n} * stride;
    if (needed > indices_.size())
      return doc_.Fail(LoadStatus::kParseError,
                       Where(primitive) + " holds fewer indices than its vcount");
    std::size_t at = 0;
    std::vector<std::uint32_t> sizes(1);
    for (std::uint32_t n : counts_) {
      sizes[0] = n;
      // A polygon of fewer than three corners has no area and is skipped, yet its records still
      // have to be stepped over, or the following polygons would read the wrong ones.
      if (n >= 3 && !polygon(indices_.data() + at, sizes)) return false;
      at += std::size_t{n} * stride;
    }
    return true;
  }
  // <polygons>: <p> is a polygon, <ph> a polygon with holes <h>.
  for (pugi::xml_node part : primitive.children()) {
    const std::string_view name = part.name();
    if (name != "p" && name != "ph") continue;
    indices_.clear();
    std::vector<std::uint32_t> sizes;
    // Appends one loop's records to indices_, so the outer loop and its holes lie end to end in
    // the order of `sizes`, as polygon() expects. A list that ends within a record is refused.
    auto add_loop = [&](pugi::xml_node loop) {
      const std::size_t before = indices_.size();
      if (!ParseUints(loop.child_value(), &indices_) || (indices_.size() - before) % stride != 0)
        return false;
      sizes.push_back(static_cast<std::uint32_t>((indices_.size() - before) / stride));
      return true;
    };
    bool ok = name == "p" ? add_loop(part) : add_loop(part.child("p"));
    if (name == "ph")
      for (pugi::xml_node hole : part.children("h")) ok = ok && add_loop(hole);
    if (!ok) return doc_.Fail(LoadStatus::kParseError, Where(primitive) + ": bad index list");
    if (!sizes.empty() && sizes[0] >= 3 && !polygon(indices_.data(), sizes)) return false;
  }
  return true;
}

// Assigns each triangle a face number in tri_face_. A polygon's triangles stay together; loose
// triangles are joined across shared edges when they have the same primitive and lie in the seed's
// plane. Edges are shared by vertex index, so triangles that meet only through duplicated vertices
// are not joined.
void GeometryBuilder::GroupTriangles() {
  const std::size_t triangles = tri_prim_.size();
  tri_face_.assign(triangles, kNone);
  tri_normal_.resize(triangles);
  for (std::size_t t = 0; t < triangles; ++t) {
    const Vec3& a = positions_[corner_v_[t * 3]];
    tri_normal_[t] = Normalized(
        Cross(Sub(positions_[corner_v_[t * 3 + 1]], a), Sub(positions_[corner_v_[t * 3 + 2]], a)));
  }
  // Triangles around each vertex, for edge adjacency without hashing.
  const std::size_t vertex_count = positions_.size();
  // incidence_start_[v] to incidence_start_[v + 1] delimits the triangles around vertex v in
  // incidence_. For triangles (0, 1, 2) and (2, 1, 3) the starts are 0, 1, 3, 5, 6, and vertex 1
  // owns entries 1 and 2, which are triangles 0 and 1.
  incidence_start_.assign(vertex_count + 1, 0);
  for (std::uint32_t v : corner_v_) ++incidence_start_[v + 1];
  for (std::size_t v = 0; v < vertex_count; ++v) incidence_start_[v + 1] += incidence_start_[v];
  incidence_.resize(corner_v_.size());
  // A separate copy moves forward as entries are written; the starts themselves are still needed
  // for the search below.
  cursor_.assign(incidence_start_.begin(), incidence_start_.end() - 1);
  for (std::size_t c = 0; c < corner_v_.size(); ++c)
    incidence_[cursor_[corner_v_[c]]++] = static_cast<std::uint32_t>(c / 3);

  std::uint32_t faces = 0;
  // Seeds are taken in file order, so faces are numbered by their first triangle.
  for (std::size_t seed = 0; seed < triangles; ++seed) {
    if (tri_face_[seed] != kNone) continue;
    const std::uint32_t face = faces++;
    tri_face_[seed] = face;
    if (tri_polygon_[seed] != kNone) {
      // A polygon is one face whatever its triangles' shape.
      for (std::size_t t = seed + 1; t < triangles && tri_polygon_[t] == tri_polygon_[seed]; ++t)
        tri_face_[t] = face;
      continue;
    }
    const Vec3 normal = tri_normal_[seed];
    // A degenerate seed defines no plane to compare with, so it remains a face of its own.
    if (IsZero(normal)) continue;
    // The plane is the set of points p with Dot(normal, p) == offset. It is that of the seed, not
    // of the triangle last reached; comparing neighbour with neighbour would let small bends add
    // up and flatten a curved surface into one face.
    const double offset = Dot(normal, positions_[corner_v_[seed * 3]]);
    const std::uint32_t primitive = tri_prim_[seed];
    stack_.clear();
    stack_.push_back(static_cast<std::uint32_t>(seed));
    while (!stack_.empty()) {
      const std::uint32_t current = stack_.back();
      stack_.pop_back();
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t a = corner_v_[current * 3 + e];
        const std::uint32_t b = corner_v_[current * 3 + (e + 1) % 3];
        for (std::uint32_t k = incidence_start_[a]; k < incidence_start_[a + 1]; ++k) {
          const std::uint32_t other = incidence_[k];
          if (tri_face_[other] != kNone || tri_prim_[other] != primitive ||
              tri_polygon_[other] != kNone)
            continue;
          const std::uint32_t* v = &corner_v_[other * 3];
          // `other` comes from the list around a, so finding b among its corners means it shares
          // the edge, in whichever direction it runs.
          if (v[0] != b && v[1] != b && v[2] != b) continue;
          const Vec3& n = tri_normal_[other];
          // The limit allows about 0.08 degrees between normals. A reversed copy has a product
          // near -1 and is kept out, which leaves it for PairSides. A degenerate triangle has no
          // normal to compare and only needs to lie in the plane.
          if (!IsZero(n) && Dot(n, normal) < 1 - kNormalTolerance) continue;
          bool flat = true;
          for (int i = 0; i < 3 && flat; ++i)
            flat = std::fabs(Dot(normal, positions_[v[i]]) - offset) <= kPlaneTolerance;
          if (!flat) continue;
          tri_face_[other] = face;
          stack_.push_back(other);
        }
      }
    }
  }
  face_count_ = faces;
}

// Gives each face its own vertex list. Corners that agree in position, normal and texture index
// become one vertex; a position used with two texture indices becomes two.
void GeometryBuilder::MakeFaces(std::vector<PendingFace>* faces) {
  const std::size_t triangles = tri_prim_.size();
  // Triangles of each face in file order (a counting sort by face).
  face_start_.assign(face_count_ + 1, 0);
  for (std::size_t t = 0; t < triangles; ++t) ++face_start_[tri_face_[t] + 1];
  for (std::uint32_t f = 0; f < face_count_; ++f) face_start_[f + 1] += face_start_[f];
  face_triangles_.resize(triangles);
  cursor_.assign(face_start_.begin(), face_start_.end() - 1);
  for (std::size_t t = 0; t < triangles; ++t)
    face_triangles_[cursor_[tri_face_[t]]++] = static_cast<std::uint32_t>(t);

  // stamp_[v] == f says that first_local_[v] belongs to face f. The lists thus need no clearing
  // between faces, and kNone matches no face number.
  stamp_.assign(positions_.size(), kNone);
  first_local_.resize(positions_.size());
  faces->resize(face_count_);
  for (std::uint32_t f = 0; f < face_count_; ++f) {
    PendingFace& pending = (*faces)[f];
    Face& face = pending.face;
    const std::uint32_t begin = face_start_[f], end = face_start_[f + 1];
    // The sort kept file order, so the first entry is the lowest triangle. A face never spans two
    // primitives, so this triangle's material holds for all of it.
    pending.first_triangle = face_triangles_[begin];
    face.front_material = primitives_[tri_prim_[pending.first_triangle]].material;
    for (std::uint32_t i = begin; i < end && IsZero(pending.normal); ++i)
      pending.normal = tri_normal_[face_triangles_[i]];
    // These three run parallel to face.vertices. local_next_ chains the face vertices made from
    // the same position index, newest first.
    local_n_.clear();
    local_t_.clear();
    local_next_.clear();
    face.triangles.reserve(std::size_t{end - begin} * 3);
    face.vertices.reserve(std::size_t{end - begin} + 2);  // a polygon's triangulation
    for (std::uint32_t i = begin; i < end; ++i) {
      const std::uint32_t t = face_triangles_[i];
      for (int k = 0; k < 3; ++k) {
        const std::uint32_t c = t * 3 + k;
        const std::uint32_t v = corner_v_[c], n = corner_n_[c], uv = corner_t_[c];
        std::uint32_t local = kNone;
        if (stamp_[v] == f) {
          for (std::uint32_t l = first_local_[v]; l != kNone; l = local_next_[l])
            if (local_n_[l] == n && local_t_[l] == uv) {
              local = l;
              break;
            }
        }
        if (local == kNone) {
          local = static_cast<std::uint32_t>(face.vertices.size());
          // Reads the old stamp and chain head, so it has to come before the two assignments that
          // replace them.
          local_next_.push_back(stamp_[v] == f ? first_local_[v] : kNone);
          stamp_[v] = f;
          first_local_[v] = local;
          local_n_.push_back(n);
          local_t_.push_back(uv);
          FaceVertex vertex;
          vertex.position = positions_[v];
          // A corner without a normal takes that of the face.
          vertex.normal = n != kNone ? normals_[n] : pending.normal;
          if (uv != kNone) vertex.front_stq = uvs_[uv];
          face.vertices.push_back(vertex);
          pending.min_vertex = std::min(pending.min_vertex, v);
          // Added once per face vertex, not per corner, so the way a polygon was cut into
          // triangles does not change this part of the sum.
          pending.signature += HashPosition(vertex.position);
        }
        face.triangles.push_back(local);
      }
    }
    pending.signature += Mix(end - begin);
  }
}

// Finds faces that are the same polygon seen from the other side and turns each such pair into one
// face with two materials and two sets of texture coordinates. Faces without a normal take no
// part, since they have no side.
void GeometryBuilder::PairSides(std::vector<PendingFace>* faces) {
  order_.clear();
  for (std::uint32_t f = 0; f < faces->size(); ++f)
    if (!IsZero((*faces)[f].normal)) order_.push_back(f);
  if (order_.size() < 2) return;
  // Equal signatures end up next to each other, in file order within a group, so a search can stop
  // at the first different one.
  std::sort(order_.begin(), order_.end(), [faces](std::uint32_t a, std::uint32_t b) {
    const PendingFace& fa = (*faces)[a];
    const PendingFace& fb = (*faces)[b];
    return std::tie(fa.signature, fa.first_triangle) < std::tie(fb.signature, fb.first_triangle);
  });
  using Key = std::tuple<double, double, double, std::uint32_t>;
  std::vector<Key> left, right;
  // Sorting by position lines up the vertices of two copies whatever order they were listed in,
  // and the index in the last field leads back to the vertex. Vertices at the same position keep
  // their list order. Zeros are unified as in Bits.
  auto sorted_positions = [](const Face& face, std::vector<Key>* keys) {
    keys->clear();
    for (std::uint32_t i = 0; i < face.vertices.size(); ++i) {
      const Vec3& p = face.vertices[i].position;
      keys->emplace_back(p.x == 0 ? 0 : p.x, p.y == 0 ? 0 : p.y, p.z == 0 ? 0 : p.z, i);
    }
    std::sort(keys->begin(), keys->end());
  };
  for (std::size_t i = 0; i < order_.size(); ++i) {
    PendingFace& a = (*faces)[order_[i]];
    if (a.paired) continue;
    for (std::size_t j = i + 1; j < order_.size() && j <= i + kMaxPairCandidates; ++j) {
      PendingFace& b = (*faces)[order_[j]];
      if (b.signature != a.signature) break;
      // Normals have to be opposite to within about 2.6 degrees (a product of -0.999 or less), and
      // the sizes must agree before the two vertex lists are compared entry by entry.
      if (b.paired || Dot(a.normal, b.normal) > -1 + 1e-3 ||
          a.face.triangles.size() != b.face.triangles.size() ||
          a.face.vertices.size() != b.face.vertices.size())
        continue;
      sorted_positions(a.face, &left);
      sorted_positions(b.face, &right);
      // Equal signatures may be a coincidence of the hash, so the positions themselves decide, and
      // exactly.
      bool same = true;
      for (std::size_t k = 0; k < left.size() && same; ++k)
        same = std::get<0>(left[k]) == std::get<0>(right[k]) &&
               std::get<1>(left[k]) == std::get<1>(right[k]) &&
               std::get<2>(left[k]) == std::get<2>(right[k]);
      if (!same) continue;
      // If one copy uses vertices 0 to 3 and the other 4 to 7, the first is the front. When both
      // use the same vertices, the one with the earlier triangle is.
      const bool a_front =
          std::tie(a.min_vertex, a.first_triangle) < std::tie(b.min_vertex, b.first_triangle);
      PendingFace& front = a_front ? a : b;
      PendingFace& back = a_front ? b : a;
      std::vector<Key>& front_keys = a_front ? left : right;
      std::vector<Key>& back_keys = a_front ? right : left;
      // Entry k of both lists is the same point. If it is vertex 5 of the front and vertex 1 of
      // the back, front vertex 5 takes vertex 1's coordinates as its back_stq.
      for (std::size_t k = 0; k < front_keys.size(); ++k)
        front.face.vertices[std::get<3>(front_keys[k])].back_stq =
            back.face.vertices[std::get<3>(back_keys[k])].front_stq;
      front.face.back_material = back.face.front_material;
      back.dropped = true;
      a.paired = b.paired = true;
      // face.triangles holds three entries per triangle, hence the division.
      doc_.back_copy_triangles += back.face.triangles.size() / 3;
      break;
    }
  }
}

}  // namespace tavrin::slapi::loader
