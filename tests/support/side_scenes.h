// SPDX-License-Identifier: MIT
// Scene files for the export tests of face sides and mirrored placements, each worked out
// by hand where it is used.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/view_support.h"

namespace tavrin::testing {

// A unit quad facing south at x0..x0 + 1, z 0..1 (counter-clockwise round its normal).
inline testkit::DraftFace SouthQuad(double x0, std::optional<CMaterialRecord> front,
                                    std::optional<CMaterialRecord> back) {
  testkit::DraftFace face =
      Quad({x0, 0, 0}, {x0 + 1, 0, 0}, {x0 + 1, 0, 1}, {x0, 0, 1}, {0, -1, 0}, front, back);
  face.back = std::move(back);  // a side without material stays so
  return face;
}

// The node "Wall" with four quads facing south, side by side:
//   A, x 0..1: Red on both sides;       B, x 1..2: Red in front, Blue behind;
//   C, x 2..3: Green in front, behind "Wood" (an image only backs use), back texture
//              coordinates u = 5 + i, v = -(7 + i) at corner i;
//   D, x 3..4: Green in front, no material behind.
// The image wood.png (4 x 4, grey) is written into `dir`.
inline testkit::DraftScene SidesScene(const std::filesystem::path& dir) {
  image::Image pixels;
  pixels.width = pixels.height = 4;
  pixels.pixels.assign(4 * 4 * 3, 120);
  std::string png;
  image::EncodeImage(pixels, image::Format::kPng, &png);
  WriteFileBytes(dir / "wood.png", png);
  CMaterialRecord wood = Material(u"Wood", 0.5f, 0.3f, 0.1f);
  CTextureRecord texture;
  texture.FileName = u"wood.png";
  texture.ImagePath = platform::PathFromNative((dir / "wood.png").string());
  wood.Textures.push_back(texture);
  const CMaterialRecord red = Material(u"Red", 0.8f, 0.1f, 0.1f);
  const CMaterialRecord green = Material(u"Green", 0.1f, 0.7f, 0.2f);
  testkit::DraftScene scene;
  scene.top.name = u"Wall";
  scene.top.faces = {SouthQuad(0, red, red), SouthQuad(1, red, Material(u"Blue", 0.1f, 0.2f, 0.9f)),
                     SouthQuad(2, green, wood), SouthQuad(3, green, std::nullopt)};
  for (std::size_t i = 0; i < 4; ++i) {
    scene.top.faces[2].vertices[i].back_u = 5.0 + i;
    scene.top.faces[2].vertices[i].back_v = -(7.0 + i);
  }
  return scene;
}

// Two one-face components, "Panel" (a red quad facing south, x 0..1, with its normals)
// and "Bare" (the same without normals: its winding decides), each placed three times:
// as it is, mirrored in x (scale -1), and mirrored with a shear that no glTF node carries
// (x' = -x + z / 2), moved apart along x. Every placement keeps its front to the south.
inline testkit::DraftScene MirrorScene() {
  testkit::DraftNode panel;
  panel.name = u"Panel";
  const CMaterialRecord red = Material(u"Red", 0.8f, 0.1f, 0.1f);
  panel.faces = {SouthQuad(0, red, red)};
  testkit::DraftNode bare = panel;
  bare.name = u"Bare";
  for (fileio::VertexRecord& v : bare.faces[0].vertices) v.nx = v.ny = v.nz = 0;
  testkit::DraftScene scene;
  scene.top.name = u"Panels";
  double x = 0;
  for (const testkit::DraftNode& node : {panel, bare}) {
    for (int kind = 0; kind < 3; ++kind, x += 3) {
      testkit::DraftInstance instance;
      instance.node = node;
      instance.transform = Translation(x, 0, 0);
      if (kind > 0) instance.transform.m[0][0] = -1;
      if (kind == 2) instance.transform.m[0][2] = 0.5;
      scene.top.instances.push_back(instance);
    }
  }
  return scene;
}

}  // namespace tavrin::testing
