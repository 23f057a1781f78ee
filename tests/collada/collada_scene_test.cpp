// SPDX-License-Identifier: MIT
// How the loader maps a COLLADA scene onto definitions, instances and groups, and how it
// turns units and axes into inches with Z up.
#include <gtest/gtest.h>

#include <cmath>

#include "collada/loader.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;
using model::Model;

// Two triangles split by the diagonal 0-2. The loader joins them, so the tests below count one
// face per square, not two.
const std::string kSquareGeometry =
    Geometry("g", kSquare, 4, Triangles("g", "m", 2, "0 1 2 0 2 3"));

// A failed load is reported without ending the test, since the fatal ASSERT macros work only in
// functions returning void. Callers then get whatever the model holds.
Model Load(const Dae& dae) {
  Model model;
  const auto result = LoadText(dae.Text(), &model);
  EXPECT_EQ(result.status, LoadStatus::kOk) << result.message;
  return model;
}

// Both arguments go in unescaped. The order within `content` matters where it holds several
// transformations.
std::string Node(const std::string& attributes, const std::string& content) {
  return "<node " + attributes + ">" + content + "</node>";
}

// COLLADA writes a matrix row by row, so the translation (5, 6, 7) ends the first three rows here,
// unlike in the loaded transform.
const char* kMove = "<matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>";

// A wrapper without a transformation adds nothing, so its content goes straight into the root
// entities, index 0, and no group stands for it.
TEST(ColladaScene, RootWrapperHoldsTheModelsOwnEntities) {
  Dae dae;
  dae.geometries = kSquareGeometry;
  // The camera node beside the wrapper is left out.
  dae.scene = Node("name=\"SketchUp\"", InstanceGeometry("g")) +
              Node("id=\"Camera\"",
                   "<matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
                   "<instance_camera url=\"#cam\"/>");
  const Model model = Load(dae);
  EXPECT_EQ(model.entities[0].faces.size(), 1u);
  EXPECT_TRUE(model.groups.empty());
  EXPECT_TRUE(model.instances.empty());
}

// The same wrapper with a matrix has to stay as a group; dissolving it into the root would lose
// the move.
TEST(ColladaScene, WrapperWithATransformIsAGroup) {
  Dae dae;
  dae.geometries = kSquareGeometry;
  dae.scene = Node("name=\"SketchUp\"", std::string(kMove) + InstanceGeometry("g"));
  const Model model = Load(dae);
  ASSERT_EQ(model.groups.size(), 1u);
  EXPECT_EQ(model.groups[0].name, u"SketchUp");
  // Column order: translation in 12..14.
  EXPECT_EQ(model.groups[0].transform[12], 5);
  EXPECT_EQ(model.groups[0].transform[13], 6);
  EXPECT_EQ(model.groups[0].transform[14], 7);
}

// Library nodes become definitions. A scene node that holds only a reference becomes an instance
// with the node's matrix, while one with geometry of its own, group_0, becomes a group.
TEST(ColladaScene, InstancesGroupsAndDefinitions) {
  Dae dae;
  dae.geometries = kSquareGeometry;
  // Two definitions of one name stay apart; the second nests an instance of the first.
  dae.nodes =
      Node("id=\"D1\" name=\"Chair\"", InstanceGeometry("g")) +
      Node("id=\"D2\" name=\"Chair\"", Node("id=\"i9\" name=\"instance_9\"",
                                            std::string(kMove) + "<instance_node url=\"#D1\"/>"));
  dae.scene = Node(
      "name=\"SketchUp\"",
      Node("id=\"i0\" name=\"instance_0\"", std::string(kMove) + "<instance_node url=\"#D1\"/>") +
          Node("id=\"i1\" name=\"instance_1\"", "<instance_node url=\"#D2\"/>") +
          Node("id=\"g0\" name=\"group_0\"",
               std::string(kMove) + InstanceGeometry("g") + "<instance_node url=\"#D1\"/>"));
  const Model model = Load(dae);
  ASSERT_EQ(model.definitions.size(), 2u);
  EXPECT_EQ(model.definitions[0].name, u"Chair");
  EXPECT_EQ(model.definitions[1].name, u"Chair");
  const auto& root = model.entities[0];
  ASSERT_EQ(root.instances.size(), 2u);
  // Definitions follow the order of the library nodes here, so D1 is 0 and D2 is 1; their equal
  // names cannot tell them apart.
  EXPECT_EQ(model.instances[root.instances[0].value].definition.value, 0u);
  EXPECT_EQ(model.instances[root.instances[0].value].transform[12], 5);
  EXPECT_EQ(model.instances[root.instances[1].value].definition.value, 1u);
  ASSERT_EQ(root.groups.size(), 1u);
  // A group holding an instance beside its own faces: the instance has no transformation.
  const auto& group = model.groups[root.groups[0].value];
  EXPECT_EQ(group.name, u"group_0");
  const auto& inside = model.entities[group.entities.value];
  EXPECT_EQ(inside.faces.size(), 1u);
  ASSERT_EQ(inside.instances.size(), 1u);
  // The matrix of group_0 belongs to the group; repeated on the instance inside, it would move the
  // chair twice.
  EXPECT_EQ(model.instances[inside.instances[0].value].transform, model::kIdentityTransform);
  // The definition's faces exist once, however often it is placed.
  EXPECT_EQ(model.entities[model.definitions[0].entities.value].faces.size(), 1u);
  EXPECT_EQ(model.entities[model.definitions[1].entities.value].instances.size(), 1u);
  // One face for D1 and one for group_0's own geometry. D1 is referred to three times, from
  // instance_0, group_0 and D2, without adding faces.
  EXPECT_EQ(model.faces.size(), 2u);
}

// Here each geometry hangs in a mesh node of its own. Such a node leaves no group: mesh2's face
// goes to the root, mesh3's to Group1 and mesh1's to the Strut definition.
TEST(ColladaScene, OldExporterMeshNodesAreTheirParentsFaces) {
  Dae dae;
  dae.tool = "Google SketchUp 6.4.112";
  dae.geometries = kSquareGeometry;
  dae.nodes = Node("id=\"Strut\" name=\"Strut\"",
                   Node("id=\"mesh1\" name=\"mesh1\"", InstanceGeometry("g")));
  dae.scene = Node("id=\"Model\" name=\"Model\"",
                   Node("id=\"mesh2\" name=\"mesh2\"", InstanceGeometry("g")) +
                       Node("id=\"Group1\" name=\"Group1\"",
                            Node("id=\"mesh3\" name=\"mesh3\"", InstanceGeometry("g"))) +
                       Node("id=\"Strut1\" name=\"Strut1\"",
                            std::string(kMove) + "<instance_node url=\"#Strut\"/>"));
  const Model model = Load(dae);
  EXPECT_EQ(model.entities[0].faces.size(), 1u);
  ASSERT_EQ(model.groups.size(), 1u);
  EXPECT_EQ(model.groups[0].transform, model::kIdentityTransform);
  EXPECT_EQ(model.entities[model.groups[0].entities.value].faces.size(), 1u);
  ASSERT_EQ(model.definitions.size(), 1u);
  EXPECT_EQ(model.entities[model.definitions[0].entities.value].faces.size(), 1u);
  EXPECT_TRUE(model.entities[model.definitions[0].entities.value].groups.empty());
}

TEST(ColladaScene, TransformsComposeInDocumentOrder) {
  Dae dae;
  dae.geometries = kSquareGeometry;
  dae.nodes = Node("id=\"D\" name=\"D\"", InstanceGeometry("g"));
  // Translate, then rotate 90 degrees about Z: the point (1, 0, 0) lands at (10, 1, 0).
  dae.scene =
      Node("name=\"SketchUp\"", Node("id=\"i\"",
                                     "<translate>10 0 0</translate><rotate>0 0 1 90</rotate>"
                                     "<instance_node url=\"#D\"/>"));
  const Model model = Load(dae);
  ASSERT_EQ(model.instances.size(), 1u);
  const auto& t = model.instances[0].transform;
  // Entries 0 to 2 are where the X axis goes, 12 to 14 the translation. Composed the other way
  // round, the point would go to (11, 0, 0) and then to (0, 11, 0). The tolerance is there because
  // the cosine of 90 degrees does not come out as exactly 0 in floating point.
  EXPECT_NEAR(t[0] * 1 + t[12], 10, 1e-12);
  EXPECT_NEAR(t[1] * 1 + t[13], 1, 1e-12);
}

struct UnitCase {
  const char* name;
  const char* unit;
  const char* up;
  double scale;  // inches per file unit
  int units;     // SUModelUnits
};
// ctest names show the case's name, not its bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class ColladaUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(ColladaUnits, PositionsAndTransformsBecomeInchesZUp) {
  const UnitCase& c = GetParam();
  Dae dae;
  dae.unit = c.unit;
  dae.up = c.up;
  dae.geometries = Geometry("g", "0 0 0 1 0 0 0 1 0", 3, Triangles("g", "m", 1, "0 1 2"));
  dae.nodes = Node("id=\"D\" name=\"D\"", InstanceGeometry("g"));
  dae.scene = Node("name=\"SketchUp\"", Node("id=\"i\"",
                                             "<matrix>1 0 0 0 0 1 0 4 0 0 1 0 0 0 0 1</matrix>"
                                             "<instance_node url=\"#D\"/>"));
  const Model model = Load(dae);
  EXPECT_EQ(model.units, c.units);
  ASSERT_EQ(model.faces.size(), 1u);
  // The file's (0, 1, 0), and the instance's translation (0, 4, 0).
  const auto& p = model.faces[0].vertices[2].position;
  const auto& t = model.instances[0].transform;
  const bool y_up = std::string(c.up) == "Y_UP";
  EXPECT_EQ(p.x, 0);
  // The file's Y goes to the model's Z when Y is up and stays Y otherwise. For metres with Y up,
  // the point (0, 1, 0) lands at z = 39.37 and the translation of 4 at 157.48.
  EXPECT_EQ(p.y, y_up ? 0 : c.scale);
  EXPECT_EQ(p.z, y_up ? c.scale : 0);
  EXPECT_EQ(t[13], y_up ? 0 : 4 * c.scale);
  EXPECT_EQ(t[14], y_up ? 4 * c.scale : 0);
  // The rotation part stays the identity once conjugated.
  EXPECT_EQ(t[0], 1);
  EXPECT_EQ(t[5], 1);
  EXPECT_EQ(t[10], 1);
}

// In float32_inch the metre value is 0.0254 rounded to a float; the loader must take it as exactly
// one inch, since the positions are compared without tolerance. The last argument puts the case
// names into the test names, where GoogleTest allows only letters, digits and underscores, each
// name once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColladaUnits,
    ::testing::Values(UnitCase{"inch", R"(<unit meter="0.0254" name="inch"/>)", "Z_UP", 1, 0},
                      UnitCase{"float32_inch", R"(<unit meter="0.02539999969303608" name="inch"/>)",
                               "Z_UP", 1, 0},
                      UnitCase{"centimetre", R"(<unit name="centimeters" meter="0.01"/>)", "Z_UP",
                               0.01 / 0.0254, 3},
                      UnitCase{"metre_y_up", R"(<unit name="meters" meter="1.0"/>)", "Y_UP",
                               1 / 0.0254, 4}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ColladaScene, ConjugatedTransformsPlaceGeometryWhereTheFileDoes) {
  // Centimetres, Y up, an instance rotated about the file's X axis and moved: a definition
  // point placed in the model equals the file's placed point taken to inches, Z up.
  Dae dae;
  dae.unit = R"(<unit name="centimeter" meter="0.01"/>)";
  dae.up = "Y_UP";
  dae.geometries = Geometry("g", "0 0 0 3 0 0 0 4 5", 3, Triangles("g", "m", 1, "0 1 2"));
  dae.nodes = Node("id=\"D\" name=\"D\"", InstanceGeometry("g"));
  // The same cosine and sine that the matrix text below spells out as 0.6 and 0.8; changing one
  // side alone breaks the expected values.
  const double c = 0.6, s = 0.8;  // a rotation about X
  dae.scene =
      Node("name=\"SketchUp\"", Node("id=\"i\"",
                                     "<matrix>1 0 0 7 0 0.6 -0.8 -2 0 0.8 0.6 9 0 0 0 1</matrix>"
                                     "<instance_node url=\"#D\"/>"));
  const Model model = Load(dae);
  ASSERT_EQ(model.instances.size(), 1u);
  const auto& t = model.instances[0].transform;
  const auto& p = model.faces[0].vertices[2].position;  // the definition's (0, 4, 5)
  // Storage is by column, so row r of the matrix is t[r], t[r + 4] and t[r + 8], with its
  // translation in t[r + 12].
  const double placed[3] = {t[0] * p.x + t[4] * p.y + t[8] * p.z + t[12],
                            t[1] * p.x + t[5] * p.y + t[9] * p.z + t[13],
                            t[2] * p.x + t[6] * p.y + t[10] * p.z + t[14]};
  // In the file: (7, -2 + c*4 - s*5, 9 + s*4 + c*5) cm, Y up -> (x, -z, y) in inches.
  const double k = 0.01 / 0.0254;
  // Placed in the file, the point is (7, -3.6, 15.2) cm, since -2 + 2.4 - 4 = -3.6 and 9 + 3.2 + 3
  // = 15.2. Turned to Z up it is (7, -15.2, -3.6) cm, about (2.76, -5.98, -1.42) inches.
  EXPECT_NEAR(placed[0], 7 * k, 1e-9);
  EXPECT_NEAR(placed[1], -(9 + s * 4 + c * 5) * k, 1e-9);
  EXPECT_NEAR(placed[2], (-2 + c * 4 - s * 5) * k, 1e-9);
}

TEST(ColladaScene, XUpTurnsToZUp) {
  Dae dae;
  dae.up = "X_UP";
  dae.geometries = Geometry("g", "0 0 0 0 1 0 2 0 0", 3, Triangles("g", "m", 1, "0 1 2"));
  dae.scene = Node("name=\"SketchUp\"", InstanceGeometry("g"));
  const Model model = Load(dae);
  ASSERT_EQ(model.faces.size(), 1u);
  const auto& up = model.faces[0].vertices[2].position;  // the file's (2, 0, 0): up
  // The file's X is the height and must end in Z, leaving nothing in X. The test sets no unit, and
  // the 2 is expected unscaled.
  EXPECT_EQ(up.z, 2);
  EXPECT_EQ(up.x, 0);
}

}  // namespace
}  // namespace tavrin::testing
