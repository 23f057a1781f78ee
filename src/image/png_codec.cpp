// SPDX-License-Identifier: MIT
// PNG through libpng. libpng's errors jump back to the setjmp of the decoding function;
// every object with a destructor lives outside the jump's reach (in DecodeState).
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}  // the library logs nothing

void ReadFromInput(png_structp png, png_bytep data, png_size_t length) {
  auto* input = static_cast<Input*>(png_get_io_ptr(png));
  if (input->Read(data, length) != length) png_error(png, "cut file");
}

struct DecodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> rows;  // one row, or the whole image when interlaced
};

bool RunDecode(DecodeState* s, Input* input, const DecodeOptions& options, RowSink* sink) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_read_fn(s->png, input, ReadFromInput);
  // Our own pixel bound applies; libpng's default of a million per side would refuse
  // long thin textures that are fine.
  png_set_user_limits(s->png, 0x7fffffff, 0x7fffffff);
  png_read_info(s->png, s->info);
  const png_uint_32 width = png_get_image_width(s->png, s->info);
  const png_uint_32 height = png_get_image_height(s->png, s->info);
  if (!SaneSize(width, height)) return false;
  const int color = png_get_color_type(s->png, s->info);
  png_set_expand(s->png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(s->png);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(s->png);
  if (options.drop_alpha) png_set_strip_alpha(s->png);
  const int passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  const std::uint32_t channels = png_get_channels(s->png, s->info);
  if (channels != 3 && channels != 4) return false;
  const std::size_t stride = std::size_t{width} * channels;
  if (png_get_rowbytes(s->png, s->info) != stride) return false;
  if (!sink->Begin(width, height, channels)) return false;
  if (passes == 1) {
    s->rows.resize(stride);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s->png, s->rows.data(), nullptr);
      if (!sink->Row(s->rows.data())) return false;
    }
    return true;
  }
  // An interlaced file is only complete after its last pass.
  s->rows.resize(stride * height);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(s->png, &s->rows[stride * y], nullptr);
  }
  for (png_uint_32 y = 0; y < height; ++y) {
    if (!sink->Row(&s->rows[stride * y])) return false;
  }
  return true;
}

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  try {
    out->append(reinterpret_cast<const char*>(data), length);
  } catch (...) {
    png_error(png, "out of memory");
  }
}
void FlushNothing(png_structp) {}

struct EncodeState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string out;
};

// One pass, straight into the string (the simplified API would compress twice).
bool RunEncode(EncodeState* s, const Image& image, bool fast) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_set_write_fn(s->png, &s->out, WriteToString, FlushNothing);
  if (fast) {
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_PAETH);
    png_set_compression_strategy(s->png, Z_RLE);
  }
  png_set_IHDR(s->png, s->info, image.width, image.height, 8,
               image.channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(s->png, s->info);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(s->png, const_cast<png_bytep>(image.pixels.data() + stride * y));
  }
  png_write_end(s->png, nullptr);
  return true;
}

}  // namespace

bool PngInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  // Signature, then IHDR's length, type, width and height.
  if (size < 24 || png_sig_cmp(data, 0, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
    return false;
  auto be32 = [](const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
  };
  info->format = Format::kPng;
  info->width = be32(data + 16);
  info->height = be32(data + 20);
  info->has_alpha = size > 25 && (data[25] == 4 || data[25] == 6);  // IHDR's colour type
  return SaneSize(info->width, info->height);
}

namespace {

bool LibpngDecode(Input* input, const DecodeOptions& options, RowSink* sink) {
  DecodeState s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s.png == nullptr) return false;
  s.info = png_create_info_struct(s.png);
  bool ok = s.info != nullptr && RunDecode(&s, input, options, sink);
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  return ok;
}

}  // namespace

bool PngDecode(Input* input, const DecodeOptions& options, RowSink* sink) {
  // From a file, the one-piece decode measured no faster (the first touch of its buffers
  // costs what the inflate saves) at ten times the memory: a file streams.
  if (!input->IsMemory()) return LibpngDecode(input, options, sink);
  switch (DecodeWholePng(input, options, sink)) {
    case WholePng::kDone:
      return true;
    case WholePng::kFailed:
      return false;
    case WholePng::kNotTaken:
      break;
  }
  input->Rewind();
  return LibpngDecode(input, options, sink);
}

bool PngEncode(const Image& image, std::string* bytes, bool fast) {
  EncodeState s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s.png == nullptr) return false;
  s.info = png_create_info_struct(s.png);
  const bool ok = s.info != nullptr && RunEncode(&s, image, fast);
  png_destroy_write_struct(&s.png, &s.info);
  if (ok) *bytes = std::move(s.out);
  return ok;
}

}  // namespace tavrin::image::detail
