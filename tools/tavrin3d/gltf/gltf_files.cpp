// SPDX-License-Identifier: MIT
#include "tools/tavrin3d/gltf/gltf_files.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "platform/file/atomic_write.h"
#include "platform/text/utf.h"

namespace tavrin::tool::gltf {
namespace {

namespace fs = std::filesystem;

// The URIs of the buffers and images that the .gltf at `json` names now (none when there
// is none or the file does not read): the files beside it that are this export's own.
std::set<std::string> NamedUris(const fs::path& json) {
  std::set<std::string> uris;
  std::string text;
  if (!ReadWholeFile(platform::PathFromNative(json.string()), &text)) return uris;
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (!document.is_object()) return uris;
  for (const char* key : {"buffers", "images"}) {
    const auto list = document.find(key);
    if (list == document.end() || !list->is_array()) continue;
    for (const nlohmann::json& entry : *list) {
      if (!entry.is_object()) continue;
      const auto uri = entry.find("uri");
      if (uri != entry.end() && uri->is_string()) uris.insert(uri->get<std::string>());
    }
  }
  return uris;
}

// The JSON of `model` with its buffer named `uri` and not embedded.
bool GltfJson(tinygltf::Model& model, std::size_t buffer_size, const std::string& uri,
              std::string* text) {
  tinygltf::TinyGLTF writer;
  writer.SetImageWriter(nullptr, nullptr);  // the images are written beside it
  std::ostringstream stream;
  if (!writer.WriteGltfSceneToStream(&model, stream, true, false)) return false;
  if (model.buffers.empty()) {
    *text = stream.str();
    return true;
  }
  nlohmann::json document = nlohmann::json::parse(stream.str(), nullptr, false);
  if (!document.is_object() || !document.contains("buffers")) return false;
  document["buffers"][0] = {{"byteLength", buffer_size}, {"uri", uri}};
  *text = document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return true;
}

}  // namespace

ExportPaths GltfPaths(const std::u16string& out) {
  ExportPaths paths;
  paths.json = fs::path(platform::PathToNative(out));
  paths.folder = paths.json.parent_path();
  paths.stem = paths.json.stem().string();
  paths.own_uris = NamedUris(paths.json);
  const std::string names[2] = {paths.stem + ".bin", paths.stem + ".1.bin"};
  if (paths.own_uris.count(UriEncode(names[0])) != 0) {
    paths.old_bin_name = names[0];
  } else if (paths.own_uris.count(UriEncode(names[1])) != 0) {
    paths.old_bin_name = names[1];
  }
  paths.bin_name = paths.old_bin_name == names[0] ? names[1] : names[0];
  return paths;
}

namespace {

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// A file the export would write over that the earlier .gltf does not name: another
// export's (of another .gltf, or of another tool) or the user's own. Empty when none.
std::string ForeignFile(const ExportPaths& paths, const std::vector<Image>& images,
                        bool has_buffer) {
  std::vector<std::string> names;
  if (has_buffer) names.push_back(paths.bin_name);
  for (const Image& image : images) names.push_back(image.file_name);
  for (const std::string& name : names) {
    if (paths.own_uris.count(UriEncode(name)) == 0 && Exists(paths.folder / name)) return name;
  }
  return {};
}

// The images of the earlier export that this one no longer writes: only names of this
// .gltf's own pattern (STEM_N.png, STEM_N.jpg), which no other export gives.
void RemoveOldImages(const ExportPaths& paths, const std::vector<Image>& images) {
  std::set<std::string> written;
  for (const Image& image : images) written.insert(UriEncode(image.file_name));
  for (const std::string& uri : paths.own_uris) {
    if (written.count(uri) != 0) continue;
    const std::string prefix = UriEncode(paths.stem + "_");
    if (uri.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = uri.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos) continue;
    const std::string ext = rest.substr(dot);
    rest.resize(dot);
    const bool digits =
        std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || (ext != ".png" && ext != ".jpg")) continue;
    std::error_code ignored;
    fs::remove(paths.folder / (paths.stem + "_" + rest + ext), ignored);
  }
}

// Whole or not at all: the images and the buffer go first, then the .gltf in one step;
// then the earlier buffer goes.
}  // namespace

bool WriteGltf(tinygltf::Model& model, const std::vector<Image>& images, BufferFile& buffer,
               const ExportPaths& paths, const std::u16string& out, bool force,
               std::string* failure) {
  std::string error;
  const auto fail = [&](const std::string& what) {
    *failure = paths.json.string() + ": cannot be written: " + what + error;
    return false;
  };
  const bool has_buffer = !model.buffers.empty();
  if (const std::string foreign = ForeignFile(paths, images, has_buffer);
      !force && !foreign.empty()) {
    *failure = paths.json.string() + ": not written: " + foreign +
               " beside it is not this export's (the .gltf there does not name it); "
               "--force replaces it";
    return false;
  }
  for (const Image& image : images) {
    const fs::path target = paths.folder / image.file_name;
    if (!platform::WriteFileAtomic(platform::PathFromNative(target.string()), image.bytes, &error))
      return fail("its image " + image.file_name + ": ");
  }
  std::string text;
  if (!GltfJson(model, static_cast<std::size_t>(buffer.Size()), UriEncode(paths.bin_name), &text)) {
    error = "the glTF writer failed";
    return fail("");
  }
  const fs::path bin = paths.folder / paths.bin_name;
  if (has_buffer && !buffer.Commit(&error)) return fail("its buffer " + paths.bin_name + ": ");
  if (!platform::WriteFileAtomic(out, text, &error)) {
    std::error_code ignored;
    if (has_buffer) fs::remove(bin, ignored);  // the earlier .gltf does not name it
    return fail("");
  }
  std::error_code ignored;
  if (!paths.old_bin_name.empty()) fs::remove(paths.folder / paths.old_bin_name, ignored);
  RemoveOldImages(paths, images);
  return true;
}

}  // namespace tavrin::tool::gltf
