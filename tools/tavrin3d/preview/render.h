// SPDX-License-Identifier: MIT
// The preview picture of a scene tree: every face side that faces the viewer, with its
// material's colour, opacity and texture, lit by one light fixed to the camera (from the
// upper left, behind the viewer) plus ambient light, over a light background, the model's
// silhouette outlined in dark grey.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "tools/tavrin3d/preview/camera.h"
#include "tools/tavrin3d/view/scene_input.h"

namespace tavrin::tool::preview {

inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;
inline constexpr std::uint8_t kBackground[3] = {240, 242, 246};
// The model's silhouette against the background.
inline constexpr std::uint8_t kOutline[3] = {72, 78, 92};

struct PreviewOptions {
  std::uint32_t width = 1024, height = 768;  // within kMaxSide, together within kMaxPixels
  View view = View::kIso;
  bool textures = true;
};

struct PreviewResult {
  image::Image picture;               // RGB
  std::uint64_t triangles = 0;        // drawn (facing the viewer, on the picture)
  std::vector<std::string> warnings;  // textures that could not be used
  std::string error;                  // why there is no picture
  double box_seconds = 0;             // of the time taken, the first walk's
};

// Walks the scene file twice, holding one node's faces at a time: for the model box (and
// whether the file reads whole), then to draw. False, with `error`, when the size is out
// of bounds or the file does not read whole.
bool RenderPreview(const std::u16string& scene_path, const PreviewOptions& options,
                   PreviewResult* result);

// Encodes as PNG and writes atomically. On false, `*error` (when given) says why.
bool WritePng(const image::Image& picture, const std::u16string& path,
              std::string* error = nullptr);

}  // namespace tavrin::tool::preview
