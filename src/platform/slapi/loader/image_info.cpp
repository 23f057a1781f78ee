// SPDX-License-Identifier: MIT
#include "platform/slapi/loader/image_info.h"

#if TAVRIN3D_HAVE_IMAGE_LAYER
#include "platform/image/image.h"
#endif

namespace tavrin::slapi::loader {

// Reads an image's width, height and average colour from its encoded bytes. Unreadable info gives
// false with the header untouched, while a failed average still returns true and leaves `average`
// as the caller had it.
bool ReadImageHeader(const std::string& bytes, ImageHeader* header) {
#if TAVRIN3D_HAVE_IMAGE_LAYER
  image::ImageInfo info;
  if (!image::ReadImageInfo(bytes.data(), bytes.size(), &info)) return false;
  header->width = info.width;
  header->height = info.height;
  std::uint8_t rgb[3];
  if (image::AverageColor(bytes.data(), bytes.size(), rgb))
    for (int i = 0; i < 3; ++i) header->average[i] = rgb[i];
  return true;
#else
  // Without the imaging layer the size stays unknown (0 x 0).
  *header = {};
  return !bytes.empty();
#endif
}

}  // namespace tavrin::slapi::loader
