// SPDX-License-Identifier: MIT
// What every command prints with --json is what docs/json.md says: its keys and their
// types, its schema, one document, and an error object that agrees with the exit code.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "image/image.h"
#include "tests/support/flat_image.h"
#include "tests/support/json_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Absolute, because the tool's other file names are relative to the test's temporary folder. The
// command lines put it in single quotes, so a source path with spaces stays one argument.
const std::string kHouse = std::string(TAVRIN3D_SOURCE_DIR) + "/examples/house.dae";

// GoogleTest builds a new fixture for each test, so each one gets its own folder and its own
// conversion of the house. Within a test, the commands share that folder, and later ones may read
// what SetUp left there.
class JsonDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    layout_ = ReadJsonLayout(std::string(TAVRIN3D_SOURCE_DIR) + "/docs/json.md");
    // Must exist before the first Run, which points the tool at this file so that the user's own
    // settings play no part.
    WriteFileBytes(dir_.path() / "settings.ini", "[TextPerfectParam]\nMode=2\n");
    // Input for optimize. Being a plain file, it also makes the export to big.png/x.glb fail.
    WriteFileBytes(dir_.path() / "big.png", FlatImageBytes(300, 200, image::Format::kPng, 90));
    // Leaves the scene, its index and r.jsonl for the dump, index, export, preview and report
    // cases. If it fails, GoogleTest skips the test body.
    ASSERT_EQ(Run("convert -q -o out --results r.jsonl '" + kHouse + "'").exit_code, 0);
    const std::string scene = ReadFileBytes(dir_.path() / kScene);
    // With this file dump exits with 1 but still prints its full section, while index prints an
    // error alone.
    WriteFileBytes(dir_.path() / "cut.mod", scene + "xyz");  // bytes after the top node
  }

  ToolResult Run(const std::string& args) {
    return RunToolIn(dir_, args, "TAVRIN3D_SETTINGS=" + Quoted(dir_.path() / "settings.ini"));
  }

  // Runs the command and checks its document against the section.
  void Check(const std::string& args, const std::string& section, int exit_code) {
    // Names the command in each failure. The ASSERTs below leave only this method, so a caller's
    // loop goes on with its next case.
    SCOPED_TRACE(args);
    const ToolResult run = Run(args);
    EXPECT_EQ(run.exit_code, exit_code) << run.err;
    // Needed before the newline check: on empty output find gives npos and size() - 1 wraps round
    // to the same value, so that check would pass.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one document, one line";
    // With exceptions off, malformed text gives a discarded value, which is not an object, so the
    // next line reports it.
    const nlohmann::json doc = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << run.out;
    EXPECT_EQ(doc.value("schema", 0), 1);
    // An error exactly when the command fails, with the code it exits with.
    const nlohmann::json error = doc.value("error", nlohmann::json());
    // A missing "error" key and a null one both count as no error.
    EXPECT_EQ(error.is_object(), exit_code != 0) << run.out;
    if (error.is_object()) {
      EXPECT_EQ(error.value("exit_code", -1), exit_code);
    }
    const auto found = layout_.find(section);
    ASSERT_NE(found, layout_.end()) << "docs/json.md has no section '" << section << "'";
    // Each mismatch is a failure of its own that does not stop the loop, so one run lists them
    // all.
    for (const std::string& problem : JsonLayoutCheck(layout_, found->second).Problems(doc))
      ADD_FAILURE() << section << ": " << problem << "\n" << run.out.substr(0, 2000);
  }

  static constexpr const char* kScene = "out/house.dae/house.dae.mod";
  static constexpr const char* kIndex = "out/house.dae/house.dae.pre";
  TempDir dir_;
  JsonLayout layout_;
};

TEST_F(JsonDoc, EveryCommandPrintsWhatTheDocumentSays) {
  const std::string scene = kScene, index = kIndex;
  const struct {
    std::string args;
    // A failing command does not always print "An error alone": convert with one good and one
    // missing model exits with 1 but keeps its own section.
    const char* section;
    int exit_code;
  } cases[] = {
      {"convert --json -o out2 '" + kHouse + "' gone.dae", "convert", 1},
      {"convert --json -o out3 '" + kHouse + "'", "convert", 0},
      {"inspect --json '" + kHouse + "'", "inspect", 0},
      {"dump --json " + scene, "dump: scene file", 0},
      {"dump --json --depth 0 " + scene, "dump: scene file", 0},
      {"dump --json cut.mod", "dump: scene file", 1},
      {"dump --json " + index, "dump: index file", 0},
      {"dump --json --depth 1 " + index, "dump: index file", 0},
      {"index --json " + scene + " -o again.pre", "index", 0},
      {"export --json " + scene + " -o house.glb", "export", 0},
      {"export --json '" + kHouse + "' -o one-step.gltf", "export", 0},
      {"export --json " + scene + " -o big.png/x.glb", "An error alone", 1},
      {"preview --json --size 64x48 " + scene + " -o house.png", "preview", 0},
      {"optimize --json -o small --mode 2 --max-pixels 100 --scale 0.5 big.png gone.png",
       "optimize", 1},
      {"optimize --json --dry-run --mode 2 --max-pixels 100 --scale 0.5 big.png", "optimize", 0},
      {"settings --json", "settings", 0},
      {"report --json r.jsonl", "report", 0},
      {"report --json r.jsonl gone.jsonl", "report", 1},
      // Failures before the work begins, and usage errors.
      {"dump --json gone.mod", "An error alone", 1},
      {"index --json cut.mod", "An error alone", 1},
      {"export --json gone.mod -o x.glb", "An error alone", 1},
      {"preview --json gone.mod", "An error alone", 1},
      {"inspect --json " + scene, "An error alone", 1},
      {"settings --json --set Mode", "An error alone", 2},
      {"frob --json", "An error alone", 2},
      {"--json", "An error alone", 2},
  };
  for (const auto& c : cases) Check(c.args, c.section, c.exit_code);
}

// Every command's usage error prints the same document: what is "usage", exit code 2.
TEST_F(JsonDoc, UsageErrorsPrintTheirDocumentInEveryCommand) {
  for (const char* command : {"convert", "dump", "export", "help", "index", "inspect", "optimize",
                              "preview", "report", "settings"}) {
    const std::string args = std::string(command) + " --json --no-such-option";
    Check(args, "An error alone", 2);
    // Check returns nothing, so the command runs a second time to get at the error's values.
    const nlohmann::json doc = nlohmann::json::parse(Run(args).out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << args;
    EXPECT_EQ(doc["error"]["command"], command);
    EXPECT_EQ(doc["error"]["what"], "usage");
    EXPECT_TRUE(doc["error"]["path"].is_null());
  }
  // A range check on an option is a usage error too.
  Check("optimize --json --mode 9 big.png", "An error alone", 2);
}

}  // namespace
}  // namespace tavrin::testing
