// SPDX-License-Identifier: MIT
// Images come from the model's own folders only: a reference that leads anywhere else
// leaves the material untextured with a warning that names it, and the file is not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collada/loader.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

TEST(ImageTree, ImagesOutsideTheModelsFoldersAreRefused) {
  const struct {
    const char* what;
    const char* dae;       // where the model is, below the top folder
    const char* image_at;  // where the image is, below the top folder ("" for none)
    std::string init_from;
    bool textured;
    const char* warning = "outside the model's folders";
  } cases[] = {
      // Taken: the layouts exporters write.
      {"beside meshes", "meshes/model.dae", "materials/textures/wood.png",
       "../materials/textures/wood.png", true},
      {"moved beside models", "models/model.dae", "images/wood.png", "wood.png", true},
      {"own subfolder", "house/model.dae", "house/model/wood.png", "model/wood.png", true},
      // Refused: a private picture elsewhere, however it is named.
      {"climbing out", "house/model.dae", "private/passport.png", "../private/passport.png", false},
      // The search by name stays inside the model's folders: nothing of that name there.
      {"by name in the parent", "house/model.dae", "private/passport.png", "passport.png", false,
       "'passport.png' not found"},
      {"absolute", "house/model.dae", "private/passport.png", "ABSOLUTE", false},
      {"beside a folder not named so", "house/model.dae", "materials/passport.png",
       "../materials/passport.png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path image = dir.path() / c.image_at;
    fs::create_directories(image.parent_path());
    WriteFileBytes(image, TinyPng());
    const fs::path dae = dir.path() / c.dae;
    fs::create_directories(dae.parent_path());
    WriteFileBytes(dae,
                   TexturedSquareDae(c.init_from == "ABSOLUTE" ? image.string() : c.init_from));
    model::Model model;
    const auto result =
        collada::LoadModelFile(platform::PathFromNative(dae.string()), &model, platform::Cores());
    ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
    ASSERT_EQ(model.materials.size(), 1u);
    EXPECT_EQ(model.materials[0].texture.has_value(), c.textured);
    if (!c.textured) {
      ASSERT_EQ(model.warnings.size(), 1u);
      EXPECT_NE(model.warnings[0].find(c.warning), std::string::npos) << model.warnings[0];
    }
  }
}

TEST(ImageTree, ALinkLeadingOutIsRefused) {
  TempDir dir;
  fs::create_directories(dir.path() / "private");
  WriteFileBytes(dir.path() / "private" / "passport.png", TinyPng());
  fs::create_directories(dir.path() / "house");
  fs::create_symlink(dir.path() / "private" / "passport.png", dir.path() / "house" / "wood.png");
  WriteFileBytes(dir.path() / "house" / "model.dae", TexturedSquareDae("wood.png"));
  model::Model model;
  const auto result = collada::LoadModelFile(dir.U16("house/model.dae"), &model, platform::Cores());
  ASSERT_EQ(result.status, collada::LoadStatus::kOk) << result.message;
  EXPECT_FALSE(model.materials[0].texture.has_value());
}

}  // namespace
}  // namespace tavrin::testing
