// SPDX-License-Identifier: MIT
// The API over loaded models: result codes of the loader, the lifetime of loaded models,
// and a walk over every shared sample as the converter walks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "tests/support/temp_dir.h"

namespace tavrin::slapi {
namespace {

// Loads COLLADA text and files through the C API and checks result codes, lifetimes and traversal.
// The smallest document, one triangle in inches, serves for loads from memory and, cut short, as a
// broken file. The fixture holds one initialization open around each test, and a test that closes
// it has to open it again. Walk goes recursively from a list of entities through faces, groups and
// instances, and on to the textures of their materials, remembering the handles it has met.
constexpr char kTriangle[] = R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="0.0254" name="inch"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="g"><mesh>
    <source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#pa" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="s"><node name="SketchUp">
    <instance_geometry url="#g"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#s"/></scene>
</COLLADA>)";

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override { SUInitialize(); }
  void TearDown() override { SUTerminate(); }
};

TEST_F(LoadTest, ResultCodesAndMessages) {
  testing::TempDir dir;
  testing::WriteFileBytes(dir.path() / "junk.dae", "just some text");
  std::string skp("\xFF\xFE\xFF\x0E", 4);
  // Each character is followed by a zero byte, which is how ASCII text looks in UTF-16
  // little-endian.
  for (char c : std::string("SketchUp Model")) skp += {c, '\0'};
  testing::WriteFileBytes(dir.path() / "model.skp", skp);
  // The first 400 characters contain the COLLADA root tag but not its end, so the file is
  // recognized as COLLADA and fails later, in parsing.
  testing::WriteFileBytes(dir.path() / "cut.dae", std::string(kTriangle, 400));
  struct Case {
    std::string file;
    SUResult expected;
  };
  const Case cases[] = {{"absent.dae", SU_FILE_NOT_FOUND},
                        {"junk.dae", SU_UNSUPPORTED_FORMAT},
                        {"model.skp", SU_BINARY_SKP},
                        {"cut.dae", SU_PARSE_ERROR}};
  for (const Case& c : cases) {
    // Starts from a nonzero handle to show that a failed load resets it; with 0 the check below
    // would prove nothing.
    SUModelRef model{77};
    EXPECT_EQ(SUModelCreateFromFile(&model, (dir.path() / c.file).c_str()), c.expected) << c.file;
    EXPECT_EQ(model.handle, 0u);
    EXPECT_STRNE(SUGetLastLoadError(), "") << c.file;
  }
  SUModelRef model{};
  // The size leaves out the terminating zero of the literal, which is not part of the document.
  ASSERT_EQ(SUModelCreateFromBuffer(&model, kTriangle, sizeof kTriangle - 1), SU_OK)
      << SUGetLastLoadError();
  // The failed loads above left a message, so an empty one shows that a successful load clears it.
  EXPECT_STREQ(SUGetLastLoadError(), "");
  EXPECT_EQ(SUModelRelease(&model), SU_OK);
}

// Initializations are counted: SetUp makes it 1, the extra call 2, the first terminate 1 again and
// the second 0, which is when the models go.
TEST_F(LoadTest, TheLastTerminateReleasesLoadedModels) {
  SUModelRef model{};
  ASSERT_EQ(SUModelCreateFromBuffer(&model, kTriangle, sizeof kTriangle - 1), SU_OK);
  SUEntitiesRef root{};
  ASSERT_EQ(SUModelGetEntities(model, &root), SU_OK);
  SUFaceRef face{};
  std::size_t count = 0;
  ASSERT_EQ(SUEntitiesGetFaces(root, 1, &face, &count), SU_OK);
  SUMeshHelperRef mesh{};
  ASSERT_EQ(SUMeshHelperCreate(&mesh, face), SU_OK);
  SUInitialize();
  SUTerminate();  // not the last
  ASSERT_EQ(SUEntitiesGetNumFaces(root, &count), SU_OK);
  EXPECT_EQ(count, 1u);
  SUTerminate();
  // The old references are still held here, and the API must answer them with an error code.
  EXPECT_EQ(SUEntitiesGetNumFaces(root, &count), SU_INVALID_REFERENCE);
  EXPECT_EQ(SUModelRelease(&model), SU_INVALID_REFERENCE);
  // A helper made before keeps the triangle (0 0 0, 1 0 0, 0 1 0; an inch is the unit).
  SUPoint3D corners[3]{};
  ASSERT_EQ(SUMeshHelperGetVertices(mesh, 3, corners, &count), SU_OK);
  ASSERT_EQ(count, 3u);
  // The sums don't depend on the order in which the helper numbers the corners: x gives 0 + 1 + 0
  // = 1, and y likewise.
  EXPECT_EQ(corners[0].x + corners[1].x + corners[2].x, 1);
  EXPECT_EQ(corners[0].y + corners[1].y + corners[2].y, 1);
  EXPECT_EQ(SUMeshHelperRelease(&mesh), SU_OK);
  // Brings the count back to 1, so that the terminate in TearDown has its partner.
  SUInitialize();  // for TearDown
}

// Walks every collection once as the converter does and counts the triangles.
struct Walk {
  // Handles of entities and of textures share this set, which relies on a handle being unique
  // across both kinds.
  std::set<std::uint64_t> seen;
  std::size_t triangles = 0;
  std::size_t textures_written = 0;
  // Must be set before the walk starts, as Material dereferences it for each texture it writes.
  const std::filesystem::path* out = nullptr;

  void Entities(SUEntitiesRef entities) {
    // A definition placed by several instances is entered once, so its triangles count once, and a
    // cycle of definitions could not recurse forever.
    if (!seen.insert(entities.handle).second) return;
    std::size_t count = 0;
    // A failing ASSERT leaves only this call; the callers up the recursion carry on with their own
    // loops.
    ASSERT_EQ(SUEntitiesGetNumFaces(entities, &count), SU_OK);
    std::vector<SUFaceRef> faces(count);
    ASSERT_EQ(SUEntitiesGetFaces(entities, count, faces.data(), &count), SU_OK);
    for (SUFaceRef face : faces) Face(face);
    ASSERT_EQ(SUEntitiesGetNumGroups(entities, &count), SU_OK);
    std::vector<SUGroupRef> groups(count);
    ASSERT_EQ(SUEntitiesGetGroups(entities, count, groups.data(), &count), SU_OK);
    for (SUGroupRef group : groups) {
      SUEntitiesRef inner{};
      ASSERT_EQ(SUGroupGetEntities(group, &inner), SU_OK);
      Entities(inner);
    }
    ASSERT_EQ(SUEntitiesGetNumInstances(entities, &count), SU_OK);
    std::vector<SUComponentInstanceRef> instances(count);
    ASSERT_EQ(SUEntitiesGetInstances(entities, count, instances.data(), &count), SU_OK);
    for (SUComponentInstanceRef instance : instances) {
      SUComponentDefinitionRef definition{};
      SUEntitiesRef inner{};
      ASSERT_EQ(SUComponentInstanceGetDefinition(instance, &definition), SU_OK);
      ASSERT_EQ(SUComponentDefinitionGetEntities(definition, &inner), SU_OK);
      Entities(inner);
    }
  }

  void Face(SUFaceRef face) {
    for (auto get : {SUFaceGetFrontMaterial, SUFaceGetBackMaterial}) {
      SUMaterialRef material{};
      const SUResult r = get(face, &material);
      // A face side without a material is a normal answer, not a failure.
      ASSERT_TRUE(r == SU_OK || r == SU_NO_DATA);
      if (r == SU_OK) Material(material);
    }
    SUMeshHelperRef mesh{};
    ASSERT_EQ(SUMeshHelperCreate(&mesh, face), SU_OK);
    std::size_t n = 0, vertices = 0, count = 0;
    ASSERT_EQ(SUMeshHelperGetNumTriangles(mesh, &n), SU_OK);
    std::vector<std::size_t> indices(3 * n);
    ASSERT_EQ(SUMeshHelperGetVertexIndices(mesh, indices.size(), indices.data(), &count), SU_OK);
    ASSERT_EQ(SUMeshHelperGetNumVertices(mesh, &vertices), SU_OK);
    for (std::size_t i : indices) ASSERT_LT(i, vertices);
    std::vector<SUPoint3D> stq(vertices);
    ASSERT_EQ(SUMeshHelperGetFrontSTQCoords(mesh, vertices, stq.data(), &count), SU_OK);
    ASSERT_EQ(count, vertices);
    ASSERT_EQ(SUMeshHelperRelease(&mesh), SU_OK);
    // Added last, so a face that fails a check above does not enter the total.
    triangles += n;
  }

  void Material(SUMaterialRef material) {
    SUTextureRef texture{};
    const SUResult r = SUMaterialGetTexture(material, &texture);
    ASSERT_TRUE(r == SU_OK || r == SU_NO_DATA);
    // Several materials can use the same texture; only the first one met writes it.
    if (r != SU_OK || !seen.insert(texture.handle).second) return;
    SUStringRef name{};
    SUStringCreate(&name);
    ASSERT_EQ(SUTextureGetFileName(texture, &name), SU_OK);
    std::size_t length = 0;
    SUStringGetUTF8Length(name, &length);
    std::string file(length + 1, '\0');
    SUStringGetUTF8(name, file.size(), file.data(), &length);
    file.resize(length);
    SUStringRelease(&name);
    // Directories in the stored name are dropped so that the target lies directly in the output
    // folder. The running number keeps equal names apart, as in 0_brick.png and 1_brick.png.
    file = std::filesystem::path(file).filename().string();
    const std::string target = (*out / (std::to_string(textures_written) + "_" + file)).string();
    EXPECT_EQ(SUTextureWriteToFile(texture, target.c_str()), SU_OK) << target;
    ++textures_written;
  }
};

TEST_F(LoadTest, SharedSamplesWalkCleanly) {
  const std::filesystem::path samples = testing::SharedDir() / "samples";
  // Without the sample folder the test is skipped rather than failed.
  if (testing::SharedDir().empty() || !std::filesystem::is_directory(samples)) {
    GTEST_SKIP() << "no shared samples";
  }
  testing::TempDir out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(samples)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".dae" && ext != ".kmz") continue;
    SCOPED_TRACE(entry.path().string());
    SUModelRef model{};
    ASSERT_EQ(SUModelCreateFromFile(&model, entry.path().c_str()), SU_OK) << SUGetLastLoadError();
    SUEntitiesRef root{};
    ASSERT_EQ(SUModelGetEntities(model, &root), SU_OK);
    // A new walk for each file, since handles and totals belong to one model. The numbering of
    // written textures restarts too, so a later sample may overwrite files of an earlier one.
    Walk walk;
    walk.out = &out.path();
    walk.Entities(root);
    std::size_t expected = 0;
    // Counts from the stored model, past the API. The totals agree only if the walk reaches the
    // faces once each, however often they are placed.
    for (const model::Face& f : FindModel(model)->faces) expected += f.triangles.size() / 3;
    EXPECT_EQ(walk.triangles, expected);
    EXPECT_EQ(SUModelRelease(&model), SU_OK);
  }
}

}  // namespace
}  // namespace tavrin::slapi
