// SPDX-License-Identifier: MIT
// What the tool says it did: the warnings and texture rows of a conversion, optimize's copies
// and dry runs, identical files from --deterministic, and the output folder's rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "image/image.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Runs the tool on inputs built in a temporary folder and checks its exit code, its printed text
// or JSON, and the files it leaves. ReportModel assembles a scene from COLLADA snippets,
// EncodedImage makes images of chosen sizes, and the Report fixture puts the scene in place before
// each test. Run passes a settings path in that same folder, so a test changes the settings by
// writing that file. Runs within one test often share an output folder, so results are read back
// before the next run can replace them.
const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

// Fills the pixels with a fixed pattern, so the same arguments give the same picture in each call.
// With four channels the pattern runs through the alpha bytes too, which makes the picture really
// translucent rather than merely RGBA.
std::string EncodedImage(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                         image::Format format) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  // The braces make the first factor a size_t, so the whole product is computed in that type and
  // not in 32 bits.
  picture.pixels.resize(std::size_t{width} * height * channels);
  // The remainder stays below 251 and so fits a byte: i = 9 gives 279 % 251 = 28.
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>(i * 31 % 251);
  std::string bytes;
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning a
  // string does not allow.
  EXPECT_TRUE(image::EncodeImage(picture, format, &bytes));
  return bytes;
}

// Takes the format and size from the file's bytes, not from its name. That matters because a
// reduced texture can hold JPEG data under a .png name.
image::ImageInfo InfoOf(const fs::path& path) {
  const std::string bytes = ReadFileBytes(path);
  image::ImageInfo info;
  image::ReadImageInfo(bytes.data(), bytes.size(), &info);
  return info;
}

// Each corner in p is a pair, vertex index then UV index, so two triangles need 12 numbers. The
// sources refer to the placeholder GEOM, which WithId must replace before the text is used in a
// geometry.
std::string UvTriangles(const std::string& symbol, const std::string& p) {
  return "<triangles material=\"" + symbol + "\" count=\"2\"><input semantic=\"VERTEX\" " +
         "source=\"#GEOM-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#GEOM-uv\" " +
         "offset=\"1\"/><p>" + p + "</p></triangles>";
}

// Replaces each GEOM by the real id. The search starts from the beginning again after each
// replacement, so an id that itself contains GEOM would never let the loop end.
std::string WithId(std::string text, const std::string& id) {
  for (std::size_t at; (at = text.find("GEOM")) != std::string::npos;) text.replace(at, 4, id);
  return text;
}

// Three faces: one with a 1024 x 256 RGBA photo, one whose image is missing, and a two-sided
// face painted in front whose textured material is on its back only.
std::string ReportModel() {
  // Four UV pairs, one for each corner of the square; the index lists below use the same number
  // for a vertex and its UV.
  const std::string square_uvs = "0 0 1 0 1 1 0 1";
  Dae dae;
  // The third geometry holds the square twice, as vertices 0 to 3 and 4 to 7. P draws the first
  // copy as 0 1 2 and 0 2 3; B draws the second as 4 6 5 and 4 7 6, the opposite winding, which
  // makes it the back of the same face. Its UV list is doubled as well so that indices 4 to 7
  // exist.
  dae.geometries =
      Geometry("photo-g", kSquare, 4,
               WithId(UvTriangles("M", "0 0 1 1 2 2 0 0 2 2 3 3"), "photo-g"), square_uvs, 4) +
      Geometry("gone-g", kSquare, 4, WithId(UvTriangles("M", "0 0 1 1 2 2 0 0 2 2 3 3"), "gone-g"),
               square_uvs, 4) +
      Geometry("two-g", std::string(kSquare) + " " + kSquare, 8,
               WithId(UvTriangles("B", "4 4 6 6 5 5 4 4 7 7 6 6") +
                          UvTriangles("P", "0 0 1 1 2 2 0 0 2 2 3 3"),
                      "two-g"),
               square_uvs + " " + square_uvs, 8);
  // The symbol M is used by two geometries but bound to a different material in each instance, so
  // a symbol has meaning only together with its instance.
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("photo-g", Bind("M", "photo")) +
              InstanceGeometry("gone-g", Bind("M", "gone")) +
              InstanceGeometry("two-g", Bind("P", "paint") + Bind("B", "backside")) + "</node>";
  dae.materials = Material("photo", "Photo") + Material("gone", "Gone") +
                  Material("paint", "Paint") + Material("backside", "Backside");
  dae.effects = TexturedEffect("photo", "photo-img") + TexturedEffect("gone", "gone-img") +
                Effect("paint", "<lambert><diffuse><color>1 0 0 1</color></diffuse></lambert>") +
                TexturedEffect("backside", "back-img");
  // The fixture writes photo.png and back.png beside the scene but not gone.png; that gap is what
  // produces the missing image warning.
  dae.images =
      "<image id=\"photo-img\"><init_from>photo.png</init_from></image>"
      "<image id=\"gone-img\"><init_from>gone.png</init_from></image>"
      "<image id=\"back-img\"><init_from>back.png</init_from></image>";
  return dae.Text();
}

// Each test gets a new fixture object and with it a new folder, so settings, images and output do
// not carry over from one test to another.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "model");
    WriteFileBytes(dir_.path() / "model" / "scene.dae", ReportModel());
    WriteFileBytes(dir_.path() / "model" / "photo.png",
                   EncodedImage(1024, 256, 4, image::Format::kPng));
    WriteFileBytes(dir_.path() / "model" / "back.png", TinyPng());
    // SetUp only names this file and does not create it: the defaults apply until a test writes
    // it.
    env_ = "TAVRIN3D_SETTINGS=" + Quoted(dir_.path() / "settings.ini");
  }
  // The arguments are shell text relative to the temporary folder, so a path from elsewhere, such
  // as kHouse, is given in quotes.
  ToolResult Run(const std::string& args) { return RunToolIn(dir_, args, env_); }
  TempDir dir_;
  std::string env_;
};

TEST_F(Report, ConversionNamesEveryTextureAndWarning) {
  const ToolResult run = Run("convert -o out model/scene.dae");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Default settings (mode 4, 1024, 0.5): 1024 is not below 1024, one pass halves both sides.
  for (const char* row :
       {"'photo.png' (material 'Photo'): 1024x256 ", " PNG -> 'photo.png' 512x128 ",
        " JPEG; reduced by mode 4, now JPEG data, alpha dropped\n",
        "'gone.png' (material 'Gone'): -; image missing\n",
        "'back.png' (material 'Backside'): -; used on back faces only (not written: the scene "
        "file carries front materials)\n",
        "textures exported 1"})
    EXPECT_TRUE(Has(run.out, row)) << row << "\n" << run.out;
  // Warnings go to the error stream while the exit code stays 0: a missing texture does not fail
  // the conversion.
  EXPECT_TRUE(Has(run.err,
                  "tavrin3d: model/scene.dae: warning: material 'Gone': "
                  "image 'gone.png' not found; left untextured\n"))
      << run.err;
  // Output goes to a folder named after the model file inside the -o folder. The texture keeps its
  // .png name although its data is now JPEG, so the format has to be read from the content.
  const fs::path written = dir_.path() / "out" / "scene.dae" / "Texture" / "photo.png";
  const image::ImageInfo info = InfoOf(written);
  EXPECT_EQ(info.format, image::Format::kJpeg);
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 128u);
  EXPECT_FALSE(fs::exists(dir_.path() / "out" / "scene.dae" / "Texture" / "back.png"));

  // One good and one missing model in a single run: the good one is still converted, the exit code
  // is 1, and with --json the error is in the JSON while the error stream stays empty.
  const ToolResult json = Run("convert --json -o out model/scene.dae gone.dae");
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_EQ(json.err, "");
  EXPECT_TRUE(IsValidJson(dir_, json.out));
  // Fragments are matched instead of the whole text, leaving out parts such as byte sizes. The
  // error for gone.dae is expected twice, in its own entry and again after the totals.
  for (const char* part :
       {"\"warnings\":[\"material 'Gone': image 'gone.png' not found; left untextured\",\"1 face "
        "has a back side that looks other than the front",
        "{\"material\":\"Photo\",\"source\":\"photo.png\",\"source_image\":{\"width\":1024,"
        "\"height\":256,",
        "\"written\":{\"file\":\"photo.png\",\"image\":{\"width\":512,\"height\":128,",
        "\"notes\":[\"reduced by mode 4\",\"now JPEG data\",\"alpha dropped\"]",
        "{\"material\":\"Gone\",\"source\":\"gone.png\",\"source_image\":null,\"written\":null,"
        "\"notes\":[\"image missing\"]}",
        "\"error\":{\"command\":\"convert\",\"path\":\"gone.dae\",\"what\":\"cannot be read\","
        "\"reason\":\"No such file or directory\",\"exit_code\":1}",
        "\"converted\":1,\"failed\":1,\"error\":{\"command\":\"convert\",\"path\":\"gone.dae\""})
    EXPECT_TRUE(Has(json.out, part)) << part << "\n" << json.out;

  const ToolResult two = Run("convert -o out model/scene.dae gone.dae");
  EXPECT_TRUE(Has(two.out, "\n1 converted, 1 failed\n")) << two.out;
}

// The back-only texture and the face painted otherwise behind: written only when the back
// materials are asked for, by the option or the settings file; reported either way.
TEST_F(Report, ConversionReplacesHandWrittenValuesNoReductionCanUse) {
  // Mode 7, Scale 1.5 and MaxPiex -5 give way to 4, 0.5 and 1024: the 1024 x 256 photo is
  // halved once into JPEG data, as with the defaults, and each replaced value is named.
  const fs::path settings = dir_.path() / "settings.ini";
  // Run already passes this path, so writing the file is enough to change what the tool reads.
  WriteFileBytes(settings, "[TextPerfectParam]\nMode=7\nScale=1.5\nMaxPiex=-5\n");
  const ToolResult run = Run("convert -o out model/scene.dae");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, " JPEG; reduced by mode 4, now JPEG data, alpha dropped\n")) << run.out;
  EXPECT_FALSE(Has(run.out, "failed")) << run.out;
  const std::string prefix = "tavrin3d: " + settings.string() + ": warning: ";
  for (const char* note : {"Mode 7 is not a reduction mode (1 to 4): 4 is used\n",
                           "Scale 1.5 is not between 0 and 1 (both excluded): 0.5 is used\n",
                           "MaxPiex -5 is below 1: 1024 is used\n"})
    EXPECT_TRUE(Has(run.err, prefix + note)) << note << run.err;
  const image::ImageInfo info = InfoOf(dir_.path() / "out" / "scene.dae" / "Texture" / "photo.png");
  EXPECT_EQ(info.format, image::Format::kJpeg);
  EXPECT_EQ(info.width, 512u);
  EXPECT_EQ(info.height, 128u);
}

// Each case states whether back materials are on, and the text, the warning and the written file
// must all agree with it. The off case comes first, while the output folder holds no back.png, so
// the check that the file is absent does not depend on convert clearing earlier output.
TEST_F(Report, BackMaterialsByOptionOrSettings) {
  const struct {
    const char* args;
    const char* settings;
    bool on;
  } cases[] = {
      {"convert -o out model/scene.dae", "", false},
      {"convert --back-materials -o out model/scene.dae", "", true},
      {"convert -o out model/scene.dae", "[Conversion]\nBackMaterials=1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args) + " / " + c.settings);
    // Written for each case, also when the text is empty, so that no setting is left from the case
    // before.
    WriteFileBytes(dir_.path() / "settings.ini", c.settings);
    const ToolResult run = Run(c.args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The back consists of two triangles but is counted as one face.
    EXPECT_TRUE(Has(run.out, std::string("faces whose back differs from their front: 1 (") +
                                 (c.on ? "written" : "shown with their front")))
        << run.out;
    // At 4x2 the image is far below the 1024 limit, so it is written unreduced and stays a PNG.
    EXPECT_EQ(Has(run.out, "'back.png' (material 'Backside'): 4x2 0.1 KiB PNG -> 'back.png' "),
              c.on)
        << run.out;
    EXPECT_EQ(Has(run.out, "PNG; used on back faces only\n"), c.on) << run.out;
    EXPECT_EQ(Has(run.out, "used on back faces only (not written"), !c.on) << run.out;
    EXPECT_EQ(Has(run.err, "warning: 1 face has a back side that looks other than the front"),
              !c.on)
        << run.err;
    EXPECT_EQ(fs::exists(dir_.path() / "out" / "scene.dae" / "Texture" / "back.png"), c.on);
  }
  // The settings file still holds BackMaterials=1 from the last case, so here the option and the
  // setting are both on.
  const ToolResult json = Run("convert --json --back-materials -o out model/scene.dae");
  EXPECT_TRUE(IsValidJson(dir_, json.out));
  EXPECT_TRUE(Has(json.out, "\"back_materials\":true,\"faces_with_different_back\":1")) << json.out;
  EXPECT_TRUE(Has(json.out, "\"notes\":[\"used on back faces only\"]")) << json.out;
}

// Inspect has no written file to report, so its rows stop after the source image and its notes,
// and the back texture appears without the remark about not being written.
TEST_F(Report, InspectListsTheSameTextures) {
  const ToolResult run = Run("inspect model/scene.dae");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const char* row : {"'photo.png' (material 'Photo'): 1024x256 ", "has alpha",
                          "'gone.png' (material 'Gone'): -; image missing",
                          "(material 'Backside'): 4x2 0.1 KiB PNG; used on back faces only"})
    EXPECT_TRUE(Has(run.out, row)) << row << "\n" << run.out;
}

// Runs 0 and 1 use --deterministic and run 2 does not. The first two must match byte for byte and
// the third must differ, which shows that the option is what makes them equal.
TEST_F(Report, DeterministicConversionsAreIdentical) {
  const fs::path folder = dir_.path() / "out" / "house.dae";
  std::string scene[3], index[3];
  for (int i = 0; i < 3; ++i) {
    const ToolResult run = Run(std::string("convert -q -o out ") +
                               (i < 2 ? "--deterministic " : "") + "'" + kHouse + "'");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // All three runs write to the same folder, so the bytes are kept here before the next run
    // replaces them.
    scene[i] = ReadFileBytes(folder / "house.dae.mod");
    index[i] = ReadFileBytes(folder / "house.dae.pre");
  }
  // Two empty strings would also compare equal, so this makes the comparisons below mean
  // something.
  EXPECT_FALSE(scene[0].empty());
  EXPECT_EQ(scene[0], scene[1]);
  EXPECT_EQ(index[0], index[1]);
  EXPECT_NE(scene[0], scene[2]);  // fresh GUIDs without it
  EXPECT_NE(index[0], index[2]);
}

TEST_F(Report, DeterministicFilesDoNotDependOnJobsOrCompany) {
  // Material ids carry the serial of the model's load: a model's files must not depend on
  // how many conversions run at once or on the models converted before it in the run.
  const std::string model = ReadFileBytes(dir_.path() / "model" / "scene.dae");
  // Three copies of one model under different names; c comes last, so it has the most conversions
  // before it when run in sequence.
  for (const char* name : {"a", "b", "c"})
    WriteFileBytes(dir_.path() / "model" / (std::string(name) + ".dae"), model);
  const struct {
    std::string args;
  } runs[] = {{"-j 1 model/a.dae model/b.dae model/c.dae"},
              {"-j 3 model/a.dae model/b.dae model/c.dae"},
              {"model/c.dae"}};
  // Slot 0 holds c's .mod file followed by those of a and b, slot 1 holds c's .pre file.
  std::string files[3][2];
  for (int r = 0; r < 3; ++r) {
    const ToolResult run = Run("convert -q --deterministic -o out " + runs[r].args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path folder = dir_.path() / "out" / "c.dae";
    files[r][0] = ReadFileBytes(folder / "c.dae.mod");
    files[r][1] = ReadFileBytes(folder / "c.dae.pre");
    // The last run converts c alone, so there is nothing to append from a and b.
    if (r == 2) continue;
    for (const char* name : {"a", "b"}) {
      const std::string dae = std::string(name) + ".dae";
      files[r][0] += ReadFileBytes(dir_.path() / "out" / dae / (dae + ".mod"));
    }
  }
  EXPECT_FALSE(files[0][0].empty());
  EXPECT_EQ(files[0][0], files[1][0]) << "-j 3 differs from -j 1";
  EXPECT_EQ(files[0][1], files[1][1]);
  // c's bytes come first in the joined string, so a prefix as long as the lone result is exactly
  // c's part of it.
  EXPECT_EQ(files[2][0], files[0][0].substr(0, files[2][0].size())) << "alone differs";
  EXPECT_EQ(files[2][1], files[0][1]);
}

TEST_F(Report, OutputFoldersAreMadeWhenMissing) {
  // -o, its older name --temp, and a TMPDIR that names a missing folder.
  const struct {
    std::string args, env, folder;
  } cases[] = {
      {"convert -o new/a '" + kHouse + "'", "", "new/a/house.dae"},
      {"convert --temp=new/b '" + kHouse + "'", "", "new/b/house.dae"},
      {"convert '" + kHouse + "'", "TMPDIR=" + Quoted(dir_.path() / "new" / "c"),
       "new/c/house.dae"},
  };
  for (const auto& c : cases) {
    // The case's variables are added after the settings path, so TMPDIR is set for the third case
    // alone, the one without an output option.
    const ToolResult run = RunToolIn(dir_, c.args, env_ + " " + c.env);
    EXPECT_EQ(run.exit_code, 0) << c.args << "\n" << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / c.folder / "house.dae.pre")) << c.args;
  }
  // A folder cannot be made beneath a regular file, whatever the user's rights, so this failure
  // does not depend on permissions.
  WriteFileBytes(dir_.path() / "file", "x");
  const ToolResult blocked = Run("convert -o file/sub '" + kHouse + "'");
  EXPECT_EQ(blocked.exit_code, 1);
  EXPECT_TRUE(Has(blocked.err, "tavrin3d: file/sub: cannot be made the output directory: "))
      << blocked.err;
}

TEST_F(Report, OptimizeCopiesAndDryRunsLeaveTheOriginals) {
  fs::create_directories(dir_.path() / "img");
  const char* names[] = {"a.png", "b.png", "c.png", "d.png"};
  const std::uint32_t widths[] = {900, 120, 2000, 640};
  // Taken before the first run and compared after the last, so one check covers the dry run, the
  // copies and the refused run.
  std::string before[4];
  for (int i = 0; i < 4; ++i) {
    WriteFileBytes(dir_.path() / "img" / names[i],
                   EncodedImage(widths[i], 100, 3, image::Format::kPng));
    before[i] = ReadFileBytes(dir_.path() / "img" / names[i]);
  }
  const std::string files = "img/a.png img/b.png img/c.png img/d.png";
  // Four jobs for four images let them finish in any order, which is what gives the order checks
  // below their point.
  const std::string options = " --mode 2 --max-pixels 500 --scale 0.5 -j 4 ";

  const ToolResult dry = Run("optimize --dry-run" + options + files);
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  // In input order, whatever finished first: 900 -> 450; 120 stays; 2000 -> 250; 640 -> 320.
  EXPECT_EQ(dry.out.find("img/a.png: 900x100"), 0u) << dry.out;
  EXPECT_LT(dry.out.find("img/a.png"), dry.out.find("img/b.png"));
  EXPECT_LT(dry.out.find("img/b.png"), dry.out.find("img/c.png"));
  EXPECT_LT(dry.out.find("img/c.png"), dry.out.find("img/d.png"));
  // 2000 is halved to 1000, then 500; 500 is not below the limit of 500, so a third pass gives
  // 250. The height goes 100, 50, 25, 12, with the half dropped.
  for (const char* part :
       {"would be 450x50", "would be 120x100", "small enough: not rewritten", "would be 250x12",
        "would be 320x50", "3 would be reduced, 1 already small enough, 0 failed"})
    EXPECT_TRUE(Has(dry.out, part)) << part << "\n" << dry.out;

  const ToolResult copied = Run("optimize -o small --json" + options + files);
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  EXPECT_TRUE(IsValidJson(dir_, copied.out));
  EXPECT_TRUE(Has(copied.out, "\"written\":\"small/c.png\""));
  EXPECT_EQ(InfoOf(dir_.path() / "small" / "c.png").width, 250u);
  EXPECT_EQ(InfoOf(dir_.path() / "small" / "a.png").width, 450u);
  // -o naming the images' own folder would replace them: refused.
  const ToolResult same = Run("optimize -o img" + options + "img/a.png");
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_TRUE(Has(same.err, "tavrin3d: img/a.png: -o names the folder the image is in: leave"))
      << same.err;
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ReadFileBytes(dir_.path() / "img" / names[i]), before[i]) << names[i];
}

TEST_F(Report, OptimizeInPlaceRefusesReadOnlyFilesWithoutForce) {
  WriteFileBytes(dir_.path() / "ro.png", EncodedImage(900, 100, 3, image::Format::kPng));
  const std::string before = ReadFileBytes(dir_.path() / "ro.png");
  ::chmod((dir_.path() / "ro.png").c_str(), 0444);
  const std::string options = " --mode 2 --max-pixels 500 --scale 0.5 ";
  // The image is 900 wide, so a reduction is due and the refusal comes from the read-only mode
  // alone.
  const ToolResult refused = Run("optimize" + options + "ro.png");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err,
            "tavrin3d: ro.png: is read-only: not replaced (use --force, or -o DIR for a copy)\n");
  EXPECT_EQ(ReadFileBytes(dir_.path() / "ro.png"), before);
  const ToolResult forced = Run("optimize --force" + options + "ro.png");
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(InfoOf(dir_.path() / "ro.png").width, 450u);
  // A second run finds it small enough: nothing to write, so being read-only is no failure.
  ::chmod((dir_.path() / "ro.png").c_str(), 0444);
  // The forced run changed the file, so the last comparison needs a new baseline.
  const std::string reduced = ReadFileBytes(dir_.path() / "ro.png");
  const ToolResult again = Run("optimize" + options + "ro.png");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_TRUE(Has(again.out, "small enough: not rewritten")) << again.out;
  EXPECT_EQ(ReadFileBytes(dir_.path() / "ro.png"), reduced);
}

TEST_F(Report, OptimizeKeepsAlphaWhereItCanAndSaysWhenItDropsIt) {
  // 900 x 100, alpha 128 everywhere: halved to 450 x 50. Modes 1 and 2 keep a PNG's alpha
  // (a constant stays constant under both filters); mode 4 writes JPEG data, colour only.
  image::Image picture;
  picture.width = 900;
  picture.height = 100;
  picture.channels = 4;
  picture.pixels.resize(std::size_t{900} * 100 * 4);
  // Every fourth byte is alpha and gets 128; EncodedImage would vary it, and filtering could then
  // change the values that are checked below.
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = i % 4 == 3 ? 128 : static_cast<std::uint8_t>(i * 31 % 251);
  std::string png;
  ASSERT_TRUE(image::EncodeImage(picture, image::Format::kPng, &png));
  const struct {
    int mode;
    bool alpha_kept;
  } cases[] = {{1, true}, {2, true}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Optimize replaces the images in place, so both are restored for each mode. Otherwise the
    // second mode would find them 450 wide, below 500, and leave them alone.
    WriteFileBytes(dir_.path() / "rgba.png", png);
    WriteFileBytes(dir_.path() / "rgb.png", EncodedImage(900, 100, 3, image::Format::kPng));
    const ToolResult run = Run("optimize --max-pixels 500 --scale 0.5 --mode " +
                               std::to_string(c.mode) + " rgba.png rgb.png");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Rows follow the order of the arguments, so the first line is the one for rgba.png. The
    // search for rgb.png: cannot hit that row, where an a stands before the dot.
    const std::string rgba = run.out.substr(0, run.out.find('\n'));
    const std::string rgb = run.out.substr(run.out.find("rgb.png:"));
    EXPECT_EQ(Has(rgba, ", alpha dropped"), !c.alpha_kept) << run.out;
    // Cut to one row, since the note on alpha must be absent for an image that had none to lose.
    EXPECT_FALSE(Has(rgb.substr(0, rgb.find('\n')), "alpha")) << run.out;
    EXPECT_TRUE(Has(run.out, "2 reduced, 0 already small enough, 0 failed\n")) << run.out;
    image::Image out;
    const std::string bytes = ReadFileBytes(dir_.path() / "rgba.png");
    ASSERT_TRUE(image::DecodeImage(bytes.data(), bytes.size(), &out));
    EXPECT_EQ(out.width, 450u);
    EXPECT_EQ(out.height, 50u);
    ASSERT_EQ(out.channels, c.alpha_kept ? 4u : 3u);
    // Without alpha there are three bytes to a pixel, and the step of four below would read
    // colours.
    if (!c.alpha_kept) continue;
    // Counts the differing pixels so that a failure gives one message and not up to 450 x 50 =
    // 22500.
    std::size_t other = 0;
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) other += out.pixels[i] != 128;
    EXPECT_EQ(other, 0u);
  }
}

}  // namespace
}  // namespace tavrin::testing
