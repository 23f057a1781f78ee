// SPDX-License-Identifier: MIT
// Format dispatch, whole-image decoding, the average colour and encoding by format.
#include "image/image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/codec.h"
#include "platform/file/input_file.h"
#include "platform/text/utf.h"

namespace tavrin::image {
namespace detail {

std::size_t Input::Read(void* buffer, std::size_t n) {
  if (file_ != nullptr) return file_->Read(buffer, n);
  const std::size_t count = std::min(n, size_ - pos_);
  std::memcpy(buffer, data_ + pos_, count);
  pos_ += count;
  return count;
}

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
    if (storage_.size() + n > kMaxInputBytes) return false;
    storage_.append(buffer, n);
  }
  if (file_->ReadFailed()) return false;
  *bytes = storage_;
  return true;
}

void CopyRow(const std::uint8_t* from, std::uint32_t from_channels, std::uint8_t* to,
             std::uint32_t to_channels, std::uint32_t width) {
  if (from_channels == to_channels) {
    std::memcpy(to, from, std::size_t{width} * to_channels);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x, from += from_channels, to += to_channels) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
    if (to_channels == 4) to[3] = 255;  // an opaque source
  }
}

bool EmitImage(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               std::uint32_t channels, const DecodeOptions& options, RowSink* sink) {
  const std::uint32_t out_channels = options.drop_alpha ? 3 : channels;
  if (!sink->Begin(width, height, out_channels)) return false;
  const std::size_t stride = std::size_t{width} * channels;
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
    stride_ = std::size_t{width} * channels;
    image_->pixels.assign(stride_ * height, 0);
    y_ = 0;
    return true;
  }
  bool Row(const std::uint8_t* pixels) override {
    if (y_ >= image_->height) return false;
    std::memcpy(image_->pixels.data() + stride_ * y_++, pixels, stride_);
    return true;
  }
  bool Complete() const { return y_ == image_->height; }

 private:
  Image* image_;
  std::size_t stride_ = 0;
  std::uint32_t y_ = 0;
};

// Sums the colour, each pixel weighted by its alpha and by the source pixels it stands for:
// a JPEG decoded at 1/8 scale gives one pixel per 8 x 8 block, and a block cut by the
// right or bottom edge covers fewer pixels of the image than the others (counting it as a
// whole block was what put small textures' averages several levels off).
class AverageSink final : public RowSink {
 public:
  AverageSink(std::uint32_t source_width, std::uint32_t source_height)
      : source_width_(source_width), source_height_(source_height) {}
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    width_ = width;
    channels_ = channels;
    // Scaled by 1/8 or not at all, as AverageColor asks; a decoder that disagrees with the
    // header about the size is taken at its word, every pixel its own.
    const bool eighth = (width != source_width_ || height != source_height_) &&
                        width == (source_width_ + 7) / 8 && height == (source_height_ + 7) / 8;
    block_ = eighth ? 8 : 1;
    if (!eighth) {
      source_width_ = width;
      source_height_ = height;
    }
    return true;
  }
  bool Row(const std::uint8_t* p) override {
    const std::uint64_t rows = Cover(y_++, source_height_);
    if (width_ == 0 || rows == 0) return true;
    // Every column but the last stands for a whole block; the last for what is left of it.
    const std::uint32_t last = width_ - 1;
    Add(SumPixels(p, last), rows * block_);
    Add(SumPixels(p + std::size_t{last} * channels_, 1), rows * Cover(last, source_width_));
    return true;
  }
  bool Result(std::uint8_t rgb[3]) const {
    if (count_ == 0) return false;
    for (int c = 0; c < 3; ++c) {
      // A wholly transparent image still has a colour: its plain mean.
      rgb[c] = static_cast<std::uint8_t>(weight_ > 0 ? (sum_[c] + weight_ / 2) / weight_
                                                     : (plain_[c] + count_ / 2) / count_);
    }
    return true;
  }

 private:
  struct Sums {
    std::array<std::uint64_t, 3> sum{}, plain{};
    std::uint64_t weight = 0, count = 0;
  };
  Sums SumPixels(const std::uint8_t* p, std::uint32_t n) const {
    Sums s;
    s.count = n;
    if (channels_ == 3) {  // every pixel weighs 255: the weighted sums follow from the plain
      for (std::uint32_t x = 0; x < n; ++x, p += 3)
        for (int c = 0; c < 3; ++c) s.plain[c] += p[c];
      for (int c = 0; c < 3; ++c) s.sum[c] = s.plain[c] * 255;
      s.weight = std::uint64_t{n} * 255;
      return s;
    }
    for (std::uint32_t x = 0; x < n; ++x, p += channels_) {
      const std::uint64_t alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        s.sum[c] += p[c] * alpha;
        s.plain[c] += p[c];
      }
      s.weight += alpha;
    }
    return s;
  }
  void Add(const Sums& s, std::uint64_t cover) {
    for (int c = 0; c < 3; ++c) {
      sum_[c] += s.sum[c] * cover;
      plain_[c] += s.plain[c] * cover;
    }
    weight_ += s.weight * cover;
    count_ += s.count * cover;
  }
  // The source pixels along one side that output index `i` stands for.
  std::uint64_t Cover(std::uint32_t i, std::uint32_t source) const {
    const std::uint64_t start = std::uint64_t{i} * block_;
    return start >= source ? 0 : std::min<std::uint64_t>(block_, source - start);
  }

  std::uint32_t source_width_, source_height_;
  std::uint32_t width_ = 0, channels_ = 3, block_ = 1, y_ = 0;
  std::array<std::uint64_t, 3> sum_{}, plain_{};
  std::uint64_t weight_ = 0, count_ = 0;
};

// Only a regular file, opened without blocking: a FIFO or a device is refused at once.
bool OpenRead(const std::u16string& path, platform::InputFile* file) {
  std::string problem;
  return file->Open(path, &problem);
}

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
  std::uint8_t head[16];
  const std::size_t n = file->Read(head, sizeof(head));
  file->Rewind();
  return SniffFormat(head, n);
}

}  // namespace

Format FormatFromExtension(std::u16string_view path) {
  const std::size_t dot = path.find_last_of(u'.');
  const std::size_t slash = path.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot))
    return Format::kUnknown;
  std::string ext;
  for (char16_t c : path.substr(dot + 1)) {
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
  Input input(&file);
  return Decode(&input, format, options, sink);
}

bool DecodeImage(const void* data, std::size_t size, Image* image) {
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

bool AverageColor(const void* data, std::size_t size, std::uint8_t rgb[3]) {
  ImageInfo info;
  if (!ReadImageInfo(data, size, &info)) return false;
  AverageSink sink(info.width, info.height);
  DecodeOptions options;
  options.min_width = options.min_height = 1;  // JPEG: 1/8 scale, one value per block
  return DecodeRows(data, size, options, &sink) && sink.Result(rgb);
}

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
