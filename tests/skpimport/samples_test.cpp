// SPDX-License-Identifier: MIT
// Real exports converted end to end (skipped when the shared samples are absent), and the
// bundled sample model. What is checked is what can be seen from outside: the scene file
// walks whole, the index file parses whole, the figures agree with each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "scene/index_file.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/index_parse.h"
#include "tests/support/scene_walk.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> SampleModels() {
  std::vector<fs::path> models;
  const fs::path shared = SharedDir();
  if (shared.empty()) return models;
  for (const auto& entry : fs::recursive_directory_iterator(shared / "samples")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dae" || ext == ".kmz")) models.push_back(entry.path());
  }
  std::sort(models.begin(), models.end());
  return models;
}

void CheckConversion(const fs::path& model_path) {
  SCOPED_TRACE(model_path.string());
  ScopedTmpDir tmp;
  std::u16string folder;
  ASSERT_TRUE(SaveSKPToMod(platform::FromUtf8Lenient(model_path.string()), &folder))
      << surface::LastError();
  const std::string f = model_path.filename().string();
  EXPECT_EQ(folder, tmp.U16(f));
  const fs::path dir = tmp.path() / f;

  const SceneWalk walk =
      SceneWalker::Walk(platform::FromUtf8Lenient((dir / (f + ".mod")).string()));
  ASSERT_TRUE(walk.complete);
  EXPECT_EQ(walk.header.node_count, walk.nodes.size());
  EXPECT_TRUE(walk.indices_in_range);
  EXPECT_GT(walk.faces, 0u);

  // The base point comes from the model box, which the walk recomputes on its own.
  ASSERT_TRUE(walk.has_box);
  const double* base = walk.header.base_point;
  const auto near = [](double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
  };
  EXPECT_TRUE(near(base[0], (walk.box_min[0] + walk.box_max[0]) * 0.5)) << base[0];
  EXPECT_TRUE(near(base[1], (walk.box_min[1] + walk.box_max[1]) * 0.5)) << base[1];
  EXPECT_TRUE(near(base[2], walk.box_min[2])) << base[2];

  const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
  EXPECT_EQ(s.nodes, walk.nodes.size());
  EXPECT_EQ(s.faces, walk.faces);
  EXPECT_EQ(s.triangles, walk.triangles);

  // Every texture named in the scene file exists, inside the texture folder.
  std::set<std::u16string> images;
  for (const WalkedSide& side : walk.sides) {
    for (const CTextureRecord& t : side.material.Textures) images.insert(t.ImagePath);
  }
  EXPECT_EQ(images.size(), s.textures_exported);
  const std::u16string texture_folder = folder + u"/Texture/";
  for (const std::u16string& image : images) {
    EXPECT_EQ(image.rfind(texture_folder, 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(platform::ToUtf8(image))) << platform::ToUtf8(image);
  }

  const std::string pre = ReadFileBytes(dir / (f + ".pre"));
  const IndexParse index = ParseIndexFile(pre);
  EXPECT_TRUE(index.complete);
  EXPECT_GT(index.nodes, walk.nodes.size());

  // The one-pass index equals the tree's, GUIDs aside: made again from the same start,
  // both give the same bytes.
  const std::u16string scene = platform::FromUtf8Lenient((dir / (f + ".mod")).string());
  CountingGuids guids(1);
  scene::IndexStreamTimes times;
  ASSERT_EQ(StreamIndexFile(scene, tmp.U16("streamed.pre"), &times),
            scene::IndexStreamResult::kWritten);
  const std::string streamed = ReadFileBytes(tmp.path() / "streamed.pre");
  EXPECT_EQ(streamed.size(), pre.size());
  guids.Restart(1);
  CSceneNode root;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(scene, root));
  fileio::CDataFile file;
  ASSERT_TRUE(scene::WritePreFile(file, tmp.U16("tree.pre"), root) && file.Close());
  EXPECT_TRUE(SameBytes(streamed, ReadFileBytes(tmp.path() / "tree.pre")));
}

TEST(Samples, RealExportsConvertWhole) {
  const std::vector<fs::path> models = SampleModels();
  if (models.empty()) GTEST_SKIP() << "no shared samples";
  for (const fs::path& model : models) CheckConversion(model);
}

TEST(Samples, BundledHouse) {
  const fs::path house = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";
  ASSERT_TRUE(fs::exists(house));
  CheckConversion(house);
  const skpimport::ConversionStatistics& s = surface::LastConversionReport().statistics;
  EXPECT_EQ(s.textures_exported, 2u);
  EXPECT_EQ(s.materials, 6u);
}

}  // namespace
}  // namespace tavrin::testing
