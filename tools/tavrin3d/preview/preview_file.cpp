// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/preview/preview_file.h"

#include <chrono>

#include "platform/text/utf.h"

namespace tavrin::tool::preview {

// Loads a scene, renders it and writes the picture as a PNG, stopping at the first step that fails
// with the reason in the report's error. Damage that still lets the scene load only adds a
// warning. Warnings are appended, so a reused report keeps its earlier ones.
bool PreviewSceneFile(const std::u16string& scene_path, const std::u16string& png_path,
                      const PreviewOptions& options, PreviewReport* report) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  view::SceneInput scene;
  if (!view::LoadSceneInput(scene_path, &scene, &report->error)) return false;
  if (!scene.damage.empty()) report->warnings.push_back(scene.damage + "; drawn what was read");
  const auto read = Clock::now();
  PreviewResult result;
  if (!RenderPreview(scene, options, &result)) {
    report->error = "the picture size is out of bounds";
    return false;
  }
  // Taken before the PNG is written, so neither time includes encoding, and both are set even if
  // writing fails.
  report->render_seconds = std::chrono::duration<double>(Clock::now() - read).count();
  report->read_seconds = std::chrono::duration<double>(read - start).count();
  report->triangles = result.triangles;
  report->warnings.insert(report->warnings.end(), result.warnings.begin(), result.warnings.end());
  if (std::string reason; !WritePng(result.picture, png_path, &reason)) {
    report->error = platform::ToUtf8(png_path) + ": cannot be written: " + reason;
    return false;
  }
  return true;
}

}  // namespace tavrin::tool::preview
