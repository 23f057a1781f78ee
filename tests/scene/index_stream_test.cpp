// SPDX-License-Identifier: MIT
// The one-pass index file of scene files whose shapes a conversion rarely makes: many
// materials in one node, alternating from face to face, faces larger than the reading and
// the writing buffers, empty faces, and nodes after such a node. Its bytes are the tree's
// (CSceneFileReader, then WritePreFile) with the same GUIDs, whether its entries are written
// on the walk's thread or on one of their own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file_growth.h"
#include "platform/guid/guid.h"
#include "scene/index_file.h"
#include "scene/index_stream.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_tree.h"
#include "testkit/scene_draft.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

using testkit::DraftFace;
using testkit::DraftNode;
using testkit::MakeDraftFace;

DraftFace Face(std::uint32_t vertices, const std::u16string* front, const std::u16string* back) {
  DraftFace face = MakeDraftFace(vertices, front, back);
  for (std::size_t i = 0; i < face.vertices.size(); ++i) face.vertices[i].ny = 0.5 * i;
  return face;
}

testkit::DraftScene Shapes(const std::vector<std::u16string>& names) {
  testkit::DraftScene scene;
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
  scene.top.groups.push_back({platform::Matrix3d(), large});
  scene.top.groups.push_back({platform::Matrix3d(), DraftNode{u"Empty", {}, {}, {}}});
  scene.top.instances.push_back({false, true, platform::Matrix3d(), after});
  scene.top.instances.push_back({true, true, platform::Matrix3d(), {}});
  scene.top.instances.push_back({false, false, platform::Matrix3d(), after});
  scene.node_count = 5;
  return scene;
}

// The index file of a complete scene file, written on the calling thread or, as a
// conversion does, with its entries written on a thread of their own.
enum class Streaming { kOneThread, kEntriesOnTheirOwnThread };

scene::IndexStreamResult Stream(Streaming how, const std::u16string& scene,
                                const std::u16string& index, scene::ReadBackFacts* facts) {
  scene::IndexStreamTimes times;
  if (how == Streaming::kOneThread) return StreamIndexFile(scene, index, &times, facts);
  platform::FileGrowth growth;
  growth.Finish();  // the scene file is complete
  scene::FollowingIndexStream stream(index, facts);
  stream.Walk(scene, growth, scene::EntryThread::kOwn);
  return stream.Finish(&times);
}

TEST(IndexStream, RareShapesGiveTheTreesBytes) {
  TempDir dir;
  std::vector<std::u16string> names;
  for (int i = 0; i < 11; ++i) names.push_back(u"Material " + std::u16string(1, u'A' + i));
  WriteFileBytes(dir.path() / "s.mod", DraftBytes(Shapes(names)));

  platform::UseDerivedGuids(42);
  CSceneNode root;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("s.mod"), root));
  ASSERT_FALSE(reader.HasFailed());
  fileio::CDataFile file;
  ASSERT_TRUE(scene::WritePreFile(file, dir.U16("tree.pre"), root) && file.Close());
  const std::string tree = ReadFileBytes(dir.path() / "tree.pre");

  for (Streaming how : {Streaming::kOneThread, Streaming::kEntriesOnTheirOwnThread}) {
    SCOPED_TRACE(static_cast<int>(how));
    platform::UseDerivedGuids(42);
    scene::ReadBackFacts facts;
    ASSERT_EQ(Stream(how, dir.U16("s.mod"), dir.U16("streamed.pre"), &facts),
              scene::IndexStreamResult::kWritten);
    EXPECT_EQ(facts.nodes_read, 5u);
    EXPECT_EQ(facts.failure, "");
    const std::string streamed = ReadFileBytes(dir.path() / "streamed.pre");
    EXPECT_GT(streamed.size(), 2 * 60000 * 64u);
    EXPECT_TRUE(streamed == tree);
  }
}

// Nodes as real exports have them, tens of triangles each and nested, with large nodes
// among them: the entries' thread takes the small ones several at a time.
testkit::DraftScene SmallNodes(const std::vector<std::u16string>& names) {
  testkit::DraftScene scene;
  scene.top.name = u"Top";
  for (std::size_t i = 0; i < 150; ++i) {
    const std::uint32_t vertices = i % 50 == 25 ? 3000 + 100 * (i / 50) : 3 + i % 5;
    DraftNode node{u"N" + std::u16string(1, u'a' + i % 26), {}, {}, {}};
    node.faces.push_back(Face(vertices, &names[i % names.size()], i % 2 ? &names[0] : nullptr));
    if (i % 3 == 0) node.faces.push_back(Face(4, &names[1], nullptr));
    if (i % 7 == 0) node.groups.push_back({platform::Matrix3d(), DraftNode{u"In", {}, {}, {}}});
    if (i % 4 == 0) {
      scene.top.instances.push_back({false, i % 8 == 0, platform::Matrix3d(), std::move(node)});
    } else {
      scene.top.groups.push_back({platform::Matrix3d(), std::move(node)});
    }
  }
  scene.node_count = 1 + 150 + 22;
  return scene;
}

TEST(IndexStream, ManySmallNodesGiveTheTreesBytes) {
  TempDir dir;
  const std::vector<std::u16string> names = {u"A", u"B", u"C"};
  WriteFileBytes(dir.path() / "s.mod", DraftBytes(SmallNodes(names)));
  platform::UseDerivedGuids(9);
  CSceneNode root;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("s.mod"), root));
  ASSERT_FALSE(reader.HasFailed());
  fileio::CDataFile file;
  ASSERT_TRUE(scene::WritePreFile(file, dir.U16("tree.pre"), root) && file.Close());
  const std::string tree = ReadFileBytes(dir.path() / "tree.pre");
  for (Streaming how : {Streaming::kOneThread, Streaming::kEntriesOnTheirOwnThread}) {
    SCOPED_TRACE(static_cast<int>(how));
    platform::UseDerivedGuids(9);
    scene::ReadBackFacts facts;
    ASSERT_EQ(Stream(how, dir.U16("s.mod"), dir.U16("streamed.pre"), &facts),
              scene::IndexStreamResult::kWritten);
    EXPECT_EQ(facts.nodes_read, 1 + 150 + 22u);
    EXPECT_TRUE(ReadFileBytes(dir.path() / "streamed.pre") == tree);
  }
}

// The transform nodes of `node`'s tree: their GUIDs (name and id) into `guids`, and zeros in
// their place, so that trees that differ in random GUIDs only become equal.
void TakeTransformGuids(CSceneNode& node, std::vector<std::u16string>* guids) {
  if (node.Property.TypeCode == scene::kTransformTypeCode) {
    const TavrinGuid& id = node.Property.Id;
    std::u16string key = node.Name + u"/";
    for (std::uint8_t b : id.Data4) key += static_cast<char16_t>(u'a' + b % 26);
    key += std::u16string(1, static_cast<char16_t>(id.Data1 & 0xFFFF));
    guids->push_back(key);
    node.Name = scene::kTransformTypeName + std::u16string(u"_") + scene::GuidToString({});
    node.Property.Id = {};
  }
  for (CSceneNode& child : node.Children) TakeTransformGuids(child, guids);
}

// With random GUIDs the entries take them as they are written, and the counts are written
// in the file's buffer where they can: the file is the tree's in every byte but the GUIDs,
// and every transform node has GUIDs of its own.
void RandomGuidsGiveTheTreesBytesButTheGuids() {
  ASSERT_TRUE(platform::NewGuidsAreRandom());
  TempDir dir;
  std::vector<std::u16string> names;
  for (int i = 0; i < 11; ++i) names.push_back(u"Material " + std::u16string(1, u'A' + i));
  WriteFileBytes(dir.path() / "s.mod", DraftBytes(Shapes(names)));
  CSceneNode tree;
  scene::CSceneFileReader reader;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("s.mod"), tree));
  std::vector<std::u16string> tree_guids;
  TakeTransformGuids(tree, &tree_guids);
  // The root's, the two groups' and the one of the instance with a transform (the skipped
  // instance and the one without a transform have none).
  ASSERT_EQ(tree_guids.size(), 4u);

  for (Streaming how : {Streaming::kOneThread, Streaming::kEntriesOnTheirOwnThread}) {
    SCOPED_TRACE(static_cast<int>(how));
    scene::ReadBackFacts facts;
    ASSERT_EQ(Stream(how, dir.U16("s.mod"), dir.U16("streamed.pre"), &facts),
              scene::IndexStreamResult::kWritten);
    scene::IndexFileReader index;
    CSceneNode streamed;
    ASSERT_TRUE(index.Read(dir.U16("streamed.pre"), streamed));
    std::vector<std::u16string> guids;
    TakeTransformGuids(streamed, &guids);
    ASSERT_EQ(guids.size(), 4u);
    EXPECT_EQ(std::set<std::u16string>(guids.begin(), guids.end()).size(), 4u);
    for (const std::u16string& g : guids) EXPECT_EQ(g.find(scene::GuidToString({})), g.npos);
    // Both trees with zero GUIDs, written the same way.
    fileio::CDataFile a, b;
    ASSERT_TRUE(scene::WritePreFile(a, dir.U16("a.pre"), tree) && a.Close());
    ASSERT_TRUE(scene::WritePreFile(b, dir.U16("b.pre"), streamed) && b.Close());
    EXPECT_TRUE(ReadFileBytes(dir.path() / "a.pre") == ReadFileBytes(dir.path() / "b.pre"));
  }
}

// On a thread of its own: other tests derive the GUIDs of the main thread.
TEST(IndexStream, RandomGuidsGiveTheTreesBytesButTheGuids) {
  std::thread(RandomGuidsGiveTheTreesBytesButTheGuids).join();
}

// A disk that fills up while the faces are written: the walk stops and says so, whichever
// thread met the failure.
TEST(IndexStream, FullDiskStopsTheWalk) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  std::vector<std::u16string> names;
  for (int i = 0; i < 5; ++i) names.push_back(std::u16string(1, u'A' + i));
  WriteFileBytes(dir.path() / "s.mod", DraftBytes(Shapes(names)));
  for (Streaming how : {Streaming::kOneThread, Streaming::kEntriesOnTheirOwnThread}) {
    SCOPED_TRACE(static_cast<int>(how));
    scene::ReadBackFacts facts;
    EXPECT_EQ(Stream(how, dir.U16("s.mod"), u"/dev/full", &facts),
              scene::IndexStreamResult::kWriteFailed);
    // Stopped at the large node's faces, before the nodes after it were read.
    EXPECT_LT(facts.nodes_read, 5u);
  }
}

}  // namespace
}  // namespace tavrin::testing
