// SPDX-License-Identifier: MIT
// The average colour of an image: a JPEG from its 1/8-scale decode where that is close
// enough, from the full decode where the decoder's clamping of single pixels can move it.
#include "image/average.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "image/codec.h"

namespace tavrin::image {
namespace {

// Up to this many pixels the full decode costs next to nothing, and a few blocks, most of
// them cut by an edge, say too little about the pixels.
constexpr std::uint64_t kSmallPixels = 64 * 64;
// How many levels clamping may be guessed to move the average by before the 1/8-scale
// result is set aside. The guess is rough (up to 1.6 times too low on the images measured),
// so the bar is half of the half level that rounding leaves.
constexpr double kClampLevels = 0.25;
// The least spread any block is taken to have: a flat block within this of 0 or 255 still
// has pixels past it (JPEG's own noise, a bright image's grain).
constexpr int kFloor = 8;

// The source pixels along one side that output index `i` stands for, each output pixel
// standing for `block` of them.
std::uint64_t Cover(std::uint32_t i, std::uint32_t block, std::uint32_t source) {
  const std::uint64_t start = std::uint64_t{i} * block;
  return start >= source ? 0 : std::min<std::uint64_t>(block, source - start);
}

// Guesses, from 1/8-scale blocks alone, how far the decoder's clamping of single pixels to
// 0..255 moves the average: a block's pixels are taken to spread evenly as far as its
// largest step to a neighbouring block on either side of its mean, and what of that lies
// beyond 0 or 255 is what clamping takes away. The result is in levels, area-weighted,
// the worst channel's. A fine pattern whose blocks all share one mean stays unseen.
class ClampGuess {
 public:
  void Begin(std::uint32_t width, std::uint32_t channels) {
    width_ = width;
    channels_ = channels;
    for (auto& row : rows_) row.assign(std::size_t{width} * channels, 0);
    steps_.assign(std::size_t{width} * channels, 0);
  }
  // Takes row `y`, which weighs `rows` source rows; the row before it is judged now.
  void Row(const std::uint8_t* p, std::uint64_t rows, std::uint32_t source_width) {
    std::copy(p, p + std::size_t{width_} * channels_, rows_[2].begin());
    if (count_ >= 1) Judge(count_ >= 2, true, source_width);
    std::rotate(rows_.begin(), rows_.begin() + 1, rows_.end());
    judged_rows_ = rows;
    ++count_;
  }
  double Levels(std::uint32_t source_width) {
    if (count_ >= 1) Judge(count_ >= 2, false, source_width);
    count_ = 0;
    double worst = 0;
    for (double loss : loss_) worst = std::max(worst, area_ > 0 ? loss / area_ : 0);
    return worst;
  }

 private:
  // Judges rows_[1] against its neighbours in it and, where they exist, in the rows above
  // and below it (a missing row stands in as the row itself: no step). The steps are taken
  // in plain passes over the row, which vectorise (a per-value loop with its branches cost
  // 4 % of the decode); the rare block that can reach past 0 or 255 is weighed after.
  void Judge(bool above, bool below, std::uint32_t source_width) {
    const std::uint8_t* row = rows_[1].data();
    const std::uint8_t* up = above ? rows_[0].data() : row;
    const std::uint8_t* down = below ? rows_[2].data() : row;
    const std::size_t n = channels_, end = std::size_t{width_} * n;
    std::uint8_t* steps = steps_.data();
    for (std::size_t i = 0; i < end; ++i)
      steps[i] = std::max(Apart(row[i], up[i]), Apart(row[i], down[i]));
    for (std::size_t i = n; i < end; ++i) steps[i] = std::max(steps[i], Apart(row[i], row[i - n]));
    for (std::size_t i = n; i < end; ++i)
      steps[i - n] = std::max(steps[i - n], Apart(row[i], row[i - n]));
    for (std::uint32_t x = 0; x < width_; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        const int v = row[x * n + c], step = std::max<int>(steps[x * n + c], kFloor);
        if (v + step <= 255 && step <= v) continue;  // nothing to clamp
        loss_[c] += static_cast<double>(judged_rows_ * Cover(x, 8, source_width)) * Beyond(v, step);
      }
    }
    area_ += static_cast<double>(judged_rows_ * source_width);
  }
  static std::uint8_t Apart(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::max(a, b) - std::min(a, b));
  }
  // What of an even spread over [v - step, v + step] lies beyond 0 or 255, on average.
  static double Beyond(int v, int step) {
    const double over = std::max(0, v + step - 255), under = std::max(0, step - v);
    return (over * over + under * under) / (4.0 * step);
  }

  std::uint32_t width_ = 0, channels_ = 3, count_ = 0;
  std::array<std::vector<std::uint8_t>, 3> rows_;  // above, judged, below
  std::vector<std::uint8_t> steps_;                // each value's largest step to a neighbour
  std::uint64_t judged_rows_ = 0;
  std::array<double, 3> loss_{};
  double area_ = 0;
};

// The sums of each channel of `n` RGB pixels. The bytes go by in steps of 48 (16 pixels)
// into 48 lanes of 16 bits, which vectorises: a loop over pixels and channels took most of
// the time of averaging a PNG. The lanes are folded before they could overflow.
std::array<std::uint64_t, 3> SumRgb(const std::uint8_t* p, std::uint32_t n) {
  constexpr std::size_t kStep = 48, kStepsPerFold = 257;  // 257 x 255 fits 16 bits
  std::array<std::uint64_t, 3> sums{};
  const std::size_t bytes = std::size_t{n} * 3, whole = bytes / kStep * kStep;
  for (std::size_t start = 0; start < whole;) {
    const std::size_t end = std::min(whole, start + kStep * kStepsPerFold);
    std::array<std::uint16_t, kStep> lanes{};
    for (; start < end; start += kStep)
      for (std::size_t j = 0; j < kStep; ++j)
        lanes[j] = static_cast<std::uint16_t>(lanes[j] + p[start + j]);
    for (std::size_t j = 0; j < kStep; j += 3)
      for (std::size_t c = 0; c < 3; ++c) sums[c] += lanes[j + c];
  }
  for (std::size_t i = whole; i < bytes; i += 3)
    for (std::size_t c = 0; c < 3; ++c) sums[c] += p[i + c];
  return sums;
}

// Sums the colour, each pixel weighted by its alpha and by the source pixels it stands for:
// a JPEG decoded at 1/8 scale gives one pixel per 8 x 8 block, and a block cut by the
// right or bottom edge covers fewer pixels of the image than the others (counting it as a
// whole block was what put small textures' averages several levels off). At 1/8 scale it
// also guesses what clamping took away.
class AverageSink final : public RowSink {
 public:
  AverageSink(std::uint32_t source_width, std::uint32_t source_height)
      : source_width_(source_width), source_height_(source_height) {}
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    width_ = width;
    channels_ = channels;
    // Scaled by 1/8 or not at all, as AverageColor asks; a decoder that disagrees with the
    // header about the size is taken at its word, every pixel its own.
    const bool eighth = (width != source_width_ || height != source_height_) &&
                        width == (source_width_ + 7) / 8 && height == (source_height_ + 7) / 8;
    block_ = eighth ? 8 : 1;
    if (!eighth) {
      source_width_ = width;
      source_height_ = height;
    }
    if (eighth) guess_.Begin(width, channels);
    return true;
  }
  bool Row(const std::uint8_t* p) override {
    const std::uint64_t rows = Cover(y_++, block_, source_height_);
    if (width_ == 0 || rows == 0) return true;
    if (block_ == 8) guess_.Row(p, rows, source_width_);
    // Every column but the last stands for a whole block; the last for what is left of it.
    const std::uint32_t last = width_ - 1;
    Add(SumPixels(p, last), rows * block_);
    Add(SumPixels(p + std::size_t{last} * channels_, 1), rows * Cover(last, block_, source_width_));
    return true;
  }
  // How many levels clamping may have moved a 1/8-scale average by; 0 for a full decode.
  double ClampLevels() { return block_ == 8 ? guess_.Levels(source_width_) : 0; }
  bool Result(std::uint8_t rgb[3]) const {
    if (count_ == 0) return false;
    for (int c = 0; c < 3; ++c) {
      // A wholly transparent image still has a colour: its plain mean.
      rgb[c] = static_cast<std::uint8_t>(weight_ > 0 ? (sum_[c] + weight_ / 2) / weight_
                                                     : (plain_[c] + count_ / 2) / count_);
    }
    return true;
  }

 private:
  struct Sums {
    std::array<std::uint64_t, 3> sum{}, plain{};
    std::uint64_t weight = 0, count = 0;
  };
  Sums SumPixels(const std::uint8_t* p, std::uint32_t n) const {
    Sums s;
    s.count = n;
    if (channels_ == 3) {  // every pixel weighs 255: the weighted sums follow from the plain
      s.plain = SumRgb(p, n);
      for (int c = 0; c < 3; ++c) s.sum[c] = s.plain[c] * 255;
      s.weight = std::uint64_t{n} * 255;
      return s;
    }
    for (std::uint32_t x = 0; x < n; ++x, p += channels_) {
      const std::uint64_t alpha = p[3];
      for (int c = 0; c < 3; ++c) {
        s.sum[c] += p[c] * alpha;
        s.plain[c] += p[c];
      }
      s.weight += alpha;
    }
    return s;
  }
  void Add(const Sums& s, std::uint64_t cover) {
    for (int c = 0; c < 3; ++c) {
      sum_[c] += s.sum[c] * cover;
      plain_[c] += s.plain[c] * cover;
    }
    weight_ += s.weight * cover;
    count_ += s.count * cover;
  }

  std::uint32_t source_width_, source_height_;
  std::uint32_t width_ = 0, channels_ = 3, block_ = 1, y_ = 0;
  std::array<std::uint64_t, 3> sum_{}, plain_{};
  std::uint64_t weight_ = 0, count_ = 0;
  ClampGuess guess_;
};

// The average from the full decode: exact, and the only decode formats other than JPEG have.
bool FullAverage(const void* data, std::size_t size, const ImageInfo& info, std::uint8_t rgb[3]) {
  AverageSink sink(info.width, info.height);
  return DecodeRows(data, size, DecodeOptions{}, &sink) && sink.Result(rgb);
}

// Whether the average of this image starts from its 1/8-scale decode (else the full one).
bool FromEighth(const ImageInfo& info) {
  return info.format == Format::kJpeg && std::uint64_t{info.width} * info.height > kSmallPixels;
}

// The result of a 1/8-scale pass, or of the full decode where clamping may have moved it by
// more than about half a level.
bool EighthResult(AverageSink* sink, const void* data, std::size_t size, const ImageInfo& info,
                  std::uint8_t rgb[3]) {
  if (sink->ClampLevels() > kClampLevels) return FullAverage(data, size, info, rgb);
  return sink->Result(rgb);
}

// The size of a JPEG decoded at n/8 of `side` (rounded up, as the decoder does).
std::uint32_t Scaled(std::uint32_t side, std::uint32_t n) {
  return static_cast<std::uint32_t>((std::uint64_t{side} * n + 7) / 8);
}

// The n of the n/8 scale the JPEG decoder picks for `options` (8: full size).
std::uint32_t JpegScale(const ImageInfo& info, const DecodeOptions& options) {
  if (options.min_width == 0 && options.min_height == 0) return 8;
  for (std::uint32_t n = 1; n < 8; ++n)
    if (Scaled(info.width, n) >= options.min_width && Scaled(info.height, n) >= options.min_height)
      return n;
  return 8;
}

thread_local std::shared_ptr<ColorWork> color_work_in_scope;

}  // namespace

bool AverageColor(const void* data, std::size_t size, std::uint8_t rgb[3]) {
  ImageInfo info;
  if (!ReadImageInfo(data, size, &info)) return false;
  if (!FromEighth(info)) return FullAverage(data, size, info, rgb);
  AverageSink sink(info.width, info.height);
  DecodeOptions eighth;
  eighth.min_width = eighth.min_height = 1;  // 1/8 scale, one value per block
  if (!DecodeRows(data, size, eighth, &sink)) return false;
  return EighthResult(&sink, data, size, info, rgb);
}

ColorWorkScope::ColorWorkScope(std::shared_ptr<ColorWork> work)
    : previous_(std::exchange(color_work_in_scope, std::move(work))) {}
ColorWorkScope::~ColorWorkScope() { color_work_in_scope = std::move(previous_); }
std::shared_ptr<ColorWork> ColorWorkInScope() { return color_work_in_scope; }

// Hands the rows on to the caller's sink and to the average, while they are the average's.
struct AverageTap::State final : public RowSink {
  State(const void* bytes, std::size_t byte_count) : data(bytes), size(byte_count) {
    known = ReadImageInfo(data, size, &info);
  }
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    const bool eighth = FromEighth(info);
    watching = known && (eighth ? width == Scaled(info.width, 1) && height == Scaled(info.height, 1)
                                : width == info.width && height == info.height);
    if (watching) {
      average.emplace(info.width, info.height);
      average->Begin(width, height, channels);
    }
    rows = 0;
    height_ = height;
    in_channels = channels;
    out_channels = drop_alpha ? 3 : channels;
    if (out_channels != in_channels) row.resize(std::size_t{width} * out_channels);
    width_ = width;
    return sink->Begin(width, height, out_channels);
  }
  bool Row(const std::uint8_t* pixels) override {
    if (watching) {
      average->Row(pixels);
      ++rows;
    }
    if (out_channels != in_channels) {
      detail::CopyRow(pixels, in_channels, row.data(), out_channels, width_);
      pixels = row.data();
    }
    return sink->Row(pixels);
  }
  // The average needs every row: none is skipped while it watches.
  std::uint32_t Unneeded(std::uint32_t y) const override {
    return watching ? 0 : sink->Unneeded(y);
  }
  bool Skip(std::uint32_t count) override { return sink->Skip(count); }

  const void* data;
  std::size_t size;
  ImageInfo info;
  bool known = false, drop_alpha = false, watching = false;
  RowSink* sink = nullptr;
  std::optional<AverageSink> average;
  std::uint32_t rows = 0, height_ = 0, width_ = 0, in_channels = 3, out_channels = 3;
  std::vector<std::uint8_t> row;
};

AverageTap::AverageTap(const void* data, std::size_t size)
    : state_(std::make_unique<State>(data, size)) {}
AverageTap::~AverageTap() = default;

bool AverageTap::Serves(const DecodeOptions& options) const {
  if (!state_->known) return false;
  if (state_->info.format != Format::kJpeg) return true;  // the others decode whole
  return JpegScale(state_->info, options) == (FromEighth(state_->info) ? 1u : 8u);
}

RowSink* AverageTap::Watch(RowSink* sink, DecodeOptions* options) {
  state_->sink = sink;
  state_->drop_alpha = options->drop_alpha;
  options->drop_alpha = false;
  return state_.get();
}

bool AverageTap::Result(std::uint8_t rgb[3]) {
  State& s = *state_;
  if (!s.watching || s.rows != s.height_) return AverageColor(s.data, s.size, rgb);
  if (FromEighth(s.info)) return EighthResult(&*s.average, s.data, s.size, s.info, rgb);
  return s.average->Result(rgb);
}

}  // namespace tavrin::image
