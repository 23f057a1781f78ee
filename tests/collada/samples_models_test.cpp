// SPDX-License-Identifier: MIT
// Every real export in the shared samples loads with the triangles SketchUp has (the samples'
// README counts them apart from this project), the structure its exporter wrote, and every
// present texture resolved. Skipped when the samples are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "collada/loader.h"
#include "model/model.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;
using collada::LoadStatus;
using model::Model;

struct Sample {
  const char* name;
  const char* file;  // below samples/
  std::size_t definitions, instances, groups, textures;
};
// ctest names show the case's name, not its bytes.
void PrintTo(const Sample& c, std::ostream* os) { *os << c.name; }

fs::path SamplePath(const char* file) {
  const fs::path shared = SharedDir();
  return shared.empty() ? fs::path() : shared / "samples" / file;
}

// The README's table "Triangles SketchUp has in each sample": folder -> that count.
std::map<std::string, std::uint64_t> SketchUpTriangles() {
  std::map<std::string, std::uint64_t> counts;
  const fs::path readme = SamplePath("README.md");
  if (readme.empty() || !fs::exists(readme)) return counts;
  std::istringstream lines(ReadFileBytes(readme));
  bool in_table = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("## ", 0) == 0)
      in_table = line.find("Triangles SketchUp has") != std::string::npos;
    if (!in_table || line.rfind("| ", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    // "", folder, in the file, SketchUp has
    if (cells.size() >= 4 && !cells[3].empty() &&
        std::isdigit(static_cast<unsigned char>(cells[3][0])))
      counts[cells[1]] = std::stoull(cells[3]);
  }
  return counts;
}

// Triangles as the document declares them, counted apart from the loader.
std::uint64_t DeclaredTriangles(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return 0;
  std::uint64_t count = 0;
  for (pugi::xpath_node node : doc.select_nodes("//*[local-name()='triangles']"))
    count += node.node().attribute("count").as_ullong();
  return count;
}

// Triangles of the model as placed: each collection counted once per placement.
std::uint64_t PlacedTriangles(const Model& model, model::EntitiesIndex entities, int depth = 0) {
  if (depth > 64) return 0;
  const model::Entities& e = model.entities[entities.value];
  std::uint64_t count = 0;
  for (const auto face : e.faces) count += model.faces[face.value].triangles.size() / 3;
  for (const auto group : e.groups)
    count += PlacedTriangles(model, model.groups[group.value].entities, depth + 1);
  for (const auto instance : e.instances) {
    const auto definition = model.instances[instance.value].definition;
    count += PlacedTriangles(model, model.definitions[definition.value].entities, depth + 1);
  }
  return count;
}

// Faces of one collection that are one face's two sides left apart: the same positions with
// opposite normals. Found by sorting each face's positions, apart from the loader's pairing.
std::size_t CoincidentOppositeFaces(const Model& model) {
  std::size_t found = 0;
  for (const auto& entities : model.entities) {
    std::map<std::vector<std::array<double, 3>>, std::vector<model::Vec3>> by_positions;
    for (const auto index : entities.faces) {
      const model::Face& face = model.faces[index.value];
      std::vector<std::array<double, 3>> positions;
      for (const auto& v : face.vertices)
        positions.push_back({v.position.x + 0.0, v.position.y + 0.0, v.position.z + 0.0});
      std::sort(positions.begin(), positions.end());
      positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
      // The face's normal by the winding of its largest triangle.
      model::Vec3 normal;
      double largest = 0;
      for (std::size_t t = 0; t + 2 < face.triangles.size(); t += 3) {
        const auto& a = face.vertices[face.triangles[t]].position;
        const auto& b = face.vertices[face.triangles[t + 1]].position;
        const auto& c = face.vertices[face.triangles[t + 2]].position;
        const model::Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        const model::Vec3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double area = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (area > largest) {
          largest = area;
          normal = {n.x / area, n.y / area, n.z / area};
        }
      }
      auto& seen = by_positions[positions];
      for (const auto& other : seen)
        found += normal.x * other.x + normal.y * other.y + normal.z * other.z < -0.999;
      seen.push_back(normal);
    }
  }
  return found;
}

class Samples : public ::testing::TestWithParam<Sample> {};

TEST_P(Samples, LoadWithTheirTrianglesAndStructure) {
  const Sample& s = GetParam();
  const fs::path path = SamplePath(s.file);
  if (path.empty() || !fs::exists(path)) GTEST_SKIP() << "samples absent";
  Model model;
  const auto result =
      collada::LoadModelFile(platform::PathFromNative(path.string()), &model, platform::Cores());
  ASSERT_EQ(result.status, LoadStatus::kOk) << result.message;

  const auto expected = SketchUpTriangles();
  const std::string folder = std::string(s.file).substr(0, std::string(s.file).find('/'));
  const auto found = expected.find(folder);
  ASSERT_NE(found, expected.end()) << "the samples' README does not count " << folder;
  EXPECT_EQ(PlacedTriangles(model, Model::kRootEntities), found->second);
  if (path.extension() == ".dae") {
    EXPECT_EQ(model.source.file_triangles, DeclaredTriangles(ReadFileBytes(path)));
  }
  // The source figures account for every triangle of the file.
  std::uint64_t triangles = 0;
  for (const auto& face : model.faces) triangles += face.triangles.size() / 3;
  EXPECT_EQ(triangles + model.source.back_copy_triangles + model.source.duplicate_triangles,
            model.source.file_triangles);
  // Both sides of a face end on one face.
  EXPECT_EQ(CoincidentOppositeFaces(model), 0u);

  EXPECT_EQ(model.definitions.size(), s.definitions);
  EXPECT_EQ(model.instances.size(), s.instances);
  EXPECT_EQ(model.groups.size(), s.groups);
  EXPECT_EQ(model.textures.size(), s.textures);
  // Every texture of these exports is present, so none is left unresolved.
  for (const auto& warning : model.warnings) ADD_FAILURE() << warning;
  for (const auto& texture : model.textures) EXPECT_FALSE(texture.image_bytes.empty());
  // Edges and their colours are not part of the model.
  for (const auto& material : model.materials)
    EXPECT_NE(platform::ToUtf8(material.name).rfind("edge_color", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Exports, Samples,
    ::testing::Values(
        Sample{"su8_drc_2x4", "su8-drc-2x4/meshes/2x4x48.dae", 2, 2, 0, 3},
        Sample{"su15_europallet", "su15-europallet/meshes/europallet.dae", 1, 1, 20, 1},
        Sample{"su15_big_box", "su15-big-box/meshes/big_box.dae", 1, 1, 0, 5},
        Sample{"su6_splotchy_box", "su6-splotchy-box/splotchy_box.dae", 0, 0, 0, 1},
        Sample{"kmz_su6pro_un", "kmz-su6pro-un/unitedNations.kmz", 0, 0, 0, 8},
        Sample{"su15_cessna_right_flap", "su15-cessna-right-flap/meshes/right_flap.dae", 1, 1, 1,
               0},
        Sample{"su6_apc_cabinet", "su6-apc-cabinet/models/APC3100-Cabinet.dae", 15, 59, 5, 2},
        Sample{"su14_barcelona_pavilion", "su14-barcelona-pavilion/barcelona-pavilion.dae", 8, 33,
               0, 12},
        Sample{"su8_powerplant", "su8-powerplant/meshes/powerplant.dae", 3, 5, 0, 28}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SampleDetails, NestedDefinitionsAndTheirNames) {
  const fs::path path = SamplePath("su8-drc-2x4/meshes/2x4x48.dae");
  if (path.empty() || !fs::exists(path)) GTEST_SKIP() << "samples absent";
  Model model;
  ASSERT_EQ(
      collada::LoadModelFile(platform::PathFromNative(path.string()), &model, platform::Cores())
          .status,
      LoadStatus::kOk);
  ASSERT_EQ(model.definitions.size(), 2u);
  EXPECT_EQ(model.definitions[0].name, u"skp368B");
  EXPECT_EQ(model.definitions[1].name, u"Component_4");
  const auto& outer = model.entities[model.definitions[0].entities.value];
  ASSERT_EQ(outer.instances.size(), 1u);
  EXPECT_EQ(model.instances[outer.instances[0].value].definition.value, 1u);
  // The float32-rounded inch is exactly one inch: the translation is kept as written.
  EXPECT_EQ(model.instances[outer.instances[0].value].transform[12], -24.14267320858826);
  // The two-sided faces came back together: a textured front, an untextured back.
  std::size_t two_sided = 0;
  for (const auto& face : model.faces) two_sided += face.back_material.has_value();
  EXPECT_GT(two_sided, 0u);
}

TEST(SampleDetails, DuplicatedDefinitionsStayApart) {
  const fs::path path = SamplePath("su14-barcelona-pavilion/barcelona-pavilion.dae");
  if (path.empty() || !fs::exists(path)) GTEST_SKIP() << "samples absent";
  Model model;
  ASSERT_EQ(
      collada::LoadModelFile(platform::PathFromNative(path.string()), &model, platform::Cores())
          .status,
      LoadStatus::kOk);
  int copies = 0;
  for (const auto& definition : model.definitions) copies += definition.name == u"Kruiskolom";
  EXPECT_EQ(copies, 2);
}

TEST(SampleDetails, OldExporterTransparencyIsInverted) {
  const fs::path path = SamplePath("su6-splotchy-box/splotchy_box.dae");
  if (path.empty() || !fs::exists(path)) GTEST_SKIP() << "samples absent";
  Model model;
  ASSERT_EQ(
      collada::LoadModelFile(platform::PathFromNative(path.string()), &model, platform::Cores())
          .status,
      LoadStatus::kOk);
  ASSERT_EQ(model.materials.size(), 1u);
  EXPECT_EQ(model.materials[0].opacity, 1);  // <transparency>0</transparency>
  EXPECT_EQ(model.units, 4);                 // metres
}

}  // namespace
}  // namespace tavrin::testing
