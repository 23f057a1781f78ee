// SPDX-License-Identifier: MIT
// The system's side of the file-system seam and of reading regular files: each step does
// what its header promises on a real folder, links are never followed, and files other
// than regular ones are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/file_system.h"
#include "platform/file/input_file.h"
#include "platform/text/utf.h"
#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

TEST(SystemFiles, FolderStepsChangeOnlyTheNamedEntries) {
  TempDir dir;
  const fs::path root = dir.path() / "out";
  std::string error;
  ASSERT_TRUE(SystemFiles().MakeFolder(dir.U16("out"), &error)) << error;
  EXPECT_TRUE(SystemFiles().MakeFolder(dir.U16("out"), &error)) << "present already";
  fs::create_directory(root / "a");
  WriteFileBytes(root / "a" / "x", "in a");
  WriteFileBytes(root / "b", "file b");
  fs::create_directory(dir.path() / "victim");
  WriteFileBytes(dir.path() / "victim" / "v", "outside");
  fs::create_directory_symlink(dir.path() / "victim", root / "link");

  std::unique_ptr<Folder> folder = SystemFiles().OpenFolder(dir.U16("out"), &error);
  ASSERT_TRUE(folder) << error;
  std::vector<std::u16string> names;
  ASSERT_TRUE(folder->List(&names, &error)) << error;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b", u"link"}));
  EXPECT_EQ(folder->Entry(u"link").kind, EntryInfo::Kind::kLink);
  EXPECT_EQ(folder->Entry(u"none").kind, EntryInfo::Kind::kMissing);

  // A second name: never over an existing entry.
  ASSERT_TRUE(folder->Link(u"b", u"c", &error)) << error;
  EXPECT_EQ(ReadFileBytes(root / "c"), "file b");
  EXPECT_FALSE(folder->Link(u"b", u"c", &error));
  ASSERT_TRUE(folder->Rename(u"c", u"d", &error)) << error;
  EXPECT_FALSE(fs::exists(root / "c"));
  EXPECT_EQ(ReadFileBytes(root / "d"), "file b");
  EXPECT_FALSE(folder->Rename(u"none", u"e", &error));
  EXPECT_FALSE(error.empty());
  // Removing a folder takes all it holds; removing a link leaves what it names.
  fs::create_directories(root / "e" / "f");
  WriteFileBytes(root / "e" / "f" / "y", "deep");
  ASSERT_TRUE(folder->Remove(u"e", &error)) << error;
  EXPECT_FALSE(fs::exists(root / "e"));
  ASSERT_TRUE(folder->Remove(u"link", &error)) << error;
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
  EXPECT_EQ(ReadFileBytes(dir.path() / "victim" / "v"), "outside");

  // An exchange swaps a folder and a file in one step, where the file system can.
  if (!folder->Exchange(u"a", u"b", &error)) GTEST_SKIP() << "no exchange here: " << error;
  EXPECT_EQ(ReadFileBytes(root / "a"), "file b");
  EXPECT_EQ(ReadFileBytes(root / "b" / "x"), "in a");
}

TEST(SystemFiles, NeitherFolderNorFileIsReachedThroughALink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::string error;
  EXPECT_FALSE(SystemFiles().OpenFolder(dir.U16("link"), &error));
  EXPECT_EQ(SystemFiles().Entry(dir.U16("link")).kind, EntryInfo::Kind::kLink);
  WriteFileBytes(dir.path() / "real" / "target", "kept");
  fs::create_symlink(dir.path() / "real" / "target", dir.path() / "file_link");
  EXPECT_FALSE(SystemFiles().WriteFile(dir.U16("file_link"), "new", &error));
  EXPECT_EQ(ReadFileBytes(dir.path() / "real" / "target"), "kept");
}

TEST(InputFile, ReadsAtOffsetsAndOnFromTheStart) {
  TempDir dir;
  WriteFileBytes(dir.path() / "f", "0123456789");
  InputFile file;
  std::string reason;
  ASSERT_TRUE(file.Open(dir.U16("f"), &reason)) << reason;
  EXPECT_EQ(file.Size(), 10u);
  char piece[8] = {};
  EXPECT_EQ(file.ReadAt(6, piece, sizeof piece), 4u);  // only what is left
  EXPECT_EQ(std::string(piece, 4), "6789");
  EXPECT_EQ(file.Read(piece, 3), 3u);  // the position was not moved by ReadAt
  EXPECT_EQ(std::string(piece, 3), "012");
  file.Rewind();
  EXPECT_EQ(file.Read(piece, 8), 8u);
  EXPECT_EQ(std::string(piece, 8), "01234567");
  EXPECT_EQ(file.Read(piece, 8), 2u);
  EXPECT_FALSE(file.ReadFailed());
}

TEST(InputFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"fifo", "a FIFO"}, {"", "a directory"}, {"missing", "No such file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputFile file;
    std::string reason;
    EXPECT_FALSE(file.Open(dir.U16(c.name), &reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace tavrin::platform
