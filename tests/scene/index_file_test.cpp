// SPDX-License-Identifier: MIT
#include "scene/index_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "scene/scene_tree.h"
#include "tests/support/temp_dir.h"

namespace tavrin::scene {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// The bytes of the index file of `root`, after its 8-byte header.
std::string IndexBody(const TempDir& dir, const CSceneNode& root) {
  {
    // The inner scope ends the life of `file`, which WritePreFile leaves open, before the bytes
    // are read back from disk.
    fileio::CDataFile file;
    EXPECT_TRUE(scene::WritePreFile(file, dir.U16("t.pre"), root));
    EXPECT_TRUE(file.IsOpen());  // the caller closes it
  }
  const std::string bytes = ReadFileBytes(dir.path() / "t.pre");
  // The header is two little-endian words: F3 04 33 01 is 0x013304F3, the stamp. The explicit
  // length 8 keeps the zero bytes, at the first of which the literal would otherwise end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\xF3\x04\x33\x01\x6E\0\0\0", 8));  // 20120819, 110
  return bytes.substr(8);
}

// Builds the expected bytes of a string by hand: a 1, the length in bytes, the code units from
// last to first, and a zero unit. u"a1" becomes 01, 06 00 00 00, 31 00, 61 00, 00 00, which is 11
// bytes.
std::string U16Bytes(const std::u16string& text) {
  std::string out;
  // The length counts bytes and includes the closing zero unit: the 7 characters of "<Empty>" give
  // 16, and 21 bytes in all with the leading 1 and the length itself.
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

TEST(IndexFileWriter, LoneNodeIs80Bytes) {
  TempDir dir;
  const std::string body = IndexBody(dir, CSceneNode());
  ASSERT_EQ(body.size(), 80u);
  // The 80 bytes are the name (21), the attributes (4), the container flag (1), the counts of raw
  // records and meshes (8), the property's id (16), its two empty strings (7 each), its type code,
  // value count and child count (12), and the node's own child count (4).
  const std::string expected = U16Bytes(u"<Empty>") + std::string(4, '\0') + '\0' +
                               std::string(8, '\0') +  // two counts
                               std::string(16, '\0') + U16Bytes(u"") + U16Bytes(u"") +
                               std::string(12, '\0') + std::string(4, '\0');  // children
  EXPECT_EQ(body, expected);
  // An empty name and the name "<Empty>" are the same bytes.
  CSceneNode named;
  named.Name = u"<Empty>";
  EXPECT_EQ(IndexBody(dir, named), body);
}

TEST(IndexFileWriter, MeshPartIs232Bytes) {
  TempDir dir;
  CSceneNode node;
  node.Name = u"m";
  CMeshPart& part = node.Meshes.emplace_back();
  part.VertexBlocks.push_back({CMeshVertex{1, 2, 3, 4, 5, 6, 7, 8}, {}, {}});
  part.TriangleBlocks.push_back({CMeshTriangle{0, 1, 2}});
  const std::string body = IndexBody(dir, node);
  // The mesh comes after the name u"m" (9), the attributes, the container flag and the counts of
  // raw records and meshes, so it starts at 22.
  const std::size_t mesh_start = 9 + 4 + 1 + 4 + 4;
  // A part takes 12 bytes of limits, 8 of counts, 3 * 64 of vertices, 8 of counts and 12 of
  // indices. The node's name shrinks from 21 bytes to 9, which gives 300 in all.
  ASSERT_EQ(body.size(), 80u - 21 + 9 + 232);
  const std::string mesh = body.substr(mesh_start, 232);
  EXPECT_EQ(mesh.substr(0, 16), std::string("\0\0\0\0\0\0\2\0\0\0\4\0\1\0\0\0", 16));
  double first[8];
  // The first vertex starts after the limits and two counts. It is copied out because that address
  // need not be aligned for a double.
  std::memcpy(first, mesh.data() + 20, sizeof first);
  EXPECT_EQ(first[3], 4.0);  // nx follows z
  EXPECT_EQ(first[7], 8.0);
  EXPECT_EQ(mesh.substr(232 - 20), std::string("\1\0\0\0\1\0\0\0\0\0\0\0\1\0\0\0\2\0\0\0", 20));
}

// A mesh entry laid out in memory: the limits, one block of each, and room for the items
// that the layout leaves untouched (the 232 bytes of a part of 3 vertices and 1 triangle).
TEST(IndexFileWriter, MeshEntryLaidOutInMemory) {
  const std::string limits("\0\0\0\0\0\0\2\0\0\0\4\0", 12);  // 0, 0x20000, 0x40000
  struct Case {
    std::uint32_t vertices, triangles;
    std::size_t size, triangles_at;
    std::string vertex_head, triangle_head;
  } cases[] = {
      {3, 1, 232, 220, std::string("\1\0\0\0\3\0\0\0", 8), std::string("\1\0\0\0\1\0\0\0", 8)},
      {0, 0, 28, 28, std::string("\1\0\0\0\0\0\0\0", 8), std::string("\1\0\0\0\0\0\0\0", 8)},
      {5, 3, 12 + 8 + 320 + 8 + 36, 348, std::string("\1\0\0\0\5\0\0\0", 8),
       std::string("\1\0\0\0\3\0\0\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    ASSERT_EQ(scene::MeshEntrySize(c.vertices, c.triangles), c.size);
    std::string bytes(c.size + 1, '\xAA');  // one byte more, to see that it stays
    auto* at = reinterpret_cast<std::uint8_t*>(bytes.data());
    const scene::MeshEntryRoom room = scene::LayOutMeshEntry(at, c.vertices, c.triangles);
    EXPECT_EQ(room.vertices, at + 20);
    // The triangles start at 12 + 8 + 64 * vertices + 8: 220 for 3 vertices, and 28, the very end
    // of the entry, when there is nothing to store.
    EXPECT_EQ(room.triangles, at + c.triangles_at);
    const std::size_t vertex_bytes = 64 * std::size_t{c.vertices};
    const std::string expected = limits + c.vertex_head + std::string(vertex_bytes, '\xAA') +
                                 c.triangle_head + std::string(12 * c.triangles + 1, '\xAA');
    EXPECT_EQ(bytes, expected);
  }
}

TEST(IndexFileWriter, TransformNodeProperty) {
  TempDir dir;
  CSceneNode node;
  platform::Matrix3d m;
  m.m[1][3] = 2.5;
  scene::MakeTransformNode(node, m);
  // Set after MakeTransformNode, which fills the property itself. The counting bytes make the byte
  // order visible: the three integer parts come out low byte first, Data4 as it stands.
  node.Property.Id.Data1 = 0x04030201;
  node.Property.Id.Data2 = 0x0605;
  node.Property.Id.Data3 = 0x0807;
  node.Property.Id.Data4 = {9, 10, 11, 12, 13, 14, 15, 16};
  const std::string body = IndexBody(dir, node);
  const std::size_t property = fileio::EncodedStringSize(node.Name) + 4 + 1 + 4 + 4;
  // The id, two strings of 29 bytes (u"Transform16" is 1 + 4 + 24), the type code, the value
  // count, the value's size, its 16 doubles and the count of child properties.
  const std::size_t property_size = 16 + 29 + 29 + 4 + 4 + 4 + 128 + 4;
  ASSERT_EQ(body.size(), property + property_size + 4);
  const std::string p = body.substr(property, property_size);
  EXPECT_EQ(p.substr(0, 16), std::string("\1\2\3\4\5\6\7\x8\x9\xA\xB\xC\xD\xE\xF\x10", 16));
  EXPECT_EQ(p.substr(16, 58), U16Bytes(u"Transform16") + U16Bytes(u"Transform16"));
  EXPECT_EQ(p.substr(74, 12), std::string("\x64\0\0\0\1\0\0\0\x80\0\0\0", 12));
  EXPECT_EQ(p.substr(86, 128),
            std::string(node.Property.Values[0].begin(), node.Property.Values[0].end()));
}

TEST(IndexFileWriter, ChildrenFollowTheirParentDepthFirst) {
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
  // The encoded length is part of what is searched for, so u"a" (length 4) cannot match inside
  // u"a1" (length 6).
  const std::size_t a = body.find(U16Bytes(u"a"));
  const std::size_t a1 = body.find(U16Bytes(u"a1"));
  const std::size_t b = body.find(U16Bytes(u"b"));
  EXPECT_LT(a, a1);
  EXPECT_LT(a1, b);
  EXPECT_EQ(body.substr(9, 5), std::string("\1\2\3\4\1", 5));
  // Four nodes of 80 bytes, with each 21-byte "<Empty>" replaced by the node's own name: 274.
  EXPECT_EQ(body.size(), 4u * 80 - 4 * 21 + 9 + 9 + 11 + 9);
}

TEST(IndexFileWriter, FailuresAreReported) {
  TempDir dir;
  fileio::CDataFile file;
  EXPECT_FALSE(scene::WritePreFile(file, dir.U16("missing/t.pre"), CSceneNode()));
  if (std::filesystem::exists("/dev/full")) {
    fileio::CDataFile full;
    // This device opens but refuses writes for lack of space, so the failure has to show in the
    // return value and not only when the caller closes the file.
    EXPECT_FALSE(scene::WritePreFile(full, u"/dev/full", CSceneNode()));
  }
}

// A tree with something in each part of the format, empty blocks and values included. The offsets
// in DamagedFilesStopAtAField are counted from it, so a change to the root's fields up to its
// property moves them.
CSceneNode RichTree() {
  CSceneNode root;
  root.Name = u"r";
  root.IsContainer = 1;
  root.Attributes = {1, 2, 3, 4};
  root.RawRecords.emplace_back().fill(7);
  CMeshPart& part = root.Meshes.emplace_back();
  part.Reserved = 9;
  part.VertexBlocks = {{{1, 2, 3, 0, 0, 1, 0.5, 0.25}, {4, 5, 6, 0, 1, 0, 1, 1}}, {}};
  part.TriangleBlocks = {{{0, 1, 1}}};
  root.Property.Name = u"p";
  root.Property.TypeCode = 5;
  root.Property.Values = {{1, 2, 3}, {}};
  root.Property.Children.emplace_back().TypeName = u"nested";
  scene::MakeTransformNode(root.Children.emplace_back(), platform::Matrix3d());
  root.Children[0].Children.emplace_back();  // empty name: written as "<Empty>"
  return root;
}

TEST(IndexFileReader, ReadsBackWhatWasWritten) {
  TempDir dir;
  // Called for the file as well as the bytes: it leaves t.pre in `dir`, which the reader opens
  // next.
  const std::string body = IndexBody(dir, RichTree());
  CSceneNode read;
  scene::IndexFileReader reader;
  ASSERT_TRUE(reader.Read(dir.U16("t.pre"), read)) << reader.Failure()->field;
  EXPECT_EQ(reader.Stamp(), scene::kIndexStamp);
  EXPECT_EQ(reader.Version(), scene::kIndexVersion);
  EXPECT_EQ(read.Attributes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(read.RawRecords.at(0)[199], 7);
  EXPECT_EQ(read.Meshes.at(0).Reserved, 9u);
  EXPECT_EQ(read.Meshes[0].VertexBlocks.at(0).at(1).y, 5);
  EXPECT_TRUE(read.Meshes[0].VertexBlocks.at(1).empty());
  EXPECT_EQ(read.Meshes[0].TriangleBlocks.at(0).at(0).c, 1u);
  EXPECT_EQ(read.Property.Values.at(0), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(read.Property.Children.at(0).TypeName, u"nested");
  EXPECT_EQ(read.Children.at(0).Property.TypeName, u"Transform16");
  EXPECT_EQ(read.Children[0].Children.at(0).Name, u"<Empty>");
  // Written again, the tree read gives the same bytes.
  EXPECT_EQ(IndexBody(dir, read), body);
}

TEST(IndexFileReader, DamagedFilesStopAtAField) {
  TempDir dir;
  IndexBody(dir, RichTree());
  const std::string bytes = ReadFileBytes(dir.path() / "t.pre");
  // One reader serves all the reads, so each Read has to replace the failure kept from the one
  // before.
  scene::IndexFileReader reader;
  // A proper prefix is never a complete file, whichever field the cut falls in, and the failure
  // may not point past the cut.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    testing::WriteFileBytes(dir.path() / "d.pre", bytes.substr(0, cut));
    CSceneNode root;
    EXPECT_FALSE(reader.Read(dir.U16("d.pre"), root)) << cut;
    ASSERT_TRUE(reader.Failure());
    EXPECT_LE(reader.Failure()->offset, cut);
    EXPECT_FALSE(reader.Failure()->field.empty());
  }
  struct Case {
    const char* what;
    std::size_t offset;  // where a word is replaced; past the end: a byte appended
    std::uint32_t word;
    // The failure is expected at the count itself: a count too large for the file is refused where
    // it stands, before its items are read.
    std::uint64_t stop;
    const char* field;
  } cases[] = {
      {"stamp", 0, 20120818, 0, "index stamp"},
      {"raw records", 8 + 9 + 5, 0xFFFFFFFF, 8 + 9 + 5, "raw records"},
      {"mesh count", 8 + 9 + 5 + 4 + 200, 0x7FFFFFFF, 8 + 9 + 5 + 4 + 200, "mesh count"},
      // The mesh from 230: three limits, the vertex blocks' count (2), the first block's
      // count (2) and its 128 bytes, the second's (0), the triangle blocks' count (1), ...
      {"vertex block count", 242, 0x7FFFFFFF, 242, "vertex blocks"},
      {"vertex count", 246, 0x7FFFFFFF, 246, "vertex blocks"},
      {"triangle count", 386, 0x7FFFFFFF, 386, "triangle blocks"},
      // ... then the property from 402: id, "p", "", type code, the values' count (2), the
      // first value's size (3).
      {"value count", 438, 0x7FFFFFFF, 438, "property value count"},
      {"value size", 442, 0x7FFFFFFF, 442, "property value"},
      {"trailing byte", bytes.size(), 0, bytes.size(), "end"},
  };
  for (const Case& c : cases) {
    // Each case starts from the sound bytes, so one damaged word alone explains where the reading
    // stops.
    std::string damaged = bytes;
    if (c.offset < bytes.size())
      std::memcpy(damaged.data() + c.offset, &c.word, 4);
    else
      damaged.push_back('x');
    testing::WriteFileBytes(dir.path() / "d.pre", damaged);
    CSceneNode root;
    EXPECT_FALSE(reader.Read(dir.U16("d.pre"), root)) << c.what;
    ASSERT_TRUE(reader.Failure()) << c.what;
    EXPECT_EQ(reader.Failure()->offset, c.stop) << c.what;
    EXPECT_EQ(reader.Failure()->field, c.field) << c.what;
  }
}

}  // namespace
}  // namespace tavrin::scene
