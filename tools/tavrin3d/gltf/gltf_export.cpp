// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/gltf/gltf_export.h"

#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "platform/text/utf.h"
#include "tools/tavrin3d/gltf/gltf_buffer.h"
#include "tools/tavrin3d/gltf/gltf_files.h"
#include "tools/tavrin3d/gltf/gltf_materials.h"
#include "tools/tavrin3d/gltf/gltf_mesh.h"
#include "tools/tavrin3d/view/face_sides.h"

namespace tavrin::tool::gltf {
namespace {

namespace fs = std::filesystem;

constexpr double kMetresPerInch = 0.0254;

// Builds the glTF document from the streamed tree: a glTF node per tree node, pushed when
// it closes (its children first), so the indices are those of a walk of the whole tree.
class Builder : public view::TreeVisitor {
 public:
  Builder(const view::SceneInput& scene, bool binary, const std::string& file_stem,
          platform::Cancellation cancel, BufferFile& buffer, ExportReport* report)
      : scene_(scene),
        report_(report),
        buffer_(buffer),
        materials_(scene, binary, file_stem, model_, buffer, report->warnings),
        cancel_(cancel) {
    model_.asset.version = "2.0";
    model_.asset.generator = std::string("tavrin3d ") + TAVRIN3D_VERSION;
    model_.buffers.emplace_back();
  }

  tinygltf::Model& model() { return model_; }
  // Once raised, the rest of the walk builds nothing (the parser still reads to the end).
  bool Stopped() const { return cancel_.Requested(); }
  std::vector<Image>& images() { return materials_.images(); }

  // A placement that a glTF node cannot carry (a shear, a projective row) is applied to
  // the geometry of the whole subtree instead: `bake` is what is applied so far.
  void Open(const CSceneNode& node) override {
    const std::optional<platform::Matrix3d> baked =
        open_.empty() ? std::nullopt : open_.back().bake;
    OpenNode& open = open_.emplace_back();
    open.out.name = NodeName(node);
    platform::Matrix3d local, trs;
    const bool placed = view::NodeTransform(node, &local);
    if (baked) {
      open.bake = placed ? *baked * local : *baked;
    } else if (placed && !AsTrs(local, &trs)) {
      open.bake = local;
      if (baked_placements_++ == 0) first_baked_ = open.out.name;
    } else if (placed && !(trs == platform::Matrix3d::Identity())) {
      open.out.matrix.resize(16);
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) open.out.matrix[4 * c + r] = trs.m[r][c];  // glTF: by column
      }
    }
  }

  // The sides of the node's faces paired up: a face whose back shows its front's material
  // is one double-sided surface, any other face two single-sided ones.
  void Faces(const CSceneNode& front, const CSceneNode& back,
             const std::vector<view::FaceSides>& block) override {
    if (Stopped()) return;
    const platform::Matrix3d* baked = open_.back().bake ? &*open_.back().bake : nullptr;
    view::SplitSides split;
    view::SplitFaceSides(front, back, &block, scene_.side_names, &split);
    std::vector<int>& children = open_.back().out.children;
    children.push_back(AddSide(front, split.front_same, &split.front_alone, baked));
    if (split.AnyBackAlone()) children.push_back(AddSide(back, split.back_alone, nullptr, baked));
  }

  void Close() override {
    model_.nodes.push_back(std::move(open_.back().out));
    open_.pop_back();
    const int index = static_cast<int>(model_.nodes.size()) - 1;
    if (open_.empty()) {
      top_ = index;
    } else {
      open_.back().out.children.push_back(index);
    }
  }

  void Finish() {
    WarnOfBakedPlacements();
    tinygltf::Node root;
    root.name = "ZUpInches";
    // -90 degrees about x takes Z up to Y up: (x, y, z) becomes (x, z, -y).
    root.rotation = {-std::sqrt(0.5), 0, 0, std::sqrt(0.5)};
    root.scale = {kMetresPerInch, kMetresPerInch, kMetresPerInch};
    model_.nodes.push_back(root);
    const int root_index = static_cast<int>(model_.nodes.size()) - 1;
    if (top_ >= 0) model_.nodes[root_index].children.push_back(top_);
    tinygltf::Scene gltf_scene;
    gltf_scene.nodes.push_back(root_index);
    model_.scenes.push_back(gltf_scene);
    model_.defaultScene = 0;
    if (!model_.textures.empty()) {
      tinygltf::Sampler sampler;
      sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
      sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      model_.samplers.push_back(sampler);
    }
    if (buffer_.Size() == 0) model_.buffers.clear();
    report_->nodes = model_.nodes.size();
    report_->meshes = model_.meshes.size();
    report_->materials = model_.materials.size();
    report_->textures = model_.textures.size();
  }

 private:
  struct OpenNode {
    tinygltf::Node out;
    std::optional<platform::Matrix3d> bake;
  };

  // A node without name (only a damaged file has one) would be written as null, which is
  // no node; it gets the index file's stand-in name.
  static std::string NodeName(const CSceneNode& node) {
    return node.Name.empty() ? "<Empty>" : platform::ToUtf8(node.Name);
  }

  // A "Front" container (`alone` set: the parts of faces with another back) or a "Back"
  // one (`alone` null: `parts` are the backs that differ), one node per material.
  int AddSide(const CSceneNode& container, const std::vector<std::vector<const CMeshPart*>>& parts,
              const std::vector<std::vector<const CMeshPart*>>* alone,
              const platform::Matrix3d* baked) {
    tinygltf::Node out;
    out.name = NodeName(container);
    for (std::size_t i = 0; i < container.Children.size(); ++i) {
      const CSceneNode& material = container.Children[i];
      std::vector<Primitive> primitives;
      if (alone) {
        primitives = {{parts[i], Look::kBothSides}, {(*alone)[i], Look::kFront}};
      } else if (!parts[i].empty()) {
        primitives = {{parts[i], Look::kBack}};
      } else {
        continue;  // every face of this back material shows it in front as well
      }
      tinygltf::Node child;
      child.name = NodeName(material);
      child.mesh = MeshFor(material.Name, primitives, baked);
      model_.nodes.push_back(std::move(child));
      out.children.push_back(static_cast<int>(model_.nodes.size()) - 1);
    }
    model_.nodes.push_back(std::move(out));
    return static_cast<int>(model_.nodes.size()) - 1;
  }

  struct Primitive {
    std::vector<const CMeshPart*> parts;
    Look look;
  };
  struct MadePrimitive {
    MeshArrays arrays;
    int material;
  };

  int MeshFor(const std::u16string& name, const std::vector<Primitive>& primitives,
              const platform::Matrix3d* baked) {
    std::vector<MadePrimitive> made;
    std::uint64_t key = 0, triangles = 0;
    for (const Primitive& primitive : primitives) {
      if (primitive.parts.empty()) continue;
      const int material = materials_.MaterialFor(name, primitive.look);
      MeshArrays arrays = MakeMeshArrays(primitive.parts, materials_.Textured(material), baked,
                                         primitive.look == Look::kBack);
      if (arrays.indices.empty()) continue;
      key = key * 0x9e3779b97f4a7c15ull + arrays.Hash() + static_cast<std::uint64_t>(material);
      triangles += arrays.Triangles();
      made.push_back({std::move(arrays), material});
    }
    if (made.empty()) return -1;
    report_->placements += 1;
    report_->triangles += triangles;
    for (const int mesh : shared_[key]) {
      if (SameMesh(model_.meshes[mesh], made)) return mesh;
    }
    tinygltf::Mesh mesh;
    mesh.name = platform::ToUtf8(name);
    for (const MadePrimitive& primitive : made)
      mesh.primitives.push_back(AddPrimitive(primitive.arrays, primitive.material));
    model_.meshes.push_back(std::move(mesh));
    const int index = static_cast<int>(model_.meshes.size()) - 1;
    shared_[key].push_back(index);
    return index;
  }

  tinygltf::Primitive AddPrimitive(const MeshArrays& arrays, int material) {
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;
    const std::size_t vertices = arrays.positions.size() / 3;
    primitive.attributes["POSITION"] = AddAccessor(
        arrays.positions.data(), arrays.positions.size() * sizeof(float), vertices,
        TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
    tinygltf::Accessor& position = model_.accessors[primitive.attributes["POSITION"]];
    position.minValues.assign(arrays.min, arrays.min + 3);
    position.maxValues.assign(arrays.max, arrays.max + 3);
    primitive.attributes["NORMAL"] = AddAccessor(
        arrays.normals.data(), arrays.normals.size() * sizeof(float), vertices, TINYGLTF_TYPE_VEC3,
        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
    if (!arrays.uvs.empty()) {
      primitive.attributes["TEXCOORD_0"] = AddAccessor(
          arrays.uvs.data(), arrays.uvs.size() * sizeof(float), vertices, TINYGLTF_TYPE_VEC2,
          TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
    }
    primitive.indices =
        AddAccessor(arrays.indices.data(), arrays.indices.size() * 4, arrays.indices.size(),
                    TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT,
                    TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    return primitive;
  }

  bool SameMesh(const tinygltf::Mesh& mesh, const std::vector<MadePrimitive>& made) const {
    if (mesh.primitives.size() != made.size()) return false;
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (mesh.primitives[i].material != made[i].material ||
          !SamePrimitive(mesh.primitives[i], made[i].arrays))
        return false;
    }
    return true;
  }

  // Whether the accessor's bytes in the buffer are these.
  bool SameBytes(int accessor, const void* data, std::size_t size) const {
    const tinygltf::BufferView& view = model_.bufferViews[model_.accessors[accessor].bufferView];
    return view.byteLength == size && (size == 0 || buffer_.Holds(view.byteOffset, data, size));
  }

  bool SamePrimitive(const tinygltf::Primitive& p, const MeshArrays& arrays) const {
    const auto uv = p.attributes.find("TEXCOORD_0");
    if ((uv == p.attributes.end()) != arrays.uvs.empty()) return false;
    return SameBytes(p.attributes.at("POSITION"), arrays.positions.data(),
                     arrays.positions.size() * sizeof(float)) &&
           SameBytes(p.attributes.at("NORMAL"), arrays.normals.data(),
                     arrays.normals.size() * sizeof(float)) &&
           (arrays.uvs.empty() ||
            SameBytes(uv->second, arrays.uvs.data(), arrays.uvs.size() * sizeof(float))) &&
           SameBytes(p.indices, arrays.indices.data(), arrays.indices.size() * 4);
  }

  int AddAccessor(const void* data, std::size_t size, std::size_t count, int type, int component,
                  int target) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddBufferView(model_, buffer_, data, size, target);
    accessor.byteOffset = 0;
    accessor.count = count;
    accessor.type = type;
    accessor.componentType = component;
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  // One warning for every placement whose transform went into its geometry: a real model
  // mirrors or shears hundreds of placements alike, and one line per node buries the rest.
  void WarnOfBakedPlacements() {
    if (baked_placements_ == 0) return;
    const std::string first = "\"" + first_baked_ + "\"";
    report_->warnings.push_back(
        baked_placements_ == 1
            ? "the transform of " + first + " is not a rotation and scale: applied to its geometry"
            : std::to_string(baked_placements_) +
                  " placements have a transform that is not a rotation and scale: applied to "
                  "their geometry; the first: " +
                  first);
  }

  const view::SceneInput& scene_;
  ExportReport* report_;
  tinygltf::Model model_;
  BufferFile& buffer_;
  MaterialTable materials_;
  // Meshes by the hash of their primitives' arrays and materials.
  std::unordered_map<std::uint64_t, std::vector<int>> shared_;
  const platform::Cancellation cancel_;
  std::vector<OpenNode> open_;  // the nodes opened and not closed, innermost last
  int top_ = -1;                // the tree's root, once closed
  std::size_t baked_placements_ = 0;
  std::string first_baked_;
};

bool EndsWithGlb(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string ext = path.substr(path.size() - 4);
  for (char16_t& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return ext == u".glb";
}

}  // namespace

bool ExportSceneFile(const std::u16string& scene_path, const std::u16string& out,
                     const ExportOptions& options, ExportReport* report) {
  try {
    const bool binary = EndsWithGlb(out);
    const ExportPaths paths = binary ? ExportPaths{} : GltfPaths(out);
    // The buffer goes to its file as it is made: a .gltf's under its final name's
    // replacement, a .glb's beside the .glb until it is copied in.
    BufferFile buffer;
    std::string error;
    const fs::path buffer_place =
        binary ? fs::path(platform::PathToNative(out)) : paths.folder / paths.bin_name;
    if (!buffer.Begin(platform::PathFromNative(buffer_place.string()), &error)) {
      report->error = platform::ToUtf8(out) + ": cannot be written: " +
                      (binary ? "" : "its buffer " + paths.bin_name + ": ") + error;
      return false;
    }
    view::SceneInput scene;
    Builder builder(scene, binary, paths.stem, options.cancel, buffer, report);
    // Written only once the file has read whole.
    if (!view::StreamSceneFile(scene_path, &scene, builder, &report->error)) {
      report->error += "; nothing written";
      return false;
    }
    if (builder.Stopped()) {
      report->error = std::string(platform::kInterruptedReason) + "; nothing written";
      return false;
    }
    builder.Finish();
    if (!binary)
      return WriteGltf(builder.model(), builder.images(), buffer, paths, out, options.force,
                       &report->error);
    if (!WriteGlbFile(builder.model(), buffer, out, &error)) {
      report->error = platform::ToUtf8(out) + ": cannot be written: " + error;
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    report->error = platform::ToUtf8(out) + ": the export failed: " + e.what();
    return false;
  }
}

}  // namespace tavrin::tool::gltf
