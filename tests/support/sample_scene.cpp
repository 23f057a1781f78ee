// SPDX-License-Identifier: MIT
#include "tests/support/sample_scene.h"

#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

using testkit::DraftGroup;
using testkit::DraftInstance;
using testkit::DraftScene;
using testkit::MakeDraftFace;

// Builds scene drafts in memory from fixed values and turns a draft into the bytes of its file.
// Each scene starts from Empty, which supplies the model name and the top node's name, and then
// gets its own faces, groups and instances. SeedScenes collects such drafts under file names and
// DraftBytes writes one through a temporary folder. Translation puts the offset in the last column
// of the matrix, the layout the placements here rely on.
platform::Matrix3d Translation(double x, double y, double z) {
  platform::Matrix3d m;
  m.m[0][3] = x;
  m.m[1][3] = y;
  m.m[2][3] = z;
  return m;
}

DraftScene Empty() {
  DraftScene scene;
  scene.model_name = u"CustomModel_{4D1F0C2A-7B3E-4A55-9C61-0E8D2B7F3A10}_sample_skp";
  scene.top.name = u"Ent{9A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9}";
  return scene;
}

}  // namespace

DraftScene SampleScene() {
  DraftScene scene = Empty();
  scene.base_point[0] = 24;
  scene.base_point[1] = 12;
  const std::u16string wood = u"Wood", brick = u"Brick", glass = u"Glass";
  // Takes the face by value and returns the changed copy. It dereferences `front`, so the face
  // must have a front material; the back is left untextured.
  auto textured = [&](testkit::DraftFace face) {
    CTextureRecord texture;
    texture.FileName = u"Brick.jpg";
    texture.ImagePath = u"/tmp/sample.skp/Texture/Brick.jpg";
    texture.ScaleS = 0.025f;
    texture.ScaleT = 0.025f;
    texture.Width = 512;
    texture.Height = 256;
    face.front->Textures.push_back(texture);
    return face;
  };
  scene.top.faces = {MakeDraftFace(4, &wood, nullptr), MakeDraftFace(4, &wood, nullptr),
                     textured(MakeDraftFace(3, &brick, &brick))};

  DraftGroup wall{Translation(48, 0, 0), {}};
  wall.node.name = u"Wall";
  wall.node.faces = {MakeDraftFace(4, &brick, nullptr), MakeDraftFace(5, nullptr, nullptr)};
  DraftGroup window{Translation(0, 0, 36), {}};
  window.node.name = u"Group0";
  window.node.faces = {MakeDraftFace(4, &glass, &glass)};
  // The assignment copies `window`, so it must be complete by now, as `wall` must be before the
  // next line. The offsets add up: the window ends at (48, 0, 36) in the top node's space.
  wall.node.groups = {window};
  scene.top.groups = {wall};

  DraftInstance skipped;
  skipped.skipped = true;
  DraftInstance chair;
  chair.transform = Translation(10, 20, 0);
  chair.node.name = u"SKPSUComponent_{1E2D3C4B-5A69-4788-97A6-B5C4D3E2F100}";
  chair.node.faces = {MakeDraftFace(3, &wood, nullptr)};
  DraftInstance bare;
  bare.has_transform = false;
  bare.node.name = u"SKPSUComponent_{0F1E2D3C-4B5A-4697-8899-AABBCCDDEEFF}";
  scene.top.instances = {skipped, chair, bare};
  // A literal that nothing derives from the tree above, so adding or removing nodes does not
  // update it.
  scene.node_count = 5;
  return scene;
}

std::vector<std::pair<std::string, DraftScene>> SeedScenes() {
  std::vector<std::pair<std::string, DraftScene>> seeds;
  seeds.emplace_back("empty.mod", Empty());
  DraftScene faces = Empty();
  const std::u16string wood = u"Wood";
  faces.top.faces = {MakeDraftFace(3, &wood, nullptr), MakeDraftFace(0, nullptr, &wood)};
  seeds.emplace_back("faces.mod", faces);
  DraftScene nested = Empty();
  DraftGroup group{Translation(1, 2, 3), {}};
  group.node.name = u"G";
  DraftInstance instance;
  instance.node.name = u"I";
  group.node.instances = {instance};
  // The same group goes in twice and its instance also stands at the top, so the node "I" occurs
  // three times and names repeat within one file.
  nested.top.groups = {group, group};
  nested.top.instances = {instance};
  seeds.emplace_back("nested.mod", nested);
  seeds.emplace_back("sample.mod", SampleScene());
  return seeds;
}

std::string DraftBytes(const DraftScene& scene) {
  // `dir` lives until the result has been read, then takes the file with it. A failed write gives
  // an empty string.
  TempDir dir;
  if (!testkit::WriteDraftSceneFile(dir.U16("draft.mod"), scene)) return {};
  return ReadFileBytes(dir.path() / "draft.mod");
}

}  // namespace tavrin::testing
