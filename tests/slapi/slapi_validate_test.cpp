// SPDX-License-Identifier: MIT
// The check of a large model runs in pieces side by side: the fault it reports is the first
// one in face order, in any thread count.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "collada/loader.h"
#include "model/model.h"
#include "slapi/validate.h"

namespace tavrin::slapi {
namespace {

// 200 000 one-triangle faces, all sound.
model::Model ManyFaces() {
  model::Model m;
  m.faces.resize(200'000);
  for (std::size_t f = 0; f < m.faces.size(); ++f) {
    model::Face& face = m.faces[f];
    const double x = static_cast<double>(f);
    face.vertices.resize(3);
    face.vertices[0].position = {x, 0, 0};
    face.vertices[1].position = {x + 1, 0, 0};
    face.vertices[2].position = {x, 1, 0};
    face.triangles = {0, 1, 2};
    m.entities[0].faces.push_back(model::FaceIndex{static_cast<std::uint32_t>(f)});
  }
  return m;
}

TEST(ValidateModel, ReportsTheFirstBadFaceOfALargeModelInAnyThreadCount) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  model::Model coordinates = ManyFaces();
  coordinates.faces[150'001].vertices[0].position.y = nan;
  coordinates.faces[70'003].vertices[2].position.z = -inf;
  coordinates.faces[70'003].vertices[1].position.x = inf;  // an earlier vertex of that face
  model::Model indices = ManyFaces();
  indices.faces[190'000].front_material = model::MaterialIndex{3};  // no materials at all
  indices.faces[40'000].triangles[2] = 3;
  for (unsigned threads : {1u, 2u, 5u, 16u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(ValidateModel(ManyFaces(), threads).status, collada::LoadStatus::kOk);
    const collada::LoadResult bad_coordinate = ValidateModel(coordinates, threads);
    EXPECT_EQ(bad_coordinate.status, collada::LoadStatus::kParseError);
    EXPECT_EQ(bad_coordinate.message, "face 70003 has a vertex coordinate inf");
    const collada::LoadResult bad_index = ValidateModel(indices, threads);
    EXPECT_EQ(bad_index.status, collada::LoadStatus::kParseError);
    EXPECT_EQ(bad_index.message, "face vertex index out of range");
  }
}

}  // namespace
}  // namespace tavrin::slapi
