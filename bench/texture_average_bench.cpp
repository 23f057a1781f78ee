// SPDX-License-Identifier: MIT
// How close and how fast a texture's average colour is: for each image file given, the
// average the loader takes (image::AverageColor) and the one a 1/8-scale JPEG decode gave
// before, each against the exact alpha-weighted mean of the full-size decode, and the time
// of each (the best of five runs). Usage: bench_texture_average IMAGE... (not a
// google-benchmark run).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "image/image.h"

namespace {

using tavrin::image::DecodeOptions;

// Sums every row, each pixel weighted by its alpha (a wholly transparent image: plain mean).
class MeanSink final : public tavrin::image::RowSink {
 public:
  bool Begin(std::uint32_t width, std::uint32_t, std::uint32_t channels) override {
    width_ = width;
    channels_ = channels;
    return true;
  }
  bool Row(const std::uint8_t* p) override {
    for (std::uint32_t x = 0; x < width_; ++x, p += channels_) {
      const double a = channels_ == 4 ? p[3] : 255;
      for (int c = 0; c < 3; ++c) {
        sum_[c] += p[c] * a;
        plain_[c] += p[c];
      }
      weight_ += a;
      ++count_;
    }
    return true;
  }
  void Mean(double out[3]) const {
    for (int c = 0; c < 3; ++c) out[c] = weight_ > 0 ? sum_[c] / weight_ : plain_[c] / count_;
  }

 private:
  std::uint32_t width_ = 0, channels_ = 3;
  double sum_[3] = {0, 0, 0}, plain_[3] = {0, 0, 0}, weight_ = 0, count_ = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The best of five runs: one image's decode is short enough for a stray pause to double it.
template <typename Run>
double BestTime(Run run) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, Seconds(start));
  }
  return best;
}

double Worst(const double exact[3], const double other[3]) {
  double worst = 0;
  for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(exact[c] - other[c]));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  double new_time = 0, old_time = 0, worst_new = 0, worst_old = 0;
  int off_new = 0, off_old = 0, files = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    MeanSink exact_sink;
    if (!tavrin::image::DecodeRows(bytes.data(), bytes.size(), DecodeOptions{}, &exact_sink))
      continue;
    double exact[3], now[3], before[3];
    exact_sink.Mean(exact);
    std::uint8_t rgb[3];
    const double took =
        BestTime([&] { tavrin::image::AverageColor(bytes.data(), bytes.size(), rgb); });
    new_time += took;
    for (int c = 0; c < 3; ++c) now[c] = rgb[c];
    MeanSink old_sink;
    DecodeOptions reduced;
    reduced.min_width = reduced.min_height = 1;
    const double took_before = BestTime([&] {
      old_sink = MeanSink();
      tavrin::image::DecodeRows(bytes.data(), bytes.size(), reduced, &old_sink);
    });
    old_time += took_before;
    old_sink.Mean(before);
    for (int c = 0; c < 3; ++c) before[c] = std::round(before[c]);
    const double e_new = Worst(exact, now), e_old = Worst(exact, before);
    worst_new = std::max(worst_new, e_new);
    worst_old = std::max(worst_old, e_old);
    off_new += e_new > 1;
    off_old += e_old > 1;
    ++files;
    // Twice the time or more: the image was averaged again from its full decode.
    std::printf("%6.2f %6.2f %5.1fx  %s\n", e_old, e_new, took / took_before, argv[i]);
  }
  std::printf("%d images; worst error 1/8 decode %.2f (%d over 1), now %.2f (%d over 1)\n", files,
              worst_old, off_old, worst_new, off_new);
  std::printf("time: 1/8 decode %.3f s, now %.3f s\n", old_time, new_time);
  return 0;
}
