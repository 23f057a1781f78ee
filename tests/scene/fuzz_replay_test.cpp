// SPDX-License-Identifier: MIT
// Runs the fuzz targets over their committed corpora, so every build (and the sanitizer
// build) replays them without clang.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

extern "C" int ReplaySceneReader(const std::uint8_t* data, std::size_t size);
extern "C" int ReplayIndexRoundtrip(const std::uint8_t* data, std::size_t size);

namespace {

void Replay(const char* target, int (*entry)(const std::uint8_t*, std::size_t)) {
  const std::filesystem::path corpus =
      std::filesystem::path(TAVRIN3D_SOURCE_DIR) / "fuzz" / "corpus" / target;
  int files = 0;
  for (const auto& entry_path : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = tavrin::testing::ReadFileBytes(entry_path.path());
    // Every prefix too: each one is a file cut somewhere.
    for (std::size_t cut = 0; cut <= bytes.size(); cut += 1 + bytes.size() / 64)
      EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut), 0);
    EXPECT_EQ(entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
    ++files;
  }
  EXPECT_GT(files, 0);
}

TEST(FuzzReplay, SceneReader) { Replay("scene_reader", ReplaySceneReader); }
TEST(FuzzReplay, IndexRoundtrip) { Replay("index_roundtrip", ReplayIndexRoundtrip); }

}  // namespace
