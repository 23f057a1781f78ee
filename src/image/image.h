// SPDX-License-Identifier: MIT
// The imaging layer: decoding and encoding of BMP, JPEG, PNG, GIF and TIFF on Debian's
// codec libraries. Pixels are 8-bit RGB or RGBA, rows top-down, tightly packed. Every
// decoder takes untrusted bytes: a header that promises more than kMaxPixels is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::image {

inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

enum class Format { kUnknown, kBmp, kJpeg, kPng, kGif, kTiff };

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 3;  // 3: RGB, 4: RGBA
  std::vector<std::uint8_t> pixels;
};

struct ImageInfo {
  Format format = Format::kUnknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool has_alpha = false;  // an alpha channel (PNG colour types 4 and 6)
};

// The format whose extensions hold the path's (case ignored): .bmp .dib .jpg .jpeg .jpe
// .jfif .png .gif .tif .tiff; kUnknown for any other.
Format FormatFromExtension(std::u16string_view path);
// The format the bytes start with.
Format SniffFormat(const void* data, std::size_t size);

// Size and format from the header alone, without decoding the pixels.
bool ReadImageInfo(const void* data, std::size_t size, ImageInfo* info);
bool DecodeImage(const void* data, std::size_t size, Image* image);
bool LoadImageFile(const std::u16string& path, Image* image);
// The average colour of every pixel, within a level, cheaply: a JPEG decodes at 1/8 scale,
// each block weighted by the image pixels it covers, and again at full size only where the
// decoder's clamping of single pixels may have moved that (saturated or small images).
// Each pixel counts by its alpha, so transparent parts do not darken it; a wholly
// transparent image gives its plain mean.
bool AverageColor(const void* data, std::size_t size, std::uint8_t rgb[3]);

// Receives decoded rows, top to bottom: Begin once with the size, then one Row per line
// (width * channels bytes). A false result stops the decoding, which then fails.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) = 0;
  virtual bool Row(const std::uint8_t* pixels) = 0;
  // How many rows from row `y` on the sink can do without; a decoder that can skip rows
  // cheaply (JPEG) then calls Skip instead of Row for them.
  virtual std::uint32_t Unneeded(std::uint32_t /*y*/) const { return 0; }
  virtual bool Skip(std::uint32_t /*count*/) { return false; }
};

struct DecodeOptions {
  // RGB only: an alpha channel is dropped (its colour bytes kept as they are).
  bool drop_alpha = false;
  // JPEG only: decode at the smallest DCT scale (n/8) whose size still reaches this size
  // on both sides; 0 x 0 decodes at full size. Other formats ignore it.
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
};

// Streams the decoded rows into `sink`. JPEG never holds the whole image, nor does PNG but
// for the common kind (8-bit RGB or RGBA, not interlaced) in memory, up to 128 MiB of rows,
// which is inflated in one piece (see png_whole.cpp).
bool DecodeRows(const void* data, std::size_t size, const DecodeOptions& options, RowSink* sink);
bool DecodeFileRows(const std::u16string& path, const DecodeOptions& options, RowSink* sink);
bool ReadImageFileInfo(const std::u16string& path, ImageInfo* info);

// How hard an encoder works on the file's size. The pixels are the same either way.
enum class EncodeEffort {
  kDefault,  // the library's defaults
  kFast,     // PNG: one cheap filter and zlib's run-length strategy, several times faster
};

// Encodes in `format` (JPEG at the library's default quality 75, no other options).
bool EncodeImage(const Image& image, Format format, std::string* bytes,
                 EncodeEffort effort = EncodeEffort::kDefault);

}  // namespace tavrin::image
