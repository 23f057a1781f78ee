// SPDX-License-Identifier: MIT
// Publishing the staged output, each of its steps made to fail: the earlier output stays
// whole; where undoing a step fails as well, the folder holds exactly what the staged
// output promises; a folder that cannot be locked keeps the staged files it has, and a
// staged folder that cannot be made leaves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "surface/staged_output.h"
#include "testkit/failing_files.h"
#include "tests/support/staged_publish.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFiles;
using testkit::FileStep;

struct Failure {
  FileStep step;
  int nth;       // counted from the publish on, 1 the first
  int more = 0;  // calls after it that fail too, -1 every one
};

struct Attempt {
  bool committed = false;
  std::string reason;
  Entries after;                 // once the staged output is gone
  std::set<std::string> beside;  // the other names in the output folder's directory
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
  attempt.beside = EntryNames(dir.path());
  attempt.beside.erase("house.dae");
  return attempt;
}

// A commit takes, in order: a rename of the staged scene file to its name and one of the
// staged index file, inside the staged folder; an exchange of the staged folder with the
// output folder (or, where the file system cannot, a rename of the output folder aside and
// one of the staged folder into its place); then the removal of the earlier output.
const Failure kNoExchange{FileStep::kExchange, 1, -1};

TEST(PublishFailure, EveryFailingStepLeavesTheEarlierOutputWhole) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  const struct {
    const char* what;
    std::vector<Failure> failures;
    const char* reason;
  } cases[] = {
      {"scene file cannot take its name", {{FileStep::kRename, 1}}, "cannot name the new scene"},
      {"index file cannot take its name", {{FileStep::kRename, 2}}, "cannot name the new index"},
      {"no exchange, the earlier folder cannot move aside",
       {kNoExchange, {FileStep::kRename, 3}},
       "cannot move the earlier output folder"},
      {"no exchange, the new folder cannot move in",
       {kNoExchange, {FileStep::kRename, 4}},
       "cannot move the new output into"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Attempt attempt = PublishWith(true, c.failures);
    EXPECT_FALSE(attempt.committed);
    EXPECT_NE(attempt.reason.find(c.reason), std::string::npos) << attempt.reason;
    EXPECT_NE(attempt.reason.find(testkit::kRefusedStep), std::string::npos) << attempt.reason;
    EXPECT_EQ(attempt.after, Output("earlier"));
    EXPECT_EQ(attempt.beside, std::set<std::string>{});
  }
}

TEST(PublishFailure, FailingStepsOfAFirstPublishLeaveNoOutput) {
  // The folder made for the lock is exchanged with the staged one like an earlier output.
  const std::vector<Failure> cases[] = {
      {{FileStep::kRename, 1}},
      {{FileStep::kRename, 2}},
      {kNoExchange, {FileStep::kRename, 3}},
      {kNoExchange, {FileStep::kRename, 4}},
  };
  for (const auto& failures : cases) {
    SCOPED_TRACE(failures.back().nth);
    const Attempt attempt = PublishWith(false, failures);
    EXPECT_FALSE(attempt.committed);
    EXPECT_EQ(attempt.after, Output(""));
    EXPECT_EQ(attempt.beside, std::set<std::string>{});
  }
}

TEST(PublishFailure, StepsWithAWayAroundStillPublishTheNewOutput) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  const struct {
    const char* what;
    std::vector<Failure> failures;
  } cases[] = {
      {"no exchange", {kNoExchange}},
      {"the earlier output's removal fails", {{FileStep::kRemove, 1, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Attempt attempt = PublishWith(true, c.failures);
    EXPECT_TRUE(attempt.committed) << attempt.reason;
    EXPECT_EQ(attempt.after, Output("new"));
  }
}

TEST(PublishFailure, UndoingThatFailsTooLeavesWhatTheHeaderSays) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  // No exchange, the new folder cannot move in, nor the earlier one back: no output
  // folder, the earlier output under a staged name beside it, for the next sweep.
  const Attempt attempt = PublishWith(true, {kNoExchange, {FileStep::kRename, 4, -1}});
  EXPECT_FALSE(attempt.committed);
  EXPECT_EQ(attempt.after, Entries{});
  ASSERT_EQ(attempt.beside.size(), 1u);
  EXPECT_TRUE(attempt.beside.begin()->starts_with(surface::kStagePrefix));
}

TEST(PublishFailure, AFailedRemovalAfterCommitLeavesAStagedFolderForTheNextConversion) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  TempDir dir;
  const std::u16string folder = dir.U16("house.dae");
  std::string reason;
  {
    surface::StagedOutput first;
    ASSERT_TRUE(first.Open(folder, &reason)) << reason;
    ASSERT_TRUE(Publish(&first, "earlier", &reason)) << reason;
  }
  FailingFiles files;
  {
    surface::StagedOutput output(files);
    ASSERT_TRUE(output.Open(folder, &reason)) << reason;
    files.Fail(FileStep::kRemove, 1, -1);
    EXPECT_TRUE(Publish(&output, "new", &reason)) << reason;
  }
  // The new output is in place; the earlier one remains under a staged name beside it,
  // which no reader looks at.
  EXPECT_EQ(Contents(Native(folder)), Output("new"));
  std::set<std::string> beside = EntryNames(dir.path());
  beside.erase("house.dae");
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_EQ(Contents(dir.path() / *beside.begin()), Output("earlier"));
  // The next conversion into that directory, of this process too, sweeps it.
  surface::StagedOutput next;
  ASSERT_TRUE(next.Open(dir.U16("other.dae"), &reason)) << reason;
  EXPECT_FALSE(fs::exists(dir.path() / *beside.begin()));
  EXPECT_EQ(Contents(Native(folder)), Output("new"));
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

TEST(PublishFailure, AStagedFolderThatCannotBeMadeLeavesTheEarlierOutputAlone) {
  // Opening takes: the output folder made, opened, examined and locked; its directory
  // opened; then the staged folder made, opened and locked (tried again when that fails).
  const struct {
    Failure failure;
    const char* reason;  // empty: opened on the next try
  } cases[] = {
      {{FileStep::kOpenFolder, 2}, "cannot open the folder of"},
      {{FileStep::kMakeFolder, 2}, "cannot make a staged folder"},
      {{FileStep::kOpenFolder, 3, -1}, "cannot open and lock a staged folder"},
      {{FileStep::kLock, 2, -1}, "cannot open and lock a staged folder"},
      {{FileStep::kLock, 2}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    const std::u16string folder = dir.U16("house.dae");
    std::string reason;
    {
      surface::StagedOutput first;
      ASSERT_TRUE(first.Open(folder, &reason)) << reason;
      ASSERT_TRUE(Publish(&first, "earlier", &reason)) << reason;
    }
    FailingFiles files;
    files.Fail(c.failure.step, c.failure.nth, c.failure.more);
    {
      surface::StagedOutput output(files);
      const bool opened = output.Open(folder, &reason);
      EXPECT_EQ(opened, *c.reason == 0) << reason;
      if (opened) {
        EXPECT_TRUE(Publish(&output, "new", &reason)) << reason;
      } else {
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
      }
    }
    EXPECT_EQ(Contents(Native(folder)), Output(*c.reason == 0 ? "new" : "earlier"));
    EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"house.dae"});
  }
}

}  // namespace
}  // namespace tavrin::testing
