// SPDX-License-Identifier: MIT
// The committed sample and fuzz seeds are the bytes their drafts write. Run with
// TAVRIN3D_UPDATE_FIXTURES=1 to rewrite them after changing a draft.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin {
namespace {

TEST(Fixtures, CommittedFilesMatchTheirDrafts) {
  const bool update = std::getenv("TAVRIN3D_UPDATE_FIXTURES") != nullptr;
  const std::filesystem::path source = TAVRIN3D_SOURCE_DIR;
  std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {source / "examples" / "sample.mod", testing::DraftBytes(testing::SampleScene())}};
  for (const auto& [name, scene] : testing::SeedScenes())
    for (const char* target : {"scene_reader", "index_roundtrip"})
      files.emplace_back(source / "fuzz" / "corpus" / target / name, testing::DraftBytes(scene));
  for (const auto& [path, bytes] : files) {
    ASSERT_FALSE(bytes.empty());
    if (update) testing::WriteFileBytes(path, bytes);
    EXPECT_EQ(testing::ReadFileBytes(path), bytes) << path << " differs from its draft";
  }
}

}  // namespace
}  // namespace tavrin
