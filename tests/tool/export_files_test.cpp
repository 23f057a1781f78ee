// SPDX-License-Identifier: MIT
// The files `tavrin3d export` writes beside a .gltf: named after it, so that exports into
// one folder keep apart; a file there that the .gltf it replaces does not name is refused
// unless --force. And a model exported in one step, through a temporary conversion that
// leaves nothing behind.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/flat_image.h"
#include "tests/support/gltf_support.h"
#include "tests/support/output_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/view_support.h"

namespace tavrin::testing {
namespace {

// The first channel of the first pixel of the glTF's image `index`, as a reader decodes it.
int FirstShade(const fs::path& gltf, std::size_t index) {
  tinygltf::Model model;
  std::string error;
  if (!LoadGltf(gltf, &model, &error) || model.images.size() <= index ||
      model.images[index].image.empty())
    return -1;
  return model.images[index].image[0];
}

// The tool run with $TMPDIR set to `tmp`, stdout and stderr together.
ToolResult RunWithTmp(const fs::path& tmp, const std::string& args) {
  return RunToolJoined(args, "TMPDIR=" + Quoted(tmp));
}

// The file's bytes with every GUID (node names carry them; each conversion makes new ones)
// put as zeros: the same length, so a .glb's offsets hold.
std::string WithoutGuids(const fs::path& file) {
  static const std::regex guid(
      "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  return std::regex_replace(ReadFileBytes(file), guid, "{00000000-0000-0000-0000-000000000000}");
}

bool EmptyFolder(const fs::path& folder) { return !fs::exists(folder) || fs::is_empty(folder); }

// Two models whose textures have one file name, exported into one folder: each .gltf must
// show its own image (both used to be written as the same file, the second over the first).
TEST(ExportFiles, TwoExportsIntoOneFolderKeepTheirOwnImages) {
  TempDir dir;
  WriteModel(dir.path() / "a" / "house.dae", 1, "Wood", "texture0.png", 60);
  WriteModel(dir.path() / "b" / "shed.dae", 1, "Wood", "texture0.png", 200);
  const fs::path tmp = dir.path() / "tmp";
  for (const char* model : {"a/house.dae", "b/shed.dae"}) {
    const fs::path out = dir.path() / "out" / (fs::path(model).stem().string() + ".gltf");
    const ToolResult run =
        RunWithTmp(tmp, Join({"export", Quoted(dir.path() / model), "-o", Quoted(out)}));
    ASSERT_EQ(run.exit_code, 0) << run.out;
  }
  EXPECT_EQ(Names(dir.path() / "out"),
            (std::vector<std::string>{"house.bin", "house.gltf", "house_0.png", "shed.bin",
                                      "shed.gltf", "shed_0.png"}));
  EXPECT_EQ(FirstShade(dir.path() / "out" / "house.gltf", 0), 60);
  EXPECT_EQ(FirstShade(dir.path() / "out" / "shed.gltf", 0), 200);
  EXPECT_TRUE(EmptyFolder(tmp));
}

// What stands beside x.gltf before the export, and whether the export may write over it.
TEST(ExportFiles, AFileTheReplacedGltfDoesNotNameIsRefusedUnlessForced) {
  TempDir dir;
  WriteModel(dir.path() / "m" / "house.dae", 1, "Wood", "wood.png", 60);
  const std::string model = Quoted(dir.path() / "m" / "house.dae");
  const fs::path tmp = dir.path() / "tmp";
  fs::create_directories(dir.path() / "elsewhere");
  WriteFileBytes(dir.path() / "elsewhere" / "keep.png", "someone's");
  const struct {
    const char* what;
    const char* name;  // written before the export ("" for none)
    bool link;         // a link to elsewhere/keep.png instead of a file
    bool earlier;      // an earlier export to x.gltf first
    bool force;
    int exit_code;
  } cases[] = {
      {"a buffer left without its .gltf", "x.bin", false, false, false, 1},
      {"the user's picture of the image's name", "x_0.png", false, false, false, 1},
      {"a link of the image's name", "x_0.png", true, false, false, 1},
      {"the user's picture, --force", "x_0.png", false, false, true, 0},
      {"the earlier export's own files", "", false, true, false, 0},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir.path() / ("case" + std::to_string(number++));
    fs::create_directories(out);
    if (c.earlier) {
      ASSERT_EQ(RunWithTmp(tmp, Join({"export", model, "-o", Quoted(out / "x.gltf")})).exit_code,
                0);
    }
    const std::string before = "mine";
    if (c.link) {
      fs::create_symlink(dir.path() / "elsewhere" / "keep.png", out / c.name);
    } else if (*c.name) {
      WriteFileBytes(out / c.name, before);
    }
    std::string args = Join({"export", model, "-o", Quoted(out / "x.gltf")});
    if (c.force) args += " --force";
    const ToolResult run = RunWithTmp(tmp, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_EQ(ReadFileBytes(dir.path() / "elsewhere" / "keep.png"), "someone's");
    if (c.exit_code == 0) {
      EXPECT_EQ(FirstShade(out / "x.gltf", 0), 60);
      continue;
    }
    // The message names the .gltf asked for and the file in the way; nothing is written.
    std::string message = "x.gltf: not written: ";
    message += c.name;
    EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--force"), std::string::npos) << run.out;
    EXPECT_EQ(Names(out), std::vector<std::string>{c.name});
    if (!c.link) {
      EXPECT_EQ(ReadFileBytes(out / c.name), before);
    }
  }
  EXPECT_TRUE(EmptyFolder(tmp));
}

// A scene file with one textured quad per image: its .gltf names the images x_0 ... x_{n-1}.
testkit::DraftScene TexturedQuads(const fs::path& folder, int images) {
  testkit::DraftScene scene;
  for (int i = 0; i < images; ++i) {
    std::string file = "t";
    file += static_cast<char>('0' + i);
    file += ".png";
    WriteFileBytes(folder / file, Png(static_cast<std::uint8_t>(40 + 50 * i)));
    std::u16string name = u"M";
    name += static_cast<char16_t>(u'0' + i);
    CMaterialRecord material = Material(name, 1, 1, 1);
    CTextureRecord texture;
    texture.FileName = platform::PathFromNative(file);
    texture.ImagePath = platform::PathFromNative((folder / file).string());
    material.Textures.push_back(texture);
    const float x = static_cast<float>(2 * i);
    scene.top.faces.push_back(
        Quad({x, 0, 0}, {x + 1, 0, 0}, {x + 1, 0, 1}, {x, 0, 1}, {0, -1, 0}, material));
  }
  return scene;
}

// A re-export that writes fewer images removes the earlier export's others, and only those.
TEST(ExportFiles, ReexportRemovesOnlyItsOwnImagesThatItNoLongerWrites) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "three.mod", TexturedQuads(dir.path(), 3)));
  ASSERT_TRUE(WriteScene(dir.path() / "one.mod", TexturedQuads(dir.path(), 1)));
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // Names like the export's own that no .gltf of it named: the user's.
  for (const char* name : {"x_7.png", "x_1.png.bak", "y_0.png"}) WriteFileBytes(out / name, "u");
  ASSERT_EQ(
      RunTool({"export", Quoted(dir.path() / "three.mod"), "-o", Quoted(out / "x.gltf")}).exit_code,
      0);
  EXPECT_EQ(FirstShade(out / "x.gltf", 2), 140);
  ASSERT_EQ(
      RunTool({"export", Quoted(dir.path() / "one.mod"), "-o", Quoted(out / "x.gltf")}).exit_code,
      0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"x.1.bin", "x.gltf", "x_0.png", "x_1.png.bak",
                                                  "x_7.png", "y_0.png"}));
  EXPECT_EQ(FirstShade(out / "x.gltf", 0), 40);
}

// One step from a model: the same file as convert and then export of its scene file, the
// temporary folder gone; a model that does not convert writes nothing and leaves nothing.
TEST(ExportFiles, AModelIsConvertedAndExportedInOneStep) {
  TempDir dir;
  WriteModel(dir.path() / "m" / "house.dae", 3, "Wood", "wood.png", 90);
  const fs::path tmp = dir.path() / "tmp", two = dir.path() / "two";
  ASSERT_EQ(
      RunTool({"convert", Quoted(dir.path() / "m" / "house.dae"), "-o", Quoted(two)}).exit_code, 0);
  for (const char* ext : {".glb", ".gltf"}) {
    SCOPED_TRACE(ext);
    const fs::path expected = dir.path() / "expected" / (std::string("house") + ext);
    ASSERT_EQ(
        RunTool({"export", Quoted(two / "house.dae" / "house.dae.mod"), "-o", Quoted(expected)})
            .exit_code,
        0);
    // -o into folders that are not there yet.
    const fs::path out = dir.path() / "new" / "folder" / (std::string("house") + ext);
    const ToolResult run = RunWithTmp(
        tmp, Join({"export", Quoted(dir.path() / "m" / "house.dae"), "-o", Quoted(out)}));
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(WithoutGuids(out) == WithoutGuids(expected));
    if (std::string(ext) == ".gltf") {
      EXPECT_TRUE(ReadFileBytes(out.parent_path() / "house.bin") ==
                  ReadFileBytes(expected.parent_path() / "house.bin"));
    }
    EXPECT_EQ(FirstShade(out, 0), 90);
    EXPECT_TRUE(EmptyFolder(tmp));
  }
  WriteFileBytes(dir.path() / "broken.dae",
                 "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/"
                 "COLLADASchema\" version=\"1.4.1\"><library_geometries>");
  const ToolResult run = RunWithTmp(tmp, Join({"export", Quoted(dir.path() / "broken.dae"), "-o",
                                               Quoted(dir.path() / "broken.glb")}));
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("broken.dae"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "broken.glb"));
  EXPECT_TRUE(EmptyFolder(tmp));
}

// The settings file's texture reduction applies to a one-step export as to convert.
TEST(ExportFiles, AOneStepExportReducesTexturesAsConvertDoes) {
  TempDir dir;
  WriteModel(dir.path() / "m" / "house.dae", 1, "Wood", "wood.png", 90);
  WriteFileBytes(dir.path() / "m" / "wood.png", FlatImageBytes(64, 64, image::Format::kPng, 90));
  WriteFileBytes(dir.path() / "s.ini", "[TextPerfectParam]\nMode=1\nMaxPiex=16\n");
  const std::string env =
      "TAVRIN3D_SETTINGS=" + Quoted(dir.path() / "s.ini") + " TMPDIR=" + Quoted(dir.path() / "tmp");
  const std::string model = Quoted(dir.path() / "m" / "house.dae");
  ASSERT_EQ(RunToolJoined("convert " + model + " -o " + Quoted(dir.path() / "c"), env).exit_code,
            0);
  const ToolResult run =
      RunToolJoined("export " + model + " -o " + Quoted(dir.path() / "x.glb"), env);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  image::Image converted;
  ASSERT_TRUE(image::LoadImageFile(
      platform::PathFromNative((dir.path() / "c" / "house.dae" / "Texture" / "wood.png").string()),
      &converted));
  ASSERT_LT(converted.width, 64u);  // the settings reduce it
  tinygltf::Model gltf;
  std::string error;
  ASSERT_TRUE(LoadGltf(dir.path() / "x.glb", &gltf, &error)) << error;
  ASSERT_EQ(gltf.images.size(), 1u);
  EXPECT_EQ(static_cast<std::uint32_t>(gltf.images[0].width), converted.width);
  EXPECT_EQ(static_cast<std::uint32_t>(gltf.images[0].height), converted.height);
}

// Every command that takes -o makes the folders it names.
TEST(ExportFiles, EveryOutputOptionMakesItsFolders) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "a.mod", TexturedQuads(dir.path(), 1)));
  const std::string scene = Quoted(dir.path() / "a.mod");
  const fs::path n = dir.path() / "n";
  const struct {
    std::string args;
    fs::path made;
  } cases[] = {
      {"export " + scene + " -o " + Quoted(n / "e" / "x.glb"), n / "e" / "x.glb"},
      {"export " + scene + " -o " + Quoted(n / "f" / "x.gltf"), n / "f" / "x.gltf"},
      {"preview --size 32x24 " + scene + " -o " + Quoted(n / "p" / "x.png"), n / "p" / "x.png"},
      {"index " + scene + " -o " + Quoted(n / "i" / "x.pre"), n / "i" / "x.pre"},
      {"optimize " + Quoted(dir.path() / "t0.png") + " -o " + Quoted(n / "o"), n / "o" / "t0.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolResult run = RunToolJoined(c.args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(fs::is_regular_file(c.made));
  }
}

}  // namespace
}  // namespace tavrin::testing
