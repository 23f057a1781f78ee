// SPDX-License-Identifier: MIT
#include "texture/reduce.h"

#include <cmath>
#include <string>

#include "image/average.h"
#include "image/image.h"
#include "image/image_end.h"
#include "image/resample.h"
#include "platform/file/atomic_write.h"
#include "platform/file/path_info.h"
#include "platform/text/utf.h"

namespace tavrin::texture {
namespace {

enum class Mode { kPixelCopy = 1, kHalftone = 2, kThumbnail = 3, kBicubic = 4 };

// For one pass from `from` to `to` pixels: the source index each destination index ends
// up with when every source index x writes to trunc(x * scale) (clamped to to - 1) in
// increasing order, so the last writer wins; -1 where none writes.
std::vector<std::int64_t> LastWriters(std::uint32_t from, std::uint32_t to, double scale) {
  std::vector<std::int64_t> writer(to, -1);
  for (std::uint32_t x = 0; x < from; ++x) {
    auto d = static_cast<std::uint64_t>(std::trunc(x * scale));
    if (d >= to) d = to - 1;
    writer[d] = x;
  }
  return writer;
}

// Chains the per-pass tables, so that one sampling of the source gives the last pass.
std::vector<std::int64_t> ComposeWriters(const std::vector<std::uint32_t>& sizes, double scale) {
  std::vector<std::int64_t> map = LastWriters(sizes[0], sizes[1], scale);
  for (std::size_t k = 1; k + 1 < sizes.size(); ++k) {
    std::vector<std::int64_t> next = LastWriters(sizes[k], sizes[k + 1], scale);
    for (std::int64_t& v : next) v = v < 0 ? -1 : map[static_cast<std::size_t>(v)];
    map = std::move(next);
  }
  return map;
}

// Keeps the first reason for the caller, who may have passed no place for it.
bool Fail(std::string* reason, std::string message) {
  if (reason && reason->empty()) *reason = std::move(message);
  return false;
}

// The image a reduction reads: a file, or bytes in memory that a file is to hold.
struct Source {
  const std::u16string* path = nullptr;  // null: `bytes`
  std::string_view bytes;

  bool Info(image::ImageInfo* info) const {
    return path ? image::ReadImageFileInfo(*path, info)
                : image::ReadImageInfo(bytes.data(), bytes.size(), info);
  }
  bool Decode(const image::DecodeOptions& options, image::RowSink* sink) const {
    return path ? image::DecodeFileRows(*path, options, sink)
                : image::DecodeRows(bytes.data(), bytes.size(), options, sink);
  }
};

image::Format OutputFormat(std::u16string_view path, Mode mode) {
  return mode == Mode::kThumbnail || mode == Mode::kBicubic ? image::Format::kJpeg
                                                            : image::FormatFromExtension(path);
}

// What one reduction decodes and into what: the options of its decode and its sink.
struct DecodePlan {
  image::DecodeOptions options;
  std::unique_ptr<image::ReducingSink> sink;
};

DecodePlan PlanDecode(const image::ImageInfo& info, const std::vector<PassSize>& passes,
                      const TexturePerfectParam& param, Mode mode, bool keep_alpha = false) {
  DecodePlan plan;
  const PassSize target = passes.back();
  // Colour only, as the host's reduction writes, unless the caller keeps alpha (modes 1 and
  // 2, whose filters take it).
  plan.options.drop_alpha = !(keep_alpha && (mode == Mode::kPixelCopy || mode == Mode::kHalftone));
  switch (mode) {
    case Mode::kPixelCopy: {
      std::vector<std::uint32_t> widths{info.width}, heights{info.height};
      for (const PassSize& p : passes) {
        widths.push_back(p.width);
        heights.push_back(p.height);
      }
      plan.sink =
          image::MakePixelCopySink(info.width, info.height, ComposeWriters(widths, param.Scale),
                                   ComposeWriters(heights, param.Scale));
      break;
    }
    case Mode::kHalftone:
      plan.sink = image::MakeAreaSink(info.width, info.height, target.width, target.height);
      break;
    case Mode::kThumbnail:
      // JPEG scales while decoding; the area average finishes from that smaller size.
      plan.options.min_width = target.width;
      plan.options.min_height = target.height;
      plan.sink = image::MakeAreaSink(0, 0, target.width, target.height);
      break;
    case Mode::kBicubic:
      // A JPEG decodes at the smallest DCT scale that keeps at least twice the final size
      // (the DCT's own low-pass does the first part of a strong reduction at a fraction of
      // the cost); the widened bicubic does the rest, a factor of 2 or more.
      plan.options.min_width = target.width * 2;
      plan.options.min_height = target.height * 2;
      plan.sink = image::MakeBicubicSink(0, 0, target.width, target.height);
      break;
  }
  return plan;
}

// The passes the image needs, after the checks every reduction makes first. False (with
// the reason) when the settings or the image are refused.
bool PlanImage(const Source& source, const TexturePerfectParam& param, image::ImageInfo* info,
               std::vector<PassSize>* passes, bool* failed, std::string* reason) {
  // Scale of 1 or more would never end, MaxPiex below 1 never be met.
  if (!(param.Scale > 0.0 && param.Scale < 1.0))
    return Fail(reason, "Scale must lie between 0 and 1");
  if (param.MaxPiex < 1) return Fail(reason, "MaxPiex must be at least 1");
  if (!source.Info(info)) {
    if (source.path) {
      const platform::EntryInfo file = platform::Examine(*source.path, true);
      if (!file.Exists()) return Fail(reason, "the image cannot be opened: " + file.error);
    }
    return Fail(reason,
                "the image cannot be loaded (not a BMP, JPEG, PNG, GIF or TIFF file, or damaged)");
  }
  *passes = PlanPasses(info->width, info->height, param, failed);
  return !passes->empty() || !*failed || Fail(reason, "the first pass reaches a side of 0");
}

// The last pass's image, in memory. `needed` says whether there is one to write (false
// when the file is small enough); `failed` whether a further pass would reach a side of 0.
// With a `tap`, the decode also gives the image's average colour where it can.
bool ReduceImage(const Source& source, const TexturePerfectParam& param, Mode mode,
                 bool has_encoder, image::Image* reduced, bool* needed, bool* failed,
                 std::string* reason, image::AverageTap* tap = nullptr, bool keep_alpha = false) {
  *needed = false;
  image::ImageInfo info;
  std::vector<PassSize> passes;
  if (!PlanImage(source, param, &info, &passes, failed, reason)) return false;
  if (passes.empty()) return true;
  if (!has_encoder) return Fail(reason, "no encoder for the file's extension");
  *needed = true;
  DecodePlan plan = PlanDecode(info, passes, param, mode, keep_alpha);
  image::RowSink* sink = tap ? tap->Watch(plan.sink.get(), &plan.options) : plan.sink.get();
  if (!source.Decode(plan.options, sink)) return Fail(reason, "the image cannot be loaded");
  *reduced = plan.sink->TakeResult();
  if (reduced->width != passes.back().width || reduced->height != passes.back().height)
    return Fail(reason, "the image cannot be loaded");
  return true;
}

// The bytes the reduction leaves for a file at `path` read from `source`, in `out`, or
// nothing when the file stays as it is (`out` empty). `failed` as for ReduceImage.
bool ReduceToBytes(const Source& source, std::u16string_view path, const TexturePerfectParam& param,
                   Mode mode, std::string* out, bool* failed, std::string* reason,
                   bool keep_alpha = false) {
  out->clear();
  const image::Format format = OutputFormat(path, mode);
  // Only PNG and TIFF files hold an alpha channel here.
  keep_alpha = keep_alpha && (format == image::Format::kPng || format == image::Format::kTiff);
  image::Image reduced;
  bool needed = false;
  if (!ReduceImage(source, param, mode, format != image::Format::kUnknown, &reduced, &needed,
                   failed, reason, nullptr, keep_alpha))
    return false;
  if (!needed) return true;  // small enough already: the file is left as it is
  // A reduced image is written once per conversion and is small: encoding speed counts for
  // more than the last bytes of its size (PNG only; JPEG has no such setting).
  if (!image::EncodeImage(reduced, format, out, image::EncodeEffort::kFast)) {
    out->clear();
    return Fail(reason, "the image cannot be encoded");
  }
  return true;
}

constexpr char kLastPass[] = "a pass reaches a side of 0; the file holds the last complete pass";

bool Reduce(const std::u16string& path, const TexturePerfectParam& param, Mode mode,
            std::string* reason, bool keep_alpha = false) {
  try {
    Source source;
    source.path = &path;
    std::string bytes;
    bool failed = false;
    if (!ReduceToBytes(source, path, param, mode, &bytes, &failed, reason, keep_alpha))
      return false;
    if (bytes.empty()) return true;
    if (std::string error; !platform::WriteFileAtomic(path, bytes, &error))
      return Fail(reason, "the file cannot be written: " + error);
    return failed ? Fail(reason, kLastPass) : true;
  } catch (...) {  // memory for the images: the file stays as it was
    return Fail(reason, "out of memory");
  }
}

}  // namespace

std::string ImageFileEndsEarly(const std::u16string& path) {
  return image::WhereImageFileEndsEarly(path);
}

std::vector<PassSize> PlanPasses(std::uint32_t width, std::uint32_t height,
                                 const TexturePerfectParam& param, bool* failed) {
  std::vector<PassSize> passes;
  *failed = false;
  if (!(param.Scale > 0.0 && param.Scale < 1.0) || param.MaxPiex < 1) {
    *failed = true;
    return passes;
  }
  const auto limit = static_cast<std::uint32_t>(param.MaxPiex);
  double w = width, h = height;
  while (!(w < limit && h < limit)) {
    const double new_w = std::trunc(param.Scale * w);
    const double new_h = std::trunc((h / w) * new_w);
    if (new_w < 1 || new_h < 1) {
      *failed = true;
      break;
    }
    passes.push_back({static_cast<std::uint32_t>(new_w), static_cast<std::uint32_t>(new_h)});
    w = new_w;
    h = new_h;
  }
  return passes;
}

bool ReduceTexture(const std::u16string& path, const TexturePerfectParam& param,
                   std::string* reason) {
  switch (param.Mode) {
    case 1:
      return ReduceByPixelCopy(path, param, reason);
    case 2:
      return ReduceByHalftone(path, param, reason);
    case 3:
      return ReduceByThumbnail(path, param, reason);
    case 4:
      return ReduceByBicubic(path, param, reason);
    default:
      return true;  // no reduction asked for
  }
}

bool ReduceTextureBytes(std::string_view bytes, std::u16string_view path,
                        const TexturePerfectParam& param, std::string* replaced,
                        std::string* reason) {
  replaced->clear();
  if (param.Mode < 1 || param.Mode > 4) return true;  // no reduction asked for
  try {
    Source source;
    source.bytes = bytes;
    bool failed = false;
    if (!ReduceToBytes(source, path, param, static_cast<Mode>(param.Mode), replaced, &failed,
                       reason))
      return false;
    return failed ? Fail(reason, kLastPass) : true;
  } catch (...) {
    replaced->clear();
    return Fail(reason, "out of memory");
  }
}

bool ReductionServesAverage(std::string_view bytes, const TexturePerfectParam& param) {
  if (param.Mode < 1 || param.Mode > 4) return false;
  Source source;
  source.bytes = bytes;
  image::ImageInfo info;
  std::vector<PassSize> passes;
  bool failed = false;
  if (!PlanImage(source, param, &info, &passes, &failed, nullptr) || passes.empty()) return false;
  const image::AverageTap tap(bytes.data(), bytes.size());
  return tap.Serves(PlanDecode(info, passes, param, static_cast<Mode>(param.Mode)).options);
}

bool PrepareReduction(std::string_view bytes, const TexturePerfectParam& param,
                      PreparedReduction* prepared, std::uint8_t rgb[3]) {
  *prepared = PreparedReduction{};
  prepared->param = param;
  image::AverageTap tap(bytes.data(), bytes.size());
  try {
    if (param.Mode >= 1 && param.Mode <= 4) {
      Source source;
      source.bytes = bytes;
      prepared->ok =
          ReduceImage(source, param, static_cast<Mode>(param.Mode), true, &prepared->reduced,
                      &prepared->needed, &prepared->failed, &prepared->reason, &tap);
    }
  } catch (...) {  // memory for the images: the image is kept, as by ReduceTextureBytes
    *prepared = PreparedReduction{};
    prepared->param = param;
    prepared->reason = "out of memory";
  }
  return tap.Result(rgb);
}

bool ReduceTextureBytes(const PreparedReduction& prepared, std::u16string_view path,
                        std::string* replaced, std::string* reason) {
  replaced->clear();
  const TexturePerfectParam& param = prepared.param;
  if (param.Mode < 1 || param.Mode > 4) return true;  // no reduction asked for
  // The checks in the order the reduction from bytes makes them.
  if (!prepared.needed) return prepared.ok || Fail(reason, prepared.reason);
  const image::Format format = OutputFormat(path, static_cast<Mode>(param.Mode));
  if (format == image::Format::kUnknown) return Fail(reason, "no encoder for the file's extension");
  if (!prepared.ok) return Fail(reason, prepared.reason);
  try {
    if (!image::EncodeImage(prepared.reduced, format, replaced, image::EncodeEffort::kFast)) {
      replaced->clear();
      return Fail(reason, "the image cannot be encoded");
    }
  } catch (...) {
    replaced->clear();
    return Fail(reason, "out of memory");
  }
  return prepared.failed ? Fail(reason, kLastPass) : true;
}

bool ReduceToImage(const std::u16string& path, const TexturePerfectParam& param,
                   image::Image* reduced, std::string* reason) {
  if (param.Mode < 1 || param.Mode > 4) return false;
  bool needed = false, failed = false;
  try {
    Source source;
    source.path = &path;
    return ReduceImage(source, param, static_cast<Mode>(param.Mode), true, reduced, &needed,
                       &failed, reason) &&
           needed && !failed;
  } catch (...) {
    return Fail(reason, "out of memory");
  }
}

bool ReduceTextureKeepingAlpha(const std::u16string& path, const TexturePerfectParam& param,
                               std::string* reason) {
  if (param.Mode < 1 || param.Mode > 4) return true;  // no reduction asked for
  return Reduce(path, param, static_cast<Mode>(param.Mode), reason, true);
}

bool ReduceByPixelCopy(const std::u16string& path, const TexturePerfectParam& param,
                       std::string* reason) {
  return Reduce(path, param, Mode::kPixelCopy, reason);
}
bool ReduceByHalftone(const std::u16string& path, const TexturePerfectParam& param,
                      std::string* reason) {
  return Reduce(path, param, Mode::kHalftone, reason);
}
bool ReduceByThumbnail(const std::u16string& path, const TexturePerfectParam& param,
                       std::string* reason) {
  return Reduce(path, param, Mode::kThumbnail, reason);
}
bool ReduceByBicubic(const std::u16string& path, const TexturePerfectParam& param,
                     std::string* reason) {
  return Reduce(path, param, Mode::kBicubic, reason);
}

}  // namespace tavrin::texture
