// SPDX-License-Identifier: MIT
// A conversion maps only what it uses: the zip library (and the cryptography it brings) is
// loaded for an archive, never for a plain COLLADA document or a start of the tool.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/clashing_names_kmz.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

// Whether the dynamic loader's trace (LD_DEBUG=libs) shows `library` being looked for.
bool Loaded(const std::string& trace, const std::string& library) {
  return trace.find("/" + library) != std::string::npos;
}

TEST(StartLibraries, TheArchiveLibraryIsLoadedForArchivesOnly) {
  TempDir dir;
  const std::string house = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";
  WriteFileBytes(dir.path() / "model.kmz", MakeClashingNamesKmz(dir).archive);
  const struct {
    std::string args;
    bool zip;
  } cases[] = {
      {"-V", false},
      {"convert '" + house + "' -o out -q", false},
      {"convert model.kmz -o out -q", true},
  };
  for (const auto& c : cases) {
    const ToolResult run = RunToolIn(dir, c.args, "LD_DEBUG=libs");
    EXPECT_EQ(run.exit_code, 0) << c.args << "\n" << run.err;
    ASSERT_TRUE(Loaded(run.err, "libc.so.6")) << "no loader trace: " << run.err;
    EXPECT_EQ(Loaded(run.err, "libzip.so"), c.zip) << c.args;
    if (!c.zip) {
      EXPECT_FALSE(Loaded(run.err, "libcrypto.so")) << c.args;
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
