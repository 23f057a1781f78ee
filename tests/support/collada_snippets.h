// SPDX-License-Identifier: MIT
// Small COLLADA documents for the loader tests, written as SketchUp lays them out.
#pragma once

#include <string>

#include "collada/loader.h"
#include "platform/thread/parallel.h"

namespace tavrin::testing {

// Builds COLLADA text by plain string concatenation and can pass it to the loader from memory. The
// free functions return XML fragments, which a test puts into the string fields here, and Text()
// wraps them in one complete document. Ids and suffixes hold the pieces together: a geometry "g"
// defines "g-p", "g-v" and, given uvs, "g-uv", while a material "wood" points at the effect
// "wood-fx". Nothing is escaped or cross-checked, so arguments must already be valid XML text and
// matching ids are up to the caller.
struct Dae {
  std::string tool = "SketchUp 18.0.16975";
  std::string unit = R"(<unit meter="0.0254" name="inch" />)";
  std::string up = "Z_UP";
  std::string scene;  // the content of <visual_scene>
  std::string nodes;  // <library_nodes>
  std::string geometries;
  std::string materials;
  std::string effects;
  std::string images;

  // Fields go in verbatim. `unit` is a whole element, so clearing it drops the element, while `up`
  // is just the text inside up_axis, so clearing it leaves an empty element.
  std::string Text() const {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><contributor><authoring_tool>)" +
           tool + "</authoring_tool></contributor>" + unit + "<up_axis>" + up +
           "</up_axis></asset><library_visual_scenes><visual_scene id=\"scene\">" + scene +
           "</visual_scene></library_visual_scenes><library_nodes>" + nodes +
           "</library_nodes><library_geometries>" + geometries +
           "</library_geometries><library_materials>" + materials +
           "</library_materials><library_effects>" + effects +
           "</library_effects><library_images>" + images +
           "</library_images><scene><instance_visual_scene url=\"#scene\" /></scene></COLLADA>";
  }
};

// A <geometry id=ID> with positions "x y z ..." (and optional uvs "s t ..."), vertices
// "ID-v", and the given primitives (which may use "#ID-v" and "#ID-uv").
inline std::string Geometry(const std::string& id, const std::string& positions, int count,
                            const std::string& primitives, const std::string& uvs = "",
                            int uv_count = 0) {
  // `count` is the number of points, not of floats: 4 declares an array of 12 and an accessor of 4
  // with stride 3. It is not derived from `positions`, so the two must be kept in step.
  std::string text = "<geometry id=\"" + id + "\"><mesh><source id=\"" + id +
                     "-p\"><float_array id=\"" + id + "-pa\" count=\"" + std::to_string(count * 3) +
                     "\">" + positions + "</float_array><technique_common><accessor source=\"#" +
                     id + "-pa\" count=\"" + std::to_string(count) +
                     "\" stride=\"3\"/></technique_common></source>";
  // Without uvs there is no "ID-uv" source, so primitives must not refer to it. `uv_count` counts
  // pairs, 4 for 8 floats, and has to be passed along with `uvs` because its default declares
  // none.
  if (!uvs.empty())
    text += "<source id=\"" + id + "-uv\"><float_array id=\"" + id + "-ua\" count=\"" +
            std::to_string(uv_count * 2) + "\">" + uvs +
            "</float_array><technique_common><accessor source=\"#" + id + "-ua\" count=\"" +
            std::to_string(uv_count) + "\" stride=\"2\"/></technique_common></source>";
  // The schema wants the sources first, then vertices, then primitives.
  return text + "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id +
         "-p\"/></vertices>" + primitives + "</mesh></geometry>";
}

// With a single input at offset 0, `p` holds three indices per triangle: count 2 with "0 1 2 0 2
// 3" covers kSquare. `symbol` is a local name that Bind ties to a material, not a material id.
inline std::string Triangles(const std::string& geometry, const std::string& symbol, int count,
                             const std::string& p) {
  return "<triangles material=\"" + symbol + "\" count=\"" + std::to_string(count) +
         "\"><input semantic=\"VERTEX\" source=\"#" + geometry + "-v\" offset=\"0\"/><p>" + p +
         "</p></triangles>";
}

// A unit square at z = 0 as two triangles sharing the edge 0-2.
inline const char* kSquare = "0 0 0 1 0 0 1 1 0 0 1 0";

// With no bindings the technique_common element stays empty, which leaves the symbols of the
// geometry's primitives without a material.
inline std::string InstanceGeometry(const std::string& geometry, const std::string& bindings = "") {
  return "<instance_geometry url=\"#" + geometry + "\"><bind_material><technique_common>" +
         bindings + "</technique_common></bind_material></instance_geometry>";
}

// `symbol` must equal the material attribute of the primitives; `material` is the bare id, since
// the "#" is added here.
inline std::string Bind(const std::string& symbol, const std::string& material) {
  return "<instance_material symbol=\"" + symbol + "\" target=\"#" + material + "\"/>";
}

// The effect's url is derived from `id`, so the document also needs Effect or TexturedEffect
// called with the same id.
inline std::string Material(const std::string& id, const std::string& name) {
  return "<material id=\"" + id + "\" name=\"" + name + "\"><instance_effect url=\"#" + id +
         "-fx\"/></material>";
}

// `shader` is the complete shader element, such as a lambert with its colors. No newparam is
// written, so a shader that samples an image needs TexturedEffect.
inline std::string Effect(const std::string& material_id, const std::string& shader) {
  return "<effect id=\"" + material_id + "-fx\"><profile_COMMON><technique sid=\"COMMON\">" +
         shader + "</technique></profile_COMMON></effect>";
}

// The effect of material `id`: a lambert whose diffuse samples the <image> `image_id`.
inline std::string TexturedEffect(const std::string& id, const std::string& image_id) {
  // The image is reached in steps: the texture names sampler "samp", its source names surface
  // "surf", and that surface's init_from holds the image id. A sid changed in one place breaks the
  // chain.
  return "<effect id=\"" + id + "-fx\"><profile_COMMON><newparam sid=\"surf\"><surface " +
         "type=\"2D\"><init_from>" + image_id + "</init_from></surface></newparam><newparam " +
         "sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam><technique " +
         "sid=\"COMMON\"><lambert><diffuse><texture texture=\"samp\" texcoord=\"UVSET0\"/>" +
         "</diffuse></lambert></technique></profile_COMMON></effect>";
}

// A square (`positions`, four corners) in one material "Wood" textured by the image at
// `init_from`, with texture coordinates `uvs` at its corners.
inline std::string TexturedSquareDae(const std::string& init_from,
                                     const std::string& positions = kSquare,
                                     const std::string& uvs = "0 0 1 0 1 1 0 1") {
  Dae dae;
  // Two inputs at offsets 0 and 1 make each corner a pair of indices, position then uv: 2
  // triangles x 3 corners x 2 = 12 numbers.
  dae.geometries =
      Geometry("g", positions, 4,
               "<triangles material=\"M\" count=\"2\"><input semantic=\"VERTEX\" "
               "source=\"#g-v\" offset=\"0\"/><input semantic=\"TEXCOORD\" source=\"#g-uv\" "
               "offset=\"1\"/><p>0 0 1 1 2 2 0 0 2 2 3 3</p></triangles>",
               uvs, 4);
  // The triangles' symbol "M" is bound to the id "wood"; "Wood" is the material's name.
  dae.scene = "<node name=\"SketchUp\">" + InstanceGeometry("g", Bind("M", "wood")) + "</node>";
  dae.materials = Material("wood", "Wood");
  // The same text as TexturedEffect("wood", "img"), so keep the two in step.
  dae.effects =
      "<effect id=\"wood-fx\"><profile_COMMON><newparam sid=\"surf\"><surface type=\"2D\">"
      "<init_from>img</init_from></surface></newparam><newparam sid=\"samp\"><sampler2D>"
      "<source>surf</source></sampler2D></newparam><technique sid=\"COMMON\"><lambert>"
      "<diffuse><texture texture=\"samp\" texcoord=\"UVSET0\"/></diffuse></lambert>"
      "</technique></profile_COMMON></effect>";
  dae.images = "<image id=\"img\"><init_from>" + init_from + "</init_from></image>";
  return dae.Text();
}

// `threads`: the load's (one per core unless a test asks for a count).
inline collada::LoadResult LoadText(const std::string& text, model::Model* model,
                                    unsigned threads = platform::Cores()) {
  // The default thread count is evaluated anew on each call that omits it.
  return collada::LoadModelBuffer(text.data(), text.size(), model, threads);
}

// A 4 x 2 RGB PNG.
inline std::string TinyPng() {
  static const unsigned char kBytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xf0,
      0xca, 0xea, 0x34, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x38,
      0x91, 0x62, 0x04, 0x47, 0x0c, 0xc8, 0x1c, 0x00, 0x92, 0xfa, 0x0a, 0xf1, 0x4b, 0x4e, 0x88,
      0xc0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The size is passed explicitly because the data contains zero bytes; a plain C string
  // conversion would stop after the first 8.
  return std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
}

}  // namespace tavrin::testing
