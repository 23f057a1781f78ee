// SPDX-License-Identifier: MIT
// Image files read ahead: the bytes Read hands over are the file's as it is when asked
// for, and what Read refuses it still refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collada/image_source.h"
#include "collada/loader.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using slapi::loader::FolderImageSource;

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
  slapi::SetLoaderThreads(2);
  FolderImageSource images(dir.path() / "model");
  std::vector<std::string> named = names;
  named.push_back("missing.png");
  named.push_back(outside);
  named.push_back("maps\\b.jpg");  // the same file written the other way
  images.Prefetch(named);
  slapi::SetLoaderThreads(0);
  std::string bytes, problem;
  ASSERT_TRUE(images.Read("d.png", &bytes, &problem)) << problem;
  EXPECT_EQ(bytes, std::string(1000 + 3 * 4096, 'd'));
  // Changed after it was read ahead: the size tells, and Read takes the file as it is now.
  WriteFileBytes(dir.path() / "model" / "c.png", "changed");

  ASSERT_TRUE(images.Read("a.png", &bytes, &problem)) << problem;
  EXPECT_EQ(bytes, std::string(1000, 'a'));
  ASSERT_TRUE(images.Read("maps\\b.jpg", &bytes, &problem)) << problem;
  EXPECT_EQ(bytes, std::string(1000 + 4096, 'b'));
  ASSERT_TRUE(images.Read("maps/b.jpg", &bytes, &problem)) << problem;  // a second time
  EXPECT_EQ(bytes, std::string(1000 + 4096, 'b'));
  ASSERT_TRUE(images.Read("c.png", &bytes, &problem)) << problem;
  EXPECT_EQ(bytes, "changed");

  problem.clear();
  EXPECT_FALSE(images.Read("missing.png", &bytes, &problem));
  EXPECT_NE(problem.find("not found"), std::string::npos) << problem;
  problem.clear();
  EXPECT_FALSE(images.Read(outside, &bytes, &problem));
  EXPECT_NE(problem.find("outside the model's folders"), std::string::npos) << problem;
}

// A source let go before it is asked for anything stops its reads with it.
TEST(ImagePrefetch, SourceDroppedUnreadStopsItsReads) {
  TempDir dir;
  std::vector<std::string> named;
  for (int i = 0; i < 40; ++i) {
    std::string name = std::to_string(i);
    name += ".png";
    named.push_back(name);
    WriteFileBytes(dir.path() / named.back(), std::string(1 << 16, 'x'));
  }
  FolderImageSource images(dir.path());
  images.Prefetch(named);
}

}  // namespace
}  // namespace tavrin::testing
