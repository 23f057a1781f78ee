// SPDX-License-Identifier: MIT
// Source layouts our own encoders never write, made with the codec libraries directly.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include "image/image.h"

namespace tavrin::image {
namespace {

// A JPEG of `components` (1, 3 or 4) channels, every pixel `value`, optionally progressive.
std::string MakeJpeg(int width, int height, J_COLOR_SPACE space, int components,
                     const std::vector<std::uint8_t>& value, bool progressive) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The error manager goes in before the create call, which already reports its failures through
  // it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as needed;
  // it belongs to this function, which copies it and then releases it with free.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first. They also reset the scan script,
  // so the progressive one has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<std::uint8_t> row;
  // One row serves the whole image; `value` must hold exactly `components` bytes for the row to
  // have the length libjpeg reads.
  for (int x = 0; x < width; ++x) row.insert(row.end(), value.begin(), value.end());
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Finishing flushes the last bytes and sets the final `out` and `size`, so neither is read
  // before this.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// The first wrong pixel ends the check, so a bad decode gives one message instead of hundreds. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectEveryPixel(const Image& image, std::vector<int> rgb, int tolerance) {
  ASSERT_EQ(image.channels, 3u);
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(image.pixels[i + c], rgb[c], tolerance) << i;
  }
}

TEST(ImageVariants, JpegGreyCmykAndProgressiveLoadAsRgb) {
  Image image;
  // Neither 17 nor 9 is a multiple of 8, so the blocks at the right and bottom edges are only
  // partly filled.
  std::string grey = MakeJpeg(17, 9, JCS_GRAYSCALE, 1, {90}, false);
  ASSERT_TRUE(DecodeImage(grey.data(), grey.size(), &image));
  ExpectEveryPixel(image, {90, 90, 90}, 2);

  // CMYK as Adobe stores it, inverted: full "ink" values of 255 mean none.
  std::string cmyk = MakeJpeg(16, 16, JCS_CMYK, 4, {255, 0, 255, 255}, false);
  ASSERT_TRUE(DecodeImage(cmyk.data(), cmyk.size(), &image));
  // With inverted values each colour is its ink times black over 255: 255 * 255 / 255 = 255 for
  // red and blue, 0 for green.
  ExpectEveryPixel(image, {255, 0, 255}, 3);

  std::string progressive = MakeJpeg(40, 24, JCS_RGB, 3, {10, 200, 120}, true);
  ASSERT_TRUE(DecodeImage(progressive.data(), progressive.size(), &image));
  EXPECT_EQ(image.width, 40u);
  ExpectEveryPixel(image, {10, 200, 120}, 3);
  // A reduced-scale decode still reaches the size asked for.
  DecodeOptions options;
  // 10 x 6 is exactly a quarter of 40 x 24. A scale of 1/8 would give 5 x 3, too small, so 2/8 is
  // the smallest that fits.
  options.min_width = 10;
  options.min_height = 6;
  // This sink keeps only the size announced in Begin and accepts every row unread.
  class Size final : public RowSink {
   public:
    bool Begin(std::uint32_t w, std::uint32_t h, std::uint32_t) override {
      width = w;
      height = h;
      return true;
    }
    bool Row(const std::uint8_t*) override { return true; }
    std::uint32_t width = 0, height = 0;
  } size;
  ASSERT_TRUE(DecodeRows(progressive.data(), progressive.size(), options, &size));
  EXPECT_EQ(size.width, 10u);  // 2/8 of 40
  EXPECT_EQ(size.height, 6u);
}

// `pixel` is one pixel as stored in the file: three bytes for 8-bit RGB, four for 16-bit grey with
// alpha, high byte first.
std::string WriteInterlacedPng(int width, int height, int color_type, int depth,
                               const std::vector<std::uint8_t>& pixel) {
  struct Out {
    static void Write(png_structp png, png_bytep data, png_size_t n) {
      static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
    }
    // The flush is empty rather than null, because for null libpng installs its own, which takes
    // the io pointer for a FILE.
    static void Flush(png_structp) {}
  };
  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, Out::Write, Out::Flush);
  png_set_IHDR(png, info, width, height, depth, color_type, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row;
  for (int x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  // Adam7 gives 7 passes. Every pass is handed all the rows, and libpng picks out the pixels that
  // belong to it.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

TEST(ImageVariants, InterlacedAndSixteenBitGreyAlphaPng) {
  Image image;
  // 13 x 11 does not fill whole 8 x 8 Adam7 tiles, so the passes end in incomplete ones at the
  // edges.
  const std::string rgb = WriteInterlacedPng(13, 11, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
  ASSERT_TRUE(DecodeImage(rgb.data(), rgb.size(), &image));
  EXPECT_EQ(image.height, 11u);
  ExpectEveryPixel(image, {1, 2, 3}, 0);

  // 16-bit grey with alpha, big-endian samples: grey 0x8080, alpha 0xFFFF.
  const std::string ga =
      WriteInterlacedPng(5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x80, 0x80, 0xFF, 0xFF});
  ASSERT_TRUE(DecodeImage(ga.data(), ga.size(), &image));
  ASSERT_EQ(image.channels, 4u);
  // 0x8080 is 0x80 * 257, so dropping the low byte and rescaling both give 0x80.
  EXPECT_EQ(image.pixels[0], 0x80);
  EXPECT_EQ(image.pixels[2], 0x80);
  EXPECT_EQ(image.pixels[3], 0xFF);
}

}  // namespace
}  // namespace tavrin::image
