// SPDX-License-Identifier: MIT
// A model made with the builder, read back through the C API as the converter reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "slapi/slapi.h"
#include "testkit/model_builder.h"

namespace tavrin::slapi {
namespace {

// Checks the builder and the read API against each other: one test builds a model with materials,
// nested groups and instances, registers it and reads it back by handle, the other feeds the
// builder input it must refuse. Names come back through ReadString, which the small wrappers call
// with a getter for their kind of object, and ReadMesh copies the triangulation of a face into
// plain vectors. Calls that take an array follow one pattern: learn the size, provide the room,
// then read how many entries were filled.
std::u16string ReadString(SUResult (*get)(std::uint64_t, SUStringRef*), std::uint64_t handle) {
  SUStringRef s{};
  EXPECT_EQ(SUStringCreate(&s), SU_OK);
  std::u16string text;
  // A failed getter yields a marker text instead of an empty string, so it can't pass for an
  // object whose name is empty.
  if (get(handle, &s) == SU_OK) {
    std::size_t length = 0;
    SUStringGetUTF16Length(s, &length);
    // The extra unit is room for the terminating zero, and the count then cuts it off: "Wall" has
    // length 4, is read into 5 units and is resized to 4.
    text.assign(length + 1, u'\0');
    std::size_t count = 0;
    EXPECT_EQ(SUStringGetUTF16(s, text.size(), text.data(), &count), SU_OK);
    text.resize(count);
  } else {
    text = u"<failed>";
  }
  SUStringRelease(&s);
  return text;
}

// ReadString takes one plain function pointer type for all kinds of handle. A lambda without
// captures converts to it and wraps the bare number in the right reference type again.
std::u16string GroupName(SUGroupRef g) {
  return ReadString([](std::uint64_t h, SUStringRef* s) { return SUGroupGetName({h}, s); },
                    g.handle);
}
std::u16string DefinitionName(SUComponentDefinitionRef d) {
  return ReadString(
      [](std::uint64_t h, SUStringRef* s) { return SUComponentDefinitionGetName({h}, s); },
      d.handle);
}
std::u16string MaterialName(SUMaterialRef m) {
  return ReadString([](std::uint64_t h, SUStringRef* s) { return SUMaterialGetName({h}, s); },
                    m.handle);
}

// The four vertex arrays run in parallel, so one index selects the point, both texture coordinates
// and the normal; indices holds three entries for each triangle.
struct Mesh {
  std::vector<std::size_t> indices;
  std::vector<SUPoint3D> points, front, back;
  std::vector<SUVector3D> normals;
};

Mesh ReadMesh(SUFaceRef face) {
  Mesh mesh;
  SUMeshHelperRef helper{};
  EXPECT_EQ(SUMeshHelperCreate(&helper, face), SU_OK);
  std::size_t triangles = 0, vertices = 0, count = 0;
  SUMeshHelperGetNumTriangles(helper, &triangles);
  mesh.indices.resize(3 * triangles);
  SUMeshHelperGetVertexIndices(helper, mesh.indices.size(), mesh.indices.data(), &count);
  EXPECT_EQ(count, mesh.indices.size());
  SUMeshHelperGetNumVertices(helper, &vertices);
  // All four arrays must have the full vertex count before the reads below, which pass that count
  // as the capacity.
  mesh.points.resize(vertices);
  mesh.normals.resize(vertices);
  mesh.front.resize(vertices);
  mesh.back.resize(vertices);
  SUMeshHelperGetVertices(helper, vertices, mesh.points.data(), &count);
  SUMeshHelperGetNormals(helper, vertices, mesh.normals.data(), &count);
  SUMeshHelperGetFrontSTQCoords(helper, vertices, mesh.front.data(), &count);
  SUMeshHelperGetBackSTQCoords(helper, vertices, mesh.back.data(), &count);
  EXPECT_EQ(SUMeshHelperRelease(&helper), SU_OK);
  return mesh;
}

TEST(Builder, RoundTripThroughTheApi) {
  testkit::ModelBuilder b;
  // The bytes are no image, so the size 64 x 32 can't come from them; it is given here and
  // expected back unchanged, like the two scales.
  const model::TextureIndex texture =
      b.AddTextureFromBytes("not really a png", u"brick.png", 64, 32, 0.5, 0.25);
  const model::MaterialIndex brick = *b.AddMaterial({.name = u"Red Brick_2",
                                                     .color = {255, 128, 0, 200},
                                                     .opacity = 0.25,
                                                     .use_opacity = true,
                                                     .kind = model::MaterialKind::kTextured,
                                                     .texture = texture});
  // This material has no texture, which is what the SU_NO_DATA check on the back material relies
  // on.
  const model::MaterialIndex glass = *b.AddMaterial({.name = u"Gl\u00e4s", .color = {1, 2, 3, 4}});

  // A 4 x 4 wall in the x = 0 plane facing -x, with a 2 x 2 window.
  testkit::FaceInput wall;
  // The order of the corners sets the facing: the first two edges are (0, 0, 4) and (0, 4, 0), and
  // the x part of their cross product is 0 * 0 - 4 * 4 = -16, hence -x.
  wall.outer = {{0, 0, 0}, {0, 0, 4}, {0, 4, 4}, {0, 4, 0}};
  wall.holes = {{{0, 1, 1}, {0, 3, 1}, {0, 3, 3}, {0, 1, 3}}};
  wall.front_material = brick;
  wall.back_material = glass;
  wall.front_mapping = testkit::PlanarMapping{{0, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}};
  ASSERT_TRUE(b.AddFace(testkit::ModelBuilder::Root(), wall));

  model::Transform moved = model::kIdentityTransform;
  // Element 12 is the x translation in a column-major 4 x 4 matrix, so this moves by 100 along x.
  moved[12] = 100;
  const model::GroupIndex group = *b.AddGroup(testkit::ModelBuilder::Root(), u"Wall", moved);
  testkit::FaceInput floor;
  floor.outer = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
  // The second corner has q = 2, so its texture position after division is (1, 0). It is there to
  // show that the coordinates are handed on undivided.
  floor.front_stq = {testkit::St(0, 0), {2, 0, 2}, testkit::St(1, 1), testkit::St(0, 1)};
  ASSERT_TRUE(b.AddFace(*b.EntitiesOf(group), floor));

  const model::DefinitionIndex door = b.AddDefinition(u"Door");
  ASSERT_TRUE(b.AddFace(*b.EntitiesOf(door), floor));
  // The door is placed twice, moved in the root and unmoved inside the group, so the two lists of
  // instances can be told apart below.
  ASSERT_TRUE(b.AddInstance(testkit::ModelBuilder::Root(), door, moved));
  ASSERT_TRUE(b.AddInstance(*b.EntitiesOf(group), door));

  SUModelRef model{};
  ASSERT_TRUE(b.Register(&model));
  SUEntitiesRef root{};
  ASSERT_EQ(SUModelGetEntities(model, &root), SU_OK);

  // The wall: 8 points, one hole, so 8 triangles; every triangle faces -x.
  SUFaceRef face{};
  std::size_t count = 0;
  ASSERT_EQ(SUEntitiesGetFaces(root, 1, &face, &count), SU_OK);
  const Mesh mesh = ReadMesh(face);
  // A polygon with n points in all and h holes gives n + 2h - 2 triangles: 8 + 2 - 2 = 8.
  ASSERT_EQ(mesh.indices.size(), 3u * 8);
  ASSERT_EQ(mesh.points.size(), 8u);
  // Fatal on purpose, since the loops below use these indices without a further check.
  for (std::size_t i : mesh.indices) ASSERT_LT(i, mesh.points.size());
  for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
    const SUPoint3D p = mesh.points[mesh.indices[t]], q = mesh.points[mesh.indices[t + 1]],
                    r = mesh.points[mesh.indices[t + 2]];
    // The x part of the cross product of two edges, whose sign tells which way the triangle winds
    // around the x axis.
    const double nx = (q.y - p.y) * (r.z - p.z) - (q.z - p.z) * (r.y - p.y);
    EXPECT_LT(nx, 0);
  }
  // Vertices in order of first use; the mapping gives s = y / 2, t = z / 2.
  std::vector<bool> seen(mesh.points.size());
  // Holds the lowest index not met yet. A list such as 0 1 2 0 2 3 passes, while 0 2 1 fails at
  // its second entry, where 1 was due.
  std::size_t next = 0;
  for (std::size_t i : mesh.indices) {
    if (!seen[i]) {
      EXPECT_EQ(i, next++);
    }
    seen[i] = true;
  }
  for (std::size_t v = 0; v < mesh.points.size(); ++v) {
    EXPECT_DOUBLE_EQ(mesh.normals[v].x, -1);
    EXPECT_DOUBLE_EQ(mesh.front[v].x, mesh.points[v].y * 0.5);
    EXPECT_DOUBLE_EQ(mesh.front[v].y, mesh.points[v].z * 0.5);
    EXPECT_DOUBLE_EQ(mesh.front[v].z, 1);
    // The wall was given no back mapping, so s stays 0 on the back.
    EXPECT_DOUBLE_EQ(mesh.back[v].x, 0);
  }

  SUMaterialRef front{}, back{};
  ASSERT_EQ(SUFaceGetFrontMaterial(face, &front), SU_OK);
  ASSERT_EQ(SUFaceGetBackMaterial(face, &back), SU_OK);
  EXPECT_NE(front.handle, back.handle);
  EXPECT_EQ(MaterialName(front), u"Red Brick_2");
  EXPECT_EQ(MaterialName(back), u"Gl\u00e4s");
  SUColor color{};
  ASSERT_EQ(SUMaterialGetColor(front, &color), SU_OK);
  EXPECT_EQ(color.green, 128);
  // The alpha of the colour and the opacity are separate values: 200 here and 0.25 below, neither
  // worked out from the other.
  EXPECT_EQ(color.alpha, 200);
  SUMaterialType type{};
  ASSERT_EQ(SUMaterialGetType(front, &type), SU_OK);
  EXPECT_EQ(type, SU_MATERIAL_TEXTURED);
  bool use_opacity = false;
  double opacity = 0;
  ASSERT_EQ(SUMaterialGetUseOpacity(front, &use_opacity), SU_OK);
  ASSERT_EQ(SUMaterialGetOpacity(front, &opacity), SU_OK);
  EXPECT_TRUE(use_opacity);
  EXPECT_EQ(opacity, 0.25);
  SUTextureRef tex{};
  ASSERT_EQ(SUMaterialGetTexture(front, &tex), SU_OK);
  std::size_t width = 0, height = 0;
  double s_scale = 0, t_scale = 0;
  ASSERT_EQ(SUTextureGetDimensions(tex, &width, &height, &s_scale, &t_scale), SU_OK);
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 32u);
  EXPECT_EQ(s_scale, 0.5);
  EXPECT_EQ(t_scale, 0.25);
  EXPECT_EQ(ReadString([](std::uint64_t h, SUStringRef* s) { return SUTextureGetFileName({h}, s); },
                       tex.handle),
            u"brick.png");
  EXPECT_EQ(SUMaterialGetTexture(back, &tex), SU_NO_DATA);

  // The group with its transform, holding one face and an instance of the door.
  SUGroupRef g{};
  ASSERT_EQ(SUEntitiesGetGroups(root, 1, &g, &count), SU_OK);
  EXPECT_EQ(GroupName(g), u"Wall");
  SUTransformation transform{};
  ASSERT_EQ(SUGroupGetTransform(g, &transform), SU_OK);
  EXPECT_EQ(transform.values[12], 100);
  EXPECT_EQ(transform.values[15], 1);
  SUEntitiesRef inside{};
  ASSERT_EQ(SUGroupGetEntities(g, &inside), SU_OK);
  // From here on face is the floor inside the group and no longer the wall.
  ASSERT_EQ(SUEntitiesGetFaces(inside, 1, &face, &count), SU_OK);
  const Mesh quad = ReadMesh(face);
  EXPECT_EQ(quad.indices.size(), 6u);
  EXPECT_DOUBLE_EQ(quad.normals[0].z, 1);
  for (std::size_t v = 0; v < quad.points.size(); ++v) {
    // The corner is looked up by position, because vertices are numbered by first use in the
    // triangles and not by their place in the input.
    if (quad.points[v].x == 2 && quad.points[v].y == 0) {
      EXPECT_EQ(quad.front[v].z, 2);  // q as given
    }
  }
  SUMaterialRef none{};
  EXPECT_EQ(SUFaceGetFrontMaterial(face, &none), SU_NO_DATA);

  SUComponentInstanceRef instances[2]{};
  ASSERT_EQ(SUEntitiesGetNumInstances(inside, &count), SU_OK);
  EXPECT_EQ(count, 1u);
  // Room for two, so that the instance nested in the group would show in the count if the root
  // listed it as well.
  ASSERT_EQ(SUEntitiesGetInstances(root, 2, instances, &count), SU_OK);
  ASSERT_EQ(count, 1u);
  SUComponentDefinitionRef definition{};
  ASSERT_EQ(SUComponentInstanceGetDefinition(instances[0], &definition), SU_OK);
  EXPECT_EQ(DefinitionName(definition), u"Door");
  ASSERT_EQ(SUComponentInstanceGetTransform(instances[0], &transform), SU_OK);
  EXPECT_EQ(transform.values[12], 100);
  SUEntitiesRef door_entities{};
  ASSERT_EQ(SUComponentDefinitionGetEntities(definition, &door_entities), SU_OK);
  ASSERT_EQ(SUEntitiesGetNumFaces(door_entities, &count), SU_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(SUModelRelease(&model), SU_OK);
}

// Each call has a single fault and is made on the same builder, which therefore stays empty. That
// is why even index 0 of a definition, texture or group is out of range here.
TEST(Builder, RefusesBadInput) {
  testkit::ModelBuilder b;
  testkit::FaceInput square;
  square.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  testkit::FaceInput flat;
  // Three points on one line span no plane, so there is no normal and nothing to triangulate.
  flat.outer = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  testkit::FaceInput short_stq = square;
  // One coordinate for four corners: a list that is given must match the outline.
  short_stq.front_stq = {testkit::St(0, 0)};
  testkit::FaceInput short_normals = square;
  short_normals.normals = {{0, 0, 1}};
  testkit::FaceInput unknown_material = square;
  unknown_material.back_material = model::MaterialIndex{3};
  for (const testkit::FaceInput* face : {&flat, &short_stq, &short_normals, &unknown_material}) {
    EXPECT_FALSE(b.AddFace(testkit::ModelBuilder::Root(), *face));
  }
  EXPECT_FALSE(b.AddFace(model::EntitiesIndex{5}, square));
  EXPECT_FALSE(b.AddGroup(model::EntitiesIndex{5}, u"g"));
  EXPECT_FALSE(b.AddInstance(testkit::ModelBuilder::Root(), model::DefinitionIndex{0}));
  EXPECT_FALSE(b.AddMaterial({.texture = model::TextureIndex{0}}));
  EXPECT_FALSE(b.EntitiesOf(model::GroupIndex{0}));
  // A refused face must not leave a partial entry behind.
  EXPECT_TRUE(b.model().faces.empty());
}

}  // namespace
}  // namespace tavrin::slapi
