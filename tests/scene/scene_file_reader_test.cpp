// SPDX-License-Identifier: MIT
#include "scene/scene_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/read.h"
#include "scene/scene_tree.h"
#include "testkit/scene_draft.h"
#include "tests/support/temp_dir.h"

namespace tavrin::scene {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;
using testkit::DraftFace;
using testkit::DraftGroup;
using testkit::DraftInstance;
using testkit::DraftNode;
using testkit::DraftScene;
using testkit::MakeDraftFace;

// The lengths of these two names matter: encoded they take 119 bytes (56 characters) and 89 (41
// characters), and the offsets in the tests below are built from those sizes.
const std::u16string kModelName = u"CustomModel_{00000000-0000-0000-0000-000000000000}_a_skp";
const std::u16string kTopName = u"Ent{00000000-0000-0000-0000-000000000000}";

DraftScene EmptyScene() {
  DraftScene scene;
  scene.model_name = kModelName;
  scene.top.name = kTopName;
  return scene;
}

// Writes the scene as scene.mod, which stays in `dir` for tests that open it by path, and returns
// its bytes for cutting and patching. EXPECT is used because ASSERT works only in functions that
// return void.
std::string SceneBytes(const TempDir& dir, const DraftScene& scene) {
  EXPECT_TRUE(testkit::WriteDraftSceneFile(dir.U16("scene.mod"), scene));
  return ReadFileBytes(dir.path() / "scene.mod");
}

// `ok` and `failed` are separate answers: a file damaged after its header is still read with `ok`
// true, and `failed` tells of the damage. Tests of damaged files therefore check both.
struct ReadResult {
  bool ok = false;
  CSceneNode root;
  bool failed = false;
  std::uint64_t failure_offset = 0;
};

// The root is taken by value, so a test can hand in a node that already has a name or children and
// see what the reading does to it. The bytes go to read.mod, apart from the scene.mod of
// SceneBytes.
ReadResult ReadBytes(const TempDir& dir, const std::string& bytes, CSceneNode root = {}) {
  WriteFileBytes(dir.path() / "read.mod", bytes);
  ReadResult result;
  result.root = std::move(root);
  scene::CSceneFileReader reader;
  result.ok = reader.ReadSceneFile(dir.U16("read.mod"), result.root);
  result.failed = reader.HasFailed();
  result.failure_offset = reader.FailureOffset();
  return result;
}

ReadResult ReadScene(const TempDir& dir, const DraftScene& scene) {
  return ReadBytes(dir, SceneBytes(dir, scene));
}

// The top NODE of a tree read by ReadSceneFile.
const CSceneNode& Top(const ReadResult& r) { return r.root.Children.at(0).Children.at(1); }

// Comparing the whole list checks the number, the order and the names of the children at once.
std::vector<std::u16string> Names(const CSceneNode& node) {
  std::vector<std::u16string> names;
  for (const CSceneNode& child : node.Children) names.push_back(child.Name);
  return names;
}

// The name is compared by its start only, as a GUID follows it. rfind with position 0 looks at the
// beginning and nowhere else. The single value of 128 bytes is a matrix of 16 doubles.
bool IsTransformNode(const CSceneNode& node) {
  return node.Name.rfind(u"Transform16_", 0) == 0 && node.Property.TypeCode == 100 &&
         node.Property.Values.size() == 1 && node.Property.Values[0].size() == 128;
}

// The value must hold 128 bytes, which IsTransformNode checks; at(0) makes sure only that there is
// a value. The bytes are copied because a byte vector promises no alignment for doubles.
platform::Matrix3d TransformOf(const CSceneNode& node) {
  double values[16];
  std::memcpy(values, node.Property.Values.at(0).data(), sizeof values);
  return platform::Matrix3d::FromRowMajor(values);
}

// The offset sits in the last column of the first row. Different values of x let the tests tell
// which transform ended up where.
platform::Matrix3d Translation(double x) {
  platform::Matrix3d m;
  m.m[0][3] = x;
  return m;
}

const std::u16string kWood = u"Wood";

TEST(SceneFileReader, EmptyModel) {
  TempDir dir;
  const std::string bytes = SceneBytes(dir, EmptyScene());
  // The fixed header fields (36), the model name (119), the root transform (128), the top node's
  // name (89) and its three zero counts for faces, groups and instances (12).
  ASSERT_EQ(bytes.size(), 384u);
  const ReadResult r = ReadBytes(dir, bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(r.root.Name, kModelName);
  EXPECT_EQ(r.root.IsContainer, 1);
  ASSERT_EQ(r.root.Children.size(), 1u);
  const CSceneNode& placed = r.root.Children[0];
  EXPECT_TRUE(IsTransformNode(placed));
  EXPECT_EQ(TransformOf(placed), platform::Matrix3d());
  // The placed node holds an empty container first and the scene's own top node second, which is
  // why Top takes child 1.
  ASSERT_EQ(Names(placed), (std::vector<std::u16string>{u"SKPSUComponentRoot", kTopName}));
  EXPECT_EQ(placed.Children[0].IsContainer, 1);
  EXPECT_TRUE(placed.Children[0].Children.empty());
  EXPECT_EQ(placed.Children[1].IsContainer, 0);
  EXPECT_TRUE(placed.Children[1].Children.empty());
}

TEST(SceneFileReader, VersionAndStampChecks) {
  TempDir dir;
  struct Case {
    std::uint32_t version, stamp;
    // The version has an upper bound, while the stamp must match exactly. 0xFFFFFFFF is refused,
    // so the version is compared as unsigned; as a signed number it would be -1 and pass as an old
    // one.
    bool accepted;
  } cases[] = {{0, 20140314, true},           {101, 20140314, true},  {103, 20140314, false},
               {0xFFFFFFFF, 20140314, false}, {102, 20140315, false}, {102, 0, false}};
  for (const Case& c : cases) {
    DraftScene scene = EmptyScene();
    scene.version = c.version;
    scene.stamp = c.stamp;
    CSceneNode root;
    // The name given beforehand shows that a refused file leaves the host's node as it was.
    root.Name = u"host";
    const ReadResult r = ReadBytes(dir, SceneBytes(dir, scene), root);
    EXPECT_EQ(r.ok, c.accepted) << c.version << " " << c.stamp;
    if (!c.accepted) {
      EXPECT_EQ(r.root.Name, u"host");
      EXPECT_EQ(r.root.IsContainer, 0);
      EXPECT_TRUE(r.root.Children.empty());
    }
  }
}

TEST(SceneFileReader, CutHeaderIsRejected) {
  TempDir dir;
  const std::string bytes = SceneBytes(dir, EmptyScene());
  // The model name ends at 155. The cut at 154 takes its last byte, the one at 155 leaves the name
  // whole with no transform, and the one at 282 is a single byte short of the transform's end.
  const std::size_t name_end = 36 + 119;
  // Cut inside every header field: version, stamp, base point, node count, model name,
  // root transform.
  for (std::size_t cut : {0u, 2u, 6u, 20u, 34u, 37u, 100u, 154u, 155u, 200u, 282u}) {
    CSceneNode root;
    root.Name = u"host";
    const ReadResult r = ReadBytes(dir, bytes.substr(0, cut), root);
    EXPECT_FALSE(r.ok) << cut;
    EXPECT_TRUE(r.failed);
    // Only a cut root transform leaves the model name behind.
    EXPECT_EQ(r.root.Name, cut >= name_end ? kModelName : u"host") << cut;
    // Without a whole root transform there is nothing to place the top node under, so no child is
    // added.
    EXPECT_TRUE(r.root.Children.empty());
  }
  // A missing file.
  scene::CSceneFileReader reader;
  CSceneNode root;
  EXPECT_FALSE(reader.ReadSceneFile(dir.U16("missing.mod"), root));
}

TEST(SceneFileReader, FacesAreGroupedPerSideByMaterialName) {
  TempDir dir;
  // Two of these names are chosen to collide: "Default" is also the name given to faces without a
  // material, and "Front" that of a side container.
  const std::u16string a = u"A", b = u"B", front = u"Front", named_default = u"Default";
  DraftScene scene = EmptyScene();
  scene.top.faces = {
      MakeDraftFace(3, &kWood, nullptr),
      MakeDraftFace(4, &a, nullptr),
      MakeDraftFace(3, &kWood, &named_default),
      MakeDraftFace(5, &b, &front),
      MakeDraftFace(3, &a, &b),
  };
  const ReadResult r = ReadScene(dir, scene);
  ASSERT_TRUE(r.ok);
  const CSceneNode& top = Top(r);
  ASSERT_EQ(Names(top), (std::vector<std::u16string>{u"Front", u"Back"}));
  const CSceneNode& front_side = top.Children[0];
  const CSceneNode& back_side = top.Children[1];
  EXPECT_EQ(front_side.IsContainer, 1);
  EXPECT_EQ(back_side.IsContainer, 1);
  // Children come in the order in which their material first appears on that side, not sorted: the
  // fronts run Wood, A, Wood, B, A.
  ASSERT_EQ(Names(front_side), (std::vector<std::u16string>{u"Wood", u"A", u"B"}));
  // No material and a material named "Default" share one child; "Front" is a plain name.
  ASSERT_EQ(Names(back_side), (std::vector<std::u16string>{u"Default", u"Front", u"B"}));
  std::vector<std::size_t> counts;
  for (const CSceneNode* side : {&front_side, &back_side})
    for (const CSceneNode& m : side->Children) {
      EXPECT_EQ(m.IsContainer, 0);
      EXPECT_TRUE(m.Children.empty());
      counts.push_back(m.Meshes.size());
    }
  // The front's children come first: Wood 2, A 2, B 1. On the back, two faces without a material
  // and one named "Default" make 3, then "Front" and "B" have 1 each.
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 2, 1, 3, 1, 1}));
  // Mesh parts keep file order: the Wood child holds the faces with 3 and 3 vertices,
  // the A child those with 4 and 3.
  EXPECT_EQ(front_side.Children[1].Meshes[0].VertexBlocks[0].size(), 4u);
  EXPECT_EQ(front_side.Children[1].Meshes[1].VertexBlocks[0].size(), 3u);
}

TEST(SceneFileReader, MeshPartsTakeEachSidesCoordinatesAndIndices) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  DraftFace face = MakeDraftFace(4, &kWood, &kWood);
  face.vertices[2].nx = 0.5;
  // The second face has neither materials nor geometry, so it shows that such a face still leaves
  // a mesh part on both sides.
  scene.top.faces = {face, MakeDraftFace(0, nullptr, nullptr)};
  const ReadResult r = ReadScene(dir, scene);
  const CSceneNode& top = Top(r);
  ASSERT_EQ(top.Children.size(), 2u);
  // Side 0 is the front and side 1 the back. Both get a full copy of the face's geometry.
  for (int side = 0; side < 2; ++side) {
    const CSceneNode& material = top.Children[side].Children.at(0);
    ASSERT_EQ(material.Meshes.size(), 1u);
    const CMeshPart& part = material.Meshes[0];
    ASSERT_EQ(part.VertexBlocks.size(), 1u);
    ASSERT_EQ(part.TriangleBlocks.size(), 1u);
    ASSERT_EQ(part.VertexBlocks[0].size(), 4u);
    ASSERT_EQ(part.TriangleBlocks[0].size(), 2u);
    // Position and normal are shared by the two sides; the texture coordinates and the triangle
    // indices are stored per side in the file and must come from the matching one.
    const CMeshVertex& v = part.VertexBlocks[0][2];
    const fileio::VertexRecord& source = face.vertices[2];
    EXPECT_EQ((std::array{v.x, v.y, v.z, v.nx, v.ny, v.nz}),
              (std::array{source.x, source.y, source.z, source.nx, source.ny, source.nz}));
    EXPECT_EQ(v.u, side == 0 ? source.front_u : source.back_u);
    EXPECT_EQ(v.v, side == 0 ? source.front_v : source.back_v);
    // Four vertices make two triangles here. The second is compared, so that taking the first
    // one's indices would not pass.
    const CMeshTriangle& t = part.TriangleBlocks[0][1];
    const std::uint32_t* expected = side == 0 ? face.triangles[1].front : face.triangles[1].back;
    EXPECT_EQ((std::array{t.a, t.b, t.c}), (std::array{expected[0], expected[1], expected[2]}));
    // The face with no vertices and no triangles still has one empty block of each.
    const CSceneNode& none = top.Children[side].Children.at(1);
    EXPECT_EQ(none.Name, u"Default");
    ASSERT_EQ(none.Meshes.size(), 1u);
    EXPECT_EQ(none.Meshes[0].VertexBlocks.size(), 1u);
    EXPECT_TRUE(none.Meshes[0].VertexBlocks[0].empty());
    EXPECT_EQ(none.Meshes[0].TriangleBlocks.size(), 1u);
    EXPECT_TRUE(none.Meshes[0].TriangleBlocks[0].empty());
  }
}

TEST(SceneFileReader, ChildrenOrderGroupsAndInstances) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  scene.top.faces = {MakeDraftFace(3, nullptr, nullptr)};
  // The two groups differ in offset and name, so a swap of the places or of their contents would
  // show.
  DraftGroup g0{Translation(1), {}}, g1{Translation(2), {}};
  g0.node.name = u"Group0";
  g1.node.name = u"Wall";
  g1.node.faces = {MakeDraftFace(3, &kWood, nullptr)};
  scene.top.groups = {g0, g1};
  // An instance marked as skipped leaves no child at all, one without a transform becomes a direct
  // child, and one with a transform gets a transform node around it.
  DraftInstance skipped;
  skipped.skipped = true;
  DraftInstance bare;
  bare.has_transform = false;
  bare.node.name = u"SKPSUComponent_bare";
  DraftInstance placed;
  placed.transform = Translation(3);
  placed.node.name = u"SKPSUComponent_placed";
  scene.top.instances = {skipped, bare, placed};
  ReadResult r = ReadScene(dir, scene);
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.failed);
  const CSceneNode& top = Top(r);
  // The five are Front, Back, the one container for all groups, and the two instances that are not
  // skipped. Instances have no container of their own.
  ASSERT_EQ(top.Children.size(), 5u);
  EXPECT_EQ(Names(top)[0], u"Front");
  EXPECT_EQ(Names(top)[1], u"Back");
  const CSceneNode& groups = top.Children[2];
  EXPECT_EQ(groups.Name, u"ChildNode");
  EXPECT_EQ(groups.IsContainer, 1);
  ASSERT_EQ(groups.Children.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const CSceneNode& t = groups.Children[i];
    EXPECT_TRUE(IsTransformNode(t));
    EXPECT_EQ(TransformOf(t), Translation(i + 1.0));
    ASSERT_EQ(t.Children.size(), 1u);
    EXPECT_EQ(t.Children[0].Name, i == 0 ? u"Group0" : u"Wall");
  }
  EXPECT_EQ(Names(groups.Children[1].Children[0]),
            (std::vector<std::u16string>{u"Front", u"Back"}));
  EXPECT_EQ(top.Children[3].Name, u"SKPSUComponent_bare");
  EXPECT_TRUE(IsTransformNode(top.Children[4]));
  EXPECT_EQ(TransformOf(top.Children[4]), Translation(3));
  EXPECT_EQ(Names(top.Children[4]), (std::vector<std::u16string>{u"SKPSUComponent_placed"}));

  // Without faces the side containers are missing.
  scene.top.faces.clear();
  // `r` is overwritten here, so `top` and `groups`, which refer into the old tree, must not be
  // used from here on; Top is called again instead.
  r = ReadScene(dir, scene);
  EXPECT_EQ(Names(Top(r))[0], u"ChildNode");
  // The five children from before without Front and Back. A face count of zero makes no side
  // container, unlike a negative one.
  EXPECT_EQ(Top(r).Children.size(), 3u);
}

TEST(SceneFileReader, ReadingAppendsAfterExistingChildren) {
  TempDir dir;
  CSceneNode root;
  root.Children.emplace_back().Name = u"mine";
  const ReadResult r = ReadBytes(dir, SceneBytes(dir, EmptyScene()), root);
  ASSERT_TRUE(r.ok);
  // The reading adds its transform node behind what the host already had and does not clear the
  // list.
  ASSERT_EQ(r.root.Children.size(), 2u);
  EXPECT_EQ(r.root.Children[0].Name, u"mine");
  EXPECT_TRUE(IsTransformNode(r.root.Children[1]));
}

// Offsets of the top node's fields in a scene with the given top node.
std::size_t TopNodeOffset() { return 36 + 119 + 128; }

TEST(SceneFileReader, DamagedNodesKeepWhatWasRead) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  scene.top.faces = {MakeDraftFace(3, &kWood, nullptr), MakeDraftFace(3, &kWood, nullptr)};
  DraftGroup group{Translation(1), {}};
  group.node.name = u"G";
  group.node.faces = {MakeDraftFace(3, nullptr, nullptr)};
  scene.top.groups = {group, group};
  const std::string bytes = SceneBytes(dir, scene);
  // The position of the top node's face count, after its 89-byte name: 283 + 89 = 372. The first
  // face starts 4 bytes later.
  const std::size_t faces = TopNodeOffset() + 89;
  // A side with a material named "Wood" takes 30 + 15 bytes, a side without one a single byte.
  // Then come two counts, 80 bytes per vertex and 24 per triangle, 318 in all.
  const std::size_t face_bytes = 30 + 15 + 1 + 8 + 3 * 80 + 24;  // "Wood" is 15 bytes
  // The transform, the name u"G", the face count, one face without materials (274), and the counts
  // of groups and instances: 423 bytes.
  const std::size_t group_bytes = 128 + 9 + 4 + (2 + 8 + 3 * 80 + 24) + 4 + 4;

  // Cut in the middle of the second face: the top node keeps its name, nothing else.
  ReadResult r = ReadBytes(dir, bytes.substr(0, faces + 4 + face_bytes + 100));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(Top(r).Name, kTopName);
  // The first face was read whole, yet it is not kept: a face block counts only when it is
  // complete.
  EXPECT_TRUE(Top(r).Children.empty());

  // Cut inside the second group's transform: the container keeps both places, the second
  // one empty.
  const std::size_t groups = faces + 4 + 2 * face_bytes;
  // Checks the sizes worked out above against the real file, so that a change of format fails here
  // and not at a misplaced cut. The last 4 bytes are the top node's instance count.
  ASSERT_EQ(bytes.size(), groups + 4 + 2 * group_bytes + 4);
  // Leaves 60 of the 128 bytes of the second transform.
  r = ReadBytes(dir, bytes.substr(0, groups + 4 + group_bytes + 60));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(Top(r).Children.size(), 3u);
  const CSceneNode& container = Top(r).Children[2];
  ASSERT_EQ(container.Children.size(), 2u);
  EXPECT_EQ(container.Children[0].Children.at(0).Name, u"G");
  EXPECT_TRUE(container.Children[1].Name.empty());
  EXPECT_TRUE(container.Children[1].Children.empty());
  // The failure is reported at the start of the transform that could not be read, not at the end
  // of the file 60 bytes later.
  EXPECT_EQ(r.failure_offset, groups + 4 + group_bytes);
}

// Overwrites the u32 at `offset`.
std::string Patch32(std::string bytes, std::size_t offset, std::uint32_t value) {
  // Copies four bytes in the machine's order, so `offset` + 4 must lie within the string. The
  // string is taken by value, and the caller's sound bytes stay as they were.
  std::memcpy(bytes.data() + offset, &value, 4);
  return bytes;
}

TEST(SceneFileReader, CountsAreSignedAndBoundedByTheFile) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  scene.top.faces = {MakeDraftFace(3, nullptr, nullptr)};
  DraftInstance bare;
  bare.has_transform = false;
  bare.node.name = u"I";
  scene.top.instances = {bare};
  const std::string bytes = SceneBytes(dir, scene);
  const std::size_t faces = TopNodeOffset() + 89;
  const std::size_t face_bytes = 2 + 8 + 3 * 80 + 24;
  // With a face of 274 bytes after the count at 372, the group count is at 650 and the instance
  // count right behind it.
  const std::size_t groups = faces + 4 + face_bytes;

  // A negative face count reads no face but still gives both (empty) side containers.
  ReadResult r = ReadBytes(dir, Patch32(bytes, faces, 0x80000000u));
  ASSERT_TRUE(r.ok);
  ASSERT_GE(Top(r).Children.size(), 2u);
  EXPECT_EQ(Names(Top(r))[0], u"Front");
  EXPECT_TRUE(Top(r).Children[0].Children.empty());

  // A negative group count is no group; the instance block follows right after it.
  r = ReadBytes(dir, Patch32(bytes, groups, 0xFFFFFFFFu));
  // Nothing is left over or missing, so -1 is a valid way to say no groups, and no "ChildNode"
  // container is made for it.
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(Names(Top(r)), (std::vector<std::u16string>{u"Front", u"Back", u"I"}));

  // Counts the rest of the file cannot hold fail at once, without allocating for them,
  // and stop the reading: the instance after the groups is not read.
  struct Case {
    // The offsets are those of the face count, the vertex count, the triangle count and the group
    // count. A vertex count of 4 is only one too many, but 4 * 80 = 320 bytes are more than the
    // rest of the file.
    std::size_t offset;
    std::uint32_t value;
  } cases[] = {{faces, 0x7FFFFFFF}, {faces + 4 + 2, 0x7FFFFFFF}, {faces + 4 + 6, 0x7FFFFFFF},
               {faces + 4 + 2, 4},  {groups, 0x7FFFFFFF},        {groups, 0x40000000},
               {groups, 70000}};
  for (const Case& c : cases) {
    r = ReadBytes(dir, Patch32(bytes, c.offset, c.value));
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.failed) << c.offset;
    // The failure points at the count, not at the data behind it.
    EXPECT_EQ(r.failure_offset, c.offset);
    for (const CSceneNode& child : Top(r).Children) EXPECT_NE(child.Name, u"I") << c.offset;
  }

  // A modest group count the file cannot hold keeps a place per promised group, the
  // unread ones empty, as a cut file does; the instance block is not reached.
  r = ReadBytes(dir, Patch32(bytes, groups, 3));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failure_offset, groups + 4);
  ASSERT_EQ(Names(Top(r)), (std::vector<std::u16string>{u"Front", u"Back", u"ChildNode"}));
  ASSERT_EQ(Top(r).Children[2].Children.size(), 3u);
  for (const CSceneNode& place : Top(r).Children[2].Children) {
    EXPECT_TRUE(place.Name.empty());
    EXPECT_TRUE(place.Children.empty());
  }

  // Instances are made only as they are read: a count beyond the file keeps those before
  // the end.
  r = ReadBytes(dir, Patch32(bytes, groups + 4, 1000));
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.failure_offset, bytes.size());
  EXPECT_EQ(Names(Top(r)), (std::vector<std::u16string>{u"Front", u"Back", u"I"}));
}

TEST(SceneFileReader, PlacesForUnreadGroupsHaveOneBudgetPerFile) {
  // Written by hand: two nested nodes each promising 3000 groups, then the file ends. The
  // outer promise takes its places; the inner one would pass the file's budget.
  TempDir dir;
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("promises.mod"), fileio::CDataFile::Mode::kWriteTruncate));
  DraftScene scene = EmptyScene();
  // The header in the order the reader expects: version, stamp, base point, node count, model name
  // and root transform. The draft serves only for its version, stamp and name.
  ASSERT_TRUE(file.Write(scene.version) && file.Write(scene.stamp) &&
              fileio::WriteBasePoint(file, 0, 0, 0) && fileio::WriteCount(file, 1) &&
              file.Write(scene.model_name) &&
              fileio::WriteTransformBlock(file, platform::Matrix3d()));
  // A node's name, no faces, a promise of 3000 groups and the first group's transform; the node
  // written next is that group's content.
  ASSERT_TRUE(file.Write(std::u16string(u"a")) && fileio::WriteCount(file, 0) &&
              fileio::WriteCount(file, 3000) &&
              fileio::WriteTransformBlock(file, platform::Matrix3d()));
  ASSERT_TRUE(file.Write(std::u16string(u"b")) && fileio::WriteCount(file, 0));
  // Taken before the count is written, because this is where the failure must be reported.
  const std::uint64_t inner_count = file.Position();
  ASSERT_TRUE(fileio::WriteCount(file, 3000) &&
              fileio::WriteTransformBlock(file, platform::Matrix3d()) &&
              file.Write(std::u16string(u"c")));
  ASSERT_TRUE(file.Close());
  scene::CSceneFileReader reader;
  CSceneNode root;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("promises.mod"), root));
  EXPECT_TRUE(reader.HasFailed());
  EXPECT_EQ(reader.FailureOffset(), inner_count);
  const CSceneNode& top = root.Children.at(0).Children.at(1);
  ASSERT_EQ(Names(top), (std::vector<std::u16string>{u"ChildNode"}));
  // All the places of the outer promise exist, though only the first has a transform and a node in
  // it. A limit applied to each node alone would have let the inner 3000 through as well.
  ASSERT_EQ(top.Children[0].Children.size(), 3000u);
  const CSceneNode& inner = top.Children[0].Children[0].Children.at(0);
  EXPECT_EQ(inner.Name, u"b");
  EXPECT_TRUE(inner.Children.empty());
}

// Counts the node itself and everything below it, so a tree without children gives 1.
std::size_t CountNodes(const CSceneNode& node) {
  std::size_t n = 1;
  for (const CSceneNode& child : node.Children) n += CountNodes(child);
  return n;
}

TEST(SceneFileReader, NestedGroupPromisesStayWithinTheFileSize) {
  // Written by hand: 300 nested nodes, each promising 680 groups, which the zero bytes
  // at the end could each hold; but the groups of all levels share those bytes.
  TempDir dir;
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("nested.mod"), fileio::CDataFile::Mode::kWriteTruncate));
  DraftScene scene = EmptyScene();
  ASSERT_TRUE(file.Write(scene.version) && file.Write(scene.stamp) &&
              fileio::WriteBasePoint(file, 0, 0, 0) && fileio::WriteCount(file, 1) &&
              file.Write(scene.model_name) &&
              fileio::WriteTransformBlock(file, platform::Matrix3d()));
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(file.Write(std::u16string(u"n")) && fileio::WriteCount(file, 0) &&
                fileio::WriteCount(file, 680) &&
                fileio::WriteTransformBlock(file, platform::Matrix3d()));
  }
  // For 680 groups these bytes leave about 147 each, so the innermost count looks possible on its
  // own. Without sharing, 300 levels would make 300 * 680 = 204000 places.
  const std::string zeros(100000, '\0');
  ASSERT_TRUE(file.WriteBuffer(zeros.data(), static_cast<std::uint32_t>(zeros.size())));
  // Everything was written in sequence, so the position is the file's size; it is the basis of the
  // limit below.
  const std::uint64_t size = file.Position();
  ASSERT_TRUE(file.Close());
  scene::CSceneFileReader reader;
  CSceneNode root;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("nested.mod"), root));
  EXPECT_TRUE(reader.HasFailed());
  // The reason is compared because the header's node count does not fit this file either, so a
  // failure alone would not prove that the group count was refused.
  EXPECT_NE(reader.FailureReason().find("group count"), std::string::npos);
  // Each group place is one node, and its transform node one more.
  EXPECT_LE(CountNodes(root),
            2 * (size / fileio::kMinGroupEntrySize + fileio::kMaxUnreadGroups) + 3 * 300);
}

TEST(SceneFileReader, ReadingStopsAtTheFirstFailure) {
  TempDir dir;
  // The top node's face block holds one face whose material name claims far more bytes
  // than the file has; the bytes after it would parse as a valid group block.
  DraftScene scene = EmptyScene();
  const std::u16string name = u"x";
  scene.top.faces = {MakeDraftFace(3, &name, nullptr)};
  DraftGroup group{Translation(1), {}};
  group.node.name = u"G";
  scene.top.groups = {group};
  std::string bytes = SceneBytes(dir, scene);
  // From the start of the top node: its name, the face count, 9 bytes of the face, and the 1 that
  // opens an encoded string. The length itself comes after that.
  const std::size_t name_length = TopNodeOffset() + 89 + 4 + 1 + 8 + 1;
  bytes = Patch32(bytes, name_length, 0x7FFFFFF0u);
  const ReadResult r = ReadBytes(dir, bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.failed);
  // The failure is placed at the first byte of the encoded string, one before the damaged length.
  EXPECT_EQ(r.failure_offset, name_length - 1);
  // Neither side containers nor a "ChildNode" may appear, although the group's own bytes are
  // undamaged.
  EXPECT_TRUE(Top(r).Children.empty());
}

TEST(SceneFileReader, DeepNestingIsBounded) {
  TempDir dir;
  // Written by hand: a chain of nested groups deeper than the reader follows.
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("deep.mod"), fileio::CDataFile::Mode::kWriteTruncate));
  DraftScene scene = EmptyScene();
  ASSERT_TRUE(file.Write(scene.version) && file.Write(scene.stamp) &&
              fileio::WriteBasePoint(file, 0, 0, 0) && fileio::WriteCount(file, 1) &&
              file.Write(scene.model_name) &&
              fileio::WriteTransformBlock(file, platform::Matrix3d()));
  // Taken from the reader's own limit, so the chain stays too deep when that limit changes.
  const int depth = fileio::kMaxNodeDepth + 50;
  for (int i = 0; i < depth; ++i) {
    ASSERT_TRUE(file.Write(std::u16string(u"n")) && fileio::WriteCount(file, 0) &&
                fileio::WriteCount(file, 1) &&
                fileio::WriteTransformBlock(file, platform::Matrix3d()));
  }
  ASSERT_TRUE(file.Write(std::u16string(u"leaf")));
  // Zero counts close the leaf's three blocks and the instance blocks of the nodes around it, so
  // that the file does not end too early and the depth is what stops the reading.
  for (int i = 0; i < 3 + 3 * depth; ++i) ASSERT_TRUE(fileio::WriteCount(file, 0));
  ASSERT_TRUE(file.Close());
  scene::CSceneFileReader reader;
  CSceneNode root;
  ASSERT_TRUE(reader.ReadSceneFile(dir.U16("deep.mod"), root));
  EXPECT_TRUE(reader.HasFailed());
  // HasFailed alone would not do, as the header promises one node and the file holds many; the
  // text shows that the depth was the cause.
  EXPECT_NE(reader.FailureReason().find("nested"), std::string::npos);
}

TEST(ReadSKPModFile, ReadsIntoTheHostsBlock) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  scene.top.faces = {MakeDraftFace(3, &kWood, nullptr)};
  // Called for the scene.mod it leaves in `dir`; the bytes are not needed.
  SceneBytes(dir, scene);
  EXPECT_FALSE(ReadSKPModFile(nullptr));
  ReadSKPModFileParam param;
  param.Path = dir.U16("missing.mod");
  EXPECT_FALSE(ReadSKPModFile(&param));
  // The same block is used again after a failed call, which must not keep the next one from
  // succeeding.
  param.Path = dir.U16("scene.mod");
  ASSERT_TRUE(ReadSKPModFile(&param));
  EXPECT_EQ(param.Node.Name, kModelName);
  // The path goes from the model through the root transform and the top node to the front side and
  // its first material.
  EXPECT_EQ(param.Node.Children.at(0).Children.at(1).Children.at(0).Children.at(0).Name, u"Wood");
}

// Bytes after the top node and NODE records missing are told as a failure after the whole
// tree; the host still gets the tree and true, as from the sound file.
TEST(ReadSKPModFile, DamageAtTheEndKeepsTheTreeAndTheAnswer) {
  TempDir dir;
  DraftScene scene = EmptyScene();
  scene.top.faces = {MakeDraftFace(3, &kWood, nullptr)};
  scene.top.groups = {DraftGroup{Translation(1), {}}};
  // The top node and its one group, so that the header is right in the sound file.
  scene.node_count = 2;
  const std::string sound = SceneBytes(dir, scene);
  std::string missing = sound;
  // The low byte of the count, which follows the version, the stamp and the base point (4 + 4 +
  // 24). The header now claims one node more than the file has.
  missing[32] = 3;  // the node count
  const ReadResult whole = ReadBytes(dir, sound);
  ASSERT_TRUE(whole.ok);
  EXPECT_FALSE(whole.failed);
  // Surplus bytes are reported where they begin, at the sound file's size, and a wrong node count
  // at its own field in the header.
  for (const auto& [bytes, offset] :
       {std::pair{sound + "junk", sound.size()}, std::pair{missing, std::size_t{32}}}) {
    const ReadResult r = ReadBytes(dir, bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.failure_offset, offset);
    // The tree is compared with the one from the sound file, since this damage is found only once
    // the whole tree has been read.
    EXPECT_EQ(Names(Top(r)), Names(Top(whole)));
    EXPECT_EQ(Names(Top(r).Children.at(0)), (std::vector<std::u16string>{u"Wood"}));
    ReadSKPModFileParam param;
    // ReadBytes left the damaged bytes in read.mod, so the host's function gets the same file.
    param.Path = dir.U16("read.mod");
    EXPECT_TRUE(ReadSKPModFile(&param));
  }
}

}  // namespace
}  // namespace tavrin::scene
