// SPDX-License-Identifier: MIT
// The commit under kill -9: a child process publishing over an earlier output is killed
// before each step of the file system in turn; the output folder holds the earlier output
// whole or the new one, and the next conversion into that directory, of another model,
// sweeps what the killed one staged. Dead conversions' staged folders are swept, live ones
// and what only looks like one are kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "surface/staged_output.h"
#include "testkit/failing_files.h"
#include "tests/support/staged_publish.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using testkit::FailingFiles;
using testkit::FileStep;

// Runs `body` in a child process, another run of the tool; its wait status.
int InChild(const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body() ? 0 : 1);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// Publishes "new" into `folder` in a child killed before its `step`-th file system step;
// true when the kill came, false when the child got through.
bool PublishKilledAt(const std::u16string& folder, int step) {
  const int status = InChild([&] {
    FailingFiles files;
    files.BeforeStep(step, [] { ::kill(::getpid(), SIGKILL); });
    surface::StagedOutput output(files);
    std::string reason;
    return output.Open(folder, &reason) && Publish(&output, "new", &reason);
  });
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    return true;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return false;
}

TEST(StagedCommit, AKillBeforeAnyStepLeavesOneOutputWhole) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE(step);
    TempDir dir;
    const std::u16string folder = dir.U16("house.dae");
    // Every run in a process of its own, as the tool's runs are (a process sweeps a
    // directory once).
    std::string reason;
    ASSERT_EQ(InChild([&] {
                surface::StagedOutput first;
                return first.Open(folder, &reason) && Publish(&first, "earlier", &reason);
              }),
              0);
    const bool killed = PublishKilledAt(folder, step);
    const Entries after = Contents(Native(folder));
    if (!killed) {
      EXPECT_EQ(after, Output("new"));
      EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"house.dae"});
      break;
    }
    EXPECT_TRUE(after == Output("earlier") || after == Output("new"));
    const int next = InChild([&] {
      surface::StagedOutput other;
      return other.Open(dir.U16("other.dae"), &reason);
    });
    EXPECT_TRUE(WIFEXITED(next) && WEXITSTATUS(next) == 0) << next;
    EXPECT_EQ(EntryNames(dir.path()), (std::set<std::string>{"house.dae", "other.dae"}));
    EXPECT_EQ(Contents(Native(folder)), after);
    ASSERT_LT(step, 100) << "the child never got through";
  }
  // Opening takes ten steps, the commit four: each was a place to be killed.
  EXPECT_EQ(step, 15);
}

// Makes the staged folder `name` in `dir` as a conversion leaves it, with a file in it.
void Stage(const fs::path& dir, const std::string& name, bool with_lock) {
  fs::create_directory(dir / name);
  fs::permissions(dir / name, fs::perms::owner_all);
  WriteFileBytes(dir / name / "scene", "half a scene file");
  if (with_lock) WriteFileBytes(dir / name / ".tavrin3d.lock", "");
}

TEST(StagedCommit, DeadConversionsStagedFoldersAreSweptLiveOnesKept) {
  TempDir dir, elsewhere;
  const fs::path d = dir.path();
  Stage(d, ".~tavrin3d.stage.1.0", true);   // killed while writing
  Stage(d, ".~tavrin3d.stage.1.1", false);  // killed before taking its lock
  Stage(d, ".~tavrin3d.stage.2.0", true);   // its writer alive: this test holds its lock
  WriteFileBytes(d / ".~tavrin3d.stage.3.0", "a file of that name");
  Stage(elsewhere.path(), "target", true);
  fs::create_directory_symlink(elsewhere.path() / "target", d / ".~tavrin3d.stage.4.0");
  Stage(d, "other.dae", true);  // another model's output, unlocked between conversions
  std::string error;
  const auto live = platform::SystemFiles().OpenFolder(dir.U16(".~tavrin3d.stage.2.0"), &error);
  ASSERT_TRUE(live && live->Lock(u".tavrin3d.lock", &error)) << error;
  const std::set<std::string> kept = {".~tavrin3d.stage.2.0", ".~tavrin3d.stage.3.0",
                                      ".~tavrin3d.stage.4.0", "other.dae", "house.dae"};
  // The first sweep cannot list the directory: the next conversion tries again.
  FailingFiles files;
  files.Fail(FileStep::kList, 2, -1);
  std::string reason;
  {
    surface::StagedOutput output(files);
    ASSERT_TRUE(output.Open(dir.U16("house.dae"), &reason)) << reason;
  }
  EXPECT_EQ(EntryNames(d).size(), kept.size() + 2);
  {
    surface::StagedOutput output;
    ASSERT_TRUE(output.Open(dir.U16("house.dae"), &reason)) << reason;
    ASSERT_TRUE(Publish(&output, "new", &reason)) << reason;
  }
  EXPECT_EQ(EntryNames(d), kept);
  EXPECT_EQ(Contents(d / ".~tavrin3d.stage.2.0").size(), 2u);
  EXPECT_EQ(Contents(elsewhere.path() / "target").size(), 2u);
  EXPECT_EQ(Contents(d / "other.dae").size(), 2u);
}

TEST(StagedCommit, AWaiterWhoseFolderWasReplacedLocksTheNewOne) {
  if (!ExchangeWorksHere()) GTEST_SKIP() << kNoExchangeHere;
  // A second conversion has opened the folder; before it takes the lock, the first one
  // commits, its earlier folder removed (no lock file left to take) or left beside, its
  // removal failing (a lock file free to take, of a folder no longer the output).
  for (const bool removal_fails : {false, true}) {
    SCOPED_TRACE(removal_fails);
    TempDir dir;
    const std::u16string folder = dir.U16("house.dae");
    std::string reason, first_reason;
    FailingFiles first_files;
    auto first = std::make_unique<surface::StagedOutput>(first_files);
    ASSERT_TRUE(first->Open(folder, &reason)) << reason;
    if (removal_fails) first_files.Fail(FileStep::kRemove, 1, -1);
    FailingFiles second_files;
    // The second opening's steps: the folder made, opened, examined, then locked.
    second_files.BeforeStep(4, [&] {
      EXPECT_TRUE(Publish(first.get(), "first", &first_reason)) << first_reason;
      first.reset();
    });
    surface::StagedOutput second(second_files);
    ASSERT_TRUE(second.Open(folder, &reason)) << reason;
    // It holds the lock of the folder now at the path.
    std::string error;
    const auto current = platform::SystemFiles().OpenFolder(folder, &error);
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->TryLock(u".tavrin3d.lock", &error));
    ASSERT_TRUE(Publish(&second, "second", &reason)) << reason;
    EXPECT_EQ(Contents(Native(folder)), Output("second"));
    EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{"house.dae"});
  }
}

TEST(StagedCommit, TheOutputFoldersDirectoryMayBeALink) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  std::string reason;
  {
    surface::StagedOutput output;
    ASSERT_TRUE(output.Open(dir.U16("link/house.dae"), &reason)) << reason;
    ASSERT_TRUE(Publish(&output, "new", &reason)) << reason;
  }
  EXPECT_EQ(Contents(dir.path() / "real" / "house.dae"), Output("new"));
  EXPECT_EQ(EntryNames(dir.path() / "real"), std::set<std::string>{"house.dae"});
}

TEST(StagedCommit, AnOutputFolderMayNotTakeAStagedName) {
  TempDir dir;
  surface::StagedOutput output;
  std::string reason;
  EXPECT_FALSE(output.Open(dir.U16(".~tavrin3d.stage.1.0"), &reason));
  EXPECT_NE(reason.find("kept for staged output"), std::string::npos) << reason;
  EXPECT_EQ(EntryNames(dir.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace tavrin::testing
