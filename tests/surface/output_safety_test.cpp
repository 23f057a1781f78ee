// SPDX-License-Identifier: MIT
// The output folder stays whole and the user's own: an earlier output survives a failed
// conversion, and planted links and other users' folders are never written through.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "surface/last_error.h"
#include "surface/output_folder.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

namespace tavrin::testing {
namespace {

// Two models with the same file name in different folders share one output folder, model.dae in
// the temporary directory, so the second conversion meets the output of the first. Permissions are
// checked after the first; after the second, the folder listings and the bytes of the scene file
// are searched for anything left of the first.
TEST(OutputSafety, FolderIsPrivateAndHoldsOnlyTheNewOutput) {
  ScopedTmpDir tmp;
  const fs::path a = tmp.path() / "in" / "a" / "model.dae";
  const fs::path b = tmp.path() / "in" / "b" / "model.dae";
  WriteModel(a, 3, "Alpha", "alpha.png", 10);
  WriteModel(b, 2, "Beta", "beta.png", 200);
  const fs::path out = tmp.path() / "model.dae";
  ASSERT_TRUE(Convert(a)) << surface::LastError();
  // Exactly 0700 under the mask 0777, so a missing owner bit fails as well as an extra bit for
  // group or others.
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_all);
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    // lstat describes a link itself instead of what it points at, so each entry is judged by its
    // own mode.
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u) << entry.path();
  }
  EXPECT_EQ(Names(out / "Texture"), std::vector<std::string>{"alpha.png"});

  // The second model of the same name replaces the first whole: its images only.
  ASSERT_TRUE(Convert(b)) << surface::LastError();
  EXPECT_EQ(Names(out / "Texture"), std::vector<std::string>{"beta.png"});
  EXPECT_EQ(Names(out), (std::vector<std::string>{".tavrin3d.lock", "Texture", "model.dae.mod",
                                                  "model.dae.pre"}));
  const std::string mod = ReadFileBytes(out / "model.dae.mod");
  EXPECT_TRUE(Contains(mod, StoredName(u"Beta")));
  EXPECT_FALSE(Contains(mod, StoredName(u"Alpha")));
}

TEST(OutputSafety, FailedConversionLeavesTheEarlierOutputAsItWas) {
  const struct {
    const char* what;
    const char* reason;
    // Runs after a good conversion of the same path, so each case changes only the input while the
    // earlier output stands.
    std::function<void(const fs::path& model)> spoil;
    rlim_t file_limit;  // 0: none
  } cases[] = {
      {"missing model", "does not exist", [](const fs::path& m) { fs::remove(m); }, 0},
      {"damaged model", "could not be loaded",
       [](const fs::path& m) { WriteFileBytes(m, ReadFileBytes(m).substr(0, 900)); }, 0},
      {"binary model", "not a model file",
       [](const fs::path& m) { WriteFileBytes(m, std::string("\xFF\xFE\xFF\x0E", 4)); }, 0},
      {"model of other images", "",
       [](const fs::path& m) { WriteModel(m, 5, "Gamma", "g.png", 7); }, 0},
      {"full disk", "cannot write", [](const fs::path& m) { WriteModel(m, 40, "Big", "a.png", 1); },
       3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    const fs::path model = tmp.path() / "in" / "house.dae";
    WriteModel(model, 3, "Alpha", "a.png", 10);
    ASSERT_TRUE(Convert(model)) << surface::LastError();
    const fs::path out = tmp.path() / "house.dae";
    const auto before = Snapshot(out);
    // Spoiling comes before the size limit is set, so the larger model of the full disk case is
    // itself written in full and only the conversion meets the 3000 byte limit.
    c.spoil(model);
    bool ok;
    {
      std::optional<FileSizeLimit> limit;
      if (c.file_limit) limit.emplace(c.file_limit);
      ok = Convert(model);
    }
    // This case has an empty reason and must succeed, so it leaves the loop body before the
    // failure checks. It also shows that Snapshot does notice a replaced output, without which the
    // equality below would prove little.
    if (std::string(c.what) == "model of other images") {
      // Control: a good conversion does replace the output.
      EXPECT_TRUE(ok) << surface::LastError();
      EXPECT_NE(Snapshot(out), before);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(Contains(surface::LastError(), c.reason)) << surface::LastError();
    EXPECT_EQ(Snapshot(out), before);
    // Nothing staged is left beside the output folder either.
    EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"house.dae", "in"}));
  }
}

TEST(OutputSafety, StaleStagedFilesAreSwept) {
  ScopedTmpDir tmp;
  const fs::path model = tmp.path() / "in" / "house.dae";
  WriteModel(model, 1, "Alpha", "a.png", 10);
  const fs::path out = tmp.path() / "house.dae";
  // The folder is made by hand, with no conversion before it, so its mode is set to 0700
  // explicitly: the umask might leave it writable by a group, and a folder that others may write
  // to is refused.
  fs::create_directories(out / ".~tavrin3d.stage.Texture");
  ::chmod(out.c_str(), 0700);
  WriteFileBytes(out / ".~tavrin3d.stage.Texture" / "old.png", "left by a killed conversion");
  WriteFileBytes(out / ".~tavrin3d.stage.scene", "half a scene file");
  ASSERT_TRUE(Convert(model)) << surface::LastError();
  // The listing is compared whole, so a staged name that survives fails the test just as a missing
  // output file does.
  EXPECT_EQ(Names(out), (std::vector<std::string>{".tavrin3d.lock", "Texture", "house.dae.mod",
                                                  "house.dae.pre"}));
}

// Each link stands in place before the model is first converted. One in place of the output folder
// itself stops the conversion and is left there; one further inside gives way to a real file or
// folder. In both outcomes the victim must stay unchanged.
TEST(OutputSafety, PlantedLinksAreNeverWrittenThrough) {
  // What the links point at: a victim file and a victim folder outside the output.
  const struct {
    const char* what;
    const char* link;  // inside the temporary directory
    bool to_folder;    // the link names the victim folder, else the victim file
    bool refused;
  } cases[] = {
      {"the output folder", "house.dae", true, true},
      {"the scene file", "house.dae/house.dae.mod", false, false},
      {"the index file", "house.dae/house.dae.pre", false, false},
      {"an image", "house.dae/Texture/a.png", false, false},
      {"the texture folder", "house.dae/Texture", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    const fs::path model = tmp.path() / "in" / "house.dae";
    WriteModel(model, 2, "Alpha", "a.png", 10);
    TempDir victim;
    WriteFileBytes(victim.path() / "photo.png", "the user's own photo");
    const fs::path target = c.to_folder ? victim.path() : victim.path() / "photo.png";
    const fs::path link = tmp.path() / c.link;
    // In the output folder case the parent is the temporary directory itself, so house.dae does
    // not exist yet, the chmod does nothing and the name stays free for the link. In the image
    // case this makes a real Texture folder for the link to stand in.
    fs::create_directories(link.parent_path());
    ::chmod((tmp.path() / "house.dae").c_str(), 0700);
    fs::create_symlink(target, link);
    // Covers the whole victim folder, so a new file dropped in through a folder link shows up as
    // well as a changed photo.png.
    const auto victim_before = Snapshot(victim.path());

    const bool ok = Convert(model);
    EXPECT_EQ(Snapshot(victim.path()), victim_before);
    if (c.refused) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(Contains(surface::LastError(), "is a link")) << surface::LastError();
      EXPECT_TRUE(fs::is_symlink(link));
    } else {
      EXPECT_TRUE(ok) << surface::LastError();
      EXPECT_FALSE(fs::is_symlink(link));
      EXPECT_TRUE(fs::exists(tmp.path() / "house.dae" / "Texture" / "a.png"));
    }
  }
}

TEST(OutputSafety, FoldersOthersMayWriteOrOwnAreRefused) {
  const struct {
    const char* what;
    // Sets up one condition to be refused: temp is the directory that holds the output folder, out
    // is the output folder itself, which the last case leaves absent.
    std::function<void(const fs::path& temp, const fs::path& out)> plant;
    const char* reason;
  } cases[] = {
      {"world-writable output folder",
       [](const fs::path&, const fs::path& out) {
         fs::create_directory(out);
         ::chmod(out.c_str(), 0777);
       },
       "writable by other users"},
      {"output folder of another user",
       [](const fs::path&, const fs::path& out) {
         fs::create_directory(out);
         ::chmod(out.c_str(), 0755);
         // Giving a folder away usually needs root. GTEST_SKIP returns from this lambda only, so
         // the loop asks IsSkipped after planting and leaves the test there. Mode 0755 gives
         // others no write access, which leaves ownership as the reason to refuse.
         if (::chown(out.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give away a folder";
       },
       "belongs to another user"},
      {"shared temporary directory without sticky bit",
       [](const fs::path& temp, const fs::path&) { ::chmod(temp.c_str(), 0777); }, "not sticky"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTmpDir tmp;
    const fs::path model = tmp.path() / "in" / "house.dae";
    WriteModel(model, 1, "Alpha", "a.png", 10);
    const fs::path out = tmp.path() / "house.dae";
    c.plant(tmp.path(), out);
    if (::testing::Test::IsSkipped()) return;
    std::u16string folder;
    EXPECT_FALSE(Convert(model, &folder));
    // The output folder's name is handed back even when the conversion is refused.
    EXPECT_EQ(folder, platform::PathFromNative(out.string()));
    EXPECT_TRUE(Contains(surface::LastError(), c.reason)) << surface::LastError();
    // Where a folder was planted it may remain, but no scene file or texture folder may have been
    // put into it.
    if (fs::exists(out)) {
      EXPECT_FALSE(fs::exists(out / "house.dae.mod"));
      EXPECT_FALSE(fs::exists(out / "Texture"));
    }
  }
  // A shared directory with the sticky bit, as /tmp is, is fine.
  ScopedTmpDir tmp;
  ::chmod(tmp.path().c_str(), 01777);
  const fs::path model = tmp.path() / "in" / "house.dae";
  WriteModel(model, 1, "Alpha", "a.png", 10);
  EXPECT_TRUE(Convert(model)) << surface::LastError();
}

TEST(OutputSafety, NamesThatAreNotUtf8ComeBackAsTheSameBytes) {
  ScopedTmpDir tmp;
  // 0xE9 opens a three-byte UTF-8 sequence, but a space follows it, and 0xFF occurs in no UTF-8
  // text. The space also ends the hex escape, which would otherwise take in any hex digits after
  // it.
  const std::string name = "caf\xE9 \xFF.dae";  // Latin-1, and a byte no text has
  const fs::path model = tmp.path() / "in" / name;
  WriteModel(model, 2, "Alpha", "a.png", 10);
  std::u16string folder;
  ASSERT_TRUE(Convert(model, &folder)) << surface::LastError();
  const fs::path out = tmp.path() / name;
  // The name goes from native bytes to UTF-16 and back without loss, so a caller can open the
  // folder by the name it was given.
  EXPECT_EQ(platform::PathToNative(folder), out.string());
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{".tavrin3d.lock", "Texture", name + ".mod", name + ".pre"}));
  // The scene file names the image inside that folder.
  const std::string mod = ReadFileBytes(out / (name + ".mod"));
  EXPECT_TRUE(Contains(mod, StoredName(folder + u"/Texture/a.png")));
  EXPECT_TRUE(fs::is_regular_file(out / "Texture" / "a.png"));
}

TEST(OutputSafety, WhatStandsInTheFolderGoesWithTheEarlierOutput) {
  ScopedTmpDir tmp;
  const fs::path model = tmp.path() / "in" / "house.dae";
  WriteModel(model, 3, "Alpha", "a.png", 10);
  ASSERT_TRUE(Convert(model)) << surface::LastError();
  const fs::path out = tmp.path() / "house.dae";
  // Something in the index file's place that no file could be renamed over: the new
  // output replaces the folder as a whole, so it is no obstacle.
  fs::remove(out / "house.dae.pre");
  fs::create_directories(out / "house.dae.pre" / "in the way");
  WriteFileBytes(out / "notes.txt", "not the conversion's");
  // The new image has another name than the first, so an a.png carried over from the earlier
  // output would be seen in the last check.
  WriteModel(model, 5, "Gamma", "g.png", 7);
  ASSERT_TRUE(Convert(model)) << surface::LastError();
  EXPECT_TRUE(fs::is_regular_file(out / "house.dae.pre"));
  EXPECT_FALSE(fs::exists(out / "notes.txt"));
  EXPECT_TRUE(fs::is_regular_file(out / "Texture" / "g.png"));
  EXPECT_FALSE(fs::exists(out / "Texture" / "a.png"));
}

}  // namespace
}  // namespace tavrin::testing
