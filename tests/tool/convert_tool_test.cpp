// SPDX-License-Identifier: MIT
// `tavrin3d convert` as a user runs it: the bundled model, a failure among several models,
// and the command-line errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "tool/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

ToolResult Tool(const std::string& args) { return RunToolJoined("convert " + args); }

const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

TEST(ConvertTool, BundledModelGivesFolderAndSummary) {
  TempDir tmp;
  const fs::path temp = tmp.path() / "made-by-the-tool";
  const ToolResult run = Tool("'" + kHouse + "' --temp '" + temp.string() + "'");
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
  const ToolResult run = Tool("'" + missing + "' '" + text.string() + "' '" + kHouse +
                              "' --json --temp '" + (tmp.path() / "t").string() + "'");
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not a model file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"failed\":2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"triangles\":174"), std::string::npos) << run.out;
}

TEST(ConvertTool, CommandLineErrors) {
  EXPECT_EQ(Tool("").exit_code, 2);
  EXPECT_EQ(Tool("--temp").exit_code, 2);
  EXPECT_EQ(Tool("--bogus x.dae").exit_code, 2);
  const ToolResult help = Tool("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: tavrin3d convert"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::testing
