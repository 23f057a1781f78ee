// SPDX-License-Identifier: MIT
// Faces from triangles and polygons, two-sided copies paired back, and materials.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "collada/loader.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;
using model::Model;

// Writes small COLLADA documents as text, loads them and checks how triangles are gathered into
// faces, which materials stay with them and how opacity is read. LoadScene places one geometry,
// whose id must be g, under a node named SketchUp and returns the loaded model. The drawn-edge
// tests build their own document because they need a second geometry and a choice of node layouts.
// A failed load is reported but the model is still returned, so tests assert the number of faces
// or materials before indexing into them.
Model LoadScene(const std::string& geometry, const std::string& bindings = "",
                const std::string& materials = "", const std::string& effects = "",
                const std::string& tool = "SketchUp 18.0.16975") {
  Dae dae;
  dae.tool = tool;
  dae.geometries = geometry;
  dae.materials = materials;
  dae.effects = effects;
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g", bindings) + "</node>";
  Model model;
  const auto result = LoadText(dae.Text(), &model);
  // EXPECT rather than ASSERT: a fatal assertion returns without a value, which only a void
  // function allows.
  EXPECT_EQ(result.status, LoadStatus::kOk) << result.message;
  return model;
}

// Three indices make one triangle. The sum does not depend on the grouping, so comparing it beside
// the number of faces tells regrouped triangles from lost ones.
std::size_t TriangleCount(const Model& model) {
  std::size_t count = 0;
  for (const auto& face : model.faces) count += face.triangles.size() / 3;
  return count;
}

// The count is of vertices, not of numbers: four vertices take twelve numbers in positions. The
// primitives refer to the geometry by the id g, so they only fit a geometry built with that id.
struct GroupingCase {
  const char* name;
  const char* positions;
  int count;
  std::string primitives;
  std::size_t faces;
  std::size_t triangles;
};
// ctest names show the case's name, not its bytes.
void PrintTo(const GroupingCase& c, std::ostream* os) { *os << c.name; }

class FaceGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(FaceGrouping, CoplanarEdgeConnectedTrianglesOfOnePrimitiveAreOneFace) {
  const GroupingCase& c = GetParam();
  // Nothing is bound to the material symbols here, so the grouping is tested without any resolved
  // material.
  const Model model = LoadScene(Geometry("g", c.positions, c.count, c.primitives));
  EXPECT_EQ(model.faces.size(), c.faces);
  EXPECT_EQ(TriangleCount(model), c.triangles);
}

// A polygon of n corners gives n - 2 triangles, so the five-cornered polylist gives 3. A hole adds
// its own corners and two more triangles: 8 corners in all with one hole give 8 + 2 - 2 = 8. Both
// stay one face, because the pieces lie in one plane and share edges.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceGrouping,
    ::testing::Values(
        GroupingCase{"square", kSquare, 4, Triangles("g", "m", 2, "0 1 2 0 2 3"), 1, 2},
        // Folded along the shared edge.
        GroupingCase{"fold", "0 0 0 1 0 0 1 1 0 0 1 1", 4, Triangles("g", "m", 2, "0 1 2 0 2 3"), 2,
                     2},
        // Coplanar but touching at one corner only.
        GroupingCase{"corner", "0 0 0 1 0 0 1 1 0 2 1 0 2 2 0", 5,
                     Triangles("g", "m", 2, "0 1 2 2 3 4"), 2, 2},
        // Same plane, shared edge, different primitives (materials).
        GroupingCase{"two_primitives", kSquare, 4,
                     Triangles("g", "a", 1, "0 1 2") + Triangles("g", "b", 1, "0 2 3"), 2, 2},
        GroupingCase{"polylist", "0 0 0 2 0 0 2 1 0 1 2 0 0 1 0", 5,
                     "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" "
                     "offset=\"0\"/><vcount>5</vcount><p>0 1 2 3 4</p></polylist>",
                     1, 3},
        GroupingCase{"polygon_with_hole", "0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 1 3 0 3 3 0 3 1 0", 8,
                     "<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" "
                     "offset=\"0\"/><ph><p>0 1 2 3</p><h>4 5 6 7</h></ph></polygons>",
                     1, 8}),
    [](const auto& test) { return std::string(test.param.name); });

// The corners 1 2 0 0 2 3 meet file vertices 1, 2, 0 and 3 in that order, which become face
// vertices 0, 1, 2 and 3. Rewritten with these numbers, the triangles are 0 1 2 and 2 1 3.
TEST(ColladaFaces, FaceVerticesAreDistinctInOrderOfFirstUse) {
  const Model model = LoadScene(Geometry("g", kSquare, 4, Triangles("g", "m", 2, "1 2 0 0 2 3")));
  ASSERT_EQ(model.faces.size(), 1u);
  const auto& face = model.faces[0];
  ASSERT_EQ(face.vertices.size(), 4u);
  EXPECT_EQ(face.vertices[0].position.x, 1);  // file vertex 1 comes first
  EXPECT_EQ(std::vector<std::uint32_t>(face.triangles.begin(), face.triangles.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
  // Without normals in the file, the face's own normal.
  EXPECT_EQ(face.vertices[0].normal.z, 1);
}

// All three inputs read the same numbers at the same offset, so the third corner has (1, 1, 1) as
// position, normal and texture coordinate alike. The normal is expected as written, not scaled to
// unit length, which would make each part about 0.577.
TEST(ColladaFaces, OneSourceCanServeAsNormalsAndTextureCoordinates) {
  const Model model = LoadScene(
      Geometry("g", "0 0 1 1 0 1 1 1 1", 3,
               "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
               "<input semantic=\"NORMAL\" source=\"#g-p\" offset=\"0\"/><input "
               "semantic=\"TEXCOORD\" source=\"#g-p\" offset=\"0\"/><p>0 1 2</p></triangles>"));
  ASSERT_EQ(model.faces.size(), 1u);
  const auto& v = model.faces[0].vertices[2];
  EXPECT_EQ(v.normal.x, 1);
  EXPECT_EQ(v.normal.z, 1);
  EXPECT_EQ(v.front_stq.x, 1);
  EXPECT_EQ(v.front_stq.y, 1);
  EXPECT_EQ(v.front_stq.z, 1);
}

// Tests bind a primitive's symbol to one of these ids, while the loaded model is checked by the
// names Brick and Paint. The id dflt carries the name BackColor and serves the test of default
// materials.
const std::string kMaterials =
    Material("front", "Brick") + Material("back", "Paint") + Material("dflt", "BackColor");
const std::string kEffects =
    Effect("front", "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>") +
    Effect("back", "<lambert><diffuse><color>0 0 1 1</color></diffuse></lambert>") +
    Effect("dflt", "<lambert><diffuse><color>.5 .5 .8 1</color></diffuse></lambert>");

TEST(ColladaFaces, TwoSidedCopiesPairIntoOneFace) {
  // Front: vertices 0-3 with uvs; back: 4-7 at the same positions, reversed winding.
  const std::string positions = std::string(kSquare) + " " + kSquare;
  // The last four pairs are the first four with 5 added to both numbers, so a back coordinate
  // shows which front vertex it was matched with.
  const std::string uvs = "0 0 1 0 1 1 0 1 5 5 6 5 6 6 5 6";
  // Offsets 0 and 1 make the index list alternate between vertex and texture coordinate: 0 0 1 1 2
  // 2 is one triangle, not two.
  const std::string front =
      "<triangles material=\"F\" count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" "
      "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\"/>"
      "<p>0 0 1 1 2 2 0 0 2 2 3 3</p></triangles>";
  // The vertex indices are 4 6 5 and 4 7 6: the front triangles 0 1 2 and 0 2 3 shifted by four,
  // with the last two corners swapped.
  const std::string back =
      "<triangles material=\"B\" count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" "
      "offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\"/>"
      "<p>4 4 6 6 5 5 4 4 7 7 6 6</p></triangles>";
  // The back copy written first in the file: the front is still the copy of vertices 0-3.
  const Model model = LoadScene(Geometry("g", positions, 8, back + front, uvs, 8),
                                Bind("F", "front") + Bind("B", "back"), kMaterials, kEffects);
  ASSERT_EQ(model.faces.size(), 1u);
  // The file's count includes both sides: 4 triangles, of which 2 are back copies, leave the 2
  // that the face keeps.
  EXPECT_EQ(model.source.file_triangles, 4u);
  EXPECT_EQ(model.source.back_copy_triangles, 2u);
  const auto& face = model.faces[0];
  // Both are dereferenced below, so an absent one has to end the test here.
  ASSERT_TRUE(face.front_material && face.back_material);
  EXPECT_EQ(model.materials[face.front_material->value].name, u"Brick");
  EXPECT_EQ(model.materials[face.back_material->value].name, u"Paint");
  ASSERT_EQ(face.vertices.size(), 4u);
  for (const auto& v : face.vertices) {
    // Sides must be matched by position, not by corner order. The second front corner is vertex 1
    // with (1, 0), and its back copy is vertex 5 with (6, 5); the second corner of the back
    // triangle is vertex 6 with (6, 6), which would fail on y.
    EXPECT_EQ(v.back_stq.x, v.front_stq.x + 5);
    EXPECT_EQ(v.back_stq.y, v.front_stq.y + 5);
  }
  EXPECT_EQ(std::vector<std::uint32_t>(face.triangles.begin(), face.triangles.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ColladaFaces, DefaultMaterialsMeanNoMaterial) {
  const std::string positions = std::string(kSquare) + " " + kSquare;
  // The front symbol has no binding and the back one is bound to dflt. Neither may stop the two
  // copies from pairing, and neither may leave an entry in the model's materials.
  const Model model = LoadScene(Geometry("g", positions, 8,
                                         Triangles("g", "FrontColorNoCulling", 2, "0 1 2 0 2 3") +
                                             Triangles("g", "B", 2, "4 6 5 4 7 6")),
                                Bind("B", "dflt"), kMaterials, kEffects);
  ASSERT_EQ(model.faces.size(), 1u);
  EXPECT_FALSE(model.faces[0].front_material);
  EXPECT_FALSE(model.faces[0].back_material);
  EXPECT_TRUE(model.materials.empty());
}

TEST(ColladaFaces, EdgesAndTheirMaterialsAreLeftOut) {
  // The geometry holds a line and no triangles. Its symbol is bound to an existing material, so an
  // empty material list shows that being bound is not enough to be kept.
  const std::string geometry =
      Geometry("g", kSquare, 4,
               "<lines material=\"E\" count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" "
               "offset=\"0\"/><p>0 1</p></lines>");
  const Model model = LoadScene(geometry, Bind("E", "front"), kMaterials, kEffects);
  EXPECT_TRUE(model.faces.empty());
  EXPECT_TRUE(model.materials.empty());
}

struct EdgeCase {
  const char* name;
  const char* line;  // segments "x y z x y z ..."
  bool old_layout;   // SketchUp 6/7: faces and edges in sibling "meshN" nodes
  // The square's two triangles meet on the diagonal from (0, 0, 0) to (1, 1, 0): 2 faces when a
  // line lies there, otherwise 1.
  std::size_t faces;
};

class DrawnEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DrawnEdges, SplitAFaceWhereTheyLieOnAnInteriorEdge) {
  const EdgeCase& c = GetParam();
  std::istringstream words(c.line);
  int points = 0;
  for (std::string word; words >> word;) ++points;
  // Three numbers make a point, so "0 0 0 1 1 0" is 6 words, 2 points and 1 line.
  points /= 3;
  std::string p;
  // Each point is used once and in order, so points 0 and 1 form the first line, 2 and 3 the
  // second.
  for (int i = 0; i < points; ++i) {
    if (i > 0) p += ' ';
    p += std::to_string(i);
  }
  Dae dae;
  // The lines have a geometry and vertices of their own, so they can be matched to the triangles
  // by position but not by index.
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 2, "0 1 2 0 2 3")) +
                   Geometry("e", c.line, points,
                            "<lines count=\"" + std::to_string(points / 2) +
                                "\"><input semantic=\"VERTEX\" source=\"#e-v\" offset=\"0\"/><p>" +
                                p + "</p></lines>");
  if (c.old_layout) {
    dae.tool = "Google SketchUp 6.4.112";
    dae.scene = "<node id=\"Model\" name=\"Model\"><node id=\"mesh1\" name=\"mesh1\">" +
                InstanceGeometry("g") + "</node><node id=\"mesh2\" name=\"mesh2\">" +
                InstanceGeometry("e") + "</node></node>";
  } else {
    dae.scene =
        "<node name=\"SketchUp\">" + InstanceGeometry("g") + InstanceGeometry("e") + "</node>";
  }
  Model model;
  const auto result = LoadText(dae.Text(), &model);
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  EXPECT_EQ(model.faces.size(), c.faces);
  // A drawn edge divides the face between existing triangles and cuts none of them, so there are 2
  // in every case.
  EXPECT_EQ(TriangleCount(model), 2u);
  // In both layouts the faces belong directly to the root; the old mesh nodes must not take them
  // into groups.
  EXPECT_EQ(model.entities[Model::kRootEntities.value].faces.size(), c.faces);
}

// In ends_of_other_lines the diagonal's ends belong to two different lines, so a check of end
// points alone would split wrongly. In among_other_lines the second line joins those same points,
// and the face does split.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawnEdges,
    ::testing::Values(EdgeCase{"on_the_diagonal", "0 0 0 1 1 0", false, 2},
                      EdgeCase{"reversed", "1 1 0 0 0 0", false, 2},
                      EdgeCase{"old_mesh_nodes", "0 0 0 1 1 0", true, 2},
                      EdgeCase{"on_the_outline", "0 0 0 1 0 0", false, 1},
                      EdgeCase{"elsewhere", "5 5 0 6 6 0", false, 1},
                      // -0 is the position 0.
                      EdgeCase{"negative_zero", "-0 0 -0 1 1 0", false, 2},
                      // One end on the diagonal, the other off the mesh.
                      EdgeCase{"one_end_only", "0 0 0 1 1 5", false, 1},
                      // Both ends of the diagonal are ends of lines,
                      // but of two others.
                      EdgeCase{"ends_of_other_lines", "0 0 0 1 0 0 1 1 0 0 1 0", false, 1},
                      EdgeCase{"among_other_lines", "0 0 0 1 0 0 1 1 0 0 0 0", false, 2}),
    [](const auto& test) { return std::string(test.param.name); });

// The tool string is part of the input, as the shader values are read according to the program
// that wrote them.
struct OpacityCase {
  const char* name;
  const char* tool;
  const char* shader;
  double opacity;
  std::uint8_t red;
};
// ctest names show the case's name, not its bytes.
void PrintTo(const OpacityCase& c, std::ostream* os) { *os << c.name; }

class MaterialOpacity : public ::testing::TestWithParam<OpacityCase> {};

TEST_P(MaterialOpacity, FollowsTheExportersConvention) {
  const OpacityCase& c = GetParam();
  const Model model =
      LoadScene(Geometry("g", kSquare, 4, Triangles("g", "M", 2, "0 1 2 0 2 3")),
                Bind("M", "glass"), Material("glass", "Glass"), Effect("glass", c.shader), c.tool);
  ASSERT_EQ(model.materials.size(), 1u);
  const auto& m = model.materials[0];
  EXPECT_NEAR(m.opacity, c.opacity, 1e-6);
  // The flag is expected only below full opacity, so an opaque material leaves it off.
  EXPECT_EQ(m.use_opacity, c.opacity < 1);
  EXPECT_EQ(m.color.red, c.red);
  EXPECT_EQ(m.kind, model::MaterialKind::kColored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MaterialOpacity,
    ::testing::Values(
        OpacityCase{"new_opaque", "SketchUp 8.0.15158",
                    "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>", 1, 255},
        OpacityCase{"new_translucent", "SketchUp 18.0.16975",
                    "<lambert><diffuse><color>0.6078431 0.6 0.6 0.5019608</color></diffuse>"
                    "<transparent opaque=\"RGB_ZERO\"><color>0.4980392 0.4980392 0.4980392 "
                    "0.4980392</color></transparent><transparency><float>1</float>"
                    "</transparency></lambert>",
                    0.5019608, 155},
        OpacityCase{"old_opaque", "Google SketchUp 6.4.112",
                    "<phong><diffuse><color>0 0 1 1</color></diffuse><transparent><color>1 1 1 "
                    "1</color></transparent><transparency><float>0.000000</float>"
                    "</transparency></phong>",
                    1, 0},
        OpacityCase{"old_glass", "Google SketchUp 7.0.10247",
                    "<lambert><diffuse><color>0 0 1 1</color></diffuse><transparent><color>1 1 "
                    "1 1</color></transparent><transparency><float>0.5</float>"
                    "</transparency></lambert>",
                    0.5, 0},
        OpacityCase{"warehouse", "Google 3D Warehouse 1.0",
                    "<lambert><diffuse><color>1 1 1 1</color></diffuse><transparency><float>"
                    "0.25</float></transparency></lambert>",
                    0.75, 255}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrin::testing
