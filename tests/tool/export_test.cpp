// SPDX-License-Identifier: MIT
// `tavrin3d export`: what a glTF reader finds in the file (names, transforms, colours,
// shared meshes, units and axes), and the Khronos validator's verdict over real models.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "tests/support/gltf_support.h"
#include "tests/support/sample_scene.h"
#include "tests/support/scene_walk.h"
#include "tests/support/side_scenes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/view_support.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The sRGB transfer function, undone: glTF's colour factors are linear.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

bool Load(const fs::path& path, tinygltf::Model* model, std::string* error) {
  return LoadGltf(path, model, error);
}

const tinygltf::Node* FindNode(const tinygltf::Model& model, const std::string& name) {
  for (const tinygltf::Node& node : model.nodes)
    if (node.name == name) return &node;
  return nullptr;
}

const tinygltf::Node* ParentOf(const tinygltf::Model& model, const tinygltf::Node* child) {
  for (const tinygltf::Node& node : model.nodes) {
    for (const int c : node.children)
      if (&model.nodes[c] == child) return &node;
  }
  return nullptr;
}

std::vector<std::string> ChildNames(const tinygltf::Model& model, const tinygltf::Node& node) {
  std::vector<std::string> names;
  for (const int c : node.children) names.push_back(model.nodes[c].name);
  return names;
}

// Triangles as placed: each node's mesh counted once per node.
std::uint64_t PlacedTriangles(const tinygltf::Model& model) {
  std::function<std::uint64_t(int)> count = [&](int index) -> std::uint64_t {
    const tinygltf::Node& node = model.nodes[index];
    std::uint64_t n = 0;
    if (node.mesh >= 0) {
      for (const auto& p : model.meshes[node.mesh].primitives)
        n += model.accessors[p.indices].count / 3;
    }
    for (const int c : node.children) n += count(c);
    return n;
  };
  std::uint64_t total = 0;
  for (const int root : model.scenes[0].nodes) total += count(root);
  return total;
}

// The mesh of the material node `material` under the "Front" of node `owner`.
int MeshOf(const tinygltf::Model& model, const tinygltf::Node& owner, const std::string& material) {
  for (const int c : owner.children) {
    if (model.nodes[c].name != "Front") continue;
    for (const int m : model.nodes[c].children)
      if (model.nodes[m].name == material) return model.nodes[m].mesh;
  }
  return -2;
}

// The POSITION floats of a mesh's first primitive.
std::vector<float> Positions(const tinygltf::Model& model, int mesh) {
  if (mesh < 0) return {};
  const tinygltf::Accessor& accessor =
      model.accessors[model.meshes[mesh].primitives[0].attributes.at("POSITION")];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  const auto* xyz =
      reinterpret_cast<const float*>(&model.buffers[view.buffer].data[view.byteOffset]);
  return std::vector<float>(xyz, xyz + 3 * accessor.count);
}

platform::Matrix3d Placement() {
  // A quarter turn about z, scaled by 2, then moved: any mix of the three must survive.
  platform::Matrix3d m;
  m.m[0] = {0, -2, 0, 10};
  m.m[1] = {2, 0, 0, 20};
  m.m[2] = {0, 0, 2, 30};
  return m;
}

testkit::DraftScene RoundTripScene() {
  testkit::DraftScene scene;
  scene.model_name = u"CustomModel_Round_trip";
  scene.top.name = u"Ent";
  const CMaterialRecord red = Material(u"Red", 0.8f, 0.2f, 0.1f);
  scene.top.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0}, red),
                     Quad({0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 0}, std::nullopt)};
  testkit::DraftGroup chair{Placement(), {}};
  chair.node.name = u"Chair";
  chair.node.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1},
                           Material(u"Glass", 0.2f, 0.4f, 0.6f, 0.4f))};
  // A shear, which no glTF node can carry: its geometry takes it.
  platform::Matrix3d shear;
  shear.m[0][2] = 0.5;
  testkit::DraftGroup sheared{shear, {}};
  sheared.node.name = u"Sheared";
  sheared.node.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 2}, {0, 0, 2}, {0, -1, 0}, red)};
  scene.top.groups = {chair, sheared};
  // One definition placed twice in red (stored twice, written once), once in blue.
  testkit::DraftInstance leg;
  leg.node.name = u"Leg";
  leg.node.faces = GreyCube();
  for (auto& face : leg.node.faces) face.front = face.back = red;
  leg.transform = Translation(5, 0, 0);
  testkit::DraftInstance leg2 = leg;
  leg2.node.name = u"Leg2";
  leg2.transform = Translation(7, 0, 0);
  testkit::DraftInstance blue_leg = leg;
  blue_leg.node.name = u"BlueLeg";
  for (auto& face : blue_leg.node.faces)
    face.front = face.back = Material(u"Blue", 0.1f, 0.2f, 0.9f);
  scene.top.instances = {leg, leg2, blue_leg};
  return scene;
}

// Placements alike are told once, with their number and the first of them.
TEST(Export, PlacementsBakedIntoTheirGeometryAreToldOnce) {
  testkit::DraftScene scene;
  scene.model_name = u"CustomModel_Sheared";
  scene.top.name = u"Ent";
  platform::Matrix3d shear;
  shear.m[0][2] = 0.5;
  for (const char16_t* name : {u"S1", u"S2", u"S3", u"S4", u"S5"}) {
    testkit::DraftGroup sheared{shear, {}};
    sheared.node.name = name;
    sheared.node.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 2}, {0, 0, 2}, {0, -1, 0},
                               Material(u"Red", 0.8f, 0.2f, 0.1f))};
    scene.top.groups.push_back(sheared);
  }
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "sheared.mod", scene));
  const ToolResult run = RunTool(
      {"export", Quoted(dir.path() / "sheared.mod"), "-o", Quoted(dir.path() / "sheared.glb")});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string told =
      "5 placements have a transform that is not a rotation and scale: applied to their "
      "geometry; the first: \"Transform16_{";  // the node that holds the placement
  EXPECT_NE(run.out.find(told), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not a rotation and scale"), run.out.rfind("not a rotation and scale"))
      << run.out;
}

TEST(Export, RoundTripThroughAGltfReader) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "round.mod", RoundTripScene()));
  const ToolResult run =
      RunTool({"export", Quoted(dir.path() / "round.mod"), "-o", Quoted(dir.path() / "round.glb")});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  tinygltf::Model model;
  std::string error;
  ASSERT_TRUE(Load(dir.path() / "round.glb", &model, &error)) << error;

  // One root: inches to metres, Z up to Y up (-90 degrees about x).
  ASSERT_EQ(model.scenes.size(), 1u);
  ASSERT_EQ(model.scenes[0].nodes.size(), 1u);
  const tinygltf::Node& root = model.nodes[model.scenes[0].nodes[0]];
  ASSERT_EQ(root.rotation.size(), 4u);
  EXPECT_NEAR(root.rotation[0], -std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(root.rotation[3], std::sqrt(0.5), 1e-9);
  EXPECT_EQ(root.scale, (std::vector<double>{0.0254, 0.0254, 0.0254}));

  // The tree's names in the tree's order, without the "Back" containers.
  ASSERT_EQ(ChildNames(model, root), std::vector<std::string>{"CustomModel_Round_trip"});
  const tinygltf::Node& model_node = model.nodes[root.children[0]];
  ASSERT_EQ(model_node.children.size(), 1u);
  const tinygltf::Node& placed = model.nodes[model_node.children[0]];
  EXPECT_EQ(placed.name.rfind("Transform16_{", 0), 0u) << placed.name;
  EXPECT_TRUE(placed.matrix.empty());  // the identity is left out
  EXPECT_EQ(ChildNames(model, placed), (std::vector<std::string>{"SKPSUComponentRoot", "Ent"}));
  const tinygltf::Node* ent = FindNode(model, "Ent");
  ASSERT_NE(ent, nullptr);
  const std::vector<std::string> children = ChildNames(model, *ent);
  ASSERT_EQ(children.size(), 5u);
  EXPECT_EQ(children[0], "Front");
  EXPECT_EQ(children[1], "ChildNode");
  EXPECT_EQ(ChildNames(model, model.nodes[ent->children[0]]),
            (std::vector<std::string>{"Red", "Default"}));
  EXPECT_EQ(FindNode(model, "Back"), nullptr);

  // The group's placement, column by column.
  const tinygltf::Node* chair = FindNode(model, "Chair");
  ASSERT_NE(chair, nullptr);
  const tinygltf::Node* chair_place = ParentOf(model, chair);
  ASSERT_NE(chair_place, nullptr);
  ASSERT_EQ(chair_place->matrix.size(), 16u);
  const platform::Matrix3d m = Placement();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(chair_place->matrix[4 * c + r], m.m[r][c]) << r << c;
  }

  // The shear is applied to the quad: x grows by half of z.
  const tinygltf::Node* sheared = FindNode(model, "Sheared");
  ASSERT_NE(sheared, nullptr);
  EXPECT_TRUE(ParentOf(model, sheared)->matrix.empty());
  EXPECT_EQ(Positions(model, MeshOf(model, *sheared, "Red")),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 2, 1, 0, 2}));
  EXPECT_NE(run.out.find("applied to its geometry"), std::string::npos) << run.out;

  // Materials: linear colour factors, opacity as alpha, blending below 1, matte.
  std::map<std::string, const tinygltf::Material*> materials;
  for (const auto& material : model.materials) materials[material.name] = &material;
  ASSERT_EQ(materials.count("Red"), 1u);
  ASSERT_EQ(materials.count("Glass"), 1u);
  const auto& red = *materials["Red"];
  const auto& glass = *materials["Glass"];
  const double expect_red[4] = {Linear(0.8f), Linear(0.2f), Linear(0.1f), 1};
  const double expect_glass[4] = {Linear(0.2f), Linear(0.4f), Linear(0.6f), 0.4f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(red.pbrMetallicRoughness.baseColorFactor[k], expect_red[k], 1e-6) << k;
    EXPECT_NEAR(glass.pbrMetallicRoughness.baseColorFactor[k], expect_glass[k], 1e-6) << k;
  }
  EXPECT_EQ(red.alphaMode, "OPAQUE");
  EXPECT_EQ(glass.alphaMode, "BLEND");
  EXPECT_EQ(red.pbrMetallicRoughness.metallicFactor, 0);
  EXPECT_TRUE(red.doubleSided);

  // Equal legs share one mesh; the blue one has its own.
  const tinygltf::Node *leg = FindNode(model, "Leg"), *leg2 = FindNode(model, "Leg2"),
                       *blue = FindNode(model, "BlueLeg");
  ASSERT_TRUE(leg && leg2 && blue);
  EXPECT_GE(MeshOf(model, *leg, "Red"), 0);
  EXPECT_EQ(MeshOf(model, *leg, "Red"), MeshOf(model, *leg2, "Red"));
  EXPECT_NE(MeshOf(model, *leg, "Red"), MeshOf(model, *blue, "Blue"));
  EXPECT_EQ(model.meshes.size(), 6u);  // Ent's two, Chair's, Sheared's, the two legs

  // The red quad's positions, in inches as in the file.
  EXPECT_EQ(Positions(model, MeshOf(model, *ent, "Red")),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}));
  // 2 + 2 + 2 + 2 + 3 legs x 12: every triangle of the file once.
  EXPECT_EQ(PlacedTriangles(model), 2u + 2 + 2 + 2 + 3 * 12);
}

TEST(Export, GltfKeepsBufferAndImagesBeside) {
  TempDir dir;
  image::Image pixels;
  pixels.width = pixels.height = 4;
  pixels.pixels.assign(4 * 4 * 3, 200);
  std::string png;
  ASSERT_TRUE(image::EncodeImage(pixels, image::Format::kPng, &png));
  WriteFileBytes(dir.path() / "wood grain.png", png);
  CMaterialRecord wood = Material(u"Wood", 0.5f, 0.3f, 0.1f);
  CTextureRecord texture;
  texture.FileName = u"wood grain.png";
  texture.ImagePath = platform::PathFromNative((dir.path() / "wood grain.png").string());
  wood.Textures.push_back(texture);
  testkit::DraftScene scene;
  scene.top.faces = {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0}, wood)};
  ASSERT_TRUE(WriteScene(dir.path() / "wood.mod", scene));
  fs::create_directories(dir.path() / "out");
  // A name that a URI must encode: the files keep it, the JSON's URIs encode it.
  for (const std::string name : {"wood", "wood chest"}) {
    SCOPED_TRACE(name);
    const ToolResult run = RunTool({"export", Quoted(dir.path() / "wood.mod"), "-o",
                                    Quoted(dir.path() / "out" / (name + ".gltf"))});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / (name + ".bin")));
    // The image is named after the .gltf, not after its own file.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / (name + "_0.png")));
    tinygltf::Model model;
    std::string error;
    ASSERT_TRUE(Load(dir.path() / "out" / (name + ".gltf"), &model, &error)) << error;
    ASSERT_EQ(model.buffers.size(), 1u);
    EXPECT_EQ(model.buffers[0].uri, name == "wood" ? "wood.bin" : "wood%20chest.bin");
    ASSERT_EQ(model.images.size(), 1u);
    EXPECT_EQ(model.images[0].uri, name == "wood" ? "wood_0.png" : "wood%20chest_0.png");
    EXPECT_EQ(model.images[0].width, 4);
    ASSERT_EQ(model.materials.size(), 1u);
    const auto& pbr = model.materials[0].pbrMetallicRoughness;
    EXPECT_EQ(pbr.baseColorTexture.index, 0);
    EXPECT_EQ(pbr.baseColorFactor, (std::vector<double>{1, 1, 1, 1}));  // the image's colours
    EXPECT_EQ(model.meshes[0].primitives[0].attributes.count("TEXCOORD_0"), 1u);
  }
}

TEST(Export, CommandLine) {
  TempDir dir;
  ASSERT_TRUE(WriteScene(dir.path() / "a.mod", RoundTripScene()));
  EXPECT_EQ(RunTool({"export", Quoted(dir.path() / "a.mod")}).exit_code, 2);  // no -o
  EXPECT_EQ(RunTool({"export", Quoted(dir.path() / "a.mod"), "-o", Quoted(dir.path() / "a.obj")})
                .exit_code,
            2);
  EXPECT_EQ(RunTool({"export", "--fast", Quoted(dir.path() / "a.mod"), "-o", "x.glb"}).exit_code,
            2);
  WriteFileBytes(dir.path() / "junk.mod", "junk");
  EXPECT_EQ(
      RunTool({"export", Quoted(dir.path() / "junk.mod"), "-o", Quoted(dir.path() / "junk.glb")})
          .exit_code,
      1);
  EXPECT_FALSE(fs::exists(dir.path() / "junk.glb"));
  // -o makes the folders it needs.
  EXPECT_EQ(RunTool({"export", Quoted(dir.path() / "a.mod"), "-o",
                     Quoted(dir.path() / "no" / "such" / "folder.glb")})
                .exit_code,
            0);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "no" / "such" / "folder.glb"));
  EXPECT_EQ(RunTool({"export", "--help"}).exit_code, 0);
}

// --- the validator over the bundled model and the shared samples ---

std::vector<fs::path> Models() {
  std::vector<fs::path> models = {fs::path(TAVRIN3D_SOURCE_DIR) / "examples" / "house.dae"};
  const fs::path shared = SharedDir();
  if (!shared.empty() && fs::is_directory(shared / "samples")) {
    for (const auto& entry : fs::recursive_directory_iterator(shared / "samples")) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && (ext == ".dae" || ext == ".kmz"))
        models.push_back(entry.path());
    }
  }
  std::sort(models.begin() + 1, models.end());
  return models;
}

TEST(Export, ValidatorFindsNothingToComplainAbout) {
  const fs::path script = fs::path(TAVRIN3D_SOURCE_DIR) / "scripts" / "validate-gltf";
  // The validator (Node.js and the npm package that scripts/setup installs) may be missing
  // on a developer's machine; CI installs it, so there it must run. With no file the
  // script prints its usage when the validator is there.
  const std::string probe = Join({"node", Quoted(script), "2>&1 | grep -q '^usage'"});
  if (std::system(probe.c_str()) != 0) {
    if (std::getenv("CI") != nullptr)
      FAIL() << "the glTF validator is not installed (scripts/setup)";
    GTEST_SKIP() << "the glTF validator is not installed (scripts/setup)";
  }

  TempDir dir;
  std::vector<fs::path> outputs;
  std::map<fs::path, std::uint64_t> expected_triangles;
  for (const fs::path& model : Models()) {
    SCOPED_TRACE(model.string());
    const std::string name = model.filename().string();
    const ToolResult convert = RunTool({"convert", Quoted(model), "--temp", Quoted(dir.path())});
    ASSERT_EQ(convert.exit_code, 0) << convert.out;
    const fs::path mod = dir.path() / name / (name + ".mod");
    const SceneWalk walk = SceneWalker::Walk(platform::PathFromNative(mod.string()));
    ASSERT_TRUE(walk.complete);
    fs::create_directories(dir.path() / "gltf" / name);
    for (const fs::path& out :
         {dir.path() / "glb" / (name + ".glb"), dir.path() / "gltf" / name / (name + ".gltf")}) {
      fs::create_directories(out.parent_path());
      const ToolResult run = RunTool({"export", Quoted(mod), "-o", Quoted(out)});
      ASSERT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
      outputs.push_back(out);
      expected_triangles[out] = walk.triangles;
    }
  }

  // And the small scene of the round trip, with its shear, transparency and shared meshes.
  ASSERT_TRUE(WriteScene(dir.path() / "round.mod", RoundTripScene()));
  for (const fs::path& out : {dir.path() / "glb" / "round.glb", dir.path() / "round.gltf"}) {
    ASSERT_EQ(RunTool({"export", Quoted(dir.path() / "round.mod"), "-o", Quoted(out)}).exit_code,
              0);
    outputs.push_back(out);
    expected_triangles[out] = 2 + 2 + 2 + 2 + 3 * 12;
  }

  // Faces whose two sides differ (two single-sided primitives each, a back-only texture),
  // and mirrored placements, carried by nodes and baked: 4 + 3 backs, 6 placements.
  const std::pair<const char*, testkit::DraftScene> sided[] = {{"sides", SidesScene(dir.path())},
                                                               {"mirrors", MirrorScene()}};
  for (const auto& [name, scene] : sided) {
    const fs::path mod = dir.path() / (std::string(name) + ".mod");
    ASSERT_TRUE(WriteScene(mod, scene));
    for (const fs::path& out : {dir.path() / "glb" / (std::string(name) + ".glb"),
                                dir.path() / (std::string(name) + ".gltf")}) {
      ASSERT_EQ(RunTool({"export", Quoted(mod), "-o", Quoted(out)}).exit_code, 0);
      outputs.push_back(out);
      expected_triangles[out] = name == std::string("sides") ? 2 * (4 + 3) : 2 * 6;
    }
  }

  // Damaged files are not exported at all; a placement beyond the range of float cannot
  // be carried by a node.
  const std::string sample = DraftBytes(SampleScene());
  for (std::size_t cut = 300; cut < sample.size(); cut += 97) {
    const fs::path mod = dir.path() / ("cut" + std::to_string(cut) + ".mod");
    WriteFileBytes(mod, sample.substr(0, cut));
    const fs::path out = dir.path() / "glb" / (mod.stem().string() + ".glb");
    const ToolResult run = RunTool({"export", Quoted(mod), "-o", Quoted(out)});
    ASSERT_EQ(run.exit_code, 1) << run.out;
    EXPECT_NE(run.out.find("damaged: byte "), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(out));
  }
  testkit::DraftScene far;
  far.top.groups = {{Translation(1e300, 0, 0), {}}};
  far.top.groups[0].node.faces = GreyCube();
  ASSERT_TRUE(WriteScene(dir.path() / "far.mod", far));
  ASSERT_EQ(RunTool({"export", Quoted(dir.path() / "far.mod"), "-o",
                     Quoted(dir.path() / "glb" / "far.glb")})
                .exit_code,
            0);
  outputs.push_back(dir.path() / "glb" / "far.glb");

  std::string command = Join({"node", Quoted(script)});
  for (const fs::path& out : outputs) {
    command += ' ';
    command += Quoted(out);
  }
  command += " >";
  command += Quoted(dir.path() / "report.txt");
  std::system(command.c_str());
  const std::string report = ReadFileBytes(dir.path() / "report.txt");
  for (const fs::path& out : outputs) {
    SCOPED_TRACE(out.string());
    std::string head = out.string();
    head += ": ";
    const std::size_t line = report.find(head);
    ASSERT_NE(line, std::string::npos) << report;
    const std::string verdict = report.substr(line + head.size(), 22);
    EXPECT_EQ(verdict, "errors 0, warnings 0, ") << report;
    // The validator counts each mesh once; as placed, every triangle of the scene file
    // must be there exactly once.
    if (expected_triangles.count(out) == 0) continue;
    tinygltf::Model model;
    std::string error;
    ASSERT_TRUE(Load(out, &model, &error)) << error;
    EXPECT_EQ(PlacedTriangles(model), expected_triangles[out]);
  }
}

}  // namespace
}  // namespace tavrin::testing
