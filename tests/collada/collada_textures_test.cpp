// SPDX-License-Identifier: MIT
// Texture images: found beside the .dae, by name in the model's folders, inside KMZ/zip
// archives (doc.kml's link and resource map); an image that cannot be found leaves the
// material untextured with a warning.
#include <gtest/gtest.h>

#include <filesystem>

#include "collada/loader.h"
#include "model/model.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::testing {
namespace {

using collada::LoadStatus;
using model::Model;
namespace fs = std::filesystem;

// A 10 x 10 inch square whose texture coordinates run 0..2 in s and 0..5 in t.
std::string TexturedDae(const std::string& init_from) {
  // Two repeats over 10 inches are 0.2 per inch along s, and five are 0.5 along t. The two differ
  // so that swapped axes would show in ExpectTextured.
  return TexturedSquareDae(init_from, "0 0 0 10 0 0 10 10 0 0 10 0", "0 0 2 0 2 5 0 5");
}

// `warning`: a part of the one warning the load gives (none when null).
void ExpectTextured(const Model& model, const std::u16string& file_name,
                    const char* warning = nullptr) {
  // A failed ASSERT returns from this helper only, so the calling test carries on after it. The
  // count is checked first because materials[0] is read on the next line.
  ASSERT_EQ(model.materials.size(), 1u);
  const auto& material = model.materials[0];
  EXPECT_EQ(material.kind, model::MaterialKind::kTextured);
  ASSERT_TRUE(material.texture);
  // The material holds an index into model.textures, not the texture itself.
  const auto& texture = model.textures[material.texture->value];
  EXPECT_EQ(texture.file_name, file_name);
  // The model keeps the image file's own encoded bytes, so they must match what the test wrote
  // byte for byte.
  EXPECT_EQ(texture.image_bytes, TinyPng());
  EXPECT_NEAR(texture.s_scale, 0.2, 1e-12);  // repeats per inch
  EXPECT_NEAR(texture.t_scale, 0.5, 1e-12);
  EXPECT_EQ(texture.width, 4u);
  EXPECT_EQ(texture.height, 2u);
  model::Color color;
  ASSERT_TRUE(model::ColorOf(model, model::MaterialIndex{0}, &color));
  EXPECT_EQ(color.red, 200);  // the image's average colour
  // With a warning expected there must be exactly one, so an extra, unrelated warning fails the
  // test too.
  if (warning) {
    ASSERT_EQ(model.warnings.size(), 1u);
    EXPECT_NE(model.warnings[0].find(warning), std::string::npos) << model.warnings[0];
  } else {
    // The streamed warnings[0] is evaluated only when the check fails, that is when there is at
    // least one warning, so an empty list is never indexed.
    EXPECT_TRUE(model.warnings.empty()) << model.warnings[0];
  }
}

// One way of storing an image relative to meshes/model.dae. The document's path counts from
// meshes, the stored path from the folder above it, so the same file reads differently in the two
// fields.
struct FolderCase {
  const char* name;
  const char* init_from;  // as the document writes it
  const char* stored_at;  // where the image really is, below the top folder
  // UTF-8 here, widened to UTF-16 for the comparison. It is the document's path with percent
  // escapes decoded, not the place where the image was found: the "flattened" case still reports
  // wood.png.
  const char* file_name;  // what the texture reports
  // Cases that leave this out get null, which makes ExpectTextured demand a load without any
  // warning.
  const char* warning = nullptr;
};
// ctest names show the case's name, not its bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FolderTextures : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTextures, Resolve) {
  const FolderCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir.path() / "meshes");
  // For images under meshes this folder already exists, which create_directories accepts without
  // an error.
  fs::create_directories((dir.path() / c.stored_at).parent_path());
  WriteFileBytes(dir.path() / c.stored_at, TinyPng());
  WriteFileBytes(dir.path() / "meshes" / "model.dae", TexturedDae(c.init_from));
  Model model;
  const auto result =
      collada::LoadModelFile(dir.U16("meshes/model.dae"), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  ExpectTextured(model, platform::FromUtf8Lenient(c.file_name), c.warning);
}

// Paths resolve against the model's folder: in "parent", meshes plus
// ../materials/textures/wood.png gives materials/textures/wood.png. The case names become part of
// the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTextures,
    ::testing::Values(
        FolderCase{"beside", "model/wood.png", "meshes/model/wood.png", "model/wood.png"},
        FolderCase{"parent", "../materials/textures/wood.png", "materials/textures/wood.png",
                   "../materials/textures/wood.png"},
        FolderCase{"percent_encoded", "my%20wood.png", "meshes/my wood.png", "my wood.png"},
        // Moved about: found by its name in the model's folder tree, and said so.
        FolderCase{"flattened", "wood.png", "materials/textures/wood.png", "wood.png",
                   "took '../materials/textures/wood.png'"}),
    [](const auto& test) { return std::string(test.param.name); });

// A missing image does not fail the load. The material falls back to a plain colour, no texture
// entry is left behind, and the single warning names the path that was looked for.
TEST(Textures, MissingImageLeavesTheMaterialUntextured) {
  TempDir dir;
  WriteFileBytes(dir.path() / "model.dae", TexturedDae("nowhere.png"));
  Model model;
  ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &model, platform::Cores()).status,
            LoadStatus::kOk);
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].kind, model::MaterialKind::kColored);
  EXPECT_FALSE(model.materials[0].texture);
  EXPECT_TRUE(model.textures.empty());
  ASSERT_EQ(model.warnings.size(), 1u);
  EXPECT_NE(model.warnings[0].find("nowhere.png"), std::string::npos);
}

// Here the file lies right beside the model, so the lookup succeeds and only the decoding fails;
// the warning has to say so instead of calling the image missing.
TEST(Textures, ImageThatDoesNotDecodeLeavesTheMaterialUntextured) {
  TempDir dir;
  WriteFileBytes(dir.path() / "wood.png", "not an image at all");
  WriteFileBytes(dir.path() / "model.dae", TexturedDae("wood.png"));
  Model model;
  ASSERT_EQ(collada::LoadModelFile(dir.U16("model.dae"), &model, platform::Cores()).status,
            LoadStatus::kOk);
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_FALSE(model.materials[0].texture);
  ASSERT_EQ(model.warnings.size(), 1u);
  EXPECT_NE(model.warnings[0].find("cannot be decoded"), std::string::npos) << model.warnings[0];
}

// The text is loaded without a folder or an archive around it, so the relative path has nothing to
// resolve against. The load still succeeds, with one warning.
TEST(Textures, FromMemoryImagesOutsideAnArchiveStayUnresolved) {
  const std::string text = TexturedDae("wood.png");
  Model model;
  ASSERT_EQ(LoadText(text, &model).status, LoadStatus::kOk);
  EXPECT_TRUE(model.textures.empty());
  ASSERT_EQ(model.warnings.size(), 1u);
}

// Both arguments are pasted into the XML unescaped, so they must already be valid there. Without
// aliases the ResourceMap element is present but empty.
std::string Kml(const std::string& href, const std::string& aliases = "") {
  return "<?xml version=\"1.0\"?><kml xmlns=\"http://earth.google.com/kml/2.1\"><Folder>"
         "<Placemark><Model><Link><href>" +
         href + "</href></Link><ResourceMap>" + aliases +
         "</ResourceMap></Model></Placemark></Folder></kml>";
}

// The decoy is listed before the real model and does not parse, so only following the link in
// doc.kml gives a good load. The alias target counts from the archive's root: taken from the
// model's folder it would be models/photos/wood.png, which does not exist.
TEST(Textures, KmzFollowsDocKmlAndItsResourceMap) {
  TempDir dir;
  // The model's name has a space; its image path is mapped to another folder.
  const std::string archive =
      Zip(dir, {{"doc.kml", Kml("models/rover (1).dae",
                                "<Alias><targetHref>photos/wood.png</targetHref><sourceHref>"
                                "../textures/wood.png</sourceHref></Alias>")},
                {"models/decoy.dae", "not a model"},
                {"models/rover (1).dae", TexturedDae("../textures/wood.png")},
                {"photos/wood.png", TinyPng()}});
  Model model;
  const auto result =
      collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  // The buffer comes without a file name, so the format has to be told from the contents.
  EXPECT_EQ(model.source.format, "kmz");
  // The texture reports the path the model uses, not the alias target the bytes came from.
  ExpectTextured(model, u"../textures/wood.png");
}

// No doc.kml here: the image path resolves inside the archive from the model's own folder, so
// model/files plus ../images/texture0.png gives model/images/texture0.png.
TEST(Textures, ZipWithoutKmlUsesItsDaeAndRelativeImages) {
  TempDir dir;
  const std::string archive =
      Zip(dir, {{"model/images/texture0.png", TinyPng()},
                {"model/files/model.dae", TexturedDae("../images/texture0.png")}});
  WriteFileBytes(dir.path() / "copy.zip", archive);
  Model model;
  const auto result = collada::LoadModelFile(dir.U16("copy.zip"), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  EXPECT_EQ(model.source.format, "zip");
  ExpectTextured(model, u"../images/texture0.png");
}

TEST(Textures, KmzResourceMapTargetsAreRelativeToTheModel) {
  // As Google Earth writes them: both paths climb out of the model's folder, and the image
  // has another name than the one the model uses.
  TempDir dir;
  // From geometry, ../photos/wood-1.png leads to photos/wood-1.png. Nothing is stored at
  // files/wood.png, so the image can be reached only through the alias.
  const std::string archive =
      Zip(dir, {{"doc.kml", Kml("geometry/model.dae",
                                "<Alias><targetHref>../photos/wood-1.png</targetHref><sourceHref>"
                                "../files/wood.png</sourceHref></Alias>")},
                {"geometry/model.dae", TexturedDae("../files/wood.png")},
                {"photos/wood-1.png", TinyPng()}});
  Model model;
  const auto result =
      collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  ExpectTextured(model, u"../files/wood.png");
}

// `where` is raw KML (Location, Orientation, Scale) put in front of the Link. The alias target
// climbs out of the model's folder, so a model in models/ gets photos/ plus `image`.
std::string Placemark(const std::string& name, const std::string& href, const std::string& where,
                      const std::string& image) {
  return "<Placemark><name>" + name + "</name><Model><altitudeMode>relativeToGround" +
         "</altitudeMode>" + where + "<Link><href>" + href +
         "</href></Link><ResourceMap><Alias><targetHref>../photos/" + image +
         "</targetHref><sourceHref>../files/wood.png</sourceHref></Alias></ResourceMap>"
         "</Model></Placemark>";
}

TEST(Textures, KmzWithSeveralModelsPlacesEachAsAGroupAroundTheFirst) {
  TempDir dir;
  // The extra bytes make B's image differ from A's while it still has to load without a warning,
  // so swapped or merged textures show up in the byte comparison at the end.
  const std::string other_image = TinyPng() + "trailing bytes";
  // B stands 0.001 degrees of longitude east of A (about 71.7 m at latitude 50), 2 m
  // higher, turned a quarter clockwise and doubled; each maps the model's one image path to
  // an image of its own.
  const std::string kml =
      "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Folder>" +
      Placemark("A", "models/a.dae",
                "<Location><longitude>10</longitude><latitude>50</latitude><altitude>0"
                "</altitude></Location>",
                "a.png") +
      Placemark("B", "models/b.dae",
                "<Location><longitude>10.001</longitude><latitude>50</latitude><altitude>2"
                "</altitude></Location><Orientation><heading>90</heading><tilt>0</tilt>"
                "<roll>0</roll></Orientation><Scale><x>2</x><y>2</y><z>2</z></Scale>",
                "b.png") +
      "</Folder></kml>";
  const std::string archive = Zip(dir, {{"doc.kml", kml},
                                        {"models/a.dae", TexturedDae("../files/wood.png")},
                                        {"models/b.dae", TexturedDae("../files/wood.png")},
                                        {"photos/a.png", TinyPng()},
                                        {"photos/b.png", other_image}});
  Model model;
  const auto result =
      collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  // Each warning becomes a failure of its own, which prints all of them instead of just a count.
  for (const auto& warning : model.warnings) ADD_FAILURE() << warning;
  const auto& top = model.entities[Model::kRootEntities.value];
  EXPECT_TRUE(top.faces.empty());
  ASSERT_EQ(top.groups.size(), 2u);
  const auto& a = model.groups[top.groups[0].value];
  const auto& b = model.groups[top.groups[1].value];
  EXPECT_EQ(a.name, u"A");
  EXPECT_EQ(b.name, u"B");
  // The first model is the origin for the others, so its transform must be the exact identity,
  // with no tolerance.
  EXPECT_EQ(a.transform, model::kIdentityTransform);
  // Elements 12 to 14 hold the translation. 71.66 m / 0.0254 is about 2821 inches; the 1 %
  // tolerance (about 28 inches) leaves room for the figure used for the earth's radius.
  EXPECT_NEAR(b.transform[12], 71.66 / 0.0254, 0.01 * 71.66 / 0.0254);  // east, inches
  EXPECT_NEAR(b.transform[13], 0, 1e-6);
  EXPECT_NEAR(b.transform[14], 2 / 0.0254, 1e-6);
  // Heading 90: the model's x axis (east) turns south, its y axis (north) east.
  const double x_axis[3] = {0, -2, 0}, y_axis[3] = {2, 0, 0};
  // Elements 0 to 2 are the image of the x axis and 4 to 6 that of the y axis. Their length of 2
  // is the placemark's scale, which must not stretch the translation checked above.
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.transform[i], x_axis[i], 1e-12);
    EXPECT_NEAR(b.transform[4 + i], y_axis[i], 1e-12);
  }
  // Each group's face wears its own model's image.
  const std::string expected[2] = {TinyPng(), other_image};
  // Follows the indices from group to entities, face, front material and texture, since both
  // models name their image by the same path and only the bytes tell them apart.
  for (int g = 0; g < 2; ++g) {
    const auto& entities = model.entities[model.groups[top.groups[g].value].entities.value];
    ASSERT_EQ(entities.faces.size(), 1u);
    const auto& face = model.faces[entities.faces[0].value];
    ASSERT_TRUE(face.front_material);
    const auto& material = model.materials[face.front_material->value];
    ASSERT_TRUE(material.texture);
    EXPECT_EQ(model.textures[material.texture->value].image_bytes, expected[g]);
  }
}

// With no doc.kml to choose, the first model is read and the warning names it. Its image lies
// beside it, so the one warning allowed is about the choice and not about a texture.
TEST(Textures, ZipWithSeveralModelsSaysWhichItRead) {
  TempDir dir;
  const std::string archive = Zip(dir, {{"one/first.dae", TexturedDae("wood.png")},
                                        {"two/second.dae", TexturedDae("wood.png")},
                                        {"one/wood.png", TinyPng()}});
  Model model;
  const auto result =
      collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;
  ASSERT_EQ(model.warnings.size(), 1u);
  EXPECT_NE(model.warnings[0].find("'one/first.dae'"), std::string::npos) << model.warnings[0];
}

// The archive itself opens; holding no model is reported as an unsupported format.
TEST(Textures, ArchiveWithoutModel) {
  TempDir dir;
  const std::string archive = Zip(dir, {{"readme.txt", "hello"}});
  Model model;
  EXPECT_EQ(
      collada::LoadModelBuffer(archive.data(), archive.size(), &model, platform::Cores()).status,
      LoadStatus::kUnsupportedFormat);
}

// What a texture problem records comes from how its image failed, not from the words of the
// message: a missing image whose name reads like a refusal is still missing.
struct ProblemCase {
  // One failing image and the record it must leave in model.texture_problems. `bytes` is ignored
  // when `stored_at` is null.
  const char* name;
  const char* init_from;
  const char* stored_at;  // under the folder that holds house/model.dae; null: nothing
  const char* bytes;
  model::TextureProblemKind kind;
  const char* reason;
};

class TextureProblems : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(TextureProblems, RecordTheKindOfFailure) {
  const ProblemCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir.path() / "house");
  fs::create_directories(dir.path() / "elsewhere");
  // A null path must not reach the path operator, and skipping the write is what makes the image
  // missing.
  if (c.stored_at) WriteFileBytes(dir.path() / c.stored_at, c.bytes);
  WriteFileBytes(dir.path() / "house" / "model.dae", TexturedDae(c.init_from));
  Model model;
  ASSERT_EQ(collada::LoadModelFile(dir.U16("house/model.dae"), &model, 1).status, LoadStatus::kOk);
  ASSERT_EQ(model.texture_problems.size(), 1u);
  const model::TextureProblem& problem = model.texture_problems[0];
  EXPECT_EQ(problem.material, u"Wood");
  // The record keeps the path as the document writes it, so it can be matched to the source file.
  EXPECT_EQ(problem.image, c.init_from);
  EXPECT_EQ(problem.kind, c.kind);
  EXPECT_EQ(problem.reason, c.reason);
  EXPECT_FALSE(model.materials[0].texture);
}

// In "outside" the file exists but its bytes are no image, and the expected kind is still
// kOutsideModel: the place decides before the contents do. In "not_decodable" the file is in the
// model's own folder, so only its contents can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextureProblems,
    ::testing::Values(ProblemCase{"missing", "nowhere.png", nullptr, "",
                                  model::TextureProblemKind::kImageMissing, "image missing"},
                      ProblemCase{"missing_named_like_a_refusal", "outside the model's folders.png",
                                  nullptr, "", model::TextureProblemKind::kImageMissing,
                                  "image missing"},
                      ProblemCase{"outside", "../elsewhere/wood.png", "elsewhere/wood.png",
                                  "any bytes", model::TextureProblemKind::kOutsideModel,
                                  "outside the model's folders, not taken"},
                      ProblemCase{"not_decodable", "wood.png", "house/wood.png",
                                  "not an image at all", model::TextureProblemKind::kNotDecodable,
                                  "not decodable"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrin::testing
