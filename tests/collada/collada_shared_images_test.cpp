// SPDX-License-Identifier: MIT
// One image file used by many materials is read once and held once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "collada/loader.h"
#include "platform/thread/parallel.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Appended piece by piece: GCC 12 warns falsely about chains of string additions.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text.append(parts), ...);
  return text;
}

// `materials` materials on one square each, every material with an image element of its
// own; image element i names the file `images[i % images.size()]`.
std::string ManyMaterialsDae(int materials, const std::vector<std::string>& images) {
  Dae dae;
  std::string scene = "<node name=\"SketchUp\">";
  for (int i = 0; i < materials; ++i) {
    const std::string n = std::to_string(i);
    const std::string g = Cat("g", n), m = Cat("m", n);
    dae.geometries +=
        Geometry(g, kSquare, 4,
                 Cat("<triangles material=\"M\" count=\"2\"><input semantic=\"VERTEX\" source=\"#",
                     g, "-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#", g,
                     "-uv\" offset=\"1\"/><p>0 0 1 1 2 2 0 0 2 2 3 3</p></triangles>"),
                 "0 0 1 0 1 1 0 1", 4);
    scene += InstanceGeometry(g, Bind("M", m));
    dae.materials += Material(m, Cat("Paint", n));
    dae.effects += Cat("<effect id=\"", m,
                       "-fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\">"
                       "<init_from>img",
                       n,
                       "</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D>"
                       "<source>surf</source></sampler2D></newparam><technique sid=\"COMMON\">"
                       "<lambert><diffuse><texture texture=\"samp\" texcoord=\"UVSET0\"/>"
                       "</diffuse></lambert></technique></profile_COMMON></effect>");
    dae.images += Cat("<image id=\"img", n, "\"><init_from>", images[i % images.size()],
                      "</init_from></image>");
  }
  scene += "</node>";
  dae.scene = scene;
  return dae.Text();
}

// A real 4 x 2 PNG followed by holes up to `bytes`.
void WriteSparsePng(const fs::path& path, std::uintmax_t bytes) {
  WriteFileBytes(path, TinyPng());
  fs::resize_file(path, bytes);
}

TEST(SharedImages, OneSparseImageOfManyMaterialsIsHeldOnce) {
  TempDir dir;
  // Sixteen copies of the 200 MB file would be 3.2 GB.
  WriteSparsePng(dir.path() / "sparse.png", std::uintmax_t{200} << 20);
  WriteFileBytes(dir.path() / "model.dae", ManyMaterialsDae(16, {"sparse.png"}));
  model::Model model;
  const auto result = collada::LoadModelFile(dir.U16("model.dae"), &model, platform::Cores());
  ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
  ASSERT_EQ(model.materials.size(), 16u);
  std::set<const char*> buffers;
  for (const auto& material : model.materials) {
    ASSERT_TRUE(material.texture.has_value()) << "left untextured";
    const auto& bytes = model.textures[material.texture->value].image_bytes;
    EXPECT_EQ(bytes.size(), std::size_t{200} << 20);
    buffers.insert(bytes.data());
  }
  EXPECT_EQ(buffers.size(), 1u);
}

}  // namespace
}  // namespace tavrin::testing
