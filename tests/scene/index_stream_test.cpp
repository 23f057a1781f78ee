// SPDX-License-Identifier: MIT
// The one-pass index file of scene files whose shapes a conversion rarely makes: many
// materials in one node, alternating from face to face, faces larger than the reading and
// the writing buffers, empty faces, and nodes after such a node. Its bytes are the tree's
// (CSceneFileReader, then WritePreFile) with the same GUIDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fileio/index_file.h"
#include "platform/guid/guid.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "support/sample_scene.h"
#include "support/temp_dir.h"
#include "testkit/scene_draft.h"

namespace tavrin::testing {
namespace {

using scene_file::DraftFace;
using scene_file::DraftNode;
using scene_file::MakeDraftFace;

DraftFace Face(std::uint32_t vertices, const std::u16string* front, const std::u16string* back) {
  DraftFace face = MakeDraftFace(vertices, front, back);
  for (std::size_t i = 0; i < face.vertices.size(); ++i) face.vertices[i].ny = 0.5 * i;
  return face;
}

scene_file::DraftScene Shapes(const std::vector<std::u16string>& names) {
  scene_file::DraftScene scene;
  scene.top.name = u"Top";
  // Eleven materials taking turns on the front, two on the back, with faces of every size:
  // none, small, beyond the 1 MiB buffers.
  for (std::size_t i = 0; i < 40; ++i) {
    const std::uint32_t vertices = i == 7 ? 14000 : i % 5 == 0 ? 0 : 3 + i % 4;
    scene.top.faces.push_back(
        Face(vertices, &names[i % names.size()], i % 3 == 0 ? nullptr : &names[i % 2]));
  }
  // A node whose one material holds more than the streamer keeps from node to node, and
  // the nodes after it.
  DraftNode large{u"Large", {Face(60000, &names[0], &names[0])}, {}, {}};
  DraftNode after{u"After", {Face(4, &names[3], nullptr), Face(5, &names[3], &names[4])}, {}, {}};
  scene.top.groups.push_back({geom::Matrix3d(), large});
  scene.top.groups.push_back({geom::Matrix3d(), DraftNode{u"Empty", {}, {}, {}}});
  scene.top.instances.push_back({false, true, geom::Matrix3d(), after});
  scene.top.instances.push_back({true, true, geom::Matrix3d(), {}});
  scene.top.instances.push_back({false, false, geom::Matrix3d(), after});
  scene.node_count = 5;
  return scene;
}

TEST(IndexStream, RareShapesGiveTheTreesBytes) {
  TempDir dir;
  std::vector<std::u16string> names;
  for (int i = 0; i < 11; ++i) names.push_back(u"Material " + std::u16string(1, u'A' + i));
  WriteFileBytes(dir.path() / "s.mod", DraftBytes(Shapes(names)));

  platform::UseDerivedGuids(42);
  IndexStreamTimes times;
  ReadBackFacts facts;
  ASSERT_EQ(StreamIndexFile(dir.U16("s.mod"), dir.U16("streamed.pre"), &times, &facts),
            IndexStreamResult::kWritten);
  EXPECT_EQ(facts.nodes_read, 5u);
  EXPECT_EQ(facts.failure, "");

  platform::UseDerivedGuids(42);
  CSceneNode root;
  CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("s.mod"), root));
  ASSERT_FALSE(reader.HasFailed());
  CDataFile file;
  ASSERT_TRUE(WritePreFile(file, dir.U16("tree.pre"), root) && file.Close());

  const std::string streamed = ReadFileBytes(dir.path() / "streamed.pre");
  EXPECT_GT(streamed.size(), 2 * 60000 * 64u);
  EXPECT_TRUE(streamed == ReadFileBytes(dir.path() / "tree.pre"));
}

}  // namespace
}  // namespace tavrin::testing
