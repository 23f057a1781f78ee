// SPDX-License-Identifier: MIT
// A scene file that does not read whole (cut, bytes after its top node, fewer nodes than
// its header counts) fails every command that reads it, with the byte and the field, and
// leaves the command's earlier output as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "testkit/scene_draft.h"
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

// Worked out from the format: header 36 + "ab" (11) + 128 = 175; the top node's name "ab"
// ends at 186, its face count at 190; one face without materials (2 flag bytes, two
// counts, 3 vertices of 80 bytes, 1 triangle of 24) ends at 464; the group count at 468,
// the group's transform at 596, its node "g" (9) at 605 and that node's three counts at
// 617; the top node's instance count ends the file at 621. Two NODE records.
testkit::DraftScene Fixture() {
  testkit::DraftScene scene;
  scene.model_name = u"ab";
  scene.node_count = 2;
  scene.top.name = u"ab";
  scene.top.faces.push_back(testkit::MakeDraftFace(3, nullptr, nullptr));
  scene.top.groups.push_back({platform::Matrix3d(), testkit::DraftNode{u"g", {}, {}, {}}});
  return scene;
}

std::string WithNodeCount(std::string bytes, std::uint32_t nodes) {
  std::memcpy(bytes.data() + 32, &nodes, 4);
  return bytes;
}

TEST(DamagedSceneFile, EveryReadingCommandFailsAndSaysWhere) {
  TempDir dir;
  const std::string sound = testing::DraftBytes(Fixture());
  ASSERT_EQ(sound.size(), 621u);
  const struct {
    const char* what;
    std::string bytes;
    const char* where;  // "byte N, FIELD: "; empty for a sound file
  } cases[] = {
      {"sound", sound, ""},
      {"one byte after the top node", sound + std::string(1, '\0'), "byte 621, end: "},
      {"zeros after it, nodes missing", WithNodeCount(sound + std::string(65536, '\0'), 9),
       "byte 621, end: 65536 bytes follow"},
      {"fewer nodes than counted", WithNodeCount(sound, 3), "byte 32, node count: "},
      {"cut inside the group's node name", sound.substr(0, 600), "byte 596, node name: "},
      {"cut after the face", sound.substr(0, 464), "byte 464, group count: "},
  };
  const struct {
    const char* command;
    const char* output;  // empty: writes nothing
  } commands[] = {
      {"dump", ""}, {"index", "out.pre"}, {"preview", "out.png"}, {"export", "out.glb"}};
  for (const auto& c : cases) {
    WriteFileBytes(dir.path() / "in.mod", c.bytes);
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(c.what) + ", " + command.command);
      std::string args = std::string(command.command) + " " + Quoted(dir.path() / "in.mod");
      const bool writes = command.output[0] != '\0';
      if (writes) {
        WriteFileBytes(dir.path() / command.output, "earlier");
        args += " -o " + Quoted(dir.path() / command.output);
      }
      const ToolResult run = RunToolIn(dir, args);
      if (c.where[0] == '\0') {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        if (writes) {
          EXPECT_NE(ReadFileBytes(dir.path() / command.output), "earlier");
        }
        continue;
      }
      EXPECT_EQ(run.exit_code, 1) << run.err;
      EXPECT_TRUE(Has(run.err, c.where)) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // one line
      if (writes) {
        EXPECT_EQ(ReadFileBytes(dir.path() / command.output), "earlier");
      }
    }
  }
}

// `dump --json` carries the same place in its error object.
TEST(DamagedSceneFile, DumpJsonNamesTheEnd) {
  TempDir dir;
  WriteFileBytes(dir.path() / "in.mod", testing::DraftBytes(Fixture()) + "xyz");
  const ToolResult run = RunToolIn(dir, "dump --json " + Quoted(dir.path() / "in.mod"));
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(
      Has(run.out, "\"damage\":{\"offset\":621,\"field\":\"end\",\"reason\":\"3 bytes follow"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "\"what\":\"damaged\",\"reason\":\"byte 621, end: 3 bytes follow"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "\"complete\":true")) << run.out;  // the tree itself was whole
}

}  // namespace
}  // namespace tavrin
