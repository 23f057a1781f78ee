// SPDX-License-Identifier: MIT
// The preview's camera: orthographic, looking at the model box from one of seven sides,
// Z up. The box fills the picture up to a margin of kMargin on the tighter side, centred.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::tool::preview {

enum class View { kIso, kFront, kBack, kLeft, kRight, kTop, kBottom };

// "iso", "front", "back", "left", "right", "top", "bottom".
bool ParseView(std::string_view name, View* view);

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Normalized(Vec3 a);  // (0, 0, 0) stays so

struct Box {
  Vec3 min{1, 1, 1}, max{-1, -1, -1};  // empty until the first point
  bool Empty() const { return min.x > max.x; }
  void Add(Vec3 p);
};

inline constexpr double kMargin = 0.05;

// Maps model points (inches, Z up) to picture coordinates: x to the right and y down in
// pixels of a picture of width x height, depth growing away from the viewer.
struct Camera {
  Vec3 right, up, toward_eye;  // unit vectors of the view, in model space
  Vec3 centre;                 // the model box's centre
  double scale = 1;            // pixels per inch
  double offset_x = 0, offset_y = 0;

  double X(Vec3 p) const { return Dot(p - centre, right) * scale + offset_x; }
  double Y(Vec3 p) const { return offset_y - Dot(p - centre, up) * scale; }
  double Depth(Vec3 p) const { return -Dot(p - centre, toward_eye); }
};

// The views: iso from the south-east and above (+x, -y, +z), front from the south (-y),
// back from the north, left from the west, right from the east, top from above with north
// up, bottom from below with south up (the model turned over towards the viewer).
Camera FrameBox(const Box& box, View view, double width, double height);

}  // namespace tavrin::tool::preview
