// SPDX-License-Identifier: MIT
// A picture of one grey shade, encoded, for tests that need an image file of a given size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "image/image.h"

namespace tavrin::testing {

// A `width` x `height` RGB picture of grey `shade`, encoded as `format`.
inline std::string FlatImageBytes(std::uint32_t width, std::uint32_t height, image::Format format,
                                  std::uint8_t shade) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(std::size_t{width} * height * 3, shade);
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(picture, format, &bytes));
  return bytes;
}

}  // namespace tavrin::testing
