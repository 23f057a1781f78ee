// SPDX-License-Identifier: MIT
// In-place reduction of one image file. Every pass takes W x H to newW = trunc(Scale * W),
// newH = trunc((H / W) * newW), until both sides are below MaxPiex. The image is carried
// from pass to pass in memory and written once, at the last pass's size and format: modes
// 1 and 2 encode by the file's extension, modes 3 and 4 always write JPEG data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrin3DFileSketchup/texture.h"
#include "image/image.h"

namespace tavrin::texture {

struct PassSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The sizes of the complete passes for a W x H image (empty when it is small enough).
// `failed` is set when a further pass would reach a side of 0.
std::vector<PassSize> PlanPasses(std::uint32_t width, std::uint32_t height,
                                 const TexturePerfectParam& param, bool* failed);

// Mode 1, 2, 3 or 4 runs that mode; any other mode gives true and leaves the file alone.
// On false, `reason` (when given) receives why; the caller decides whether to report it.
bool ReduceTexture(const std::u16string& path, const TexturePerfectParam& param,
                   std::string* reason = nullptr);

// ReduceTexture, but an image with an alpha channel keeps it where the mode's filter and the
// written format can hold it (modes 1 and 2, into PNG or TIFF); ReduceTexture, the host's
// reduction, always writes colour only.
bool ReduceTextureKeepingAlpha(const std::u16string& path, const TexturePerfectParam& param,
                               std::string* reason = nullptr);

// ReduceTexture of a file at `path` (which gives only the extension) that holds `bytes`,
// done in memory, for a writer that puts the file in place itself: the same result, with
// the bytes the file would then hold in `replaced`, or `replaced` empty when it would stay
// as it is. A caller that fails to write `replaced` has the result ReduceTexture gives for
// a failed write: false, the file as it was.
bool ReduceTextureBytes(std::string_view bytes, std::u16string_view path,
                        const TexturePerfectParam& param, std::string* replaced,
                        std::string* reason = nullptr);

// A reduction made before the name of its file is known (a conversion starts it when its
// loader reads the image), from bytes in memory.
struct PreparedReduction {
  TexturePerfectParam param;
  bool ok = false;      // false: refused or failed, for `reason`
  bool needed = false;  // passes were planned (the image is not small enough already)
  bool failed = false;  // a further pass would reach a side of 0
  std::string reason;
  image::Image reduced;
};

// Whether the decode a reduction of `bytes` by `param` makes gives the rows the image's
// average colour takes (see image::AverageTap), so that one decode serves both. False
// when no reduction would decode them.
bool ReductionServesAverage(std::string_view bytes, const TexturePerfectParam& param);
// The reduction of `bytes` by `param` into `prepared`, and their average colour
// (image::AverageColor's value) into `rgb`, with one decode where the reduction's gives
// the colour. False when the colour cannot be made.
bool PrepareReduction(std::string_view bytes, const TexturePerfectParam& param,
                      PreparedReduction* prepared, std::uint8_t rgb[3]);
// ReduceTextureBytes of the bytes `prepared` was made from, finished for a file at `path`
// without decoding them again: the same result and the same bytes in `replaced`.
bool ReduceTextureBytes(const PreparedReduction& prepared, std::u16string_view path,
                        std::string* replaced, std::string* reason = nullptr);

// True: both sides of the file's image are below MaxPiex (after the passes or from the
// start). False: Scale outside (0, 1), MaxPiex below 1, a file that cannot be loaded, a
// pass that reaches a side of 0 (the file then holds the last complete pass) or a failed
// encode or write (the file keeps its previous content).
bool ReduceByPixelCopy(const std::u16string& path, const TexturePerfectParam& param,
                       std::string* reason = nullptr);
bool ReduceByHalftone(const std::u16string& path, const TexturePerfectParam& param,
                      std::string* reason = nullptr);
bool ReduceByThumbnail(const std::u16string& path, const TexturePerfectParam& param,
                       std::string* reason = nullptr);
bool ReduceByBicubic(const std::u16string& path, const TexturePerfectParam& param,
                     std::string* reason = nullptr);

// How the image file at `path` ends before its format's end ("" when it reaches it): a
// reduction works from the rows such a file still holds, and its users are told.
std::string ImageFileEndsEarly(const std::u16string& path);

// The image ReduceTexture would write, before encoding (to compare filters without the
// JPEG loss); the file is not touched. False when no pass is needed or one fails.
bool ReduceToImage(const std::u16string& path, const TexturePerfectParam& param,
                   image::Image* reduced, std::string* reason = nullptr);

}  // namespace tavrin::texture
