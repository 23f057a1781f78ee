// SPDX-License-Identifier: MIT
// Back materials on request: by default each face's back block repeats its front material;
// with them on (the settings file's BackMaterials, or the tool's option, which wins) the
// back block is the face's own back material, back-only textures are exported, and back
// corners whose texture coordinates differ at a shared vertex get vertex records of their
// own. The report counts the faces whose back differs either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/scene_walk.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Two triangles of the unit square (0 1 2, 0 2 3) bound to `front` (empty: no material
// attribute), and when `back` is given their reversed copies (4 6 5, 4 7 6) over the same
// four positions bound to it; texture coordinates are the positions' x, y.
std::string SquareGeometry(const std::string& id, const std::string& front,
                           const std::string& back) {
  auto triangles = [&](const std::string& symbol, const std::string& p) {
    return "<triangles" + (symbol.empty() ? std::string() : " material=\"" + symbol + "\"") +
           " count=\"2\"><input semantic=\"VERTEX\" source=\"#" + id +
           "-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#" + id +
           "-uv\" offset=\"1\"/><p>" + p + "</p></triangles>";
  };
  std::string primitives = triangles(front, "0 0 1 1 2 2 0 0 2 2 3 3");
  if (!back.empty()) primitives += triangles(back, "4 4 6 6 5 5 4 4 7 7 6 6");
  const std::string uvs = "0 0 1 0 1 1 0 1 0 0 1 0 1 1 0 1";
  return Geometry(id, std::string(kSquare) + " " + kSquare, 8, primitives, uvs, 8);
}

// Five faces, in this order: red front over a textured back only back sides use (back.png);
// red over blue; red on both sides; no front material over blue; red with no back copy.
std::string SidesModel() {
  Dae dae;
  dae.geometries = SquareGeometry("tex-g", "R", "T") + SquareGeometry("blue-g", "R", "B") +
                   SquareGeometry("same-g", "R", "R") + SquareGeometry("bare-g", "", "B") +
                   SquareGeometry("one-g", "R", "");
  const std::string red = Bind("R", "red"), blue = Bind("B", "blue");
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("tex-g", red + Bind("T", "backside")) +
              InstanceGeometry("blue-g", red + blue) + InstanceGeometry("same-g", red) +
              InstanceGeometry("bare-g", blue) + InstanceGeometry("one-g", red) + "</node>";
  dae.materials =
      Material("red", "Red") + Material("blue", "Blue") + Material("backside", "Backside");
  dae.effects = Effect("red", "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>") +
                Effect("blue", "<lambert><diffuse><color>0 0 1 1</color></diffuse></lambert>") +
                TexturedEffect("backside", "back-img");
  dae.images = "<image id=\"back-img\"><init_from>back.png</init_from></image>";
  return dae.Text();
}

// A model file on disk, converted with the back materials as `option` says (empty: as the
// settings file says).
class BackMaterials : public ::testing::Test {
 protected:
  void SetUp() override {
    model_ = dir_.path() / "sides.dae";
    WriteFileBytes(dir_.path() / "back.png", TinyPng());
  }
  SceneWalk Convert(const std::string& dae, std::optional<bool> option) {
    WriteFileBytes(model_, dae);
    surface::ConversionOptions options;
    options.back_materials = option;
    std::u16string folder;
    EXPECT_TRUE(ConvertModel(platform::PathFromNative(model_.string()), options, &folder))
        << surface::LastError();
    folder_ = fs::path(platform::PathToNative(folder));
    return SceneWalker::Walk(folder + u"/sides.dae.mod");
  }
  void WriteSettings(const std::string& text) {
    WriteFileBytes(tmp_.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini", text);
  }

  ScopedTmpDir tmp_;
  TempDir dir_;
  fs::path model_, folder_;
};

struct SideCase {
  const char* name;
  bool option;
  // Per face: the back block's material name ("" for none) and whether it is textured.
  const char* backs[5];
  bool back_textured[5];
  bool back_png_written;
  std::size_t textures_not_written;  // the back-only texture's row, when it is not written
};

class BackBlocks : public BackMaterials, public ::testing::WithParamInterface<SideCase> {};

TEST_P(BackBlocks, EachFaceBackAsTheOptionSays) {
  const SideCase& c = GetParam();
  const SceneWalk walk = Convert(SidesModel(), c.option);
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.sides.size(), 10u);
  const char* fronts[5] = {"Red", "Red", "Red", "", "Red"};
  for (int f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    const WalkedSide& front = walk.sides[2 * f];
    const WalkedSide& back = walk.sides[2 * f + 1];
    EXPECT_EQ(front.has_material, fronts[f][0] != '\0');
    if (front.has_material) {
      EXPECT_EQ(platform::ToUtf8(front.material.Name), fronts[f]);
    }
    ASSERT_EQ(back.has_material, c.backs[f][0] != '\0');
    if (!back.has_material) continue;
    EXPECT_EQ(platform::ToUtf8(back.material.Name), c.backs[f]);
    ASSERT_EQ(back.material.Textures.size(), c.back_textured[f] ? 1u : 0u);
    const float blue[4] = {0, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    const float* color = std::string(c.backs[f]) == "Blue" ? blue : red;
    if (!c.back_textured[f]) {
      for (int k = 0; k < 4; ++k) EXPECT_EQ(back.material.Color[k], color[k]) << k;
    }
    EXPECT_EQ(back.material.Opacity, 1.0f);
    if (c.back_textured[f]) {
      EXPECT_EQ(back.material.Textures[0].FileName, u"back.png");
      EXPECT_EQ(platform::ToUtf8(back.material.Textures[0].ImagePath),
                (folder_ / "Texture" / "back.png").string());
      EXPECT_EQ(back.material.Textures[0].Width, 4.0f);
      EXPECT_EQ(back.material.Textures[0].Height, 2.0f);
    }
  }
  EXPECT_EQ(fs::exists(folder_ / "Texture" / "back.png"), c.back_png_written);

  // Faces 1, 2 and 4 look other on their back (a texture, a colour, a back painted on a face
  // without front material); face 3 has one material, face 5 no back side.
  const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
  EXPECT_EQ(s.back_materials, c.option);
  EXPECT_EQ(s.faces_with_different_back, 3u);
  std::size_t naming = 0;
  for (const std::string& w : s.notes.warnings) naming += w.find("--back-materials") != w.npos;
  EXPECT_EQ(naming, c.option ? 0u : 1u);
  if (!c.option) {
    EXPECT_TRUE(s.notes.warnings.back().starts_with("3 faces have a back side"))
        << s.notes.warnings.back();
    EXPECT_NE(s.notes.warnings.back().find("BackMaterials=1"), std::string::npos);
  }
  EXPECT_EQ(s.notes.textures_not_written.size(), c.textures_not_written);
  std::size_t exported_back = 0;
  for (const skpimport::TextureExport& e : s.texture_exports)
    exported_back += e.material == u"Backside";
  EXPECT_EQ(exported_back, c.back_png_written ? 1u : 0u);
  EXPECT_EQ(s.notes.back_only_materials.count(u"Backside"), c.option ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackBlocks,
                         ::testing::Values(SideCase{"Off",
                                                    false,
                                                    {"Red", "Red", "Red", "", "Red"},
                                                    {false, false, false, false, false},
                                                    false,
                                                    1},
                                           SideCase{"On",
                                                    true,
                                                    {"Backside", "Blue", "Red", "Blue", ""},
                                                    {true, false, false, false, false},
                                                    true,
                                                    0}),
                         [](const auto& test) { return std::string(test.param.name); });

// The bytes of face 2's blocks with back materials on: Red in front, Blue behind.
TEST_F(BackMaterials, BackBlockBytesAreTheBackMaterials) {
  const SceneWalk walk = Convert(SidesModel(), true);
  ASSERT_TRUE(walk.complete);
  const std::string mod = ReadFileBytes(folder_ / "sides.dae.mod");
  const std::int64_t red = walk.sides[2].material.MaterialId;
  const std::int64_t blue = walk.sides[3].material.MaterialId;
  EXPECT_NE(red, blue);
  Bytes blocks;
  blocks.U8(1).I64(red).Str(u"Red").F32(1).F32(0).F32(0).F32(1).U8(0).F32(1);
  blocks.U8(1).I64(blue).Str(u"Blue").F32(0).F32(0).F32(1).F32(1).U8(0).F32(1);
  EXPECT_NE(mod.find(blocks.str()), std::string::npos);
  // Face 5 has no back side: its back block is the single byte of a side without material.
  Bytes single;
  single.U8(1).I64(red).Str(u"Red").F32(1).F32(0).F32(0).F32(1).U8(0).F32(1).U8(0).U32(4);
  EXPECT_NE(mod.find(single.str()), std::string::npos);
}

// The settings file decides unless the option is given; the conversion never writes it.
struct SourceCase {
  const char* name;
  const char* conversion_section;  // appended to the settings file; "" for none
  std::optional<bool> option;
  bool on;
};

class BackMaterialsSource : public BackMaterials,
                            public ::testing::WithParamInterface<SourceCase> {};

TEST_P(BackMaterialsSource, OptionWinsOverTheSettingsFile) {
  const SourceCase& c = GetParam();
  // Every texture key present, so that the conversion has nothing to add to the file.
  const std::string settings = std::string("; the host's settings\n[TextPerfectParam]\nMode=4\n") +
                               "MaxPiex=1024\nScale=0.5\n" + c.conversion_section;
  WriteSettings(settings);
  const SceneWalk walk = Convert(SidesModel(), c.option);
  ASSERT_TRUE(walk.complete);
  EXPECT_EQ(surface::LastConversionReport().statistics.back_materials, c.on);
  EXPECT_EQ(platform::ToUtf8(walk.sides[3].material.Name), c.on ? "Blue" : "Red");
  EXPECT_EQ(ReadFileBytes(tmp_.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini"), settings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackMaterialsSource,
    ::testing::Values(
        SourceCase{"Default", "", std::nullopt, false},
        SourceCase{"FileOn", "[Conversion]\nBackMaterials=1\n", std::nullopt, true},
        SourceCase{"FileOff", "[Conversion]\nBackMaterials=0\n", std::nullopt, false},
        SourceCase{"OptionOverFileOff", "[Conversion]\nBackMaterials=0\n", true, true},
        SourceCase{"OptionOffOverFileOn", "[Conversion]\nBackMaterials=1\n", false, false},
        SourceCase{"OtherSectionIgnored", "[Other]\nBackMaterials=1\n", std::nullopt, false}),
    [](const auto& test) { return std::string(test.param.name); });

// One face, the unit square in front (0 1 2, 0 2 3) with coordinates x, y, and its back
// copy `back` (vertices 4 to 7 over the same corners, then "vertex normal uv" per corner)
// over the coordinates (10 + x, y) at uv 4 to 7 and the two of `more_uvs` at uv 8 and 9.
std::string SplitBackModel(const std::string& back, const std::string& more_uvs) {
  Dae dae;
  const std::string normals =
      "<source id=\"g-n\"><float_array id=\"g-na\" count=\"6\">0 0 1 0 0 -1</float_array>"
      "<technique_common><accessor source=\"#g-na\" count=\"2\" stride=\"3\"/>"
      "</technique_common></source>";
  auto triangles = [](const std::string& symbol, const std::string& p) {
    return "<triangles material=\"" + symbol +
           "\" count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input "
           "semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><input semantic=\"TEXCOORD\" "
           "source=\"#g-uv\" offset=\"2\"/><p>" +
           p + "</p></triangles>";
  };
  dae.geometries =
      Geometry("g", std::string(kSquare) + " " + kSquare, 8,
               triangles("R", "0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 3") + triangles("B", back),
               "0 0 1 0 1 1 0 1 10 0 11 0 11 1 10 1 " + more_uvs, 10);
  dae.geometries.insert(dae.geometries.find("<vertices"), normals);
  dae.scene = "<node name=\"SketchUp\">" +
              InstanceGeometry("g", Bind("R", "red") + Bind("B", "blue")) + "</node>";
  dae.materials = Material("red", "Red") + Material("blue", "Blue");
  dae.effects = Effect("red", "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>") +
                Effect("blue", "<lambert><diffuse><color>0 0 1 1</color></diffuse></lambert>");
  return dae.Text();
}

// The back copy shares the front's diagonal (4 6 5, 4 7 6), its second triangle with (20, 0)
// and (21, 1) at (0, 0) and (1, 1); or it has the other one (4 7 5, 5 7 6), its second
// triangle with (21, 0) and (20, 1) at (1, 0) and (0, 1).
const char* kSameDiagonal = "4 1 4 6 1 6 5 1 5 4 1 8 7 1 7 6 1 9";
const char* kOtherDiagonal = "4 1 4 7 1 7 5 1 5 5 1 8 7 1 9 6 1 6";

struct SplitCase {
  const char* name;
  const char* back_copy;
  const char* more_uvs;
  bool option;
  // Vertex records as (x, y, back s, back t); every normal is +z, every front (s, t) = (x, y).
  std::vector<std::array<double, 4>> vertices;
  std::vector<std::uint32_t> front, back;  // the triangle records' triples
};

class BackCorners : public BackMaterials, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(BackCorners, EachBackTriangleKeepsItsOwnCoordinates) {
  const SplitCase& c = GetParam();
  const SceneWalk walk = Convert(SplitBackModel(c.back_copy, c.more_uvs), c.option);
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.meshes.size(), 1u);
  const WalkedMesh& mesh = walk.meshes[0];
  ASSERT_EQ(mesh.vertices.size(), c.vertices.size());
  for (std::size_t v = 0; v < c.vertices.size(); ++v) {
    SCOPED_TRACE(v);
    const fileio::VertexRecord& r = mesh.vertices[v];
    EXPECT_EQ(r.x, c.vertices[v][0]);
    EXPECT_EQ(r.y, c.vertices[v][1]);
    EXPECT_EQ(r.z, 0.0);
    EXPECT_EQ(r.front_u, r.x);
    EXPECT_EQ(r.front_v, -r.y);
    EXPECT_EQ(r.back_u, c.vertices[v][2]);
    EXPECT_EQ(r.back_v, -c.vertices[v][3]);
    EXPECT_EQ(r.nz, 1.0);
  }
  ASSERT_EQ(mesh.triangles.size() * 3, c.front.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(mesh.triangles[t].front[k], c.front[3 * t + k]) << t << " " << k;
      EXPECT_EQ(mesh.triangles[t].back[k], c.back[3 * t + k]) << t << " " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackCorners,
    ::testing::Values(
        // As before: a vertex per distinct corner, the same triples on both sides.
        SplitCase{"Off",
                  kSameDiagonal,
                  "20 0 21 1",
                  false,
                  {{0, 0, 10, 0},
                   {1, 0, 11, 0},
                   {1, 1, 11, 1},
                   {0, 0, 20, 0},
                   {1, 1, 21, 1},
                   {0, 1, 10, 1}},
                  {0, 1, 2, 3, 4, 5},
                  {0, 1, 2, 3, 4, 5}},
        // The front's four vertices, then the second back triangle's own two corners.
        SplitCase{"On",
                  kSameDiagonal,
                  "20 0 21 1",
                  true,
                  {{0, 0, 10, 0},
                   {1, 0, 11, 0},
                   {1, 1, 11, 1},
                   {0, 1, 10, 1},
                   {0, 0, 20, 0},
                   {1, 1, 21, 1}},
                  {0, 1, 2, 0, 2, 3},
                  {0, 1, 2, 4, 5, 3}},
        // The back's own triangles cannot be the front's: as before, one back coordinate
        // per corner, the last back triangle's where they disagree.
        SplitCase{"OtherDiagonalOff",
                  kOtherDiagonal,
                  "21 0 20 1",
                  false,
                  {{0, 0, 10, 0}, {1, 0, 21, 0}, {1, 1, 11, 1}, {0, 1, 20, 1}},
                  {0, 1, 2, 0, 2, 3},
                  {0, 1, 2, 0, 2, 3}},
        // The back's own triangles (0, 1, 3) and (1, 2, 3) in the front's winding, the first
        // with corners of its own at (1, 0) and (0, 1).
        SplitCase{"OtherDiagonalOn",
                  kOtherDiagonal,
                  "21 0 20 1",
                  true,
                  {{0, 0, 10, 0},
                   {1, 0, 21, 0},
                   {1, 1, 11, 1},
                   {0, 1, 20, 1},
                   {1, 0, 11, 0},
                   {0, 1, 10, 1}},
                  {0, 1, 2, 0, 2, 3},
                  {0, 4, 5, 1, 2, 3}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrin::testing
