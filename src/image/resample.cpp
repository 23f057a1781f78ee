// SPDX-License-Identifier: MIT
#include "image/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tavrin::image {
namespace {

Image BlackImage(std::uint32_t width, std::uint32_t height, std::uint32_t channels = 3) {
  Image out;
  out.width = width;
  out.height = height;
  out.channels = channels;
  out.pixels.assign(std::size_t{width} * height * channels, 0);
  return out;
}

// The common part: the expected source size and the row count.
class SinkBase : public ReducingSink {
 public:
  SinkBase(std::uint32_t source_width, std::uint32_t source_height)
      : source_width_(source_width), source_height_(source_height) {}

  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    if (channels != 3 && !(channels == 4 && TakesAlpha())) return false;
    channels_ = channels;
    if (source_width_ != 0 && (width != source_width_ || height != source_height_)) return false;
    source_width_ = width;
    source_height_ = height;
    return Start();
  }
  bool Row(const std::uint8_t* pixels) override {
    if (y_ >= source_height_) return false;
    return Take(pixels, y_++);
  }
  std::uint32_t Unneeded(std::uint32_t y) const override { return y == y_ ? Skippable(y) : 0; }
  bool Skip(std::uint32_t count) override {
    if (count > Skippable(y_)) return false;
    y_ += count;
    return true;
  }
  Image TakeResult() override {
    if (y_ != source_height_ || source_height_ == 0) return {};
    return Finish();
  }

 protected:
  virtual bool Start() = 0;
  virtual bool Take(const std::uint8_t* pixels, std::uint32_t y) = 0;
  virtual Image Finish() = 0;
  // Rows from `y` on that Take would ignore (only nearest-pixel copying has such rows).
  virtual std::uint32_t Skippable(std::uint32_t) const { return 0; }
  // Whether RGBA rows are taken (and kept as RGBA); otherwise only RGB.
  virtual bool TakesAlpha() const { return false; }

  std::uint32_t source_width_;
  std::uint32_t source_height_;
  std::uint32_t channels_ = 3;  // of the rows, and of the result

 private:
  std::uint32_t y_ = 0;
};

class PixelCopySink final : public SinkBase {
 public:
  PixelCopySink(std::uint32_t w, std::uint32_t h, std::vector<std::int64_t> columns,
                std::vector<std::int64_t> rows)
      : SinkBase(w, h), columns_(std::move(columns)), rows_(std::move(rows)) {}

 private:
  bool Start() override {
    out_ = BlackImage(static_cast<std::uint32_t>(columns_.size()),
                      static_cast<std::uint32_t>(rows_.size()), channels_);
    // The destination rows that each source row fills, in source order.
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (rows_[r] >= 0) order_.push_back({rows_[r], r});
    }
    std::sort(order_.begin(), order_.end());
    return true;
  }
  bool Take(const std::uint8_t* pixels, std::uint32_t y) override {
    while (next_ < order_.size() && order_[next_].first < y) ++next_;
    for (; next_ < order_.size() && order_[next_].first == y; ++next_) {
      std::uint8_t* out = &out_.pixels[order_[next_].second * out_.width * channels_];
      for (std::size_t x = 0; x < columns_.size(); ++x, out += channels_) {
        if (columns_[x] < 0) continue;
        std::memcpy(out, pixels + columns_[x] * channels_, channels_);
      }
    }
    return true;
  }
  std::uint32_t Skippable(std::uint32_t y) const override {
    std::size_t i = next_;
    while (i < order_.size() && order_[i].first < y) ++i;
    const std::int64_t until = i < order_.size() ? order_[i].first : source_height_;
    return static_cast<std::uint32_t>(until - y);
  }
  bool TakesAlpha() const override { return true; }
  Image Finish() override { return std::move(out_); }

  std::vector<std::int64_t> columns_, rows_;
  std::vector<std::pair<std::int64_t, std::size_t>> order_;
  std::size_t next_ = 0;
  Image out_;
};

// One source index's share of at most two destination indices, in units where a source
// pixel weighs `to` and a destination pixel `from` (so the shares are exact integers).
struct Share {
  std::uint32_t first;   // destination index
  std::uint32_t weight;  // towards `first`; the rest (to - weight) goes to first + 1
};

std::vector<Share> AreaShares(std::uint32_t from, std::uint32_t to) {
  std::vector<Share> shares(from);
  for (std::uint64_t i = 0; i < from; ++i) {
    const std::uint64_t begin = i * to;  // the source pixel spans [begin, begin + to)
    const std::uint64_t d = begin / from;
    const std::uint64_t end_of_d = (d + 1) * from;
    const std::uint64_t weight = std::min<std::uint64_t>(begin + to, end_of_d) - begin;
    shares[i] = {static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(weight)};
  }
  return shares;
}

// Vertical first: each source row is added, weighted, into the one or two destination
// rows it overlaps; a finished row is then reduced across and divided once.
template <typename Acc>
class AreaSink final : public SinkBase {
 public:
  AreaSink(std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h)
      : SinkBase(sw, sh), width_(w), height_(h) {}

 private:
  bool Start() override {
    if (width_ == 0 || height_ == 0 || width_ > source_width_ || height_ > source_height_)
      return false;
    columns_ = AreaShares(source_width_, width_);
    rows_ = AreaShares(source_height_, height_);
    const std::size_t n = std::size_t{source_width_} * channels_;
    current_.assign(n, 0);
    next_.assign(n, 0);
    across_.assign(std::size_t{width_} * channels_, 0);
    out_ = BlackImage(width_, height_, channels_);
    return true;
  }
  bool TakesAlpha() const override { return true; }

  bool Take(const std::uint8_t* pixels, std::uint32_t y) override {
    const Share share = rows_[y];
    while (row_ < share.first) Flush();
    const std::size_t n = std::size_t{source_width_} * channels_;
    const Acc w0 = share.weight, w1 = height_ - share.weight;
    Acc* cur = current_.data();
    if (w1 == 0) {
      for (std::size_t i = 0; i < n; ++i) cur[i] += pixels[i] * w0;
    } else {
      Acc* nxt = next_.data();
      for (std::size_t i = 0; i < n; ++i) {
        cur[i] += pixels[i] * w0;
        nxt[i] += pixels[i] * w1;
      }
    }
    if (y + 1 == source_height_) {
      while (row_ < height_) Flush();
    }
    return true;
  }

  // Reduces the finished row `row_` across and moves on to the next one.
  void Flush() {
    std::fill(across_.begin(), across_.end(), 0);
    if (channels_ == 4)
      Across<4>();
    else
      Across<3>();
    const std::uint64_t total = std::uint64_t{source_width_} * source_height_;
    std::uint8_t* dest = &out_.pixels[std::size_t{row_} * width_ * channels_];
    for (std::size_t i = 0; i < across_.size(); ++i) {
      dest[i] = static_cast<std::uint8_t>((across_[i] + total / 2) / total);
    }
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
    ++row_;
  }

  // The weighted sums across of row `row_`, into across_ (a fixed channel count keeps the
  // inner loop unrolled).
  template <std::uint32_t kChannels>
  void Across() {
    const Acc* in = current_.data();
    std::uint64_t* out = across_.data();
    for (std::uint32_t x = 0; x < source_width_; ++x, in += kChannels) {
      const Share s = columns_[x];
      std::uint64_t* o = out + std::size_t{s.first} * kChannels;
      const std::uint64_t w0 = s.weight;
      for (std::uint32_t c = 0; c < kChannels; ++c) o[c] += in[c] * w0;
      if (w0 != width_) {
        const std::uint64_t w1 = width_ - w0;
        for (std::uint32_t c = 0; c < kChannels; ++c) o[kChannels + c] += in[c] * w1;
      }
    }
  }

  Image Finish() override { return std::move(out_); }

  std::uint32_t width_, height_;
  std::vector<Share> columns_, rows_;
  std::vector<Acc> current_, next_;
  std::vector<std::uint64_t> across_;
  std::uint32_t row_ = 0;
  Image out_;
};

// The area sink whose row sums cannot overflow: 32 bits while 255 x height fits.
class AreaSinkChooser final : public ReducingSink {
 public:
  AreaSinkChooser(std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h)
      : sw_(sw), sh_(sh), w_(w), h_(h) {}
  bool Begin(std::uint32_t width, std::uint32_t height, std::uint32_t channels) override {
    if (std::uint64_t{height} * 255 <= std::numeric_limits<std::uint32_t>::max())
      sink_ = std::make_unique<AreaSink<std::uint32_t>>(sw_, sh_, w_, h_);
    else
      sink_ = std::make_unique<AreaSink<std::uint64_t>>(sw_, sh_, w_, h_);
    return sink_->Begin(width, height, channels);
  }
  bool Row(const std::uint8_t* pixels) override { return sink_ && sink_->Row(pixels); }
  Image TakeResult() override { return sink_ ? sink_->TakeResult() : Image{}; }

 private:
  std::uint32_t sw_, sh_, w_, h_;
  std::unique_ptr<ReducingSink> sink_;
};

// Catmull-Rom: the cubic through the samples with slopes from their neighbours.
double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// For each destination index, the consecutive source indices it reads and their weights
// (summing to 1). Near an edge the kernel is cut at the edge and the rest renormalised.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> offset;
  std::vector<float> weights;
};

Taps CubicTaps(std::uint32_t from, std::uint32_t to) {
  Taps taps;
  const double factor = static_cast<double>(from) / to;
  const double scale = std::max(factor, 1.0);
  const double support = 2 * scale;
  std::vector<double> w;
  for (std::uint32_t d = 0; d < to; ++d) {
    const double center = (d + 0.5) * factor - 0.5;
    const auto lo = static_cast<std::int64_t>(std::floor(center - support)) + 1;
    const auto hi = static_cast<std::int64_t>(std::ceil(center + support)) - 1;
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, from - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, 0, from - 1);
    w.assign(static_cast<std::size_t>(last - first + 1), 0.0);
    double sum = 0;
    for (std::int64_t i = first; i <= last; ++i) {
      const double k = CatmullRom((i - center) / scale);
      w[static_cast<std::size_t>(i - first)] = k;
      sum += k;
    }
    taps.first.push_back(static_cast<std::uint32_t>(first));
    taps.count.push_back(static_cast<std::uint32_t>(w.size()));
    taps.offset.push_back(static_cast<std::uint32_t>(taps.weights.size()));
    for (double v : w) taps.weights.push_back(static_cast<float>(sum != 0 ? v / sum : 0));
  }
  return taps;
}

// acc += weight * in: the inner loop of the bicubic filter, built for wider vectors too
// where the processor has them (not under ThreadSanitizer: the loader runs the choosing
// function before the sanitizer's run time is ready).
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void AddScaled(float* acc, const float* in, float weight, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) acc[i] += weight * in[i];
}

// Vertical first: each source row is added into every open destination row it reaches;
// a row whose last source row has arrived is filtered across and stored.
class BicubicSink final : public SinkBase {
 public:
  BicubicSink(std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h)
      : SinkBase(sw, sh), width_(w), height_(h) {}

 private:
  bool Start() override {
    if (width_ == 0 || height_ == 0) return false;
    columns_ = CubicTaps(source_width_, width_);
    rows_ = CubicTaps(source_height_, height_);
    // As many accumulators as destination rows can be open at once.
    std::size_t open = 1;
    for (std::uint32_t d = 0, lo = 0; d < height_; ++d) {
      while (rows_.first[lo] + rows_.count[lo] <= rows_.first[d]) ++lo;
      open = std::max<std::size_t>(open, d - lo + 1);
    }
    ring_.assign(open + 1, std::vector<float>(std::size_t{source_width_} * 3, 0.f));
    line_.resize(std::size_t{source_width_} * 3);
    out_ = BlackImage(width_, height_);
    return true;
  }

  bool Take(const std::uint8_t* pixels, std::uint32_t y) override {
    const std::size_t n = line_.size();
    for (std::size_t i = 0; i < n; ++i) line_[i] = pixels[i];
    // Destination rows whose taps start at or before y and not yet done.
    for (std::uint32_t d = done_; d < height_ && rows_.first[d] <= y; ++d) {
      const std::uint32_t k = y - rows_.first[d];
      if (k >= rows_.count[d]) continue;
      const float w = rows_.weights[rows_.offset[d] + k];
      AddScaled(ring_[d % ring_.size()].data(), line_.data(), w, n);
    }
    while (done_ < height_ && rows_.first[done_] + rows_.count[done_] <= y + 1) Flush(done_++);
    return true;
  }

  void Flush(std::uint32_t d) {
    std::vector<float>& acc = ring_[d % ring_.size()];
    std::uint8_t* dest = &out_.pixels[std::size_t{d} * width_ * 3];
    for (std::uint32_t x = 0; x < width_; ++x, dest += 3) {
      const float* w = &columns_.weights[columns_.offset[x]];
      const float* in = &acc[std::size_t{columns_.first[x]} * 3];
      float r = 0, g = 0, b = 0;
      for (std::uint32_t k = 0; k < columns_.count[x]; ++k, in += 3) {
        r += w[k] * in[0];
        g += w[k] * in[1];
        b += w[k] * in[2];
      }
      dest[0] = ToByte(r);
      dest[1] = ToByte(g);
      dest[2] = ToByte(b);
    }
    std::fill(acc.begin(), acc.end(), 0.f);
  }

  static std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.f, 255.f));
  }

  Image Finish() override { return done_ == height_ ? std::move(out_) : Image{}; }

  std::uint32_t width_, height_;
  Taps columns_, rows_;
  std::vector<std::vector<float>> ring_;
  std::vector<float> line_;
  std::uint32_t done_ = 0;
  Image out_;
};

}  // namespace

std::unique_ptr<ReducingSink> MakePixelCopySink(std::uint32_t source_width,
                                                std::uint32_t source_height,
                                                std::vector<std::int64_t> columns,
                                                std::vector<std::int64_t> rows) {
  return std::make_unique<PixelCopySink>(source_width, source_height, std::move(columns),
                                         std::move(rows));
}

std::unique_ptr<ReducingSink> MakeAreaSink(std::uint32_t source_width, std::uint32_t source_height,
                                           std::uint32_t width, std::uint32_t height) {
  return std::make_unique<AreaSinkChooser>(source_width, source_height, width, height);
}

std::unique_ptr<ReducingSink> MakeBicubicSink(std::uint32_t source_width,
                                              std::uint32_t source_height, std::uint32_t width,
                                              std::uint32_t height) {
  return std::make_unique<BicubicSink>(source_width, source_height, width, height);
}

}  // namespace tavrin::image
