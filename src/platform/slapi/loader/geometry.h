// SPDX-License-Identifier: MIT
// A <geometry>'s <triangles>, <polylist> and <polygons> turned into SketchUp faces: a
// polygon is one face; triangles of one primitive that share an edge and lie in one plane
// form one face; a face written twice for its two sides (a coincident copy with negated
// normal and reversed winding) becomes one face with a back material.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/slapi/loader/document.h"

namespace tavrin::slapi::loader {

struct MaterialBinding {
  std::string_view symbol;
  pugi::xml_node material;
};

class GeometryBuilder {
 public:
  explicit GeometryBuilder(Document* doc) : doc_(*doc) {}
  // Appends the geometry's faces to `entities`. False after Document::Fail.
  bool Build(pugi::xml_node geometry, const std::vector<MaterialBinding>& bindings,
             EntitiesIndex entities);

 private:
  struct SourceView {
    const double* values = nullptr;  // the first component of the first element
    std::uint32_t count = 0;
    std::uint32_t stride = 0;
  };
  struct Primitive {
    std::optional<MaterialIndex> material;
  };
  struct PendingFace;

  bool ReadSource(pugi::xml_node source, std::uint32_t components, SourceView* view);
  bool ReadPrimitive(pugi::xml_node primitive, pugi::xml_node vertices,
                     const std::vector<MaterialBinding>& bindings);
  bool AppendTable(pugi::xml_node source, bool normals, std::uint32_t* base, std::uint32_t* count);
  void GroupTriangles();
  void MakeFaces(std::vector<PendingFace>* faces);
  void PairSides(std::vector<PendingFace>* faces);

  Document& doc_;
  // Per geometry, reused so that large files do not allocate per element.
  std::vector<std::vector<double>> pool_;
  std::size_t pool_used_ = 0;
  std::vector<std::pair<const void*, SourceView>> sources_;
  std::vector<std::pair<const void*, std::uint32_t>> table_bases_;
  std::vector<Vec3> positions_;
  std::vector<Vec3> normals_;
  std::vector<Vec3> uvs_;
  std::vector<std::uint32_t> corner_v_, corner_n_, corner_t_;
  std::vector<std::uint32_t> tri_prim_, tri_polygon_, tri_face_;
  std::vector<Primitive> primitives_;
  std::vector<std::uint32_t> indices_, counts_, loop_;
  std::vector<std::uint32_t> incidence_start_, incidence_;
  std::vector<std::uint32_t> stamp_, first_local_;
  std::vector<std::uint32_t> cursor_, stack_, face_start_, face_triangles_, order_;
  std::vector<std::uint32_t> local_n_, local_t_, local_next_;
  std::vector<std::uint32_t> loop_triangles_;
  std::vector<Vec3> tri_normal_, loop_points_;
  std::uint32_t polygon_count_ = 0;
  std::uint32_t face_count_ = 0;
  std::uint32_t vertex_normals_ = 0, vertex_uvs_ = 0;  // table bases of <vertices> inputs
  std::uint32_t vertex_normal_count_ = 0, vertex_uv_count_ = 0;
  bool has_positions_ = false;
};

}  // namespace tavrin::slapi::loader
