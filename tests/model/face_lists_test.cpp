// SPDX-License-Identifier: MIT
// A face's lists in a shared arena: whatever outlives the faces that filled it (copies, moved
// faces, lists grown later) stays valid, and nothing is freed twice or leaked (the sanitizer
// build checks the frees).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "model/model.h"

namespace tavrin::model {
namespace {

// `count` faces of `size` vertices each, their lists in one sealed arena.
std::vector<model::Face> ArenaFaces(std::size_t count, std::uint32_t size) {
  auto arena = std::make_shared<model::FaceArena>();
  std::vector<model::Face> faces;
  for (std::size_t f = 0; f < count; ++f) {
    std::vector<model::FaceVertex> vertices(size);
    for (std::uint32_t v = 0; v < size; ++v) vertices[v].position = {double(f), double(v), 0};
    std::vector<std::uint32_t> triangles;
    for (std::uint32_t v = 1; v + 1 < size; ++v) triangles.insert(triangles.end(), {0, v, v + 1});
    model::Face& face = faces.emplace_back();
    face.vertices = model::FaceList<model::FaceVertex>(
        vertices.begin(), vertices.end(), model::FaceAllocator<model::FaceVertex>(arena));
    face.triangles = model::FaceList<std::uint32_t>(triangles.begin(), triangles.end(),
                                                    model::FaceAllocator<std::uint32_t>(arena));
  }
  arena->Seal();
  return faces;
}

TEST(FaceLists, OutliveTheFacesThatFilledTheirArena) {
  // Enough faces for several blocks of the arena.
  std::vector<model::Face> faces = ArenaFaces(20000, 7);
  const model::Face copy = faces[12345];
  model::Face moved = std::move(faces[19999]);
  model::Face grown = faces[3];  // copied, then grown
  model::Face grown_in_place = std::move(faces[4]);
  grown_in_place.vertices.push_back(model::FaceVertex{});  // the arena is sealed: to the heap
  grown_in_place.triangles.insert(grown_in_place.triangles.end(), {0, 1, 7});
  grown.vertices.push_back(model::FaceVertex{});
  model::Model model;
  model.faces = std::move(faces);
  model::Model copied_model = model;
  model = model::Model{};  // every face that filled the arena is gone

  EXPECT_EQ(copy.vertices.size(), 7u);
  EXPECT_EQ(copy.vertices[6].position.x, 12345.0);
  EXPECT_EQ(copy.vertices[6].position.y, 6.0);
  EXPECT_EQ(copy.triangles.size(), 15u);
  EXPECT_EQ(moved.vertices[2].position.x, 19999.0);
  EXPECT_EQ(grown.vertices.size(), 8u);
  EXPECT_EQ(grown_in_place.vertices.size(), 8u);
  EXPECT_EQ(grown_in_place.vertices[5].position.y, 5.0);
  EXPECT_EQ(grown_in_place.triangles.back(), 7u);
  ASSERT_EQ(copied_model.faces.size(), 20000u);
  EXPECT_EQ(copied_model.faces[777].vertices[3].position.x, 777.0);
  EXPECT_EQ(copied_model.faces[777].triangles[14], 6u);
}

TEST(FaceLists, ListsWithoutAnArenaAreOrdinaryVectors) {
  model::Face face;
  for (std::uint32_t i = 0; i < 1000; ++i) face.triangles.push_back(i);
  model::Face other = face;
  other.triangles.resize(3);
  face = other;
  EXPECT_EQ(face.triangles, (model::FaceList<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace tavrin::model
