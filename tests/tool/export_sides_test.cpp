// SPDX-License-Identifier: MIT
// `tavrin3d export` of face sides and mirrored placements, read back with tinygltf: a
// face whose back differs from its front is two single-sided primitives, and every
// triangle, as a viewer places it, faces the way of its normals.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/gltf_support.h"
#include "tests/support/side_scenes.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

tinygltf::Model Export(const TempDir& dir, const testkit::DraftScene& scene,
                       std::string* out = nullptr) {
  tinygltf::Model model;
  if (!WriteScene(dir.path() / "scene.mod", scene)) return model;
  const ToolResult run =
      RunTool({"export", Quoted(dir.path() / "scene.mod"), "-o", Quoted(dir.path() / "scene.glb")});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  if (out) *out = run.out;
  std::string error;
  EXPECT_TRUE(LoadGltf(dir.path() / "scene.glb", &model, &error)) << error;
  return model;
}

const tinygltf::Node* Child(const tinygltf::Model& model, const tinygltf::Node* node,
                            const std::string& name) {
  if (!node) return nullptr;
  for (const int c : node->children)
    if (model.nodes[c].name == name) return &model.nodes[c];
  return nullptr;
}

std::vector<std::string> ChildNames(const tinygltf::Model& model, const tinygltf::Node* node) {
  std::vector<std::string> names;
  if (node)
    for (const int c : node->children) names.push_back(model.nodes[c].name);
  return names;
}

struct Vec {
  double x, y, z;
};
Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec Point(const Mat4& m, const float* p) {
  Vec out[1];
  double* o = &out[0].x;
  for (int r = 0; r < 3; ++r) o[r] = m[r][0] * p[0] + m[r][1] * p[1] + m[r][2] * p[2] + m[r][3];
  return out[0];
}

// A normal as viewers move it: through the inverse transpose, here the cofactors of the
// linear part over the determinant.
Vec Normal(const Mat4& m, const float* n, double det) {
  double cof[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    }
  }
  return {(cof[0][0] * n[0] + cof[0][1] * n[1] + cof[0][2] * n[2]) / det,
          (cof[1][0] * n[0] + cof[1][1] * n[1] + cof[1][2] * n[2]) / det,
          (cof[2][0] * n[0] + cof[2][1] * n[1] + cof[2][2] * n[2]) / det};
}

double Determinant(const Mat4& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

struct Facing {
  std::size_t triangles = 0, agreeing = 0, toward = 0;
};

// Each placed triangle's world winding, turned round where the placement's determinant is
// negative (as viewers do), against its corners' world normals; and whether those point
// toward `eye` (a direction in glTF's space).
Facing CountFacing(const tinygltf::Model& model, Vec eye) {
  Facing facing;
  for (const PlacedMesh& placed : PlacedMeshes(model)) {
    const double det = Determinant(placed.world);
    for (const auto& p : model.meshes[model.nodes[placed.node].mesh].primitives) {
      const auto positions = AccessorValues<float>(model, p.attributes.at("POSITION"));
      const auto normals = AccessorValues<float>(model, p.attributes.at("NORMAL"));
      const auto indices = AccessorValues<std::uint32_t>(model, p.indices);
      for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        Vec corner[3];
        for (int k = 0; k < 3; ++k) corner[k] = Point(placed.world, &positions[3 * indices[t + k]]);
        Vec winding = Cross(Sub(corner[1], corner[0]), Sub(corner[2], corner[0]));
        if (det < 0) winding = {-winding.x, -winding.y, -winding.z};
        bool agrees = true, toward = true;
        for (int k = 0; k < 3; ++k) {
          const Vec n = Normal(placed.world, &normals[3 * indices[t + k]], det);
          agrees = agrees && Dot(winding, n) > 0;
          toward = toward && Dot(n, eye) > 0;
        }
        ++facing.triangles;
        facing.agreeing += agrees;
        facing.toward += toward;
      }
    }
  }
  return facing;
}

// South in the scene (-y, Z up) is +z in glTF's Y-up space: (x, y, z) -> (x, z, -y).
constexpr Vec kSouth{0, 0, 1}, kNorth{0, 0, -1};

struct PrimitiveCase {
  const char* side;  // "Front" or "Back", under "Wall"
  const char* material;
  std::size_t primitive;
  bool double_sided;
  std::vector<std::uint32_t> indices;
  std::vector<float> x;    // the corners' x, in order
  float normal_y;          // every corner's normal is (0, normal_y, 0)
  std::vector<float> uvs;  // when textured
};

// Front triangles (0 1 2) (0 2 3) as the quads store them; backs turned round.
const PrimitiveCase kSidePrimitives[] = {
    {"Front", "Red", 0, true, {0, 1, 2, 0, 2, 3}, {0, 1, 1, 0}, -1, {}},
    {"Front", "Red", 1, false, {0, 1, 2, 0, 2, 3}, {1, 2, 2, 1}, -1, {}},
    {"Front",
     "Green",
     0,
     false,
     {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7},
     {2, 3, 3, 2, 3, 4, 4, 3},
     -1,
     {}},
    {"Back", "Blue", 0, false, {0, 2, 1, 0, 3, 2}, {1, 2, 2, 1}, 1, {}},
    {"Back", "Wood", 0, false, {0, 2, 1, 0, 3, 2}, {2, 3, 3, 2}, 1, {5, -7, 6, -8, 7, -9, 8, -10}},
    {"Back", "Default", 0, false, {0, 2, 1, 0, 3, 2}, {3, 4, 4, 3}, 1, {}},
};

TEST(ExportSides, EachSideInItsOwnMaterial) {
  TempDir dir;
  const tinygltf::Model model = Export(dir, SidesScene(dir.path()));
  const tinygltf::Node* wall = nullptr;
  for (const auto& node : model.nodes)
    if (node.name == "Wall") wall = &node;
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(ChildNames(model, Child(model, wall, "Front")),
            (std::vector<std::string>{"Red", "Green"}));
  // Red's back shows only where the front is Red as well: no back node of its own.
  EXPECT_EQ(ChildNames(model, Child(model, wall, "Back")),
            (std::vector<std::string>{"Blue", "Wood", "Default"}));
  for (const PrimitiveCase& c : kSidePrimitives) {
    SCOPED_TRACE(std::string(c.side) + "/" + c.material);
    const tinygltf::Node* node = Child(model, Child(model, wall, c.side), c.material);
    ASSERT_TRUE(node && node->mesh >= 0);
    const auto& primitives = model.meshes[node->mesh].primitives;
    ASSERT_LT(c.primitive, primitives.size());
    const tinygltf::Primitive& p = primitives[c.primitive];
    const tinygltf::Material& material = model.materials[p.material];
    EXPECT_EQ(material.name, c.material);
    EXPECT_EQ(material.doubleSided, c.double_sided);
    EXPECT_EQ(AccessorValues<std::uint32_t>(model, p.indices), c.indices);
    const auto positions = AccessorValues<float>(model, p.attributes.at("POSITION"));
    const auto normals = AccessorValues<float>(model, p.attributes.at("NORMAL"));
    ASSERT_EQ(positions.size(), 3 * c.x.size());
    for (std::size_t i = 0; i < c.x.size(); ++i) {
      EXPECT_EQ(positions[3 * i], c.x[i]) << i;
      EXPECT_EQ(normals[3 * i + 1], c.normal_y) << i;
    }
    EXPECT_EQ(p.attributes.count("TEXCOORD_0"), c.uvs.empty() ? 0u : 1u);
    if (!c.uvs.empty()) {
      EXPECT_EQ(AccessorValues<float>(model, p.attributes.at("TEXCOORD_0")), c.uvs);
      EXPECT_GE(material.pbrMetallicRoughness.baseColorTexture.index, 0);
    }
  }
  // A back without material is SketchUp's blue-grey, not the front's light grey.
  for (const auto& material : model.materials) {
    if (material.name != "Default") continue;
    const double expect[3] = {Linear(0.55), Linear(0.62), Linear(0.75)};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(material.pbrMetallicRoughness.baseColorFactor[k], expect[k], 1e-6);
  }
  // Red twice (both sides, front alone), Green, Blue, Wood, Default.
  EXPECT_EQ(model.materials.size(), 6u);
  // 4 fronts and the 3 backs that differ, 2 triangles each, all facing their normals:
  // the fronts and Red's shared side toward the south, the other backs toward the north.
  const Facing south = CountFacing(model, kSouth), north = CountFacing(model, kNorth);
  EXPECT_EQ(south.triangles, 14u);
  EXPECT_EQ(south.agreeing, 14u);
  EXPECT_EQ(south.toward, 8u);
  EXPECT_EQ(north.toward, 6u);
}

TEST(ExportSides, SameBacksStayOneDoubleSidedSurface) {
  TempDir dir;
  testkit::DraftScene scene = SidesScene(dir.path());
  for (auto& face : scene.top.faces) face.back = face.front;  // as the default conversion writes
  const tinygltf::Model model = Export(dir, scene);
  for (const auto& node : model.nodes) EXPECT_NE(node.name, "Back");
  for (const auto& mesh : model.meshes) EXPECT_EQ(mesh.primitives.size(), 1u) << mesh.name;
  for (const auto& material : model.materials) EXPECT_TRUE(material.doubleSided) << material.name;
  EXPECT_EQ(CountFacing(model, kSouth).toward, 8u);
}

TEST(ExportSides, MirroredPlacementsKeepTheirLocalData) {
  TempDir dir;
  std::string out;
  const tinygltf::Model model = Export(dir, MirrorScene(), &out);
  // Both mirrored placements are told in one warning.
  EXPECT_NE(out.find("2 placements have a transform that is not a rotation and scale"),
            std::string::npos)
      << out;
  // Each placement's node carries its mirror; the plain and the mirrored placement of a
  // component hold the same (local) mesh, so nothing is turned round twice.
  std::map<std::string, std::vector<int>> meshes;  // component -> mesh per placement
  std::size_t negative = 0;
  for (const PlacedMesh& placed : PlacedMeshes(model)) {
    negative += Determinant(placed.world) < 0;
    std::string owner;
    for (const auto& node : model.nodes) {
      const tinygltf::Node* front = Child(model, &node, "Front");
      if (front && !front->children.empty() && front->children[0] == placed.node) owner = node.name;
    }
    meshes[owner].push_back(model.nodes[placed.node].mesh);
  }
  EXPECT_EQ(negative, 2u);  // the two mirrors a node can carry; the sheared ones are baked
  for (const char* name : {"Panel", "Bare"}) {
    ASSERT_EQ(meshes[name].size(), 3u) << name;
    EXPECT_EQ(meshes[name][0], meshes[name][1]) << name;
    EXPECT_NE(meshes[name][0], meshes[name][2]) << name;
  }
  const Facing facing = CountFacing(model, kSouth);
  EXPECT_EQ(facing.triangles, 12u);
  EXPECT_EQ(facing.agreeing, 12u);
  EXPECT_EQ(facing.toward, 12u);
}

}  // namespace
}  // namespace tavrin::testing
