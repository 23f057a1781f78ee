// SPDX-License-Identifier: MIT
// A z-buffered triangle rasteriser over a supersampled picture: every pixel holds
// factor x factor samples, averaged by Resolve. Colours are 8-bit RGB; depth is a float
// per sample, smaller nearer.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "image/image.h"

namespace tavrin::tool::preview {

// An image to sample with texture coordinates: u to the right, v down, one unit per
// image, repeated (wrap) and filtered bilinearly.
struct Texture {
  image::Image pixels;  // RGB or RGBA
  bool HasAlpha() const { return pixels.channels == 4; }
  // rgba in 0..1.
  void Sample(float u, float v, float rgba[4]) const;
};

struct RasterVertex {
  float x, y, depth;  // in samples (x right, y down)
  float u, v;         // texture coordinates, when textured
};

struct Shade {
  float rgb[3];  // the lit colour, 0..1; multiplies the texture's colour when textured
  float alpha = 1;
  const Texture* texture = nullptr;
  bool blend = false;  // blend over what is drawn, without writing depth
};

class Rasterizer {
 public:
  // width x height pixels, `factor` samples along each side of a pixel.
  Rasterizer(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
             const std::uint8_t background[3]);

  std::uint32_t factor() const { return factor_; }
  void Draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
            const Shade& shade);
  // Paints in `colour` every sample of the model (its depth written) that lies within
  // `reach` samples, across or along, of one of the background: the model's silhouette,
  // so that a model as pale as the background keeps its shape.
  void Outline(const std::uint8_t colour[3], std::uint32_t reach);
  // The picture, each pixel the mean of its samples.
  image::Image Resolve() const;

 private:
  // The samples a triangle's bounding box covers, clipped to the picture; false when none.
  struct SampleBox {
    std::uint32_t x0, x1, y0, y1;
  };
  bool CoveredSamples(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                      SampleBox* box) const;
  bool Covered(std::size_t sample) const { return depth_[sample] < kFar; }

  static constexpr float kFar = std::numeric_limits<float>::infinity();

  std::uint32_t width_, height_, factor_;
  std::uint32_t samples_w_, samples_h_;
  std::vector<std::uint8_t> colour_;  // RGB per sample
  std::vector<float> depth_;
};

}  // namespace tavrin::tool::preview
