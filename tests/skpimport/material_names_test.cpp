// SPDX-License-Identifier: MIT
// Every material of a conversion has a name of its own, and every face shows the image of
// its own material: documents of one archive may use one name for different materials.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "skpimport/material_names.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/clashing_names_kmz.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/scene_walk.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Checks how materials that share a name, or share an image, come out of a conversion. The first
// test calls UniqueMaterialNames directly; the others convert archives or a model built in memory,
// then compare the walked material blocks with the files in the Texture folder and with the
// conversion's notes. Names are made unique per material while files are shared per image, so the
// two have to be followed separately. The report is read after the save it describes.
TEST(MaterialNames, LaterMaterialsOfATakenNameAreNumbered) {
  const struct {
    const char* what;
    std::vector<std::u16string> raw, unique;
  } cases[] = {
      {"distinct", {u"A", u"B"}, {u"A", u"B"}},
      {"three of one name", {u"A", u"A", u"A"}, {u"A", u"A#1", u"A#2"}},
      {"two documents",
       {u"Brick", u"Roof", u"Brick", u"Roof"},
       {u"Brick", u"Roof", u"Brick#1", u"Roof#1"}},
      // A candidate that another material has as its name is skipped...
      {"a material has the first candidate", {u"A", u"A#1", u"A"}, {u"A", u"A#1", u"A#2"}},
      // ... also when only their sanitized names meet ("A 1" is written "A#1").
      {"a candidate meets a name once sanitized", {u"A", u"A", u"A 1"}, {u"A", u"A#2", u"A 1"}},
      // Names that differ but are written alike are two names in the file only once one is
      // numbered.
      {"alike once sanitized", {u"A_b", u"A-b"}, {u"A_b", u"A-b#1"}},
      {"space and hash", {u"A 1", u"A#1"}, {u"A 1", u"A#1#1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result has one name per input, in input order, and keeps the raw spelling: A 1 stays as
    // it is. Names are compared in their written form, though. For A, A, A 1 the candidate A#1 is
    // passed over because A 1 is written that way, so the second A becomes A#2. For A 1, A#1 the
    // second is taken from the start and gets a number of its own, A#1#1.
    EXPECT_EQ(skpimport::UniqueMaterialNames(c.raw), c.unique);
  }
}

TEST(MaterialNames, PlacemarksWithClashingNamesKeepTheirOwnImages) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  // The input archive lives in a directory apart from the one the conversion works with.
  TempDir dir;
  const ClashingNamesKmz kmz = MakeClashingNamesKmz(dir);
  WriteFileBytes(dir.path() / "two.kmz", kmz.archive);
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(dir.U16("two.kmz"), &folder)) << surface::LastError();
  const SceneWalk walk = SceneWalker::Walk(folder + u"/two.kmz.mod");
  ASSERT_TRUE(walk.complete);
  // Four one-sided squares, both sides of each carrying its front material.
  ASSERT_EQ(walk.sides.size(), 8u);
  // The images follow document order: the first document's Brick and Roof keep their names, the
  // second's are numbered. Comparing file contents by material name shows up a material that was
  // given the other document's image.
  const std::map<std::u16string, std::string> expected = {{u"Brick", kmz.images[0]},
                                                          {u"Roof", kmz.images[1]},
                                                          {u"Brick#1", kmz.images[2]},
                                                          {u"Roof#1", kmz.images[3]}};
  std::map<std::u16string, std::u16string> paths;  // by material name
  for (const WalkedSide& side : walk.sides) {
    ASSERT_TRUE(side.has_material);
    ASSERT_EQ(side.material.Textures.size(), 1u);
    const std::u16string& path = side.material.Textures[0].ImagePath;
    ASSERT_TRUE(expected.count(side.material.Name)) << platform::ToUtf8(side.material.Name);
    EXPECT_EQ(ReadFileBytes(platform::ToUtf8(path)), expected.at(side.material.Name))
        << platform::ToUtf8(side.material.Name);
    // Keeps the first path seen for a name; the back side of a square repeats the name of its
    // front.
    paths.emplace(side.material.Name, path);
  }
  // Four names have to lead to four different files, and the folder may hold nothing besides them.
  ASSERT_EQ(paths.size(), 4u);
  std::set<std::u16string> files;
  for (const auto& [name, path] : paths) files.insert(path);
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(std::distance(fs::directory_iterator(platform::ToUtf8(folder + u"/Texture")),
                          fs::directory_iterator()),
            4);

  const skpimport::ConversionStatistics& statistics = surface::LastConversionReport().statistics;
  EXPECT_EQ(statistics.materials, 4u);
  EXPECT_EQ(statistics.textures_exported, 4u);
  // Only the materials that were numbered are noted, in the order they were met, with the name
  // before and after.
  ASSERT_EQ(statistics.notes.renamed_materials.size(), 2u);
  EXPECT_EQ(statistics.notes.renamed_materials[0].from, u"Brick");
  EXPECT_EQ(statistics.notes.renamed_materials[0].to, u"Brick#1");
  EXPECT_EQ(statistics.notes.renamed_materials[1].from, u"Roof");
  EXPECT_EQ(statistics.notes.renamed_materials[1].to, u"Roof#1");
}

// Placemarks A and B, their models at models/A.dae and models/B.dae.
std::string TwoPlacemarksKml() {
  std::string kml = "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Folder>";
  // Each href is relative to doc.kml at the root of the archive.
  for (const char* name : {"A", "B"}) {
    kml += std::string("<Placemark><name>") + name + "</name><Model><Link><href>models/" + name +
           ".dae</href></Link></Model></Placemark>";
  }
  return kml + "</Folder></kml>";
}

TEST(MaterialNames, PlacemarksThatUseOneImageShareItsFile) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  TempDir dir;
  // Both documents lie in models/, so ../images/wood.png leads each of them to the same archive
  // entry.
  WriteFileBytes(dir.path() / "two.kmz",
                 Zip(dir, {{"doc.kml", TwoPlacemarksKml()},
                           {"models/A.dae", TexturedSquareDae("../images/wood.png")},
                           {"models/B.dae", TexturedSquareDae("../images/wood.png")},
                           {"images/wood.png", TinyPng()}}));
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(dir.U16("two.kmz"), &folder)) << surface::LastError();
  const SceneWalk walk = SceneWalker::Walk(folder + u"/two.kmz.mod");
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.sides.size(), 4u);
  // The materials are still two, one from each document, so the second is numbered even though its
  // image is the same.
  const std::u16string names[4] = {u"Wood", u"Wood", u"Wood#1", u"Wood#1"};
  for (std::size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(walk.sides[s].material.Name, names[s]);
    ASSERT_EQ(walk.sides[s].material.Textures.size(), 1u);
    // All four sides point to one file without a number: a shared image must not be taken for a
    // clash of file names.
    EXPECT_EQ(walk.sides[s].material.Textures[0].ImagePath, folder + u"/Texture/wood.png");
  }
  EXPECT_EQ(surface::LastConversionReport().statistics.textures_exported, 1u);
}

TEST(MaterialNames, MissingImagesOfEveryPlacemarkAreReportedUnderTheNamesGiven) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  TempDir dir;
  // Neither a.png nor b.png is put into the archive. The conversion still succeeds, and the
  // missing images appear only in its notes.
  WriteFileBytes(dir.path() / "two.kmz", Zip(dir, {{"doc.kml", TwoPlacemarksKml()},
                                                   {"models/A.dae", TexturedSquareDae("a.png")},
                                                   {"models/B.dae", TexturedSquareDae("b.png")}}));
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(dir.U16("two.kmz"), &folder)) << surface::LastError();
  const skpimport::ModelNotes& notes = surface::LastConversionReport().statistics.notes;
  ASSERT_EQ(notes.textures_not_written.size(), 2u);
  // The note gives the material its final name, Wood#1 for the second, so it can be matched with
  // the scene file. The source stays as the document spells it, a.png without the models/ folder.
  EXPECT_EQ(notes.textures_not_written[0].material, u"Wood");
  EXPECT_EQ(notes.textures_not_written[0].source, "a.png");
  EXPECT_EQ(notes.textures_not_written[1].material, u"Wood#1");
  EXPECT_EQ(notes.textures_not_written[1].source, "b.png");
  for (const skpimport::TextureNotWritten& n : notes.textures_not_written)
    EXPECT_EQ(n.reason, "image missing");
}

TEST(MaterialNames, MaterialsOfOneImageShareItsFile) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  // The loader gives materials that name one image file the same bytes; two copies of
  // equal bytes are two images.
  const model::TextureIndex shared = m.AddTexture(u"untitled/wood.png", FlatPng(9, 9, 9), 2, 2);
  // Copying the texture record gives a second index onto the same image data, so Wood and Wood
  // dark refer to different textures but one image.
  m.model.textures.push_back(m.model.textures[shared.value]);  // the same bytes object
  const model::TextureIndex again{static_cast<std::uint32_t>(m.model.textures.size() - 1)};
  // Equal content in a separate buffer. Its name also ends in wood.png, so it competes for the
  // same file name and is written as wood1.png.
  const model::TextureIndex copy = m.AddTexture(u"other/wood.png", FlatPng(9, 9, 9), 2, 2);
  m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Wood", {}, shared));
  m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Wood dark", {}, again));
  m.AddQuad(ModelMaker::kRoot, m.AddMaterial(u"Wood copy", {}, copy));
  ScopedModel scoped(m.model);
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(u"/models/a.skp", &folder)) << surface::LastError();
  const SceneWalk walk = SceneWalker::Walk(folder + u"/a.skp.mod");
  ASSERT_TRUE(walk.complete);
  ASSERT_EQ(walk.sides.size(), 6u);
  const std::u16string textures = folder + u"/Texture/";
  // One entry per face; both sides of a face share it, hence s / 2 below.
  const std::u16string expected[3] = {textures + u"wood.png", textures + u"wood.png",
                                      textures + u"wood1.png"};
  for (std::size_t s = 0; s < 6; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(walk.sides[s].material.Textures.size(), 1u);
    EXPECT_EQ(walk.sides[s].material.Textures[0].ImagePath, expected[s / 2]);
  }
  // Three materials and three texture records, but two images. Comparing contents instead of the
  // shared data would give 1, and going by texture index would give 3.
  EXPECT_EQ(surface::LastConversionReport().statistics.textures_exported, 2u);
}

}  // namespace
}  // namespace tavrin::testing
