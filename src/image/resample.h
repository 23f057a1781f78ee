// SPDX-License-Identifier: MIT
// Scaling filters for shrinking images, each a sink that takes the decoded rows of the
// source one at a time and builds the reduced image, so the source is never held whole. The
// nearest-pixel and area sinks take RGB or RGBA rows and keep what they take; bicubic takes
// RGB only.
// Every sink checks that the source has the size it was planned for.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"

namespace tavrin::image {

// A sink that ends with the reduced image.
class ReducingSink : public RowSink {
 public:
  // The reduced image; empty unless every source row arrived.
  virtual Image TakeResult() = 0;
};

// Nearest pixel by index tables: destination pixel (x, y) takes source pixel (columns[x],
// rows[y]); an index of -1 leaves it black.
std::unique_ptr<ReducingSink> MakePixelCopySink(std::uint32_t source_width,
                                                std::uint32_t source_height,
                                                std::vector<std::int64_t> columns,
                                                std::vector<std::int64_t> rows);

// Exact area average: each destination pixel is the coverage-weighted mean of the source
// pixels under it, computed in integers and rounded once. A source size of 0 x 0 takes
// whatever size arrives (a JPEG decoded at a reduced DCT scale).
std::unique_ptr<ReducingSink> MakeAreaSink(std::uint32_t source_width, std::uint32_t source_height,
                                           std::uint32_t width, std::uint32_t height);

// Catmull-Rom bicubic whose kernel is widened by the reduction factor, so that a strong
// reduction averages the source as it should instead of aliasing. A source size of 0 x 0
// takes whatever size arrives.
std::unique_ptr<ReducingSink> MakeBicubicSink(std::uint32_t source_width,
                                              std::uint32_t source_height, std::uint32_t width,
                                              std::uint32_t height);

}  // namespace tavrin::image
