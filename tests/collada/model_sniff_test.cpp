// SPDX-License-Identifier: MIT
// A model file's content is judged from its first bytes before the file is read whole: a
// large file that is no model is refused having read a little of it. Measured by the
// bytes the process reads (/proc/self/io), not by time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collada/loader.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "tests/support/bytes_read.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

TEST(ModelSniff, LargeFilesThatAreNoModelAreRefusedFromTheirHead) {
  if (BytesRead() < 0) GTEST_SKIP() << "no /proc/self/io";
  std::string binary_skp("\xFF\xFE\xFF\x0E", 4);
  for (char c : std::string("SketchUp Model")) binary_skp += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string head;
    collada::LoadStatus status;
  } cases[] = {
      {"words.dae", "just some words\n", collada::LoadStatus::kUnsupportedFormat},
      {"binary.skp", binary_skp, collada::LoadStatus::kBinarySkp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // 1.5 GB, almost all of it a hole.
    WriteFileBytes(dir.path() / c.name, c.head);
    fs::resize_file(dir.path() / c.name, std::uintmax_t{1536} << 20);
    const long long before = BytesRead();
    model::Model model;
    const auto result = collada::LoadModelFile(
        platform::PathFromNative((dir.path() / c.name).string()), &model, platform::Cores());
    EXPECT_EQ(result.status, c.status) << result.message;
    EXPECT_LT(BytesRead() - before, 1 << 20);
  }
}

// A small file is read once, whole, and judged from those bytes: it is refused just the same.
TEST(ModelSniff, SmallFilesThatAreNoModelAreRefusedJustTheSame) {
  std::string binary_skp("\xFF\xFE\xFF\x0E", 4);
  for (char c : std::string("SketchUp Model")) binary_skp += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string bytes;
    collada::LoadStatus status;
  } cases[] = {
      {"words.dae", "just some words\n", collada::LoadStatus::kUnsupportedFormat},
      {"empty.dae", "", collada::LoadStatus::kUnsupportedFormat},
      {"binary.skp", binary_skp, collada::LoadStatus::kBinarySkp},
      {"padded.skp", binary_skp + std::string(100000, 'x'), collada::LoadStatus::kBinarySkp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir.path() / c.name, c.bytes);
    model::Model model;
    const auto result = collada::LoadModelFile(
        platform::PathFromNative((dir.path() / c.name).string()), &model, platform::Cores());
    EXPECT_EQ(result.status, c.status) << result.message;
  }
}

}  // namespace
}  // namespace tavrin::testing
