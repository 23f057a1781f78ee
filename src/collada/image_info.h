// SPDX-License-Identifier: MIT
// What the loader needs from a texture image: its pixel size and average colour.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::slapi::loader {

struct ImageHeader {
  std::uint32_t width = 0, height = 0;
  std::uint8_t average[3] = {128, 128, 128};
};

// False when the bytes are not an image the imaging layer reads. The average colour is
// left as it is (AverageOfImage fills it: a decode, worth doing on another thread).
bool ReadImageHeader(const std::string& bytes, ImageHeader* header);
// The average colour of the image into `header`; left as it is when it cannot be decoded.
void AverageOfImage(const std::string& bytes, ImageHeader* header);

}  // namespace tavrin::slapi::loader
