// SPDX-License-Identifier: MIT
// The loader's work on several threads: the same model for every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collada/loader.h"
#include "collada/numbers.h"
#include "image/image.h"
#include "model/model.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::string SolidImage(std::uint8_t r, std::uint8_t g, std::uint8_t b, image::Format format) {
  image::Image img;
  img.width = 64;
  img.height = 40;
  for (std::size_t i = 0; i < std::size_t{64} * 40; ++i)
    img.pixels.insert(img.pixels.end(), {r, g, b});
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(img, format, &bytes));
  return bytes;
}

struct ImageCase {
  std::string file;
  std::string bytes;
  int red, green, blue;  // the average the material must get
  int tolerance;         // JPEG's rounding
};

TEST(LoaderThreads, AverageColoursAreTheSameInAnyThreadCount) {
  TempDir dir;
  std::vector<ImageCase> images;
  for (int i = 0; i < 9; ++i) {
    const auto r = static_cast<std::uint8_t>(20 * i), g = static_cast<std::uint8_t>(250 - 25 * i),
               b = static_cast<std::uint8_t>(90 + 7 * i);
    const bool jpeg = i % 3 == 2;
    std::string name = "img";
    name += std::to_string(i);
    name += jpeg ? ".jpg" : ".png";
    images.push_back({name, SolidImage(r, g, b, jpeg ? image::Format::kJpeg : image::Format::kPng),
                      r, g, b, jpeg ? 2 : 0});
  }
  // A PNG cut after its header: its size reads, its pixels do not, so its material keeps
  // the middle grey.
  std::string cut = images[0].bytes.substr(0, 40);
  images.push_back({"cut.png", cut, 128, 128, 128, 0});

  // One material per image, and two more that share the first and the third image.
  std::vector<std::size_t> image_of;
  for (std::size_t i = 0; i < images.size(); ++i) image_of.push_back(i);
  image_of.push_back(0);
  image_of.push_back(2);
  Dae dae;
  for (const ImageCase& image : images) WriteFileBytes(dir.path() / image.file, image.bytes);
  dae.scene = "<node name=\"SketchUp\">";
  for (std::size_t m = 0; m < image_of.size(); ++m) {
    const std::string id = "m" + std::to_string(m), g = "g" + std::to_string(m);
    dae.geometries += Geometry(g, kSquare, 4,
                               "<triangles material=\"M\" count=\"2\"><input semantic=\"VERTEX\" "
                               "source=\"#" +
                                   g +
                                   "-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" "
                                   "source=\"#" +
                                   g +
                                   "-uv\" offset=\"1\"/><p>0 0 1 1 2 2 0 0 2 2 3 3"
                                   "</p></triangles>",
                               "0 0 1 0 1 1 0 1", 4);
    dae.scene += InstanceGeometry(g, Bind("M", id));
    dae.materials += Material(id, "Paint" + std::to_string(m));
    dae.effects += TexturedEffect(id, "i" + std::to_string(image_of[m]));
  }
  dae.scene += "</node>";
  for (std::size_t i = 0; i < images.size(); ++i)
    dae.images += "<image id=\"i" + std::to_string(i) + "\"><init_from>" + images[i].file +
                  "</init_from></image>";
  WriteFileBytes(dir.path() / "model.dae", dae.Text());

  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    model::Model model;
    ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &model, threads).status,
              collada::LoadStatus::kOk);
    ASSERT_EQ(model.materials.size(), image_of.size());
    for (std::size_t m = 0; m < image_of.size(); ++m) {
      SCOPED_TRACE(m);
      const model::Material& material = model.materials[m];
      const ImageCase& image = images[image_of[m]];
      EXPECT_EQ(material.kind, model::MaterialKind::kTextured);
      model::Color color;
      ASSERT_TRUE(
          model::ColorOf(model, model::MaterialIndex{static_cast<std::uint32_t>(m)}, &color));
      EXPECT_NEAR(color.red, image.red, image.tolerance);
      EXPECT_NEAR(color.green, image.green, image.tolerance);
      EXPECT_NEAR(color.blue, image.blue, image.tolerance);
      EXPECT_EQ(color.alpha, 255);
    }
    // Settled into the materials, the colours are the same; a model let go while its
    // colours may still be decoding stops its threads with it.
    model::ResolvePendingColors(&model);
    EXPECT_FALSE(model.pending_colors);
    for (std::size_t m = 0; m < image_of.size(); ++m)
      EXPECT_NEAR(model.materials[m].color.red, images[image_of[m]].red,
                  images[image_of[m]].tolerance);
    model::Model dropped;
    ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &dropped, threads).status,
              collada::LoadStatus::kOk);
  }
}

// Texts of a few megabytes, as the largest arrays of big models: every number known from
// how it was written, with runs of mixed blanks, exponents and long mantissas among them.
TEST(LoaderThreads, LongNumberListsAreTheSameInAnyThreadCount) {
  std::string doubles_text, uints_text;
  std::vector<double> doubles;
  std::vector<std::uint32_t> uints;
  const char* blanks[] = {" ", "\n", "  \t ", "\r\n", " "};
  for (std::uint32_t i = 0; doubles_text.size() < (std::size_t{3} << 20); ++i) {
    const char* blank = blanks[i % 5];
    switch (i % 4) {
      case 0:
        doubles_text += std::to_string(i) + ".25";
        doubles.push_back(i + 0.25);
        break;
      case 1:
        doubles_text += "-" + std::to_string(i % 1000) + "e2";
        doubles.push_back(-static_cast<double>(i % 1000) * 100.0);
        break;
      case 2:
        doubles_text += "0.1234567890123456789";  // beyond the short path
        doubles.push_back(0.1234567890123456789);
        break;
      default:
        doubles_text += "+" + std::to_string(i);
        doubles.push_back(i);
    }
    doubles_text += blank;
    const std::uint32_t index = i % 3 == 0 ? 4294967295u - i : i;
    uints_text += std::to_string(index) + blank;
    uints.push_back(index);
  }
  for (unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
    SCOPED_TRACE(threads);
    std::vector<double> got_doubles{-1.0};  // lists are appended to
    ASSERT_TRUE(collada::ParseDoubles(doubles_text.c_str(), &got_doubles, threads));
    ASSERT_EQ(got_doubles.size(), doubles.size() + 1);
    EXPECT_EQ(got_doubles[0], -1.0);
    const auto differs = std::mismatch(doubles.begin(), doubles.end(), got_doubles.begin() + 1);
    EXPECT_EQ(differs.first, doubles.end()) << "at " << differs.first - doubles.begin() << ": "
                                            << *differs.first << " read as " << *differs.second;
    std::vector<std::uint32_t> got_uints;
    ASSERT_TRUE(collada::ParseUints(uints_text.c_str(), &got_uints, threads));
    EXPECT_EQ(got_uints, uints);

    // One bad number anywhere, also right at a piece's edge, fails the whole list.
    for (const double where : {0.0, 0.25, 0.5, 0.999}) {
      SCOPED_TRACE(where);
      std::string bad_doubles = doubles_text, bad_uints = uints_text;
      const std::size_t at =
          bad_doubles.find(' ', static_cast<std::size_t>(where * bad_doubles.size()));
      bad_doubles.insert(at + 1, "1.5x ");
      bad_uints.insert(bad_uints.find(' ', static_cast<std::size_t>(where * bad_uints.size())) + 1,
                       "4294967296 ");
      std::vector<double> d;
      std::vector<std::uint32_t> u;
      EXPECT_FALSE(collada::ParseDoubles(bad_doubles.c_str(), &d, threads));
      EXPECT_FALSE(collada::ParseUints(bad_uints.c_str(), &u, threads));
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
