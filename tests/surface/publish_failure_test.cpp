// SPDX-License-Identifier: MIT
// Publishing the staged output, each of its steps made to fail: the earlier output comes
// back whole; where undoing a step fails as well, the folder holds exactly what the staged
// output promises; a folder that cannot be locked keeps the staged files it has.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/text/utf.h"
#include "surface/staged_output.h"
#include "testkit/failing_files.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFiles;
using testkit::FileStep;
using Entries = std::map<std::string, std::string>;

// Every entry under `folder` by its path inside it: a file's bytes, "<dir>" for a folder.
Entries Contents(const fs::path& folder) {
  Entries entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries[name] = entry.is_directory() ? "<dir>" : ReadFileBytes(entry.path());
  }
  return entries;
}

fs::path Native(const std::u16string& path) { return platform::PathToNative(path); }

// The files of one output, as Stage writes them, and the folder's lock file.
Entries Output(const std::string& textures, const std::string& scene, const std::string& index) {
  Entries entries{{".tavrin3d.lock", ""}};
  if (!textures.empty()) {
    entries["Texture"] = "<dir>";
    entries["Texture/" + textures + ".png"] = textures + " image";
  }
  if (!scene.empty()) entries["house.mod"] = scene + " scene";
  if (!index.empty()) entries["house.pre"] = index + " index";
  return entries;
}

// Writes output `tag` under the staged names and moves it into place.
bool Publish(surface::StagedOutput* output, const std::string& tag, std::string* reason) {
  const fs::path textures = Native(output->StagedTextures());
  fs::create_directory(textures);
  WriteFileBytes(textures / (tag + ".png"), tag + " image");
  WriteFileBytes(Native(output->StagedScene()), tag + " scene");
  WriteFileBytes(Native(output->StagedIndex()), tag + " index");
  return output->Commit(u"house.mod", u"house.pre", reason);
}

struct Failure {
  FileStep step;
  int nth;       // counted from the publish on, 1 the first
  int more = 0;  // calls after it that fail too, -1 every one
};

struct Attempt {
  bool committed = false;
  std::string reason;
  Entries after;  // once the staged output is gone
};

// Publishes the "new" output, over an "earlier" one when `over_earlier`, with `failures`.
Attempt PublishWith(bool over_earlier, const std::vector<Failure>& failures) {
  TempDir dir;
  const std::u16string folder = dir.U16("house.dae");
  Attempt attempt;
  if (over_earlier) {
    surface::StagedOutput first;
    EXPECT_TRUE(first.Open(folder, &attempt.reason)) << attempt.reason;
    EXPECT_TRUE(Publish(&first, "earlier", &attempt.reason)) << attempt.reason;
  }
  FailingFiles files;
  {
    surface::StagedOutput output(files);
    EXPECT_TRUE(output.Open(folder, &attempt.reason)) << attempt.reason;
    for (const Failure& f : failures) files.Fail(f.step, f.nth, f.more);
    attempt.committed = Publish(&output, "new", &attempt.reason);
  }
  attempt.after = Contents(Native(folder));
  return attempt;
}

// Whether the file system of the tests' folders swaps two entries in one step, as the
// steps counted below assume (the cases without it ask for it to fail).
bool ExchangeWorksHere() {
  TempDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  std::string error;
  const auto folder = platform::SystemFiles().OpenFolder(dir.U16(""), &error);
  return folder && folder->Exchange(u"a", u"b", &error);
}

constexpr char kNoExchangeHere[] = "the file system here cannot exchange entries";

// Publishing over an earlier output takes, in order: an exchange of the texture folders
// (or, where the file system cannot, a rename of the earlier one aside and one of the new
// one in), a second name for the earlier scene file, the scene file's rename and the
// index file's; then the staged entries are listed and removed.
const Failure kNoExchange{FileStep::kExchange, 1, -1};

TEST(PublishFailure, EveryFailingStepLeavesTheEarlierOutputWhole) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  const struct {
    const char* what;
    std::vector<Failure> failures;
    const char* reason;
  } cases[] = {
      {"earlier textures cannot move aside",
       {kNoExchange, {FileStep::kRename, 1}},
       "cannot replace the texture folder"},
      {"new textures cannot move in",
       {kNoExchange, {FileStep::kRename, 2}},
       "cannot move the new texture folder"},
      {"scene file, after an exchange", {{FileStep::kRename, 1}}, "cannot move the new scene"},
      {"index file, after an exchange", {{FileStep::kRename, 2}}, "cannot move the new index"},
      {"scene file, without exchange",
       {kNoExchange, {FileStep::kRename, 3}},
       "cannot move the new scene"},
      {"index file, without exchange",
       {kNoExchange, {FileStep::kRename, 4}},
       "cannot move the new index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Attempt attempt = PublishWith(true, c.failures);
    EXPECT_FALSE(attempt.committed);
    EXPECT_NE(attempt.reason.find(c.reason), std::string::npos) << attempt.reason;
    EXPECT_NE(attempt.reason.find(testkit::kRefusedStep), std::string::npos) << attempt.reason;
    EXPECT_EQ(attempt.after, Output("earlier", "earlier", "earlier"));
  }
}

TEST(PublishFailure, FailingStepsOfAFirstPublishLeaveNoOutput) {
  // No earlier texture folder: the new one is renamed in, then the scene and index files.
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    const Attempt attempt = PublishWith(false, {{FileStep::kRename, nth}});
    EXPECT_FALSE(attempt.committed);
    EXPECT_EQ(attempt.after, Output("", "", ""));
  }
}

TEST(PublishFailure, StepsWithAWayAroundStillPublishTheNewOutput) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  const struct {
    const char* what;
    std::vector<Failure> failures;
  } cases[] = {
      {"no exchange", {kNoExchange}},
      {"no second name for the earlier scene file", {{FileStep::kLink, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Attempt attempt = PublishWith(true, c.failures);
    EXPECT_TRUE(attempt.committed) << attempt.reason;
    EXPECT_EQ(attempt.after, Output("new", "new", "new"));
  }
}

TEST(PublishFailure, UndoingThatFailsTooLeavesWhatTheHeaderSays) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  const struct {
    const char* what;
    std::vector<Failure> failures;
    Entries after;
  } cases[] = {
      {"scene file, and the texture folders cannot be exchanged back",
       {{FileStep::kRename, 1}, {FileStep::kExchange, 2}},
       Output("new", "earlier", "earlier")},
      {"index file, and the earlier scene file cannot go back",
       {{FileStep::kRename, 2, -1}},
       Output("earlier", "new", "earlier")},
      {"new textures cannot move in, nor the earlier ones back",
       {kNoExchange, {FileStep::kRename, 2, -1}},
       Output("", "earlier", "earlier")},
      {"index file, with no second name for the earlier scene file",
       {{FileStep::kLink, 1}, {FileStep::kRename, 2}},
       Output("earlier", "", "earlier")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Attempt attempt = PublishWith(true, c.failures);
    EXPECT_FALSE(attempt.committed);
    EXPECT_EQ(attempt.after, c.after);
  }
}

TEST(PublishFailure, AFailedSweepAfterCommitLeavesStagedNamesForTheNextConversion) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  TempDir dir;
  const std::u16string folder = dir.U16("house.dae");
  std::string reason;
  {
    surface::StagedOutput first;
    ASSERT_TRUE(first.Open(folder, &reason)) << reason;
    ASSERT_TRUE(Publish(&first, "earlier", &reason)) << reason;
  }
  for (const FileStep step : {FileStep::kList, FileStep::kRemove}) {
    FailingFiles files;
    {
      surface::StagedOutput output(files);
      ASSERT_TRUE(output.Open(folder, &reason)) << reason;
      files.Fail(step, 1, -1);
      EXPECT_TRUE(Publish(&output, "new", &reason)) << reason;
    }
    // The new output is in place; the earlier texture folder and scene file remain under
    // staged names, which no reader looks at.
    Entries left = Output("new", "new", "new");
    left[".~tavrin3d.stage.Texture"] = "<dir>";
    left[".~tavrin3d.stage.Texture/earlier.png"] = "earlier image";
    left[".~tavrin3d.stage.old.scene"] = "earlier scene";
    EXPECT_EQ(Contents(Native(folder)), left);
    // The next conversion to hold the lock sweeps them.
    surface::StagedOutput next;
    ASSERT_TRUE(next.Open(folder, &reason)) << reason;
    EXPECT_EQ(Contents(Native(folder)), Output("new", "new", "new"));
    ASSERT_TRUE(Publish(&next, "earlier", &reason)) << reason;
  }
}

TEST(PublishFailure, AFolderThatCannotBeOpenedOrLockedKeepsItsStagedFiles) {
  const struct {
    FileStep step;
    const char* reason;
  } cases[] = {
      {FileStep::kMakeFolder, "cannot create the output folder"},
      {FileStep::kOpenFolder, "cannot be opened as a directory"},
      {FileStep::kExamine, "cannot examine the output folder"},
      {FileStep::kLock, "cannot lock the output folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    const fs::path folder = dir.path() / "house.dae";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    // Another conversion's, perhaps, while it holds the lock.
    WriteFileBytes(folder / ".~tavrin3d.stage.scene", "a scene in the making");
    const Entries before = Contents(folder);
    FailingFiles files;
    files.Fail(c.step, 1);
    std::string reason;
    {
      surface::StagedOutput output(files);
      EXPECT_FALSE(output.Open(dir.U16("house.dae"), &reason));
    }
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(Contents(folder), before);
  }
}

}  // namespace
}  // namespace tavrin::testing
