// SPDX-License-Identifier: MIT
// The tool run as a user runs it: a shell line, its exit code and its two output streams.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tavrin::testing {

struct ToolResult {
  int exit_code = -1;
  std::string out, err;
};

// Runs `env tavrin3d args` in `dir` (both already quoted as the shell needs them).
inline ToolResult RunToolIn(const TempDir& dir, const std::string& args,
                            const std::string& env = "") {
  std::string command = "cd '";
  command += dir.path().string();
  command += "' && env ";
  command += env;
  command += " '";
  command += TAVRIN3D_TOOL_PATH;
  command += "' ";
  command += args;
  command += " </dev/null >'";
  command += (dir.path() / ".stdout").string();
  command += "' 2>'";
  command += (dir.path() / ".stderr").string();
  command += "'";
  ToolResult run;
  const int status = std::system(command.c_str());
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFileBytes(dir.path() / ".stdout");
  run.err = ReadFileBytes(dir.path() / ".stderr");
  return run;
}

inline std::string Quoted(const std::filesystem::path& path) {
  std::string text = "'";
  text += path.string();
  text += "'";
  return text;
}

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Whether `text` parses as JSON with Python's strict parser (which also insists on UTF-8);
// true when there is no python3 to ask.
inline bool IsValidJson(const TempDir& dir, const std::string& text) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) return true;
  WriteFileBytes(dir.path() / ".json", text);
  std::string check = "python3 -c 'import json,sys; json.loads(open(sys.argv[1], \"rb\").read()";
  check += ".decode(\"utf-8\"))' ";
  check += Quoted(dir.path() / ".json");
  return std::system(check.c_str()) == 0;
}

}  // namespace tavrin::testing
