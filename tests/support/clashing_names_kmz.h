// SPDX-License-Identifier: MIT
// A KMZ of two placemarks whose documents both name their materials "Brick" and "Roof",
// each placemark's resource map leading those images to files of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image/image.h"
#include "tests/support/collada_snippets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_archive.h"

namespace tavrin::testing {

struct ClashingNamesKmz {
  std::string archive;
  // The images behind A's Brick and Roof, then B's: 2 x 2 PNGs of one colour each.
  std::string images[4];
};

inline std::string FlatPng(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  image::Image picture;
  picture.width = 2;
  picture.height = 2;
  picture.channels = 3;
  picture.pixels.resize(12);
  for (std::size_t i = 0; i < 12; i += 3) {
    picture.pixels[i] = red;
    picture.pixels[i + 1] = green;
    picture.pixels[i + 2] = blue;
  }
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(picture, image::Format::kPng, &bytes));
  return bytes;
}

// A document of a Brick square at z = 0 and a Roof square at z = 5, their images named
// `brick` and `roof`.
inline std::string BrickAndRoofDae(const std::string& brick = "../images/brick.png",
                                   const std::string& roof = "../images/roof.png") {
  Dae dae;
  dae.geometries =
      Geometry("g", "0 0 0 1 0 0 1 1 0 0 1 0 0 0 5 1 0 5 1 1 5 0 1 5", 8,
               Triangles("g", "B", 2, "0 1 2 0 2 3") + Triangles("g", "R", 2, "4 5 6 4 6 7"));
  dae.scene = "<node name=\"SketchUp\">" +
              InstanceGeometry("g", Bind("B", "brick") + Bind("R", "roof")) + "</node>";
  dae.materials = Material("brick", "Brick") + Material("roof", "Roof");
  dae.effects = TexturedEffect("brick", "brick-img") + TexturedEffect("roof", "roof-img");
  dae.images = "<image id=\"brick-img\"><init_from>" + brick +
               "</init_from></image><image id=\"roof-img\">" + "<init_from>" + roof +
               "</init_from></image>";
  return dae.Text();
}

inline std::string BrickAndRoofPlacemark(const std::string& name) {
  return "<Placemark><name>" + name + "</name><Model><Link><href>models/" + name +
         ".dae</href></Link><ResourceMap><Alias><targetHref>../" + name +
         "/brick.png</targetHref><sourceHref>../images/brick.png</sourceHref></Alias><Alias>"
         "<targetHref>../" +
         name + "/roof.png</targetHref><sourceHref>../images/roof.png</sourceHref></Alias>" +
         "</ResourceMap></Model></Placemark>";
}

inline ClashingNamesKmz MakeClashingNamesKmz(const TempDir& dir) {
  ClashingNamesKmz kmz;
  kmz.images[0] = FlatPng(200, 40, 40);
  kmz.images[1] = FlatPng(40, 40, 200);
  kmz.images[2] = FlatPng(40, 200, 40);
  kmz.images[3] = FlatPng(200, 200, 40);
  const std::string kml =
      "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Folder>" +
      BrickAndRoofPlacemark("A") + BrickAndRoofPlacemark("B") + "</Folder></kml>";
  kmz.archive = Zip(dir, {{"doc.kml", kml},
                          {"models/A.dae", BrickAndRoofDae()},
                          {"models/B.dae", BrickAndRoofDae()},
                          {"A/brick.png", kmz.images[0]},
                          {"A/roof.png", kmz.images[1]},
                          {"B/brick.png", kmz.images[2]},
                          {"B/roof.png", kmz.images[3]}});
  return kmz;
}

}  // namespace tavrin::testing
