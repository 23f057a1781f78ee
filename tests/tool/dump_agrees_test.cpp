// SPDX-License-Identifier: MIT
// `tavrin3d dump` and the host's reader over the same damaged scene files: the dump must
// stop at the very byte and field where the reader stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scene/scene_file_reader.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"

namespace tavrin {
namespace {

using testing::Quoted;
using testing::RunToolIn;
using testing::TempDir;
using testing::ToolResult;
using testing::WriteFileBytes;

struct Stop {
  bool failed = false;
  std::uint64_t offset = 0;
  std::string field;
};

Stop ReaderStop(const TempDir& dir) {
  scene::CSceneFileReader reader;
  CSceneNode root;
  reader.ReadSceneFile(dir.U16("d.mod"), root);
  Stop stop;
  stop.failed = reader.HasFailed();
  stop.offset = reader.FailureOffset();
  const std::string reason = reader.FailureReason();
  stop.field = reason.substr(0, reason.find(": "));
  return stop;
}

// From the dump's one-line error "PATH: byte N, FIELD: REASON".
Stop DumpStop(const TempDir& dir) {
  const ToolResult run = RunToolIn(dir, "dump " + Quoted(dir.path() / "d.mod"));
  Stop stop;
  stop.failed = run.exit_code != 0;
  const std::size_t byte = run.err.find(": byte ");
  if (byte == std::string::npos) return stop;
  std::size_t end = 0;
  stop.offset = std::stoull(run.err.substr(byte + 7), &end);
  const std::size_t field = byte + 7 + end + 2;
  stop.field = run.err.substr(field, run.err.find(": ", field) - field);
  return stop;
}

void ExpectSameStop(const TempDir& dir, const std::string& bytes, const std::string& what) {
  WriteFileBytes(dir.path() / "d.mod", bytes);
  const Stop reader = ReaderStop(dir);
  const Stop dump = DumpStop(dir);
  EXPECT_EQ(dump.failed, reader.failed) << what;
  EXPECT_EQ(dump.offset, reader.offset) << what;
  EXPECT_EQ(dump.field, reader.field) << what;
}

// The top node promises 5 groups and the file ends after the count: both name the first
// group's transform, at the end of the file.
TEST(DumpAgreesWithTheReader, GroupsPromisedBeyondTheEnd) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.model_name = u"ab";
  scene.top.name = u"ab";
  std::string bytes = testing::DraftBytes(scene);
  ASSERT_EQ(bytes.size(), 198u);  // header 175, name 11, three counts
  bytes.resize(194);
  const std::uint32_t five = 5;
  std::memcpy(bytes.data() + 190, &five, 4);
  WriteFileBytes(dir.path() / "d.mod", bytes);
  const Stop reader = ReaderStop(dir);
  EXPECT_EQ(reader.offset, 194u);
  EXPECT_EQ(reader.field, "group transform");
  ExpectSameStop(dir, bytes, "five groups");
}

// Cuts, and bytes and words changed through the sample scene. The dump recognises a scene
// file by its stamp, so the first 8 bytes stay whole.
TEST(DumpAgreesWithTheReader, DamagedSamples) {
  TempDir dir;
  const std::string bytes = testing::DraftBytes(testing::SampleScene());
  for (std::size_t cut = 8; cut < bytes.size(); cut += 1 + bytes.size() / 40)
    ExpectSameStop(dir, bytes.substr(0, cut), "cut at " + std::to_string(cut));
  constexpr std::uint32_t kWords[] = {0u, 3u, 0x7FFFFFFFu, 0x80000000u};
  for (std::size_t i = 8; i + 4 <= bytes.size(); i += 1 + bytes.size() / 60) {
    std::string damaged = bytes;
    if (i % 5 == 0) {
      damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
    } else {
      std::memcpy(damaged.data() + i, &kWords[i % 4], 4);
    }
    ExpectSameStop(dir, damaged, "changed at " + std::to_string(i));
  }
  // Past the top node: bytes after it, and a count of more nodes than the file holds.
  ExpectSameStop(dir, bytes + "xy", "bytes after the top node");
  std::string counted = bytes;
  counted[32] = 99;
  ExpectSameStop(dir, counted, "node count 99");
}

}  // namespace
}  // namespace tavrin
