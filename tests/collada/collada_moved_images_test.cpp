// SPDX-License-Identifier: MIT
// Images whose paths no longer lead to them (a model saved under another name keeps the
// image paths of its first name): a file of that name is taken from the model's own
// folder tree, or from the archive, only when it is the one file of that name, never
// through a link, and a warning names the file taken or the path that stays missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collada/loader.h"
#include "platform/thread/parallel.h"
#include "tests/support/clashing_names_kmz.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// One file of a case: bytes at `path`, or a link at `path` to `link_to` (below the top).
struct File {
  const char* path;
  // Null for a regular file. When set, `image` is ignored, since a link has no bytes of its own.
  // The target is joined to the top folder, not to the folder the link lies in.
  const char* link_to = nullptr;
  // False marks a decoy: in the exact-name case old/X.png holds other bytes, so taking it would
  // fail the byte comparison as well as the warning.
  bool image = true;  // a PNG, else bytes that no codec reads
};

// The load must leave exactly one warning, and each part must occur somewhere in it, in any order.
// The size check is fatal so that warnings[0] is not read from an empty list; it ends only this
// helper, and the calling test goes on.
void ExpectWarnings(const model::Model& model, const std::vector<const char*>& parts) {
  ASSERT_EQ(model.warnings.size(), 1u);
  for (const char* part : parts)
    EXPECT_NE(model.warnings[0].find(part), std::string::npos) << model.warnings[0];
}

// Each case builds a small tree, loads the model from it and compares texture and warning. No case
// creates the file that init_from names, so a texture can come only from the search by name. That
// search starts at the folder of the .dae: with house/sub/model.dae, a file in house/untitled is
// out of reach.
TEST(MovedImages, FolderTreeOfTheModel) {
  const struct {
    const char* what;
    const char* dae;  // below the top folder
    // Passed on as written, with backslashes and escapes left for the loader; the warning shows
    // the decoded path, my%20x.png as 'my x.png'.
    std::string init_from;
    std::vector<File> files;
    bool textured;
    std::vector<const char*> warning;  // parts of the one warning
  } cases[] = {
      {"sibling folder",
       "house/model.dae",
       "../images/x.png",
       {{"house/untitled/x.png"}},
       true,
       {"image '../images/x.png' not found there; took 'untitled/x.png'"}},
      {"backslashes",
       "house/model.dae",
       "..\\images\\x.png",
       {{"house/untitled/x.png"}},
       true,
       {"took 'untitled/x.png'"}},
      {"percent escapes",
       "house/model.dae",
       "../images/my%20x.png",
       {{"house/untitled/my x.png"}},
       true,
       {"image '../images/my x.png' not found there; took 'untitled/my x.png'"}},
      {"deeper in the tree",
       "house/model.dae",
       "images/x.png",
       {{"house/old/untitled/x.png"}},
       true,
       {"took 'old/untitled/x.png'"}},
      {"only in another case",
       "house/model.dae",
       "../images/x.png",
       {{"house/untitled/X.PNG"}},
       true,
       {"took 'untitled/X.PNG'"}},
      {"the exact name before another case",
       "house/model.dae",
       "../images/x.png",
       {{"house/untitled/x.png"}, {"house/old/X.png", nullptr, false}},
       true,
       {"took 'untitled/x.png'"}},
      {"two candidates",
       "house/model.dae",
       "../images/x.png",
       {{"house/untitled/x.png"}, {"house/old/x.png"}},
       false,
       {"image '../images/x.png' not found", "ambiguous", "'untitled/x.png'", "'old/x.png'"}},
      {"only through a linked folder",
       "house/model.dae",
       "../images/x.png",
       {{"elsewhere/x.png"}, {"house/untitled", "elsewhere"}},
       false,
       {"image '../images/x.png' not found"}},
      {"only through a linked file",
       "house/model.dae",
       "../images/x.png",
       {{"house/data/y.png"}, {"house/untitled/x.png", "house/data/y.png"}},
       false,
       {"image '../images/x.png' not found"}},
      {"outside the model's folder",
       "house/model.dae",
       "../images/x.png",
       {{"untitled/x.png"}},
       false,
       {"image '../images/x.png' not found"}},
      {"beside the .dae's folder, not in it",
       "house/sub/model.dae",
       "../images/x.png",
       {{"house/untitled/x.png"}},
       false,
       {"image '../images/x.png' not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder per case, or files left by one case would be candidates in the next.
    TempDir dir;
    for (const File& file : c.files) {
      const fs::path at = dir.path() / file.path;
      // Only the parent is created: for a link to a folder, such as house/untitled, the name
      // itself must still be free or create_symlink throws.
      fs::create_directories(at.parent_path());
      if (file.link_to)
        fs::create_symlink(dir.path() / file.link_to, at);
      else
        WriteFileBytes(at, file.image ? TinyPng() : std::string("not an image"));
    }
    const fs::path dae = dir.path() / c.dae;
    // Needed where no listed file lies in the folder of the .dae, as with house/sub.
    fs::create_directories(dae.parent_path());
    WriteFileBytes(dae, TexturedSquareDae(c.init_from));
    model::Model model;
    const auto result = collada::LoadModelFile(dir.U16(c.dae), &model, platform::Cores());
    // A missing or ambiguous image is no load error: the status stays kOk and the warning tells of
    // it.
    ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
    ASSERT_EQ(model.materials.size(), 1u);
    ASSERT_EQ(model.materials[0].texture.has_value(), c.textured);
    if (c.textured) {
      const model::Texture& texture = model.textures[model.materials[0].texture->value];
      EXPECT_EQ(texture.image_bytes, TinyPng());
      // The written path may climb out of the model's folder, but the file taken lies inside it,
      // and that decides the flag.
      EXPECT_FALSE(texture.outside_model_folder);
    }
    ExpectWarnings(model, c.warning);
  }
}

TEST(MovedImages, PathsToOneFileShareItsBytes) {
  TempDir dir;
  fs::create_directories(dir.path() / "house" / "untitled");
  WriteFileBytes(dir.path() / "house" / "untitled" / "x.png", TinyPng());
  // Written two ways; the second is found by its name.
  WriteFileBytes(dir.path() / "house" / "model.dae",
                 BrickAndRoofDae("untitled/x.png", "../images/x.png"));
  model::Model model;
  const auto result = collada::LoadModelFile(dir.U16("house/model.dae"), &model, platform::Cores());
  ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
  ASSERT_EQ(model.materials.size(), 2u);
  ASSERT_TRUE(model.materials[0].texture && model.materials[1].texture);
  const model::SharedBytes& first = model.textures[model.materials[0].texture->value].image_bytes;
  const model::SharedBytes& second = model.textures[model.materials[1].texture->value].image_bytes;
  // Checked as well as the addresses: two empty buffers could share a null address, so equal
  // pointers alone would not show that the image was read.
  EXPECT_EQ(first, TinyPng());
  EXPECT_EQ(first.data(), second.data());  // one object, not two copies
}

// From models/model.dae the path ../images/x.png means images/x.png in the archive, an entry that
// no case adds. Unlike in a folder tree, entries outside the model's own folder count: untitled/
// lies beside models/, and the warning names it from the archive's top.
TEST(MovedImages, EntriesOfTheArchive) {
  const struct {
    const char* what;
    std::vector<const char*> images;  // entries holding the image
    bool textured;
    std::vector<const char*> warning;
  } cases[] = {
      {"one entry of that name",
       {"untitled/x.png"},
       true,
       {"image '../images/x.png' not found there; took 'untitled/x.png'"}},
      {"only in another case", {"old/X.PNG"}, true, {"took 'old/X.PNG'"}},
      {"two entries of that name",
       {"untitled/x.png", "old/x.png"},
       false,
       {"image '../images/x.png' not found", "ambiguous", "'untitled/x.png'", "'old/x.png'"}},
      {"none", {"untitled/y.png"}, false, {"image '../images/x.png' not found in the archive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> entries = {
        {"doc.kml",
         "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark>"
         "<Model><Link><href>models/model.dae</href></Link></Model></Placemark></kml>"},
        {"models/model.dae", TexturedSquareDae("../images/x.png")}};
    for (const char* image : c.images) entries.emplace_back(image, TinyPng());
    const std::string archive = Zip(dir, entries);
    model::Model model;
    const auto result =
        collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores());
    ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
    ASSERT_EQ(model.materials.size(), 1u);
    ASSERT_EQ(model.materials[0].texture.has_value(), c.textured);
    if (c.textured) {
      EXPECT_EQ(model.textures[model.materials[0].texture->value].image_bytes, TinyPng());
    }
    ExpectWarnings(model, c.warning);
  }
}

}  // namespace
}  // namespace tavrin::testing
