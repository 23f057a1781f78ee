// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/export/gltf_export.h"

#include <tiny_gltf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <unordered_map>

#include "fileio/data_file.h"
#include "image/image.h"
#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"
#include "tools/tavrin3d/export/gltf_mesh.h"

namespace tavrin::gltf {
namespace {

namespace fs = std::filesystem;

// Writes a scene as glTF 2.0, either as one .glb or as a .gltf with its .bin and image files
// beside it. ExportSceneFile loads the scene, and ExportGltf has a Builder make the whole model in
// memory before WriteGlb or WriteGltf stores it. AddNode walks the tree and asks MeshFor for
// geometry, which in turn asks MaterialFor and TextureFor. They refer to each other's results by
// index, since the model's vectors grow all the while, and keep caches so that equal meshes,
// materials and textures are stored once.
constexpr double kMetresPerInch = 0.0254;
// This also keeps the size below 2^32, so the cast to a 32-bit count in ReadWholeFile loses
// nothing.
constexpr std::size_t kMaxTextureBytes = std::size_t{1} << 30;
// A side without material: light grey, matte.
constexpr double kDefaultColour[3] = {0.86, 0.86, 0.84};

// Colours in scene files are sRGB; glTF's colour factors are linear.
double Linear(double srgb) {
  // A NaN would pass through clamp into the material, so non-finite input becomes a middle value.
  // Otherwise sRGB 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
  if (!std::isfinite(srgb)) return 0.5;
  const double c = std::clamp(srgb, 0.0, 1.0);
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The characters a URI may hold as they are; every other byte of the UTF-8 name is
// percent-encoded.
std::string UriEncode(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps bytes above 127 from going negative, which isalnum and the table lookup
  // could not take. A space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
  for (const unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool ReadWholeFile(const std::u16string& path, std::string* bytes) {
  CDataFile file;
  if (!file.Open(path, CDataFile::Mode::kRead)) return false;
  const std::uint64_t size = file.GetSize();
  if (size == 0 || size > kMaxTextureBytes) return false;
  bytes->resize(static_cast<std::size_t>(size));
  return file.ReadBuffer(bytes->data(), static_cast<std::uint32_t>(size));
}

struct Image {  // a texture image as it goes into the file
  std::string bytes;
  std::string mime_type;
  std::string file_name;  // for a .gltf: its name beside the JSON file
};

class Builder {
 public:
  // Buffer 0 is created at once because AddView puts all mesh data, and for a .glb the images too,
  // into it. The scene is kept by reference and must outlive the builder.
  Builder(const view::SceneInput& scene, bool binary, ExportReport* report)
      : scene_(scene), binary_(binary), report_(report) {
    model_.asset.version = "2.0";
    model_.asset.generator = std::string("tavrin3d ") + TAVRIN3D_VERSION;
    model_.buffers.emplace_back();
  }

  tinygltf::Model& model() { return model_; }
  std::vector<Image>& images() { return images_; }

  void Build() {
    // The nodes below keep their Z-up inches and this extra node converts them all: a point 100
    // inches up ends at y = 2.54 metres. It gets no child if the scene's top node is left out.
    tinygltf::Node root;
    root.name = "ZUpInches";
    // -90 degrees about x takes Z up to Y up: (x, y, z) becomes (x, z, -y).
    root.rotation = {-std::sqrt(0.5), 0, 0, std::sqrt(0.5)};
    root.scale = {kMetresPerInch, kMetresPerInch, kMetresPerInch};
    const int top = AddNode(scene_.root);
    model_.nodes.push_back(root);
    const int root_index = static_cast<int>(model_.nodes.size()) - 1;
    if (top >= 0) model_.nodes[root_index].children.push_back(top);
    tinygltf::Scene gltf_scene;
    gltf_scene.nodes.push_back(root_index);
    model_.scenes.push_back(gltf_scene);
    model_.defaultScene = 0;
    // MakeTexture already refers to sampler 0, so this must stay the first sampler. glTF does not
    // allow empty arrays, and without textures nothing would use it.
    if (!model_.textures.empty()) {
      tinygltf::Sampler sampler;
      sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
      sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
      sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
      model_.samplers.push_back(sampler);
    }
    // A scene without geometry or embedded images leaves the buffer empty, which glTF forbids.
    // WriteGltf takes the missing buffer as a sign that there is no .bin file to check.
    if (model_.buffers[0].data.empty()) model_.buffers.clear();
    report_->nodes = model_.nodes.size();
    report_->meshes = model_.meshes.size();
    report_->materials = model_.materials.size();
    report_->textures = model_.textures.size();
  }

 private:
  // The node and its subtree; -1 for a "Back" container, which is left out. A placement
  // that a glTF node cannot carry (a shear, a projective row) is applied to the geometry
  // of the whole subtree instead: `baked` is what is applied so far.
  int AddNode(const CSceneNode& node, const geom::Matrix3d* baked = nullptr) {
    if (view::SideOfContainer(node) == view::Side::kBack) return -1;
    tinygltf::Node out;
    // A node without name (only a damaged file has one) would be written as null, which
    // is no node; it gets the index file's stand-in name.
    out.name = node.Name.empty() ? "<Empty>" : platform::ToUtf8(node.Name);
    geom::Matrix3d local, trs, bake;
    const bool placed = view::NodeTransform(node, &local);
    // Below a baked node no glTF matrix is written any more: the node's own transform is
    // multiplied onto the ancestors' product, and MeshFor hands the result on to be applied to the
    // vertices.
    if (baked) {
      bake = placed ? *baked * local : *baked;
    } else if (placed && !AsTrs(local, &trs)) {
      bake = local;
      baked = &bake;
      report_->warnings.push_back("the transform of \"" + out.name +
                                  "\" is not a rotation and scale: applied to its geometry");
    } else if (placed && !(trs == geom::Matrix3d::Identity())) {
      out.matrix.resize(16);
      // Row 0, column 3 lands at index 4 * 3 + 0 = 12, the first of glTF's translation slots.
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out.matrix[4 * c + r] = trs.m[r][c];  // glTF: by column
      }
    }
    // From here baked points at this call's own matrix, which lives until the recursion below
    // returns, and no longer at the parent's.
    if (baked) baked = &bake;
    if (!node.Meshes.empty()) out.mesh = MeshFor(node, baked);
    std::vector<int> children;
    for (const CSceneNode& child : node.Children) {
      const int index = AddNode(child, baked);
      if (index >= 0) children.push_back(index);
    }
    out.children = std::move(children);
    // The node is pushed after its children because the recursion grows model_.nodes, and a
    // reference to an element held across it could dangle. Children therefore have smaller indexes
    // than their parent.
    model_.nodes.push_back(std::move(out));
    return static_cast<int>(model_.nodes.size()) - 1;
  }

  // Returns the index of a mesh for the node's triangles, or -1 if there are none, and reuses an
  // earlier mesh when both arrays and material agree. The node's name serves as the material name;
  // whether that material has a usable texture is passed on to MakeMeshArrays.
  int MeshFor(const CSceneNode& node, const geom::Matrix3d* baked) {
    const int material = MaterialFor(node.Name);
    const bool textured =
        material >= 0 &&
        model_.materials[material].pbrMetallicRoughness.baseColorTexture.index >= 0;
    MeshArrays arrays = MakeMeshArrays(node.Meshes, textured, baked);
    if (arrays.indices.empty()) return -1;
    const std::uint64_t key = arrays.Hash();
    // The hash only finds candidates; SameMesh compares the bytes, so a collision cannot merge two
    // different meshes. A reused mesh adds a placement and its triangles to the report but nothing
    // to the buffer.
    for (const auto& [mesh, mesh_material] : shared_[key]) {
      if (mesh_material == material && SameMesh(model_.meshes[mesh].primitives[0], arrays)) {
        report_->placements += 1;
        report_->triangles += arrays.Triangles();
        return mesh;
      }
    }
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.material = material;
    const std::size_t vertices = arrays.positions.size() / 3;
    primitive.attributes["POSITION"] = AddAccessor(
        arrays.positions.data(), arrays.positions.size() * sizeof(float), vertices,
        TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TARGET_ARRAY_BUFFER);
    // The next AddAccessor may move the accessors, so this reference is used up before the normals
    // are added. glTF requires min and max for positions.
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
    tinygltf::Mesh mesh;
    mesh.name = platform::ToUtf8(node.Name);
    mesh.primitives.push_back(std::move(primitive));
    model_.meshes.push_back(std::move(mesh));
    const int index = static_cast<int>(model_.meshes.size()) - 1;
    report_->placements += 1;
    report_->triangles += arrays.Triangles();
    shared_[key].emplace_back(index, material);
    return index;
  }

  // Whether the accessor's bytes in the buffer are these.
  bool SameBytes(int accessor, const void* data, std::size_t size) const {
    const tinygltf::BufferView& view = model_.bufferViews[model_.accessors[accessor].bufferView];
    return view.byteLength == size &&
           (size == 0 || std::memcmp(&model_.buffers[0].data[view.byteOffset], data, size) == 0);
  }

  bool SameMesh(const tinygltf::Primitive& p, const MeshArrays& arrays) const {
    const auto uv = p.attributes.find("TEXCOORD_0");
    // Settles first whether both sides have texture coordinates, so uv is dereferenced below only
    // when it was found.
    if ((uv == p.attributes.end()) != arrays.uvs.empty()) return false;
    return SameBytes(p.attributes.at("POSITION"), arrays.positions.data(),
                     arrays.positions.size() * sizeof(float)) &&
           SameBytes(p.attributes.at("NORMAL"), arrays.normals.data(),
                     arrays.normals.size() * sizeof(float)) &&
           (arrays.uvs.empty() ||
            SameBytes(uv->second, arrays.uvs.data(), arrays.uvs.size() * sizeof(float))) &&
           SameBytes(p.indices, arrays.indices.data(), arrays.indices.size() * 4);
  }

  int AddView(const void* data, std::size_t size, int target) {
    std::vector<unsigned char>& buffer = model_.buffers[0].data;
    // Rounds up to a multiple of 4: 10 becomes 12, and 8 stays 8. The view's offset is taken after
    // this, so the padding lies before the view and is not in its length.
    buffer.resize((buffer.size() + 3) & ~std::size_t{3}, 0);  // 4-byte alignment
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = size;
    view.target = target;
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    model_.bufferViews.push_back(view);
    return static_cast<int>(model_.bufferViews.size()) - 1;
  }

  int AddAccessor(const void* data, std::size_t size, std::size_t count, int type, int component,
                  int target) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(data, size, target);
    accessor.byteOffset = 0;
    accessor.count = count;
    accessor.type = type;
    accessor.componentType = component;
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  // Each name gets one material, created at first use, so equal names mean equal indexes. A name
  // missing from the scene's materials still gets one, in the default colour.
  int MaterialFor(const std::u16string& name) {
    if (auto it = materials_.find(name); it != materials_.end()) return it->second;
    tinygltf::Material m;
    m.name = platform::ToUtf8(name);
    // Back containers are not exported, so the front's material has to show from behind as well.
    m.doubleSided = true;
    auto& pbr = m.pbrMetallicRoughness;
    pbr.metallicFactor = 0;  // SketchUp's materials are matte colours, not metals
    pbr.roughnessFactor = 1;
    pbr.baseColorFactor = {Linear(kDefaultColour[0]), Linear(kDefaultColour[1]),
                           Linear(kDefaultColour[2]), 1};
    if (auto it = scene_.materials.find(name); it != scene_.materials.end()) {
      const CMaterialRecord& record = it->second;
      const double opacity =
          std::isfinite(record.Opacity) ? std::clamp<double>(record.Opacity, 0, 1) : 1;
      pbr.baseColorFactor = {Linear(record.Color[0]), Linear(record.Color[1]),
                             Linear(record.Color[2]), opacity};
      if (opacity < 1) m.alphaMode = "BLEND";
      if (!record.Textures.empty()) {
        pbr.baseColorTexture.index = TextureFor(record.Textures[0], name);
        // The image gives the colour; the material's colour is its average.
        if (pbr.baseColorTexture.index >= 0) pbr.baseColorFactor = {1, 1, 1, opacity};
      }
    }
    model_.materials.push_back(std::move(m));
    const int index = static_cast<int>(model_.materials.size()) - 1;
    materials_.emplace(name, index);
    return index;
  }

  // Failures are cached as -1 like real indexes, so a file is read and decoded at most once per
  // path, however many materials name it. After -1 the material keeps its plain colour.
  int TextureFor(const CTextureRecord& record, const std::u16string& material) {
    const std::u16string path = view::FindTextureFile(record, scene_.folder);
    if (auto it = textures_.find(path); it != textures_.end()) return it->second;
    const int index = MakeTexture(path);
    if (index < 0) {
      report_->warnings.push_back("material \"" + platform::ToUtf8(material) + "\": texture \"" +
                                  platform::ToUtf8(record.ImagePath) +
                                  (path.empty() ? "\" not found" : "\" cannot be used") +
                                  ", exported in the material's colour");
    }
    textures_.emplace(path, index);
    return index;
  }

  // Nothing is added to the model until the image has been read and, if need be, converted, so a
  // failure can return -1 without undoing anything. JPEG bytes go in unchanged.
  int MakeTexture(const std::u16string& path) {
    Image image;
    if (path.empty() || !ReadWholeFile(path, &image.bytes)) return -1;
    const image::Format format = image::SniffFormat(image.bytes.data(), image.bytes.size());
    std::string name = fs::path(platform::PathToNative(path)).stem().string();
    if (format == image::Format::kJpeg) {
      image.mime_type = "image/jpeg";
      name += ".jpg";
    } else {
      // glTF takes PNG and JPEG only, and viewers ignore a PNG's colour profile and pixel
      // aspect (the validator warns about both): every other image, and every PNG, goes
      // in as a plain PNG of its pixels.
      image::Image pixels;
      std::string png;
      if (!image::DecodeImage(image.bytes.data(), image.bytes.size(), &pixels) ||
          !image::EncodeImage(pixels, image::Format::kPng, &png))
        return -1;
      image.bytes = std::move(png);
      image.mime_type = "image/png";
      name += ".png";
    }
    // Two images of one name from different folders keep apart.
    std::string unique = name;
    // A second wood.jpg becomes wood_2.jpg and a third wood_3.jpg; wood.jpg and wood.png do not
    // clash, because the extension belongs to the compared name.
    for (int n = 2; used_names_.count(unique) != 0; ++n)
      unique = fs::path(name).stem().string() + "_" + std::to_string(n) +
               fs::path(name).extension().string();
    used_names_.insert(unique);
    image.file_name = unique;

    tinygltf::Image gltf_image;
    gltf_image.name = fs::path(unique).stem().string();
    // A .glb carries the bytes in its buffer, where glTF requires a MIME type with them. A .gltf
    // names a file instead: the URI is encoded, while file_name keeps the plain name under which
    // WriteGltf stores the image.
    if (binary_) {
      gltf_image.mimeType = image.mime_type;
      gltf_image.bufferView = AddView(image.bytes.data(), image.bytes.size(), 0);
    } else {
      gltf_image.uri = UriEncode(unique);
    }
    model_.images.push_back(std::move(gltf_image));
    images_.push_back(std::move(image));
    tinygltf::Texture texture;
    texture.source = static_cast<int>(model_.images.size()) - 1;
    texture.sampler = 0;
    model_.textures.push_back(texture);
    return static_cast<int>(model_.textures.size()) - 1;
  }

  const view::SceneInput& scene_;
  const bool binary_;
  ExportReport* report_;
  tinygltf::Model model_;
  std::vector<Image> images_;
  std::unordered_map<std::u16string, int> materials_;
  std::unordered_map<std::u16string, int> textures_;
  std::set<std::string> used_names_;
  // Meshes by the hash of their arrays, each with its material.
  std::unordered_map<std::uint64_t, std::vector<std::pair<int, int>>> shared_;
};

bool EndsWithGlb(const std::u16string& path) {
  if (path.size() < 4) return false;
  std::u16string ext = path.substr(path.size() - 4);
  for (char16_t& c : ext) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return ext == u".glb";
}

bool WriteGlb(tinygltf::Model& model, const std::u16string& out, ExportReport* report) {
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(nullptr, nullptr);  // images are in buffer views already
  std::ostringstream stream;
  // The file is built in memory and written only if the writer succeeded. The last argument
  // selects the binary form; the buffer has no URI, so it is stored inside.
  if (!writer.WriteGltfSceneToStream(&model, stream, false, true) ||
      !platform::WriteFileAtomic(out, stream.str())) {
    report->error = platform::ToUtf8(out) + ": cannot be written";
    return false;
  }
  return true;
}

bool WriteGltf(tinygltf::Model& model, const std::vector<Image>& images, const std::u16string& out,
               ExportReport* report) {
  const fs::path json(platform::PathToNative(out));
  const fs::path folder = json.parent_path();
  for (const Image& image : images) {
    const fs::path target = folder / image.file_name;
    if (!platform::WriteFileAtomic(platform::PathFromNative(target.string()), image.bytes)) {
      report->error = target.string() + ": cannot be written";
      return false;
    }
  }
  std::size_t buffer_size = 0;
  const fs::path bin = folder / (json.stem().string() + ".bin");
  // tinygltf writes the buffer to the file its URI names, unencoded: it gets the plain
  // name, and the JSON the encoded one afterwards.
  const std::string bin_name = bin.filename().string();
  if (!model.buffers.empty()) {
    model.buffers[0].uri = bin_name;
    buffer_size = model.buffers[0].data.size();
  }
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(nullptr, nullptr);  // the images are written above
  // tinygltf writes the buffer and the JSON without telling whether every byte arrived,
  // so the sizes are checked afterwards.
  std::error_code ec;
  // On an error file_size returns the largest value, which would pass the test for > 0, so ec is
  // checked as well. The .bin is checked only if there was a buffer to write.
  bool ok = writer.WriteGltfSceneToFile(&model, json.string(), false, false, true, false) &&
            fs::file_size(json, ec) > 0 && !ec &&
            (buffer_size == 0 || (fs::file_size(bin, ec) == buffer_size && !ec));
  // For house.bin nothing is left to do; my house.bin needs my%20house.bin in the JSON, so the
  // file is read back and its URI replaced.
  if (ok && buffer_size > 0 && UriEncode(bin_name) != bin_name) {
    std::string text;
    ok = ReadWholeFile(platform::PathFromNative(json.string()), &text);
    nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    ok = ok && document.is_object() && document.contains("buffers") &&
         document["buffers"].is_array() && !document["buffers"].empty();
    if (ok) {
      document["buffers"][0]["uri"] = UriEncode(bin_name);
      ok = platform::WriteFileAtomic(
          platform::PathFromNative(json.string()),
          document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  }
  if (!ok) {
    report->error = json.string() + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

// Builds the whole model before any output is written. Standard exceptions, such as memory running
// out, end here and reach the caller as false with report->error set.
bool ExportGltf(const view::SceneInput& scene, const std::u16string& out, ExportReport* report) {
  try {
    const bool binary = EndsWithGlb(out);
    Builder builder(scene, binary, report);
    builder.Build();
    return binary ? WriteGlb(builder.model(), out, report)
                  : WriteGltf(builder.model(), builder.images(), out, report);
  } catch (const std::exception& e) {
    report->error = std::string("the export failed: ") + e.what();
    return false;
  }
}

bool ExportSceneFile(const std::u16string& scene_path, const std::u16string& out,
                     ExportReport* report) {
  view::SceneInput scene;
  if (!view::LoadSceneInput(scene_path, &scene, &report->error)) return false;
  // A damaged scene is still exported, with a warning; only one that cannot be loaded ends in
  // false before the export.
  if (!scene.damage.empty()) report->warnings.push_back(scene.damage + "; exported what was read");
  return ExportGltf(scene, out, report);
}

}  // namespace tavrin::gltf
