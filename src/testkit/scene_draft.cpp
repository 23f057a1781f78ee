// SPDX-License-Identifier: MIT
#include "testkit/scene_draft.h"

namespace tavrin::testkit {
namespace {

// Writes a draft tree to a scene file depth first and makes simple faces to put in it.
// WriteDraftSceneFile opens the file, WriteDraftScene writes the header, and WriteDraftNode calls
// itself for the node inside each group and instance. Every list is preceded by its count, and the
// first failed write stops the rest, so a false result may leave a partly written file.
const CMaterialRecord* Side(const std::optional<CMaterialRecord>& side) {
  return side ? &*side : nullptr;
}

}  // namespace

bool WriteDraftNode(fileio::CDataFile& file, const DraftNode& node) {
  if (!file.Write(node.name) || !WriteCount(file, static_cast<std::uint32_t>(node.faces.size())))
    return false;
  for (const DraftFace& face : node.faces) {
    if (!WriteMaterialBlock(file, Side(face.front)) || !WriteMaterialBlock(file, Side(face.back)) ||
        !WriteCount(file, static_cast<std::uint32_t>(face.vertices.size())) ||
        !WriteCount(file, static_cast<std::uint32_t>(face.triangles.size())) ||
        !WriteVertexRecords(file, face.vertices.data(),
                            static_cast<std::uint32_t>(face.vertices.size())) ||
        !WriteTriangleRecords(file, face.triangles.data(),
                              static_cast<std::uint32_t>(face.triangles.size())))
      return false;
  }
  if (!WriteCount(file, static_cast<std::uint32_t>(node.groups.size()))) return false;
  for (const DraftGroup& group : node.groups) {
    if (!WriteTransformBlock(file, group.transform) || !WriteDraftNode(file, group.node))
      return false;
  }
  if (!WriteCount(file, static_cast<std::uint32_t>(node.instances.size()))) return false;
  for (const DraftInstance& instance : node.instances) {
    if (!WriteInstanceSkipped(file, instance.skipped)) return false;
    if (instance.skipped) continue;
    if (!WriteInstanceHasTransform(file, instance.has_transform)) return false;
    if (instance.has_transform && !WriteTransformBlock(file, instance.transform)) return false;
    if (!WriteDraftNode(file, instance.node)) return false;
  }
  return true;
}

bool WriteDraftScene(fileio::CDataFile& file, const DraftScene& scene) {
  return file.Write(scene.version) && file.Write(scene.stamp) &&
         WriteBasePoint(file, scene.base_point[0], scene.base_point[1], scene.base_point[2]) &&
         WriteCount(file, scene.node_count) && file.Write(scene.model_name) &&
         WriteTransformBlock(file, scene.root_transform) && WriteDraftNode(file, scene.top);
}

bool WriteDraftSceneFile(const std::u16string& path, const DraftScene& scene) {
  fileio::CDataFile file;
  if (!file.Open(path, fileio::CDataFile::Mode::kWriteTruncate)) return false;
  const bool written = WriteDraftScene(file, scene);
  return file.Close() && written;
}

DraftFace MakeDraftFace(std::uint32_t vertex_count, const std::u16string* front_material,
                        const std::u16string* back_material) {
  DraftFace face;
  auto material = [](const std::u16string* name) {
    std::optional<CMaterialRecord> m;
    if (name) {
      m.emplace();
      m->Name = *name;
      m->Color = {0.5f, 0.25f, 1.0f, 1.0f};
    }
    return m;
  };
  face.front = material(front_material);
  face.back = material(back_material);
  for (std::uint32_t i = 0; i < vertex_count; ++i) {
    fileio::VertexRecord v;
    v.x = i;
    v.y = i * 2.0;
    v.z = 1;
    v.front_u = i * 0.5;
    v.front_v = -(i * 0.25);
    v.back_u = -v.front_u;
    v.back_v = v.front_v;
    v.nz = 1;
    face.vertices.push_back(v);
  }
  for (std::uint32_t i = 1; i + 1 < vertex_count; ++i) {
    face.triangles.push_back(fileio::TriangleRecord{{0, i, i + 1}, {0, i + 1, i}});
  }
  return face;
}

}  // namespace tavrin::testkit
