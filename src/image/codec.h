// SPDX-License-Identifier: MIT
// Internal to the imaging layer: the byte input the decoders read from and the codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/file/input_file.h"

namespace tavrin::image::detail {

// Bytes from memory or from an open file. JPEG and PNG pull from it piece by piece; the
// other codecs take the whole content at once.
class Input {
 public:
  Input(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  explicit Input(platform::InputFile* file) : file_(file) {}

  bool IsMemory() const { return file_ == nullptr; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Up to `n` bytes; 0 at the end or on a read error. Never throws.
  std::size_t Read(void* buffer, std::size_t n);
  // The whole content (a file is read into memory, at most kMaxInputBytes).
  bool All(std::string_view* bytes);
  // Back to the first byte.
  void Rewind();
  // The bytes from the first to the end.
  std::uint64_t Size() const;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  platform::InputFile* file_ = nullptr;
  std::string storage_;
};

// A file larger than this is not an image we take.
inline constexpr std::size_t kMaxInputBytes = std::size_t{1} << 31;

// Width x height within kMaxPixels and neither side 0.
inline bool SaneSize(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels &&
         width * height <= kMaxPixels;
}

bool JpegInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info);
bool JpegDecode(Input* input, const DecodeOptions& options, RowSink* sink);
bool JpegEncode(const Image& image, std::string* bytes);

bool PngInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info);
// A PNG of the common kind (8-bit RGB or RGBA, not interlaced, no tRNS) decoded in one
// piece; kNotTaken, before the sink is called, for any other or for data libpng is to judge
// (damaged, or not ending where the image does): the input is then to be rewound.
enum class WholePng { kDone, kFailed, kNotTaken };
WholePng DecodeWholePng(Input* input, const DecodeOptions& options, RowSink* sink);
bool PngDecode(Input* input, const DecodeOptions& options, RowSink* sink);
// `fast`: the Paeth filter on every row and zlib's run-length strategy (on photographs
// about 12 times faster than the defaults, at about the same size).
bool PngEncode(const Image& image, std::string* bytes, bool fast = false);

// Width and height of an image in a file, reading only what the header needs: JPEG
// markers are skipped by their lengths, TIFF directories are read where they point.
bool TiffFileInfo(const platform::InputFile& file, ImageInfo* info);
bool JpegFileInfo(const platform::InputFile& file, ImageInfo* info);

bool GifInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info);
bool GifDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink);
bool GifEncode(const Image& image, std::string* bytes);

bool TiffInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info);
bool TiffDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink);
bool TiffEncode(const Image& image, std::string* bytes);

bool BmpInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info);
bool BmpDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink);
bool BmpEncode(const Image& image, std::string* bytes);

// Hands a decoded image of `channels` (3 or 4) to the sink, dropping alpha if asked.
bool EmitImage(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const DecodeOptions& options, RowSink* sink);
// A row of `channels` (3 or 4) bytes per pixel as the caller's output rows (3 or 4).
void CopyRow(const std::uint8_t* from, std::uint32_t from_channels, std::uint8_t* to,
             std::uint32_t to_channels, std::uint32_t width);

}  // namespace tavrin::image::detail
