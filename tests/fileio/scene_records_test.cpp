// SPDX-License-Identifier: MIT
#include "fileio/scene_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "testkit/scene_draft.h"
#include "tests/support/temp_dir.h"

namespace tavrin::fileio {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;

// The bytes that `write` puts into a fresh file.
std::string Written(const TempDir& dir, const std::function<bool(fileio::CDataFile&)>& write) {
  // The file is always w.bin and is truncated on opening, so each call replaces what the last one
  // wrote; the tests that read records back reopen it under that name after this returns.
  fileio::CDataFile file;
  EXPECT_TRUE(file.Open(dir.U16("w.bin"), fileio::CDataFile::Mode::kWriteTruncate));
  EXPECT_TRUE(write(file));
  // Closing comes before the bytes are read back, so that nothing still held in the file object is
  // missing from them.
  EXPECT_TRUE(file.Close());
  return ReadFileBytes(dir.path() / "w.bin");
}

// The four colour values differ from each other and from the opacity, so a swapped or shifted
// field shows up in the layout test. The negative id does the same for a sign lost in its 64 bits.
CMaterialRecord Material(std::u16string name, bool textured) {
  CMaterialRecord m;
  m.MaterialId = -42;
  m.Name = std::move(name);
  m.Color = {0.1f, 0.2f, 0.3f, 0.4f};
  m.Opacity = 0.5f;
  if (textured) {
    CTextureRecord t;
    t.FileName = u"wood.jpg";
    t.ImagePath = u"/tmp/out/Texture/wood.jpg";
    t.ScaleS = 2;
    t.ScaleT = 3;
    t.Width = 256;
    t.Height = 128;
    m.Textures.push_back(t);
  }
  return m;
}

TEST(SceneRecords, RecordSizes) {
  TempDir dir;
  const CMaterialRecord plain = Material(u"Wood", false);
  const CMaterialRecord textured = Material(u"Wood", true);
  // An encoded string takes 5 bytes plus 2 for each UTF-16 unit, its closing 0 included: "Wood" is
  // 5 + 2 * 5 = 15.
  const std::uint64_t n = fileio::EncodedStringSize(u"Wood");
  const std::uint64_t n1 = fileio::EncodedStringSize(u"wood.jpg");
  const std::uint64_t n2 = fileio::EncodedStringSize(u"/tmp/out/Texture/wood.jpg");
  // A plain block is 1 flag + 8 id + the name + 16 colour + 1 texture flag + 4 opacity = 30 + n. A
  // texture adds its two strings and four floats, which makes 46 + n + n1 + n2.
  struct Case {
    const char* what;
    std::function<bool(fileio::CDataFile&)> write;
    std::uint64_t size;
  } cases[] = {
      {"no material", [](fileio::CDataFile& f) { return WriteMaterialBlock(f, nullptr); }, 1},
      {"material", [&](fileio::CDataFile& f) { return WriteMaterialBlock(f, &plain); }, 30 + n},
      {"textured", [&](fileio::CDataFile& f) { return WriteMaterialBlock(f, &textured); },
       46 + n + n1 + n2},
      {"transform",
       [](fileio::CDataFile& f) { return WriteTransformBlock(f, platform::Matrix3d()); }, 128},
      {"vertex", [](fileio::CDataFile& f) { return WriteVertexRecord(f, fileio::VertexRecord()); },
       80},
      {"triangle", [](fileio::CDataFile& f) { return WriteTriangleRecord(f, 1, 2, 3); }, 24},
      {"skipped instance", [](fileio::CDataFile& f) { return WriteInstanceSkipped(f, true); }, 1},
      {"version and stamp", [](fileio::CDataFile& f) { return WriteVersionAndStamp(f); }, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(dir, c.write).size(), c.size) << c.what;
}

// The total is 36 header + 119 model name + 128 transform + 89 top node name + 12 for the counts
// of faces, groups and instances = 384. The names have 56 and 41 units, hence 5 + 2 * 57 and 5 + 2
// * 42; a name of another length changes the total.
TEST(SceneRecords, EmptyModelIs384Bytes) {
  TempDir dir;
  testkit::DraftScene scene;
  scene.model_name = u"CustomModel_{00000000-0000-0000-0000-000000000000}_a_skp";
  scene.top.name = u"Ent{00000000-0000-0000-0000-000000000000}";
  ASSERT_EQ(scene.model_name.size(), 56u);
  const std::string bytes =
      Written(dir, [&](fileio::CDataFile& f) { return WriteDraftScene(f, scene); });
  ASSERT_EQ(bytes.size(), 384u);
  // The length is passed because the literal contains zero bytes, at which a plain C string would
  // end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x66\0\0\0\x1A\x51\x33\x01", 8));  // 102, 20140314
  // The identity root transform right after the model name: m[0][0] is 1.0.
  EXPECT_EQ(bytes.substr(36 + 119, 8), std::string("\0\0\0\0\0\0\xF0\x3F", 8));
  EXPECT_EQ(bytes.substr(384 - 12), std::string(12, '\0'));  // three zero counts
}

// The overload taking three indices writes them twice, front then back, as six 32-bit numbers.
TEST(SceneRecords, TrianglesRepeatFrontIndicesForTheBack) {
  TempDir dir;
  const std::string bytes =
      Written(dir, [](fileio::CDataFile& f) { return WriteTriangleRecord(f, 1, 2, 3); });
  EXPECT_EQ(bytes, std::string("\1\0\0\0\2\0\0\0\3\0\0\0\1\0\0\0\2\0\0\0\3\0\0\0", 24));
}

// A textured material block, field by field at the offsets the format gives.
TEST(SceneRecords, MaterialBlockLayout) {
  TempDir dir;
  const CMaterialRecord textured = Material(u"Wood", true);
  const std::string bytes =
      Written(dir, [&](fileio::CDataFile& f) { return WriteMaterialBlock(f, &textured); });
  // The second argument only supplies the type to read. The copy goes through memcpy because the
  // fields are not aligned: the 8-byte id starts at byte 1.
  const auto at = [&](std::size_t offset, auto value) {
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
  };
  // The name follows the flag and the id, 1 + 8 = 9. The texture's strings start at 9 + 15 + 16 +
  // 1 = 41, after the colour and the has-texture flag.
  const std::size_t name = 9, texture = name + 15 + 16 + 1;  // "Wood" is 15 bytes
  ASSERT_EQ(bytes.size(), texture + 23 + 57 + 16 + 4);
  EXPECT_EQ(bytes[0], 1);                         // has material
  EXPECT_EQ(at(1, std::int64_t{}), -42);          // id
  // The stored length counts bytes, not characters: 5 units of 2 bytes. The letters run backwards,
  // so the first unit after it is the 'd'.
  EXPECT_EQ(at(name + 1, std::uint32_t{}), 10u);  // "Wood" and its 0, reversed
  EXPECT_EQ(at(name + 5, char16_t{}), u'd');
  EXPECT_EQ(at(name + 15, float{}), 0.1f);                 // red
  EXPECT_EQ(at(name + 27, float{}), 0.4f);                 // alpha
  EXPECT_EQ(bytes[texture - 1], 1);                        // has texture
  EXPECT_EQ(at(texture + 23 + 57, float{}), 2.0f);         // s scale after both strings
  EXPECT_EQ(at(texture + 23 + 57 + 12, float{}), 128.0f);  // height
  EXPECT_EQ(at(bytes.size() - 4, float{}), 0.5f);          // opacity
}

TEST(SceneRecords, RecordsRoundTrip) {
  TempDir dir;
  double values[16];
  // Sixteen different values, all exact in binary, let a transposed or misplaced element fail the
  // plain equality below.
  for (int i = 0; i < 16; ++i) values[i] = i + 0.5;
  const platform::Matrix3d m = platform::Matrix3d::FromRowMajor(values);
  fileio::VertexRecord v;
  v.x = 1, v.y = 2, v.z = 3, v.front_u = 4, v.front_v = 5, v.back_u = 6, v.back_v = 7;
  v.nx = 8, v.ny = 9, v.nz = 10;
  // The records carry no tag or count here, so they must be read back in the order they are
  // written.
  Written(dir, [&](fileio::CDataFile& f) {
    return WriteTransformBlock(f, m) && WriteVertexRecord(f, v) &&
           WriteTriangleRecord(f, fileio::TriangleRecord{{1, 2, 3}, {4, 5, 6}});
  });
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("w.bin"), fileio::CDataFile::Mode::kRead));
  platform::Matrix3d back;
  ASSERT_TRUE(ReadTransformBlock(file, &back));
  EXPECT_EQ(back, m);
  std::vector<CMeshVertex> front_vertices, back_vertices;
  ASSERT_TRUE(ReadVertexRecords(file, 1, &front_vertices, &back_vertices));
  const CMeshVertex& fv = front_vertices.at(0);
  const CMeshVertex& bv = back_vertices.at(0);
  // Position and normal are stored once and go to both sides; only the texture coordinates are
  // separate. The extra parentheses keep the commas in the braces from splitting the macro's
  // arguments.
  EXPECT_EQ((std::array{fv.x, fv.y, fv.z, fv.nx, fv.ny, fv.nz, fv.u, fv.v}),
            (std::array<double, 8>{1, 2, 3, 8, 9, 10, 4, 5}));
  EXPECT_EQ((std::array{bv.u, bv.v}), (std::array<double, 2>{6, 7}));
  std::vector<CMeshTriangle> front_triangles, back_triangles;
  ASSERT_TRUE(ReadTriangleRecords(file, 1, &front_triangles, &back_triangles));
  EXPECT_EQ(front_triangles.at(0).c, 3u);
  EXPECT_EQ(back_triangles.at(0).a, 4u);
  // Nothing left: every decoder fails.
  EXPECT_FALSE(ReadTriangleRecords(file, 1, &front_triangles, &back_triangles));
  EXPECT_FALSE(ReadTransformBlock(file, &back));
}

TEST(SceneRecords, BulkRecordsStraddlingTheReadBuffer) {
  TempDir dir;
  // Enough records for several read buffers, after 3 bytes so that records cross the
  // buffer boundaries; read in uneven slices.
  std::vector<fileio::VertexRecord> vertices(40000);
  std::vector<fileio::TriangleRecord> triangles(40000);
  // Each value follows from its index, so a lost or shifted record is noticed: triangle 10 is {10,
  // 11, 12} and {13, 14, 15}. The index is converted before it is negated, since negating an
  // unsigned number would wrap.
  for (std::uint32_t i = 0; i < vertices.size(); ++i) {
    vertices[i].x = i;
    vertices[i].back_v = -static_cast<double>(i);
    triangles[i] = {{i, i + 1, i + 2}, {i + 3, i + 4, i + 5}};
  }
  Written(dir, [&](fileio::CDataFile& f) {
    return f.WriteBuffer("abc", 3) && WriteVertexRecords(f, vertices.data(), 40000) &&
           WriteTriangleRecords(f, triangles.data(), 40000);
  });
  fileio::CDataFile file;
  ASSERT_TRUE(file.Open(dir.U16("w.bin"), fileio::CDataFile::Mode::kRead));
  char skip[3];
  ASSERT_TRUE(file.ReadBuffer(skip, 3));
  std::vector<CMeshVertex> front, back;
  // The reader appends to the lists, so the slices add up to 40000. The last one is cut to what is
  // left, 40000 - 40 * 997 = 120, because asking for more would run into the triangles.
  for (std::uint32_t done = 0; done < 40000; done += 997)
    ASSERT_TRUE(ReadVertexRecords(file, std::min(997u, 40000 - done), &front, &back));
  std::vector<CMeshTriangle> front_t, back_t;
  for (std::uint32_t done = 0; done < 40000; done += 1231)
    ASSERT_TRUE(ReadTriangleRecords(file, std::min(1231u, 40000 - done), &front_t, &back_t));
  ASSERT_EQ(front.size(), 40000u);
  ASSERT_EQ(back_t.size(), 40000u);
  for (std::uint32_t i = 0; i < 40000; ++i) {
    ASSERT_EQ(front[i].x, i);
    ASSERT_EQ(back[i].v, -static_cast<double>(i));
    ASSERT_EQ(front_t[i].a, i);
    ASSERT_EQ(back_t[i].c, i + 5);
  }
  // Both bulk readers must consume exactly their own records: 3 + 40000 * 80 + 40000 * 24 bytes in
  // all.
  EXPECT_EQ(file.Remaining(), 0u);
}

}  // namespace
}  // namespace tavrin::fileio
