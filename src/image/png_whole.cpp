// SPDX-License-Identifier: MIT
// The PNG kind textures nearly always are (8-bit RGB, RGBA or palette, not interlaced, no
// tRNS) inflated in one call by libdeflate, which takes about half of zlib's time, and
// unfiltered in place, so the rows reach the sink as the file holds them (a palette's
// looked up, as libpng expands them). Anything else, and any data
// this path would judge differently from libpng (a checksum, a stream that does not end
// where the image does), is left to libpng.
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

// Deflate never expands by more than about 1032 to 1: a header that promises more than
// this times its compressed data is not inflated here (libpng finds the data short).
constexpr std::uint64_t kMaxRatio = 1032;
// An image whose filtered rows take more than this (8192 x 4096 RGB takes 96 MiB) streams
// through libpng instead, in a row's memory.
constexpr std::uint64_t kMaxWholeBytes = std::uint64_t{128} << 20;
// What the one-piece decodes of the process hold at once (compressed data and rows); past
// it a PNG streams through libpng in a row's memory. Without it, 24 textures of 4096²
// decoded side by side held 1.4 GB more than streaming them.
constexpr std::uint64_t kMaxHeldBytes = std::uint64_t{256} << 20;
std::atomic<std::uint64_t> held_bytes{0};

// A share of kMaxHeldBytes, given back when it goes.
class Hold {
 public:
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { held_bytes -= bytes_; }
  bool Take(std::uint64_t bytes) {
    std::uint64_t now = held_bytes.load();
    do {
      if (now + bytes > kMaxHeldBytes) return false;
    } while (!held_bytes.compare_exchange_weak(now, now + bytes));
    bytes_ += bytes;
    return true;
  }

 private:
  std::uint64_t bytes_ = 0;
};

// An ancillary chunk before the data larger than this (colour profiles take a few KiB) is
// left to libpng.
constexpr std::uint64_t kMaxOtherBytes = std::uint64_t{16} << 20;

std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

struct Layout {
  std::uint32_t width = 0, height = 0, channels = 0;  // 1 for palette indices
  bool indexed = false;
  std::array<std::uint8_t, 256 * 3> palette{};
  std::uint32_t palette_entries = 0;
  std::string idat;             // the image data chunks, joined
  std::uint64_t idat_room = 0;  // what they may take
  Hold hold;

  std::uint64_t RowBytes() const {
    return (std::uint64_t{width} * channels + 1) * height;  // each row behind its filter byte
  }
};

// IHDR of the kind taken here: 8 bits, colour type 2, 3 or 6, deflate, filter set 0, no
// interlacing.
bool TakeHeader(const std::uint8_t* p, std::uint32_t length, Layout* layout) {
  if (length != 13 || p[8] != 8 || (p[9] != 2 && p[9] != 3 && p[9] != 6) || p[10] != 0 ||
      p[11] != 0 || p[12] != 0)
    return false;
  layout->width = Be32(p);
  layout->height = Be32(p + 4);
  layout->indexed = p[9] == 3;
  layout->channels = p[9] == 6 ? 4 : layout->indexed ? 1 : 3;
  return SaneSize(layout->width, layout->height) && layout->RowBytes() <= kMaxWholeBytes;
}

// Holds the memory the decode will take: the rows and data of at most their size, or of
// what is left of the input.
bool HoldMemory(Input* input, std::uint64_t read, Layout* layout) {
  const std::uint64_t rows = layout->RowBytes(), left = input->Size() - read;
  layout->idat_room = std::min(rows, left);
  return layout->hold.Take(rows + layout->idat_room);
}

// The chunk's data appended to `into` (at most `room` bytes), and its CRC checked.
bool ReadChunkBody(Input* input, const std::uint8_t head[8], std::uint32_t length,
                   std::uint64_t room, std::string* into) {
  if (length > room) return false;
  const std::size_t start = into->size();
  into->resize(start + length);
  auto* body = reinterpret_cast<std::uint8_t*>(into->data()) + start;
  std::uint8_t crc[4];
  if (input->Read(body, length) != length || input->Read(crc, 4) != 4) return false;
  return libdeflate_crc32(libdeflate_crc32(0, head + 4, 4), body, length) == Be32(crc);
}

// One PLTE of a palette image, before its data: 1 to 256 colours of 3 bytes.
bool TakePalette(Input* input, const std::uint8_t head[8], std::uint32_t length, Layout* layout) {
  std::string body;
  if (!layout->indexed || layout->palette_entries != 0 || length == 0 || length % 3 != 0 ||
      !ReadChunkBody(input, head, length, layout->palette.size(), &body))
    return false;
  std::memcpy(layout->palette.data(), body.data(), length);
  layout->palette_entries = length / 3;
  return true;
}

// Reads the chunks up to the end of the image data: IHDR first, then only ancillary chunks
// other than tRNS (which would add alpha) and a palette image's PLTE, then one run of IDAT.
// Every CRC read must hold.
bool ReadLayout(Input* input, Layout* layout) {
  std::uint8_t signature[8], head[8];
  if (input->Read(signature, 8) != 8 || std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) != 0)
    return false;
  std::string other;
  std::uint64_t read = 8;
  for (bool header = false, in_data = false;;) {
    if (input->Read(head, 8) != 8) return in_data;  // a cut file ends the data
    const std::uint32_t length = Be32(head);
    const std::string_view name(reinterpret_cast<const char*>(head + 4), 4);
    if (name == "IDAT" && header && layout->indexed == (layout->palette_entries > 0)) {
      if (!ReadChunkBody(input, head, length, layout->idat_room - layout->idat.size(),
                         &layout->idat))
        return false;
      in_data = true;
      continue;
    }
    if (in_data) return true;
    if (name == "PLTE" && header) {
      if (!TakePalette(input, head, length, layout)) return false;
      read += std::uint64_t{length} + 12;
      continue;
    }
    // A critical chunk other than a first IHDR (PLTE, IEND, unknown), or transparency.
    if (header ? (head[4] & 0x20) == 0 || name == "tRNS" : name != "IHDR") return false;
    other.clear();
    if (!ReadChunkBody(input, head, length, kMaxOtherBytes, &other)) return false;
    read += std::uint64_t{length} + 12;
    if (!header &&
        !(TakeHeader(reinterpret_cast<const std::uint8_t*>(other.data()), length, layout) &&
          HoldMemory(input, read, layout)))
      return false;
    header = true;
  }
}

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes one row's filter in place; `up` is the row above, unfiltered (zeros for the first).
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* up, std::size_t n,
              std::size_t bpp) {
  switch (filter) {
    case 0:
      return true;
    case 1:
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
      return true;
    case 3:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i] / 2);
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (row[i - bpp] + up[i]) / 2);
      return true;
    case 4:
      for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + up[i]);
      for (std::size_t i = bpp; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + Paeth(row[i - bpp], up[i], up[i - bpp]));
      return true;
    default:
      return false;  // libpng refuses it
  }
}

// The inflated rows, each behind its filter byte; left uninitialised until inflated into
// (zeroing them first cost as much as unfiltering).
struct Rows {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint8_t* data() { return bytes.get(); }
};

// The filtered rows, inflated: exactly height x (1 + stride) bytes from exactly the data.
bool Inflate(const Layout& layout, Rows* rows) {
  const std::uint64_t size = layout.RowBytes();
  if (size > layout.idat.size() * kMaxRatio) return false;
  rows->bytes.reset(new std::uint8_t[size]);
  rows->size = size;
  std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return false;
  std::size_t in = 0, out = 0;
  return libdeflate_zlib_decompress_ex(inflater.get(), layout.idat.data(), layout.idat.size(),
                                       rows->data(), rows->size, &in, &out) == LIBDEFLATE_SUCCESS &&
         in == layout.idat.size() && out == rows->size;
}

bool UnfilterAll(const Layout& layout, Rows* rows) {
  const std::size_t stride = std::size_t{layout.width} * layout.channels;
  const std::vector<std::uint8_t> zeros(stride, 0);
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    std::uint8_t* row = rows->data() + (stride + 1) * y;
    const std::uint8_t* up = y == 0 ? zeros.data() : row - stride;
    if (!Unfilter(row[0], row + 1, up, stride, layout.channels)) return false;
  }
  return true;
}

// Whether every index names a colour of the palette (libpng has its own rule for the others).
bool IndicesInPalette(const Layout& layout, Rows* rows) {
  if (!layout.indexed || layout.palette_entries == 256) return true;
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = rows->data() + (std::size_t{layout.width} + 1) * y + 1;
    if (*std::max_element(row, row + layout.width) >= layout.palette_entries) return false;
  }
  return true;
}

void ExpandPalette(const Layout& layout, const std::uint8_t* indices, std::uint8_t* rgb) {
  for (std::uint32_t x = 0; x < layout.width; ++x, rgb += 3)
    std::memcpy(rgb, &layout.palette[std::size_t{indices[x]} * 3], 3);
}

}  // namespace

WholePng DecodeWholePng(Input* input, const DecodeOptions& options, RowSink* sink) {
  Layout layout;
  Rows rows;
  if (!ReadLayout(input, &layout) || !Inflate(layout, &rows) || !UnfilterAll(layout, &rows) ||
      !IndicesInPalette(layout, &rows))
    return WholePng::kNotTaken;
  const std::uint32_t channels = options.drop_alpha || layout.indexed ? 3 : layout.channels;
  if (!sink->Begin(layout.width, layout.height, channels)) return WholePng::kFailed;
  const std::size_t stride = std::size_t{layout.width} * layout.channels;
  std::vector<std::uint8_t> copy(channels != layout.channels ? std::size_t{layout.width} * 3 : 0);
  for (std::uint32_t y = 0; y < layout.height; ++y) {
    const std::uint8_t* row = rows.data() + (stride + 1) * y + 1;
    if (layout.indexed) {
      ExpandPalette(layout, row, copy.data());
      row = copy.data();
    } else if (!copy.empty()) {
      CopyRow(row, layout.channels, copy.data(), 3, layout.width);
      row = copy.data();
    }
    if (!sink->Row(row)) return WholePng::kFailed;
  }
  return WholePng::kDone;
}

}  // namespace tavrin::image::detail
