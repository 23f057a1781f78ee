// SPDX-License-Identifier: MIT
// A scene file's preview, from the file to the PNG: used by `preview` and `convert
// --preview`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tavrin3d/preview/render.h"

namespace tavrin::tool::preview {

struct PreviewReport {
  std::string error;                  // why nothing was written
  std::vector<std::string> warnings;  // damage in the file, textures not used
  std::uint64_t triangles = 0;
  double read_seconds = 0, render_seconds = 0;
};

bool PreviewSceneFile(const std::u16string& scene_path, const std::u16string& png_path,
                      const PreviewOptions& options, PreviewReport* report);

}  // namespace tavrin::tool::preview
