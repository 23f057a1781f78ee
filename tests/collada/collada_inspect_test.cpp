// SPDX-License-Identifier: MIT
// `tavrin3d inspect` on small models: counts over the model as placed, the box, errors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

// Runs the inspect command as a separate process on files written to a temporary folder and checks
// its exit code and printed text. Inspect goes through the shell, so paths are passed through
// Quoted first, and it returns a ToolRun with the output and error streams in one string. The exit
// code stays -1 when the process cannot be started or does not exit normally. Tests look for
// fragments of the output, so text between them may change freely.
struct ToolRun {
  int exit_code = -1;
  std::string out;
};

// The quotes keep a path with spaces one argument and stop the shell from expanding characters
// such as $.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted(1, '\'');
  quoted.append(path.string());
  quoted.push_back('\'');
  return quoted;
}

ToolRun Inspect(const std::string& arguments) {
  ToolRun run;
  // Errors are joined to the output so that tests can check refusal messages and show them when an
  // exit code is wrong.
  const std::string command = std::string(TAVRIN3D_TOOL_PATH) + " inspect " + arguments + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
  // The output is read to its end first; closing earlier could break the pipe while the tool still
  // writes. This call also waits for the process and yields its status.
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A definition holding a 1 x 1 square, placed at x = 10 and, inside a group moved up by 5,
// at x = 20: 3 faces and 6 triangles once placed. A second definition is never placed.
std::string PlacedModel() {
  Dae dae;
  dae.geometries = Geometry("g", kSquare, 4, Triangles("g", "m", 2, "0 1 2 0 2 3"));
  dae.nodes = "<node id=\"D\" name=\"Tile\">" + InstanceGeometry("g") +
              "</node><node id=\"U\" name=\"Unused\">" + InstanceGeometry("g") + "</node>";
  // Matrices are written row by row, so the fourth, eighth and twelfth numbers are the move in x,
  // y and z. The group's 5 in z adds to its instance's 20 in x, putting that square's far corner
  // at (21, 1, 5).
  dae.scene =
      "<node name=\"SketchUp\">" + InstanceGeometry("g") +
      "<node id=\"a\" name=\"instance_0\"><matrix>1 0 0 10 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
      "<instance_node url=\"#D\"/></node><node id=\"b\" name=\"group_0\"><matrix>1 0 0 0 0 1 0 "
      "0 0 0 1 5 0 0 0 1</matrix><node id=\"c\" name=\"instance_1\"><matrix>1 0 0 20 0 1 0 0 0 "
      "0 1 0 0 0 0 1</matrix><instance_node url=\"#D\"/></node></node></node>";
  return dae.Text();
}

TEST(Inspect, JsonCountsThePlacedModel) {
  TempDir dir;
  WriteFileBytes(dir.path() / "model.dae", PlacedModel());
  const ToolRun run = Inspect("--json " + Quoted(dir.path() / "model.dae"));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  // Only the placed definition counts in definitions, while definitions_in_file has both. The
  // symbol m is bound to nothing, so no material is in use.
  for (const char* expected :
       {"{\"schema\":1,\"triangles\":6,\"faces\":3,\"groups\":1,\"instances\":2,\"definitions\":1,"
        "\"materials_in_use\":0,\"textures_in_use\":0,",
        "\"box\":{\"min\":[0,0,0],\"max\":[21,1,5],", "\"definitions_in_file\":2,"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// Unlike the JSON count of definitions, the text also names the unplaced one, with 0 instances.
TEST(Inspect, TextNamesDefinitionsAndTheTree) {
  TempDir dir;
  WriteFileBytes(dir.path() / "model.dae", PlacedModel());
  const ToolRun run = Inspect(Quoted(dir.path() / "model.dae"));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (const char* expected :
       {"'Tile': 2 instances (2 placed); 1 faces, 2 triangles", "'Unused': 0 instances (0 placed)",
        "group 'group_0': 1 faces, 2 triangles", "instance of 'Tile'", "up axis Z",
        "min 0 0 0, max 21 1 5"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

// The exact box of a definition of 10 000 separate triangles (x from 0 to 19 999, y from 0
// to 1) placed three times: as it is, moved by (100 000, 5, 7), and mirrored in x inside a
// group moved down by 3. Its 30 000 placed faces are placed in several pieces.
TEST(Inspect, ExactBoxOfManyPlacedFaces) {
  constexpr int kTriangles = 10000;
  std::string positions, p;
  for (int i = 0; i < kTriangles; ++i) {
    // Triangle i spans x from 2i to 2i + 1, leaving a gap of 1 before the next, so no two touch
    // and each is a face of its own.
    const std::string x = std::to_string(2 * i), x1 = std::to_string(2 * i + 1);
    positions += x + " 0 0 " + x1 + " 0 0 " + x + " 1 0 ";
    p += std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) +
         " ";
  }
  Dae dae;
  dae.geometries = Geometry("g", positions, 3 * kTriangles, Triangles("g", "m", kTriangles, p));
  dae.nodes = "<node id=\"D\" name=\"Strip\">" + InstanceGeometry("g") + "</node>";
  // In x the placements span 0 to 19999, 100000 to 119999 and, mirrored, -19999 to 0. The second
  // reaches y = 5 + 1 = 6 and z = 7, and the group puts the third at z = -3; together they give
  // the box below.
  dae.scene =
      "<node name=\"SketchUp\"><node name=\"a\"><matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
      "<instance_node url=\"#D\"/></node><node name=\"b\"><matrix>1 0 0 100000 0 1 0 5 0 0 1 7 "
      "0 0 0 1</matrix><instance_node url=\"#D\"/></node><node name=\"g\"><matrix>1 0 0 0 0 1 0 "
      "0 0 0 1 -3 0 0 0 1</matrix><node name=\"c\"><matrix>-1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 "
      "1</matrix><instance_node url=\"#D\"/></node></node></node>";
  TempDir dir;
  WriteFileBytes(dir.path() / "strip.dae", dae.Text());
  const ToolRun run = Inspect("--json " + Quoted(dir.path() / "strip.dae"));
  ASSERT_EQ(run.exit_code, 0) << run.out;
  for (const char* expected :
       {"\"faces\":30000,", "\"box\":{\"min\":[-19999,0,-3],\"max\":[119999,6,7],"})
    EXPECT_NE(run.out.find(expected), std::string::npos) << run.out.substr(0, 400);
}

TEST(Inspect, RefusesBinarySkpAndBadArguments) {
  TempDir dir;
  // The lengths are passed because the text has a zero byte after each letter; without them the
  // string would end after the S.
  WriteFileBytes(dir.path() / "model.skp",
                 std::string("\xFF\xFE\xFF\x0E", 4) +
                     std::string("S\0k\0e\0t\0c\0h\0U\0p\0 \0M\0o\0d\0e\0l\0", 28));
  const ToolRun skp = Inspect(Quoted(dir.path() / "model.skp"));
  EXPECT_EQ(skp.exit_code, 1);
  EXPECT_NE(skp.out.find("is a binary SketchUp file: export it as COLLADA or KMZ"),
            std::string::npos)
      << skp.out;
  // Bad arguments give 2, apart from the 1 of a refused file.
  EXPECT_EQ(Inspect("").exit_code, 2);
  EXPECT_EQ(Inspect("--frobnicate x.dae").exit_code, 2);
}

}  // namespace
}  // namespace tavrin::testing
