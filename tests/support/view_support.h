// SPDX-License-Identifier: MIT
// For the preview and export tests: the tool run with its arguments as pieces, small scene files
// built from drafts (quads and cubes with their own materials), and what can be measured
// on a picture without knowing its exact pixels.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/text/utf.h"
#include "testkit/scene_draft.h"
#include "tests/support/tool_process.h"

namespace tavrin::testing {

// The pieces joined with spaces. (Appended piece by piece: GCC 12 warns falsely about
// chains of string additions.)
inline std::string Join(std::initializer_list<std::string> pieces) {
  std::string joined;
  for (const std::string& piece : pieces) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  return joined;
}

inline ToolResult RunTool(std::initializer_list<std::string> args) {
  return RunToolJoined(Join(args));
}

// --- scenes ---

inline CMaterialRecord Material(const std::u16string& name, float r, float g, float b,
                                float opacity = 1) {
  CMaterialRecord m;
  m.Name = name;
  m.Color = {r, g, b, 1};
  m.Opacity = opacity;
  return m;
}

struct P3 {
  double x, y, z;
};

// A quad a, b, c, d (counter-clockwise seen from its front), normal n, texture
// coordinates u along a -> b and t along a -> d, stored as the format stores them
// (v = -t).
inline testkit::DraftFace Quad(P3 a, P3 b, P3 c, P3 d, P3 n, std::optional<CMaterialRecord> front,
                               std::optional<CMaterialRecord> back = std::nullopt) {
  testkit::DraftFace face;
  face.front = std::move(front);
  face.back = back ? std::move(back) : face.front;
  const P3 corners[4] = {a, b, c, d};
  const double st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    fileio::VertexRecord v;
    v.x = corners[i].x, v.y = corners[i].y, v.z = corners[i].z;
    v.front_u = v.back_u = st[i][0];
    v.front_v = v.back_v = -st[i][1];
    v.nx = n.x, v.ny = n.y, v.nz = n.z;
    face.vertices.push_back(v);
  }
  face.triangles = {fileio::TriangleRecord{{0, 1, 2}, {0, 1, 2}},
                    fileio::TriangleRecord{{0, 2, 3}, {0, 2, 3}}};
  return face;
}

// The unit cube [0, 1]^3, each face in its own material: south (-y), north, west (-x),
// east, top, bottom.
inline std::vector<testkit::DraftFace> Cube(const CMaterialRecord materials[6]) {
  return {Quad({0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, -1, 0}, materials[0]),
          Quad({1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {0, 1, 0}, materials[1]),
          Quad({0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {-1, 0, 0}, materials[2]),
          Quad({1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}, {1, 0, 0}, materials[3]),
          Quad({0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}, materials[4]),
          Quad({0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, -1}, materials[5])};
}

inline std::vector<testkit::DraftFace> GreyCube() {
  const CMaterialRecord grey = Material(u"Grey", 0.6f, 0.6f, 0.6f);
  const CMaterialRecord all[6] = {grey, grey, grey, grey, grey, grey};
  return Cube(all);
}

inline platform::Matrix3d Translation(double x, double y, double z) {
  platform::Matrix3d m;
  m.m[0][3] = x, m.m[1][3] = y, m.m[2][3] = z;
  return m;
}

inline platform::Matrix3d Scaling(double s) {
  platform::Matrix3d m;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = s;
  return m;
}

inline bool WriteScene(const std::filesystem::path& path, const testkit::DraftScene& scene) {
  return testkit::WriteDraftSceneFile(platform::PathFromNative(path.string()), scene);
}

// --- pictures ---

struct Rgb {
  int r, g, b;
};

struct Picture {
  image::Image image;
  bool loaded = false;

  explicit Picture(const std::filesystem::path& path) {
    loaded = image::LoadImageFile(platform::PathFromNative(path.string()), &image);
  }
  int width() const { return static_cast<int>(image.width); }
  int height() const { return static_cast<int>(image.height); }
  Rgb At(int x, int y) const {
    const std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * image.channels];
    return {p[0], p[1], p[2]};
  }
  // The preview's light background (240, 242, 246), give or take a little.
  bool IsBackground(int x, int y) const {
    const Rgb c = At(x, y);
    return std::abs(c.r - 240) <= 3 && std::abs(c.g - 242) <= 3 && std::abs(c.b - 246) <= 3;
  }
  double ModelFraction() const {
    std::size_t count = 0;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) count += !IsBackground(x, y);
    return double(count) / (double(width()) * height());
  }
  // The share of model pixels whose colour, scaled to its brightest channel, is `hue`
  // (each channel 0 or 1) within 0.2.
  double HueShare(Rgb hue) const {
    std::size_t model = 0, match = 0;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (IsBackground(x, y)) continue;
        ++model;
        const Rgb c = At(x, y);
        const double top = std::max({c.r, c.g, c.b, 1});
        match += std::abs(c.r / top - hue.r) < 0.2 && std::abs(c.g / top - hue.g) < 0.2 &&
                 std::abs(c.b / top - hue.b) < 0.2;
      }
    }
    return model ? double(match) / model : 0;
  }
};

}  // namespace tavrin::testing
