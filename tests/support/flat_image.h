// SPDX-License-Identifier: MIT
// Encoded pictures for tests that need an image file of a given size: one grey shade, or a
// pattern that no encoder can shrink to nothing.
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

// A `width` x `height` RGB picture whose byte i is (i * step + row * row_step) mod 256.
inline std::string PatternImageBytes(std::uint32_t width, std::uint32_t height,
                                     image::Format format, std::size_t step, std::size_t row_step) {
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = static_cast<std::uint8_t>((i * step + i / (3 * width) * row_step) % 256);
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(picture, format, &bytes));
  return bytes;
}

}  // namespace tavrin::testing
