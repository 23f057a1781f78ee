// SPDX-License-Identifier: MIT
// `tavrin3d preview` on small scene files, judged by what the picture shows: where the
// model is and how much of the picture it covers, which colours it has, its size. The
// expectations follow from the framing rule (the model box fills the picture up to a 5 %
// margin on the tighter side, centred) and from the geometry of each scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/view_support.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

constexpr Rgb kRed{1, 0, 0}, kGreen{0, 1, 0}, kBlue{0, 0, 1}, kYellow{1, 1, 0}, kMagenta{1, 0, 1},
    kCyan{0, 1, 1};

// A cube whose six faces have six hues: south red, north green, west blue, east yellow,
// top magenta, bottom cyan.
testkit::DraftScene ColouredCube() {
  const CMaterialRecord m[6] = {Material(u"South", 1, 0, 0), Material(u"North", 0, 1, 0),
                                Material(u"West", 0, 0, 1),  Material(u"East", 1, 1, 0),
                                Material(u"Top", 1, 0, 1),   Material(u"Bottom", 0, 1, 1)};
  testkit::DraftScene scene;
  scene.top.name = u"Cube";
  scene.top.faces = Cube(m);
  return scene;
}

struct ViewCase {
  const char* view;
  double fraction;        // of the 200 x 150 picture
  std::vector<Rgb> hues;  // the faces in sight
};

// A face seen square-on is a square of 0.9 * 150 = 135 pixels; the iso view shows a
// hexagon of area sqrt(3) s^2, s = min(180 / sqrt(2), 135 / sqrt(8 / 3)) pixels per unit.
const double kSquare = 135.0 * 135 / (200 * 150);
const double kHexagon = std::sqrt(3.0) * std::pow(135 / std::sqrt(8.0 / 3), 2) / (200 * 150);

class PreviewViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(PreviewViews, CubeSeenFromEachSide) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "cube.mod", ColouredCube()));
  const ToolResult run =
      RunTool({"preview ", Quoted(dir.path() / "cube.mod"), " -o ", Quoted(dir.path() / "p.png"),
               " --size 200x150 --view ", GetParam().view});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Picture picture(dir.path() / "p.png");
  ASSERT_TRUE(picture.loaded);
  ASSERT_EQ(picture.width(), 200);
  ASSERT_EQ(picture.height(), 150);
  EXPECT_NEAR(picture.ModelFraction(), GetParam().fraction, 0.01);
  EXPECT_FALSE(picture.IsBackground(100, 75));  // centred
  EXPECT_TRUE(picture.IsBackground(3, 75));
  EXPECT_TRUE(picture.IsBackground(100, 2));
  double in_sight = 0;
  for (const Rgb hue : GetParam().hues) {
    const double share = picture.HueShare(hue);
    EXPECT_GT(share, 0.8 / GetParam().hues.size() * 0.75) << hue.r << hue.g << hue.b;
    in_sight += share;
  }
  EXPECT_GT(in_sight, 0.9);  // and nothing else
}

INSTANTIATE_TEST_SUITE_P(
    Views, PreviewViews,
    ::testing::Values(ViewCase{"iso", kHexagon, {kMagenta, kRed, kYellow}},
                      ViewCase{"front", kSquare, {kRed}}, ViewCase{"back", kSquare, {kGreen}},
                      ViewCase{"left", kSquare, {kBlue}}, ViewCase{"right", kSquare, {kYellow}},
                      ViewCase{"top", kSquare, {kMagenta}}, ViewCase{"bottom", kSquare, {kCyan}}),
    [](const auto& test) { return std::string(test.param.view); });

int Luminance(Rgb c) { return (2 * c.r + 5 * c.g + c.b) / 8; }

// A white cube lit square-on is only a little darker than the pale background; its edge
// must still stand out (a dark line at the silhouette) while its face stays white.
TEST(Preview, WhiteModelKeepsItsEdgeOnThePaleBackground) {
  TempDir dir;
  CMaterialRecord white[6];
  for (CMaterialRecord& m : white) m = Material(u"White", 1, 1, 1);
  testkit::DraftScene scene;
  scene.top.faces = Cube(white);
  ASSERT_TRUE(WriteScene(dir.path() / "white.mod", scene));
  for (const char* view : {"front", "back", "left", "right", "top", "bottom"}) {
    SCOPED_TRACE(view);
    const ToolResult run = RunTool({"preview ", Quoted(dir.path() / "white.mod"), " -o ",
                                    Quoted(dir.path() / "p.png"), " --size 200x150 --view ", view});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const Picture picture(dir.path() / "p.png");
    ASSERT_TRUE(picture.loaded);
    // The face spans x 32.5 to 167.5 (a 135-pixel square, centred): along the middle
    // row, the first pixels that are not background are the edge's.
    for (const int y : {40, 75, 110}) {
      int x = 0;
      while (x < 100 && picture.IsBackground(x, y)) ++x;
      ASSERT_GE(x, 31);
      ASSERT_LE(x, 34);
      int darkest = 255;
      for (int k = 0; k < 3; ++k) darkest = std::min(darkest, Luminance(picture.At(x + k, y)));
      EXPECT_LT(darkest, 150) << "row " << y;
    }
    EXPECT_GT(Luminance(picture.At(100, 75)), 200);  // the face itself stays white
  }
}

TEST(Preview, IsoFacesOfOneColourStayApart) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.top.faces = GreyCube();
  ASSERT_TRUE(WriteScene(dir.path() / "cube.mod", scene));
  ASSERT_EQ(RunTool({"preview ", Quoted(dir.path() / "cube.mod"), " --size 200x150"}).exit_code, 0);
  const Picture picture(dir.path() / "cube.png");  // the default name
  ASSERT_TRUE(picture.loaded);
  // Points well inside the top, the south and the east face of the hexagon.
  const Rgb top = picture.At(100, 45), south = picture.At(80, 90), east = picture.At(120, 90);
  EXPECT_GT(std::abs(top.r - south.r), 20);
  EXPECT_GT(std::abs(top.r - east.r), 20);
  EXPECT_GT(std::abs(south.r - east.r), 20);
  for (const Rgb c : {top, south, east}) EXPECT_TRUE(c.r == c.g && c.g == c.b);  // still grey
}

TEST(Preview, BackSidesShowTheirOwnMaterial) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.top.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0},
                          Material(u"Red", 1, 0, 0), Material(u"Blue", 0, 0, 1))};
  ASSERT_TRUE(WriteScene(dir.path() / "quad.mod", scene));
  for (const auto& [view, hue] : {std::pair{"front", kRed}, std::pair{"back", kBlue}}) {
    const fs::path png = dir.path() / (std::string(view) + ".png");
    ASSERT_EQ(RunTool({"preview ", Quoted(dir.path() / "quad.mod"), " --size 120x90 --view ", view,
                       " -o ", Quoted(png)})
                  .exit_code,
              0);
    const Picture picture(png);
    EXPECT_NEAR(picture.ModelFraction(), 81.0 * 81 / (120 * 90), 0.02) << view;
    EXPECT_GT(picture.HueShare(hue), 0.9) << view;
  }
  // Mirrored in y, the quad turns its back to the south.
  testkit::DraftScene mirrored;
  platform::Matrix3d mirror;
  mirror.m[1][1] = -1;
  mirrored.top.groups = {{mirror, scene.top}};
  ASSERT_TRUE(WriteScene(dir.path() / "mirrored.mod", mirrored));
  for (const auto& [view, hue] : {std::pair{"front", kBlue}, std::pair{"back", kRed}}) {
    const fs::path png = dir.path() / (std::string(view) + "_mirrored.png");
    ASSERT_EQ(RunTool({"preview", Quoted(dir.path() / "mirrored.mod"), "--size 120x90 --view", view,
                       "-o", Quoted(png)})
                  .exit_code,
              0);
    EXPECT_GT(Picture(png).HueShare(hue), 0.9) << view;
  }
  // Seen edge-on from above, a vertical quad leaves the picture empty.
  ASSERT_EQ(RunTool({"preview ", Quoted(dir.path() / "quad.mod"), " --view top -o ",
                     Quoted(dir.path() / "top.png")})
                .exit_code,
            0);
  EXPECT_LT(Picture(dir.path() / "top.png").ModelFraction(), 0.01);
}

// The documented light: ambient 0.35 and 0.65 x Lambert from (-0.3 right + 0.5 up + 0.8
// toward the viewer). A side seen square-on gets 0.35 + 0.65 * 0.8 / sqrt(0.98).
int Lit(double channel) {
  const double light = 0.35 + 0.65 * 0.8 / std::sqrt(0.98);
  return static_cast<int>(channel * light * 255 + 0.5);
}

struct PixelCase {
  const char* view;
  int x, y;
  double r, g, b;  // the side's colour before light
};

// Two unit quads facing south, side by side (x 0..1 and 1..2, z 0..1), in 200 x 100
// pixels at 90 pixels per unit. From the south: x = 10 + 90 X, y = 95 - 90 Z. From the
// north the picture's right is west: x = 190 - 90 X.
// The left quad: red in front, behind an 8 x 8 image of four quadrants (top: green, blue;
// bottom: yellow, magenta), mapped so that it reads the right way round from behind (back
// u = 1 - X, t = Z): its top left quadrant shows at the quad's top left as seen from
// the north, around x 122, y 27. The right quad: yellow in front, no back material
// (blue-grey, 0.55 0.62 0.75).
const PixelCase kSidePixels[] = {
    {"front", 55, 50, 1, 0, 0},         {"front", 145, 50, 1, 1, 0}, {"back", 122, 27, 0, 1, 0},
    {"back", 167, 27, 0, 0, 1},         {"back", 122, 72, 1, 1, 0},  {"back", 167, 72, 1, 0, 1},
    {"back", 55, 50, 0.55, 0.62, 0.75},
};

TEST(Preview, EachSideShowsItsOwnColourAndImage) {
  TempDir dir;
  image::Image quadrants;
  quadrants.width = quadrants.height = 8;
  const std::uint8_t colours[4][3] = {{0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t* c = colours[(y < 4 ? 0 : 2) + (x < 4 ? 0 : 1)];
      quadrants.pixels.insert(quadrants.pixels.end(), c, c + 3);
    }
  }
  std::string png;
  ASSERT_TRUE(image::EncodeImage(quadrants, image::Format::kPng, &png));
  WriteFileBytes(dir.path() / "quadrants.png", png);
  CMaterialRecord poster = Material(u"Poster", 0.5f, 0.5f, 0.5f);
  CTextureRecord record;
  record.FileName = u"quadrants.png";
  record.ImagePath = platform::PathFromNative((dir.path() / "quadrants.png").string());
  poster.Textures.push_back(record);

  testkit::DraftScene scene;
  testkit::DraftFace left = Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0},
                                 Material(u"Red", 1, 0, 0), poster);
  for (fileio::VertexRecord& v : left.vertices) {
    v.back_u = 1 - v.x;
    v.back_v = -v.z;
  }
  testkit::DraftFace right =
      Quad({1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}, {0, -1, 0}, Material(u"Yellow", 1, 1, 0));
  right.back.reset();
  scene.top.faces = {left, right};
  ASSERT_TRUE(WriteScene(dir.path() / "sides.mod", scene));
  for (const char* view : {"front", "back"}) {
    const ToolResult run =
        RunTool({"preview", Quoted(dir.path() / "sides.mod"), "--size 200x100", "--view", view,
                 "-o", Quoted(dir.path() / (view + std::string(".png")))});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  }
  for (const PixelCase& c : kSidePixels) {
    SCOPED_TRACE(std::string(c.view) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
    const Picture picture(dir.path() / (c.view + std::string(".png")));
    ASSERT_TRUE(picture.loaded);
    const Rgb seen = picture.At(c.x, c.y);
    EXPECT_NEAR(seen.r, Lit(c.r), 2);
    EXPECT_NEAR(seen.g, Lit(c.g), 2);
    EXPECT_NEAR(seen.b, Lit(c.b), 2);
  }
}

// A one-face component (a unit quad facing south, red in front, blue behind) placed as it
// is at x 0..1 and mirrored in x (scale -1, then moved by 3: x 2..3). Mirroring in x keeps
// its front to the south, so from the south both show red and from the north both blue,
// with stored normals and without (then the winding in the component's own frame decides).
// 300 x 100 pixels at 90 pixels per unit: from the south x = 15 + 90 X, from the north
// x = 285 - 90 X.
struct MirrorCase {
  bool normals;
  const char* view;
  Rgb hue;
};

class PreviewMirror : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(PreviewMirror, MirroredPlacementShowsTheSameSide) {
  TempDir dir;
  testkit::DraftInstance plain;
  plain.node.name = u"Panel";
  plain.node.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0},
                           Material(u"Red", 1, 0, 0), Material(u"Blue", 0, 0, 1))};
  if (!GetParam().normals) {
    for (fileio::VertexRecord& v : plain.node.faces[0].vertices) v.nx = v.ny = v.nz = 0;
  }
  plain.transform = platform::Matrix3d();
  testkit::DraftInstance mirrored = plain;
  mirrored.transform.m[0][0] = -1;
  mirrored.transform.m[0][3] = 3;
  testkit::DraftScene scene;
  scene.top.instances = {plain, mirrored};
  ASSERT_TRUE(WriteScene(dir.path() / "panels.mod", scene));
  const ToolResult run = RunTool({"preview", Quoted(dir.path() / "panels.mod"), "--size 300x100",
                                  "--view", GetParam().view, "-o", Quoted(dir.path() / "p.png")});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const Picture picture(dir.path() / "p.png");
  ASSERT_TRUE(picture.loaded);
  const Rgb want = GetParam().hue;
  for (const int x : {60, 240}) {
    const Rgb seen = picture.At(x, 50);
    EXPECT_NEAR(seen.r, Lit(want.r), 2) << x;
    EXPECT_NEAR(seen.g, Lit(want.g), 2) << x;
    EXPECT_NEAR(seen.b, Lit(want.b), 2) << x;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PreviewMirror,
    ::testing::Values(MirrorCase{true, "front", kRed}, MirrorCase{true, "back", kBlue},
                      MirrorCase{false, "front", kRed}, MirrorCase{false, "back", kBlue}),
    [](const auto& test) {
      return std::string(test.param.normals ? "Normals" : "Winding") + "_" + test.param.view;
    });

TEST(Preview, TransparentFaceLetsTheFaceBehindShow) {
  TempDir dir;
  for (const float opacity : {0.5f, 1.0f}) {
    testkit::DraftScene scene;
    // A red face in front of the left half of a green one, seen from the south.
    scene.top.faces = {
        Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0},
             Material(u"Glass", 1, 0, 0, opacity)),
        Quad({0, 1, 0}, {2, 1, 0}, {2, 1, 1}, {0, 1, 1}, {0, -1, 0}, Material(u"Green", 0, 1, 0))};
    ASSERT_TRUE(WriteScene(dir.path() / "glass.mod", scene));
    ASSERT_EQ(
        RunTool({"preview ", Quoted(dir.path() / "glass.mod"), " --size 200x100 --view front"})
            .exit_code,
        0);
    const Picture picture(dir.path() / "glass.png");
    // The box is 2 x 1 units at 90 pixels per unit: left half x 10..100, right 100..190.
    const Rgb left = picture.At(55, 50), right = picture.At(145, 50);
    EXPECT_LT(right.r, 20);
    EXPECT_GT(right.g, 150);
    EXPECT_GT(left.r, 80) << opacity;
    if (opacity < 1) {
      EXPECT_GT(left.g, 60);  // green through the red
    } else {
      EXPECT_LT(left.g, 20);
    }
  }
}

TEST(Preview, NestedTransformsPlaceTheirCubes) {
  TempDir dir;
  // A cube at the origin, and one inside a group moved by (3, 0, 0) and, inside that, an
  // instance scaled by 2: it spans x 3..5, z 0..2.
  testkit::DraftScene scene;
  scene.top.faces = GreyCube();
  testkit::DraftInstance scaled;
  scaled.transform = Scaling(2);
  scaled.node.name = u"Scaled";
  scaled.node.faces = GreyCube();
  testkit::DraftGroup moved{Translation(3, 0, 0), {}};
  moved.node.name = u"Moved";
  moved.node.instances = {scaled};
  scene.top.groups = {moved};
  ASSERT_TRUE(WriteScene(dir.path() / "nested.mod", scene));
  ASSERT_EQ(RunTool({"preview ", Quoted(dir.path() / "nested.mod"), " --size 200x150 --view front"})
                .exit_code,
            0);
  const Picture picture(dir.path() / "nested.png");
  // Box 5 x 2 units: 36 pixels per unit, x = 10 + 36 X, y = 111 - 36 Z.
  EXPECT_NEAR(picture.ModelFraction(), (36.0 * 36 + 72.0 * 72) / (200 * 150), 0.01);
  EXPECT_FALSE(picture.IsBackground(28, 93));   // first cube
  EXPECT_TRUE(picture.IsBackground(28, 60));    // above it
  EXPECT_TRUE(picture.IsBackground(82, 93));    // the gap at x = 2
  EXPECT_FALSE(picture.IsBackground(154, 50));  // second cube, above the first one's top
  EXPECT_TRUE(picture.IsBackground(195, 75));
}

TEST(Preview, TexturedQuadShowsItsImage) {
  TempDir dir;
  // 8 x 8: red top half, blue bottom half.
  image::Image texture;
  texture.width = texture.height = 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      texture.pixels.insert(texture.pixels.end(),
                            {std::uint8_t(y < 4 ? 255 : 0), 0, std::uint8_t(y < 4 ? 0 : 255)});
    }
  }
  std::string png;
  ASSERT_TRUE(image::EncodeImage(texture, image::Format::kPng, &png));
  fs::create_directories(dir.path() / "Texture");
  WriteFileBytes(dir.path() / "Texture" / "halves.png", png);
  CMaterialRecord material = Material(u"Halves", 0.5f, 0.5f, 0.5f);
  CTextureRecord record;
  record.FileName = u"halves.png";
  // Recorded where the conversion put it, which no longer exists: the scene file's own
  // Texture folder serves.
  record.ImagePath = u"/nonexistent/Texture/halves.png";
  material.Textures.push_back(record);
  testkit::DraftScene scene;
  scene.top.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0}, material)};
  ASSERT_TRUE(WriteScene(dir.path() / "tex.mod", scene));

  ToolResult run =
      RunTool({"preview ", Quoted(dir.path() / "tex.mod"), " --size 100x100 --view front"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  Picture picture(dir.path() / "tex.png");
  // The quad spans 5..95: its image's top half at the top.
  EXPECT_GT(picture.At(50, 25).r, 150);
  EXPECT_LT(picture.At(50, 25).b, 30);
  EXPECT_GT(picture.At(50, 75).b, 150);
  EXPECT_LT(picture.At(50, 75).r, 30);

  run = RunTool({"preview ", Quoted(dir.path() / "tex.mod"), " --size 100x100 --view front ",
                 "--no-textures"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  picture = Picture(dir.path() / "tex.png");
  EXPECT_GT(picture.HueShare({1, 1, 1}), 0.9);  // the material's grey

  fs::remove(dir.path() / "Texture" / "halves.png");
  run = RunTool({"preview ", Quoted(dir.path() / "tex.mod"), " --view front"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find("warning"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not found"), std::string::npos) << run.out;
}

TEST(Preview, SizesAndCommandLine) {
  TempDir dir;
  const fs::path mod = dir.path() / "sample.mod";
  WriteFileBytes(mod, DraftBytes(SampleScene()));
  struct Case {
    std::string args;
    int exit_code;
    int width, height;  // of the picture written, when it succeeds
  };
  const Case cases[] = {
      {"", 0, 1024, 768},          {"--size 321x123", 0, 321, 123},
      {"--size 1x1", 0, 1, 1},     {"--size 0x10", 2, 0, 0},
      {"--size 16385x2", 2, 0, 0}, {"--size 5000x5000", 2, 0, 0},  // more pixels than allowed
      {"--size 100", 2, 0, 0},     {"--view diagonal", 2, 0, 0},
      {"--colour red", 2, 0, 0},
  };
  for (const Case& c : cases) {
    fs::remove(dir.path() / "out.png");
    const ToolResult run =
        RunTool({"preview ", Quoted(mod), " -o ", Quoted(dir.path() / "out.png"), " ", c.args});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.out;
    if (c.exit_code != 0) {
      EXPECT_FALSE(fs::exists(dir.path() / "out.png")) << c.args;
      continue;
    }
    const Picture picture(dir.path() / "out.png");
    EXPECT_EQ(picture.width(), c.width) << c.args;
    EXPECT_EQ(picture.height(), c.height) << c.args;
  }
  EXPECT_EQ(RunTool({"preview"}).exit_code, 2);
  EXPECT_EQ(RunTool({"preview --help"}).exit_code, 0);
}

TEST(Preview, DamagedAndForeignFiles) {
  TempDir dir;
  const std::string bytes = DraftBytes(SampleScene());
  // Cut inside the faces: the header is whole, but the file is damaged: nothing is drawn.
  WriteFileBytes(dir.path() / "cut.mod", bytes.substr(0, bytes.size() * 2 / 3));
  ToolResult run = RunTool({"preview ", Quoted(dir.path() / "cut.mod")});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("damaged: byte "), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "cut.png"));
  // Not a scene file at all.
  WriteFileBytes(dir.path() / "junk.mod", "definitely not a scene file");
  run = RunTool({"preview ", Quoted(dir.path() / "junk.mod")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("tavrin3d: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "junk.png"));
  EXPECT_EQ(RunTool({"preview ", Quoted(dir.path() / "missing.mod")}).exit_code, 1);
}

TEST(Preview, ConvertWritesPreviewIntoTheOutputFolder) {
  TempDir dir;
  const ToolResult run =
      RunTool({"convert", Quoted(fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae"),
               "--preview --temp", Quoted(dir.path())});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const fs::path png = dir.path() / "house.dae" / "preview.png";
  EXPECT_NE(run.out.find("preview: " + png.string()), std::string::npos) << run.out;
  const Picture picture(png);
  ASSERT_TRUE(picture.loaded);
  EXPECT_EQ(picture.width(), 1024);
  EXPECT_EQ(picture.height(), 768);
  EXPECT_GT(picture.ModelFraction(), 0.3);
  EXPECT_LT(picture.ModelFraction(), 0.8);
  // Brick walls and a brown roof: the model is red on the whole.
  double sum[3] = {0, 0, 0};
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.IsBackground(x, y)) continue;
      const Rgb c = picture.At(x, y);
      sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
    }
  }
  EXPECT_GT(sum[0], 1.3 * sum[1]);
  EXPECT_GT(sum[0], 1.3 * sum[2]);
}

TEST(Preview, EverySharedSampleShowsItsModel) {
  const fs::path shared = SharedDir();
  if (shared.empty() || !fs::is_directory(shared / "samples")) GTEST_SKIP() << "no shared samples";
  std::vector<fs::path> models;
  for (const auto& entry : fs::recursive_directory_iterator(shared / "samples")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dae" || ext == ".kmz")) models.push_back(entry.path());
  }
  ASSERT_FALSE(models.empty());
  TempDir dir;
  for (const fs::path& model : models) {
    SCOPED_TRACE(model.string());
    const ToolResult run =
        RunTool({"convert", Quoted(model), "--preview --temp", Quoted(dir.path())});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    // Every texture used: no warning but the one on back sides the default does not show.
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("warning") != std::string::npos) {
        EXPECT_NE(line.find("--back-materials"), std::string::npos) << run.out;
      }
    }
    const Picture picture(dir.path() / model.filename() / "preview.png");
    ASSERT_TRUE(picture.loaded);
    // Framed: the model is there, and the margin is free.
    EXPECT_GT(picture.ModelFraction(), 0.02);
    for (int x = 0; x < picture.width(); x += 8) {
      EXPECT_TRUE(picture.IsBackground(x, 10)) << x;
      EXPECT_TRUE(picture.IsBackground(x, picture.height() - 10)) << x;
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
