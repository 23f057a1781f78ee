// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Tavrin3DFileSketchup/export.h"

// The reduction a host asks for: every pass scales both sides of the image by Scale, until
// its width and its height are both below MaxPiex. Mode picks how a pass scales: 1 nearest
// pixel, 2 area average, 3 fast scaling, 4 high-quality bicubic (3 and 4 write JPEG data
// whatever the file's extension); any other Mode leaves the file alone.
struct TexturePerfectParam {
  double Scale = 0.5;
  std::int32_t MaxPiex = 1024;
  std::int32_t Mode = 4;
};
// The block crosses the library boundary: its layout is fixed.
static_assert(sizeof(TexturePerfectParam) == 16);
static_assert(offsetof(TexturePerfectParam, Scale) == 0);
static_assert(offsetof(TexturePerfectParam, MaxPiex) == 8);
static_assert(offsetof(TexturePerfectParam, Mode) == 12);

// Shrinks the image file at `path` in place as `param` asks (the block is only read).
// Returns false for a null `param`, a Scale outside (0, 1), a MaxPiex below 1, a file that
// cannot be loaded, a pass whose size reaches 0 (the file then holds the last complete
// pass) or a failed write (the file keeps its previous content). Every rewrite replaces
// the file atomically and keeps its permissions; a file already small enough is never
// rewritten. Exported under its plain name.
extern "C" TAVRIN3D_API bool OptimizationTexture(std::u16string path, TexturePerfectParam* param);
