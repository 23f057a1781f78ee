// SPDX-License-Identifier: MIT
// The object model behind the model API: SketchUp's concepts as plain records in vectors,
// linked by typed indices. Loaders (COLLADA, KMZ) and the builder fill a Model; the C API
// (slapi.h) hands out checked handles into it. Lengths in inches, Z up.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/face_lists.h"

namespace tavrin::model {

// A typed index into one of the model's vectors.
template <typename Tag>
struct Index {
  std::uint32_t value = 0;
  friend bool operator==(Index, Index) = default;
};
using EntitiesIndex = Index<struct EntitiesTag>;
using FaceIndex = Index<struct FaceTag>;
using GroupIndex = Index<struct GroupTag>;
using DefinitionIndex = Index<struct DefinitionTag>;
using InstanceIndex = Index<struct InstanceTag>;
using MaterialIndex = Index<struct MaterialTag>;
using TextureIndex = Index<struct TextureTag>;

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// 16 doubles in column order, translation in [12..14].
using Transform = std::array<double, 16>;
inline constexpr Transform kIdentityTransform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One vertex of a face's triangulation.
struct FaceVertex {
  Vec3 position;
  Vec3 normal;
  Vec3 front_stq{0, 0, 1};
  Vec3 back_stq{0, 0, 1};
};

// A planar face, stored as its triangulation: distinct vertices in order of first use and
// 0-based triangles (three indices each) in the source's winding.
struct Face {
  std::optional<MaterialIndex> front_material;
  std::optional<MaterialIndex> back_material;
  FaceList<FaceVertex> vertices;
  FaceList<std::uint32_t> triangles;
  // Only where the back copy is triangulated otherwise and two of its triangles meet at a
  // vertex with different texture coordinates, which one back coordinate per vertex cannot
  // hold: the back's own triangles in the front's winding, as many as the front's, indexing
  // `vertices` and then `back_vertices` (vertices only the back uses). Empty otherwise: the
  // back side is `triangles`.
  FaceList<std::uint32_t> back_triangles;
  FaceList<FaceVertex> back_vertices;
};

struct Entities {
  std::vector<FaceIndex> faces;
  std::vector<GroupIndex> groups;
  std::vector<InstanceIndex> instances;
};

struct Group {
  std::u16string name;
  Transform transform = kIdentityTransform;
  EntitiesIndex entities;
};

struct Definition {
  std::u16string name;
  EntitiesIndex entities;
};

struct Instance {
  DefinitionIndex definition;
  Transform transform = kIdentityTransform;
};

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

enum class MaterialKind { kColored, kTextured, kColorizedTextured };

// An encoded image file's bytes, shared: materials that use one image file, and copies of
// a model, hold it once.
class SharedBytes {
 public:
  SharedBytes() = default;
  SharedBytes(std::string bytes)  // NOLINT: a plain string converts
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  SharedBytes& operator=(std::string bytes) { return *this = SharedBytes(std::move(bytes)); }

  const std::string& str() const { return bytes_ ? *bytes_ : Empty(); }
  operator const std::string&() const { return str(); }  // NOLINT
  const char* data() const { return str().data(); }
  std::size_t size() const { return str().size(); }
  bool empty() const { return str().empty(); }
  void clear() { bytes_.reset(); }
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.str() == b.str(); }
  friend bool operator==(const SharedBytes& a, const std::string& b) { return a.str() == b; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> bytes_;
};

struct Texture {
  std::u16string file_name;  // as the source names it
  std::uint32_t width = 0, height = 0;
  double s_scale = 1, t_scale = 1;    // repeats per inch
  SharedBytes image_bytes;            // the encoded image file, unchanged
  bool outside_model_folder = false;  // found outside the folder of the model's file
};

// Why a texture's image was not taken.
enum class TextureProblemKind {
  kImageMissing,  // none named, none found, or not readable
  kNotDecodable,  // bytes that are no image the imaging layer reads
  kOutsideModel,  // it lies outside the model's folders, and was refused
};

// A texture the source names whose image was not taken (the material is left untextured).
struct TextureProblem {
  std::u16string material;
  std::string image;  // the path as the source writes it, UTF-8
  TextureProblemKind kind = TextureProblemKind::kImageMissing;
  std::string reason;                           // as shown: "image missing", "not decodable", ...
  std::optional<MaterialIndex> material_index;  // the material left untextured
};

struct Material {
  std::u16string name;
  Color color;  // a textured material's may still be pending: read it through ColorOf
  double opacity = 1;
  bool use_opacity = false;
  MaterialKind kind = MaterialKind::kColored;
  std::optional<TextureIndex> texture;
};

// Colours still being worked out when the load returned: a textured material's colour is
// its image's average, decoded on other threads while the caller goes on with the model.
class PendingColors {
 public:
  virtual ~PendingColors() = default;
  // False when `material` is not pending (Material::color holds its colour). Otherwise
  // waits for its colour and sets `*color`, or `*failed` when it could not be worked out
  // (the decode ran out of memory). Safe to call from several threads.
  virtual bool Wait(MaterialIndex material, Color* color, bool* failed) = 0;
};

enum class UpAxis { kX, kY, kZ };

// What the source file said, for inspection; the geometry is already in inches, Z up.
struct SourceInfo {
  std::string format;  // "collada", "kmz", "zip", "builder"
  std::string authoring_tool;
  double unit_meter = 0.0254;
  std::string unit_name;
  UpAxis up_axis = UpAxis::kZ;
  // Triangles the file holds, how many of them were back copies of two-sided faces merged
  // into their front faces, and how many exact repeats were left out (so faces hold
  // file_triangles - back_copy_triangles - duplicate_triangles).
  std::uint64_t file_triangles = 0;
  std::uint64_t back_copy_triangles = 0;
  std::uint64_t duplicate_triangles = 0;
};

struct Model {
  // entities[0] is the model's own collection.
  std::vector<Entities> entities{Entities{}};
  std::vector<Face> faces;
  std::vector<Group> groups;
  std::vector<Definition> definitions;
  std::vector<Instance> instances;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  int units = 0;  // an SUModelUnits value
  SourceInfo source;
  std::vector<std::string> warnings;  // UTF-8, one line each
  std::vector<TextureProblem> texture_problems;
  // Set by a load that left colours pending; every reader of a colour goes through ColorOf.
  std::shared_ptr<PendingColors> pending_colors;

  static constexpr EntitiesIndex kRootEntities{0};
};

// The colour of material `index` of `model`, once it is known; false when it could not be
// worked out.
inline bool ColorOf(const Model& model, MaterialIndex index, Color* color) {
  bool failed = false;
  if (model.pending_colors && model.pending_colors->Wait(index, color, &failed)) return !failed;
  *color = model.materials[index.value].color;
  return true;
}

// Writes every pending colour into its material and leaves none pending (one that could
// not be worked out keeps the grey it holds).
inline void ResolvePendingColors(Model* model) {
  if (!model->pending_colors) return;
  for (std::uint32_t i = 0; i < model->materials.size(); ++i) {
    Color color;
    if (ColorOf(*model, MaterialIndex{i}, &color)) model->materials[i].color = color;
  }
  model->pending_colors.reset();
}

}  // namespace tavrin::model
