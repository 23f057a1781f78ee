// SPDX-License-Identifier: MIT
// Helpers of the output folder tests: small textured COLLADA models written to disk,
// snapshots of a folder's files, and a file size limit that acts as a full disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Tavrin3DFileSketchup/convert.h"
#include "image/image.h"
#include "platform/text/utf.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace tavrin::testing {

namespace fs = std::filesystem;

// Writes small textured models to disk, converts them and turns what lies in a folder into values
// a test can compare. WriteModel must run first, since Convert takes the path of the document it
// wrote. Snapshot and Names then read a folder back, the first recursively with contents, the
// second as plain names of one level. The helpers share no state beyond the disk, so two snapshots
// around a step show what the step changed.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The buffer holds 4 * 2 pixels of 3 bytes, 24 bytes all equal to `shade`, so different shades
// give different files. A failed encoding marks the test as failed but does not stop it.
inline std::string Png(std::uint8_t shade) {
  image::Image img;
  img.width = 4;
  img.height = 2;
  img.pixels.assign(4 * 2 * 3, shade);
  std::string bytes;
  EXPECT_TRUE(image::EncodeImage(img, image::Format::kPng, &bytes));
  return bytes;
}

// A COLLADA model of `squares` unit squares in a row, all in material `material`, which
// is textured with `image` (a PNG file written next to the model).
inline void WriteModel(const fs::path& dae, int squares, const std::string& material,
                       const std::string& image, std::uint8_t shade) {
  std::string positions, p;
  // Square i spans x from 2i to 2i + 1, which leaves a gap of one unit to the next. For i = 1 the
  // corners are (2,0), (3,0), (3,1) and (2,1).
  for (int i = 0; i < squares; ++i) {
    const std::string x0 = std::to_string(2 * i), x1 = std::to_string(2 * i + 1);
    positions += x0 + " 0 0 " + x1 + " 0 0 " + x1 + " 1 0 " + x0 + " 1 0 ";
    // Each corner is a pair, position index then texture coordinate index, matching offsets 0 and
    // 1 below. Positions advance by 4 per square while all squares share the same four
    // coordinates: i = 1 gives 4 0 5 1 6 2 4 0 6 2 7 3.
    for (int k : {0, 1, 2, 0, 2, 3}) p += std::to_string(4 * i + k) + " " + std::to_string(k) + " ";
  }
  const int n = 4 * squares;
  // The counts must agree with the lists built above: 2 squares give 8 positions, 24 floats and 4
  // triangles. `material` and `image` go in unescaped, so they must not contain characters that
  // XML reserves, such as & or <.
  const std::string text =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><contributor><authoring_tool>SketchUp 18.0.16975</authoring_tool></contributor>
<unit meter="0.0254" name="inch"/><up_axis>Z_UP</up_axis></asset>
<library_visual_scenes><visual_scene id="scene"><node name="SketchUp">
<instance_geometry url="#g"><bind_material><technique_common>
<instance_material symbol="M" target="#mat"/></technique_common></bind_material>
</instance_geometry></node></visual_scene></library_visual_scenes>
<library_geometries><geometry id="g"><mesh>
<source id="g-p"><float_array id="g-pa" count=")" +
      std::to_string(3 * n) + "\">" + positions +
      R"(</float_array><technique_common><accessor source="#g-pa" count=")" + std::to_string(n) +
      R"(" stride="3"/></technique_common></source>
<source id="g-uv"><float_array id="g-ua" count="8">0 0 1 0 1 1 0 1</float_array>
<technique_common><accessor source="#g-ua" count="4" stride="2"/></technique_common></source>
<vertices id="g-v"><input semantic="POSITION" source="#g-p"/></vertices>
<triangles material="M" count=")" +
      std::to_string(2 * squares) +
      R"("><input semantic="VERTEX" source="#g-v" offset="0"/>
<input semantic="TEXCOORD" source="#g-uv" offset="1"/><p>)" +
      p + R"(</p></triangles></mesh></geometry></library_geometries>
<library_materials><material id="mat" name=")" +
      material + R"("><instance_effect url="#mat-fx"/></material></library_materials>
<library_effects><effect id="mat-fx"><profile_COMMON>
<newparam sid="surf"><surface type="2D"><init_from>img</init_from></surface></newparam>
<newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
<technique sid="COMMON"><lambert><diffuse><texture texture="samp" texcoord="UVSET0"/>
</diffuse></lambert></technique></profile_COMMON></effect></library_effects>
<library_images><image id="img"><init_from>)" +
      image + R"(</init_from></image></library_images>
<scene><instance_visual_scene url="#scene"/></scene></COLLADA>
)";
  // An output stream does not create missing folders, so this has to come before both writes.
  fs::create_directories(dae.parent_path());
  WriteFileBytes(dae, text);
  WriteFileBytes(dae.parent_path() / image, Png(shade));
}

// Every file under `folder` with its size and a digest of its bytes, by path relative
// to it (links by target).
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder gives an empty map, where the iterator would throw.
  if (!fs::exists(fs::symlink_status(folder))) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Links are tested first because is_regular_file follows them and would record a linked file
    // by its contents.
    if (entry.is_symlink())
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) {
      const std::string bytes = ReadFileBytes(entry.path());
      // std::hash promises equal results only within one run of the program, so compare these
      // digests with each other and never with a stored value.
      files[name] = std::to_string(bytes.size()) + " bytes, digest " +
                    std::to_string(std::hash<std::string>{}(bytes));
    } else
      files[name] = "<dir>";
  }
  return files;
}

inline std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets a test compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The UTF-16 bytes of a name as the scene file stores its strings (reversed).
inline std::string StoredName(const std::u16string& name) {
  std::string bytes;
  // Units go last to first, each with its low byte first: u"AB" becomes 42 00 41 00.
  for (auto it = name.rbegin(); it != name.rend(); ++it) {
    bytes.push_back(static_cast<char>(*it & 0xFF));
    bytes.push_back(static_cast<char>(*it >> 8));
  }
  return bytes;
}

inline bool Convert(const fs::path& model, std::u16string* folder = nullptr) {
  std::u16string out;
  const bool ok = SaveSKPToMod(platform::PathFromNative(model.string()), &out);
  // The folder is handed over on failure too, holding whatever the call left in `out`, so check
  // the result first.
  if (folder) *folder = out;
  return ok;
}

}  // namespace tavrin::testing
