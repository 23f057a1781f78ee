// SPDX-License-Identifier: MIT
// A definition placed many times: every placement writes the definition's own records (in
// its coordinates, turned to its normals) and grows the model box by its own transform,
// whether the definition is met directly or inside another placed one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/scene_walk.h"

namespace tavrin::testing {
namespace {

// The unit square in z = 0 with its normals down (-z): its corners, given counter-clockwise
// seen from above, turn against them, so each triangle is written with two corners traded.
model::Face DownwardSquare() {
  model::Face f;
  const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const auto& c : corner) {
    model::FaceVertex v;
    v.position = {c[0], c[1], 0};
    v.normal = {0, 0, -1};
    v.front_stq = {c[0], c[1], 1};
    v.back_stq = {c[0], c[1], 1};
    f.vertices.push_back(v);
  }
  f.triangles = {0, 1, 2, 0, 2, 3};
  return f;
}

TEST(RepeatedDefinition, EveryPlacementWritesTheSameRecordsAndGrowsTheBox) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  model::EntitiesIndex tile_entities, pair_entities;
  const auto tile = m.AddDefinition(u"Tile", &tile_entities);
  m.AddFace(tile_entities, DownwardSquare());
  // Placed at the root three times, and twice more inside a placed pair of tiles.
  m.AddInstance(ModelMaker::kRoot, tile, Translation(10, 0, 0));
  m.AddInstance(ModelMaker::kRoot, tile, RotationZ90());
  m.AddInstance(ModelMaker::kRoot, tile, Translation(0, 0, 5));
  const auto pair = m.AddDefinition(u"Pair", &pair_entities);
  m.AddInstance(pair_entities, tile);
  m.AddInstance(pair_entities, tile, Translation(0, 3, 0));
  m.AddInstance(ModelMaker::kRoot, pair, Translation(0, -20, 0));

  ScopedModel scoped(m.model);
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/models/a.skp", &folder)) << surface::LastError();
  const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
  EXPECT_EQ(s.faces, 5u);
  EXPECT_EQ(s.triangles, 10u);
  EXPECT_EQ(s.vertices, 20u);
  // x: 10..11, -1..0 (turned), 0..1; y: 0..1, -20..-19 and -17..-16; z: 0 and 5.
  ASSERT_TRUE(s.has_box);
  const double min[3] = {-1, -20, 0}, max[3] = {11, 1, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.box_min[i], min[i]) << i;
    EXPECT_EQ(s.box_max[i], max[i]) << i;
  }

  const SceneWalk walk = SceneWalker::Walk(folder + u"/a.skp.mod");
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.meshes.size(), 5u);
  const std::uint32_t triangles[2][3] = {{0, 2, 1}, {0, 3, 2}};
  for (std::size_t k = 0; k < walk.meshes.size(); ++k) {
    SCOPED_TRACE(k);
    const WalkedMesh& mesh = walk.meshes[k];
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
      const fileio::VertexRecord& r = mesh.vertices[v];
      EXPECT_EQ(r.x, corner[v][0]);
      EXPECT_EQ(r.y, corner[v][1]);
      EXPECT_EQ(r.z, 0);
      EXPECT_EQ(r.front_u, corner[v][0]);
      EXPECT_EQ(r.front_v, -corner[v][1]);
      EXPECT_EQ(r.nz, -1);
    }
    for (int t = 0; t < 2; ++t) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(mesh.triangles[t].front[c], triangles[t][c]);
        EXPECT_EQ(mesh.triangles[t].back[c], triangles[t][c]);
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
