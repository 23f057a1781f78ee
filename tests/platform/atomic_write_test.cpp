// SPDX-License-Identifier: MIT
// Replacing a file whole: new content, old permissions, no temporary left behind.
#include "platform/file/atomic_write.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

TEST(AtomicWrite, ReplacesContentAndKeepsPermissions) {
  testing::TempDir dir;
  const auto path = dir.path() / "t.txt";
  testing::WriteFileBytes(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomic(dir.U16("t.txt"), "new content"));
  EXPECT_EQ(testing::ReadFileBytes(path), "new content");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // Nothing but the file remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  // A folder that does not exist: false, nothing written.
  EXPECT_FALSE(WriteFileAtomic(dir.U16("missing/t.png"), "x"));
}

}  // namespace
}  // namespace tavrin::platform
