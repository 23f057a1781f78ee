// SPDX-License-Identifier: MIT
// BMP: decoding through stb_image (Debian's libstb), encoding ours, 24-bit (or 32-bit for
// RGBA) uncompressed rows bottom-up, as every BMP reader expects.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

// Reads the size of a BMP, decodes its pixels through stb_image and writes BMP files byte by byte.
// A decode passes through BmpInfo first, which looks at the header alone; stb then unpacks the
// pixels and EmitImage hands them to the caller's sink row by row. Encoding needs no library: the
// Put helpers build a 54-byte header and the padded pixel rows follow it.
std::int32_t Le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                   (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

void Put16(std::string* out, std::uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x11223344 goes out as 44 33 22 11 whatever the host's byte order.
void Put32(std::string* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

bool BmpInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  // 26 bytes cover the 14-byte file header and the shortest info header of 12, and also the last
  // byte of the 32-bit height read at offset 22.
  if (size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const std::uint32_t header = static_cast<std::uint32_t>(Le32(data + 14));
  std::int64_t width = 0, height = 0;
  if (header == 12) {  // the old OS/2 header holds 16-bit sides
    width = data[18] | (data[19] << 8);
    height = data[20] | (data[21] << 8);
  } else {
    width = Le32(data + 18);
    height = Le32(data + 22);
  }
  // The sides are 64-bit here, so negating even the lowest 32-bit value cannot overflow.
  if (height < 0) height = -height;  // top-down rows
  if (width <= 0 || height <= 0) return false;
  info->format = Format::kBmp;
  info->width = static_cast<std::uint32_t>(std::min<std::int64_t>(width, 0xFFFFFFFF));
  info->height = static_cast<std::uint32_t>(std::min<std::int64_t>(height, 0xFFFFFFFF));
  return SaneSize(info->width, info->height);
}

bool BmpDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink) {
  if (bytes.size() > 0x7FFFFFFF) return false;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int length = static_cast<int>(bytes.size());
  ImageInfo info;
  int width = 0, height = 0, components = 0;
  // Our bound first: stb would allocate whatever the header says.
  if (!BmpInfo(data, bytes.size(), &info) ||
      !stbi_info_from_memory(data, length, &width, &height, &components) ||
      !SaneSize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)))
    return false;
  // stb reports 2 for grey with alpha and 4 for RGBA; both are loaded as RGBA and the rest as RGB,
  // because EmitImage takes 3 or 4 channels.
  const int channels = (components == 4 || components == 2) ? 4 : 3;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data, length, &width, &height, &components, channels));
  if (!pixels) return false;
  return EmitImage(pixels.get(), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height), static_cast<std::uint32_t>(channels),
                   options, sink);
}

bool BmpEncode(const Image& image, std::string* bytes) {
  const std::uint32_t bits = image.channels * 8;
  // Rows are padded to a multiple of 4 bytes: 5 RGB pixels take 15 bytes, and (15 + 3) / 4 * 4
  // gives 16.
  const std::uint64_t stride = (std::uint64_t{image.width} * image.channels + 3) / 4 * 4;
  const std::uint64_t data_size = stride * image.height;
  // The header stores the file size in 32 bits and the sides as signed 32-bit numbers, so a larger
  // side would read back as negative.
  if (data_size + 54 > 0xFFFFFFFF || image.width > 0x7FFFFFFF || image.height > 0x7FFFFFFF)
    return false;
  std::string out;
  out.reserve(54 + data_size);
  out += "BM";
  Put32(&out, static_cast<std::uint32_t>(54 + data_size));
  Put32(&out, 0);
  Put32(&out, 54);
  Put32(&out, 40);  // BITMAPINFOHEADER
  Put32(&out, image.width);
  Put32(&out, image.height);
  Put16(&out, 1);
  Put16(&out, bits);
  Put32(&out, 0);  // BI_RGB
  Put32(&out, static_cast<std::uint32_t>(data_size));
  Put32(&out, 2835);  // 72 dpi
  Put32(&out, 2835);
  Put32(&out, 0);
  Put32(&out, 0);
  const std::size_t in_stride = std::size_t{image.width} * image.channels;
  std::string row(stride, '\0');
  // The height was written as positive, which means the last row comes first. The test runs before
  // the decrement, so the unsigned y goes from height - 1 down to 0 and stops.
  for (std::uint32_t y = image.height; y-- > 0;) {
    const std::uint8_t* in = image.pixels.data() + in_stride * y;
    for (std::uint32_t x = 0; x < image.width; ++x, in += image.channels) {
      char* px = &row[std::size_t{x} * image.channels];
      px[0] = static_cast<char>(in[2]);  // blue, green, red (, alpha)
      px[1] = static_cast<char>(in[1]);
      px[2] = static_cast<char>(in[0]);
      if (image.channels == 4) px[3] = static_cast<char>(in[3]);
    }
    out += row;
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace tavrin::image::detail
