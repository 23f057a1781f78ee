// SPDX-License-Identifier: MIT
// TIFF through libtiff on memory buffers: the first directory, any photometric libtiff's
// RGBA reader knows. libtiff's own allocations are capped, and its messages are swallowed.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

// One strip or tile buffer never needs more than the largest image we take.
constexpr tmsize_t kMaxTiffAlloc = static_cast<tmsize_t>(kMaxPixels * 4);

// The client handle libtiff passes back to each callback. `file` takes precedence, then `out`,
// then `in`; `pos` is the one cursor that reads, writes and seeks share. The struct is borrowed by
// the TIFF handle, so it must outlive it.
struct Memory {
  std::string_view in;         // reading
  std::string* out = nullptr;  // writing
  std::uint64_t pos = 0;
  // Reading from a file instead: libtiff seeks to what it needs, never the whole file.
  const platform::InputFile* file = nullptr;
  std::uint64_t file_size = 0;
};

// Copies at most what is left after `pos` and returns that count, so a request running past the
// end comes back short and one starting there gives 0.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* m = static_cast<Memory*>(handle);
  if (m->file) {
    if (size < 0 || m->pos >= m->file_size) return 0;
    const std::size_t n = m->file->ReadAt(m->pos, buffer, static_cast<std::size_t>(size));
    // Advances by the bytes actually read, not the bytes asked for, so the cursor stays true after
    // a short read.
    m->pos += n;
    return static_cast<tmsize_t>(n);
  }
  if (size < 0 || m->pos >= m->in.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), m->in.size() - m->pos);
  std::memcpy(buffer, m->in.data() + m->pos, n);
  m->pos += n;
  return static_cast<tmsize_t>(n);
}

// Overwrites in place and grows the string only when the write ends past it, since libtiff goes
// back to patch offsets it wrote earlier. After a seek beyond the end the gap is zero-filled: with
// 8 bytes held, writing 4 at 20 resizes to 24 and leaves bytes 8 to 19 zero.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* m = static_cast<Memory*>(handle);
  if (m->out == nullptr || size < 0) return -1;
  try {
    const std::uint64_t end = m->pos + static_cast<std::uint64_t>(size);
    if (end > m->out->size()) m->out->resize(end);
    std::memcpy(m->out->data() + m->pos, buffer, static_cast<std::size_t>(size));
    m->pos = end;
  } catch (...) {
    // A failed allocation becomes an I/O error here, because an exception must not unwind through
    // libtiff's C frames.
    return -1;
  }
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<Memory*>(handle);
  const std::uint64_t size = m->file             ? m->file_size
                             : m->out != nullptr ? m->out->size()
                                                 : m->in.size();
  std::uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  // `offset` is unsigned, so a negative one arrives as a huge value and is refused here. The bound
  // also keeps `base + offset` from wrapping. Positions past the end are accepted.
  if (offset > (std::uint64_t{1} << 40) || base > (std::uint64_t{1} << 40))
    return static_cast<toff_t>(-1);
  m->pos = base + offset;
  return m->pos;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) {
  auto* m = static_cast<Memory*>(handle);
  if (m->file) return m->file_size;
  return m->out != nullptr ? m->out->size() : m->in.size();
}
// Zero tells libtiff that no mapping is available, so data comes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}
// A nonzero return marks the message as handled, which keeps libtiff from passing it on to its
// global handlers.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

TiffHandle Open(Memory* memory, const char* mode) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxTiffAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF* tif = TIFFClientOpenExt("memory", mode, memory, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, options);
  // libtiff copies the settings while opening, so the options can go whether or not the open
  // succeeded.
  TIFFOpenOptionsFree(options);
  return TiffHandle(tif);
}

// Reads only the directory's tags, no pixels. `info` is filled in before the size check, so it may
// hold the rejected dimensions when this returns false.
bool SizeOf(Memory* memory, ImageInfo* info) {
  TiffHandle tif = Open(memory, "rm");
  if (!tif) return false;
  std::uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
    return false;
  info->format = Format::kTiff;
  info->width = width;
  info->height = height;
  return SaneSize(width, height);
}

}  // namespace

bool TiffInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  Memory memory{std::string_view(reinterpret_cast<const char*>(data), size)};
  return SizeOf(&memory, info);
}

bool TiffFileInfo(const platform::InputFile& file, ImageInfo* info) {
  Memory memory;
  memory.file = &file;
  memory.file_size = file.Size();
  return SizeOf(&memory, info);
}

bool TiffDecode(std::string_view bytes, const DecodeOptions& options, RowSink* sink) {
  Memory memory{bytes};
  TiffHandle tif = Open(&memory, "rm");
  if (!tif) return false;
  std::uint32_t width = 0, height = 0;
  // The size check has to come before the raster is allocated, as the dimensions come straight
  // from the input.
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || !SaneSize(width, height))
    return false;
  char message[1024];
  if (!TIFFRGBAImageOK(tif.get(), message)) return false;
  std::uint16_t extra = 0;
  std::uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  // libtiff packs each pixel as R, G, B, A bytes in memory order.
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return false;
  const std::uint32_t channels = extra > 0 ? 4 : 3;
  if (channels == 4 && !options.drop_alpha) {
    // libtiff hands alpha premultiplied; our images hold it straight.
    auto* p = reinterpret_cast<std::uint8_t*>(raster.data());
    for (std::size_t i = 0; i < raster.size(); ++i, p += 4) {
      // For example, alpha 128 with a stored 64 gives (64 * 255 + 64) / 128 = 128. A colour above
      // its alpha, say 200, would give 398 and is clamped to 255. Alpha 0 is skipped to avoid
      // dividing by zero, and 255 would change nothing.
      const unsigned a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::min(255u, (p[c] * 255 + a / 2) / a));
    }
  }
  return EmitImage(reinterpret_cast<const std::uint8_t*>(raster.data()), width, height, 4,
                   DecodeOptions{options.drop_alpha || channels == 3}, sink);
}

bool TiffEncode(const Image& image, std::string* bytes) {
  std::string out;
  Memory memory{{}, &out};
  // Declared after `out` and `memory`, so on an early return the handle closes first, while the
  // buffer it may still write to exists.
  TiffHandle tif = Open(&memory, "w");
  if (!tif) return false;
  TIFF* t = tif.get();
  const auto samples = static_cast<std::uint16_t>(image.channels);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The default strip size is worked out from the scanline size, so the width, sample and planar
  // tags must be set by now.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (samples == 4) {
    std::uint16_t type = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &type);
  }
  const std::size_t stride = std::size_t{image.width} * image.channels;
  std::vector<std::uint8_t> row(stride);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // TIFFWriteScanline takes a mutable buffer and may alter it while encoding, so each row goes
    // through a scratch copy and `image` stays untouched.
    std::memcpy(row.data(), image.pixels.data() + stride * y, stride);
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
  }
  // TIFFClose returns nothing, so flushing explicitly is how a late write failure gets noticed.
  if (!TIFFFlush(t)) return false;
  // Closing comes before the move because it can still write into `out`. `*bytes` is assigned only
  // after everything succeeded, so a failed encode leaves it as it was.
  tif.reset();
  *bytes = std::move(out);
  return true;
}

}  // namespace tavrin::image::detail
