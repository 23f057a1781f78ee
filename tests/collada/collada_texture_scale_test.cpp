// SPDX-License-Identifier: MIT
// A textured material's scale and colour come from the whole material: the scale (repeats
// per inch along s and t) that the largest area of its faces shares within 1 %, whichever
// face comes first, and the average of every pixel of its image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collada/loader.h"
#include "image/image.h"
#include "model/model.h"
#include "platform/thread/parallel.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

// A square face: four corners (x y z each) and their texture coordinates (s t each).
struct Quad {
  std::string corners;
  std::string uvs;
};

// One material "Brick" textured by tex.png over every quad, each in its own plane.
std::string QuadsDae(const std::vector<Quad>& quads) {
  std::string positions, uvs, p;
  for (std::size_t q = 0; q < quads.size(); ++q) {
    positions += quads[q].corners + " ";
    uvs += quads[q].uvs + " ";
    const std::size_t b = 4 * q;
    for (const std::size_t i : {b, b + 1, b + 2, b, b + 2, b + 3})
      p += std::to_string(i) + " " + std::to_string(i) + " ";
  }
  const int count = static_cast<int>(4 * quads.size());
  Dae dae;
  dae.geometries =
      Geometry("g", positions, count,
               "<triangles material=\"M\" count=\"" + std::to_string(2 * quads.size()) +
                   "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>"
                   "<input semantic=\"TEXCOORD\" source=\"#g-uv\" offset=\"1\"/><p>" +
                   p + "</p></triangles>",
               uvs, count);
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g", Bind("M", "brick")) + "</node>";
  dae.materials = Material("brick", "Brick");
  dae.effects = TexturedEffect("brick", "img");
  dae.images = "<image id=\"img\"><init_from>tex.png</init_from></image>";
  return dae.Text();
}

// The brick repeats every 40 inches along s and every 20 along t: 0.025 and 0.05 per inch.
// 100 x 50 in the xy plane, 2.5 repeats each way (area 5000).
const Quad kWall{"0 0 0 100 0 0 100 50 0 0 50 0", "0 0 2.5 0 2.5 2.5 0 2.5"};
// 40 x 40 in a yz plane, 1 repeat along s and 2 along t (area 1600).
const Quad kPier{"200 0 0 200 40 0 200 40 40 200 0 40", "0 0 1 0 1 2 0 2"};
// The same plane, 0.5 % finer along s: 1.005 repeats over 40 inches.
const Quad kPierFiner{"200 0 0 200 40 0 200 40 40 200 0 40", "0 0 1.005 0 1.005 2 0 2"};
// A small 30 x 30 face in an xz plane with a positioned texture: 3 repeats each way (0.1).
const Quad kPositioned{"0 300 0 30 300 0 30 300 30 0 300 30", "0 0 3 0 3 3 0 3"};
// A positioned face larger than each brick face but smaller than the two together: 100 x 60
// with 7 repeats each way (area 6000).
const Quad kLargePositioned{"0 400 0 100 400 0 100 400 60 0 400 60", "0 0 7 0 7 7 0 7"};

// `count` small 10 x 10 faces in planes of their own, each with a scale of its own
// (0.2, 0.25, 0.3, ... per inch), more than a material keeps clusters for, and the wall
// (area 5000) before or after them.
std::vector<Quad> ManyScales(int count, bool wall_first) {
  std::vector<Quad> quads;
  if (wall_first) quads.push_back(kWall);
  for (int k = 0; k < count; ++k) {
    const std::string z = std::to_string(1000 + 10 * k), r = std::to_string(2 + 0.5 * k);
    quads.push_back({"0 0 " + z + " 10 0 " + z + " 10 10 " + z + " 0 10 " + z,
                     "0 0 " + r + " 0 " + r + " " + r + " 0 " + r});
  }
  if (!wall_first) quads.push_back(kWall);
  return quads;
}

struct ScaleCase {
  const char* name;
  std::vector<Quad> quads;
  double s, t;  // repeats per inch, by hand
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class TextureScales : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(TextureScales, AreTheMaterialsOwnSize) {
  const ScaleCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.path() / "tex.png", TinyPng());
  WriteFileBytes(dir.path() / "model.dae", QuadsDae(c.quads));
  model::Model model;
  ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &model, platform::Cores()).status,
            collada::LoadStatus::kOk);
  ASSERT_EQ(model.textures.size(), 1u);
  EXPECT_NEAR(model.textures[0].s_scale, c.s, 1e-9);
  EXPECT_NEAR(model.textures[0].t_scale, c.t, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, TextureScales,
    ::testing::Values(
        ScaleCase{"one_face", {kWall}, 0.025, 0.05},
        ScaleCase{"positioned_face_first", {kPositioned, kWall, kPier}, 0.025, 0.05},
        // The brick faces together (6600) outweigh the larger positioned face (6000).
        ScaleCase{"two_faces_outweigh_a_larger_one", {kLargePositioned, kPier, kWall}, 0.025, 0.05},
        // Within 1 %: one cluster, its scale weighted by area: (0.025 * 5000 + 0.025125 *
        // 1600) / 6600 along s.
        ScaleCase{"within_one_percent",
                  {kPositioned, kWall, kPierFiner},
                  (0.025 * 5000 + 0.025125 * 1600) / 6600,
                  0.05},
        ScaleCase{"many_scales_then_the_wall", ManyScales(20, false), 0.025, 0.05},
        ScaleCase{"the_wall_then_many_scales", ManyScales(20, true), 0.025, 0.05}),
    [](const ::testing::TestParamInfo<ScaleCase>& test) { return std::string(test.param.name); });

// The material's colour through the loader: a 36 x 16 JPEG of dark grey (60) with a light
// (220) last column of four pixels averages (32 * 60 + 4 * 220) / 36 = 77.8, within a level
// of the decoded image's mean; counting the last, partial block as a whole gave 92.
TEST(TextureColor, IsTheWholeImagesAverage) {
  image::Image picture;
  picture.width = 36;
  picture.height = 16;
  picture.channels = 3;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 36; ++x)
      for (int c = 0; c < 3; ++c) picture.pixels.push_back(x < 32 ? 60 : 220);
  std::string jpeg;
  ASSERT_TRUE(image::EncodeImage(picture, image::Format::kJpeg, &jpeg));
  image::Image decoded;
  ASSERT_TRUE(image::DecodeImage(jpeg.data(), jpeg.size(), &decoded));
  double mean = 0;
  for (std::size_t i = 0; i < decoded.pixels.size(); i += 3) mean += decoded.pixels[i];
  mean /= 36 * 16;
  ASSERT_NEAR(mean, 77.8, 2);  // the codec's loss on flat blocks is small

  TempDir dir;
  WriteFileBytes(dir.path() / "tex.jpg", jpeg);
  WriteFileBytes(dir.path() / "model.dae", TexturedSquareDae("tex.jpg"));
  model::Model model;
  ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &model, platform::Cores()).status,
            collada::LoadStatus::kOk);
  model::Color color;
  ASSERT_TRUE(model::ColorOf(model, model::MaterialIndex{0}, &color));
  EXPECT_NEAR(color.red, mean, 1.0);
  EXPECT_NEAR(color.green, mean, 1.0);
  EXPECT_NEAR(color.blue, mean, 1.0);
}

}  // namespace
}  // namespace tavrin::testing
