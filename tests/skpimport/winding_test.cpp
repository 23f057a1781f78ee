// SPDX-License-Identifier: MIT
// Written triangles wind the way their normals point, in their own collection's frame:
// definitions wound for a mirrored placement, old triangles reversed against their normals
// and faces with holes, from models made in memory and from inline COLLADA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "fileio/scene_parser.h"
#include "platform/text/utf.h"
#include "surface/conversion_report.h"
#include "surface/last_error.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/convert_fixture.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using fileio::TriangleRecord;
using fileio::VertexRecord;

struct WrittenFace {
  std::vector<VertexRecord> vertices;
  std::vector<TriangleRecord> triangles;
};

struct WrittenScene {
  std::vector<WrittenFace> faces;
  std::vector<platform::Matrix3d> instance_transforms;
};

// Every face's records as the file holds them, in file order.
class FaceCollector : public fileio::SceneVisitor {
 public:
  explicit FaceCollector(WrittenScene* scene) : scene_(*scene) {}
  bool TakesRecords() const override { return true; }
  void Face(fileio::ParsedFace& face) override {
    WrittenFace& written = scene_.faces.emplace_back();
    written.vertices.resize(face.vertex_count);
    written.triangles.resize(face.triangle_count);
    if (face.vertex_count > 0)
      std::memcpy(written.vertices.data(), face.vertex_records,
                  std::size_t{face.vertex_count} * sizeof(VertexRecord));
    if (face.triangle_count > 0)
      std::memcpy(written.triangles.data(), face.triangle_records,
                  std::size_t{face.triangle_count} * sizeof(TriangleRecord));
  }
  void Instance(const platform::Matrix3d* transform) override {
    if (transform) scene_.instance_transforms.push_back(*transform);
  }

 private:
  WrittenScene& scene_;
};

// Converts the model file at `model` and reads back what was written.
// `back_materials`: as ConversionOptions takes it.
WrittenScene ConvertAndRead(const fs::path& model, const ScopedTmpDir& tmp,
                            std::optional<bool> back_materials = std::nullopt) {
  WrittenScene scene;
  surface::ConversionOptions options;
  options.back_materials = back_materials;
  std::u16string folder;
  EXPECT_TRUE(ConvertModel(platform::FromUtf8Lenient(model.string()), options, &folder))
      << surface::LastError();
  const std::string name = model.filename().string();
  const fs::path mod = tmp.path() / name / (name + ".mod");
  FaceCollector collector(&scene);
  fileio::SceneParser parser;
  EXPECT_TRUE(parser.Parse(platform::FromUtf8Lenient(mod.string()), collector));
  EXPECT_FALSE(parser.Failure().has_value());
  return scene;
}

// (b - a) x (c - a) of a written triangle's front triple.
model::Vec3 WindingOf(const WrittenFace& face, const TriangleRecord& t) {
  const VertexRecord& a = face.vertices[t.front[0]];
  const VertexRecord& b = face.vertices[t.front[1]];
  const VertexRecord& c = face.vertices[t.front[2]];
  const double u[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const double v[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// The sum of the corners' unit normals, dotted with the unit winding: > 0 where they agree;
// 0 for a triangle whose area is lost in rounding (its corners on one line).
double Agreement(const WrittenFace& face, const TriangleRecord& t) {
  const model::Vec3 w = WindingOf(face, t);
  double w_length = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  double longest = 0;
  for (int k = 0; k < 3; ++k) {
    const VertexRecord& p = face.vertices[t.front[k]];
    const VertexRecord& q = face.vertices[t.front[(k + 1) % 3]];
    longest = std::max(longest, std::hypot(q.x - p.x, q.y - p.y, q.z - p.z));
  }
  if (!(w_length > 1e-9 * longest * longest)) w_length = 0;
  double sum = 0;
  for (const std::uint32_t i : t.front) {
    const VertexRecord& r = face.vertices[i];
    const double n_length = std::sqrt(r.nx * r.nx + r.ny * r.ny + r.nz * r.nz);
    if (n_length > 0 && w_length > 0) sum += (r.nx * w.x + r.ny * w.y + r.nz * w.z) / n_length;
  }
  return w_length > 0 ? sum / w_length : 0;
}

std::vector<std::uint32_t> FrontIndices(const WrittenFace& face) {
  std::vector<std::uint32_t> indices;
  for (const TriangleRecord& t : face.triangles)
    indices.insert(indices.end(), t.front, t.front + 3);
  return indices;
}

std::vector<std::uint32_t> BackIndices(const WrittenFace& face) {
  std::vector<std::uint32_t> indices;
  for (const TriangleRecord& t : face.triangles) indices.insert(indices.end(), t.back, t.back + 3);
  return indices;
}

// --- the writer, from models made in memory -------------------------------------------

struct WriterCase {
  const char* name;
  std::vector<model::Vec3> positions;
  std::vector<model::Vec3> normals;
  std::vector<std::uint32_t> triangles;
  std::vector<std::uint32_t> written;
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class WriterWinding : public ::testing::TestWithParam<WriterCase> {};

// The triangle (0,0,0) (1,0,0) (0,1,0) winds about +z.
const std::vector<model::Vec3> kCorner = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<model::Vec3> kQuad = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
constexpr model::Vec3 kUp{0, 0, 1}, kDown{0, 0, -1}, kZero{0, 0, 0}, kInPlane{1, 0, 0};

TEST_P(WriterWinding, TrianglesTurnTheWayOfTheirNormals) {
  const WriterCase& c = GetParam();
  ScopedTmpDir tmp;
  CountingGuids guids;
  ModelMaker m;
  model::Face face;
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    model::FaceVertex v;
    v.position = c.positions[i];
    v.normal = c.normals[i];
    face.vertices.push_back(v);
  }
  face.triangles = model::FaceList<std::uint32_t>(c.triangles.begin(), c.triangles.end());
  m.AddFace(ModelMaker::kRoot, std::move(face));
  ScopedModel scoped(m.model);
  const WrittenScene scene = ConvertAndRead(tmp.path() / "a.skp", tmp);
  ASSERT_EQ(scene.faces.size(), 1u);
  const WrittenFace& written = scene.faces[0];
  EXPECT_EQ(FrontIndices(written), c.written);
  EXPECT_EQ(BackIndices(written), c.written);
  // The vertex records stay as the model gives them.
  ASSERT_EQ(written.vertices.size(), c.positions.size());
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    EXPECT_EQ(written.vertices[i].x, c.positions[i].x) << i;
    EXPECT_EQ(written.vertices[i].y, c.positions[i].y) << i;
    EXPECT_EQ(written.vertices[i].nz, c.normals[i].z) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterWinding,
    ::testing::Values(
        WriterCase{"with_normals", kCorner, {kUp, kUp, kUp}, {0, 1, 2}, {0, 1, 2}},
        WriterCase{"against_normals", kCorner, {kDown, kDown, kDown}, {0, 1, 2}, {0, 2, 1}},
        WriterCase{"zero_normals", kCorner, {kZero, kZero, kZero}, {0, 1, 2}, {0, 1, 2}},
        WriterCase{
            "normals_in_its_plane", kCorner, {kInPlane, kInPlane, kInPlane}, {0, 1, 2}, {0, 1, 2}},
        // One up, one down, one silent: nothing decided.
        WriterCase{"normals_tied", kCorner, {kUp, kDown, kZero}, {0, 1, 2}, {0, 1, 2}},
        WriterCase{"two_of_three_against", kCorner, {kDown, kUp, kDown}, {0, 1, 2}, {0, 2, 1}},
        // Collinear corners: no winding to judge.
        WriterCase{"no_area",
                   {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                   {kDown, kDown, kDown},
                   {0, 1, 2},
                   {0, 1, 2}},
        // The second triangle of the quad, (0,0,0) (0,1,0) (1,1,0), winds about -z.
        WriterCase{"one_of_two_reversed",
                   kQuad,
                   {kUp, kUp, kUp, kUp},
                   {0, 1, 2, 0, 3, 2},
                   {0, 1, 2, 0, 2, 3}}),
    [](const auto& test) { return std::string(test.param.name); });

// --- the whole way, from inline COLLADA ---------------------------------------------------

// A <geometry id=ID> whose <vertices> hold positions and normals.
std::string GeometryWithNormals(const std::string& id, const std::string& positions,
                                const std::string& normals, int count,
                                const std::string& primitives) {
  auto source = [&](const std::string& name, const std::string& values) {
    return "<source id=\"" + id + name + "\"><float_array id=\"" + id + name + "a\" count=\"" +
           std::to_string(count * 3) + "\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + name + "a\" count=\"" +
           std::to_string(count) + "\" stride=\"3\"/></technique_common></source>";
  };
  return "<geometry id=\"" + id + "\"><mesh>" + source("-p", positions) + source("-n", normals) +
         "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
         "-p\"/><input semantic=\"NORMAL\" source=\"#" + id + "-n\"/></vertices>" + primitives +
         "</mesh></geometry>";
}

const std::string kColors = Material("front", "Front") + Material("back", "Back");
const std::string kColorEffects =
    Effect("front", "<lambert><diffuse><color>1 1 1 1</color></diffuse></lambert>") +
    Effect("back", "<lambert><diffuse><color>.5 .5 .5 1</color></diffuse></lambert>");

// A one-face component placed mirrored in x. Its definition is wound for the placement:
// in its own frame the front triangles 0 2 1 and 0 3 2 turn clockwise about their normals
// (0,0,1); the back copy (vertices 4-7, normals (0,0,-1)) is their reverse.
std::string MirroredInstanceDae() {
  Dae dae;
  dae.geometries = GeometryWithNormals(
      "g", std::string(kSquare) + " " + kSquare,
      "0 0 1 0 0 1 0 0 1 0 0 1 0 0 -1 0 0 -1 0 0 -1 0 0 -1", 8,
      Triangles("g", "F", 2, "0 2 1 0 3 2") + Triangles("g", "B", 2, "4 5 6 4 6 7"));
  dae.nodes = "<node id=\"panel\" name=\"Panel\">" +
              InstanceGeometry("g", Bind("F", "front") + Bind("B", "back")) + "</node>";
  dae.scene =
      "<node name=\"SketchUp\"><node id=\"i0\" name=\"instance_0\"><matrix>-1 0 0 0 0 1 0 0 0 "
      "0 1 0 0 0 0 1</matrix><instance_node url=\"#panel\"/></node></node>";
  dae.materials = kColors;
  dae.effects = kColorEffects;
  return dae.Text();
}

// An old export of the triangle (0,0,0) (1,0,0) (0,1,0): normals of its own, indexed per
// corner by `primitives` (VERTEX at offset 0, NORMAL at 1, materials named directly).
std::string OldDae(const std::string& normals, int normal_count, const std::string& primitives) {
  Dae dae;
  dae.tool = "Google SketchUp 7.0.10247";
  dae.unit = R"(<unit name="inches" meter="0.0254"/>)";
  dae.geometries =
      "<geometry id=\"g\"><mesh><source id=\"g-p\"><float_array id=\"g-pa\" count=\"9\">0 0 0 1 "
      "0 0 0 1 0</float_array><technique_common><accessor source=\"#g-pa\" count=\"3\" "
      "stride=\"3\"/></technique_common></source><source id=\"g-n\"><float_array id=\"g-na\" "
      "count=\"" +
      std::to_string(3 * normal_count) + "\">" + normals +
      "</float_array><technique_common><accessor source=\"#g-na\" count=\"" +
      std::to_string(normal_count) +
      "\" stride=\"3\"/></technique_common></source><vertices id=\"g-v\"><input "
      "semantic=\"POSITION\" source=\"#g-p\"/></vertices>" +
      primitives + "</mesh></geometry>";
  dae.scene = "<node id=\"Model\" name=\"Model\">" + InstanceGeometry("g") + "</node>";
  dae.materials = kColors;
  dae.effects = kColorEffects;
  return dae.Text();
}

std::string OldTriangle(const std::string& material, const std::string& p) {
  return "<triangles material=\"" + material +
         "\" count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input "
         "semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/><p>" +
         p + "</p></triangles>";
}

// The same triangle without normals: the face looks the way it winds, (0,0,-1).
std::string NoNormalsDae() {
  Dae dae;
  dae.geometries = Geometry("g", "0 0 0 1 0 0 0 1 0", 3, Triangles("g", "F", 1, "0 2 1"));
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g", Bind("F", "front")) + "</node>";
  dae.materials = kColors;
  dae.effects = kColorEffects;
  return dae.Text();
}

struct ColladaCase {
  const char* name;
  std::string dae;
  std::vector<model::Vec3> positions;  // the face's vertices, in order of first use
  model::Vec3 normal;                  // at every vertex
  std::vector<std::uint32_t> written;
};
void PrintTo(const ColladaCase& c, std::ostream* os) { *os << c.name; }

class ColladaWinding : public ::testing::TestWithParam<ColladaCase> {};

TEST_P(ColladaWinding, WrittenTrianglesTurnTheWayOfTheFilesNormals) {
  const ColladaCase& c = GetParam();
  ScopedTmpDir tmp;
  CountingGuids guids;
  TempDir source;
  const fs::path model = source.path() / "model.dae";
  WriteFileBytes(model, c.dae);
  const WrittenScene scene = ConvertAndRead(model, tmp);
  ASSERT_EQ(scene.faces.size(), 1u);
  const WrittenFace& face = scene.faces[0];
  ASSERT_EQ(face.vertices.size(), c.positions.size());
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    SCOPED_TRACE(i);
    const VertexRecord& v = face.vertices[i];
    EXPECT_EQ(v.x, c.positions[i].x);
    EXPECT_EQ(v.y, c.positions[i].y);
    EXPECT_EQ(v.z, c.positions[i].z);
    EXPECT_EQ(v.nx, c.normal.x);
    EXPECT_EQ(v.ny, c.normal.y);
    EXPECT_EQ(v.nz, c.normal.z);
  }
  EXPECT_EQ(FrontIndices(face), c.written);
  EXPECT_EQ(BackIndices(face), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColladaWinding,
    ::testing::Values(
        // File vertices 0 2 1 3 become 0 1 2 3; the triangles 0 1 2 and 0 3 1 turn round.
        ColladaCase{"mirrored_instance",
                    MirroredInstanceDae(),
                    {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
                    {0, 0, 1},
                    {0, 2, 1, 0, 1, 3}},
        // Corners 0 2 1, clockwise about their normal (0,0,1).
        ColladaCase{"old_reversed_triangle",
                    OldDae("0 0 1", 1, OldTriangle("front", "0 0 2 0 1 0")),
                    {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                    {0, 0, 1},
                    {0, 2, 1}},
        // A back copy with the same winding and the negated normal pairs with its front,
        // which winds as its normal says and is written as it is.
        ColladaCase{
            "old_two_sided_same_winding",
            OldDae("0 0 1 0 0 -1", 2,
                   OldTriangle("front", "0 0 1 0 2 0") + OldTriangle("back", "0 1 1 1 2 1")),
            {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
            {0, 0, 1},
            {0, 1, 2}},
        ColladaCase{"no_normals",
                    NoNormalsDae(),
                    {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                    {0, 0, -1},
                    {0, 1, 2}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ColladaWinding, MirroredDefinitionStaysLocalUnderItsMirroringInstance) {
  ScopedTmpDir tmp;
  CountingGuids guids;
  TempDir source;
  const fs::path model = source.path() / "model.dae";
  WriteFileBytes(model, MirroredInstanceDae());
  const WrittenScene scene = ConvertAndRead(model, tmp);
  ASSERT_EQ(scene.instance_transforms.size(), 1u);
  // The placement keeps its mirror: x' = -x.
  const platform::Matrix3d& m = scene.instance_transforms[0];
  EXPECT_EQ(m.m[0][0], -1);
  EXPECT_EQ(m.m[1][1], 1);
  EXPECT_EQ(m.m[2][2], 1);
  // Both sides of the face are one face, its corners where the definition has them.
  ASSERT_EQ(scene.faces.size(), 1u);
  for (const VertexRecord& v : scene.faces[0].vertices) EXPECT_GE(v.x, 0);
}

// A 4 x 4 square with a 2 x 2 hole. The outer loop's corners carry the face's normal
// (0,0,-1); the shared normals at the hole's corners point the other way.
std::string HoleDae(const char* outer_loop) {
  Dae dae;
  dae.geometries = GeometryWithNormals(
      "g", "0 0 0 4 0 0 4 4 0 0 4 0 1 1 0 3 1 0 3 3 0 1 3 0",
      "0 0 -1 0 0 -1 0 0 -1 0 0 -1 0 0 1 0 0 1 0 0 1 0 0 1", 8,
      std::string("<polygons material=\"F\" count=\"1\"><input semantic=\"VERTEX\" "
                  "source=\"#g-v\" offset=\"0\"/><ph><p>") +
          outer_loop + "</p><h>4 5 6 7</h></ph></polygons>");
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g", Bind("F", "front")) + "</node>";
  dae.materials = kColors;
  dae.effects = kColorEffects;
  return dae.Text();
}

TEST(ColladaWinding, SquareWithSquareHoleFacesItsOuterLoopsWay) {
  // Wound clockwise about -z as its normals say, and counter-clockwise against them.
  for (const char* outer : {"0 3 2 1", "0 1 2 3"}) {
    SCOPED_TRACE(outer);
    ScopedTmpDir tmp;
    CountingGuids guids;
    TempDir source;
    const fs::path model = source.path() / "model.dae";
    WriteFileBytes(model, HoleDae(outer));
    const WrittenScene scene = ConvertAndRead(model, tmp);
    ASSERT_EQ(scene.faces.size(), 1u);
    const WrittenFace& face = scene.faces[0];
    EXPECT_EQ(face.vertices.size(), 8u);
    for (const VertexRecord& v : face.vertices) {
      EXPECT_EQ(v.nx, 0);
      EXPECT_EQ(v.ny, 0);
      EXPECT_EQ(v.nz, -1);
    }
    // 8 corners and one hole: 8 + 2 - 2 triangles, covering 16 - 4 square inches, each
    // turning about -z.
    ASSERT_EQ(face.triangles.size(), 8u);
    double area = 0;
    for (const TriangleRecord& t : face.triangles) {
      const model::Vec3 w = WindingOf(face, t);
      EXPECT_LT(w.z, 0);
      area -= w.z / 2;
    }
    EXPECT_DOUBLE_EQ(area, 12);
  }
}

// --- real exports ---------------------------------------------------------------------

std::vector<fs::path> RealModels() {
  std::vector<fs::path> models = {fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae"};
  const fs::path shared = SharedDir();
  if (shared.empty()) return models;
  for (const auto& entry : fs::recursive_directory_iterator(shared / "samples")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dae" || ext == ".kmz")) models.push_back(entry.path());
  }
  std::sort(models.begin() + 1, models.end());
  return models;
}

// With back materials on, the back triples may index vertex records of their own; they keep
// the front's orientation (a host turns the back round), so they agree with the normals too.
TEST(ColladaWinding, RealExportsWindTheWayOfTheirNormals) {
  for (const bool back_materials : {false, true}) {
    for (const fs::path& model : RealModels()) {
      SCOPED_TRACE(model.string() + (back_materials ? " with back materials" : ""));
      ScopedTmpDir tmp;
      CountingGuids guids;
      const WrittenScene scene = ConvertAndRead(model, tmp, back_materials);
      std::uint64_t triangles = 0, against = 0;
      for (const WrittenFace& face : scene.faces)
        for (const TriangleRecord& t : face.triangles) {
          TriangleRecord back = t;
          std::copy(std::begin(t.back), std::end(t.back), std::begin(back.front));
          ++triangles;
          against += Agreement(face, t) < -1e-6;
          against += Agreement(face, back) < -1e-6;
        }
      EXPECT_GT(triangles, 0u);
      EXPECT_EQ(against, 0u) << "of " << triangles << " written triangles, front and back";
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
