// SPDX-License-Identifier: MIT
// The tool on hostile names: two models that would share an output folder are refused
// before anything is converted, and control characters never reach the terminal raw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kHouse = fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae";

TEST(ToolSafety, TwoModelsOfOneNameAreRefusedBeforeAnyIsConverted) {
  TempDir dir;
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  fs::copy_file(kHouse, dir.path() / "a" / "model.dae");
  fs::copy_file(kHouse, dir.path() / "b" / "model.dae");
  std::string args = "convert --temp ";
  args += Quoted(dir.path() / "tmp");
  args += " ";
  args += Quoted(dir.path() / "a" / "model.dae");
  args += " ";
  args += Quoted(dir.path() / "b" / "model.dae");
  const ToolResult run = RunToolJoined(args);
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("would share one output folder"), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "tmp" / "model.dae"));
}

TEST(ToolSafety, ControlCharactersInNamesAreEscaped) {
  TempDir dir;
  // Clears the screen, retitles the terminal, and fakes a line of its own.
  const std::string name =
      "evil\x1b[2J\x1b]0;owned\x07\nok \xC2\x9B"
      "1m.dae";
  // The model's own names too: a material whose name recolours the terminal.
  std::string dae = ReadFileBytes(kHouse);
  const std::string brick = "name=\"Brick_Antique\"";
  ASSERT_NE(dae.find(brick), std::string::npos);
  dae.replace(dae.find(brick), brick.size(), "name=\"Brick&#x1B;[31m\"");
  WriteFileBytes(dir.path() / name, dae);
  fs::copy(kHouse.parent_path() / "house", dir.path() / "house");
  for (const char* command : {"convert", "inspect"}) {
    SCOPED_TRACE(command);
    std::string args = command;
    if (args == "convert") {
      args += " --temp ";
      args += Quoted(dir.path() / "tmp");
    }
    args += " ";
    args += Quoted(dir.path() / name);
    const ToolResult run = RunToolJoined(args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (std::size_t i = 0; i < run.out.size(); ++i) {
      const auto c = static_cast<unsigned char>(run.out[i]);
      EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "raw control byte at " << i;
      EXPECT_FALSE(c == 0xC2 && i + 1 < run.out.size() &&
                   static_cast<unsigned char>(run.out[i + 1]) == 0x9B)
          << "raw C1 control at " << i;
    }
    EXPECT_NE(run.out.find("evil\\x1B[2J\\x1B]0;owned\\x07\\x0Aok \\u009B1m.dae"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Brick\\x1B[31m"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tavrin::testing
