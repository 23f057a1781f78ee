// SPDX-License-Identifier: MIT
// Two-sided faces as exporters write them: each cause that once kept a face's two copies
// apart, and coincident faces that must stay apart. Every vertex's texture coordinates
// follow from its position, (x, y) on front copies and (x + 5, y + 5) on back copies, so a
// face's back coordinates show which copy they came from.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "collada/loader.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;
using model::Model;

// Texture coordinates for `positions` ("x y z ..."): vertices back_begin .. back_end - 1
// are the back copies'.
std::string UvsFor(const std::string& positions, int back_begin, int back_end) {
  std::istringstream in(positions);
  std::string out;
  double x, y, z;
  for (int i = 0; in >> x >> y >> z; ++i) {
    const double shift = i >= back_begin && i < back_end ? 5 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%g %g ", x + shift, y + shift);
    out += text;
  }
  return out;
}

// Triangles whose vertices also index the texture coordinates.
std::string Textured(const std::string& symbol, int count, const std::string& p) {
  return "<triangles material=\"" + symbol + "\" count=\"" + std::to_string(count) +
         "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input "
         "semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"0\"/><p>" +
         p + "</p></triangles>";
}

// The same with a NORMAL input at offset 1 into the source "g-n".
std::string WithNormals(const std::string& symbol, int count, const std::string& p) {
  return "<triangles material=\"" + symbol + "\" count=\"" + std::to_string(count) +
         "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input "
         "semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"0\"/><input semantic=\"NORMAL\" "
         "source=\"#g-n\" offset=\"1\"/><p>" +
         p + "</p></triangles>";
}

const char* kNormals =
    "<source id=\"g-n\"><float_array id=\"g-na\" count=\"6\">0 0 1 0 0 -1</float_array>"
    "<technique_common><accessor source=\"#g-na\" count=\"2\" stride=\"3\"/>"
    "</technique_common></source>";

struct SidesCase {
  const char* name;
  const char* positions;
  int back_begin, back_end;  // the back copies' vertices (texture coordinates + 5)
  std::string primitives;
  std::size_t faces;
  std::size_t triangles;
  const char* fronts;  // front material per face in order, "-" for none
  const char* backs;
};

class TwoSidedFaces : public ::testing::TestWithParam<SidesCase> {};

std::string MaterialNames(const Model& model, bool back) {
  std::string names;
  for (const auto& face : model.faces) {
    const auto& material = back ? face.back_material : face.front_material;
    if (!names.empty()) names += ' ';
    names += material ? std::string(model.materials[material->value].name.begin(),
                                    model.materials[material->value].name.end())
                      : "-";
  }
  return names;
}

TEST_P(TwoSidedFaces, EachFaceOnceWithBothSides) {
  const SidesCase& c = GetParam();
  int count = 0;
  {
    std::istringstream in(c.positions);
    for (double v; in >> v;) ++count;
  }
  count /= 3;
  Dae dae;
  dae.geometries = Geometry("g", c.positions, count, c.primitives,
                            UvsFor(c.positions, c.back_begin, c.back_end), count);
  // The normal source sits among the mesh's sources.
  const std::size_t vertices = dae.geometries.find("<vertices");
  dae.geometries.insert(vertices, kNormals);
  dae.materials = Material("a", "Brick") + Material("b", "Stone") + Material("p", "Paint");
  const std::string color = "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>";
  dae.effects = Effect("a", color) + Effect("b", color) + Effect("p", color);
  dae.scene = "<node name=\"SketchUp\">" +
              InstanceGeometry("g", Bind("A", "a") + Bind("B", "b") + Bind("P", "p")) + "</node>";
  Model model;
  const auto result = LoadText(dae.Text(), &model);
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;

  EXPECT_EQ(model.faces.size(), c.faces);
  std::size_t triangles = 0;
  for (const auto& face : model.faces) triangles += face.triangles.size() / 3;
  EXPECT_EQ(triangles, c.triangles);
  EXPECT_EQ(MaterialNames(model, false), c.fronts);
  EXPECT_EQ(MaterialNames(model, true), c.backs);
  for (const auto& face : model.faces) {
    if (!face.back_material) continue;
    for (const auto& v : face.vertices) {
      EXPECT_NEAR(v.back_stq.x, v.position.x + 5, 1e-12);
      EXPECT_NEAR(v.back_stq.y, v.position.y + 5, 1e-12);
    }
  }
}

// Positions shared by several cases.
// A 2 x 1 rectangle with a corner (1, 0) on its lower edge, then the same five again.
const char* kNotched = "0 0 0 1 0 0 2 0 0 2 1 0 0 1 0 0 0 0 1 0 0 2 0 0 2 1 0 0 1 0";
// A unit square, then the same four again.
const char* kTwoSquares = "0 0 0 1 0 0 1 1 0 0 1 0 0 0 0 1 0 0 1 1 0 0 1 0";

INSTANTIATE_TEST_SUITE_P(
    Causes, TwoSidedFaces,
    ::testing::Values(
        // A sliver (0, 1, 2 collinear) at the end of the front face; the back copy written in
        // reverse triangle order, so its first triangle is the sliver.
        SidesCase{"sliver_first_on_the_back", kNotched, 5, 10,
                  Textured("A", 4, "0 1 3 1 2 3 0 3 4 0 1 2") +
                      Textured("P", 4, "5 7 6 5 9 8 6 8 7 5 8 6"),
                  1, 4, "Brick", "Paint"},
        // Two coplanar squares of different front materials over one BackColor primitive,
        // whose records come first (so only the BackColor rule makes them the back).
        SidesCase{"one_back_color_behind_two_materials",
                  "0 0 0 1 0 0 1 1 0 0 1 0 2 0 0 2 1 0 0 0 0 1 0 0 1 1 0 0 1 0 2 0 0 2 1 0", 0, 6,
                  Textured("BackColor", 4, "0 2 1 0 3 2 1 5 4 1 2 5") +
                      Textured("A", 2, "6 7 8 6 8 9") + Textured("B", 2, "7 10 11 7 11 8"),
                  2, 4, "Brick Stone", "- -"},
        // Nearly flat: the corner (0, -1, -0.0006) is 0.0006 from the first triangle's plane,
        // but the corner (0, 2, 0) is 0.0012 from the second's; the back starts there.
        SidesCase{"nearly_flat_seeded_from_the_other_side",
                  "0 0 0 1 0 0 0 2 0 0 -1 -0.0006 0 0 0 1 0 0 0 2 0 0 -1 -0.0006", 4, 8,
                  Textured("A", 2, "0 1 2 0 3 1") + Textured("P", 2, "4 5 7 4 6 5"), 1, 2, "Brick",
                  "Paint"},
        // The back quad split along the other diagonal.
        SidesCase{"back_split_by_the_other_diagonal", kTwoSquares, 4, 8,
                  Textured("A", 2, "0 1 2 0 2 3") + Textured("P", 2, "4 7 5 5 7 6"), 1, 2, "Brick",
                  "Paint"},
        // The back copy leaves out the collinear corner (1, 0): a quad behind a pentagon.
        // Its coordinates there follow from the back's own.
        SidesCase{"back_without_the_collinear_corner", kNotched, 5, 10,
                  Textured("A", 3, "1 2 3 1 3 4 0 1 4") + Textured("P", 2, "5 8 7 5 9 8"), 1, 3,
                  "Brick", "Paint"},
        // Old Google Earth: the back copy has the front's winding and negated normals; it is
        // written first, on the lower records.
        SidesCase{"same_winding_negated_normals", kTwoSquares, 0, 4,
                  WithNormals("P", 2, "0 1 1 1 2 1 0 1 2 1 3 1") +
                      WithNormals("A", 2, "4 0 5 0 6 0 4 0 6 0 7 0"),
                  1, 2, "Brick", "Paint"},
        // A front triangle written twice (same positions, order, normal and coordinates).
        SidesCase{"exact_duplicate", kTwoSquares, 4, 8,
                  Textured("A", 3, "0 1 2 0 2 3 0 1 2") + Textured("P", 2, "4 6 5 4 7 6"), 1, 2,
                  "Brick", "Paint"},
        // The same, repeating a front that a same-winding negated copy pairs with.
        SidesCase{"duplicate_of_a_paired_copy", kTwoSquares, 0, 4,
                  WithNormals("P", 2, "0 1 1 1 2 1 0 1 2 1 3 1") +
                      WithNormals("A", 3, "4 0 5 0 6 0 4 0 6 0 7 0 4 0 5 0 6 0"),
                  1, 2, "Brick", "Paint"},
        // Polygons pair as loops before they are cut: the back loop starts elsewhere.
        SidesCase{"polylist_back_loop_rotated", kTwoSquares, 4, 8,
                  "<polylist material=\"A\" count=\"1\"><input semantic=\"VERTEX\" "
                  "source=\"#g-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" "
                  "offset=\"0\"/><vcount>4</vcount><p>0 1 2 3</p></polylist>"
                  "<polylist material=\"P\" count=\"1\"><input semantic=\"VERTEX\" "
                  "source=\"#g-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" "
                  "offset=\"0\"/><vcount>4</vcount><p>6 5 4 7</p></polylist>",
                  1, 2, "Brick", "Paint"},
        // Two distinct single-sided faces in one plane, facing apart, that share one
        // triangle's place: the unit square up, and the triangles (0,0) (1,0) (1,1) and
        // (1,0) (2,0) (1,1) down (equal areas, other outlines).
        SidesCase{"distinct_coincident_faces_touching",
                  "0 0 0 1 0 0 1 1 0 0 1 0 0 0 0 1 0 0 1 1 0 2 0 0", 4, 8,
                  Textured("A", 2, "0 1 2 0 2 3") + Textured("B", 2, "4 6 5 5 6 7"), 2, 4,
                  "Brick Stone", "- -"},
        // Two opposite faces stacked in one place, each with its own back copy.
        SidesCase{"stacked_opposite_faces_each_two_sided",
                  "0 0 0 1 0 0 1 1 0 0 1 0 0 0 0 1 0 0 1 1 0 0 1 0 0 0 0 1 0 0 1 1 0 0 1 0 0 0 "
                  "0 1 0 0 1 1 0 0 1 0",
                  8, 16,
                  Textured("A", 2, "0 1 2 0 2 3") + Textured("P", 2, "8 10 9 8 11 10") +
                      Textured("B", 2, "4 6 5 4 7 6") + Textured("P", 2, "12 13 14 12 14 15"),
                  2, 4, "Brick Stone", "Paint Paint"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrin::testing
