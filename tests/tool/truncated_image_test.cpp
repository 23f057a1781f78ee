// SPDX-License-Identifier: MIT
// Images whose data ends early: a conversion copies them as they are and warns, `optimize`
// warns before it reduces one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/flat_image.h"
#include "tests/support/output_fixture.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {
namespace {

// Cuts the end off generated PNG and JPEG data, runs the tool on it and looks for the exact
// warning in the error stream. The conversion must still succeed and leave the cut bytes unchanged
// in the output's texture folder. The optimize test puts a whole image beside the cut one in a
// single run, so a warning given for both would show.
TEST(TruncatedImage, ConvertCopiesItAsItIsAndWarns) {
  TempDir dir;
  const fs::path model = dir.path() / "in" / "house.dae";
  WriteModel(model, 2, "Alpha", "a.png", 10);
  const std::string png = PatternImageBytes(40, 30, image::Format::kPng, 7, 13);
  // An IEND chunk carries no data: 4 bytes of length, 4 of type and 4 of checksum make the 12.
  const std::string cut = png.substr(0, png.size() - 12);  // without its IEND chunk
  WriteFileBytes(model.parent_path() / "a.png", cut);
  const ToolResult run = RunToolIn(dir, "convert " + Quoted(model) + " -o out");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path copied = dir.path() / "out" / "house.dae" / "Texture" / "a.png";
  EXPECT_TRUE(Has(run.err, "warning: the texture image " + copied.string() +
                               ": the PNG data ends early: its last chunk (IEND) is missing; "
                               "copied as it is"))
      << run.err;
  EXPECT_EQ(ReadFileBytes(copied), cut);
}

TEST(TruncatedImage, OptimizeWarnsOnlyOnACutImage) {
  TempDir dir;
  const std::string jpeg = PatternImageBytes(1500, 1000, image::Format::kJpeg, 7, 13);
  WriteFileBytes(dir.path() / "whole.jpg", jpeg);
  WriteFileBytes(dir.path() / "cut.jpg", jpeg.substr(0, jpeg.size() * 3 / 4));
  const ToolResult run = RunToolIn(dir, "optimize --mode 1 whole.jpg cut.jpg");
  // The name appears as typed on the command line, and the closing newline pins the end of the
  // message.
  EXPECT_TRUE(Has(run.err,
                  "tavrin3d: cut.jpg: warning: the JPEG data ends early: "
                  "its end marker (EOI) is missing\n"))
      << run.err;
  EXPECT_FALSE(Has(run.err, "whole.jpg: warning")) << run.err;
}

}  // namespace
}  // namespace tavrin::testing
