// SPDX-License-Identifier: MIT
// A model saved under another name keeps the image paths of its first name: the conversion
// takes the one file of that name in the model's folder, says which, and counts it as the
// model's own, however the model's path is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/collada_snippets.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

TEST(MovedImages, TheConversionSaysWhichFileItTook) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "house" / "untitled");
  WriteFileBytes(dir.path() / "house" / "untitled" / "x.png", TinyPng());
  WriteFileBytes(dir.path() / "house" / "model.dae", TexturedSquareDae("../images/x.png"));
  const std::string env = "TAVRIN3D_SETTINGS=" + Quoted(dir.path() / "settings.ini");
  // A path relative to the working folder, as users type it.
  const ToolResult run = RunToolIn(dir, "convert -o out house/model.dae", env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Has(run.err,
                  "tavrin3d: house/model.dae: warning: material 'Wood': image "
                  "'../images/x.png' not found there; took 'untitled/x.png', the only file of "
                  "that name in the model's folders\n"))
      << run.err;
  EXPECT_TRUE(Has(run.out, "'../images/x.png' (material 'Wood'): 4x2 ")) << run.out;
  EXPECT_FALSE(Has(run.out, "taken from outside the model's folder")) << run.out;
  EXPECT_EQ(ReadFileBytes(dir.path() / "out" / "model.dae" / "Texture" / "x.png"), TinyPng());
}

}  // namespace
}  // namespace tavrin::testing
