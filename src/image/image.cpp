// SPDX-License-Identifier: MIT
// Format dispatch, whole-image decoding and encoding by format.
#include "image/image.h"

#include <algorithm>
#include <cstring>

#include "image/codec.h"
#include "platform/file/input_file.h"
#include "platform/text/utf.h"

namespace tavrin::image {
namespace detail {

// Recognises an image's format from its first bytes and routes it to that format's codec, for
// bytes in memory and for files alike. Both kinds of source are wrapped in an Input and meet in
// Decode, whose codecs push rows into a RowSink. DecodeImage and LoadImageFile pass an ImageSink,
// so the rows end up in an Image. A file is sniffed first and then rewound, because decoding has
// to start at byte zero. In the other direction EncodeImage checks the shape of an Image before it
// picks an encoder.
std::size_t Input::Read(void* buffer, std::size_t n) {
  if (file_ != nullptr) return file_->Read(buffer, n);
  // With size_ 10 and pos_ 8, a request for 16 bytes gives 2 and the next one 0. The unsigned
  // subtraction relies on pos_ <= size_, which adding just `count` below preserves.
  const std::size_t count = std::min(n, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, count);
  pos_ += count;
  return count;
}

// Memory is handed out as a view without a copy, whatever pos_ is. A file is read from its current
// position into storage_, so that view holds only until the next All or the end of this Input.
bool Input::All(std::string_view* bytes) {
  if (file_ == nullptr) {
    *bytes = std::string_view(reinterpret_cast<const char*>(data_), size_);
    return true;
  }
  storage_.clear();
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = file_->Read(buffer, sizeof(buffer));
    if (n == 0) break;
    // Checked before the append, so storage_ never grows past kMaxInputBytes; a file of exactly
    // that size still passes.
    if (storage_.size() + n > kMaxInputBytes) return false;
    storage_.append(buffer, n);
  }
  // A read of 0 bytes ends the loop at the end of the file and on an error alike; only this check
  // tells them apart.
  if (file_->ReadFailed()) return false;
  *bytes = storage_;
  return true;
}

std::uint64_t Input::Size() const { return file_ != nullptr ? file_->Size() : size_; }

// Lets a second decoder start over on the same input: PngDecode calls this when DecodeWholePng
// does not take the image. storage_ is left alone.
void Input::Rewind() {
  if (file_ != nullptr) file_->Rewind();
  pos_ = 0;
}

// Copies one row between RGB and RGBA layouts. Both counts must be 3 or 4, and the buffers must
// not overlap, since equal counts go through memcpy.
void CopyRow(const std::uint8_t* from, std::uint32_t from_channels, std::uint8_t* to,
             std::uint32_t to_channels, std::uint32_t width) {
  if (from_channels == to_channels) {
    std::memcpy(to, from, std::size_t{width} * to_channels);
    return;
  }
  // Each side advances by its own pixel size: from RGBA to RGB, pixel 2 is read at byte 8 and
  // written at byte 6. Colour bytes are not multiplied by the alpha that is dropped.
  for (std::uint32_t x = 0; x < width; ++x, from += from_channels, to += to_channels) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    if (to_channels == 4) to[3] = 255;  // an opaque source
  }
}

// Feeds an image that is already decoded in memory, tightly packed, to a sink row by row. A false
// result from the sink ends it at once.
bool EmitImage(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const DecodeOptions& options, RowSink* sink) {
  const std::uint32_t out_channels = options.drop_alpha ? 3 : channels;
  if (!sink->Begin(width, height, out_channels)) return false;
  const std::size_t stride = std::size_t{width} * channels;
  // Left empty when no channel is dropped, and the loop takes that as the sign to pass the source
  // rows on directly. An RGBA image 100 wide without its alpha has a stride of 400 and a row of
  // 300 bytes.
  std::vector<std::uint8_t> row(channels == out_channels ? 0 : std::size_t{width} * out_channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + stride * y;
    if (!row.empty()) {
      CopyRow(in, channels, row.data(), out_channels, width);
      in = row.data();
    }
    if (!sink->Row(in)) return false;
  }
  return true;
}

}  // namespace detail

namespace {

using detail::Input;

// Collects the rows into an Image.
class ImageSink final : public RowSink {
 public:
  explicit ImageSink(Image* image) : image_(image) {}
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    image_->width = width;
    image_->height = height;
    image_->channels = channels;
    // Widened before multiplying, so neither the stride nor the buffer size below is computed in
    // 32 bits.
    stride_ = std::size_t{width} * channels;
    image_->pixels.assign(stride_ * height, 0);
    y_ = 0;
    return true;
  }
  bool Row(const std::uint8_t* pixels) override {
    // A row beyond the announced height would be written past the end of pixels, so it is refused.
    if (y_ >= image_->height) return false;
    std::memcpy(image_->pixels.data() + stride_ * y_++, pixels, stride_);
    return true;
  }
  // Tells a full image from one whose decoder reported success after too few rows; DecodeImage and
  // LoadImageFile require both.
  bool Complete() const { return y_ == image_->height; }

 private:
  Image* image_;
  std::size_t stride_ = 0;
  std::uint32_t y_ = 0;
};

// Only a regular file, opened without blocking: a FIFO or a device is refused at once.
bool OpenRead(const std::u16string& path, platform::InputFile* file) {
  // Callers only report success or failure, so the reason text is dropped here.
  std::string problem;
  return file->Open(path, &problem);
}

// JPEG and PNG pull their bytes from the input as they go; the other decoders need the whole file
// as one view, so All has to succeed first.
bool Decode(Input* input, Format format, const DecodeOptions& options, RowSink* sink) {
  if (format == Format::kJpeg) return detail::JpegDecode(input, options, sink);
  if (format == Format::kPng) return detail::PngDecode(input, options, sink);
  std::string_view bytes;
  if (!input->All(&bytes)) return false;
  switch (format) {
    case Format::kGif:
      return detail::GifDecode(bytes, options, sink);
    case Format::kTiff:
      return detail::TiffDecode(bytes, options, sink);
    case Format::kBmp:
      return detail::BmpDecode(bytes, options, sink);
    default:
      return false;
  }
}

// The first bytes of a file, for sniffing; the file is rewound.
Format SniffFile(platform::InputFile* file) {
  // Twice the longest signature SniffFormat looks at, which is PNG's 8 bytes. A shorter file is
  // fine, as `n` carries the real count.
  std::uint8_t head[16];
  const std::size_t n = file->Read(head, sizeof(head));
  file->Rewind();
  return SniffFormat(head, n);
}

}  // namespace

// Goes by the name alone. "a.b/c" has its last dot before the last slash, so it has no extension;
// "photo." has an empty one. Both give kUnknown.
Format FormatFromExtension(std::u16string_view path) {
  const std::size_t dot = path.find_last_of(u'.');
  const std::size_t slash = path.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot))
    return Format::kUnknown;
  std::string ext;
  for (char16_t c : path.substr(dot + 1)) {
    // The cast to char below would cut a wider unit down: U+0170 would turn into 0x70, 'p', and
    // could complete a "png".
    if (c >= 0x80) return Format::kUnknown;
    ext.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c));
  }
  if (ext == "bmp" || ext == "dib") return Format::kBmp;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return Format::kJpeg;
  if (ext == "png") return Format::kPng;
  if (ext == "gif") return Format::kGif;
  if (ext == "tif" || ext == "tiff") return Format::kTiff;
  return Format::kUnknown;
}

// Each test checks the size before it touches the bytes, so short or empty data falls through to
// kUnknown. The two-letter BMP mark is the weakest and comes last.
Format SniffFormat(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Format::kJpeg;
  if (size >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::kPng;
  if (size >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0))
    return Format::kGif;
  if (size >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0))
    return Format::kTiff;
  if (size >= 2 && p[0] == 'B' && p[1] == 'M') return Format::kBmp;
  return Format::kUnknown;
}

bool ReadImageInfo(const void* data, std::size_t size, ImageInfo* info) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  ImageInfo found;
  bool ok = false;
  switch (SniffFormat(data, size)) {
    case Format::kJpeg:
      ok = detail::JpegInfo(p, size, &found);
      break;
    case Format::kPng:
      ok = detail::PngInfo(p, size, &found);
      break;
    case Format::kGif:
      ok = detail::GifInfo(p, size, &found);
      break;
    case Format::kTiff:
      ok = detail::TiffInfo(p, size, &found);
      break;
    case Format::kBmp:
      ok = detail::BmpInfo(p, size, &found);
      break;
    case Format::kUnknown:
      break;
  }
  // The caller's struct is written only on success, even where a codec filled in part of `found`
  // before failing.
  if (ok) *info = found;
  return ok;
}

bool ReadImageFileInfo(const std::u16string& path, ImageInfo* info) {
  platform::InputFile file;
  if (!OpenRead(path, &file)) return false;
  const Format format = SniffFile(&file);
  // JPEG and TIFF headers can sit far into the file (large metadata, a directory at the
  // end): they are found by seeking, never by reading the whole file.
  if (format == Format::kTiff) return detail::TiffFileInfo(file, info);
  if (format == Format::kJpeg) return detail::JpegFileInfo(file, info);
  std::string head;
  // 64 KiB are enough for the formats left here; the second resize trims the string to what the
  // file really held.
  head.resize(1 << 16);
  head.resize(file.Read(head.data(), head.size()));
  return ReadImageInfo(head.data(), head.size(), info);
}

bool DecodeRows(const void* data, std::size_t size, const DecodeOptions& options, RowSink* sink) {
  Input input(data, size);
  return Decode(&input, SniffFormat(data, size), options, sink);
}

bool DecodeFileRows(const std::u16string& path, const DecodeOptions& options, RowSink* sink) {
  platform::InputFile file;
  if (!OpenRead(path, &file)) return false;
  const Format format = SniffFile(&file);
  // The Input keeps a pointer to `file`, which is declared earlier and so outlives it.
  Input input(&file);
  return Decode(&input, format, options, sink);
}

bool DecodeImage(const void* data, std::size_t size, Image* image) {
  // Decoding goes into a local image that is moved out at the end, so a failure leaves the
  // caller's image as it was.
  Image decoded;
  ImageSink sink(&decoded);
  if (!DecodeRows(data, size, DecodeOptions{}, &sink) || !sink.Complete()) return false;
  *image = std::move(decoded);
  return true;
}

bool LoadImageFile(const std::u16string& path, Image* image) {
  Image decoded;
  ImageSink sink(&decoded);
  if (!DecodeFileRows(path, DecodeOptions{}, &sink) || !sink.Complete()) return false;
  *image = std::move(decoded);
  return true;
}

// The pixel buffer must match the dimensions exactly, since encoders index it by stride: 2 x 2
// RGBA needs 16 bytes. Only PNG looks at `effort`.
bool EncodeImage(const Image& image, Format format, std::string* bytes, EncodeEffort effort) {
  if ((image.channels != 3 && image.channels != 4) || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * image.channels)
    return false;
  switch (format) {
    case Format::kJpeg:
      return detail::JpegEncode(image, bytes);
    case Format::kPng:
      return detail::PngEncode(image, bytes, effort == EncodeEffort::kFast);
    case Format::kGif:
      return detail::GifEncode(image, bytes);
    case Format::kTiff:
      return detail::TiffEncode(image, bytes);
    case Format::kBmp:
      return detail::BmpEncode(image, bytes);
    case Format::kUnknown:
      break;
  }
  return false;
}

}  // namespace tavrin::image
