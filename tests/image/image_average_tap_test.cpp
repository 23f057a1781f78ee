// SPDX-License-Identifier: MIT
// The average colour watched from a decode made for another sink: the same value as
// AverageColor's own decodes, whatever scale that decode ran at, with the other sink
// getting the rows it asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/average.h"
#include "image/image.h"

namespace tavrin::image {
namespace {

// A picture with alpha whose colours change across it; `saturated` paints it near white,
// where a JPEG decoder's clamping moves the 1/8-scale average.
std::string Picture(Format format, std::uint32_t w, std::uint32_t h, bool saturated) {
  Image image;
  image.width = w;
  image.height = h;
  image.channels = format == Format::kPng ? 4 : 3;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto v =
          static_cast<std::uint8_t>(saturated ? 250 + (x * 7 + y) % 6 : (x * 3 + y) % 256);
      image.pixels.insert(image.pixels.end(), {v, static_cast<std::uint8_t>(255 - v), 90});
      if (image.channels == 4) image.pixels.push_back(static_cast<std::uint8_t>(x * 255 / w));
    }
  }
  std::string bytes;
  EXPECT_TRUE(EncodeImage(image, format, &bytes));
  return bytes;
}

// Counts what reaches it.
class Counting final : public RowSink {
 public:
  bool Begin(std::uint32_t w, std::uint32_t h, std::uint32_t c) override {
    width = w;
    height = h;
    channels = c;
    return true;
  }
  bool Row(const std::uint8_t*) override { return ++rows <= height; }
  std::uint32_t width = 0, height = 0, channels = 0, rows = 0;
};

struct TapCase {
  const char* name;
  Format format;
  std::uint32_t width, height;
  bool saturated;
  std::uint32_t min_width, min_height;  // the other sink's decode
  bool drop_alpha;
  bool serves;                  // by hand: JPEG's n/8 is the smallest reaching the minimum
  std::uint32_t rows_width;     // what the other sink receives
  std::uint32_t rows_channels;  // 4 only for the PNG that keeps alpha
};
void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class AverageTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(AverageTaps, GiveAverageColorsValueAndTheRowsAskedFor) {
  const TapCase& c = GetParam();
  const std::string bytes = Picture(c.format, c.width, c.height, c.saturated);
  std::uint8_t expected[3];
  ASSERT_TRUE(AverageColor(bytes.data(), bytes.size(), expected));

  AverageTap tap(bytes.data(), bytes.size());
  DecodeOptions options;
  options.min_width = c.min_width;
  options.min_height = c.min_height;
  options.drop_alpha = c.drop_alpha;
  EXPECT_EQ(tap.Serves(options), c.serves);
  Counting other;
  ASSERT_TRUE(DecodeRows(bytes.data(), bytes.size(), options, tap.Watch(&other, &options)));
  EXPECT_EQ(other.width, c.rows_width);
  EXPECT_EQ(other.channels, c.rows_channels);
  EXPECT_EQ(other.rows, other.height);
  std::uint8_t rgb[3];
  ASSERT_TRUE(tap.Result(rgb));
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(expected, expected + 3));
}

INSTANTIATE_TEST_SUITE_P(
    Decodes, AverageTaps,
    ::testing::Values(
        // PNG decodes whole whatever it is asked: always the average's rows.
        TapCase{"PngDroppingAlpha", Format::kPng, 300, 200, false, 40, 30, true, true, 300, 3},
        TapCase{"PngKeepingAlpha", Format::kPng, 300, 200, false, 0, 0, false, true, 300, 4},
        // 640 x 480: 1/8 is 80 x 60, 2/8 is 160 x 120.
        TapCase{"JpegAtOneEighth", Format::kJpeg, 640, 480, false, 80, 60, true, true, 80, 3},
        TapCase{"JpegAtTwoEighths", Format::kJpeg, 640, 480, false, 81, 60, true, false, 160, 3},
        TapCase{"JpegWhole", Format::kJpeg, 640, 480, false, 0, 0, true, false, 640, 3},
        // Near white, the 1/8-scale average is set aside for the full decode's.
        TapCase{"SaturatedJpegAtOneEighth", Format::kJpeg, 640, 480, true, 80, 60, true, true, 80,
                3},
        // 48 x 48 is small: its average is the full decode's.
        TapCase{"SmallJpegWhole", Format::kJpeg, 48, 48, false, 0, 0, true, true, 48, 3},
        TapCase{"SmallJpegAtOneEighth", Format::kJpeg, 48, 48, false, 6, 6, true, false, 6, 3}),
    [](const ::testing::TestParamInfo<TapCase>& p) { return std::string(p.param.name); });

TEST(AverageTap, ADecodeStoppedEarlyStillGivesTheColour) {
  const std::string bytes = Picture(Format::kPng, 64, 64, false);
  std::uint8_t expected[3], rgb[3];
  ASSERT_TRUE(AverageColor(bytes.data(), bytes.size(), expected));
  class StopsAtOnce final : public RowSink {
    bool Begin(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
    bool Row(const std::uint8_t*) override { return false; }
  } stops;
  AverageTap tap(bytes.data(), bytes.size());
  DecodeOptions options;
  EXPECT_FALSE(DecodeRows(bytes.data(), bytes.size(), options, tap.Watch(&stops, &options)));
  ASSERT_TRUE(tap.Result(rgb));
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(expected, expected + 3));
}

TEST(ColorWorkScope, NestsAndEndsWithItsScope) {
  class Grey final : public ColorWork {
    bool Average(const std::string&, std::uint8_t rgb[3]) override {
      rgb[0] = rgb[1] = rgb[2] = 1;
      return true;
    }
  };
  const auto outer = std::make_shared<Grey>(), inner = std::make_shared<Grey>();
  EXPECT_EQ(ColorWorkInScope(), nullptr);
  {
    const ColorWorkScope a(outer);
    {
      const ColorWorkScope b(inner);
      EXPECT_EQ(ColorWorkInScope(), inner);
    }
    EXPECT_EQ(ColorWorkInScope(), outer);
  }
  EXPECT_EQ(ColorWorkInScope(), nullptr);
}

}  // namespace
}  // namespace tavrin::image
