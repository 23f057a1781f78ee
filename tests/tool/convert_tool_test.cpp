// SPDX-License-Identifier: MIT
// `tavrin3d convert` as a user runs it: the bundled model, a failure among several models,
// and the command-line errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exit_code = -1;
  std::string out;  // stdout and stderr together
};

ToolRun Tool(const std::string& args) {
  ToolRun run;
  const std::string command = std::string("'") + TAVRIN3D_TOOL_PATH + "' convert " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

TEST(ConvertTool, BundledModelGivesFolderAndSummary) {
  TempDir tmp;
  const fs::path temp = tmp.path() / "made-by-the-tool";
  const ToolRun run = Tool("'" + kHouse + "' --temp '" + temp.string() + "'");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("-> " + (temp / "house.dae").string()), std::string::npos) << run.out;
  for (const char* part : {"nodes 9", "faces 87", "triangles 174", "materials 6",
                           "textures exported 2", "model box (inches)", "time "}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
  EXPECT_TRUE(fs::is_regular_file(temp / "house.dae" / "house.dae.mod"));
  EXPECT_TRUE(fs::is_regular_file(temp / "house.dae" / "house.dae.pre"));
  EXPECT_TRUE(fs::is_regular_file(temp / "house.dae" / "Texture" / "brick.png"));
}

TEST(ConvertTool, FailureNamesTheReasonAndTheOthersStillRun) {
  TempDir tmp;
  const std::string missing = (tmp.path() / "gone.dae").string();
  const fs::path text = tmp.path() / "in" / "notes.dae";
  fs::create_directories(text.parent_path());
  WriteFileBytes(text, "no model here");
  const ToolRun run = Tool("'" + missing + "' '" + text.string() + "' '" + kHouse +
                           "' --json --temp '" + (tmp.path() / "t").string() + "'");
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not a model file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"failed\":2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"triangles\":174"), std::string::npos) << run.out;
}

TEST(ConvertTool, ModelsOfOneFileNameDoNotShareAnOutputFolder) {
  // Both would go to DIR/house.dae: the second would replace what the first wrote.
  TempDir tmp;
  const fs::path a = tmp.path() / "a" / "house.dae", b = tmp.path() / "b" / "house.dae";
  fs::create_directories(a.parent_path());
  fs::create_directories(b.parent_path());
  WriteFileBytes(a, ReadFileBytes(kHouse));
  WriteFileBytes(b, ReadFileBytes(kHouse) + "<!-- another model -->\n");
  std::string options = " --deterministic -o ";
  options += (tmp.path() / "out").string();
  ASSERT_EQ(Tool(a.string() + options).exit_code, 0);
  const fs::path scene = tmp.path() / "out" / "house.dae" / "house.dae.mod";
  const std::string first = ReadFileBytes(scene);
  const ToolRun run = Tool(a.string() + " " + b.string() + options);
  EXPECT_EQ(run.exit_code, 1) << run.out;
  std::string error = "tavrin3d: convert: '";
  error += b.string();
  error += "': another model of this run has the file name 'house.dae'";
  EXPECT_NE(run.out.find(error), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 converted, 1 failed"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadFileBytes(scene) == first);
}

TEST(ConvertTool, CommandLineErrors) {
  EXPECT_EQ(Tool("").exit_code, 2);
  EXPECT_EQ(Tool("--temp").exit_code, 2);
  EXPECT_EQ(Tool("--bogus x.dae").exit_code, 2);
  const ToolRun help = Tool("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: tavrin3d convert"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::testing
