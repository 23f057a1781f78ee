// SPDX-License-Identifier: MIT
// Runs the tool as a user does, capturing its exit code and both outputs.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavrin {

struct ToolRun {
  int exit_code = -1;
  std::string out, err;
};

inline ToolRun Tool(const testing::TempDir& dir, const std::string& args) {
  // Appended piece by piece: GCC 12 warns falsely about chains of string additions.
  std::string command = "'";
  command += TAVRIN3D_TOOL_PATH;
  command += "' ";
  command += args;
  command += " >'";
  command += (dir.path() / "stdout").string();
  command += "' 2>'";
  command += (dir.path() / "stderr").string();
  command += "'";
  ToolRun run;
  const int status = std::system(command.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = testing::ReadFileBytes(dir.path() / "stdout");
  run.err = testing::ReadFileBytes(dir.path() / "stderr");
  return run;
}

inline std::string Quote(const std::filesystem::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += "'";
  return quoted;
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tavrin
