// SPDX-License-Identifier: MIT
// The preview picture of a scene tree: every face side that faces the viewer, with its
// material's colour, opacity and texture, lit by one light fixed to the camera (from the
// upper left, behind the viewer) plus ambient light, over a light background.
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

struct PreviewOptions {
  std::uint32_t width = 1024, height = 768;  // within kMaxSide, together within kMaxPixels
  View view = View::kIso;
  bool textures = true;
};

struct PreviewResult {
  image::Image picture;               // RGB
  std::uint64_t triangles = 0;        // drawn (facing the viewer, on the picture)
  std::vector<std::string> warnings;  // textures that could not be used
};

// False only when the size is out of bounds.
bool RenderPreview(const view::SceneInput& scene, const PreviewOptions& options,
                   PreviewResult* result);

// Encodes as PNG and writes atomically. On false, `*error` (when given) says why.
bool WritePng(const image::Image& picture, const std::u16string& path,
              std::string* error = nullptr);

}  // namespace tavrin::tool::preview
