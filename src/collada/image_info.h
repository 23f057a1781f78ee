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

// False when the bytes are not an image the imaging layer reads.
bool ReadImageHeader(const std::string& bytes, ImageHeader* header);

}  // namespace tavrin::slapi::loader
