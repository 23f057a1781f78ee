// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/preview/camera.h"

#include <algorithm>
#include <cmath>

namespace tavrin::tool::preview {

// Turns a view name into an orthographic camera that shows a whole bounding box. The view fixes
// three perpendicular axes, the box's corners are projected on two of them, and the extent found
// gives the scale and the offsets that centre the picture. The box has to be complete before it is
// framed, because the camera keeps only numbers derived from it. An unknown name returns false and
// leaves the caller's view as it was.
bool ParseView(std::string_view name, View* view) {
  struct Entry {
    std::string_view name;
    View view;
  };
  static constexpr Entry kViews[] = {{"iso", View::kIso},      {"front", View::kFront},
                                     {"back", View::kBack},    {"left", View::kLeft},
                                     {"right", View::kRight},  {"top", View::kTop},
                                     {"bottom", View::kBottom}};
  for (const Entry& e : kViews) {
    if (e.name == name) {
      *view = e.view;
      return true;
    }
  }
  return false;
}

Vec3 Normalized(Vec3 a) {
  const double length = std::sqrt(Dot(a, a));
  return length > 0 ? (1.0 / length) * a : a;
}

void Box::Add(Vec3 p) {
  // The first point replaces both corners; merging it would keep the 1 and -1 that mark an empty
  // box as if they were model points.
  if (Empty()) {
    min = max = p;
    return;
  }
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

namespace {

// The camera's axes for a view, before it is placed and scaled to a box.
Camera Oriented(View view) {
  Vec3 eye{1, -1, 1}, up_hint{0, 0, 1};
  switch (view) {
    case View::kIso:
      break;
    case View::kFront:
      eye = {0, -1, 0};
      break;
    case View::kBack:
      eye = {0, 1, 0};
      break;
    case View::kLeft:
      eye = {-1, 0, 0};
      break;
    case View::kRight:
      eye = {1, 0, 0};
      break;
    case View::kTop:
      // Looking along Z, the default hint would be parallel to the view and its cross product
      // zero, so a Y axis serves instead. For the top view, right becomes (1, 0, 0) and up (0, 1,
      // 0).
      eye = {0, 0, 1}, up_hint = {0, 1, 0};
      break;
    case View::kBottom:
      eye = {0, 0, -1}, up_hint = {0, -1, 0};
      break;
  }
  Camera camera;
  camera.toward_eye = Normalized(eye);
  const Vec3 forward = -1.0 * camera.toward_eye;
  camera.right = Normalized(Cross(forward, up_hint));
  // Both factors are perpendicular unit vectors, so the product already has length one.
  camera.up = Cross(camera.right, forward);
  return camera;
}

// The scale that fits an outline of this extent into the usable part of the picture.
double FittingScale(double extent_x, double extent_y, double width, double height) {
  // The margin is taken from both sides: 800 x 600 leaves 720 x 540, and an outline of 100 x 50
  // gets min(7.2, 10.8) = 7.2.
  const double usable_w = width * (1 - 2 * kMargin), usable_h = height * (1 - 2 * kMargin);
  double scale = 1;
  if (extent_x > 0 && extent_y > 0) {
    scale = std::min(usable_w / extent_x, usable_h / extent_y);
  } else if (extent_x > 0) {
    scale = usable_w / extent_x;
  } else if (extent_y > 0) {
    scale = usable_h / extent_y;
  }
  // Dividing by a tiny extent can overflow to infinity, which would spoil every projected point.
  if (!std::isfinite(scale) || scale <= 0) scale = 1;
  return scale;
}

}  // namespace

Camera FrameBox(const Box& box, View view, double width, double height) {
  Camera camera = Oriented(view);
  camera.offset_x = width / 2;
  camera.offset_y = height / 2;
  if (box.Empty()) return camera;
  camera.centre = 0.5 * (box.min + box.max);

  // The box's outline in the picture plane, from its eight corners.
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  // Bits 0, 1 and 2 of the counter choose the minimum or maximum of x, y and z, so 0 to 7 visits
  // every corner.
  for (int corner = 0; corner < 8; ++corner) {
    const Vec3 p{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                 corner & 4 ? box.max.z : box.min.z};
    const double x = Dot(p - camera.centre, camera.right);
    const double y = Dot(p - camera.centre, camera.up);
    x_min = std::min(x_min, x), x_max = std::max(x_max, x);
    y_min = std::min(y_min, y), y_max = std::max(y_max, y);
  }
  const double scale = FittingScale(x_max - x_min, y_max - y_min, width, height);
  camera.scale = scale;
  // Centre the outline, which need not be symmetric about the box's centre.
  camera.offset_x = width / 2 - (x_min + x_max) / 2 * scale;
  // The sign differs from offset_x because Y() subtracts the up coordinate; this way the outline's
  // middle lands on height / 2.
  camera.offset_y = height / 2 + (y_min + y_max) / 2 * scale;
  return camera;
}

}  // namespace tavrin::tool::preview
