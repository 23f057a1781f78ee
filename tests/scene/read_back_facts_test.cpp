// SPDX-License-Identifier: MIT
// What a conversion checks in the scene file it has just written: read to its last byte,
// with as many NODE records as its header counts. A file that mixes two writers' bytes
// fails one of the two.
#include <gtest/gtest.h>

#include <string>

#include "scene/index_stream.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

std::uint32_t CountNodes(const testkit::DraftNode& node) {
  std::uint32_t n = 1;
  for (const auto& g : node.groups) n += CountNodes(g.node);
  for (const auto& i : node.instances)
    if (!i.skipped) n += CountNodes(i.node);
  return n;
}

TEST(ReadBackFacts, WholeFilesPassAndMixedOnesDoNot) {
  testkit::DraftScene sample = SampleScene();
  const std::uint32_t nodes = CountNodes(sample.top);
  ASSERT_GT(nodes, 2u);
  sample.node_count = nodes;
  const std::string whole = DraftBytes(sample);
  testkit::DraftScene other = sample;
  other.node_count = 1;
  other.top = testkit::DraftNode{u"Other", {}, {}, {}};
  const std::string small = DraftBytes(other);

  const struct {
    const char* what;
    std::string bytes;
    std::uint32_t header_nodes;
    std::uint64_t nodes_read, bytes_left;
  } cases[] = {
      {"whole", whole, nodes, nodes, 0},
      // One writer's file with the tail of a longer one still behind it.
      {"tail of another file", small + whole.substr(small.size()), 1, 1,
       whole.size() - small.size()},
      // The header of one writer, the node count of another.
      {"another header's count", std::string(whole).replace(32, 4, std::string("\x01\0\0\0", 4)), 1,
       nodes, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFileBytes(dir.path() / "a.mod", c.bytes);
    scene::IndexStreamTimes times;
    scene::ReadBackFacts facts;
    EXPECT_EQ(StreamIndexFile(dir.U16("a.mod"), dir.U16("a.pre"), &times, &facts),
              scene::IndexStreamResult::kWritten);
    EXPECT_EQ(facts.header_nodes, c.header_nodes);
    EXPECT_EQ(facts.nodes_read, c.nodes_read);
    EXPECT_EQ(facts.bytes_left, c.bytes_left);
    EXPECT_EQ(facts.failure, "");
  }
}

}  // namespace
}  // namespace tavrin::testing
