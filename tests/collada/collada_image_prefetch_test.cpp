// SPDX-License-Identifier: MIT
// Image files read ahead: the bytes Read hands over are the file's as it is when asked
// for, and what Read refuses it still refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collada/image_source.h"
#include "collada/loader.h"
#include "platform/thread/parallel.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using collada::FolderImageSource;
using collada::ImageFailure;
using collada::ImageProblem;

TEST(ImagePrefetch, ReadGivesEachFileAsItIsWhenAskedFor) {
  TempDir dir;
  fs::create_directories(dir.path() / "model" / "maps");
  fs::create_directories(dir.path() / "elsewhere");
  const std::vector<std::string> names = {"a.png", "maps/b.jpg", "c.png", "d.png"};
  for (std::size_t i = 0; i < names.size(); ++i)
    WriteFileBytes(dir.path() / "model" / names[i], std::string(1000 + 4096 * i, char('a' + i)));
  WriteFileBytes(dir.path() / "elsewhere" / "e.png", "outside");
  const std::string outside = (dir.path() / "elsewhere" / "e.png").string();

  // One reading thread (besides this one) takes the files in the order named, so that once
  // d.png has arrived, c.png was read before it was changed below.
  FolderImageSource images(dir.U16("model"));
  std::vector<std::string> named = names;
  named.push_back("missing.png");
  named.push_back(outside);
  named.push_back("maps\\b.jpg");  // the same file written the other way
  images.Prefetch(named, 2);
  std::string bytes;
  ImageProblem problem;
  ASSERT_TRUE(images.Read("d.png", &bytes, &problem)) << problem.reason;
  EXPECT_EQ(bytes, std::string(1000 + 3 * 4096, 'd'));
  // Changed after it was read ahead: the size tells, and Read takes the file as it is now.
  WriteFileBytes(dir.path() / "model" / "c.png", "changed");

  ASSERT_TRUE(images.Read("a.png", &bytes, &problem)) << problem.reason;
  EXPECT_EQ(bytes, std::string(1000, 'a'));
  ASSERT_TRUE(images.Read("maps\\b.jpg", &bytes, &problem)) << problem.reason;
  EXPECT_EQ(bytes, std::string(1000 + 4096, 'b'));
  ASSERT_TRUE(images.Read("maps/b.jpg", &bytes, &problem)) << problem.reason;  // a second time
  EXPECT_EQ(bytes, std::string(1000 + 4096, 'b'));
  ASSERT_TRUE(images.Read("c.png", &bytes, &problem)) << problem.reason;
  EXPECT_EQ(bytes, "changed");

  problem = {};
  EXPECT_FALSE(images.Read("missing.png", &bytes, &problem));
  EXPECT_EQ(problem.kind, ImageFailure::kNotFound) << problem.reason;
  EXPECT_EQ(problem.reason, "image 'missing.png' not found");
  problem = {};
  EXPECT_FALSE(images.Read(outside, &bytes, &problem));
  EXPECT_EQ(problem.kind, ImageFailure::kOutsideModel) << problem.reason;
}

// What the kernel counts of this process: the bytes its read calls returned so far (0 when
// it does not tell).
std::uint64_t BytesRead() {
  std::ifstream in("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A source let go before it is asked for anything stops its reads with it: the files its
// reader had not begun stay unread. How far the reader got before the source went is up to
// the scheduler, so the drop is tried a few times: a source that reads every file each time
// does not stop.
TEST(ImagePrefetch, SourceDroppedUnreadStopsItsReads) {
  if (BytesRead() == 0) GTEST_SKIP() << "/proc does not count reads here";
  TempDir dir;
  constexpr std::size_t kFiles = 32, kBytes = 256 << 10;
  std::vector<std::string> named;
  for (std::size_t i = 0; i < kFiles; ++i) {
    named.push_back(std::to_string(i) + ".png");
    WriteFileBytes(dir.path() / named.back(), std::string(kBytes, 'x'));
  }
  bool stopped_early = false;
  for (int attempt = 0; attempt < 10 && !stopped_early; ++attempt) {
    const std::uint64_t before = BytesRead();
    {
      FolderImageSource images(dir.U16());
      images.Prefetch(named, 2);  // one reading thread besides this one
    }
    stopped_early = BytesRead() - before < kFiles * kBytes;
  }
  EXPECT_TRUE(stopped_early) << "every file was read, each time";
}

}  // namespace
}  // namespace tavrin::testing
