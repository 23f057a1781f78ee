// SPDX-License-Identifier: MIT
// The loader's work on several threads: the same model for every thread count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collada/collada_snippets.h"
#include "collada/loader.h"
#include "image/image.h"
#include "model/model.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

class ScopedLoaderThreads {
 public:
  explicit ScopedLoaderThreads(unsigned n) { slapi::SetLoaderThreads(n); }
  ~ScopedLoaderThreads() { slapi::SetLoaderThreads(0); }
};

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

std::string TexturedEffect(const std::string& id, const std::string& image_id) {
  return "<effect id=\"" + id + "-fx\"><profile_COMMON><newparam sid=\"surf\"><surface " +
         "type=\"2D\"><init_from>" + image_id + "</init_from></surface></newparam><newparam " +
         "sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam><technique " +
         "sid=\"COMMON\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"UVSET0\"/>" +
         "</diffuse></lambert></technique></profile_COMMON></effect>";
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
    ScopedLoaderThreads scoped(threads);
    slapi::Model model;
    ASSERT_EQ(slapi::LoadModelFile(dir.U16("model.dae"), &model).status, slapi::LoadStatus::kOk);
    ASSERT_EQ(model.materials.size(), image_of.size());
    for (std::size_t m = 0; m < image_of.size(); ++m) {
      SCOPED_TRACE(m);
      const slapi::Material& material = model.materials[m];
      const ImageCase& image = images[image_of[m]];
      EXPECT_EQ(material.kind, slapi::MaterialKind::kTextured);
      EXPECT_NEAR(material.color.red, image.red, image.tolerance);
      EXPECT_NEAR(material.color.green, image.green, image.tolerance);
      EXPECT_NEAR(material.color.blue, image.blue, image.tolerance);
      EXPECT_EQ(material.color.alpha, 255);
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
