// SPDX-License-Identifier: MIT
// The tool run as a user runs it, for every tool test: a shell line, its exit code, its output
// (the two streams apart or together) and how long it took.
#pragma once

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace tavrin::testing {

struct ToolResult {
  int exit_code = -1;
  std::string out;  // stdout, or stdout and stderr together (RunToolJoined)
  std::string err;  // stderr (RunToolIn)
  double seconds = 0;
};

// The shell line `before 'tavrin3d' args`; both already quoted as the shell needs them.
// (Appended piece by piece: GCC 12 warns falsely about chains of string additions.)
inline std::string ToolLine(const std::string& before, const std::string& args) {
  std::string line = before;
  line += " '";
  line += TAVRIN3D_TOOL_PATH;
  line += "' ";
  line += args;
  return line;
}

inline int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `before tavrin3d args` with stdout and stderr together in `out`. `before` may be a
// timeout(1) line, so that a hung run fails instead of hanging the suite.
inline ToolResult RunToolJoined(const std::string& args, const std::string& before = "") {
  ToolResult run;
  const auto start = std::chrono::steady_clock::now();
  std::string command = ToolLine(before, args);
  command += " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  run.exit_code = ExitCodeOf(::pclose(pipe));
  run.seconds = SecondsSince(start);
  return run;
}

// Runs `env tavrin3d args` in `dir` with nothing on stdin, stdout and stderr apart.
inline ToolResult RunToolIn(const TempDir& dir, const std::string& args,
                            const std::string& env = "") {
  std::string before = "cd '";
  before += dir.path().string();
  before += "' && env ";
  before += env;
  std::string command = ToolLine(before, args);
  command += " </dev/null >'";
  command += (dir.path() / ".stdout").string();
  command += "' 2>'";
  command += (dir.path() / ".stderr").string();
  command += "'";
  ToolResult run;
  const auto start = std::chrono::steady_clock::now();
  run.exit_code = ExitCodeOf(std::system(command.c_str()));
  run.seconds = SecondsSince(start);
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
