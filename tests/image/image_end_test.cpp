// SPDX-License-Identifier: MIT
// Image data that ends before its format's end: a PNG without its last chunk, a JPEG
// without its end marker. Bytes after the end, and other formats, are not a cut.
#include <gtest/gtest.h>

#include <string>

#include "image/image_end.h"
#include "tests/support/flat_image.h"

namespace tavrin::testing {
namespace {

constexpr char kPngCut[] = "the PNG data ends early: its last chunk (IEND) is missing";
constexpr char kJpegCut[] = "the JPEG data ends early: its end marker (EOI) is missing";

TEST(ImageEnd, TellsCutDataFromWholeData) {
  const std::string png = PatternImageBytes(40, 30, image::Format::kPng, 7, 13);
  const std::string jpeg = PatternImageBytes(40, 30, image::Format::kJpeg, 7, 13);
  const std::string gif = PatternImageBytes(40, 30, image::Format::kGif, 7, 13);
  // A PNG ends with the 12 bytes of its IEND chunk, a JPEG with FF D9.
  ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
  ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
  // The start marker and the first segment, whose length follows its marker.
  const std::size_t first_segment =
      4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
  const struct {
    const char* what;
    std::string bytes;
    const char* found;
  } cases[] = {
      {"whole PNG", png, ""},
      {"PNG and bytes after it", png + "trailer", ""},
      {"PNG without IEND", png.substr(0, png.size() - 12), kPngCut},
      {"PNG with half its IEND", png.substr(0, png.size() - 6), kPngCut},
      {"PNG cut in its data", png.substr(0, png.size() / 2), kPngCut},
      {"PNG of its signature only", png.substr(0, 8), kPngCut},
      {"whole JPEG", jpeg, ""},
      {"JPEG and bytes after it", jpeg + std::string(100, '\0'), ""},
      {"JPEG without its end marker", jpeg.substr(0, jpeg.size() - 2), kJpegCut},
      {"JPEG cut in its scan", jpeg.substr(0, jpeg.size() * 3 / 4), kJpegCut},
      {"JPEG cut in its header", jpeg.substr(0, 40), kJpegCut},
      {"JPEG whose header is no marker", jpeg.substr(0, first_segment) + std::string(100, 'x'), ""},
      {"cut GIF (not checked)", gif.substr(0, gif.size() / 2), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(image::WhereImageEndsEarly(c.bytes), c.found) << c.what;
}

}  // namespace
}  // namespace tavrin::testing
