// SPDX-License-Identifier: MIT
// The parser's shortcuts read as its field-by-field reading does: a material block met
// again gives the draft's values, and damage in it fails where and why the same damage
// fails in a block met first; a visitor that takes a face's records gets the draft's
// vertices and triangles, and stops where a visitor of the lists stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fileio/scene_parser.h"
#include "fileio/scene_records.h"
#include "testkit/scene_draft.h"
#include "tests/support/sample_scene.h"
#include "tests/support/temp_dir.h"

namespace tavrin::fileio {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// A material's fields as one line: what a block holds, from a record.
std::string Describe(const std::u16string& name, const CMaterialRecord& m) {
  std::string text = Narrow(name);
  text += '#';
  text += std::to_string(m.MaterialId);
  for (float c : m.Color) (text += ',') += std::to_string(c);
  for (const CTextureRecord& t : m.Textures) {
    for (const std::u16string* s : {&t.FileName, &t.ImagePath}) (text += '|') += Narrow(*s);
    for (float f : {t.ScaleS, t.ScaleT, t.Width, t.Height}) (text += ',') += std::to_string(f);
  }
  (text += '|') += std::to_string(m.Opacity);
  return text;
}

std::string FaceLine(const std::string& front, const std::string& back) {
  std::string line = "face ";
  line += front;
  line += '/';
  line += back;
  return line;
}

// The material and face events, one line each.
class MaterialLog : public fileio::SceneVisitor {
 public:
  std::vector<std::string> lines;
  void Material(const std::u16string& name, const CMaterialRecord& material) override {
    lines.push_back(Describe(name, material));
  }
  void Face(fileio::ParsedFace& face) override {
    lines.push_back(FaceLine(Narrow(face.front_material), Narrow(face.back_material)));
  }
};

CMaterialRecord Textured(std::int64_t id, const std::u16string& name, const std::u16string& file) {
  CMaterialRecord m;
  m.MaterialId = id;
  m.Name = name;
  m.Color = {0.25f, 0.5f, 0.75f, 1.0f};
  m.Opacity = 0.5f;
  m.Textures.push_back({file, u"/textures/" + file, 1.5f, 2.5f, 16, 32});
  return m;
}

CMaterialRecord Plain(std::int64_t id, const std::u16string& name) {
  CMaterialRecord m;
  m.MaterialId = id;
  m.Name = name;
  m.Color = {1.0f, 0.0f, 0.5f, 0.25f};
  return m;
}

testkit::DraftFace FaceOf(const CMaterialRecord* front, const CMaterialRecord* back) {
  testkit::DraftFace face = testkit::MakeDraftFace(3, nullptr, nullptr);
  if (front) face.front = *front;
  if (back) face.back = *back;
  return face;
}

testkit::DraftScene SceneOf(std::vector<testkit::DraftFace> faces) {
  testkit::DraftScene scene;
  scene.top.name = u"Top";
  scene.top.faces = std::move(faces);
  return scene;
}

struct Walked {
  std::vector<std::string> lines;
  std::optional<fileio::ReadFailure> failure;
};

Walked WalkBytes(const TempDir& dir, const std::string& bytes) {
  WriteFileBytes(dir.path() / "s.mod", bytes);
  MaterialLog log;
  fileio::SceneParser parser;
  parser.Parse(dir.U16("s.mod"), log);
  return {log.lines, parser.Failure()};
}

std::string FailureText(const std::optional<fileio::ReadFailure>& f) {
  return f ? f->field + " at " + std::to_string(f->offset) + ": " + f->reason : "none";
}

TEST(SceneParserShortcuts, BlocksMetAgainGiveTheDraftsValues) {
  TempDir dir;
  const CMaterialRecord oak = Textured(7, u"Oak", u"oak.png");
  const CMaterialRecord pine = Plain(8, u"Pine");
  CMaterialRecord oak_opacity = oak;  // differs in the block's last field only
  oak_opacity.Opacity = -0.5f;        // the sign: the block's very last byte
  const CMaterialRecord oak_jpeg = Textured(7, u"Oak", u"oak.jpg");  // same length, one unit
  std::vector<testkit::DraftFace> faces = {FaceOf(&oak, &pine), FaceOf(&oak, &pine),
                                           FaceOf(&pine, &oak), FaceOf(&oak_opacity, nullptr),
                                           FaceOf(&oak, &oak_jpeg)};
  // More materials than the parser keeps in mind, then the first ones again.
  std::vector<CMaterialRecord> many;
  for (int i = 0; i < 12; ++i) many.push_back(Plain(100 + i, u"M" + std::u16string(1, u'a' + i)));
  for (const CMaterialRecord& m : many) faces.push_back(FaceOf(&m, nullptr));
  faces.push_back(FaceOf(&oak, &pine));
  faces.push_back(FaceOf(nullptr, &oak));
  const testkit::DraftScene scene = SceneOf(faces);

  std::vector<std::string> expected;
  for (const testkit::DraftFace& face : scene.top.faces) {
    for (const auto* side : {&face.front, &face.back}) {
      if (*side) expected.push_back(Describe((*side)->Name, **side));
    }
    expected.push_back(FaceLine(face.front ? Narrow(face.front->Name) : "Default",
                                face.back ? Narrow(face.back->Name) : "Default"));
  }
  const Walked walked = WalkBytes(dir, testing::DraftBytes(scene));
  EXPECT_EQ(walked.lines, expected);
  EXPECT_FALSE(walked.failure) << FailureText(walked.failure);
}

// Two files of the same layout: in one the second face's block repeats the first face's,
// in the other the first face has another material of the same size. Whatever is cut or
// changed from the second face on, both stop at the same field for the same reason, and
// read the second face alike.
TEST(SceneParserShortcuts, DamageInABlockMetAgainFailsAsInABlockMetFirst) {
  TempDir dir;
  const CMaterialRecord oak = Textured(7, u"Oak", u"oak.png");
  const CMaterialRecord elm = Textured(9, u"Elm", u"elm.png");
  const std::string repeated =
      testing::DraftBytes(SceneOf({FaceOf(&oak, nullptr), FaceOf(&oak, &oak)}));
  const std::string first =
      testing::DraftBytes(SceneOf({FaceOf(&elm, nullptr), FaceOf(&oak, &oak)}));
  ASSERT_EQ(repeated.size(), first.size());
  // From the last byte where the files differ (in the first face's block) to the end.
  std::size_t agree = repeated.size();
  while (agree > 0 && repeated[agree - 1] == first[agree - 1]) --agree;
  ASSERT_GT(agree, 0u);

  const auto same = [&](const std::string& a, const std::string& b, const std::string& what) {
    const Walked x = WalkBytes(dir, a);
    const Walked y = WalkBytes(dir, b);
    EXPECT_EQ(FailureText(x.failure), FailureText(y.failure)) << what;
    // The events after the first face: the second face's blocks and face.
    const auto after_first = [](const std::vector<std::string>& lines) {
      std::vector<std::string> rest;
      bool past = false;
      for (const std::string& line : lines) {
        if (past) rest.push_back(line);
        if (line.starts_with("face ")) past = true;
      }
      return rest;
    };
    EXPECT_EQ(after_first(x.lines), after_first(y.lines)) << what;
  };
  for (std::size_t cut = agree; cut <= repeated.size(); ++cut)
    same(repeated.substr(0, cut), first.substr(0, cut), "cut at " + std::to_string(cut));
  for (std::size_t i = agree; i < repeated.size(); ++i) {
    for (const char change : {'\x01', '\xFF'}) {
      std::string a = repeated, b = first;
      a[i] = static_cast<char>(a[i] ^ change);
      b[i] = static_cast<char>(b[i] ^ change);
      same(a, b, "byte " + std::to_string(i) + " changed");
    }
  }
}

// Takes the records and splits them, as the one-pass index writer does.
class RecordTaker : public SceneVisitor {
 public:
  std::vector<std::vector<CMeshVertex>> front, back;
  std::vector<std::vector<CMeshTriangle>> front_triangles, back_triangles;
  bool lists_empty = true;

  bool TakesRecords() const override { return true; }
  void Face(fileio::ParsedFace& face) override {
    lists_empty = lists_empty && face.front_vertices.empty() && face.back_triangles.empty();
    const std::uint32_t v = face.vertex_count, t = face.triangle_count;
    front.emplace_back(v);
    back.emplace_back(v);
    front_triangles.emplace_back(t);
    back_triangles.emplace_back(t);
    fileio::SplitVertexRecords(face.vertex_records, v,
                               reinterpret_cast<std::uint8_t*>(front.back().data()),
                               reinterpret_cast<std::uint8_t*>(back.back().data()));
    fileio::SplitTriangleRecords(face.triangle_records, t,
                                 reinterpret_cast<std::uint8_t*>(front_triangles.back().data()),
                                 reinterpret_cast<std::uint8_t*>(back_triangles.back().data()));
  }
};

class ListTaker : public SceneVisitor {
 public:
  std::size_t faces = 0;
  void Face(fileio::ParsedFace&) override { ++faces; }
};

bool SameVertex(const CMeshVertex& v, const fileio::VertexRecord& r, double u, double w) {
  return v.x == r.x && v.y == r.y && v.z == r.z && v.nx == r.nx && v.ny == r.ny && v.nz == r.nz &&
         v.u == u && v.v == w;
}

testkit::DraftScene RecordScene() {
  const std::u16string wood = u"Wood";
  // The large face's records do not fit the file's 1 MiB buffer.
  std::vector<testkit::DraftFace> faces = {
      testkit::MakeDraftFace(0, &wood, nullptr), testkit::MakeDraftFace(5, nullptr, &wood),
      testkit::MakeDraftFace(14000, &wood, &wood), testkit::MakeDraftFace(3, &wood, nullptr)};
  for (testkit::DraftFace& face : faces) {
    for (std::size_t i = 0; i < face.vertices.size(); ++i) {
      fileio::VertexRecord& r = face.vertices[i];
      r.nx = 0.125 * static_cast<double>(i);
      r.ny = -1.0 - static_cast<double>(i);
    }
    for (fileio::TriangleRecord& t : face.triangles) t.back[1] += 1000;  // the sides differ
  }
  return SceneOf(faces);
}

TEST(SceneParserShortcuts, TakenRecordsAreTheDraftsVerticesAndTriangles) {
  TempDir dir;
  const testkit::DraftScene scene = RecordScene();
  WriteFileBytes(dir.path() / "r.mod", testing::DraftBytes(scene));
  RecordTaker taker;
  fileio::SceneParser parser;
  ASSERT_TRUE(parser.Parse(dir.U16("r.mod"), taker));
  EXPECT_FALSE(parser.Failure()) << FailureText(parser.Failure());
  EXPECT_TRUE(taker.lists_empty);
  ASSERT_EQ(taker.front.size(), scene.top.faces.size());
  for (std::size_t f = 0; f < scene.top.faces.size(); ++f) {
    const testkit::DraftFace& face = scene.top.faces[f];
    ASSERT_EQ(taker.front[f].size(), face.vertices.size());
    for (std::size_t i = 0; i < face.vertices.size(); ++i) {
      const fileio::VertexRecord& r = face.vertices[i];
      ASSERT_TRUE(SameVertex(taker.front[f][i], r, r.front_u, r.front_v)) << f << " " << i;
      ASSERT_TRUE(SameVertex(taker.back[f][i], r, r.back_u, r.back_v)) << f << " " << i;
    }
    ASSERT_EQ(taker.front_triangles[f].size(), face.triangles.size());
    for (std::size_t i = 0; i < face.triangles.size(); ++i) {
      const fileio::TriangleRecord& t = face.triangles[i];
      const CMeshTriangle& a = taker.front_triangles[f][i];
      const CMeshTriangle& b = taker.back_triangles[f][i];
      ASSERT_TRUE(a.a == t.front[0] && a.b == t.front[1] && a.c == t.front[2]) << f << " " << i;
      ASSERT_TRUE(b.a == t.back[0] && b.b == t.back[1] && b.c == t.back[2]) << f << " " << i;
    }
  }
}

TEST(SceneParserShortcuts, TakingRecordsStopsWhereTheListsStop) {
  TempDir dir;
  const std::string bytes = testing::DraftBytes(RecordScene());
  // Cuts all over the file, and around each end of the large face's records.
  std::vector<std::size_t> cuts;
  for (std::size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 300) cuts.push_back(cut);
  // The last face: a block with "Wood" (45 bytes), a bare block, two counts, 3 vertex and
  // 1 triangle records; then the group and instance counts.
  const std::size_t large_end = bytes.size() - 8 - (45 + 1 + 8 + 3 * 80 + 24);
  const std::size_t large_start = large_end - 14000 * 80 - 13998 * 24;
  for (std::size_t at : {large_start, large_start + 14000 * 80, large_end}) {
    for (std::size_t d = 0; d < 100; ++d) cuts.push_back(at - 50 + d);
  }
  for (const std::size_t cut : cuts) {
    WriteFileBytes(dir.path() / "c.mod", bytes.substr(0, cut));
    RecordTaker taker;
    ListTaker lists;
    fileio::SceneParser a, b;
    const bool ok_a = a.Parse(dir.U16("c.mod"), taker);
    const bool ok_b = b.Parse(dir.U16("c.mod"), lists);
    EXPECT_EQ(ok_a, ok_b) << cut;
    EXPECT_EQ(FailureText(a.Failure()), FailureText(b.Failure())) << cut;
    EXPECT_EQ(taker.front.size(), lists.faces) << cut;
  }
}

}  // namespace
}  // namespace tavrin::fileio
