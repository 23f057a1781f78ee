// SPDX-License-Identifier: MIT
// The nearest-pixel and area filters carry an alpha channel through as they carry colour;
// bicubic takes colour only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/resample.h"

namespace tavrin::image {
namespace {

// A 4 x 2 RGBA image, row by row.
const std::vector<std::uint8_t> kRows[2] = {
    {0, 0, 0, 0, 4, 8, 12, 16, 10, 10, 10, 100, 20, 30, 40, 200},
    {8, 8, 8, 8, 0, 0, 0, 0, 30, 30, 30, 60, 40, 50, 60, 40}};

Image Feed(ReducingSink& sink) {
  if (!sink.Begin(4, 2, 4)) return {};
  for (const auto& row : kRows)
    if (!sink.Row(row.data())) return {};
  return sink.TakeResult();
}

TEST(ResampleAlpha, RgbaStaysRgba) {
  const struct {
    const char* name;
    std::unique_ptr<ReducingSink> sink;
    std::vector<std::uint8_t> expected;  // 2 x 1, worked out by hand
  } cases[] = {
      // Each destination pixel the mean of the 2 x 2 block under it, alpha alike.
      {"area", MakeAreaSink(4, 2, 2, 1), {3, 4, 5, 6, 25, 30, 35, 100}},
      // Columns 1 and 3 of row 1.
      {"nearest", MakePixelCopySink(4, 2, {1, 3}, {1}), {0, 0, 0, 0, 40, 50, 60, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = Feed(*c.sink);
    EXPECT_EQ(out.width, 2u);
    EXPECT_EQ(out.height, 1u);
    EXPECT_EQ(out.channels, 4u);
    EXPECT_EQ(out.pixels, c.expected);
  }
  EXPECT_FALSE(MakeBicubicSink(4, 2, 2, 1)->Begin(4, 2, 4));
}

}  // namespace
}  // namespace tavrin::image
