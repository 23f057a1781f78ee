// SPDX-License-Identifier: MIT
// Replacing a file whole: new content, old permissions, no temporary left behind; and the
// plain writes into a staged folder.
#include "platform/file/atomic_write.h"

#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/file/write_limits.h"
#include "platform/text/utf.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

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

TEST(AtomicWrite, StaleTemporariesOfEarlierRewritesAreSwept) {
  testing::TempDir dir;
  // A pid that no process has: a rewrite of it was killed half-way.
  const std::string dead = ".~tavrin3d.2147483646.12345.tmp";
  const std::string live = ".~tavrin3d." + std::to_string(::getpid()) + ".777.tmp";
  const std::string old_style = ".~tavrin3d.98765.tmp";
  const std::string fresh_old_style = ".~tavrin3d.55555.tmp";
  const std::string not_ours = ".~tavrin3d.notes.txt";
  for (const std::string& name : {dead, live, old_style, fresh_old_style, not_ours})
    testing::WriteFileBytes(dir.path() / name, "partial");
  // The older name form is swept once it has not been touched for a day.
  const auto two_days_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(dir.path() / old_style, two_days_ago);

  ASSERT_TRUE(WriteFileAtomic(dir.U16("t.png"), "image"));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"t.png", live, fresh_old_style, not_ours}));
}

TEST(AtomicWrite, ALinkTheCallerNamedKeepsPointingAtTheRewrittenFile) {
  // The optimizer's callers name a file; when it is a link, what it points to is rewritten
  // and the link stays.
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "masters");
  testing::WriteFileBytes(dir.path() / "masters" / "photo.png", "old");
  std::filesystem::create_symlink(dir.path() / "masters" / "photo.png", dir.path() / "t.png");
  ASSERT_TRUE(WriteFileAtomic(dir.U16("t.png"), "smaller"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "t.png"));
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "masters" / "photo.png"), "smaller");
}

TEST(StagedWrite, WritesThePathItselfAndRemovesWhatAFailedWriteLeft) {
  testing::TempDir dir;
  const auto path = dir.path() / "t.png";
  // New, then shorter over longer: exactly the new bytes, in the same file.
  ASSERT_TRUE(WriteStagedFile(dir.U16("t.png"), "a longer first content"));
  struct stat first;
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  ASSERT_TRUE(WriteStagedFile(dir.U16("t.png"), "short"));
  EXPECT_EQ(testing::ReadFileBytes(path), "short");
  struct stat second;
  ASSERT_EQ(::stat(path.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  // Places it cannot write: a missing folder, a folder in the way, a link (never followed).
  std::filesystem::create_directory(dir.path() / "folder.png");
  testing::WriteFileBytes(dir.path() / "target.png", "kept");
  std::filesystem::create_symlink(dir.path() / "target.png", dir.path() / "link.png");
  for (const char* name : {"missing/t.png", "folder.png", "link.png"})
    EXPECT_FALSE(WriteStagedFile(dir.U16(name), "x")) << name;
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "target.png"), "kept");
  // A write cut short (the disk full) leaves no file behind.
  {
    testing::FileSizeLimit full(4);
    EXPECT_FALSE(WriteStagedFile(dir.U16("cut.png"), "more than four bytes"));
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.png"));
  // Each failure gives the system's reason.
  const std::pair<const char*, const char*> refused[] = {
      {"missing/t.png", "No such file or directory"},
      {"folder.png", "Is a directory"},
      {"link.png", "Too many levels of symbolic links"},
      {"cut.png", "File too large"}};
  for (const auto& [name, reason] : refused) {
    std::string error;
    testing::FileSizeLimit full(4);
    EXPECT_FALSE(WriteStagedFile(dir.U16(name), "more than four bytes", &error)) << name;
    EXPECT_EQ(error, reason) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "cut.png"));
}

// Asked after a writer failed, the system's answer to writing the path: the file is left
// as it was and nothing is made beside it.
TEST(WhyWritesFail, GivesTheSystemsAnswerAndChangesNothing) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "t.mod", "earlier");
  std::filesystem::create_directory(dir.path() / "folder.mod");
  const struct {
    const char* name;
    bool full;
    const char* reason;
  } cases[] = {
      {"t.mod", true, "File too large"},
      {"new.mod", true, "File too large"},
      {"folder.mod", false, "Is a directory"},
      {"missing/t.mod", false, "No such file or directory"},
      {"t.mod", false, "the write failed"},  // nothing refuses
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<testing::FileSizeLimit> full;
    if (c.full) full.emplace(7);
    EXPECT_EQ(WhyWritesFail(dir.U16(c.name)), c.reason);
    full.reset();
    EXPECT_EQ(testing::ReadFileBytes(dir.path() / "t.mod"), "earlier");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.mod"));
  }
}

// A replacement written by another writer: the file stays as it was until the commit, a
// replacement never committed leaves nothing, and each failure names the system's reason.
TEST(FileReplacement, ReplacesOnlyOnCommitAndSaysWhyItFails) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "t.pre", "earlier");
  std::string error;
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(dir.U16("t.pre"), &error)) << error;
    testing::WriteFileBytes(PathToNative(replacement.TempPath()), "new");
    EXPECT_EQ(testing::ReadFileBytes(dir.path() / "t.pre"), "earlier");
  }
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "t.pre"), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  {
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin(dir.U16("t.pre"), &error)) << error;
    testing::WriteFileBytes(PathToNative(replacement.TempPath()), "new");
    ASSERT_TRUE(replacement.Commit(&error)) << error;
  }
  EXPECT_EQ(testing::ReadFileBytes(dir.path() / "t.pre"), "new");
  std::filesystem::create_directory(dir.path() / "folder.pre");
  const std::pair<const char*, const char*> refused[] = {
      {"missing/t.pre", "No such file or directory"}, {"folder.pre", "Is a directory"}};
  for (const auto& [name, reason] : refused) {
    FileReplacement replacement;
    EXPECT_FALSE(replacement.Begin(dir.U16(name), &error)) << name;
    EXPECT_EQ(error, reason);
    EXPECT_FALSE(WriteFileAtomic(dir.U16(name), "x", &error)) << name;
    EXPECT_EQ(error, reason);
  }
  // A write cut short by a full disk: the reason is the disk's.
  FileReplacement replacement;
  ASSERT_TRUE(replacement.Begin(dir.U16("t.pre"), &error)) << error;
  testing::FileSizeLimit full(4);
  EXPECT_FALSE(replacement.Write("more than four bytes", &error));
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(replacement.WhyWritesFail(), "File too large");
}

}  // namespace
}  // namespace tavrin::platform
