// SPDX-License-Identifier: MIT
// Two different models of one file name converted at the same time, by two threads and by
// two processes: the shared output folder always ends up holding exactly one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "surface/last_error.h"
#include "tests/support/convert_fixture.h"
#include "tests/support/output_fixture.h"

// Races two conversions that share one output folder and checks after each round that the folder
// matches one model's result exactly. TwoModels first converts each input alone to record
// reference sizes and image names; the tests then run both at once, in threads through Convert or
// in child processes through StartTool and Wait. Both sides must have finished before
// ExpectOneModel looks at the folder. The children inherit this process's environment through
// `environ`.
extern char** environ;

namespace tavrin::testing {
namespace {

struct Output {
  std::uintmax_t scene_size = 0, index_size = 0;
  std::vector<std::string> images;
};

// Sizes stand in for contents, since material ids in a scene file can differ from one conversion
// to the next.
Output Measure(const fs::path& folder, const std::string& name) {
  Output o;
  o.scene_size = fs::file_size(folder / (name + ".mod"));
  o.index_size = fs::file_size(folder / (name + ".pre"));
  o.images = Names(folder / "Texture");
  return o;
}

// The two models of one name, and what each gives when converted alone.
class TwoModels {
 public:
  explicit TwoModels(const ScopedTmpDir& tmp) : out_(tmp.path() / "model.dae") {
    // The two models differ in name, image file and the numbers passed, so that a mixed folder
    // shows up in the comparison.
    WriteModel(a_, 30, "Alpha", "alpha.png", 10);
    WriteModel(b_, 7, "Beta", "beta.png", 200);
    EXPECT_TRUE(Convert(a_)) << surface::LastError();
    // Measured before b is converted, because b's output replaces a's in the same folder.
    alone_a_ = Measure(out_, "model.dae");
    EXPECT_TRUE(Convert(b_)) << surface::LastError();
    alone_b_ = Measure(out_, "model.dae");
  }
  const fs::path& a() const { return a_; }
  const fs::path& b() const { return b_; }

  // The folder holds one model whole: its scene file, its own index file, its images.
  void ExpectOneModel() const {
    const std::string mod = ReadFileBytes(out_ / "model.dae.mod");
    const bool is_a = Contains(mod, StoredName(u"Alpha"));
    const bool is_b = Contains(mod, StoredName(u"Beta"));
    // Equal flags mean both names or neither were found; stopping here keeps `want` from being
    // chosen at random.
    ASSERT_NE(is_a, is_b) << "the scene file holds " << (is_a ? "both" : "neither");
    const Output& want = is_a ? alone_a_ : alone_b_;
    const Output got = Measure(out_, "model.dae");
    EXPECT_EQ(got.scene_size, want.scene_size);
    EXPECT_EQ(got.index_size, want.index_size);
    EXPECT_EQ(got.images, want.images);
    EXPECT_EQ(Names(out_), (std::vector<std::string>{".tavrin3d.lock", "Texture", "model.dae.mod",
                                                     "model.dae.pre"}));
  }

 private:
  // Must stay declared before a_ and b_, whose initializers derive their paths from it.
  fs::path out_;
  fs::path a_ = out_.parent_path() / "in" / "a" / "model.dae";
  fs::path b_ = out_.parent_path() / "in" / "b" / "model.dae";
  Output alone_a_, alone_b_;
};

TEST(ConcurrentConvert, TwoThreadsNeverMixTheirOutputs) {
  ScopedTmpDir tmp;
  const TwoModels models(tmp);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    bool ok_a = false, ok_b = false;
    std::thread first([&] { ok_a = Convert(models.a()); });
    std::thread second([&] { ok_b = Convert(models.b()); });
    first.join();
    second.join();
    EXPECT_TRUE(ok_a);
    EXPECT_TRUE(ok_b);
    models.ExpectOneModel();
  }
}

pid_t StartTool(const fs::path& model, const fs::path& temp) {
  // These strings own the characters argv points to, so they must outlive the posix_spawn call.
  const std::string tool = TAVRIN3D_TOOL_PATH, model_arg = model.string(), temp_arg = temp.string();
  std::vector<char*> argv = {const_cast<char*>(tool.c_str()),      const_cast<char*>("convert"),
                             const_cast<char*>(model_arg.c_str()), const_cast<char*>("--temp"),
                             const_cast<char*>(temp_arg.c_str()),  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // A failed spawn leaves pid unspecified, so it is set back to -1, which Wait reports as a
  // failure.
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal gives 128 plus its number, as in a shell: signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ConcurrentConvert, TwoProcessesNeverMixTheirOutputs) {
  ScopedTmpDir tmp;
  const TwoModels models(tmp);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Both children are started before either is waited for; otherwise the runs would not overlap.
    const pid_t first = StartTool(models.a(), tmp.path());
    const pid_t second = StartTool(models.b(), tmp.path());
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    models.ExpectOneModel();
  }
}

}  // namespace
}  // namespace tavrin::testing
