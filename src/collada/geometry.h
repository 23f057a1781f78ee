// SPDX-License-Identifier: MIT
// A <geometry>'s <triangles>, <polylist> and <polygons> turned into SketchUp faces: a
// polygon is one face; triangles of one primitive that share an edge and lie in one plane
// form one face; a face written twice for its two sides becomes one face with a back
// material (side_pairing.h, face_grouping.h).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collada/document.h"
#include "collada/face_grouping.h"
#include "collada/line_set.h"
#include "collada/mesh_soup.h"
#include "collada/side_pairing.h"

namespace tavrin::collada {

struct MaterialBinding {
  std::string_view symbol;
  pugi::xml_node material;
};

// The work a read spent (numbers parsed) and its failure, in the order it met them, for the
// walk to replay in the read's place.
struct BuildLog {
  std::vector<std::uint64_t> spent;
  LoadResult error;
  std::size_t spent_before_error = 0;  // of `spent`
};

inline constexpr std::size_t kNoPrimitive = ~std::size_t{0};

// One <instance_geometry>'s faces being made. Its materials are bound in the walk (they
// join the model in the order the walk meets them); the rest needs only the parsed document
// and may run on any thread; the walk then adds the faces in the geometry's place.
struct GeometryJob {
  pugi::xml_node geometry;
  model::EntitiesIndex entities;
  std::shared_ptr<const LineSet> lines;       // the collection's drawn edges; may be null
  bool has_faces = false;                     // a mesh with triangles, polylists or polygons
  std::vector<PrimitiveInfo> primitives;      // the face primitives' bindings, in document order
  std::size_t failed_binding = kNoPrimitive;  // the primitive whose material failed to map
  std::uint64_t declared_triangles = 0;       // what the primitives' counts say, to schedule by
  // What the build gave.
  bool built = false;
  std::vector<model::Face> faces;
  FaceCounts counts;
  std::uint64_t file_triangles = 0;
  BuildLog log;
  bool stopped_at_binding = false;  // it reached `failed_binding`: the walk's failure stands
};

class GeometryBuilder {
 public:
  explicit GeometryBuilder(const Document* doc) : doc_(*doc) {}
  // Warns about what the geometry holds that is not read and binds its face primitives'
  // materials, filling job->has_faces and job->primitives. In the walk only (it maps
  // materials). False after Document::Fail (job->failed_binding says where).
  static bool Bind(Document* doc, pugi::xml_node geometry, std::vector<MaterialBinding> bindings,
                   GeometryJob* job);
  // Makes the bound geometry's faces into job->faces, split where job->lines lie on an edge
  // between two triangles. Reads the document only.
  void Build(GeometryJob* job);
  // Adds the geometry's <lines> segments to `lines`. False on failure (in `log`).
  bool ReadLines(pugi::xml_node geometry, LineSet* lines, BuildLog* log);

 private:
  struct SourceView {
    const double* values = nullptr;  // the first component of the first element
    std::uint32_t count = 0;
    std::uint32_t stride = 0;
  };
  // Where a primitive's index records keep each input, and the tables they index.
  struct PrimitiveInputs {
    std::uint32_t stride = 1;  // indices per record
    std::uint32_t vertex_offset = kNone, normal_offset = kNone, uv_offset = kNone;
    std::uint32_t normal_base = 0, normal_count = 0, uv_base = 0, uv_count = 0;
    std::uint32_t primitive = 0;  // into MeshSoup::primitives
  };
  // The <vertices> element's own inputs: tables indexed by the vertex record itself.
  struct VertexInputs {
    std::uint32_t normal_base = kNone, normal_count = 0;
    std::uint32_t uv_base = kNone, uv_count = 0;
  };

  void ResetCaches();
  bool ReadSource(pugi::xml_node source, std::uint32_t components, SourceView* view);
  bool AppendTable(pugi::xml_node source, bool normals, std::uint32_t* base, std::uint32_t* count);
  bool ReadVertices(pugi::xml_node geometry, pugi::xml_node vertices);
  bool ReadPrimitive(pugi::xml_node primitive, pugi::xml_node vertices);
  bool ReadInputs(pugi::xml_node primitive, pugi::xml_node vertices, PrimitiveInputs* inputs);
  bool Fail(LoadStatus status, std::string message);
  void Spend(std::uint64_t work) { log_->spent.push_back(work); }
  pugi::xml_node Resolve(const char* url, const char* element, const char* where);
  bool TakeBinding();
  bool ReadCorner(const PrimitiveInputs& inputs, const std::uint32_t* record, Corner* corner) const;
  bool ReadTriangleList(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool ReadPolylist(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool ReadPolygons(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool AddPolygon(pugi::xml_node primitive, const PrimitiveInputs& inputs,
                  const std::uint32_t* records, const std::vector<std::uint32_t>& loop_sizes);
  void CutPolygons();
  void GiveOuterNormal(const PolygonInfo& polygon);
  void ComputeTriangleNormals(std::size_t first);

  const Document& doc_;
  GeometryJob* job_ = nullptr;  // the geometry being built
  BuildLog* log_ = nullptr;
  std::size_t next_binding_ = 0;  // into job_->primitives
  // Per geometry, reused so that large files do not allocate per element.
  std::vector<std::vector<double>> pool_;
  std::size_t pool_used_ = 0;
  std::unordered_map<const void*, SourceView> sources_;
  std::unordered_map<const void*, std::uint32_t> normal_bases_, uv_bases_;
  VertexInputs vertex_inputs_;
  MeshSoup soup_;
  SidePairing pairing_;
  FaceGrouping grouping_;
  // Index lists of the element being read, and one polygon's points and cut.
  std::vector<std::uint32_t> indices_, counts_, loop_sizes_;
  std::vector<model::Vec3> loop_points_, loop_normals_;
  std::vector<std::uint32_t> loop_triangles_;
};

}  // namespace tavrin::collada
