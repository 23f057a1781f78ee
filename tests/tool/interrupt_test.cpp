// SPDX-License-Identifier: MIT
// SIGINT and SIGTERM during a conversion: the tool stops soon, exits with 128 + the signal,
// leaves nothing it staged and keeps every output finished before (in a batch, the models
// already converted; no later model starts). `optimize` stops between images; a one-step
// `export` removes its temporary conversion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/flat_image.h"
#include "tests/support/output_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

extern char** environ;

namespace tavrin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A small file whose output is large: one component of 1000 triangles (500 squares apart,
// so 500 faces) placed `placements` times; about 0.5 MB of scene and index file per
// placement, written over seconds for the placements used here (a conversion that is not
// stopped writes 0.8 GB).
void WriteLargeModel(const fs::path& dae, int placements) {
  constexpr int kSquares = 500;
  std::string positions, p;
  for (int i = 0; i < kSquares; ++i) {
    const std::string x0 = std::to_string(2 * i), x1 = std::to_string(2 * i + 1);
    positions += x0 + " 0 0 " + x1 + " 0 0 " + x1 + " 1 0 " + x0 + " 1 0 ";
    for (int k : {0, 1, 2, 0, 2, 3}) p += std::to_string(4 * i + k) + " ";
  }
  Dae model;
  model.geometries = Geometry("g", positions, 4 * kSquares, Triangles("g", "M", 2 * kSquares, p));
  model.materials = Material("paint", "Paint");
  model.effects =
      Effect("paint", "<lambert><diffuse><color>0.8 0.2 0.1 1</color></diffuse></lambert>");
  model.nodes =
      "<node id=\"part\" name=\"part\">" + InstanceGeometry("g", Bind("M", "paint")) + "</node>";
  model.scene = "<node name=\"SketchUp\">";
  for (int i = 0; i < placements; ++i)
    model.scene += "<node name=\"p" + std::to_string(i) + "\"><matrix>1 0 0 0 0 1 0 " +
                   std::to_string(2 * i) +
                   " 0 0 1 0 0 0 0 1</matrix><instance_node url=\"#part\"/></node>";
  model.scene += "</node>";
  fs::create_directories(dae.parent_path());
  WriteFileBytes(dae, model.Text());
}

// What the output directory holds, lock files left out: they stay by design, empty.
std::map<std::string, std::string> Kept(const fs::path& out) {
  for (;;) {
    try {
      std::map<std::string, std::string> files = Snapshot(out);
      std::erase_if(files, [](const auto& entry) { return entry.first.ends_with(".lock"); });
      return files;
    } catch (const fs::filesystem_error&) {
      // An entry went while it was listed: the conversion is still at work.
    }
  }
}

// The tool started with `args`, its output going to files in `dir`.
pid_t StartTool(const TempDir& dir, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string out = (dir.path() / ".stdout").string(),
                    err = (dir.path() / ".stderr").string();
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(TAVRIN3D_TOOL_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, TAVRIN3D_TOOL_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits (a minute at most) until `ready` holds; false if the tool ended first.
bool WaitUntil(pid_t pid, const std::function<bool()>& ready) {
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < end) {
    if (ready()) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// The tool's exit code; -1 after killing it when it did not end within a minute.
int WaitForExit(pid_t pid) {
  const auto end = Clock::now() + std::chrono::minutes(1);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ExitCodeOf(status);
}

// The names under the output directory as a conversion changes them, lock files left out:
// only names, so that a poll neither reads the files nor stops at an entry that went.
std::vector<std::string> Listing(const fs::path& out) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::recursive_directory_iterator it(out, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = fs::relative(it->path(), out, error).string();
    if (!error && !name.ends_with(".lock")) names.push_back(name);
  }
  return names;
}

// Whether the output directory holds an entry `before` did not, other than those of
// `done` (a folder of a model already converted): what the running conversion staged.
bool Staging(const fs::path& out, const std::map<std::string, std::string>& before,
             const std::string& done) {
  for (const std::string& name : Listing(out))
    if (!before.count(name) && (done.empty() || !name.starts_with(done))) return true;
  return false;
}

struct SignalCase {
  int signal_number;
  int exit_code;
  const char* name;
};

class InterruptTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(InterruptTest, StopsRemovesWhatItStagedAndKeepsTheEarlierOutput) {
  const SignalCase c = GetParam();
  TempDir dir;
  const fs::path out = dir.path() / "out";
  // The earlier output of a model of the same file name, small, from another folder.
  WriteModel(dir.path() / "small" / "house.dae", 2, "Wood", "wood.png", 90);
  ASSERT_EQ(RunToolIn(dir, "convert small/house.dae -o out").exit_code, 0);
  const std::map<std::string, std::string> before = Kept(out);
  ASSERT_TRUE(before.count("house.dae/house.dae.mod"));
  WriteLargeModel(dir.path() / "large" / "house.dae", 1500);

  const pid_t pid =
      StartTool(dir, {"convert", (dir.path() / "large/house.dae").string(), "-o", out.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil(pid, [&] { return Staging(out, before, ""); }))
      << "the conversion ended before it staged anything";
  ASSERT_EQ(::kill(pid, c.signal_number), 0);
  EXPECT_EQ(WaitForExit(pid), c.exit_code);

  const std::string err = ReadFileBytes(dir.path() / ".stderr");
  EXPECT_TRUE(Has(err, "house.dae: not converted: interrupted")) << err;
  EXPECT_TRUE(Has(err, std::string("interrupted by ") + c.name)) << err;
  // Nothing staged is left, and the earlier output is there byte for byte.
  EXPECT_EQ(Kept(out), before);
}

// With --json the document still comes whole, its error naming the stop and the exit code.
TEST_P(InterruptTest, JsonDocumentSaysWhatStoppedAndTheExitCode) {
  const SignalCase c = GetParam();
  TempDir dir;
  const fs::path out = dir.path() / "out";
  WriteLargeModel(dir.path() / "large" / "house.dae", 1500);
  const pid_t pid = StartTool(
      dir, {"convert", "--json", (dir.path() / "large/house.dae").string(), "-o", out.string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil(pid, [&] { return Staging(out, {}, ""); }))
      << "the conversion ended before it staged anything";
  ASSERT_EQ(::kill(pid, c.signal_number), 0);
  EXPECT_EQ(WaitForExit(pid), c.exit_code);
  const std::string doc = ReadFileBytes(dir.path() / ".stdout");
  EXPECT_TRUE(Has(doc, "\"what\":\"not converted\",\"reason\":\"interrupted\",\"exit_code\":" +
                           std::to_string(c.exit_code) + "}"))
      << doc;
  EXPECT_EQ(doc.find('\n'), doc.size() - 1) << doc;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(SignalCase{SIGINT, 130, "SIGINT"},
                                           SignalCase{SIGTERM, 143, "SIGTERM"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(InterruptBatchTest, KeepsTheModelsConvertedAndStartsNoOther) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  WriteModel(dir.path() / "a" / "first.dae", 2, "Wood", "wood.png", 90);
  WriteLargeModel(dir.path() / "b" / "second.dae", 1500);
  WriteModel(dir.path() / "c" / "third.dae", 2, "Stone", "stone.png", 40);
  const std::map<std::string, std::string> before = Kept(out);

  // One model at a time, in the order given.
  const pid_t pid = StartTool(dir, {"convert", "-j", "1", (dir.path() / "a/first.dae").string(),
                                    (dir.path() / "b/second.dae").string(),
                                    (dir.path() / "c/third.dae").string(), "-o", out.string()});
  ASSERT_GT(pid, 0);
  // The first model's report is printed once its conversion has ended, what it staged gone:
  // what is new after that is the second's.
  ASSERT_TRUE(WaitUntil(pid, [&] {
    return Has(ReadFileBytes(dir.path() / ".stdout"), "out/first.dae\n") &&
           Staging(out, before, "first.dae");
  })) << "the batch ended before the second model staged anything";
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(WaitForExit(pid), 130);
  const std::string err = ReadFileBytes(dir.path() / ".stderr");
  EXPECT_TRUE(Has(err, "second.dae: not converted: interrupted")) << err;
  EXPECT_FALSE(Has(err, "third.dae")) << err;
  EXPECT_TRUE(Has(ReadFileBytes(dir.path() / ".stdout"), "out/first.dae\n"))
      << ReadFileBytes(dir.path() / ".stdout");

  // The first model's output whole (its scene file reads back), nothing of the second
  // (its output folder may stay, empty, as after any failed conversion), nothing of the
  // third.
  std::map<std::string, std::string> kept = Kept(out);
  kept.erase("second.dae");
  std::vector<std::string> names;
  for (const auto& [name, what] : kept) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "first.dae", "first.dae/Texture", "first.dae/Texture/wood.png",
                       "first.dae/first.dae.mod", "first.dae/first.dae.pre"}));
  EXPECT_FALSE(fs::exists(out / "third.dae"));
  EXPECT_EQ(RunToolIn(dir, "dump out/first.dae/first.dae.mod").exit_code, 0);
}

TEST(InterruptOptimizeTest, EveryImageIsReducedWholeOrUntouched) {
  TempDir dir;
  // Each takes a few hundredths of a second: the signal comes with most still to do.
  constexpr int kImages = 64;
  const std::string original = PatternImageBytes(2400, 2400, image::Format::kPng, 7, 13);
  std::vector<std::string> args{"optimize",     "-j",   "1",       "--mode", "4",
                                "--max-pixels", "1024", "--scale", "0.5"};
  for (int i = 0; i < kImages; ++i) {
    const fs::path file = dir.path() / ("image" + std::to_string(i) + ".png");
    WriteFileBytes(file, original);
    args.push_back(file.string());
  }
  const auto replaced = [&](int i) {
    return ReadFileBytes(dir.path() / ("image" + std::to_string(i) + ".png")) != original;
  };
  const pid_t pid = StartTool(dir, args);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil(pid, [&] { return replaced(0); })) << "optimize ended first";
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitForExit(pid), 143);

  // Reduced by mode 4: JPEG data of 600 x 600 (2400 halved twice, below 1024).
  int reduced = 0;
  for (int i = 0; i < kImages; ++i) {
    SCOPED_TRACE(i);
    if (!replaced(i)) continue;
    ++reduced;
    const std::string bytes = ReadFileBytes(dir.path() / ("image" + std::to_string(i) + ".png"));
    image::Image picture;
    ASSERT_TRUE(image::DecodeImage(bytes.data(), bytes.size(), &picture));
    EXPECT_EQ(picture.width, 600u);
    EXPECT_EQ(picture.height, 600u);
  }
  EXPECT_GE(reduced, 1);
  EXPECT_LT(reduced, kImages) << "every image was reduced: the signal stopped nothing";
  // Nothing but the images (and the tool's output files) is left beside them.
  EXPECT_EQ(Names(dir.path()).size(), static_cast<std::size_t>(kImages) + 2);
  EXPECT_TRUE(Has(ReadFileBytes(dir.path() / ".stderr"), "interrupted by SIGTERM"));
}

// An export of a model in one step, interrupted (converting or exporting): its temporary folder
// goes and no glTF file is written.
TEST(InterruptExportTest, RemovesTheTemporaryConversion) {
  TempDir dir;
  WriteLargeModel(dir.path() / "large" / "house.dae", 1500);
  const fs::path tmp = dir.path() / "tmp", out = dir.path() / "out" / "house.glb";
  fs::create_directories(tmp);
  const char* const old_tmp = std::getenv("TMPDIR");
  const std::string kept = old_tmp ? old_tmp : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const pid_t pid =
      StartTool(dir, {"export", (dir.path() / "large/house.dae").string(), "-o", out.string()});
  if (old_tmp) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_GT(pid, 0);
  // The temporary folder, and the conversion's output folder in it.
  ASSERT_TRUE(WaitUntil(pid, [&] { return Listing(tmp).size() >= 2; }))
      << "the export ended before it converted anything";
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  EXPECT_EQ(WaitForExit(pid), 130);
  const std::string err = ReadFileBytes(dir.path() / ".stderr");
  EXPECT_TRUE(Has(err, "interrupted by SIGINT")) << err;
  EXPECT_EQ(Listing(tmp), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tavrin::testing
