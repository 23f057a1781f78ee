// SPDX-License-Identifier: MIT
#include <png.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "image/image.h"
#include "tests/support/temp_dir.h"

namespace tavrin::image {
namespace {

// Red runs from 0 to 255 across the width and green down the height, blue stays at 128. Both sides
// must be at least 2, because the scaling divides by w - 1 and h - 1.
Image Gradient(std::uint32_t w, std::uint32_t h, std::uint32_t channels) {
  Image image;
  image.width = w;
  image.height = h;
  image.channels = channels;
  image.pixels.resize(std::size_t{w} * h * channels);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &image.pixels[(std::size_t{y} * w + x) * channels];
      p[0] = static_cast<std::uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (h - 1));
      p[2] = 128;
      // Alpha alternates like a chessboard. Pixel (0, 0) gets 64, so a codec that fills alpha with
      // 255 is caught by looking at the first pixel alone.
      if (channels == 4) p[3] = static_cast<std::uint8_t>((x + y) % 2 ? 255 : 64);
    }
  }
  return image;
}

// The largest difference in any colour channel, alpha left out. Each image is stepped by its own
// channel count, so a four-channel source can be held against a three-channel decode. Sizes are
// not compared here: b must have at least as many pixels as a.
int MaxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (std::uint32_t i = 0; i < a.width * a.height; ++i) {
    for (int c = 0; c < 3; ++c) {
      worst =
          std::max(worst, std::abs(a.pixels[i * a.channels + c] - b.pixels[i * b.channels + c]));
    }
  }
  return worst;
}

struct FormatCase {
  Format format;
  const char* name;
  // Largest difference allowed per colour channel; 0 demands exact pixels.
  int tolerance;  // JPEG and GIF are lossy
  // When false, a four-channel source must come back with three channels.
  bool keeps_alpha;
};
// ctest names show the case's name, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// The odd width matters: 37 pixels of 3 bytes make 111, so a BMP row needs a padding byte to reach
// a multiple of four, and neither side fills whole 8 x 8 JPEG blocks.
TEST_P(FormatTest, RoundTripsThroughEncodeAndDecode) {
  const FormatCase& c = GetParam();
  for (std::uint32_t channels : {3u, 4u}) {
    const Image source = Gradient(37, 21, channels);
    std::string bytes;
    ASSERT_TRUE(EncodeImage(source, c.format, &bytes));
    EXPECT_EQ(SniffFormat(bytes.data(), bytes.size()), c.format);
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(bytes.data(), bytes.size(), &info));
    EXPECT_EQ(info.format, c.format);
    EXPECT_EQ(info.width, 37u);
    EXPECT_EQ(info.height, 21u);
    Image decoded;
    ASSERT_TRUE(DecodeImage(bytes.data(), bytes.size(), &decoded));
    // The size checks have to stop the test, since MaxDifference indexes the decoded pixels by the
    // source's size.
    ASSERT_EQ(decoded.width, 37u);
    ASSERT_EQ(decoded.height, 21u);
    EXPECT_EQ(decoded.channels, channels == 4 && c.keeps_alpha ? 4u : 3u);
    // Where alpha is lost, the colours must still be the source's own, not blended: blue 128 at
    // alpha 64 over black would become 32, off by 96 and beyond even the widest tolerance of 48.
    EXPECT_LE(MaxDifference(source, decoded), c.tolerance);
    if (decoded.channels == 4) {
      EXPECT_EQ(decoded.pixels[3], source.pixels[3]);
    }
  }
}

TEST_P(FormatTest, DamagedInputFailsOrDecodesWithoutCrashing) {
  const Image source = Gradient(40, 30, 3);
  std::string bytes;
  ASSERT_TRUE(EncodeImage(source, GetParam().format, &bytes));
  // Every cut, copied to a buffer of exactly that size so that an overread shows.
  for (std::size_t n = 0; n < bytes.size(); n += 1 + n / 16) {
    // n grows by 1 up to 16, then by 2 to 18, and by larger steps later, so the short cuts inside
    // a header are tried one by one, the empty input included.
    std::string cut = bytes.substr(0, n);
    Image image;
    ImageInfo info;
    // A cut file may decode or fail, but a decode that succeeds must keep the full width.
    if (DecodeImage(cut.data(), cut.size(), &image)) {
      EXPECT_EQ(image.width, 40u);
    }
    ReadImageInfo(cut.data(), cut.size(), &info);
  }
  // Flipped bytes past the header.
  for (std::size_t i = 8; i < bytes.size(); i += 7) {
    std::string damaged = bytes;
    // The XOR flips four bits, so the byte is sure to change. The decode's result is ignored,
    // because damaged pixel data can still form a valid image.
    damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    Image image;
    DecodeImage(damaged.data(), damaged.size(), &image);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FormatTest,
                         ::testing::Values(FormatCase{Format::kBmp, "bmp", 0, true},
                                           FormatCase{Format::kJpeg, "jpeg", 24, false},
                                           FormatCase{Format::kPng, "png", 0, true},
                                           FormatCase{Format::kGif, "gif", 48, false},
                                           FormatCase{Format::kTiff, "tiff", 2, true}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ImageFormat, ExtensionsChooseTheEncoderWithoutRegardToCase) {
  // The last four rows are the refusals: an unlisted extension, a name without a dot, a dot that
  // belongs to the folder, and an image extension that is not the last one.
  const std::pair<const char16_t*, Format> cases[] = {
      {u"a.bmp", Format::kBmp},         {u"a.DIB", Format::kBmp},
      {u"a.jpg", Format::kJpeg},        {u"a.JPEG", Format::kJpeg},
      {u"a.Jpe", Format::kJpeg},        {u"a.jfif", Format::kJpeg},
      {u"a.PNG", Format::kPng},         {u"a.gif", Format::kGif},
      {u"a.tif", Format::kTiff},        {u"a.TIFF", Format::kTiff},
      {u"a.webp", Format::kUnknown},    {u"png", Format::kUnknown},
      {u"dir.png/a", Format::kUnknown}, {u"a.png.txt", Format::kUnknown},
  };
  for (const auto& [path, format] : cases)
    EXPECT_EQ(FormatFromExtension(path), format) << static_cast<int>(format);
}

// A PNG written by libpng itself in one of its own layouts.
std::string WritePng(std::uint32_t format, const void* pixels, const void* colormap, int colors) {
  // libpng requires the structure to be zeroed and its version set before use. The fixed 8 x 4
  // size means callers must pass 32 pixels.
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = 8;
  png.height = 4;
  png.format = format;
  png.colormap_entries = static_cast<png_uint_32>(colors);
  // Capacity of the buffer going in, bytes written coming out; the string is then trimmed to it.
  png_alloc_size_t size = 1 << 16;
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, pixels, 0, colormap));
  out.resize(size);
  return out;
}

TEST(ImageDecode, PaletteGreyAndSixteenBitSourcesLoadAsEightBitRgb) {
  std::uint8_t grey[32];
  for (int i = 0; i < 32; ++i) grey[i] = static_cast<std::uint8_t>(i * 8);
  std::uint16_t wide[32 * 3];
  // Full white stays 255 whatever the conversion from linear light does to the values between.
  for (int i = 0; i < 32 * 3; ++i) wide[i] = 0xFFFF;
  std::uint8_t index[32];
  for (int i = 0; i < 32; ++i) index[i] = static_cast<std::uint8_t>(i % 2);
  const std::uint8_t palette[] = {10, 20, 30, 200, 100, 50};
  const std::string files[] = {
      WritePng(PNG_FORMAT_GRAY, grey, nullptr, 0),
      WritePng(PNG_FORMAT_LINEAR_RGB, wide, nullptr, 0),
      WritePng(PNG_FORMAT_RGB_COLORMAP, index, palette, 2),
  };
  Image image;
  ASSERT_TRUE(DecodeImage(files[0].data(), files[0].size(), &image));
  EXPECT_EQ(image.channels, 3u);
  // Pixel 5 was written as grey 5 * 8 = 40, and must be repeated in red and blue.
  EXPECT_EQ(image.pixels[3 * 5], 40);
  EXPECT_EQ(image.pixels[3 * 5 + 2], 40);
  ASSERT_TRUE(DecodeImage(files[1].data(), files[1].size(), &image));
  EXPECT_EQ(image.channels, 3u);
  EXPECT_EQ(image.pixels[0], 255);
  ASSERT_TRUE(DecodeImage(files[2].data(), files[2].size(), &image));
  EXPECT_EQ(image.channels, 3u);
  // Pixel 1 has index 1, the second palette entry: 200, 100, 50.
  EXPECT_EQ(image.pixels[3], 200);
  EXPECT_EQ(image.pixels[5], 50);
}

TEST(ImageDecode, HeadersPromisingTooManyPixelsAreRefused) {
  std::string bytes;
  ASSERT_TRUE(EncodeImage(Gradient(4, 4, 3), Format::kPng, &bytes));
  // IHDR's width and height: 65536 x 65536.
  const char huge[8] = {0, 1, 0, 0, 0, 1, 0, 0};
  // Offset 16 skips the 8-byte signature and the chunk's length and type. The product is 2^32
  // pixels, which would wrap to 0 in 32-bit arithmetic.
  bytes.replace(16, 8, huge, 8);
  ImageInfo info;
  Image image;
  EXPECT_FALSE(ReadImageInfo(bytes.data(), bytes.size(), &info));
  EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size(), &image));
  EXPECT_TRUE(image.pixels.empty());
}

TEST(ImageDecode, AverageColorWeighsByAlpha) {
  Image image = Gradient(16, 16, 4);
  // Half the pixels are opaque, the rest transparent black. Weighted by alpha, red is 200; a plain
  // mean would give 100.
  for (std::size_t i = 0; i < 16 * 16; ++i) {
    std::uint8_t* p = &image.pixels[i * 4];
    const bool opaque = i % 2 == 0;
    p[0] = opaque ? 200 : 0;
    p[1] = opaque ? 100 : 0;
    p[2] = opaque ? 50 : 0;
    p[3] = opaque ? 255 : 0;
  }
  std::string png;
  ASSERT_TRUE(EncodeImage(image, Format::kPng, &png));
  std::uint8_t rgb[3];
  ASSERT_TRUE(AverageColor(png.data(), png.size(), rgb));
  EXPECT_EQ(rgb[0], 200);
  EXPECT_EQ(rgb[1], 100);
  EXPECT_EQ(rgb[2], 50);

  std::string jpeg;
  ASSERT_TRUE(EncodeImage(Gradient(64, 64, 3), Format::kJpeg, &jpeg));
  ASSERT_TRUE(AverageColor(jpeg.data(), jpeg.size(), rgb));
  // Each channel averages about 128: two are even ramps from 0 to 255, the third is constant. The
  // margin of 4 leaves room for JPEG loss.
  EXPECT_NEAR(rgb[0], 128, 4);
  EXPECT_NEAR(rgb[1], 128, 4);
  EXPECT_NEAR(rgb[2], 128, 4);
  EXPECT_FALSE(AverageColor("not an image", 12, rgb));
}

TEST(ImageFile, LoadsFilesAndReadsTheirHeaders) {
  testing::TempDir dir;
  std::string bytes;
  ASSERT_TRUE(EncodeImage(Gradient(33, 17, 3), Format::kTiff, &bytes));
  // The .dat name says nothing about the format, so it has to be found from the bytes.
  testing::WriteFileBytes(dir.path() / "a.dat", bytes);
  ImageInfo info;
  ASSERT_TRUE(ReadImageFileInfo(dir.U16("a.dat"), &info));
  EXPECT_EQ(info.format, Format::kTiff);
  EXPECT_EQ(info.width, 33u);
  Image image;
  ASSERT_TRUE(LoadImageFile(dir.U16("a.dat"), &image));
  EXPECT_EQ(image.height, 17u);
  EXPECT_FALSE(LoadImageFile(dir.U16("none.png"), &image));
}

}  // namespace
}  // namespace tavrin::image
