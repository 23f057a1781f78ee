// SPDX-License-Identifier: MIT
// Texture reduction benchmark helper. Subcommands for bench/texture_bench.sh:
//   generate DIR        photo-like 4096x4096 and 8192x4096 test images (PNG) into DIR
//   filter MODE IN OUT  what MODE at the default settings would write, saved as PNG, so
//                       the filter can be compared with a reference without JPEG loss
//   psnr A B            PSNR in dB between two images of one size
// Without a subcommand: in-process timings of every mode (Google Benchmark).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "image/image.h"
#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "texture/reduce.h"

namespace {

using namespace tavrin;

std::u16string U16(const std::string& path) { return platform::PathFromNative(path); }

// Lattice noise, smoothly interpolated.
class ValueNoise {
 public:
  explicit ValueNoise(std::uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& v : table_) v = static_cast<float>(random() % 1000) / 999.f;
  }
  float At(float x, float y) const {
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    const float fx = x - xi, fy = y - yi;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = Lattice(xi, yi), b = Lattice(xi + 1, yi);
    const float c = Lattice(xi, yi + 1), d = Lattice(xi + 1, yi + 1);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
  }

 private:
  float Lattice(int x, int y) const {
    const std::uint32_t h =
        static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u;
    return table_[h % table_.size()];
  }
  std::array<float, 4096> table_{};
};

// Clouds of colour at several scales, a few hard-edged shapes and sensor grain: the mix of
// smooth areas, edges and fine detail that photographs have.
image::Image PhotoLike(std::uint32_t w, std::uint32_t h) {
  image::Image out;
  out.width = w;
  out.height = h;
  out.pixels.resize(std::size_t{w} * h * 3);
  const ValueNoise noise[3] = {ValueNoise(1), ValueNoise(2), ValueNoise(3)};
  std::mt19937 grain(7);
  std::normal_distribution<float> normal(0.f, 6.f);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      float base[3];
      for (int c = 0; c < 3; ++c) {
        float v = 0, amp = 0.5f, freq = 1.f / 512;
        for (int octave = 0; octave < 6; ++octave, amp *= 0.5f, freq *= 2)
          v += amp * noise[c].At(x * freq, y * freq);
        base[c] = v * 255;
      }
      // Stripes of a fence, a bright disc: sharp edges.
      const float dx = x - w * 0.7f, dy = y - h * 0.3f;
      if (dx * dx + dy * dy < (h * 0.1f) * (h * 0.1f)) base[0] = base[1] = 240;
      if (y > h * 0.75f && (x / 24) % 3 == 0) base[0] = base[1] = base[2] = base[2] * 0.3f;
      std::uint8_t* p = &out.pixels[(std::size_t{y} * w + x) * 3];
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + normal(grain), 0.f, 255.f));
    }
  }
  return out;
}

int Generate(const std::string& dir) {
  for (auto [w, h] : {std::pair{4096u, 4096u}, std::pair{8192u, 4096u}}) {
    std::string bytes;
    if (!image::EncodeImage(PhotoLike(w, h), image::Format::kPng, &bytes)) return 1;
    const std::string path = dir + "/photo_" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    if (!platform::WriteFileAtomic(U16(path), bytes)) return 1;
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

int Filter(int mode, const std::string& in, const std::string& out) {
  TexturePerfectParam param;
  param.Mode = mode;
  image::Image reduced;
  std::string bytes;
  return texture::ReduceToImage(U16(in), param, &reduced) &&
                 image::EncodeImage(reduced, image::Format::kPng, &bytes) &&
                 platform::WriteFileAtomic(U16(out), bytes)
             ? 0
             : 1;
}

int Psnr(const std::string& a, const std::string& b) {
  image::Image x, y;
  if (!image::LoadImageFile(U16(a), &x) || !image::LoadImageFile(U16(b), &y) ||
      x.width != y.width || x.height != y.height)
    return 1;
  double sum = 0;
  const std::size_t n = std::size_t{x.width} * x.height;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double d =
          static_cast<double>(x.pixels[i * x.channels + c]) - y.pixels[i * y.channels + c];
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * n);
  std::printf("%.2f\n", mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse));
  return 0;
}

// In-process: one 4096x4096 JPEG, every mode, the default settings.
const std::string& SourceJpeg() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "tavrin3d-bench.jpg").string();
    std::string bytes;
    image::EncodeImage(PhotoLike(4096, 4096), image::Format::kJpeg, &bytes);
    platform::WriteFileAtomic(U16(p), bytes);
    return p;
  }();
  return path;
}

void BM_Reduce(benchmark::State& state) {
  const std::string source = SourceJpeg();
  const std::string work = source + ".work.jpg";
  TexturePerfectParam param;
  param.Mode = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(source, work, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    benchmark::DoNotOptimize(texture::ReduceTexture(U16(work), param));
  }
  std::filesystem::remove(work);
}
BENCHMARK(BM_Reduce)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) return Generate(argv[2]);
  if (argc >= 5 && std::strcmp(argv[1], "filter") == 0)
    return Filter(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc >= 4 && std::strcmp(argv[1], "psnr") == 0) return Psnr(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
