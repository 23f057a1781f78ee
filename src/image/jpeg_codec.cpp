// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo. libjpeg reports fatal errors by calling error_exit, which
// here jumps back to the setjmp of the calling function; those functions keep every object
// with a destructor outside the jump's reach, so the jump skips no destructor.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include "image/codec.h"

namespace tavrin::image::detail {
namespace {

// A hostile progressive file can hold endless scans of nothing; real files have a few.
constexpr int kMaxScans = 1000;

// libjpeg knows only the jpeg_error_mgr. It must stay the first member, because the handlers cast
// cinfo->err back to ErrorManager to reach `jump`.
struct ErrorManager {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns. The jump lands in the setjmp of the Run function
// in progress, which then returns false, and its caller destroys the libjpeg object.
void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void OutputMessage(j_common_ptr) {}  // the library logs nothing

// libjpeg calls this as its progress monitor while it works, including when jpeg_start_decompress
// absorbs the scans of a progressive file. Scan 1001 ends the decode just as a fatal error would.
void LimitScans(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
  }
}

// jpeg_std_error fills in every handler, so the two replacements have to come after it.
void InstallErrors(ErrorManager* errors) {
  jpeg_std_error(&errors->mgr);
  errors->mgr.error_exit = ErrorExit;
  errors->mgr.output_message = OutputMessage;
}

// A source manager pulling from an Input in 64 KiB pieces.
struct InputSource {
  // First member, so that cinfo->src can be cast back to InputSource.
  jpeg_source_mgr pub;
  Input* input;
  JOCTET buffer[1 << 16];
};

// Nothing to set up: RunDecode starts with an empty buffer, which makes libjpeg ask for the first
// fill.
void InitSource(j_decompress_ptr) {}
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<InputSource*>(cinfo->src);
  // Overwrites the whole buffer, which is allowed because libjpeg calls this only once it needs
  // bytes past the current ones.
  std::size_t n = src->input->Read(src->buffer, sizeof(src->buffer));
  if (n == 0) {
    // A cut file: end it with an EOI marker, as libjpeg's own sources do.
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}
// Skips by reading, as an Input has no seek here. With 1000 bytes buffered, a skip of 70000 leaves
// 69000; one full refill of 65536 leaves 3464, and the pointer moves by that much in the next
// buffer. At the end of the input the refills supply EOI markers, so the loop still finishes.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = cinfo->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  if (count > 0) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
  }
}
void TermSource(j_decompress_ptr) {}

// YCCK is CMYK with its first three channels stored as luma and chroma; libjpeg turns it into
// CMYK, so both take the same path.
bool IsCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Adobe writes CMYK inverted, which is what nearly every CMYK JPEG holds.
void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t width) {
  // With inverted values 255 means no ink, so each colour is simply scaled by k. Adding 127 rounds
  // to nearest: 200 with k = 128 gives 25727 / 255 = 100. k = 255 keeps the colour and k = 0 gives
  // black.
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
    const unsigned k = cmyk[3];
    rgb[0] = static_cast<std::uint8_t>((cmyk[0] * k + 127) / 255);
    rgb[1] = static_cast<std::uint8_t>((cmyk[1] * k + 127) / 255);
    rgb[2] = static_cast<std::uint8_t>((cmyk[2] * k + 127) / 255);
  }
}

// Everything the decoder touches after setjmp lives here, outside the jump's scope.
struct DecodeState {
  // Lives on the heap, so values changed after setjmp are still defined after a jump, which is not
  // so for changed locals.
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  jpeg_progress_mgr progress;
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> rgb;
  // Set only for file input; memory input uses libjpeg's own source.
  std::unique_ptr<InputSource> source;
};

// Runs the whole decode in libjpeg's required order: source, header, output settings, start, rows.
// Each early return leaves the cleanup to JpegDecode.
bool RunDecode(DecodeState* s, Input* input, const DecodeOptions& options, RowSink* sink) {
  j_decompress_ptr cinfo = &s->cinfo;
  // Must come before the first libjpeg call in this function, since any of them may jump here.
  if (setjmp(s->errors.jump)) return false;
  if (input->IsMemory()) {
    jpeg_mem_src(cinfo, input->data(), static_cast<unsigned long>(input->size()));
  } else {
    InputSource* src = s->source.get();
    src->pub.init_source = InitSource;
    src->pub.fill_input_buffer = FillInputBuffer;
    src->pub.skip_input_data = SkipInputData;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = TermSource;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->input = input;
    cinfo->src = &src->pub;
  }
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return false;
  // Checked on the header's size before any row buffer is allocated or the decompressor started.
  if (!SaneSize(cinfo->image_width, cinfo->image_height)) return false;
  const bool cmyk = IsCmyk(cinfo->jpeg_color_space);
  // libjpeg does not convert CMYK to RGB, so it delivers four channels and CmykToRgb does the
  // rest.
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (options.min_width > 0 || options.min_height > 0) {
    // The smallest n/8 whose output still reaches the wanted size on both sides.
    for (unsigned n = 1; n <= 8; ++n) {
      // A 1000 x 800 image wanted at 200 x 200 gives 125 x 100 for n = 1 and 250 x 200 for n = 2,
      // where the loop stops. If no scale reaches the size, n = 8 stays set, which is full size.
      cinfo->scale_num = n;
      cinfo->scale_denom = 8;
      jpeg_calc_output_dimensions(cinfo);
      if (cinfo->output_width >= options.min_width && cinfo->output_height >= options.min_height)
        break;
    }
  }
  jpeg_start_decompress(cinfo);
  // Valid only after the start, and already scaled; the sink sees these numbers, not the header's.
  const std::uint32_t width = cinfo->output_width;
  const std::uint32_t height = cinfo->output_height;
  if (!sink->Begin(width, height, 3)) return false;
  // output_components is 3 for RGB and 4 for CMYK, so `raw` holds one row as libjpeg writes it.
  s->raw.resize(std::size_t{width} * static_cast<std::size_t>(cinfo->output_components));
  if (cmyk) s->rgb.resize(std::size_t{width} * 3);
  while (cinfo->output_scanline < height) {
    // Limited to the rows that are left: an answer of 100 at row 950 of 1000 becomes 50.
    const std::uint32_t unneeded =
        std::min(sink->Unneeded(cinfo->output_scanline), height - cinfo->output_scanline);
    if (unneeded > 0) {
      const JDIMENSION skipped = jpeg_skip_scanlines(cinfo, unneeded);
      // The sink is told the count libjpeg really skipped. A count of zero fails, as the loop
      // would otherwise make no progress.
      if (skipped == 0 || !sink->Skip(skipped)) return false;
      continue;
    }
    JSAMPROW row = s->raw.data();
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
    const std::uint8_t* out = s->raw.data();
    if (cmyk) {
      CmykToRgb(s->raw.data(), s->rgb.data(), width);
      out = s->rgb.data();
    }
    if (!sink->Row(out)) return false;
  }
  // The rest of the file (trailing markers) does not change the pixels.
  jpeg_abort_decompress(cinfo);
  return true;
}

struct InfoState {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
};

// Stops after the header, so no pixel is decoded. has_alpha keeps its default, as JPEG has no
// alpha channel.
bool RunInfo(InfoState* s, const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  info->format = Format::kJpeg;
  info->width = s->cinfo.image_width;
  info->height = s->cinfo.image_height;
  return SaneSize(info->width, info->height);
}

struct EncodeState {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  // Allocated by libjpeg with malloc, since jpeg_mem_dest is given a null pointer to start from.
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  std::vector<std::uint8_t> row;
};

bool RunEncode(EncodeState* s, const Image& image) {
  if (setjmp(s->errors.jump)) return false;
  jpeg_mem_dest(&s->cinfo, &s->out, &s->out_size);
  s->cinfo.image_width = image.width;
  s->cinfo.image_height = image.height;
  s->cinfo.input_components = 3;
  s->cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set first, as the defaults are derived from it.
  jpeg_set_defaults(&s->cinfo);  // quality 75, nothing else changed
  jpeg_start_compress(&s->cinfo, TRUE);
  const std::size_t stride = std::size_t{image.width} * image.channels;
  s->row.resize(std::size_t{image.width} * 3);
  // next_scanline is advanced by jpeg_write_scanlines, so it serves as the row index too.
  while (s->cinfo.next_scanline < image.height) {
    const std::uint8_t* src = image.pixels.data() + stride * s->cinfo.next_scanline;
    // The encoder is given three components, so an RGBA row loses its alpha here; an RGB row is
    // copied unchanged.
    CopyRow(src, image.channels, s->row.data(), 3, image.width);
    JSAMPROW row = s->row.data();
    jpeg_write_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_compress(&s->cinfo);
  return true;
}

}  // namespace

// The error handlers have to be in place before jpeg_create_decompress, which can already report
// errors. RunInfo holds the setjmp, so the destroy call runs on success and after a jump alike.
bool JpegInfo(const std::uint8_t* data, std::size_t size, ImageInfo* info) {
  auto s = std::make_unique<InfoState>();
  InstallErrors(&s->errors);
  s->cinfo.err = &s->errors.mgr;
  jpeg_create_decompress(&s->cinfo);
  const bool ok = RunInfo(s.get(), data, size, info);
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

namespace {

// The header of a JPEG file, read through the file: segments that libjpeg skips (APPn,
// COM) are seeked over, and at most kMaxHeaderBytes are read in all.
constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{16} << 20;

struct FileSource {
  jpeg_source_mgr pub;
  const platform::InputFile* file = nullptr;
  // `pos` is the file offset just past the buffered bytes; `read` counts bytes really fetched, so
  // seeking over a segment costs nothing against the limit.
  std::uint64_t pos = 0, size = 0, read = 0;
  JOCTET buffer[4096];
};

boolean FillFromFile(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  std::size_t n = 0;
  // At the end of the file or the limit nothing is read and an EOI marker is supplied. If no scan
  // was found by then, jpeg_read_header fails instead of waiting for more.
  if (src->pos < src->size && src->read < kMaxHeaderBytes)
    n = src->file->ReadAt(src->pos, src->buffer, sizeof(src->buffer));
  if (n == 0) {
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  } else {
    src->pos += static_cast<std::uint64_t>(n);
    src->read += static_cast<std::uint64_t>(n);
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// Stays inside the buffer when it can; otherwise only the offset moves. With 100 bytes buffered, a
// skip of 60000 adds 59900 to `pos`, since `pos` already lies past those 100.
void SkipInFile(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  if (count <= 0) return;
  const auto skip = static_cast<std::uint64_t>(count);
  if (skip <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += skip;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(skip);
    return;
  }
  src->pos += skip - src->pub.bytes_in_buffer;
  // Emptying the buffer makes libjpeg call FillFromFile next, which reads at the new offset.
  src->pub.bytes_in_buffer = 0;
}

bool RunFileInfo(InfoState* s, FileSource* source, ImageInfo* info) {
  if (setjmp(s->errors.jump)) return false;
  source->pub.init_source = InitSource;
  source->pub.fill_input_buffer = FillFromFile;
  source->pub.skip_input_data = SkipInFile;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = TermSource;
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
  s->cinfo.src = &source->pub;
  if (jpeg_read_header(&s->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  info->format = Format::kJpeg;
  info->width = s->cinfo.image_width;
  info->height = s->cinfo.image_height;
  return SaneSize(info->width, info->height);
}

}  // namespace

bool JpegFileInfo(const platform::InputFile& file, ImageInfo* info) {
  auto s = std::make_unique<InfoState>();
  auto source = std::make_unique<FileSource>();
  source->file = &file;
  source->size = file.Size();
  InstallErrors(&s->errors);
  s->cinfo.err = &s->errors.mgr;
  jpeg_create_decompress(&s->cinfo);
  const bool ok = RunFileInfo(s.get(), source.get(), info);
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

bool JpegDecode(Input* input, const DecodeOptions& options, RowSink* sink) {
  auto s = std::make_unique<DecodeState>();
  if (!input->IsMemory()) s->source = std::make_unique<InputSource>();
  InstallErrors(&s->errors);
  s->cinfo.err = &s->errors.mgr;
  jpeg_create_decompress(&s->cinfo);
  // Set after jpeg_create_decompress, which clears the struct except for a few fields such as
  // `err`.
  s->progress.progress_monitor = LimitScans;
  s->cinfo.progress = &s->progress;
  const bool ok = RunDecode(s.get(), input, options, sink);
  jpeg_destroy_decompress(&s->cinfo);
  return ok;
}

bool JpegEncode(const Image& image, std::string* bytes) {
  // Checked up front against libjpeg's own side limit too, before anything is allocated.
  if (!SaneSize(image.width, image.height) || image.width > JPEG_MAX_DIMENSION ||
      image.height > JPEG_MAX_DIMENSION)
    return false;
  auto s = std::make_unique<EncodeState>();
  InstallErrors(&s->errors);
  s->cinfo.err = &s->errors.mgr;
  jpeg_create_compress(&s->cinfo);
  const bool ok = RunEncode(s.get(), image);
  jpeg_destroy_compress(&s->cinfo);
  // jpeg_finish_compress has stored the final buffer and length by now. On failure the caller's
  // string stays unchanged.
  if (ok) bytes->assign(reinterpret_cast<const char*>(s->out), s->out_size);
  std::free(s->out);
  return ok;
}

}  // namespace tavrin::image::detail
