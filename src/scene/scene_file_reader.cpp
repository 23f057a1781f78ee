// SPDX-License-Identifier: MIT
#include "scene/scene_file_reader.h"

#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "fileio/scene_records.h"
#include "scene/scene_tree.h"

namespace tavrin {
namespace {

constexpr char16_t kDefaultMaterialName[] = u"Default";

// One side container ("Front" or "Back") and, for speed, the index of each material
// child by name, so that grouping stays linear in the number of faces.
class SideGroups {
 public:
  explicit SideGroups(const char16_t* name) {
    container_.Name = name;
    container_.IsContainer = 1;
  }

  void Add(const std::u16string& material, CMeshPart&& part) {
    auto [it, inserted] = index_.try_emplace(material, container_.Children.size());
    if (inserted) {
      CSceneNode& child = container_.Children.emplace_back();
      child.Name = material;
      child.Meshes.push_back(std::move(part));
    } else {
      container_.Children[it->second].Meshes.push_back(std::move(part));
    }
  }

  // Growing by doubling leaves up to half of each mesh list unused; trimmed here, so
  // the slack stays with the face block being read instead of adding up over the tree.
  CSceneNode Take() {
    for (CSceneNode& child : container_.Children) child.Meshes.shrink_to_fit();
    return std::move(container_);
  }

 private:
  CSceneNode container_;
  std::unordered_map<std::u16string, std::size_t> index_;
};

// A mesh part with one empty vertex block and one empty triangle block, sized for
// the face.
CMeshPart MakePart(std::int32_t vertices, std::int32_t triangles) {
  CMeshPart part;
  part.VertexBlocks.emplace_back().reserve(vertices > 0 ? static_cast<std::size_t>(vertices) : 0);
  part.TriangleBlocks.emplace_back().reserve(triangles > 0 ? static_cast<std::size_t>(triangles)
                                                           : 0);
  return part;
}

}  // namespace

bool CSceneFileReader::Fail(std::uint64_t offset, const char* field, const std::string& reason) {
  if (!failed_) {
    failed_ = true;
    failure_offset_ = offset;
    failure_reason_ = std::string(field) + ": " + reason;
  }
  return false;
}

bool CSceneFileReader::FailCut(std::uint64_t offset, const char* field, std::uint64_t needed) {
  const std::uint64_t size = file_.GetSize();
  const std::uint64_t left = offset < size ? size - offset : 0;
  return Fail(offset, field,
              "the file ends inside it (" + std::to_string(needed) + " bytes needed, " +
                  std::to_string(left) + " left)");
}

template <typename T>
bool CSceneFileReader::ReadValue(const char* field, T* value) {
  if (failed_) return false;
  const std::uint64_t offset = file_.Position();
  return file_.Read(value) || FailCut(offset, field, sizeof(T));
}

bool CSceneFileReader::ReadString(const char* field, std::u16string* value) {
  if (failed_) return false;
  const std::uint64_t offset = file_.Position();
  if (file_.Read(value)) return true;
  const std::uint64_t size = file_.GetSize();
  if (offset > size || size - offset < 5) return FailCut(offset, field, 5);
  return Fail(offset, field,
              "its length field promises more bytes than the file holds (" +
                  std::to_string(size - offset - 5) + " left)");
}

bool CSceneFileReader::ReadTransform(const char* field, geom::Matrix3d* m) {
  if (failed_) return false;
  const std::uint64_t offset = file_.Position();
  return scene_file::ReadTransformBlock(file_, m) ||
         FailCut(offset, field, scene_file::kTransformBlockSize);
}

bool CSceneFileReader::ReadCount(const char* field, std::uint64_t min_entry_size,
                                 std::int32_t* count) {
  const std::uint64_t offset = file_.Position();
  std::uint32_t raw;
  if (!ReadValue(field, &raw)) return false;
  *count = static_cast<std::int32_t>(raw);
  if (*count > 0 && static_cast<std::uint64_t>(*count) * min_entry_size > file_.Remaining()) {
    return Fail(offset, field,
                std::to_string(*count) + " entries cannot fit in the " +
                    std::to_string(file_.Remaining()) + " bytes left");
  }
  return true;
}

bool CSceneFileReader::ReadSceneFile(const std::u16string& path, CSceneNode& root) {
  path_ = path;
  failed_ = false;
  failure_offset_ = 0;
  failure_reason_.clear();
  depth_ = 0;
  if (!file_.Open(path_, CDataFile::Mode::kRead)) return Fail(0, "file", "cannot be opened");
  std::uint32_t version, stamp, node_count;
  double base_point[3];
  if (!ReadValue("format version", &version)) return false;
  if (version > scene_file::kFormatVersion)
    return Fail(0, "format version", std::to_string(version) + " is above 102");
  if (!ReadValue("format stamp", &stamp)) return false;
  if (stamp != scene_file::kFormatStamp)
    return Fail(4, "format stamp", std::to_string(stamp) + " is not 20140314");
  for (double& coordinate : base_point) {
    if (!ReadValue("base point", &coordinate)) return false;
  }
  if (!ReadValue("node count", &node_count)) return false;
  std::u16string model_name;
  if (!ReadString("model name", &model_name)) return false;
  root.Name = std::move(model_name);
  geom::Matrix3d transform;
  if (!ReadTransform("root transform", &transform)) return false;

  root.IsContainer = 1;
  CSceneNode& placed = root.Children.emplace_back();
  MakeTransformNode(placed, transform);
  placed.Children.reserve(2);
  CSceneNode& marker = placed.Children.emplace_back();
  marker.Name = u"SKPSUComponentRoot";
  marker.IsContainer = 1;
  CSceneNode& top = placed.Children.emplace_back();
  try {
    ReadNode(top);
  } catch (const std::bad_alloc&) {
    // The tree keeps what was read; every container operation gave the strong guarantee.
    Fail(file_.Position(), "node", "out of memory");
  } catch (const std::length_error&) {
    Fail(file_.Position(), "node", "out of memory");
  }
  return true;
}

void CSceneFileReader::ReadNode(CSceneNode& node) {
  if (failed_) return;
  if (depth_ >= kMaxNodeDepth) {
    Fail(file_.Position(), "node name",
         "nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    return;
  }
  std::u16string name;
  if (!ReadString("node name", &name)) return;
  node.Name = std::move(name);
  ++depth_;
  ReadNodeBlocks(node);
  --depth_;
}

void CSceneFileReader::ReadNodeBlocks(CSceneNode& node) {
  ReadFaces(node);
  ReadGroups(node);
  ReadInstances(node);
}

bool CSceneFileReader::ReadMaterialBlock(std::u16string* name) {
  std::uint8_t has_material;
  if (!ReadValue("has material", &has_material)) return false;
  if (has_material != 1) {
    *name = kDefaultMaterialName;
    return true;
  }
  // One record serves every block, so its strings keep their capacity from face to
  // face; the name goes straight to the caller.
  CMaterialRecord& material = material_;
  if (!ReadValue("material id", &material.MaterialId) || !ReadString("material name", name))
    return false;
  for (float& channel : material.Color) {
    if (!ReadValue("material colour", &channel)) return false;
  }
  std::uint8_t has_texture;
  if (!ReadValue("has texture", &has_texture)) return false;
  material.Textures.resize(has_texture == 1 ? 1 : 0);
  if (has_texture == 1) {
    CTextureRecord& texture = material.Textures[0];
    if (!ReadString("texture file name", &texture.FileName) ||
        !ReadString("texture image path", &texture.ImagePath) ||
        !ReadValue("texture s scale", &texture.ScaleS) ||
        !ReadValue("texture t scale", &texture.ScaleT) ||
        !ReadValue("texture width", &texture.Width) ||
        !ReadValue("texture height", &texture.Height))
      return false;
  }
  return ReadValue("opacity", &material.Opacity);
}

void CSceneFileReader::ReadFaces(CSceneNode& node) {
  std::int32_t face_count;
  if (!ReadCount("face count", scene_file::kMinFaceSize, &face_count) || face_count == 0) return;
  SideGroups front(u"Front"), back(u"Back");
  std::u16string& front_name = front_name_;
  std::u16string& back_name = back_name_;
  for (std::int32_t i = 0; i < face_count; ++i) {
    if (!ReadMaterialBlock(&front_name) || !ReadMaterialBlock(&back_name)) return;
    const std::uint64_t counts_offset = file_.Position();
    std::int32_t vertex_count, triangle_count;
    if (!ReadCount("vertex count", scene_file::kVertexRecordSize, &vertex_count) ||
        !ReadCount("triangle count", scene_file::kTriangleRecordSize, &triangle_count))
      return;
    const std::uint64_t vertex_bytes =
        vertex_count > 0 ? std::uint64_t{scene_file::kVertexRecordSize} * vertex_count : 0;
    const std::uint64_t triangle_bytes =
        triangle_count > 0 ? std::uint64_t{scene_file::kTriangleRecordSize} * triangle_count : 0;
    if (vertex_bytes + triangle_bytes > file_.Remaining()) {
      Fail(counts_offset, "vertex count",
           "the face's vertex and triangle records cannot fit in the " +
               std::to_string(file_.Remaining()) + " bytes left");
      return;
    }
    CMeshPart front_part = MakePart(vertex_count, triangle_count);
    CMeshPart back_part = MakePart(vertex_count, triangle_count);
    const std::uint64_t records_offset = file_.Position();
    if (vertex_count > 0 &&
        !scene_file::ReadVertexRecords(file_, static_cast<std::uint32_t>(vertex_count),
                                       &front_part.VertexBlocks[0], &back_part.VertexBlocks[0])) {
      FailCut(records_offset, "vertex records", vertex_bytes);
      return;
    }
    if (triangle_count > 0 && !scene_file::ReadTriangleRecords(
                                  file_, static_cast<std::uint32_t>(triangle_count),
                                  &front_part.TriangleBlocks[0], &back_part.TriangleBlocks[0])) {
      FailCut(records_offset + vertex_bytes, "triangle records", triangle_bytes);
      return;
    }
    front.Add(front_name, std::move(front_part));
    back.Add(back_name, std::move(back_part));
  }
  node.Children.push_back(front.Take());
  node.Children.push_back(back.Take());
}

void CSceneFileReader::ReadGroups(CSceneNode& node) {
  std::int32_t group_count;
  if (!ReadCount("group count", scene_file::kMinGroupEntrySize, &group_count) || group_count <= 0)
    return;
  CSceneNode& container = node.Children.emplace_back();
  container.Name = u"ChildNode";
  container.IsContainer = 1;
  // Every group's place exists at once; a group that cannot be read stays an empty node.
  container.Children.resize(static_cast<std::size_t>(group_count));
  for (CSceneNode& child : container.Children) {
    geom::Matrix3d transform;
    if (!ReadTransform("group transform", &transform)) return;
    MakeTransformNode(child, transform);
    ReadNode(child.Children.emplace_back());
  }
}

void CSceneFileReader::ReadInstances(CSceneNode& node) {
  std::int32_t instance_count;
  if (!ReadCount("instance count", scene_file::kMinInstanceEntrySize, &instance_count)) return;
  for (std::int32_t i = 0; i < instance_count; ++i) {
    std::uint8_t skipped, has_transform;
    if (!ReadValue("instance skipped", &skipped)) return;
    if (skipped == 1) continue;
    if (!ReadValue("instance has transform", &has_transform)) return;
    if (has_transform == 1) {
      geom::Matrix3d transform;
      if (!ReadTransform("instance transform", &transform)) return;
      CSceneNode& placed = node.Children.emplace_back();
      MakeTransformNode(placed, transform);
      ReadNode(placed.Children.emplace_back());
    } else {
      ReadNode(node.Children.emplace_back());
    }
  }
}

}  // namespace tavrin
