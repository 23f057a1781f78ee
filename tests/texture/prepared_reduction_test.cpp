// SPDX-License-Identifier: MIT
// A reduction prepared from an image's bytes before its file is named, finished for the
// file later: the same result, reason and bytes as the reduction of the bytes in one go,
// and the same average colour as the image's own decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "texture/reduce.h"

namespace tavrin::texture {
namespace {

TexturePerfectParam Param(int mode, int max_piex, double scale = 0.5) {
  TexturePerfectParam p;
  p.Mode = mode;
  p.MaxPiex = max_piex;
  p.Scale = scale;
  return p;
}

// Colours that change across the picture, with alpha where the format keeps it.
std::string Picture(image::Format format, std::uint32_t w, std::uint32_t h) {
  image::Image image;
  image.width = w;
  image.height = h;
  image.channels = format == image::Format::kPng ? 4 : 3;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto v = static_cast<std::uint8_t>((x * 5 + y * 3) % 256);
      image.pixels.insert(image.pixels.end(), {v, static_cast<std::uint8_t>(y), 200});
      if (image.channels == 4) image.pixels.push_back(static_cast<std::uint8_t>(x % 256));
    }
  }
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(image, format, &bytes));
  return bytes;
}

struct PreparedCase {
  const char* name;
  image::Format format;
  std::uint32_t width, height;
  TexturePerfectParam param;
  const char16_t* path;
  bool cut = false;  // the file's second half is missing
};
void PrintTo(const PreparedCase& c, std::ostream* os) { *os << c.name; }

class PreparedReductions : public ::testing::TestWithParam<PreparedCase> {};

TEST_P(PreparedReductions, LeaveWhatTheReductionOfTheBytesLeaves) {
  const PreparedCase& c = GetParam();
  std::string bytes = Picture(c.format, c.width, c.height);
  if (c.cut) bytes.resize(bytes.size() / 2);
  std::string want, want_reason;
  const bool want_ok = ReduceTextureBytes(bytes, c.path, c.param, &want, &want_reason);
  std::uint8_t want_rgb[3] = {0, 0, 0};
  const bool want_colour = image::AverageColor(bytes.data(), bytes.size(), want_rgb);

  PreparedReduction prepared;
  std::uint8_t rgb[3] = {0, 0, 0};
  EXPECT_EQ(PrepareReduction(bytes, c.param, &prepared, rgb), want_colour);
  std::string got, got_reason;
  EXPECT_EQ(ReduceTextureBytes(prepared, c.path, &got, &got_reason), want_ok);
  EXPECT_EQ(got_reason, want_reason);
  EXPECT_TRUE(got == want) << got.size() << " bytes instead of " << want.size();
  EXPECT_EQ(std::vector<int>(rgb, rgb + 3), std::vector<int>(want_rgb, want_rgb + 3));
}

using image::Format;
INSTANTIATE_TEST_SUITE_P(
    Images, PreparedReductions,
    ::testing::Values(
        // 300 x 200 with MaxPiex 128: 150 x 100, then 75 x 50.
        PreparedCase{"PngPixelCopy", Format::kPng, 300, 200, Param(1, 128), u"t.png"},
        PreparedCase{"PngHalftone", Format::kPng, 300, 200, Param(2, 128), u"t.png"},
        PreparedCase{"PngThumbnail", Format::kPng, 300, 200, Param(3, 128), u"t.png"},
        PreparedCase{"PngBicubic", Format::kPng, 300, 200, Param(4, 128), u"t.png"},
        // 640 x 480 with MaxPiex 128: 80 x 60, decoded at 1/8 (mode 3) or 2/8 (mode 4).
        PreparedCase{"JpegPixelCopy", Format::kJpeg, 640, 480, Param(1, 128), u"t.jpg"},
        PreparedCase{"JpegHalftone", Format::kJpeg, 640, 480, Param(2, 128), u"t.jpg"},
        PreparedCase{"JpegThumbnail", Format::kJpeg, 640, 480, Param(3, 128), u"t.jpg"},
        PreparedCase{"JpegBicubic", Format::kJpeg, 640, 480, Param(4, 128), u"t.jpg"},
        // A name without an encoder fails modes 1 and 2 only; mode 3 writes JPEG.
        PreparedCase{"NoEncoderPixelCopy", Format::kPng, 300, 200, Param(1, 128), u"t.xyz"},
        PreparedCase{"NoEncoderThumbnail", Format::kPng, 300, 200, Param(3, 128), u"t.xyz"},
        PreparedCase{"SmallEnough", Format::kPng, 300, 200, Param(4, 1024), u"t.png"},
        PreparedCase{"NoMode", Format::kPng, 300, 200, Param(0, 128), u"t.png"},
        PreparedCase{"ScaleRefused", Format::kPng, 300, 200, Param(4, 128, 1.5), u"t.png"},
        PreparedCase{"MaxPiexRefused", Format::kPng, 300, 200, Param(4, 0), u"t.png"},
        // Scale 0.001 takes 300 to 0 at once.
        PreparedCase{"FirstPassReachesZero", Format::kPng, 300, 200, Param(4, 128, 0.001),
                     u"t.png"},
        PreparedCase{"CutPng", Format::kPng, 300, 200, Param(4, 128), u"t.png", true},
        PreparedCase{"CutJpeg", Format::kJpeg, 640, 480, Param(3, 128), u"t.jpg", true}),
    [](const ::testing::TestParamInfo<PreparedCase>& p) { return std::string(p.param.name); });

TEST(ReductionServesAverage, OnlyWhereTheReductionsDecodeIsTheColours) {
  const std::string png = Picture(Format::kPng, 300, 200);
  const std::string jpeg = Picture(Format::kJpeg, 640, 480);
  EXPECT_TRUE(ReductionServesAverage(png, Param(4, 128)));
  EXPECT_TRUE(ReductionServesAverage(png, Param(1, 128)));
  EXPECT_FALSE(ReductionServesAverage(png, Param(4, 1024)));  // no reduction, no decode
  EXPECT_FALSE(ReductionServesAverage(png, Param(0, 128)));
  EXPECT_TRUE(ReductionServesAverage(jpeg, Param(3, 128)));   // 1/8, the colour's scale
  EXPECT_FALSE(ReductionServesAverage(jpeg, Param(4, 128)));  // 2/8
  EXPECT_FALSE(ReductionServesAverage(jpeg, Param(1, 128)));  // whole
}

}  // namespace
}  // namespace tavrin::texture
