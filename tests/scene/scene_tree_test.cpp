// SPDX-License-Identifier: MIT
#include "scene/scene_tree.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fileio/scene_records.h"

namespace tavrin::scene {
namespace {

TEST(SceneTree, FreshRecordsHaveTheirInitialValues) {
  const CSceneNode node;
  EXPECT_EQ(node.IsContainer, 0);
  EXPECT_EQ(node.Attributes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(node.Name.empty() && node.RawRecords.empty() && node.Meshes.empty() &&
              node.Children.empty());
  EXPECT_EQ(node.Property.Id, TavrinGuid{});
  EXPECT_EQ(node.Property.TypeCode, 0u);
  const CMeshPart part;
  EXPECT_EQ(part.Reserved, 0u);
  // The two default limits are powers of two, 2^17 vertices and 2^18 triangles, so a block may
  // hold twice as many triangles as vertices.
  EXPECT_EQ(part.VertexBlockLimit, 131072u);
  EXPECT_EQ(part.TriangleBlockLimit, 262144u);
  EXPECT_TRUE(part.VertexBlocks.empty() && part.TriangleBlocks.empty());
  const CMeshVertex vertex;
  // The single 1 is nz: a fresh vertex already has a unit normal along +z, not a zero-length one.
  EXPECT_EQ((std::array{vertex.x, vertex.nx, vertex.ny, vertex.nz, vertex.u}),
            (std::array<double, 5>{0, 0, 0, 1, 0}));
  const CMaterialRecord material;
  EXPECT_EQ(material.Opacity, 1.0f);
}

TEST(SceneTree, GuidToStringIsTheRegistryForm) {
  TavrinGuid g;
  g.Data1 = 0x0123abcd;
  g.Data2 = 0x89ab;
  g.Data3 = 0x00ef;
  g.Data4 = {0x01, 0x02, 0xa3, 0x04, 0x05, 0x06, 0x07, 0xff};
  // The fourth group is the first two bytes of Data4 (01 02 gives 0102) and the last group its
  // other six. Hex digits are upper case and leading zeros stay, so 0x00ef prints as 00EF.
  EXPECT_EQ(scene::GuidToString(g), u"{0123ABCD-89AB-00EF-0102-A304050607FF}");
  EXPECT_EQ(scene::GuidToString(TavrinGuid{}), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(SceneTree, MakeTransformNodeStoresTheMatrixRowByRow) {
  double values[16];
  // Multiples of 1.25 are exact in binary, and all sixteen differ, so a transposed matrix would
  // fail the byte comparison below: element 1 is 1.25, element 4 is 5.
  for (int i = 0; i < 16; ++i) values[i] = i * 1.25;
  CSceneNode a, b;
  ASSERT_TRUE(scene::MakeTransformNode(a, platform::Matrix3d::FromRowMajor(values)));
  ASSERT_TRUE(scene::MakeTransformNode(b, platform::Matrix3d()));
  // 12 characters of prefix plus 38 of braced GUID.
  ASSERT_EQ(a.Name.size(), 50u);
  EXPECT_EQ(a.Name.substr(0, 12), u"Transform16_");
  EXPECT_EQ(a.Name[12], u'{');
  EXPECT_EQ(a.Name.back(), u'}');
  EXPECT_EQ(a.Property.Name, u"Transform16");
  EXPECT_EQ(a.Property.TypeName, u"Transform16");
  EXPECT_EQ(a.Property.TypeCode, 100u);
  ASSERT_EQ(a.Property.Values.size(), 1u);
  // Sixteen doubles of 8 bytes. This has to be an ASSERT, as memcmp then reads all 128 bytes.
  ASSERT_EQ(a.Property.Values[0].size(), 128u);
  EXPECT_EQ(std::memcmp(a.Property.Values[0].data(), values, 128), 0);
  EXPECT_EQ(a.IsContainer, 0);
  EXPECT_TRUE(a.Children.empty() && a.Meshes.empty());
  // Fresh GUIDs everywhere.
  EXPECT_NE(a.Name, b.Name);
  EXPECT_NE(a.Property.Id, b.Property.Id);
  // From index 12 on, the name is its GUID alone, which must differ from the property's Id within
  // the same node.
  EXPECT_NE(a.Name.substr(12), scene::GuidToString(a.Property.Id));
}

TEST(SceneTree, CopyIsIndependent) {
  CSceneNode root;
  root.Name = u"root";
  root.Children.emplace_back().Name = u"child";
  root.Children[0].Children.emplace_back().Name = u"grandchild";
  root.Children[0].Children[0].Meshes.emplace_back().VertexBlocks.emplace_back().emplace_back();
  CSceneNode copy = root;
  copy.Children[0].Children[0].Name = u"changed";
  // The edits reach a name, a vertex inside nested blocks and a child list, so storage shared at
  // any of these depths would show up in root.
  copy.Children[0].Children[0].Meshes[0].VertexBlocks[0][0].x = 5;
  copy.Children[0].Children.emplace_back();
  EXPECT_EQ(root.Children[0].Children.size(), 1u);
  EXPECT_EQ(root.Children[0].Children[0].Name, u"grandchild");
  EXPECT_EQ(root.Children[0].Children[0].Meshes[0].VertexBlocks[0][0].x, 0);
}

}  // namespace
}  // namespace tavrin::scene
