// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/preview/raster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tavrin::tool::preview {
namespace {

// Draws shaded triangles into a grid finer than the picture, with a colour and a depth per sample,
// then averages the grid down to pixels. Each triangle is tested sample by sample with edge
// functions whose values also serve as interpolation weights for depth and texture coordinates.
// Blended triangles test the depth but do not store theirs, so they have to come after the opaque
// ones, farthest first. An outline must be drawn before the picture is resolved, since it
// recolours samples.
std::uint32_t Wrap(std::int64_t i, std::uint32_t n) {
  // The remainder takes the sign of i, so -1 with n = 4 gives -1 here and 3 after the correction.
  const std::int64_t r = i % static_cast<std::int64_t>(n);
  return static_cast<std::uint32_t>(r < 0 ? r + n : r);
}

std::uint8_t ToByte(float value) {
  // Clamping first keeps the cast in range, and the added half rounds to nearest: 0.5 becomes 128.
  const float v = std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f;
  return static_cast<std::uint8_t>(v);
}

// An edge a -> b as a function of the sample position: w = A * x + B * y + C, positive
// on the inside of a triangle whose vertices run with positive area.
struct Edge {
  double a, b, c;
  bool top_left;
  Edge(const RasterVertex& from, const RasterVertex& to) {
    // w is twice the signed area of from, to and the sample. For (0, 0) to (4, 0) it is 4y: zero
    // on the edge and growing with the distance from it.
    a = static_cast<double>(from.y) - to.y;
    b = static_cast<double>(to.x) - from.x;
    c = static_cast<double>(from.x) * to.y - static_cast<double>(from.y) * to.x;
    // A sample exactly on an edge shared by two triangles belongs to one of them only,
    // so that blending does not cover it twice.
    top_left = a > 0 || (a == 0 && b < 0);
  }
  // The neighbouring triangle walks a shared edge the other way, which negates a and b, so
  // top_left holds for exactly one of the two.
  bool Inside(double w) const { return w > 0 || (w == 0 && top_left); }
};

// What one triangle paints into a sample, given the sample's barycentric weights.
class TriangleShade {
 public:
  TriangleShade(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                const Shade& shade)
      : shade_(shade),
        z_{a.depth, b.depth, c.depth},
        us_{a.u, b.u, c.u},
        vs_{a.v, b.v, c.v},
        flat_{ToByte(shade.rgb[0]), ToByte(shade.rgb[1]), ToByte(shade.rgb[2])},
        alpha_(std::clamp(shade.alpha, 0.0f, 1.0f)) {}

  // Paints the sample `out` (RGB) when the triangle is nearer than `depth_slot` holds.
  void Paint(float l0, float l1, float l2, std::uint8_t* out, float* depth_slot) const {
    const float depth = l0 * z_[0] + l1 * z_[1] + l2 * z_[2];
    // On equal depth the triangle drawn earlier stays. Written as a negation, the test also
    // rejects a depth that is NaN.
    if (!(depth < *depth_slot)) return;
    if (!shade_.texture && !shade_.blend) {
      out[0] = flat_[0], out[1] = flat_[1], out[2] = flat_[2];
      *depth_slot = depth;
      return;
    }
    float rgba[4] = {shade_.rgb[0], shade_.rgb[1], shade_.rgb[2], alpha_};
    if (shade_.texture) {
      float texel[4];
      shade_.texture->Sample(l0 * us_[0] + l1 * us_[1] + l2 * us_[2],
                             l0 * vs_[0] + l1 * vs_[1] + l2 * vs_[2], texel);
      for (int k = 0; k < 3; ++k) rgba[k] *= texel[k];
      rgba[3] *= texel[3];
    }
    if (!shade_.blend) {
      // Returning before the depth is stored lets surfaces behind the hole still be painted, even
      // if they are drawn later.
      if (rgba[3] < 0.5f) return;  // cut-out textures: leaves, fences
      for (int k = 0; k < 3; ++k) out[k] = ToByte(rgba[k]);
      *depth_slot = depth;
    } else {
      // The stored byte is scaled to 0..1 before mixing: white at alpha 0.25 over black gives 64.
      for (int k = 0; k < 3; ++k)
        out[k] = ToByte(rgba[k] * rgba[3] + out[k] * (1.0f / 255.0f) * (1 - rgba[3]));
    }
  }

 private:
  // Held by reference, so the shade must outlive this object; Draw makes one per triangle and
  // drops it on return.
  const Shade& shade_;
  const float z_[3], us_[3], vs_[3];
  const std::uint8_t flat_[3];
  const float alpha_;
};

}  // namespace

void Texture::Sample(float u, float v, float rgba[4]) const {
  const std::uint32_t w = pixels.width, h = pixels.height, n = pixels.channels;
  // Texel centres lie at half coordinates. With w = 4 and u = 0, x is -0.5, so columns 3 and 0 are
  // mixed half and half and the texture repeats without a seam.
  const double x = static_cast<double>(u) * w - 0.5, y = static_cast<double>(v) * h - 0.5;
  const double fx = std::floor(x), fy = std::floor(y);
  const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
  const float tx = static_cast<float>(x - fx), ty = static_cast<float>(y - fy);
  const std::uint32_t xs[2] = {Wrap(x0, w), Wrap(x0 + 1, w)};
  const std::uint32_t ys[2] = {Wrap(y0, h), Wrap(y0 + 1, h)};
  const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
  float sum[4] = {0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    // Bit 0 of k picks the column and bit 1 the row, in the same order as the weights. Pixels need
    // at least three channels; alpha is read only when there are four.
    const std::uint8_t* p = &pixels.pixels[(std::size_t{ys[k >> 1]} * w + xs[k & 1]) * n];
    for (std::uint32_t c = 0; c < 3; ++c) sum[c] += weights[k] * p[c];
    sum[3] += weights[k] * (n == 4 ? p[3] : 255);
  }
  for (int c = 0; c < 4; ++c) rgba[c] = sum[c] * (1.0f / 255.0f);
}

Rasterizer::Rasterizer(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                       const std::uint8_t background[3])
    : width_(width),
      height_(height),
      factor_(factor),
      samples_w_(width * factor),
      samples_h_(height * factor) {
  // Widened before multiplying, so that the sample count does not overflow 32 bits.
  const std::size_t samples = std::size_t{samples_w_} * samples_h_;
  colour_.resize(samples * 3);
  for (std::size_t i = 0; i < samples; ++i) {
    colour_[3 * i] = background[0];
    colour_[3 * i + 1] = background[1];
    colour_[3 * i + 2] = background[2];
  }
  depth_.assign(samples, kFar);
}

void Rasterizer::Draw(const RasterVertex& a, const RasterVertex& b0, const RasterVertex& c0,
                      const Shade& shade) {
  const RasterVertex* b = &b0;
  const RasterVertex* c = &c0;
  double area = (static_cast<double>(b->x) - a.x) * (static_cast<double>(c->y) - a.y) -
                (static_cast<double>(b->y) - a.y) * (static_cast<double>(c->x) - a.x);
  // Screen y runs down, so a negative area is a triangle running clockwise on screen.
  if (area < 0) {
    // Swapping two corners makes the area positive, so triangles of either winding are drawn and
    // the inside test needs one sign only.
    std::swap(b, c);
    area = -area;
  }
  // Drops slivers, which would make the inverse area huge, as well as NaN and infinite areas.
  if (!(area > 1e-12) || !std::isfinite(area)) return;
  SampleBox box;
  if (!CoveredSamples(a, *b, *c, &box)) return;
  // Edge k lies opposite vertex k, so its value weighs vertex k.
  const Edge e0(*b, *c), e1(*c, a), e2(a, *b);
  // The three edge values add up to the area, so this turns them into weights. For (0, 0), (4, 0),
  // (0, 4) the area is 16; the sample (1.5, 0.5) has values 8, 6 and 2, hence weights 0.5, 0.375
  // and 0.125.
  const double inv = 1.0 / area;
  const TriangleShade triangle(a, *b, *c, shade);
  for (std::uint32_t y = box.y0; y <= box.y1; ++y) {
    const double py = y + 0.5, px0 = box.x0 + 0.5;
    double w0 = e0.a * px0 + e0.b * py + e0.c;
    double w1 = e1.a * px0 + e1.b * py + e1.c;
    double w2 = e2.a * px0 + e2.b * py + e2.c;
    const std::size_t row = std::size_t{y} * samples_w_;
    // One step in x changes each edge value by its a. Starting every row afresh keeps rounding
    // errors from building up down the triangle.
    for (std::uint32_t x = box.x0; x <= box.x1; ++x, w0 += e0.a, w1 += e1.a, w2 += e2.a) {
      if (!e0.Inside(w0) || !e1.Inside(w1) || !e2.Inside(w2)) continue;
      const float l0 = static_cast<float>(w0 * inv), l1 = static_cast<float>(w1 * inv);
      triangle.Paint(l0, l1, 1.0f - l0 - l1, &colour_[3 * (row + x)], &depth_[row + x]);
    }
  }
}

bool Rasterizer::CoveredSamples(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                                SampleBox* box) const {
  const double min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x});
  const double min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y});
  // Sample i sits at i + 0.5.
  const double x_first = std::max(0.0, std::ceil(min_x - 0.5));
  // For x from 1.2 to 3.4 this gives samples 1 and 2, at 1.5 and 2.5. Limits are clamped as
  // doubles, so a vertex far outside the picture cannot overflow the later casts.
  const double x_last = std::min(samples_w_ - 1.0, std::floor(max_x - 0.5));
  const double y_first = std::max(0.0, std::ceil(min_y - 0.5));
  const double y_last = std::min(samples_h_ - 1.0, std::floor(max_y - 0.5));
  if (x_first > x_last || y_first > y_last) return false;
  box->x0 = static_cast<std::uint32_t>(x_first);
  box->x1 = static_cast<std::uint32_t>(x_last);
  box->y0 = static_cast<std::uint32_t>(y_first);
  box->y1 = static_cast<std::uint32_t>(y_last);
  return true;
}

namespace {

// Stops at 255; wrapping to 0 would make a far sample look like background.
std::uint8_t Step(std::uint8_t d) { return d == 255 ? d : static_cast<std::uint8_t>(d + 1); }

}  // namespace

// The two passes together select covered samples with background in the square reaching `reach`
// samples each way, diagonals included. The reach must stay below 255, the value that stands for
// no background nearby.
void Rasterizer::Outline(const std::uint8_t colour[3], std::uint32_t reach) {
  const std::size_t w = samples_w_, h = samples_h_;
  // Distances (capped at 255) to the nearest background sample along each row, then to
  // the nearest sample within reach of one along each column: two sweeps each way, row
  // by row, so that the memory is read in order.
  std::vector<std::uint8_t> d(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = &d[y * w];
    for (std::size_t x = 0; x < w; ++x)
      row[x] = !Covered(y * w + x) ? 0 : x == 0 ? 255 : Step(row[x - 1]);
    for (std::size_t x = w - 1; x-- > 0;) row[x] = std::min(row[x], Step(row[x + 1]));
    // With reach 2, distances 0, 1, 2, 3, 4 become 0, 0, 0, 255, 255, so the column sweeps then
    // count rows only.
    for (std::size_t x = 0; x < w; ++x) row[x] = row[x] <= reach ? 0 : 255;
  }
  for (std::size_t y = 1; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      d[y * w + x] = std::min(d[y * w + x], Step(d[(y - 1) * w + x]));
  for (std::size_t y = h - 1; y-- > 0;)
    for (std::size_t x = 0; x < w; ++x)
      d[y * w + x] = std::min(d[y * w + x], Step(d[(y + 1) * w + x]));
  for (std::size_t i = 0; i < w * h; ++i) {
    // Only covered samples are recoloured, so the line lies inside the silhouette and the
    // background keeps its colour.
    if (!Covered(i) || d[i] > reach) continue;
    for (int k = 0; k < 3; ++k) colour_[3 * i + k] = colour[k];
  }
}

image::Image Rasterizer::Resolve() const {
  image::Image picture;
  picture.width = width_;
  picture.height = height_;
  picture.channels = 3;
  picture.pixels.resize(std::size_t{width_} * height_ * 3);
  const std::uint32_t n = factor_ * factor_;
  for (std::uint32_t y = 0; y < height_; ++y) {
    for (std::uint32_t x = 0; x < width_; ++x) {
      std::uint32_t sum[3] = {0, 0, 0};
      for (std::uint32_t sy = 0; sy < factor_; ++sy) {
        const std::uint8_t* s =
            &colour_[3 * ((std::size_t{y} * factor_ + sy) * samples_w_ + std::size_t{x} * factor_)];
        for (std::uint32_t sx = 0; sx < factor_; ++sx, s += 3) {
          sum[0] += s[0], sum[1] += s[1], sum[2] += s[2];
        }
      }
      std::uint8_t* out = &picture.pixels[(std::size_t{y} * width_ + x) * 3];
      // Adding half the divisor rounds to nearest: with factor 2, samples 255, 255, 0, 0 give (510
      // + 2) / 4 = 128.
      for (int k = 0; k < 3; ++k) out[k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
    }
  }
  return picture;
}

}  // namespace tavrin::tool::preview
