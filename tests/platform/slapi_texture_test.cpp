// SPDX-License-Identifier: MIT
// Writing a texture's image to a file.
#include <gtest/gtest.h>

#include <string>

#include "platform/slapi/builder.h"
#include "platform/slapi/slapi.h"
#include "support/temp_dir.h"

namespace tavrin::slapi {
namespace {

// Writes a texture to a file through the SU calls and compares the file with the bytes the model
// was built from. Each test calls MakeTexture once; it registers a freshly built model in model_
// and walks from there through the face and its front material to the texture. The texture is
// therefore used only before TearDown releases the model. The files go into the fixture's own
// temporary folder.
class TextureWriteTest : public ::testing::Test {
 protected:
  // A model whose one material carries `bytes` under `file_name`.
  SUTextureRef MakeTexture(std::string bytes, std::u16string file_name) {
    ModelBuilder b;
    const TextureIndex t = b.AddTextureFromBytes(std::move(bytes), std::move(file_name), 2, 2);
    const MaterialIndex m = *b.AddMaterial({.name = u"m", .texture = t});
    FaceSpec face;
    face.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    face.front_material = m;
    b.AddFace(ModelBuilder::Root(), face);
    EXPECT_TRUE(b.Register(&model_));
    SUEntitiesRef root{};
    SUFaceRef f{};
    std::size_t count = 0;
    SUMaterialRef material{};
    SUTextureRef texture{};
    SUModelGetEntities(model_, &root);
    SUEntitiesGetFaces(root, 1, &f, &count);
    SUFaceGetFrontMaterial(f, &material);
    EXPECT_EQ(SUMaterialGetTexture(material, &texture), SU_OK);
    return texture;
  }
  void TearDown() override { SUModelRelease(&model_); }

  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  testing::TempDir dir_;
  SUModelRef model_{};
};

TEST_F(TextureWriteTest, OwnExtensionKeepsTheBytes) {
  const std::string bytes("\x89PNG\r\n\x1a\n and whatever follows", 28);
  const SUTextureRef texture = MakeTexture(bytes, u"textures\\Brick.PNG");
  // The image is named with ".PNG" and the targets end in ".png" and ".Png", so the extensions
  // must match without regard to case for the bytes to be copied unchanged.
  for (const char* name : {"brick.png", "brick1.Png"}) {
    ASSERT_EQ(SUTextureWriteToFile(texture, Path(name).c_str()), SU_OK) << name;
    EXPECT_EQ(testing::ReadFileBytes(dir_.path() / name), bytes);
  }
  // Overwrites an existing file whole.
  testing::WriteFileBytes(dir_.path() / "old.png", std::string(100, 'x'));
  // The old file has 100 bytes and the image 28, so a write that did not truncate would leave 72
  // bytes of x behind.
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("old.png").c_str()), SU_OK);
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "old.png"), bytes);
}

TEST_F(TextureWriteTest, NameWithoutExtension) {
  const SUTextureRef texture = MakeTexture("raw", u"brick");
  // Neither name has an extension, which counts as a match, so even bytes that are no image are
  // copied as they are.
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("brick1").c_str()), SU_OK);
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "brick1"), "raw");
}

TEST_F(TextureWriteTest, Failures) {
  const SUTextureRef texture = MakeTexture("\x89PNG\r\n\x1a\n", u"a.png");
  EXPECT_EQ(SUTextureWriteToFile(texture, Path("missing/a.png").c_str()), SU_WRITE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  // The image's own extension is ".png", so ".xyz" is refused instead of getting PNG bytes under a
  // wrong name.
  EXPECT_EQ(SUTextureWriteToFile(texture, Path("a.xyz").c_str()), SU_ENCODE_ERROR);
  EXPECT_EQ(SUTextureWriteToFile(texture, nullptr), SU_NULL_ARGUMENT);
  EXPECT_EQ(SUTextureWriteToFile(texture, "\xFF.png"), SU_INVALID_TEXT);
  EXPECT_EQ(SUTextureWriteToFile(SUTextureRef{0}, Path("b.png").c_str()), SU_INVALID_REFERENCE);
  // Nothing half-written is left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    ++files;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace tavrin::slapi
