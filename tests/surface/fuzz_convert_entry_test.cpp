// SPDX-License-Identifier: MIT
// The conversion fuzz target, compiled under another name and replayed over its corpus
// (every seed, and cuts of it), so every build runs it without clang.
#define TAVRIN3D_FUZZ_ENTRY ReplayConvert
#include "fuzz/convert_fuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "skpimport/convert_fixture.h"
#include "support/temp_dir.h"

namespace {

TEST(FuzzReplay, Convert) {
  tavrin::testing::ScopedTmpDir tmp;  // the target's folder and the settings file inside
  const std::filesystem::path corpus =
      std::filesystem::path(TAVRIN3D_SOURCE_DIR) / "fuzz" / "corpus" / "convert";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string bytes = tavrin::testing::ReadFileBytes(entry.path());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 16) {
      EXPECT_EQ(ReplayConvert(data, cut), 0);
    }
    EXPECT_EQ(ReplayConvert(data, bytes.size()), 0);
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
