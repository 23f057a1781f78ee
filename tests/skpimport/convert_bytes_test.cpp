// SPDX-License-Identifier: MIT
// Whole conversions of models made in memory, checked byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Tavrin3DFileSketchup/convert.h"
#include "image/image.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/flat_image.h"
#include "tests/support/scene_walk.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Builds small models in memory, converts them with SaveSKPToMod and compares the scene file and
// the Texture folder with values worked out by hand. Convert does the shared part, and the tests
// assert its ok flag before they read the bytes it returns. Simple models are compared whole,
// against a buffer that Header starts and the test completes; others are read back with
// SceneWalker. The ScopedTmpDir and CountingGuids must exist before the conversion, because the
// expected folders and names rest on them. LastConversionReport is read after the Convert whose
// figures are wanted.
struct Converted {
  bool ok = false;
  std::u16string folder;
  std::string mod;  // the scene file's bytes
  fs::path folder_path;
};

// Converts `model` as if it were the file /models/<file_name>.
Converted Convert(const model::Model& model, const ScopedTmpDir&,
                  const std::string& file_name = "a.skp") {
  // Has to stay in scope until the save returns, as the /models path only stands in for a file.
  // The unnamed directory parameter is not read; it makes every caller own a ScopedTmpDir before
  // it can convert.
  ScopedModel scoped(model);
  Converted c;
  c.ok = SaveSKPToMod(platform::FromUtf8Lenient("/models/" + file_name), &c.folder);
  c.folder_path = platform::ToUtf8(c.folder);
  // The scene file keeps the whole input name and adds .mod, so a.skp ends up as a.skp/a.skp.mod.
  c.mod = ReadFileBytes(c.folder_path / (file_name + ".mod"));
  return c;
}

Bytes Header(const std::u16string& file_name, std::uint32_t nodes, double bx = 0, double by = 0,
             double bz = 0) {
  // Two 32-bit values come first, so the base point starts at byte 8 and the node count at byte
  // 32. The model name uses up the first GUID, which is why node names start at the second.
  // Callers pass file_name as the scene file spells it, a@skp for a.skp. The identity matrix
  // closes the header because a node's matrix stands before its name, and the root's name is what
  // each test appends next.
  Bytes b;
  b.U32(102).U32(20140314).F64(bx).F64(by).F64(bz).U32(nodes);
  b.Str(u"CustomModel_" + GuidText(1) + u"_" + file_name).Matrix(platform::Matrix3d::Identity());
  return b;
}

std::string JpegBytes(std::uint32_t w, std::uint32_t h) {
  return FlatImageBytes(w, h, image::Format::kJpeg, 128);
}

TEST(ConvertBytes, EmptyModelIs384Bytes) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  const Converted c = Convert(ModelMaker().model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  EXPECT_EQ(c.folder, tmp.U16("a.skp"));
  // The root is the only node: its name, then its face, group and instance counts, all zero. With
  // no vertex to measure, the base point stays at the origin.
  Bytes expected = Header(u"a@skp", 1);
  expected.Str(u"Ent" + GuidText(2)).U32(0).U32(0).U32(0);
  // Checks the hand-built bytes before the converter's, so a wrong expectation shows up as such.
  ASSERT_EQ(expected.size(), 384u);
  EXPECT_TRUE(SameBytes(c.mod, expected.str()));
  EXPECT_TRUE(fs::is_directory(c.folder_path / "Texture"));
  EXPECT_TRUE(fs::is_regular_file(c.folder_path / "a.skp.pre"));
}

TEST(ConvertBytes, MaterialBlockAndQuadMesh) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  const auto red = m.AddMaterial(u"Red Brick_2", {255, 128, 0, 255});
  const auto face = m.AddQuad(ModelMaker::kRoot, red);
  // Changes the front coordinates of one vertex only. Its q of 2 is not divided out: the file
  // holds 0.25 and -0.5, not 0.125 and -0.25. The back coordinates of that vertex still follow its
  // corner.
  m.model.faces[face.value].vertices[1].front_stq = {0.25, 0.5, 2};
  // A back material of its own changes nothing: both blocks describe the front material.
  m.model.faces[face.value].back_material = m.AddMaterial(u"Other", {1, 2, 3, 4});
  m.AddQuad(ModelMaker::kRoot);  // no material: two single 00 bytes
  const Converted c = Convert(m.model, tmp, "my house.skp");
  ASSERT_TRUE(c.ok) << surface::LastError();

  // Both quads cover the unit square, so the base point is the centre 0.5, 0.5 at the lowest z, 0.
  Bytes expected = Header(u"my#house@skp", 1, 0.5, 0.5, 0);
  expected.Str(u"Ent" + GuidText(2)).U32(2);
  // The material id is the API's handle: take it from the file, then check the rest.
  const std::size_t id_offset = expected.size() + 1;
  // The one byte skipped by id_offset is the flag that says a material follows. The check keeps
  // the 8-byte copy below inside the string.
  ASSERT_GT(c.mod.size(), id_offset + 8);
  std::int64_t id = 0;
  std::memcpy(&id, c.mod.data() + id_offset, 8);
  EXPECT_NE(id, 0);
  // Channels are divided by 255 as doubles and then rounded to float. The byte comparison needs
  // this same rounding, since a last-bit difference would fail it.
  const float green = static_cast<float>(128 / 255.0);
  EXPECT_NEAR(green, 0.501960813999176, 1e-15);
  // The front block and the back block are identical, id included. In names a space becomes # and
  // an underscore becomes -, so Red Brick_2 is written Red#Brick-2.
  for (int side = 0; side < 2; ++side) {
    expected.U8(1).I64(id).Str(u"Red#Brick-2").F32(1.0f).F32(green).F32(0.0f).F32(1.0f);
    expected.U8(0).F32(1.0f);
  }
  auto quad = [&](bool first) {
    expected.U32(4).U32(2);
    const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
      const double s = corner[v][0], t = corner[v][1];
      expected.F64(s).F64(t).F64(0);
      if (first && v == 1)
        expected.F64(0.25).F64(-0.5);
      else
        expected.F64(s).F64(-t);
      // The back pair negates both s and t, while the front pair negates only t. For a zero
      // coordinate this gives negative zero, whose sign bit differs from plain zero, so the
      // converter has to negate as well and not skip zeros. Position, two pairs and normal make
      // ten doubles, 80 bytes a vertex.
      expected.F64(-s).F64(-t).F64(0).F64(0).F64(1);
    }
    // Each triangle's indices are written twice in a row, so twelve indices follow a triangle
    // count of 2.
    for (std::uint32_t tri : {0u, 1u, 2u, 0u, 1u, 2u, 0u, 2u, 3u, 0u, 2u, 3u}) expected.U32(tri);
  };
  quad(true);
  expected.U8(0).U8(0);
  quad(false);
  // After the last face come the root's group and instance counts.
  expected.U32(0).U32(0);
  EXPECT_TRUE(SameBytes(c.mod, expected.str()));

  const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
  EXPECT_EQ(s.faces, 2u);
  // Two per quad: the repeated indices in the file are not counted again.
  EXPECT_EQ(s.triangles, 4u);
  EXPECT_EQ(s.materials, 1u);  // "Other" is never met
  EXPECT_EQ(s.textures_exported, 0u);
}

TEST(ConvertBytes, SkippedInstancesWriteOnlyTheirFlag) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  // Only the exact names Rodeo#7 and Derrick are skipped. The other three differ by case, by an
  // added character or by a missing ending, and are written in full.
  for (const char16_t* name : {u"Rodeo#7", u"Derrick", u"rodeo#7", u"Derrick1", u"Rode"}) {
    model::EntitiesIndex entities;
    m.AddInstance(ModelMaker::kRoot, m.AddDefinition(name, &entities));
  }
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  // The root and the three instances that are written make four nodes; skipped ones do not count
  // here.
  Bytes expected = Header(u"a@skp", 4);
  // The instance count is still 5, because each skipped instance leaves its flag byte of 1 in the
  // list. A reader has to consume that flag before it expects a matrix.
  expected.Str(u"Ent" + GuidText(2)).U32(0).U32(0).U32(5).U8(1).U8(1);
  // The GUIDs run on from 3 without a gap, so a skipped instance must not draw one.
  for (std::uint32_t g = 3; g <= 5; ++g) {
    expected.U8(0).U8(1).Matrix(platform::Matrix3d::Identity());
    expected.Str(u"SKPSUComponent_" + GuidText(g)).U32(0).U32(0).U32(0);
  }
  EXPECT_TRUE(SameBytes(c.mod, expected.str()));
}

TEST(ConvertBytes, GroupNamesAndTransformsInColumnOrder) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  // Sixteen different values, so that any swapped pair of elements shows in the bytes.
  const model::Transform t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  m.AddGroup(ModelMaker::kRoot, u"Wall", t);
  m.AddGroup(ModelMaker::kRoot, u"");
  m.AddGroup(ModelMaker::kRoot, u"");
  m.AddGroup(ModelMaker::kRoot, u"a_b.c d");
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  Bytes expected = Header(u"a@skp", 5);
  expected.Str(u"Ent" + GuidText(2)).U32(0).U32(4);
  // Elements 0, 4, 8 and 12 of the transform come first, then 1, 5, 9 and 13, and so on.
  for (double v : {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}) expected.F64(v);
  expected.Str(u"Wall").U32(0).U32(0).U32(0);
  // An empty name is replaced by Group and a number that counts unnamed groups only: Wall comes
  // first, yet the next group is Group1. A given name is rewritten character by character, with a
  // dot becoming @. Groups draw no GUID.
  for (const char16_t* name : {u"Group1", u"Group2", u"a-b@c#d"}) {
    expected.Matrix(platform::Matrix3d::Identity()).Str(name).U32(0).U32(0).U32(0);
  }
  // The root's instance count comes after the whole bodies of its groups.
  expected.U32(0);
  EXPECT_TRUE(SameBytes(c.mod, expected.str()));
}

TEST(ConvertBytes, TwoInstancesOfOneDefinitionGiveTwoEqualSubtrees) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  model::EntitiesIndex inner;
  const auto window = m.AddDefinition(u"Window", &inner);
  m.AddQuad(inner, m.AddMaterial(u"Glass", {200, 220, 255, 128}));
  m.AddGroup(inner, u"Frame");
  m.AddInstance(ModelMaker::kRoot, window, Translation(10, 0, 0));
  m.AddInstance(ModelMaker::kRoot, window, Translation(50, 0, 0));
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  const SceneWalk walk =
      SceneWalker::Walk(platform::FromUtf8Lenient((c.folder_path / "a.skp.mod").string()));
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.nodes.size(), 5u);  // Ent, instance, Frame, instance, Frame
  EXPECT_EQ(walk.header.node_count, 5u);
  const WalkedNode& a = walk.nodes[1];
  const WalkedNode& b = walk.nodes[3];
  // The second instance gets the very next GUID, although the Frame group was written in between.
  EXPECT_EQ(a.name, u"SKPSUComponent_" + GuidText(3));
  EXPECT_EQ(b.name, u"SKPSUComponent_" + GuidText(4));
  // Starts after the name because the matrix and the name are what differ between the two
  // placements; everything below them must match.
  EXPECT_TRUE(SameBytes(c.mod.substr(a.after_name, a.end - a.after_name),
                        c.mod.substr(b.after_name, b.end - b.after_name)));
  EXPECT_EQ(walk.nodes[2].name, u"Frame");
}

TEST(ConvertBytes, ModelBoxThroughNestedTransforms) {
  // A vertex at (10, 0, 0) in a definition placed by (100, 0, 0), inside a collection
  // rotated by 90 degrees about z: the box receives (0, 110, 0). The inner placement is
  // an instance in one case, a group in the other.
  for (bool inner_is_group : {false, true}) {
    ScopedTmpDir tmp;
    CountingGuids guids;
    ModelMaker m;
    model::EntitiesIndex outer_entities;
    const auto outer = m.AddDefinition(u"Outer", &outer_entities);
    model::EntitiesIndex leaf;
    if (inner_is_group) {
      leaf = m.AddGroup(outer_entities, u"Inner", Translation(100, 0, 0));
    } else {
      m.AddInstance(outer_entities, m.AddDefinition(u"Inner", &leaf), Translation(100, 0, 0));
    }
    model::Face f;
    // The three points become (110, 0, 0), (112, 0, 0) and (110, 0, 1) after the inner placement,
    // then (0, 110, 0), (0, 112, 0) and (0, 110, 1) after the rotation. Applying the two in the
    // other order would give x = 100 and y = 10 for the first.
    for (const model::Vec3& p : {model::Vec3{10, 0, 0}, {12, 0, 0}, {10, 0, 1}}) {
      model::FaceVertex v;
      v.position = p;
      v.normal = {0, -1, 0};
      f.vertices.push_back(v);
    }
    f.triangles = {0, 1, 2};
    m.AddFace(leaf, std::move(f));
    m.AddInstance(ModelMaker::kRoot, outer, RotationZ90());
    const Converted c = Convert(m.model, tmp);
    ASSERT_TRUE(c.ok) << surface::LastError();

    const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
    ASSERT_TRUE(s.has_box);
    EXPECT_EQ(s.box_min[0], 0);
    EXPECT_EQ(s.box_min[1], 110);
    EXPECT_EQ(s.box_min[2], 0);
    EXPECT_EQ(s.box_max[1], 112);
    EXPECT_EQ(s.box_max[2], 1);
    // Base point: centre in x and y, lowest z.
    double base[3];
    // Skips the two leading 32-bit values of the header. The y centre is (110 + 112) / 2 = 111.
    std::memcpy(base, c.mod.data() + 8, sizeof base);
    EXPECT_EQ(base[0], 0);
    EXPECT_EQ(base[1], 111);
    EXPECT_EQ(base[2], 0);
    // The vertex record keeps the definition's own coordinates.
    const SceneWalk walk =
        SceneWalker::Walk(platform::FromUtf8Lenient((c.folder_path / "a.skp.mod").string()));
    ASSERT_TRUE(walk.complete);
    EXPECT_EQ(walk.box_min[1], 110);  // the walk composes the same transforms
    // After the face: the leaf's two empty counts, and for the group case the outer
    // definition's instance count.
    const std::size_t trailing = inner_is_group ? 12 : 8;
    // Counts back from the end of the file: the trailing counts, 24 bytes for one triangle's three
    // indices written twice, then three vertex records of 80 bytes.
    const std::size_t first_vertex = c.mod.size() - trailing - 24 - 3 * 80;
    double x = 0;
    std::memcpy(&x, c.mod.data() + first_vertex, 8);
    EXPECT_EQ(x, 10);
  }
}

TEST(ConvertBytes, TextureRenumberingAndTheBackBlockName) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  const std::string jpeg = JpegBytes(8, 4);
  std::vector<model::MaterialIndex> materials;
  for (const char16_t* name : {u"Brick A", u"Brick_B", u"Brick.C"}) {
    // Each pass adds a texture of its own, so three images compete for the file name brick.jpg.
    materials.push_back(m.AddMaterial(name, {}, m.AddTexture(u"brick.jpg", jpeg, 8, 4)));
  }
  for (auto mat : materials) m.AddQuad(ModelMaker::kRoot, mat);
  m.AddQuad(ModelMaker::kRoot, materials[1]);  // a later face of a renumbered material
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();

  const fs::path textures = c.folder_path / "Texture";
  // A number is appended to the last name tried, not to the original: brick and brick1 are taken,
  // so the third becomes brick12. Images this small are written with their bytes unchanged.
  for (const char* name : {"brick.jpg", "brick1.jpg", "brick12.jpg"}) {
    EXPECT_EQ(ReadFileBytes(textures / name), jpeg) << name;
  }
  const SceneWalk walk =
      SceneWalker::Walk(platform::FromUtf8Lenient((c.folder_path / "a.skp.mod").string()));
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.sides.size(), 8u);
  const std::u16string folder = tmp.U16("a.skp/Texture");
  // Two entries per face, front then back. Only the front block of the face that exported a
  // renumbered image carries the new FileName; its back block and later faces say brick.jpg again.
  // ImagePath names the real file in all of them, so it is the one to follow.
  const struct {
    std::u16string file, path;
  } expected[] = {
      {u"brick.jpg", folder + u"/brick.jpg"},     {u"brick.jpg", folder + u"/brick.jpg"},
      {u"brick1.jpg", folder + u"/brick1.jpg"},   {u"brick.jpg", folder + u"/brick1.jpg"},
      {u"brick12.jpg", folder + u"/brick12.jpg"}, {u"brick.jpg", folder + u"/brick12.jpg"},
      {u"brick.jpg", folder + u"/brick1.jpg"},    {u"brick.jpg", folder + u"/brick1.jpg"},
  };
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const CMaterialRecord& r = walk.sides[i].material;
    ASSERT_EQ(r.Textures.size(), 1u);
    EXPECT_EQ(r.Textures[0].FileName, expected[i].file);
    EXPECT_EQ(r.Textures[0].ImagePath, expected[i].path);
    EXPECT_EQ(r.Textures[0].Width, 8.0f);
    EXPECT_EQ(r.Textures[0].Height, 4.0f);
    EXPECT_EQ(r.Textures[0].ScaleS, 0.5f);
    EXPECT_EQ(r.Textures[0].ScaleT, 0.25f);
  }
  EXPECT_EQ(walk.sides[2].material.Name, u"Brick-B");
  EXPECT_EQ(walk.sides[4].material.Name, u"Brick@C");
  // The fourth face reuses a material already met and exports nothing.
  EXPECT_EQ(surface::LastConversionReport().statistics.textures_exported, 3u);
}

TEST(ConvertBytes, TextureNameFromTheModelStaysInsideTheTextureFolder) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  const std::string jpeg = JpegBytes(4, 4);
  // The name mixes both kinds of separator; only its last part, escape.jpg, is kept.
  m.AddQuad(ModelMaker::kRoot,
            m.AddMaterial(u"Evil", {}, m.AddTexture(u"..\\../../escape.jpg", jpeg, 4, 4)));
  // A name of two dots leaves no file name to use, so the image is written as texture, without an
  // extension.
  m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Dots", {}, m.AddTexture(u"..", jpeg, 4, 4)));
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  EXPECT_EQ(ReadFileBytes(c.folder_path / "Texture" / "escape.jpg"), jpeg);
  EXPECT_TRUE(fs::exists(c.folder_path / "Texture" / "texture"));
  // One step up from Texture is the conversion's folder and two steps up is the temporary
  // directory; neither may receive the image.
  EXPECT_FALSE(fs::exists(tmp.path() / "escape.jpg"));
  EXPECT_FALSE(fs::exists(c.folder_path / "escape.jpg"));
}

TEST(ConvertBytes, OpacityOnlyWhenTheMaterialUsesIt) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  const auto unused = m.AddMaterial(u"Unused");
  m.model.materials[unused.value].opacity = 0.25;
  const auto used = m.AddMaterial(u"Used");
  m.model.materials[used.value].opacity = 0.25;
  m.model.materials[used.value].use_opacity = true;
  m.AddQuad(ModelMaker::kRoot, unused);
  m.AddQuad(ModelMaker::kRoot, used);
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();
  const SceneWalk walk =
      SceneWalker::Walk(platform::FromUtf8Lenient((c.folder_path / "a.skp.mod").string()));
  ASSERT_EQ(walk.sides.size(), 4u);
  // Both sides of the first face ignore the stored 0.25 because use_opacity was left unset.
  EXPECT_EQ(walk.sides[0].material.Opacity, 1.0f);
  EXPECT_EQ(walk.sides[1].material.Opacity, 1.0f);
  EXPECT_EQ(walk.sides[2].material.Opacity, 0.25f);
  EXPECT_EQ(walk.sides[3].material.Opacity, 0.25f);
}

TEST(ConvertBytes, FirstExportIsReducedBlocksKeepTheReportedSize) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  image::Image big;
  big.width = big.height = 2048;
  big.pixels.assign(std::size_t{2048} * 2048 * 3, 90);
  std::string png;
  ASSERT_TRUE(image::EncodeImage(big, image::Format::kPng, &png));
  const auto mat = m.AddMaterial(u"Big", {}, m.AddTexture(u"big.png", png, 2048, 2048));
  for (int i = 0; i < 3; ++i) m.AddQuad(ModelMaker::kRoot, mat, {double(i), 0, 0});
  const Converted c = Convert(m.model, tmp);
  ASSERT_TRUE(c.ok) << surface::LastError();

  // Default settings (mode 4, 1024, 0.5): 2048 -> 1024 -> 512, written as JPEG data under
  // the exported name; the settings were written back into the host's sys folder.
  const std::string bytes = ReadFileBytes(c.folder_path / "Texture" / "big.png");
  // The format is read from the bytes, as the name still ends in .png.
  image::ImageInfo info;
  ASSERT_TRUE(image::ReadImageInfo(bytes.data(), bytes.size(), &info));
  EXPECT_EQ(info.format, image::Format::kJpeg);
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 512u);
  const std::string ini =
      ReadFileBytes(tmp.settings_dir() / "sys" / "Tavrin3DFileSketchup.dll.ini");
  EXPECT_NE(ini.find("TextPerfectParam"), std::string::npos);

  const SceneWalk walk =
      SceneWalker::Walk(platform::FromUtf8Lenient((c.folder_path / "a.skp.mod").string()));
  ASSERT_EQ(walk.sides.size(), 6u);
  // The blocks describe the texture as the model gives it, 2048 wide, and not the 512 pixel file
  // on disk.
  for (const WalkedSide& side : walk.sides) {
    ASSERT_EQ(side.material.Textures.size(), 1u);
    EXPECT_EQ(side.material.Textures[0].Width, 2048.0f);
    EXPECT_EQ(side.material.Textures[0].FileName, u"big.png");
  }
  EXPECT_EQ(surface::LastConversionReport().statistics.textures_exported, 1u);
  // Three faces share the material, and the folder still holds a single file.
  EXPECT_EQ(std::distance(fs::directory_iterator(c.folder_path / "Texture"), {}), 1);
}

}  // namespace
}  // namespace tavrin::testing
