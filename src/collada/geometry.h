// SPDX-License-Identifier: MIT
// A <geometry>'s <triangles>, <polylist> and <polygons> turned into SketchUp faces: a
// polygon is one face; triangles of one primitive that share an edge and lie in one plane
// form one face; a face written twice for its two sides becomes one face with a back
// material (side_pairing.h, face_grouping.h).
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collada/document.h"
#include "collada/face_grouping.h"
#include "collada/line_set.h"
#include "collada/mesh_soup.h"
#include "collada/side_pairing.h"

namespace tavrin::slapi::loader {

struct MaterialBinding {
  std::string_view symbol;
  pugi::xml_node material;
};

class GeometryBuilder {
 public:
  explicit GeometryBuilder(Document* doc) : doc_(*doc) {}
  // Appends the geometry's faces to `entities`, split where `lines` (the collection's drawn
  // edges; may be null) lie on an edge between two triangles. False after Document::Fail.
  bool Build(pugi::xml_node geometry, const std::vector<MaterialBinding>& bindings,
             EntitiesIndex entities, const LineSet* lines);
  // Adds the geometry's <lines> segments to `lines`. False after Document::Fail.
  bool ReadLines(pugi::xml_node geometry, LineSet* lines);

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
  bool BindMaterial(pugi::xml_node primitive);
  bool ReadCorner(const PrimitiveInputs& inputs, const std::uint32_t* record, Corner* corner) const;
  bool ReadTriangleList(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool ReadPolylist(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool ReadPolygons(pugi::xml_node primitive, const PrimitiveInputs& inputs);
  bool AddPolygon(pugi::xml_node primitive, const PrimitiveInputs& inputs,
                  const std::uint32_t* records, const std::vector<std::uint32_t>& loop_sizes);
  void CutPolygons();
  void ComputeTriangleNormals(std::size_t first);

  Document& doc_;
  // Per geometry, reused so that large files do not allocate per element.
  std::vector<std::vector<double>> pool_;
  std::size_t pool_used_ = 0;
  std::unordered_map<const void*, SourceView> sources_;
  std::unordered_map<const void*, std::uint32_t> normal_bases_, uv_bases_;
  std::vector<MaterialBinding> bindings_;  // sorted by symbol
  VertexInputs vertex_inputs_;
  MeshSoup soup_;
  SidePairing pairing_;
  FaceGrouping grouping_;
  // Index lists of the element being read, and one polygon's points and cut.
  std::vector<std::uint32_t> indices_, counts_, loop_sizes_;
  std::vector<Vec3> loop_points_;
  std::vector<std::uint32_t> loop_triangles_;
};

}  // namespace tavrin::slapi::loader
