// SPDX-License-Identifier: MIT
// GIF through giflib: the first frame, placed on the logical screen. Pixels outside the
// frame and the transparent index become transparent (an RGBA image). Only the screen and
// one line of the frame are ever held, whatever size the frame claims.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

// Decodes the first frame of a GIF held in memory and writes an image as a single-frame GIF, with
// giflib doing its input and output through callbacks. GifDecode walks the records in file order,
// so the transparent index found in an extension is known when ReadFrame meets the first image
// descriptor and ends the walk. ReadFrame fills a buffer of the screen's size and passes it to
// EmitImage. GifEncode builds a palette and one index per pixel, exact if the colours allow it and
// quantized otherwise, then writes the lines into a string.
struct MemoryReader {
  std::string_view bytes;
  std::size_t pos = 0;
};

// Copies what is left, up to length, and returns that number. pos never passes the end, so the
// subtraction cannot wrap; at the end the result is 0, which giflib takes as a failed read.
int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)),
                                              reader->bytes.size() - reader->pos);
  std::memcpy(out, reader->bytes.data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Skips an extension, keeping the transparent index of a graphics control block.
bool ReadExtension(GifFileType* gif, int* transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
  // block[0] is the length of the sub-block and its data starts at block + 1; a graphics control
  // block needs 4 data bytes.
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
    GraphicsControlBlock gcb;
    // Without the transparency flag giflib gives -1 here, so a later control block also clears an
    // index set by an earlier one.
    if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
      *transparent = gcb.TransparentColor;
  }
  // The other sub-blocks must be read up to the terminator, where block becomes null, or the next
  // record type would be taken from the middle of this extension.
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
  }
  return true;
}

// The row of the frame that the n-th line read holds (interlaced: four passes).
int FrameRow(int n, int height, bool interlaced) {
  if (!interlaced) return n;
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  // With height 10 the passes hold 2, 1, 2 and 5 rows. For n = 4 the first two take off 3, leaving
  // 1, and the third gives row 2 + 1 * 4 = 6.
  for (int pass = 0; pass < 4; ++pass) {
    const int rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return -1;
}

// An LZW code takes at least 3 bits and stands for at most 4096 pixels: a frame claiming
// more than this many pixels per byte of file cannot be real.
constexpr std::uint64_t kMaxPixelsPerByte = 4096 * 8 / 3;

bool ReadFrame(GifFileType* gif, std::size_t file_size, int transparent,
               const DecodeOptions& options, RowSink* sink) {
  if (DGifGetImageDesc(gif) != GIF_OK) return false;
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return false;
  // Checked before any pixel memory is allocated: a 100-byte file may claim at most 100 * 10922
  // pixels.
  if (std::uint64_t{static_cast<std::uint32_t>(desc.Width)} *
          static_cast<std::uint32_t>(desc.Height) >
      file_size * kMaxPixelsPerByte)
    return false;
  // The picture is the logical screen that the header announces (and ReadImageInfo
  // reports); a frame reaching beyond it is clipped, and a file without a screen has no
  // picture.
  const std::uint64_t width = gif->SWidth > 0 ? std::uint64_t(gif->SWidth) : 0;
  const std::uint64_t height = gif->SHeight > 0 ? std::uint64_t(gif->SHeight) : 0;
  const int left = desc.Left, top = desc.Top;
  if (!SaneSize(width, height)) return false;
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;

  const bool covers = left == 0 && top == 0 && width <= static_cast<std::uint64_t>(desc.Width) &&
                      height <= static_cast<std::uint64_t>(desc.Height);
  // Three channels are enough only when the frame fills the whole screen and no index is
  // transparent; otherwise some pixels may need alpha 0.
  const std::uint32_t channels = (transparent >= 0 || !covers) ? 4 : 3;
  // With four channels, zero is transparent black, which stays wherever the frame draws nothing.
  std::vector<std::uint8_t> pixels(width * height * channels, 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
  for (int n = 0; n < desc.Height; ++n) {
    if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return false;
    const std::uint64_t y =
        static_cast<std::uint64_t>(top) + FrameRow(n, desc.Height, desc.Interlace);
    // This test comes after the read because the LZW data is one sequence: lines off the screen
    // must be decoded too, and are just not stored.
    if (y >= height || static_cast<std::uint64_t>(left) >= width) continue;
    const std::uint64_t count = std::min<std::uint64_t>(desc.Width, width - left);
    std::uint8_t* out = &pixels[(y * width + left) * channels];
    for (std::uint64_t x = 0; x < count; ++x, out += channels) {
      const int index = line[x];
      if (map != nullptr && index < map->ColorCount) {
        out[0] = map->Colors[index].Red;
        out[1] = map->Colors[index].Green;
        out[2] = map->Colors[index].Blue;
      } else if (map == nullptr) {
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(index);  // no palette: grey
      }
      if (channels == 4) out[3] = index == transparent ? 0 : 255;
    }
  }
  return EmitImage(pixels.data(), static_cast<std::uint32_t>(width),
                   static_cast<std::uint32_t>(height), channels, options, sink);
}

// An image of at most 256 colours keeps them exactly.
bool ExactPalette(const std::vector<GifByteType>& red, const std::vector<GifByteType>& green,
                  const std::vector<GifByteType>& blue, std::vector<GifColorType>* palette,
                  std::vector<GifByteType>* indices, int* colors) {
  std::unordered_map<std::uint32_t, GifByteType> seen;
  for (std::size_t i = 0; i < red.size(); ++i) {
    const std::uint32_t key = (std::uint32_t{red[i]} << 16) | (green[i] << 8) | blue[i];
    // A new colour gets the number of colours seen before it, so the first is 0. The 257th makes
    // the function give up with palette and indices partly filled; GifEncode then has
    // GifQuantizeBuffer overwrite both.
    auto [it, added] = seen.emplace(key, static_cast<GifByteType>(seen.size()));
    if (added) {
      if (seen.size() > 256) return false;
      (*palette)[it->second] = GifColorType{red[i], green[i], blue[i]};
    }
    (*indices)[i] = it->second;
  }
  *colors = static_cast<int>(seen.size());
  return true;
}

}  // namespace

bool GifInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  if (size < 10 || std::memcmp(data, "GIF8", 4) != 0) return false;
  info->format = Format::kGif;
  info->width = data[6] | (data[7] << 8);
  info->height = data[8] | (data[9] << 8);
  return SaneSize(info->width, info->height);
}

bool GifDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink) {
  // Declared before the handle and so destroyed after it, since giflib keeps a pointer to the
  // reader.
  MemoryReader reader{bytes};
  int error = 0;
  GifHandle gif(DGifOpen(&reader, ReadMemory, &error));
  if (!gif) return false;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return false;
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE:
        return ReadFrame(gif.get(), bytes.size(), transparent, options, sink);
      case EXTENSION_RECORD_TYPE:
        if (!ReadExtension(gif.get(), &transparent)) return false;
        break;
      default:
        return false;  // the end before any frame
    }
  }
}

bool GifEncode(const Image& image, std::string* bytes) {
  // GIF stores its sides in 16 bits.
  if (image.width > 0xFFFF || image.height > 0xFFFF) return false;
  const std::size_t count = std::size_t{image.width} * image.height;
  std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
  // The quantizer wants one plane per colour. Alpha is not copied, so transparency is lost in the
  // written file.
  for (std::size_t i = 0; i < count; ++i) {
    red[i] = image.pixels[i * image.channels];
    green[i] = image.pixels[i * image.channels + 1];
    blue[i] = image.pixels[i * image.channels + 2];
  }
  int colors = 256;
  std::vector<GifColorType> palette(256);
  const bool exact = ExactPalette(red, green, blue, &palette, &indices, &colors);
  if (!exact && GifQuantizeBuffer(image.width, image.height, &colors, red.data(), green.data(),
                                  blue.data(), indices.data(), palette.data()) != GIF_OK) {
    return false;
  }
  // A GIF palette has a power of two entries: 5 colours need 3 bits and get a map of 8. A single
  // colour gives 0 bits, which is raised to 1.
  const int bits = std::max(1, GifBitSize(colors));
  std::string out;
  auto write = [](GifFileType* gif, const GifByteType* data, int length) -> int {
    auto* target = static_cast<std::string*>(gif->UserData);
    // An exception must not travel through giflib's C code, so a failed append is reported as a
    // short write of 0 bytes.
    try {
      target->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    } catch (...) {
      return 0;
    }
    return length;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write, &error);
  if (gif == nullptr) return false;
  ColorMapObject* map = GifMakeMapObject(1 << bits, palette.data());
  bool ok = map != nullptr &&
            EGifPutScreenDesc(gif, static_cast<int>(image.width), static_cast<int>(image.height), 8,
                              0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width),
                             static_cast<int>(image.height), false, nullptr) == GIF_OK;
  for (std::uint32_t y = 0; ok && y < image.height; ++y) {
    ok = EGifPutLine(gif, &indices[std::size_t{y} * image.width], static_cast<int>(image.width)) ==
         GIF_OK;
  }
  // The screen descriptor holds its own copy of the map, so ours is freed whether or not the
  // writing went well.
  if (map != nullptr) GifFreeMapObject(map);
  // The close stands before the test of ok because it also frees the handle, and so has to run
  // after a failure too.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  if (ok) *bytes = std::move(out);
  return ok;
}

}  // namespace tavrin::image::detail
