// SPDX-License-Identifier: MIT
// A FIFO named where a model, a scene file or an image belongs is refused at once by every
// command: opening it would wait forever for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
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
  double seconds = 0;
};

// `timeout` ends a hung run, so a regression fails instead of hanging the suite.
ToolRun Tool(const std::string& args) {
  ToolRun run;
  const auto start = std::chrono::steady_clock::now();
  // Appended piece by piece: GCC 12 warns falsely about chains of string additions.
  std::string command = "timeout 20 '";
  command += TAVRIN3D_TOOL_PATH;
  command += "' ";
  command += args;
  command += " 2>&1 </dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    run.out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

TEST(Fifo, EveryCommandRefusesAFifoAtOnce) {
  if (std::system("timeout --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no timeout(1)";
  TempDir dir;
  const fs::path fifo = dir.path() / "model.dae";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string quoted = "'";
  quoted += fifo.string();
  quoted += "'";
  for (const char* command : {"convert --temp tmp", "inspect", "dump", "index", "optimize"}) {
    SCOPED_TRACE(command);
    std::string args = command;
    if (args.starts_with("convert")) {
      args = "convert --temp '";
      args += (dir.path() / "tmp").string();
      args += "'";
    }
    args += " ";
    args += quoted;
    const ToolRun run = Tool(args);
    EXPECT_NE(run.exit_code, 0) << run.out;
    EXPECT_NE(run.exit_code, 124) << "hung on the FIFO";
    EXPECT_LT(run.seconds, 10);
    EXPECT_NE(run.out.find("tavrin3d: "), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tavrin::testing
