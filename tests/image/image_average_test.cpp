// SPDX-License-Identifier: MIT
// The average colour of a texture image: every pixel of the full-size image counted once,
// weighted by its alpha, within one level. A JPEG's blocks cut by the right or bottom edge
// cover fewer pixels than whole blocks and count for only those.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "image/image.h"

namespace tavrin::image {
namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct AverageCase {
  const char* name;
  Format format;
  std::uint32_t width, height, channels;
  Rgba (*pixel)(std::uint32_t x, std::uint32_t y);
  double expected[3];  // worked out by hand from the pixels
  // How far the decoded image may lie from the painted one; 0: PNG's 0.5, JPEG's 3.
  double hand_tolerance = 0;
};
void PrintTo(const AverageCase& c, std::ostream* os) { *os << c.name; }

Image Paint(const AverageCase& c) {
  Image image;
  image.width = c.width;
  image.height = c.height;
  image.channels = c.channels;
  image.pixels.resize(std::size_t{c.width} * c.height * c.channels);
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < c.height; ++y) {
    for (std::uint32_t x = 0; x < c.width; ++x, p += c.channels) {
      const Rgba v = c.pixel(x, y);
      p[0] = v.r;
      p[1] = v.g;
      p[2] = v.b;
      if (c.channels == 4) p[3] = v.a;
    }
  }
  return image;
}

// The alpha-weighted mean of every pixel the full-size decode gives (JPEG is lossy: this
// is what the texture shows).
void DecodedMean(const std::string& bytes, double mean[3]) {
  Image image;
  ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &image));
  double sum[3] = {0, 0, 0}, plain[3] = {0, 0, 0}, weight = 0, count = 0;
  for (std::size_t i = 0; i < image.pixels.size(); i += image.channels) {
    const double a = image.channels == 4 ? image.pixels[i + 3] : 255;
    for (int c = 0; c < 3; ++c) {
      sum[c] += image.pixels[i + c] * a;
      plain[c] += image.pixels[i + c];
    }
    weight += a;
    ++count;
  }
  // A wholly transparent image: the plain mean.
  for (int c = 0; c < 3; ++c) mean[c] = weight > 0 ? sum[c] / weight : plain[c] / count;
}

class AverageColors : public ::testing::TestWithParam<AverageCase> {};

TEST_P(AverageColors, AreTheWholeImagesMean) {
  const AverageCase& c = GetParam();
  std::string bytes;
  ASSERT_TRUE(EncodeImage(Paint(c), c.format, &bytes));
  std::uint8_t rgb[3];
  ASSERT_TRUE(AverageColor(bytes.data(), bytes.size(), rgb));
  double decoded[3];
  DecodedMean(bytes, decoded);
  // PNG keeps the pixels: the hand value within rounding. JPEG moves them by a level or
  // two: the hand value roughly, the decoded image's mean within one level.
  const double hand_tolerance = c.hand_tolerance > 0       ? c.hand_tolerance
                                : c.format == Format::kPng ? 0.5
                                                           : 3;
  for (int ch = 0; ch < 3; ++ch) {
    EXPECT_NEAR(rgb[ch], c.expected[ch], hand_tolerance) << "channel " << ch;
    EXPECT_NEAR(rgb[ch], decoded[ch], 1.0) << "channel " << ch;
  }
}

// 36 x 16: four whole 8 x 8 blocks of dark grey per block row, then a last block column of
// 4 light pixels: (32 * 60 + 4 * 220) / 36 = 77.8 (counting the last block as a whole one
// gave (4 * 60 + 220) / 5 = 92).
Rgba EdgeColumn(std::uint32_t x, std::uint32_t) {
  return x < 32 ? Rgba{60, 60, 60, 255} : Rgba{220, 220, 220, 255};
}
// 16 x 19: rows 16..18 differ: (16 * 40 + 3 * 200) / 19 = 65.3, (16 * 90 + 3 * 180) / 19 =
// 104.2, (16 * 160 + 3 * 60) / 19 = 144.2.
Rgba EdgeRow(std::uint32_t, std::uint32_t y) {
  return y < 16 ? Rgba{40, 90, 160, 255} : Rgba{200, 180, 60, 255};
}
// 101 x 77: R = 2x, G = 3y: means 2 * 50 and 3 * 38.
Rgba Ramp(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(3 * y), 128, 255};
}
Rgba Solid(std::uint32_t, std::uint32_t) { return {100, 150, 200, 255}; }
// 10 x 3, two halves: (200 + 0) / 2, 100, (0 + 200) / 2.
Rgba Halves(std::uint32_t x, std::uint32_t) {
  return x < 5 ? Rgba{200, 100, 0, 255} : Rgba{0, 100, 200, 255};
}
// 4 x 4, an opaque red top half over a blue bottom half of alpha 85: red weighs 255, blue
// 85: R = 255 * 255 / 340 = 191.25, B = 255 * 85 / 340 = 63.75.
Rgba PartlyTransparent(std::uint32_t, std::uint32_t y) {
  return y < 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 85};
}
// 128 x 128 white with a black dot where x % 11 == 1 and y % 11 == 1: 12 * 12 dots,
// 255 * (16384 - 144) / 16384 = 252.76. The white lies at 255, so the decoder clamps the
// ringing round the dots: the pixels average 250.75, and the 1/8-scale blocks gave 253.
Rgba WhiteDots(std::uint32_t x, std::uint32_t y) {
  return x % 11 == 1 && y % 11 == 1 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}
// 128 x 128 pure red crossed by blue diagonals where (x + y) % 7 == 3: 2340 blue pixels
// (for x % 7 = 0..6 the rows y % 7 = 3, 2, 1, 0, 6, 5, 4 hold 18, 18, 19, 19, 18, 18, 18),
// R = 255 * 14044 / 16384 = 218.58, B = 255 * 2340 / 16384 = 36.42. Halved chroma smears
// red into blue and the decoder clamps the mix: the pixels average 213.8, 7.0, 36.4, and the
// 1/8-scale blocks gave 217, 0, 36. The painted green is far from the decoded one.
Rgba RedDiagonals(std::uint32_t x, std::uint32_t y) {
  return (x + y) % 7 == 3 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
}
// 40 x 40, small enough to be decoded whole: red with blue columns where x % 7 == 3 (six of
// 40): R = 255 * 34 / 40 = 216.75, B = 255 * 6 / 40 = 38.25; decoded 214.8, 5.0, 38.4 (the
// blocks gave 215, 0, 38).
Rgba RedColumns(std::uint32_t x, std::uint32_t) {
  return x % 7 == 3 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
}
// 8300 x 2, rows long enough that per-channel sums of 16-bit counters would wrap, and
// pixels past the last whole 16 of them: red for x < 8200, green after: R = 255 * 8200 / 8300 =
// 251.93, G = 255 * 100 / 8300 = 3.07, B = 128.
Rgba WideRedThenGreen(std::uint32_t x, std::uint32_t) {
  return x < 8200 ? Rgba{255, 0, 128, 255} : Rgba{0, 255, 128, 255};
}
// Wholly transparent: the plain mean of the colours, (10 + 30) / 2, (20 + 60) / 2, 90.
Rgba Invisible(std::uint32_t x, std::uint32_t) {
  return x % 2 == 0 ? Rgba{10, 20, 90, 0} : Rgba{30, 60, 90, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Images, AverageColors,
    ::testing::Values(
        AverageCase{"jpeg_edge_column", Format::kJpeg, 36, 16, 3, EdgeColumn, {77.8, 77.8, 77.8}},
        AverageCase{"jpeg_edge_row", Format::kJpeg, 16, 19, 3, EdgeRow, {65.3, 104.2, 144.2}},
        AverageCase{"jpeg_odd_ramp", Format::kJpeg, 101, 77, 3, Ramp, {100, 114, 128}},
        AverageCase{"jpeg_odd_solid", Format::kJpeg, 37, 21, 3, Solid, {100, 150, 200}},
        AverageCase{
            "jpeg_white_dots", Format::kJpeg, 128, 128, 3, WhiteDots, {252.76, 252.76, 252.76}},
        AverageCase{
            "jpeg_red_diagonals", Format::kJpeg, 128, 128, 3, RedDiagonals, {218.58, 0, 36.42}, 8},
        AverageCase{
            "jpeg_small_red_columns", Format::kJpeg, 40, 40, 3, RedColumns, {216.75, 0, 38.25}, 8},
        AverageCase{"png_halves", Format::kPng, 10, 3, 3, Halves, {100, 100, 100}},
        AverageCase{
            "png_partly_transparent", Format::kPng, 4, 4, 4, PartlyTransparent, {191.25, 0, 63.75}},
        AverageCase{"png_invisible", Format::kPng, 6, 2, 4, Invisible, {20, 40, 90}},
        AverageCase{
            "png_wide_rows", Format::kPng, 8300, 2, 3, WideRedThenGreen, {251.93, 3.07, 128}},
        AverageCase{"bmp_edge_column", Format::kBmp, 36, 16, 3, EdgeColumn, {77.8, 77.8, 77.8}}),
    [](const ::testing::TestParamInfo<AverageCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace tavrin::image
