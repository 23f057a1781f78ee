// SPDX-License-Identifier: MIT
// The back side's own triangulation through the mesh helper: its indices (the front's when
// it has none), its back-only vertices, their checks, and a helper that outlives its model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "slapi/validate.h"

namespace tavrin::slapi {
namespace {

// A unit square (0 1 2, 0 2 3); with `own_back`, its back is (0 4 3, 1 2 3), vertex 4 a
// back-only copy of corner 1 with back coordinates (7, 8).
model::Face Square(bool own_back) {
  model::Face face;
  const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corner) {
    model::FaceVertex v;
    v.position = {c[0], c[1], 0};
    v.normal = {0, 0, 1};
    v.front_stq = v.back_stq = {c[0], c[1], 1};
    face.vertices.push_back(v);
  }
  // The front splits the square along the diagonal 0-2 and the own back along 1-3, so a helper
  // that hands out the wrong index list is caught by the comparison in the test.
  face.triangles = {0, 1, 2, 0, 2, 3};
  if (own_back) {
    model::FaceVertex extra = face.vertices[1];
    extra.back_stq = {7, 8, 1};
    // Back-only vertices are numbered on from the front's: with four front vertices, the first
    // entry of back_vertices is index 4.
    face.back_vertices.push_back(extra);
    face.back_triangles = {0, 4, 3, 1, 2, 3};
  }
  return face;
}

// The checks here are EXPECT because ASSERT can only be used in a function that returns void. The
// capacity of 1 is enough as the tests here enter a single face.
SUFaceRef OnlyFace(SUModelRef model) {
  SUEntitiesRef root{};
  EXPECT_EQ(SUModelGetEntities(model, &root), SU_OK);
  SUFaceRef face{};
  std::size_t count = 0;
  EXPECT_EQ(SUEntitiesGetFaces(root, 1, &face, &count), SU_OK);
  return face;
}

TEST(BackSide, IndicesAndBackOnlyVerticesThroughTheHelper) {
  for (const bool own : {false, true}) {
    SCOPED_TRACE(own);
    model::Model m;
    m.faces.push_back(Square(own));
    // The face must also be entered in the first entities list, because OnlyFace looks for it
    // through the root of the model.
    m.entities[0].faces.push_back(model::FaceIndex{0});
    SUModelRef model{};
    ASSERT_TRUE(RegisterModel(std::move(m), &model));
    SUMeshHelperRef mesh{};
    ASSERT_EQ(SUMeshHelperCreate(&mesh, OnlyFace(model)), SU_OK);
    // Read once while the model lives and once from the helper's copy after its release.
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t indices[6]{}, count = 0;
      ASSERT_EQ(SUMeshHelperGetBackVertexIndices(mesh, 6, indices, &count), SU_OK);
      ASSERT_EQ(count, 6u);
      const std::vector<std::size_t> expected = own ? std::vector<std::size_t>{0, 4, 3, 1, 2, 3}
                                                    : std::vector<std::size_t>{0, 1, 2, 0, 2, 3};
      EXPECT_EQ(std::vector<std::size_t>(indices, indices + 6), expected);
      ASSERT_EQ(SUMeshHelperGetNumBackOnlyVertices(mesh, &count), SU_OK);
      ASSERT_EQ(count, own ? 1u : 0u);
      // Room for two vertices where at most one exists, so a count that merely echoes the capacity
      // would fail.
      SUPoint3D p[2]{}, front[2]{}, back[2]{};
      SUVector3D n[2]{};
      ASSERT_EQ(SUMeshHelperGetBackOnlyVertices(mesh, 2, p, n, front, back, &count), SU_OK);
      ASSERT_EQ(count, own ? 1u : 0u);
      if (own) {
        EXPECT_EQ(p[0].x, 1);
        EXPECT_EQ(p[0].y, 0);
        EXPECT_EQ(n[0].z, 1);
        EXPECT_EQ(front[0].x, 1);
        EXPECT_EQ(back[0].x, 7);
        EXPECT_EQ(back[0].y, 8);
      }
      // One null array is enough for the call to be refused, even with the other three given.
      EXPECT_EQ(SUMeshHelperGetBackOnlyVertices(mesh, 2, p, nullptr, front, back, &count),
                SU_NULL_ARGUMENT);
      EXPECT_EQ(SUMeshHelperGetBackVertexIndices(mesh, 6, nullptr, &count), SU_NULL_ARGUMENT);
      // The release comes at the end of the first pass only, so the second pass repeats the same
      // reads with the helper as the sole source.
      if (pass == 0) {
        ASSERT_EQ(SUModelRelease(&model), SU_OK);
      }
    }
    EXPECT_EQ(SUMeshHelperRelease(&mesh), SU_OK);
  }
}

TEST(BackSide, MalformedBackSidesAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> back_triangles;
    std::size_t back_vertices;
    bool sound;
  };
  const Case cases[] = {
      {"own back", {0, 4, 3, 1, 2, 3}, 1, true},
      {"index past the back-only vertices", {0, 5, 3, 1, 2, 3}, 1, false},
      {"fewer triangles than the front", {0, 4, 3}, 1, false},
      {"back-only vertices without triangles", {}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model::Model m;
    model::Face face = Square(true);
    // Each row replaces the index list from Square(true) and leaves the front's six indices alone.
    // With four front vertices and one back-only vertex the valid indices are 0 to 4, so 5 is the
    // first one refused.
    face.back_triangles.assign(c.back_triangles.begin(), c.back_triangles.end());
    face.back_vertices.resize(c.back_vertices);
    m.faces.push_back(std::move(face));
    m.entities[0].faces.push_back(model::FaceIndex{0});
    // Only sound or not sound is compared; the message is printed to show which check answered.
    EXPECT_EQ(ValidateModel(m, 1).status == collada::LoadStatus::kOk, c.sound)
        << ValidateModel(m, 1).message;
  }
}

}  // namespace
}  // namespace tavrin::slapi
