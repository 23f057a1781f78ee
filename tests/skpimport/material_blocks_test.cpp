// SPDX-License-Identifier: MIT
// Material blocks of a model whose few materials repeat over many faces: every block
// says what its face's material is, across the scene file's write buffers.
#include <gtest/gtest.h>

#include <filesystem>

#include "Tavrin3DFileSketchup/convert.h"
#include "image/image.h"
#include "platform/text/utf.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/scene_walk.h"

namespace tavrin::testing {
namespace {

TEST(MaterialBlocks, RepeatedMaterialsOverManyFaces) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  image::Image img;
  img.width = 8;
  img.height = 4;
  img.pixels.assign(8 * 4 * 3, 90);
  std::string jpeg;
  ASSERT_TRUE(image::EncodeImage(img, image::Format::kJpeg, &jpeg));
  const auto plain = m.AddMaterial(u"Red Brick_2", {255, 128, 0, 255});
  const auto first = m.AddMaterial(u"Wall", {}, m.AddTexture(u"brick.jpg", jpeg, 8, 4));
  const auto second = m.AddMaterial(u"Floor", {}, m.AddTexture(u"brick.jpg", jpeg, 8, 4));
  // Far more bytes than one write buffer; the pattern meets the renumbered material first
  // at face 3 and leaves every fifth face without a material.
  constexpr int kFaces = 12000;
  const std::optional<model::MaterialIndex> pattern[] = {plain, std::nullopt, first, second, first};
  for (int f = 0; f < kFaces; ++f) m.AddQuad(ModelMaker::kRoot, pattern[f % 5], {1.0 * f, 0, 0});

  ScopedModel scoped(m.model);
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/models/a.skp", &folder)) << surface::LastError();
  const SceneWalk walk = SceneWalker::Walk(folder + u"/a.skp.mod");
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.sides.size(), 2u * kFaces);

  const std::u16string textures = folder + u"/Texture/";
  std::int64_t ids[3] = {0, 0, 0};
  for (int s = 0; s < 2 * kFaces; ++s) {
    SCOPED_TRACE(s);
    const int kind = (s / 2) % 5;
    const WalkedSide& side = walk.sides[s];
    ASSERT_EQ(side.has_material, kind != 1);
    if (kind == 1) continue;
    const CMaterialRecord& r = side.material;
    const int which = kind == 0 ? 0 : kind == 3 ? 2 : 1;
    if (ids[which] == 0) ids[which] = r.MaterialId;
    EXPECT_EQ(r.MaterialId, ids[which]);
    EXPECT_EQ(r.Opacity, 1.0f);
    if (which == 0) {
      EXPECT_EQ(r.Name, u"Red#Brick-2");
      EXPECT_EQ(r.Color[1], static_cast<float>(128 / 255.0));
      EXPECT_TRUE(r.Textures.empty());
      continue;
    }
    EXPECT_EQ(r.Name, which == 1 ? u"Wall" : u"Floor");
    ASSERT_EQ(r.Textures.size(), 1u);
    // Only the block that exported the renumbered image names it so.
    EXPECT_EQ(r.Textures[0].FileName, s == 6 ? u"brick1.jpg" : u"brick.jpg");
    EXPECT_EQ(r.Textures[0].ImagePath, textures + (which == 1 ? u"brick.jpg" : u"brick1.jpg"));
    EXPECT_EQ(r.Textures[0].Width, 8.0f);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
}

}  // namespace
}  // namespace tavrin::testing
