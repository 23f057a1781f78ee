// SPDX-License-Identifier: MIT
// The folder tree as the image search walks it: no link is followed, the depth and the
// entries it may take are kept to, and paths are taken apart by their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/folder_tree.h"
#include "platform/file/path_names.h"
#include "tests/support/temp_dir.h"

namespace tavrin::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteFileBytes;

// The files listed, relative to the tree's root, sorted.
std::vector<std::u16string> Relative(std::vector<std::u16string> files,
                                     const std::u16string& root) {
  // The list is taken by value, so the caller's own copy keeps its full paths. Sorting lets the
  // tests compare whole lists without relying on the order in which a folder yields its entries.
  for (std::u16string& file : files) file = RelativePath(file, root);
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FolderTree, ListsRegularFilesAndFollowsNoLink) {
  TempDir dir;
  fs::create_directories(dir.path() / "tree" / "a" / "b");
  fs::create_directories(dir.path() / "away");
  WriteFileBytes(dir.path() / "tree" / "top.png", "1");
  WriteFileBytes(dir.path() / "tree" / "a" / "b" / "deep.png", "2");
  WriteFileBytes(dir.path() / "away" / "far.png", "3");
  // Both links lead out of the tree to away/, so following either one would add a third file to
  // the list. They are not listed, yet each still uses up one of the entries allowed.
  fs::create_directory_symlink(dir.path() / "away", dir.path() / "tree" / "to_folder");
  fs::create_symlink(dir.path() / "away" / "far.png", dir.path() / "tree" / "to_file.png");
  // Far more than the tree holds, and the depth of 8 is ample too, so neither limit can be what
  // keeps the linked file out.
  int entries_left = 100;
  std::vector<std::u16string> files;
  ASSERT_TRUE(ListFolderTree(dir.U16("tree"), 8, &entries_left, &files));
  EXPECT_EQ(Relative(files, dir.U16("tree")),
            (std::vector<std::u16string>{u"a/b/deep.png", u"top.png"}));
  // tree/: top.png, a, to_folder, to_file.png; a/: b; b/: deep.png.
  EXPECT_EQ(entries_left, 100 - 6);
}

TEST(FolderTree, KeepsToTheDepthAndTheEntriesGiven) {
  TempDir dir;
  fs::create_directories(dir.path() / "tree" / "a" / "b");
  WriteFileBytes(dir.path() / "tree" / "a" / "one.png", "1");
  WriteFileBytes(dir.path() / "tree" / "a" / "b" / "two.png", "2");
  struct Case {
    int depth, entries;
    bool complete;
    std::size_t files;
  };
  // The tree holds four entries: a, a/one.png, a/b, a/b/two.png.
  const std::vector<Case> cases = {
      {8, 4, true, 2}, {1, 4, true, 1}, {0, 4, true, 0}, {8, 3, false, 1}, {8, 0, false, 0}};
  // Depth 1 enters a but not a/b, so only one.png is found; depth 0 stays with the root's own
  // entries, where there is no file. Both still count as complete: only running out of entries
  // gives false. With 3 entries, a/b must be taken before two.png, so exactly one of the two files
  // is missed in whatever order they come.
  for (const Case& c : cases) {
    // A copy for each case, because the call counts it down.
    int entries_left = c.entries;
    std::vector<std::u16string> files;
    EXPECT_EQ(ListFolderTree(dir.U16("tree"), c.depth, &entries_left, &files), c.complete)
        << c.depth << " " << c.entries;
    EXPECT_EQ(files.size(), c.files) << c.depth << " " << c.entries;
  }
  // A missing root is an empty tree, not a failure, so true alone does not tell that the folder
  // exists.
  std::vector<std::u16string> none;
  int entries_left = 4;
  EXPECT_TRUE(ListFolderTree(dir.U16("missing"), 8, &entries_left, &none));
  EXPECT_TRUE(none.empty());
}

TEST(FolderTree, ResolvesLinksAndFindsSubFolders) {
  TempDir dir;
  fs::create_directories(dir.path() / "m" / "models");
  fs::create_directories(dir.path() / "m" / "Textures");
  fs::create_directories(dir.path() / "elsewhere");
  WriteFileBytes(dir.path() / "m" / "file.png", "not a folder");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "m" / "images");
  // The temporary folder's own path may run through a link, so the expected paths are built on its
  // resolved form.
  const std::u16string real = *ResolvedPath(dir.U16());
  // The ".." leads back to m, and then the link images is replaced by the folder it names.
  EXPECT_EQ(ResolvedPath(dir.U16("m/models/../images")), real + u"/elsewhere");
  // Names that do not exist are kept as written after the part that does.
  EXPECT_EQ(ResolvedPath(dir.U16("m/none/x.png")), real + u"/m/none/x.png");
  // Unlike the tree listing, this takes a link to a folder as a folder, so images is among the
  // results while file.png is not.
  std::vector<std::u16string> folders = SubFolders(dir.U16("m"));
  for (std::u16string& folder : folders) folder = FileNameOf(folder);
  // By code unit, capitals come before small letters, which puts Textures first.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::u16string>{u"Textures", u"images", u"models"}));
  EXPECT_TRUE(SubFolders(dir.U16("none")).empty());
}

TEST(PathNames, TakesPathsApartByTheirNames) {
  EXPECT_TRUE(IsAbsolutePath(u"/a/b"));
  EXPECT_FALSE(IsAbsolutePath(u"a/b"));
  EXPECT_EQ(JoinPath(u"/m", u"maps/a.png"), u"/m/maps/a.png");
  // An absolute second path replaces the first instead of being appended to it.
  EXPECT_EQ(JoinPath(u"/m", u"/abs/a.png"), u"/abs/a.png");
  EXPECT_EQ(ParentPath(u"/m/x.dae"), u"/m");
  EXPECT_EQ(ParentPath(u"x.dae"), u"");
  EXPECT_EQ(FileNameOf(u"/m/caf\u00e9.png"), u"caf\u00e9.png");
  EXPECT_EQ(RelativePath(u"/m/maps/a.png", u"/m"), u"maps/a.png");
  // Outside the root, the path climbs with "..": one step from /m up to /, then down to n/a.png.
  EXPECT_EQ(RelativePath(u"/n/a.png", u"/m"), u"../n/a.png");
  struct Case {
    std::u16string path, root;
    bool under;
  };
  // The root counts as being under itself, and a match has to end at a whole name.
  const std::vector<Case> cases = {{u"/m/a.png", u"/m", true},
                                   {u"/m", u"/m", true},
                                   {u"/mm/a.png", u"/m", false},  // a name that only begins so
                                   {u"/a.png", u"/m", false},
                                   {u"/m/x/y", u"/m/x", true}};
  for (const Case& c : cases) EXPECT_EQ(IsPathUnder(c.path, c.root), c.under);
}

}  // namespace
}  // namespace tavrin::platform
