// SPDX-License-Identifier: MIT
// The conversion report names every material that was given a name of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/clashing_names_kmz.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

// Converts one archive whose material names clash and checks that the text report and the JSON
// report state the same renames, each run having to exit with 0 before its output is examined.
TEST(RenamedMaterials, TheReportListsEveryRename) {
  TempDir dir;
  WriteFileBytes(dir.path() / "two.kmz", MakeClashingNamesKmz(dir).archive);
  // A settings path inside the temporary folder keeps the machine's own settings out of both runs.
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(dir.path() / "settings.ini");

  const ToolResult text = RunToolIn(dir, "convert -o out two.kmz", env);
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(Has(text.out,
                  "  materials renamed (an earlier material has the name):\n"
                  "    'Brick' -> 'Brick#1'\n"
                  "    'Roof' -> 'Roof#1'\n"))
      << text.out;
  EXPECT_TRUE(Has(text.out, "textures exported 4")) << text.out;

  const ToolResult json = RunToolIn(dir, "convert --json -o out two.kmz", env);
  ASSERT_EQ(json.exit_code, 0) << json.err;
  EXPECT_TRUE(IsValidJson(dir, json.out));
  // The match runs from the opening to the closing bracket, so an extra or reordered rename would
  // fail here.
  EXPECT_TRUE(Has(json.out,
                  "\"renamed_materials\":[{\"from\":\"Brick\",\"to\":\"Brick#1\"},"
                  "{\"from\":\"Roof\",\"to\":\"Roof#1\"}]"))
      << json.out;
}

}  // namespace
}  // namespace tavrin::testing
