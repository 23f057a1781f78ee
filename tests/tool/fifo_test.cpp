// SPDX-License-Identifier: MIT
// A FIFO named where a model, a scene file or an image belongs is refused at once by every
// command: opening it would wait forever for a writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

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
    // timeout(1) ends a hung run, so a regression fails instead of hanging the suite.
    const ToolResult run = RunToolJoined(args + " </dev/null", "timeout 20");
    EXPECT_NE(run.exit_code, 0) << run.out;
    EXPECT_NE(run.exit_code, 124) << "hung on the FIFO";
    EXPECT_LT(run.seconds, 10);
    EXPECT_NE(run.out.find("tavrin3d: "), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace tavrin::testing
