// SPDX-License-Identifier: MIT
// Arbitrary bytes into every image decoder: header reading, whole and DCT-scaled decoding,
// the average colour, and for small results a re-encode in the same format.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_entry.h"
#include "image/image.h"

namespace {

using namespace tavrin::image;

// Big pictures only cost time here; the size bound itself is checked by the decoders.
constexpr std::uint64_t kFuzzPixels = std::uint64_t{1} << 18;

class BoundedSink final : public RowSink {
 public:
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    width_ = width;
    channels_ = channels;
    return std::uint64_t{width} * height <= kFuzzPixels && (channels == 3 || channels == 4);
  }
  bool Row(const std::uint8_t* pixels) override {
    for (std::uint32_t i = 0; i < width_ * channels_; ++i) sum_ += pixels[i];  // reads every byte
    return true;
  }
  // Row skipping, as nearest-pixel copying asks for it: two rows of every three.
  std::uint32_t Unneeded(std::uint32_t y) const override { return skip_ && y % 3 == 0 ? 2 : 0; }
  bool Skip(std::uint32_t) override { return skip_; }

  std::uint64_t sum_ = 0;
  bool skip_ = false;

 private:
  std::uint32_t width_ = 0, channels_ = 3;
};

}  // namespace

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  ImageInfo info;
  if (ReadImageInfo(data, size, &info) && std::uint64_t{info.width} * info.height > kFuzzPixels)
    return 0;
  BoundedSink sink;
  DecodeRows(data, size, DecodeOptions{}, &sink);
  DecodeOptions scaled;
  scaled.drop_alpha = true;
  scaled.min_width = scaled.min_height = 3;
  DecodeRows(data, size, scaled, &sink);
  sink.skip_ = true;
  DecodeRows(data, size, DecodeOptions{}, &sink);
  std::uint8_t rgb[3];
  AverageColor(data, size, rgb);
  Image image;
  if (DecodeImage(data, size, &image) && std::uint64_t{image.width} * image.height <= 4096) {
    std::string bytes;
    const Format format = SniffFormat(data, size);
    if (EncodeImage(image, format, &bytes)) {
      Image again;
      DecodeImage(bytes.data(), bytes.size(), &again);
    }
  }
  return 0;
}
