// SPDX-License-Identifier: MIT
// Which way a loaded face looks: a polygon with holes takes its outer loop's normal at every
// corner, and a definition wound for a mirrored placement still pairs its two sides, its
// data left as the file holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collada/loader.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;
using model::Model;

// A <geometry id="g"> whose <vertices> hold positions and, when given, normals.
std::string GeometryOf(const std::string& positions, const std::string& normals, int count,
                       const std::string& primitives) {
  auto source = [&](const std::string& name, const std::string& values) {
    return "<source id=\"g" + name + "\"><float_array id=\"g" + name + "a\" count=\"" +
           std::to_string(count * 3) + "\">" + values +
           "</float_array><technique_common><accessor source=\"#g" + name + "a\" count=\"" +
           std::to_string(count) + "\" stride=\"3\"/></technique_common></source>";
  };
  std::string text = "<geometry id=\"g\"><mesh>" + source("-p", positions);
  if (!normals.empty()) text += source("-n", normals);
  text += "<vertices id=\"g-v\"><input semantic=\"POSITION\" source=\"#g-p\"/>";
  if (!normals.empty()) text += "<input semantic=\"NORMAL\" source=\"#g-n\"/>";
  return text + "</vertices>" + primitives + "</mesh></geometry>";
}

Model Load(const Dae& dae) {
  Model model;
  const auto result = LoadText(dae.Text(), &model);
  EXPECT_EQ(result.status, LoadStatus::kOk) << result.message;
  return model;
}

// A 4 x 4 square (vertices 0-3) with a 2 x 2 hole (4-7) at z = 0.
constexpr const char* kHoled = "0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 3 1 0 3 3 0 1 3 0";
// The outer corners facing -z, the hole's corners +z, as shared records give them.
constexpr const char* kSplitNormals = "0 0 -1 0 0 -1 0 0 -1 0 0 -1 0 0 1 0 0 1 0 0 1 0 0 1";

struct HoleCase {
  const char* name;
  const char* outer_loop;
  const char* normals;  // empty: none in the file
  double normal_z;      // expected at every corner
};
void PrintTo(const HoleCase& c, std::ostream* os) { *os << c.name; }

class HoledPolygon : public ::testing::TestWithParam<HoleCase> {};

TEST_P(HoledPolygon, EveryCornerHasTheOuterLoopsNormal) {
  const HoleCase& c = GetParam();
  Dae dae;
  dae.geometries =
      GeometryOf(kHoled, c.normals, 8,
                 std::string("<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" "
                             "offset=\"0\"/><ph><p>") +
                     c.outer_loop + "</p><h>4 5 6 7</h></ph></polygons>");
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  const Model model = Load(dae);
  ASSERT_EQ(model.faces.size(), 1u);
  const model::Face& face = model.faces[0];
  EXPECT_EQ(face.vertices.size(), 8u);
  for (const model::FaceVertex& v : face.vertices) {
    EXPECT_EQ(v.normal.x, 0);
    EXPECT_EQ(v.normal.y, 0);
    EXPECT_EQ(v.normal.z, c.normal_z);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoledPolygon,
    ::testing::Values(
        // Wound clockwise seen from +z, as the outer corners' normals (0,0,-1) say.
        HoleCase{"outer_normals_agree", "0 3 2 1", kSplitNormals, -1},
        // Wound the other way: the file's normals decide which way the face looks.
        HoleCase{"outer_normals_decide", "0 1 2 3", kSplitNormals, -1},
        // Without normals, the outer loop's winding decides.
        HoleCase{"no_normals_counter_clockwise", "0 1 2 3", "", 1},
        HoleCase{"no_normals_clockwise", "0 3 2 1", "", -1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(MirroredDefinition, BothSidesPairAndTheDataStaysAsTheFileHoldsIt) {
  // Wound for a placement mirrored in x: the front (0 2 1, 0 3 2, normals +z) turns
  // clockwise about its normals in the definition's frame, the back copy is its reverse.
  Dae dae;
  dae.geometries = GeometryOf(
      std::string(kSquare) + " " + kSquare, "0 0 1 0 0 1 0 0 1 0 0 1 0 0 -1 0 0 -1 0 0 -1 0 0 -1",
      8, Triangles("g", "F", 2, "0 2 1 0 3 2") + Triangles("g", "B", 2, "4 5 6 4 6 7"));
  dae.nodes = "<node id=\"panel\" name=\"Panel\">" +
              InstanceGeometry("g", Bind("F", "front") + Bind("B", "back")) + "</node>";
  dae.scene =
      "<node name=\"SketchUp\"><node id=\"i0\" name=\"instance_0\"><matrix>-1 0 0 0 0 1 0 0 0 "
      "0 1 0 0 0 0 1</matrix><instance_node url=\"#panel\"/></node></node>";
  dae.materials = Material("front", "Front") + Material("back", "Back");
  dae.effects = Effect("front", "<lambert><diffuse><color>1 1 1 1</color></diffuse></lambert>") +
                Effect("back", "<lambert><diffuse><color>.5 .5 .5 1</color></diffuse></lambert>");
  const Model model = Load(dae);
  ASSERT_EQ(model.faces.size(), 1u);
  const model::Face& face = model.faces[0];
  ASSERT_TRUE(face.front_material && face.back_material);
  EXPECT_EQ(model.materials[face.front_material->value].name, u"Front");
  EXPECT_EQ(model.materials[face.back_material->value].name, u"Back");
  // File vertices 0 2 1 3 in order of first use, the file's winding and normals.
  ASSERT_EQ(face.vertices.size(), 4u);
  const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(face.vertices[i].position.x, xs[i]) << i;
    EXPECT_EQ(face.vertices[i].position.y, ys[i]) << i;
    EXPECT_EQ(face.vertices[i].normal.z, 1) << i;
  }
  EXPECT_EQ(std::vector<std::uint32_t>(face.triangles.begin(), face.triangles.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 1}));
  ASSERT_EQ(model.instances.size(), 1u);
  EXPECT_EQ(model.instances[0].transform[0], -1);  // the placement keeps its mirror
}

}  // namespace
}  // namespace tavrin::testing
