// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/preview/preview_file.h"

#include <chrono>

#include "platform/text/utf.h"

namespace tavrin::tool::preview {

bool PreviewSceneFile(const std::u16string& scene_path, const std::u16string& png_path,
                      const PreviewOptions& options, PreviewReport* report) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  PreviewResult result;
  const bool drawn = RenderPreview(scene_path, options, &result);
  report->warnings.insert(report->warnings.end(), result.warnings.begin(), result.warnings.end());
  if (!drawn) {
    report->error = result.error + "; nothing written";
    return false;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  report->read_seconds = result.box_seconds;
  report->render_seconds = seconds - result.box_seconds;
  report->triangles = result.triangles;
  if (std::string reason; !WritePng(result.picture, png_path, &reason)) {
    report->error = platform::ToUtf8(png_path) + ": cannot be written: " + reason;
    return false;
  }
  return true;
}

}  // namespace tavrin::tool::preview
