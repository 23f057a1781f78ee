// SPDX-License-Identifier: MIT
// `tavrin3d convert` as a user runs it: the bundled model, a failure among several models,
// and the command-line errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Runs real conversions of the bundled house and small made-up inputs, then checks the exit code,
// the report text and the files left in the output folder. Most tests go through Tool and look for
// reports and errors alike in run.out; the summary test calls RunToolIn instead because it checks
// standard error on its own. One failed model makes the exit code 1, yet the others must still be
// converted and reported, in the order given on the command line.
ToolResult Tool(const std::string& args) { return RunToolJoined("convert " + args); }

// The model finds its textures in the folder house beside it, so a test that copies the document
// copies that folder too.
const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

TEST(ConvertTool, BundledModelGivesFolderAndSummary) {
  TempDir tmp;
  const fs::path temp = tmp.path() / "made-by-the-tool";
  const ToolResult run = Tool("'" + kHouse + "' --temp '" + temp.string() + "'");
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("-> " + (temp / "house.dae").string()), std::string::npos) << run.out;
  // The counts describe house.dae and change with it. For time just the label is matched, as its
  // value differs from run to run.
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
  // The .dae name is right and the content is not, so this fails for another reason than the
  // missing file.
  WriteFileBytes(text, "no model here");
  // Both failures come before the good model, so 174 triangles in the output prove that the run
  // went on after them.
  const ToolResult run = Tool("'" + missing + "' '" + text.string() + "' '" + kHouse +
                              "' --json --temp '" + (tmp.path() / "t").string() + "'");
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("No such file or directory"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("not a model file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"failed\":2"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"triangles\":174"), std::string::npos) << run.out;
}

// The positions of `parts` in `text`, in the order given; npos for one that is missing.
std::vector<std::size_t> Positions(const std::string& text, const std::vector<std::string>& parts) {
  std::vector<std::size_t> at;
  // Each search starts at the beginning of the text, so parts that stand in the wrong order still
  // give positions, which the caller can compare.
  for (const std::string& part : parts) at.push_back(text.find(part));
  return at;
}

TEST(ConvertTool, JobsReportInTheOrderGiven) {
  TempDir tmp;
  const fs::path in = tmp.path() / "in";
  fs::create_directories(in / "house");
  for (const char* image : {"brick.png", "floor.png"})
    fs::copy_file(fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house" / image,
                  in / "house" / image);
  std::vector<std::string> models;
  for (int i = 0; i < 6; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    name += ".dae";
    models.push_back((in / name).string());
    fs::copy_file(kHouse, models.back());
  }
  // A small model among the houses, which finishes first, and a missing one, which fails
  // alone.
  const std::string small = (in / "small.dae").string();
  Dae square;
  square.geometries = Geometry("g", kSquare, 4, Triangles("g", "M", 2, "0 1 2 0 2 3"));
  square.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g") + "</node>";
  WriteFileBytes(small, square.Text());
  // The second insert counts the first: the order becomes m0 m1 m2 gone m3 small m4 m5, eight
  // models of which seven convert. With eight jobs each model can have its own.
  models.insert(models.begin() + 3, (tmp.path() / "gone.dae").string());
  models.insert(models.begin() + 5, small);

  std::string list;
  for (const std::string& m : models) list += " '" + m + "'";
  const fs::path out = tmp.path() / "out";
  for (const char* jobs : {"1", "3", "8"}) {
    SCOPED_TRACE(jobs);
    // Without this, the .pre files of the previous job count would satisfy the check at the end of
    // the loop.
    fs::remove_all(out);
    const ToolResult json = Tool(list + " --json -j " + jobs + " --temp '" + out.string() + "'");
    EXPECT_EQ(json.exit_code, 1) << json.out;
    EXPECT_NE(json.out.find("\"converted\":7,\"failed\":1"), std::string::npos) << json.out;
    std::vector<std::string> keys;
    for (const std::string& m : models) keys.push_back("\"path\":\"" + m + "\"");
    const std::vector<std::size_t> at = Positions(json.out, keys);
    for (std::size_t i = 0; i < at.size(); ++i) {
      // npos is the largest size_t, so a missing model would pass the greater-than check below;
      // the ASSERT has to come first.
      ASSERT_NE(at[i], std::string::npos) << models[i];
      if (i > 0) {
        EXPECT_GT(at[i], at[i - 1]) << models[i];
      }
    }

    const ToolResult text = Tool(list + " -j " + jobs + " --temp '" + out.string() + "'");
    EXPECT_EQ(text.exit_code, 1) << text.out;
    // A failed model is recognised by its error line, a converted one by its arrow and output
    // folder, so both kinds take part in the ordering.
    std::vector<std::string> lines;
    for (const std::string& m : models)
      lines.push_back(m.find("gone") != std::string::npos
                          ? m + ": cannot be read: No such file"
                          : "-> " + (out / fs::path(m).filename()).string());
    const std::vector<std::size_t> seen = Positions(text.out, lines);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      ASSERT_NE(seen[i], std::string::npos) << lines[i] << "\n" << text.out;
      if (i > 0) {
        EXPECT_GT(seen[i], seen[i - 1]) << lines[i];
      }
    }
    for (const std::string& m : models)
      if (m.find("gone") == std::string::npos) {
        const std::string name = fs::path(m).filename().string();
        EXPECT_TRUE(fs::is_regular_file(out / name / (name + ".pre"))) << name;
      }
  }
}

TEST(ConvertTool, SummaryGivesOneLinePerModelAndNamesTheFailedAtTheEnd) {
  // The house twice under two names and a missing model: a line each on standard output, the
  // totals, then the failed one again (its error also on standard error, as without it).
  TempDir tmp;
  fs::create_directories(tmp.path() / "m");
  fs::copy_file(kHouse, tmp.path() / "m" / "a.dae");
  fs::copy_file(kHouse, tmp.path() / "m" / "b.dae");
  fs::copy(fs::path(kHouse).parent_path() / "house", tmp.path() / "m" / "house",
           fs::copy_options::recursive);  // the textures
  // The command is given a relative -o, yet the report is expected to show the full path.
  const std::string out = (tmp.path() / "out").string();
  const ToolResult run = RunToolIn(tmp, "convert --summary -j 2 -o out m/a.dae gone.dae m/b.dae");
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::string house = ": faces 87, textures 2, warnings 0, ";
  const std::vector<std::string> lines = {
      "m/a.dae -> " + out + "/a.dae" + house,
      "gone.dae: failed: cannot be read: No such file or directory\n",
      "m/b.dae -> " + out + "/b.dae" + house,
      "2 converted, 1 failed\nfailed:\n  gone.dae: cannot be read: No such file or directory\n"};
  // Searching on from the end of the last match means a line in the wrong place is not found, so
  // order is checked along with presence.
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = run.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << run.out;
    at = found + line.size();
  }
  // Three model lines, the totals, the word failed and one name make six; an extra line anywhere
  // would fail here.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 6) << run.out;
  EXPECT_TRUE(run.out.ends_with("No such file or directory\n")) << run.out;
  EXPECT_EQ(run.err, "tavrin3d: gone.dae: cannot be read: No such file or directory\n");
  // Without --summary each model has its full report, and the failed are named at the end.
  const ToolResult full = RunToolIn(tmp, "convert -o out m/a.dae gone.dae");
  EXPECT_TRUE(Has(full.out, "nodes 9, faces 87")) << full.out;
  EXPECT_TRUE(
      full.out.ends_with("1 converted, 1 failed\nfailed:\n  gone.dae: cannot be read: No such "
                         "file or directory\n"))
      << full.out;
}

TEST(ConvertTool, CommandLineErrors) {
  // A missing model, an option without its value and an unknown option are usage errors, exit 2,
  // apart from the 1 of a model that fails.
  EXPECT_EQ(Tool("").exit_code, 2);
  EXPECT_EQ(Tool("--temp").exit_code, 2);
  EXPECT_EQ(Tool("--bogus x.dae").exit_code, 2);
  const ToolResult help = Tool("--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: tavrin3d convert"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::testing
