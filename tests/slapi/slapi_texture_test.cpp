// SPDX-License-Identifier: MIT
// Writing a texture's image to a file.
#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "slapi/slapi.h"
#include "testkit/model_builder.h"
#include "tests/support/temp_dir.h"

namespace tavrin::slapi {
namespace {

// Writes textures to disk through the C API and checks when the stored bytes are copied as they
// are and when the image is encoded anew. MakeTexture builds a one-face model around the given
// bytes and reaches the texture the way a reader would, from root to face to material. The fixture
// owns that model and a temporary folder, and the texture handle is valid only while the model is
// registered. A test that wants a second texture must release the first model before calling
// MakeTexture again, since the member holds just one.
class TextureWriteTest : public ::testing::Test {
 protected:
  // A model whose one material carries `bytes` under `file_name`.
  SUTextureRef MakeTexture(std::string bytes, std::u16string file_name) {
    testkit::ModelBuilder b;
    const model::TextureIndex t =
        b.AddTextureFromBytes(std::move(bytes), std::move(file_name), 2, 2);
    const model::MaterialIndex m = *b.AddMaterial({.name = u"m", .texture = t});
    testkit::FaceInput face;
    face.outer = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    face.front_material = m;
    b.AddFace(testkit::ModelBuilder::Root(), face);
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
  // The names differ from the stored .PNG only in case, which must not count as another format.
  // The bytes are no complete image, so only a plain copy can succeed.
  for (const char* name : {"brick.png", "brick1.Png"}) {
    ASSERT_EQ(SUTextureWriteToFile(texture, Path(name).c_str()), SU_OK) << name;
    EXPECT_EQ(testing::ReadFileBytes(dir_.path() / name), bytes);
  }
  // Overwrites an existing file whole.
  testing::WriteFileBytes(dir_.path() / "old.png", std::string(100, 'x'));
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("old.png").c_str()), SU_OK);
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "old.png"), bytes);
}

TEST_F(TextureWriteTest, NameWithoutExtension) {
  // Neither the texture nor the target has an extension, so there is no format to convert to and
  // the bytes are copied.
  const SUTextureRef texture = MakeTexture("raw", u"brick");
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("brick1").c_str()), SU_OK);
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "brick1"), "raw");
}

TEST_F(TextureWriteTest, Failures) {
  // Just the PNG signature: enough for a copy, but nothing to decode when another format is asked
  // for.
  const SUTextureRef texture = MakeTexture("\x89PNG\r\n\x1a\n", u"a.png");
  EXPECT_EQ(SUTextureWriteToFile(texture, Path("missing/a.png").c_str()), SU_WRITE_ERROR);
  // A missing folder is an error and is not created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing"));
  EXPECT_EQ(SUTextureWriteToFile(texture, Path("a.xyz").c_str()), SU_ENCODE_ERROR);
  EXPECT_EQ(SUTextureWriteToFile(texture, Path("a.jpg").c_str()), SU_ENCODE_ERROR);  // no image
  EXPECT_EQ(SUTextureWriteToFile(texture, nullptr), SU_NULL_ARGUMENT);
  EXPECT_EQ(SUTextureWriteToFile(SUTextureRef{0}, Path("b.png").c_str()), SU_INVALID_REFERENCE);
  // Nothing half-written is left behind.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    ++files;
  }
  EXPECT_EQ(files, 0u);
}

TEST_F(TextureWriteTest, PathsAreBytes) {
  // A folder or file name that is not UTF-8 is written as it is.
  const SUTextureRef texture = MakeTexture("raw", u"brick");
  // The byte E9 at the end of a name is not valid UTF-8, so any conversion of the path would
  // change or refuse it.
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("caf\xE9").c_str()), SU_OK);
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "caf\xE9"), "raw");
}

// Three bytes for each pixel, row by row, so 16 x 8 gives 384 bytes. The factor 8 fits a byte up
// to coordinate 31; the largest used here is 15, which gives 120.
image::Image Gradient(std::uint32_t width, std::uint32_t height) {
  image::Image pixels{width, height, 3, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      pixels.pixels.insert(pixels.pixels.end(), {static_cast<std::uint8_t>(x * 8),
                                                 static_cast<std::uint8_t>(y * 8), 128});
    }
  }
  return pixels;
}

// Another format is re-encoded; a different extension of the same format is not.
TEST_F(TextureWriteTest, OtherFormatsAreReencoded) {
  std::string png;
  ASSERT_TRUE(image::EncodeImage(Gradient(16, 8), image::Format::kPng, &png));
  const SUTextureRef texture = MakeTexture(png, u"grad.png");
  ASSERT_EQ(SUTextureWriteToFile(texture, Path("grad.JPG").c_str()), SU_OK);
  const std::string jpeg = testing::ReadFileBytes(dir_.path() / "grad.JPG");
  // Looks at the content, because the extension alone would not show that the image was converted.
  EXPECT_EQ(image::SniffFormat(jpeg.data(), jpeg.size()), image::Format::kJpeg);
  image::ImageInfo info;
  ASSERT_TRUE(image::ReadImageInfo(jpeg.data(), jpeg.size(), &info));
  EXPECT_EQ(info.width, 16u);
  EXPECT_EQ(info.height, 8u);

  // MakeTexture overwrites model_, so the first model has to be released here; TearDown then
  // releases the second.
  SUModelRelease(&model_);
  const SUTextureRef as_jpeg = MakeTexture(jpeg, u"grad.jpeg");
  ASSERT_EQ(SUTextureWriteToFile(as_jpeg, Path("copy.jpg").c_str()), SU_OK);
  // JPEG is lossy, so identical bytes show a copy under .jpg and not a second encoding.
  EXPECT_EQ(testing::ReadFileBytes(dir_.path() / "copy.jpg"), jpeg);
  ASSERT_EQ(SUTextureWriteToFile(as_jpeg, Path("back.png").c_str()), SU_OK);
  const std::string back = testing::ReadFileBytes(dir_.path() / "back.png");
  EXPECT_EQ(image::SniffFormat(back.data(), back.size()), image::Format::kPng);
}

TEST(BuilderTextures, FromPixelsAndFromFile) {
  testing::TempDir dir;
  testkit::ModelBuilder b;
  const auto from_pixels = b.AddTextureFromPixels(Gradient(4, 2), u"p.png");
  ASSERT_TRUE(from_pixels);
  const model::Texture& t = b.model().textures[from_pixels->value];
  EXPECT_EQ(t.width, 4u);
  EXPECT_EQ(t.height, 2u);
  EXPECT_EQ(image::SniffFormat(t.image_bytes.data(), t.image_bytes.size()), image::Format::kPng);

  testing::WriteFileBytes(dir.path() / "p.png", t.image_bytes);
  // Only the scales 2 and 3 are passed; the width of 4 expected below has to come from the image
  // itself.
  const auto from_file = b.AddTextureFromFile(dir.U16("p.png"), 2, 3);
  ASSERT_TRUE(from_file);
  const model::Texture& f = b.model().textures[from_file->value];
  EXPECT_EQ(f.file_name, u"p.png");
  // Looks the first texture up again instead of using t, since adding a texture may move the
  // stored ones.
  EXPECT_EQ(f.image_bytes, b.model().textures[from_pixels->value].image_bytes);
  EXPECT_EQ(f.width, 4u);
  EXPECT_EQ(f.s_scale, 2);
  EXPECT_EQ(f.t_scale, 3);

  testing::WriteFileBytes(dir.path() / "junk.png", "not an image");
  EXPECT_FALSE(b.AddTextureFromFile(dir.U16("junk.png")));
  EXPECT_FALSE(b.AddTextureFromFile(dir.U16("absent.png")));
  // A 2 x 2 image with 3 channels needs 12 bytes, and this one has none.
  EXPECT_FALSE(b.AddTextureFromPixels(image::Image{2, 2, 3, {}}, u"short.png"));
}

}  // namespace
}  // namespace tavrin::slapi
