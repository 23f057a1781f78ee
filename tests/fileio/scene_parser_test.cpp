// SPDX-License-Identifier: MIT
// The walk over a scene file: the header checks, the flag rule, and the order of events
// for a small scene whose structure is known from its draft.
#include "fileio/scene_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testkit/scene_draft.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin::fileio {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

// Every event as a short word, names included.
class Recorder : public fileio::SceneVisitor {
 public:
  // One string holds a whole walk, each event ended by a space, so order, counts and names are
  // compared at once.
  std::string log;

  void Header(const fileio::ParsedHeader& header, bool accepted) override {
    Add(accepted ? "header" : "rejected");
    if (header.version) Add("v", std::to_string(*header.version));
  }
  void BeginNode(std::u16string&& name) override { Add("node:", Narrow(name)); }
  void FaceCount(std::int32_t count) override { Add("faces", std::to_string(count)); }
  void Face(fileio::ParsedFace& face) override {
    Add("face:", Narrow(face.front_material) + "/" + Narrow(face.back_material) + ":" +
                     std::to_string(face.front_vertices.size()) + "," +
                     std::to_string(face.back_triangles.size()));
  }
  void FacesEnd() override { Add("/faces"); }
  void GroupCount(std::int32_t count) override { Add("groups", std::to_string(count)); }
  void Group(const platform::Matrix3d&) override { Add("group"); }
  void InstanceCount(std::int32_t count) override { Add("instances", std::to_string(count)); }
  void SkippedInstance() override { Add("skipped"); }
  void Instance(const platform::Matrix3d* transform) override {
    Add(transform ? "placed" : "unplaced");
  }
  void EndNode() override { Add("/node"); }

 private:
  // Keeps just the low byte of each unit, which is enough for the ASCII names used here.
  static std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
  }
  // The space comes after the detail as well, so the expected strings must end in a space.
  void Add(const char* word, const std::string& detail = {}) {
    log.append(word).append(detail).push_back(' ');
  }
};

std::string Walk(const TempDir& dir, const std::string& bytes, fileio::SceneParser* parser) {
  WriteFileBytes(dir.path() / "p.mod", bytes);
  Recorder recorder;
  parser->Parse(dir.U16("p.mod"), recorder);
  return recorder.log;
}

TEST(SceneParser, EventsFollowTheFile) {
  TempDir dir;
  const std::u16string wood = u"Wood";
  testkit::DraftScene scene;
  scene.top.name = u"Top";
  scene.top.faces.push_back(testkit::MakeDraftFace(4, &wood, nullptr));
  scene.top.faces.push_back(testkit::MakeDraftFace(3, nullptr, &wood));
  scene.top.groups.push_back({platform::Matrix3d(), testkit::DraftNode{u"G", {}, {}, {}}});
  scene.top.instances.push_back({true, true, platform::Matrix3d(), {}});
  scene.top.instances.push_back(
      {false, false, platform::Matrix3d(), testkit::DraftNode{u"I", {}, {}, {}}});
  fileio::SceneParser parser;
  EXPECT_EQ(Walk(dir, testing::DraftBytes(scene), &parser),
            "header v102 node:Top faces2 face:Wood/Default:4,2 face:Default/Wood:3,1 /faces "
            "groups1 group node:G faces0 /faces groups0 instances0 /node instances2 skipped "
            "unplaced node:I faces0 /faces groups0 instances0 /node /node ");
  EXPECT_FALSE(parser.Failure());
}

TEST(SceneParser, HeaderChecks) {
  TempDir dir;
  struct Case {
    std::uint32_t version, stamp;
    bool accepted;
  } cases[] = {
      {102, 20140314, true},  {0, 20140314, true},           {101, 20140314, true},
      {103, 20140314, false}, {0xFFFFFFFF, 20140314, false}, {102, 20140315, false},
      {102, 20140304, false},
  };
  for (const Case& c : cases) {
    testkit::DraftScene scene;
    scene.version = c.version;
    scene.stamp = c.stamp;
    fileio::SceneParser parser;
    Recorder recorder;
    WriteFileBytes(dir.path() / "h.mod", testing::DraftBytes(scene));
    EXPECT_EQ(parser.Parse(dir.U16("h.mod"), recorder), c.accepted) << c.version << " " << c.stamp;
    EXPECT_EQ(recorder.log.find("node:") != std::string::npos, c.accepted);
    if (!c.accepted) {
      ASSERT_TRUE(parser.Failure());
      EXPECT_EQ(parser.Failure()->offset, c.version > 102 ? 0u : 4u);
    }
  }
}

// A flag byte other than 1 is a 0: no material (the block ends), no texture, not skipped,
// no transform.
TEST(SceneParser, FlagsCountOnlyWhenOne) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.top.name = u"T";
  const std::u16string wood = u"Wood";
  scene.top.faces.push_back(testkit::MakeDraftFace(3, &wood, nullptr));
  scene.top.instances.push_back(
      {false, false, platform::Matrix3d(), testkit::DraftNode{u"I", {}, {}, {}}});
  std::string bytes = testing::DraftBytes(scene);
  // The face's front block starts right after the face count; its has-texture flag is 0.
  const std::size_t face = 36 + fileio::EncodedStringSize(scene.model_name) + 128 +
                           fileio::EncodedStringSize(scene.top.name) + 4;
  const std::size_t has_texture = face + 1 + 8 + fileio::EncodedStringSize(wood) + 16;
  ASSERT_EQ(bytes[face], 1);
  ASSERT_EQ(bytes[has_texture], 0);
  bytes[has_texture] = 2;
  // The instance entry: skipped 0, has transform 0, then the node.
  const std::size_t instance = bytes.size() - (fileio::EncodedStringSize(u"I") + 12) - 2;
  ASSERT_EQ(bytes[instance + 1], 0);
  bytes[instance] = 2;
  bytes[instance + 1] = 2;
  fileio::SceneParser parser;
  EXPECT_EQ(Walk(dir, bytes, &parser),
            "header v102 node:T faces1 face:Wood/Default:3,1 /faces groups0 instances1 "
            "unplaced node:I faces0 /faces groups0 instances0 /node /node ");
  EXPECT_FALSE(parser.Failure());

  bytes[face] = 2;  // no material: the bytes of the block now misparse, and that is caught
  Walk(dir, bytes, &parser);
  EXPECT_TRUE(parser.Failure());
}

// A file read whole ends with its top NODE record and holds the NODE records its header
// counts, when the walk is asked to check that. The draft: header 36 + "ab" (11) + 128 = 175 bytes,
// the top node "ab" (11) and its three counts end at byte 198; the node count is the u32 at
// byte 32.
TEST(SceneParser, BytesAfterTheTopNodeAndMissingNodesAreDamage) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.model_name = u"ab";
  scene.top.name = u"ab";
  const std::string sound = testing::DraftBytes(scene);
  ASSERT_EQ(sound.size(), 198u);
  const std::string second_top = sound.substr(175);  // a whole NODE record, 23 bytes
  const auto counting = [&](std::uint32_t nodes, const std::string& after) {
    std::string bytes = sound + after;
    std::memcpy(bytes.data() + 32, &nodes, 4);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t offset;  // 0: no failure
    const char* field;
    const char* reason;
  } cases[] = {
      {"sound", counting(1, ""), 0, "", ""},
      {"counted short", counting(0, ""), 0, "", ""},
      {"one zero byte", counting(1, std::string(1, '\0')), 198, "end",
       "1 byte follows the top NODE record, where the file should end"},
      {"zeros, nodes missing", counting(5, std::string(4096, '\0')), 198, "end",
       "4096 bytes follow the top NODE record, where the file should end (the header counts 5 "
       "NODE records, 1 read)"},
      {"a second top record", counting(2, second_top), 198, "end", "23 bytes follow"},
      {"nodes missing", counting(3, ""), 32, "node count",
       "the header counts 3 NODE records, 1 read before the file ends at byte 198"},
  };
  for (const Case& c : cases) {
    fileio::SceneParser parser;
    // Not asked to, the walk leaves the end alone.
    Walk(dir, c.bytes, &parser);
    EXPECT_FALSE(parser.Failure()) << c.what;
    parser.RequireWholeFile(true);
    const std::string log = Walk(dir, c.bytes, &parser);
    // Every event of the top node came first: a host's reader keeps its tree.
    EXPECT_NE(log.find("instances0 /node"), std::string::npos) << c.what;
    if (c.offset == 0) {
      EXPECT_FALSE(parser.Failure()) << c.what << ": " << parser.Failure()->reason;
      continue;
    }
    ASSERT_TRUE(parser.Failure()) << c.what;
    EXPECT_EQ(parser.Failure()->offset, c.offset) << c.what;
    EXPECT_EQ(parser.Failure()->field, c.field) << c.what;
    EXPECT_EQ(parser.Failure()->reason.rfind(c.reason, 0), 0u)
        << c.what << ": " << parser.Failure()->reason;
  }
}

}  // namespace
}  // namespace tavrin::fileio
