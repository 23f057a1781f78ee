// SPDX-License-Identifier: MIT
// The tree a scene file is read into stays within a fixed factor of the file's size: a
// file of empty faces, each ten bytes that become two mesh parts, stops at the budget,
// while real scene files read whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "scene/scene_file_reader.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

std::size_t MeshParts(const CSceneNode& node) {
  std::size_t n = node.Meshes.size();
  for (const CSceneNode& child : node.Children) n += MeshParts(child);
  return n;
}

TEST(TreeBudget, EmptyFacesStopAtTheBudget) {
  // 800000 faces of ten bytes: 8 MB of file, far over 8 times that as a tree.
  constexpr std::size_t kFaces = 800000;
  testkit::DraftScene scene;
  scene.top.name = u"Ent";
  scene.top.faces.resize(kFaces);
  TempDir dir;
  WriteFileBytes(dir.path() / "empty.mod", DraftBytes(scene));
  ASSERT_GT(fs::file_size(dir.path() / "empty.mod"), kFaces * 10);
  CSceneNode root;
  scene::CSceneFileReader reader;
  EXPECT_TRUE(reader.ReadSceneFile(dir.U16("empty.mod"), root));
  ASSERT_TRUE(reader.HasFailed());
  EXPECT_NE(reader.FailureReason().find("8 times the file's size"), std::string::npos)
      << reader.FailureReason();
  // Reading stopped part of the way: a face block that fails adds no containers.
  EXPECT_EQ(MeshParts(root), 0u);
}

TEST(TreeBudget, RealScenesReadWhole) {
  const fs::path samples = SharedDir() / "samples";
  if (SharedDir().empty() || !fs::is_directory(samples)) GTEST_SKIP() << "no shared samples";
  for (const auto& entry : fs::recursive_directory_iterator(samples)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dae" && ext != ".kmz") continue;
    SCOPED_TRACE(entry.path().string());
    ScopedTmpDir tmp;
    std::u16string folder;
    ASSERT_TRUE(SaveSKPToMod(platform::PathFromNative(entry.path().string()), &folder));
    const std::u16string mod =
        folder + u"/" + platform::PathFromNative(entry.path().filename().string()) + u".mod";
    CSceneNode root;
    scene::CSceneFileReader reader;
    EXPECT_TRUE(reader.ReadSceneFile(mod, root));
    EXPECT_FALSE(reader.HasFailed()) << reader.FailureReason();
  }
  // And the bundled sample.
  TempDir dir;
  WriteFileBytes(dir.path() / "sample.mod", DraftBytes(SampleScene()));
  CSceneNode root;
  scene::CSceneFileReader reader;
  EXPECT_TRUE(reader.ReadSceneFile(dir.U16("sample.mod"), root));
  EXPECT_FALSE(reader.HasFailed()) << reader.FailureReason();
}

}  // namespace
}  // namespace tavrin::testing
