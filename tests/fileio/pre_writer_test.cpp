// SPDX-License-Identifier: MIT
#include "fileio/pre_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "scene/scene_tree.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// The bytes of the index file of `root`, after its 8-byte header.
std::string IndexBody(const TempDir& dir, const CSceneNode& root) {
  {
    CDataFile file;
    // WritePreFile opens the path itself; the caller only supplies the file object.
    EXPECT_TRUE(WritePreFile(file, dir.U16("t.pre"), root));
    EXPECT_TRUE(file.IsOpen());  // the caller closes it
  }
  const std::string bytes = ReadFileBytes(dir.path() / "t.pre");
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xF3\x04\x33\x01\x6E\0\0\0", 8));  // 20120819, 110
  return bytes.substr(8);
}

// A second, hand-made form of the string encoding, so that a change in the writer's own shows up
// as a mismatch. For "a" it gives 1, 4 0 0 0, 0x61 0, 0 0.
std::string U16Bytes(const std::u16string& text) {
  std::string out;
  const std::uint32_t length = static_cast<std::uint32_t>((text.size() + 1) * 2);
  out.push_back('\1');
  out.append(reinterpret_cast<const char*>(&length), 4);
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    out.push_back(static_cast<char>(*it & 0xFF));
    out.push_back(static_cast<char>(*it >> 8));
  }
  out.append(2, '\0');
  return out;
}

TEST(PreWriter, LoneNodeIs80Bytes) {
  TempDir dir;
  const std::string body = IndexBody(dir, CSceneNode());
  ASSERT_EQ(body.size(), 80u);
  // Explicit counts are needed for the zero runs, since a literal of zeros would convert to an
  // empty string.
  const std::string expected = U16Bytes(u"<Empty>") + std::string(4, '\0') + '\0' +
                               std::string(8, '\0') +  // two counts
                               std::string(16, '\0') + U16Bytes(u"") + U16Bytes(u"") +
                               std::string(12, '\0') + std::string(4, '\0');  // children
  EXPECT_EQ(body, expected);
  // An empty name and the name "<Empty>" are the same bytes.
  CSceneNode named;
  // The writer substitutes this text for an empty name, so the file cannot tell the two apart.
  named.Name = u"<Empty>";
  EXPECT_EQ(IndexBody(dir, named), body);
}

TEST(PreWriter, MeshPartIs232Bytes) {
  TempDir dir;
  CSceneNode node;
  node.Name = u"m";
  CMeshPart& part = node.Meshes.emplace_back();
  // Only the first vertex has distinct values, which is enough to show the order of the eight
  // doubles; the other two are there for the size.
  part.VertexBlocks.push_back({CMeshVertex{1, 2, 3, 4, 5, 6, 7, 8}, {}, {}});
  part.TriangleBlocks.push_back({CMeshTriangle{0, 1, 2}});
  const std::string body = IndexBody(dir, node);
  const std::size_t mesh_start = 9 + 4 + 1 + 4 + 4;
  // The lone node's 80 bytes, less its 21-byte name, plus a 9-byte name and the part: 300.
  ASSERT_EQ(body.size(), 80u - 21 + 9 + 232);
  const std::string mesh = body.substr(mesh_start, 232);
  EXPECT_EQ(mesh.substr(0, 16), std::string("\0\0\0\0\0\0\2\0\0\0\4\0\1\0\0\0", 16));
  double first[8];
  std::memcpy(first, mesh.data() + 20, sizeof first);
  EXPECT_EQ(first[3], 4.0);  // nx follows z
  EXPECT_EQ(first[7], 8.0);
  // One triangle block, one triangle in it, then the corner indices 0, 1 and 2.
  EXPECT_EQ(mesh.substr(232 - 20), std::string("\1\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0\2\0\0\0", 20));
}

TEST(PreWriter, TransformNodeProperty) {
  TempDir dir;
  CSceneNode node;
  geom::Matrix3d m;
  m.m[1][3] = 2.5;
  MakeTransformNode(node, m);
  // Set after MakeTransformNode so that the call cannot replace them.
  node.Property.Id.Data1 = 0x04030201;
  node.Property.Id.Data2 = 0x0605;
  node.Property.Id.Data3 = 0x0807;
  node.Property.Id.Data4 = {9, 10, 11, 12, 13, 14, 15, 16};
  const std::string body = IndexBody(dir, node);
  const std::size_t property = EncodedStringSize(node.Name) + 4 + 1 + 4 + 4;
  // Id, two strings, type code, value count, value size, the value, child count: 218 bytes. The
  // final 4 in the size check below is the node's own child count.
  const std::size_t property_size = 16 + 29 + 29 + 4 + 4 + 4 + 128 + 4;
  ASSERT_EQ(body.size(), property + property_size + 4);
  const std::string p = body.substr(property, property_size);
  EXPECT_EQ(p.substr(0, 16), std::string("\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10", 16));
  EXPECT_EQ(p.substr(16, 58), U16Bytes(u"Transform16") + U16Bytes(u"Transform16"));
  EXPECT_EQ(p.substr(74, 12), std::string("\x64\0\0\0\1\0\0\0\x80\0\0\0", 12));
  // Compared with the node's own value, so this checks that the payload is copied unchanged, not
  // how the matrix is arranged in it.
  EXPECT_EQ(p.substr(86, 128),
            std::string(node.Property.Values[0].begin(), node.Property.Values[0].end()));
}

TEST(PreWriter, ChildrenFollowTheirParentDepthFirst) {
  TempDir dir;
  CSceneNode root;
  root.Name = u"r";
  root.IsContainer = 1;
  root.Attributes = {1, 2, 3, 4};
  root.Children.resize(2);
  root.Children[0].Name = u"a";
  root.Children[0].Children.emplace_back().Name = u"a1";
  root.Children[1].Name = u"b";
  const std::string body = IndexBody(dir, root);
  // Encoded names are searched for, not bare letters, so the length word tells "a" from "a1".
  const std::size_t a = body.find(U16Bytes(u"a"));
  const std::size_t a1 = body.find(U16Bytes(u"a1"));
  const std::size_t b = body.find(U16Bytes(u"b"));
  EXPECT_LT(a, a1);
  EXPECT_LT(a1, b);
  // The name "r" fills bytes 0 to 8; the four attributes and the container flag follow.
  EXPECT_EQ(body.substr(9, 5), std::string("\1\2\3\4\1", 5));
  EXPECT_EQ(body.size(), 4u * 80 - 4 * 21 + 9 + 9 + 11 + 9);
}

TEST(PreWriter, FailuresAreReported) {
  TempDir dir;
  CDataFile file;
  // The parent directory does not exist, so the file cannot be created.
  EXPECT_FALSE(WritePreFile(file, dir.U16("missing/t.pre"), CSceneNode()));
  if (std::filesystem::exists("/dev/full")) {
    CDataFile full;
    // Here opening succeeds and the device refuses the data, so the result must cover the flush as
    // well as the writes.
    EXPECT_FALSE(WritePreFile(full, u"/dev/full", CSceneNode()));
  }
}

}  // namespace
}  // namespace tavrin
