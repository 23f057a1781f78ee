// SPDX-License-Identifier: MIT
// The tool as a user runs it: exit codes, output, and one-line errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin {
namespace {

using testing::Has;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::RunToolIn;
using testing::TempDir;
using testing::ToolResult;
using testing::WriteFileBytes;

// Runs the built tool through a shell against a small sample scene and checks exit codes, printed
// text and the files left behind. Each test gets a fresh fixture, so it starts from a newly
// written sample in its own temporary directory, which is also the tool's working directory.
// Damaged scene files are made by cutting or patching the sample's bytes, so the offsets used
// depend on its layout. The tests expect 0 for success, 1 for an unreadable or refused input and 2
// for a wrong command line.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sample_ = dir_.path() / "sample.mod";
    WriteFileBytes(sample_, testing::DraftBytes(testing::SampleScene()));
  }
  TempDir dir_;
  std::filesystem::path sample_;
};

TEST_F(ToolTest, DumpSceneFile) {
  const ToolResult run = RunToolIn(dir_, "dump " + Quoted(sample_));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The parts agree with one another: front Wood x2 and Brick x1, like back Default x2 and Brick
  // x1, add up to the 3 faces of the node line. Spaces inside a part count too: Group0 must sit at
  // least six columns in, which shows its nesting.
  for (const char* part :
       {"format version 102", "node count 5", "root transform identity",
        "node \"Ent{9A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9}\": 3 faces, 11 vertices, 5 triangles",
        "front: \"Wood\" x2, \"Brick\" x1", "back: \"Default\" x2, \"Brick\" x1",
        "group 0: transform [1 0 0 48; 0 1 0 0; 0 0 1 0; 0 0 0 1]", "node \"Wall\"",
        "      node \"Group0\"", "instance 0: skipped", "instance 2: no transform"})
    EXPECT_TRUE(Has(run.out, part)) << part << "\n" << run.out;
}

TEST_F(ToolTest, DumpJsonIsValid) {
  const ToolResult run = RunToolIn(dir_, "dump --json " + Quoted(sample_));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "\"kind\":\"scene\""));
  EXPECT_TRUE(Has(run.out, "\"material\":\"Wood\",\"faces\":2"));
  EXPECT_TRUE(Has(run.out, "\"error\":null"));
  // The substring checks above have already counted by now, so skipping loses only the parser's
  // verdict.
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3 to check JSON";
  WriteFileBytes(dir_.path() / "dump.json", run.out);
  const std::string check = "python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                            Quoted(dir_.path() / "dump.json");
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(ToolTest, DamagedSceneFilePrintsWhatWasReadAndTheOffset) {
  const std::string bytes = ReadFileBytes(sample_);
  // 36 + model name (5 + 62 * 2) + 128 + top name (5 + 42 * 2): the face count.
  const std::size_t face_count = 36 + 129 + 128 + 89;
  // The sum is 382, so the copy ends at 384, two bytes into the four-byte face count. The error
  // must name 382, where the field starts, not the place where the data ran out.
  WriteFileBytes(dir_.path() / "cut.mod", bytes.substr(0, face_count + 2));
  ToolResult run = RunToolIn(dir_, "dump " + Quoted(dir_.path() / "cut.mod"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Has(run.out, "model name \"CustomModel_")) << run.out;
  EXPECT_TRUE(Has(run.out, "(incomplete)")) << run.out;
  EXPECT_TRUE(Has(run.err, "byte " + std::to_string(face_count) + ", face count: ")) << run.err;
  // A first newline that is also the last character means exactly one line. Empty text would pass
  // too, since npos equals 0 - 1, so the check on the message before it is needed.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);  // one line

  run = RunToolIn(dir_, "dump --json " + Quoted(dir_.path() / "cut.mod"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Has(run.out, "\"field\":\"face count\"")) << run.out;

  WriteFileBytes(dir_.path() / "junk.bin", "not a scene file");
  run = RunToolIn(dir_, "dump " + Quoted(dir_.path() / "junk.bin"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Has(run.err, "neither a scene file nor an index file"));
}

TEST_F(ToolTest, IndexWritesTheIndexFileNextToTheSceneFile) {
  ToolResult run = RunToolIn(dir_, "index " + Quoted(sample_));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::filesystem::path index = dir_.path() / "sample.pre";
  ASSERT_TRUE(std::filesystem::exists(index));
  run = RunToolIn(dir_, "dump " + Quoted(index));
  EXPECT_EQ(run.exit_code, 0) << run.err;
  for (const char* part :
       {"index stamp 20120819", "\"CustomModel_", "[container]", "transform identity",
        "    \"SKPSUComponentRoot\" [container]", "      \"Front\" [container]",
        "        \"Wood\": 2 meshes, 8 vertices, 4 triangles", "\"ChildNode\" [container]"})
    EXPECT_TRUE(Has(run.out, part)) << part << "\n" << run.out;
  run = RunToolIn(dir_, "dump --json " + Quoted(index));
  EXPECT_TRUE(Has(run.out, "\"kind\":\"index\""));

  run = RunToolIn(dir_, "index " + Quoted(sample_) + " -o " + Quoted(dir_.path() / "other.pre"));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "other.pre").size(), ReadFileBytes(index).size());
}

// A scene file damaged after its header is not indexed: the earlier index file stays.
TEST_F(ToolTest, IndexOfADamagedFileWritesNothing) {
  const std::string bytes = ReadFileBytes(sample_);
  const std::filesystem::path cut = dir_.path() / "cut.mod", index = dir_.path() / "cut.pre";
  WriteFileBytes(cut, bytes.substr(0, bytes.size() * 3 / 4));
  ToolResult run = RunToolIn(dir_, "index " + Quoted(sample_) + " -o " + Quoted(index));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string earlier = ReadFileBytes(index);
  const auto files = [&] {
    return std::distance(std::filesystem::directory_iterator(dir_.path()),
                         std::filesystem::directory_iterator());
  };
  // Counted after the first run, because RunToolIn leaves .stdout and .stderr in this directory;
  // counted earlier, those two would look like leftovers of the failed command.
  const auto files_before = files();
  run = RunToolIn(dir_, "index " + Quoted(cut) + " -o " + Quoted(index));
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(Has(run.err, "cut.mod: damaged, nothing written: byte ")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);  // one line
  EXPECT_EQ(ReadFileBytes(index), earlier);
  EXPECT_EQ(files(), files_before);  // no partial index file beside it
}

TEST_F(ToolTest, IndexRefusesARejectedHeaderAndWritesNothing) {
  std::string bytes = ReadFileBytes(sample_);
  // Each case breaks a different header field. Read as little-endian, 67 00 00 00 is 103 and 1B 51
  // 33 01 is 0x0133511B, or 20140315. The explicit length 4 keeps the zero bytes that a plain
  // literal would lose. The 100-byte cut falls inside the model name, which starts at byte 36 and
  // takes 129 bytes.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"new.mod", std::string("\x67\0\0\0", 4) + bytes.substr(4), "format version: 103"},
      {"stamp.mod", bytes.substr(0, 4) + std::string("\x1B\x51\x33\x01", 4) + bytes.substr(8),
       "format stamp: 20140315"},
      {"cut.mod", bytes.substr(0, 100), "model name"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir_.path() / c.name, c.bytes);
    const ToolResult run = RunToolIn(
        dir_, "index " + Quoted(dir_.path() / c.name) + " -o " + Quoted(dir_.path() / "out.pre"));
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_TRUE(Has(run.err, c.reason)) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.pre"));
  }
}

TEST_F(ToolTest, CommandLine) {
  // The arguments go into the shell line unquoted, so the empty case runs the tool with none. No
  // x.mod exists here, yet a missing value for -o must give 2, not the 1 of an unreadable file.
  const struct {
    std::string args;
    int exit_code;
  } cases[] = {
      {"", 2},
      {"--help", 0},
      {"--version", 0},
      {"frobnicate", 2},
      {"dump", 2},
      {"dump --help", 0},
      {"dump --bogus x", 2},
      {"index", 2},
      {"index --help", 0},
      {"index x.mod -o", 2},
      {"dump /nonexistent/x.mod", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RunToolIn(dir_, c.args).exit_code, c.exit_code) << c.args;
  EXPECT_TRUE(Has(RunToolIn(dir_, "--version").out, "tavrin3d "));
}

}  // namespace
}  // namespace tavrin
