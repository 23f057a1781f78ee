// SPDX-License-Identifier: MIT
#include "collada/image_info.h"

#include "image/image.h"

namespace tavrin::slapi::loader {

bool ReadImageHeader(const std::string& bytes, ImageHeader* header) {
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return false;
  header->width = info.width;
  header->height = info.height;
  return true;
}

void AverageOfImage(const std::string& bytes, ImageHeader* header) {
  std::uint8_t rgb[3];
  if (image::AverageColor(bytes.data(), bytes.size(), rgb))
    for (int i = 0; i < 3; ++i) header->average[i] = rgb[i];
}

}  // namespace tavrin::slapi::loader
