// SPDX-License-Identifier: MIT
// `tavrin3d preview` on large scene files: reading (tree and material records), drawing
// and PNG writing, one core, best of a few runs each. The target: a real model of 86,000
// triangles in under a second at 1024 x 768, a million triangles in a few seconds.
//
// Usage: bench_preview [MODEL.dae|FILE.mod ...] [--runs N] [--size WxH] [--dir DIR]
// Without files: the largest shared sample (../shared/samples/su6-apc-cabinet, when it is
// there) and two models from bench/gen_collada.py, of about 233,000 and 940,000 triangles
// once converted (the generator places its definitions many times).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "platform/text/utf.h"
#include "surface/last_error.h"
#include "tools/tavrin3d/preview/render.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// A model converted into `dir`; a scene file as it is. Empty on failure.
std::string SceneFileOf(const std::string& input, const fs::path& dir) {
  if (input.ends_with(".mod")) return input;
  // Output folders are named after the model, so they go apart from generated models.
  fs::create_directories(dir / "converted");
  ::setenv("TMPDIR", (dir / "converted").c_str(), 1);
  std::u16string folder;
  if (!SaveSKPToMod(tavrin::platform::PathFromNative(input), &folder)) {
    std::fprintf(stderr, "bench_preview: %s cannot be converted: %s\n", input.c_str(),
                 tavrin::surface::LastError().c_str());
    return {};
  }
  const std::string name = fs::path(input).filename().string();
  return (fs::path(tavrin::platform::PathToNative(folder)) / (name + ".mod")).string();
}

std::string Generate(const fs::path& dir, int triangles) {
  const fs::path out = dir / ("generated_" + std::to_string(triangles) + ".dae");
  std::string command = "python3 '";
  command += TAVRIN3D_SOURCE_DIR;
  command += "/bench/gen_collada.py' '";
  command += out.string();
  command += "' --triangles ";
  command += std::to_string(triangles);
  command += " > /dev/null";
  return std::system(command.c_str()) == 0 ? out.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  int runs = 3;
  tavrin::tool::preview::PreviewOptions options;
  fs::path dir = fs::temp_directory_path() / "tavrin3d-bench-preview";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--size" && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%ux%u", &options.width, &options.height) == 2) {
      ++i;
    } else if (arg == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else {
      inputs.push_back(arg);
    }
  }
  fs::create_directories(dir);
  if (inputs.empty()) {
    const fs::path apc = fs::path(TAVRIN3D_SOURCE_DIR) /
                         "../shared/samples/su6-apc-cabinet/models/APC3100-Cabinet.dae";
    if (fs::exists(apc)) inputs.push_back(apc.lexically_normal().string());
    for (const int triangles : {7500, 190000}) inputs.push_back(Generate(dir, triangles));
  }
  std::printf("%-28s %10s %9s %9s %9s %9s\n", "scene file", "triangles", "read s", "draw s",
              "png s", "total s");
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    const std::string mod = SceneFileOf(input, dir);
    if (mod.empty()) return 1;
    double best_read = 1e9, best_draw = 1e9, best_png = 1e9;
    std::uint64_t triangles = 0;
    for (int run = 0; run < runs; ++run) {
      auto start = Clock::now();
      // The first of the two walks reads (and boxes); the second draws.
      tavrin::tool::preview::PreviewResult result;
      if (!tavrin::tool::preview::RenderPreview(tavrin::platform::PathFromNative(mod), options,
                                                &result)) {
        std::fprintf(stderr, "bench_preview: %s: %s\n", mod.c_str(), result.error.c_str());
        return 1;
      }
      best_read = std::min(best_read, result.box_seconds);
      best_draw = std::min(best_draw, Seconds(start) - result.box_seconds);
      triangles = result.triangles;
      start = Clock::now();
      if (!tavrin::tool::preview::WritePng(
              result.picture, tavrin::platform::PathFromNative((dir / "preview.png").string())))
        return 1;
      best_png = std::min(best_png, Seconds(start));
    }
    std::printf("%-28s %10llu %9.3f %9.3f %9.3f %9.3f\n",
                fs::path(mod).filename().string().substr(0, 28).c_str(),
                static_cast<unsigned long long>(triangles), best_read, best_draw, best_png,
                best_read + best_draw + best_png);
  }
  std::printf("(%ux%u, best of %d runs, one core)\n", options.width, options.height, runs);
  return 0;
}
