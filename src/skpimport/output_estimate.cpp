// SPDX-License-Identifier: MIT
// What a conversion will write, known before it writes: every collection is measured once
// and an instance counts its definition's whole size again, so a small model of nested
// instances that would expand to terabytes is seen at once, without walking the expansion.
#include <limits>
#include <unordered_map>
#include <vector>

#include "fileio/scene_records.h"
#include "skpimport/converter.h"
#include "skpimport/su_text.h"

namespace tavrin::skpimport {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t Mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > kMax / a ? kMax : a * b;
}

// Per-entry sizes, rounded up. A node name is a GUID name or the group's name, and in the
// index file every node has a property record and a few containers; every face side
// becomes a mesh part there.
constexpr std::uint64_t kNodeBytes = 1024;
constexpr std::uint64_t kFaceBytes = 8 + 2 * 64 + 64;
constexpr std::uint64_t kVertexBytes = fileio::kVertexRecordSize + 2 * 64;
constexpr std::uint64_t kTriangleBytes = fileio::kTriangleRecordSize + 2 * 12;
constexpr std::uint64_t kPlacementBytes = 2 + fileio::kTransformBlockSize;
// An exported image is at most its pixels, 4 bytes each, plus room for its format.
constexpr std::uint64_t kImageOverheadBytes = 64 * 1024;
// A string of n code units in either file.
std::uint64_t StringBytes(std::size_t units) { return 5 + 2 * (std::uint64_t{units} + 1); }

class Estimate {
 public:
  Estimate(std::size_t folder_units, const MaterialNames& names, bool back_materials)
      : folder_units_(folder_units), names_(names), back_materials_(back_materials) {}

  std::uint64_t Collection(SUEntitiesRef entities, int depth) {
    if (auto found = sizes_.find(entities.handle); found != sizes_.end()) return found->second;
    // Nesting deeper than any model has (the loader refuses far less) counts as endless.
    if (depth > 1000) return kMax;
    std::uint64_t bytes = kNodeBytes;
    bytes = Add(bytes, Faces(entities));

    std::size_t count = 0;
    if (SUEntitiesGetNumGroups(entities, &count) == SU_OK && count > 0) {
      std::vector<SUGroupRef> groups(count, SUGroupRef{0});
      if (SUEntitiesGetGroups(entities, count, groups.data(), &count) == SU_OK) {
        for (std::size_t i = 0; i < count; ++i) {
          SUEntitiesRef inner{0};
          if (SUGroupGetEntities(groups[i], &inner) != SU_OK) continue;
          bytes = Add(bytes, Add(kPlacementBytes, Collection(inner, depth + 1)));
        }
      }
    }
    count = 0;
    if (SUEntitiesGetNumInstances(entities, &count) == SU_OK && count > 0) {
      std::vector<SUComponentInstanceRef> instances(count, SUComponentInstanceRef{0});
      if (SUEntitiesGetInstances(entities, count, instances.data(), &count) == SU_OK) {
        for (std::size_t i = 0; i < count; ++i) {
          SUComponentDefinitionRef definition{0};
          SUEntitiesRef inner{0};
          if (SUComponentInstanceGetDefinition(instances[i], &definition) != SU_OK ||
              SUComponentDefinitionGetEntities(definition, &inner) != SU_OK) {
            continue;
          }
          bytes = Add(bytes, Add(kPlacementBytes, Collection(inner, depth + 1)));
        }
      }
    }
    sizes_.emplace(entities.handle, bytes);
    return bytes;
  }

  std::uint64_t Images() const { return images_; }

 private:
  std::uint64_t Faces(SUEntitiesRef entities) {
    std::size_t count = 0;
    if (SUEntitiesGetNumFaces(entities, &count) != SU_OK || count == 0) return 4;
    std::vector<SUFaceRef> faces(count, SUFaceRef{0});
    if (SUEntitiesGetFaces(entities, count, faces.data(), &count) != SU_OK) return 4;
    std::uint64_t bytes = 4;
    for (std::size_t f = 0; f < count; ++f) {
      bytes = Add(bytes, kFaceBytes);
      // Both sides carry the front material's block, unless the back carries its own (and
      // its image is exported too).
      SUMaterialRef material{0};
      const std::uint64_t block =
          SUFaceGetFrontMaterial(faces[f], &material) == SU_OK ? Material(material) : 1;
      std::uint64_t back_block = block;
      if (SUMaterialRef back{0}; back_materials_)
        back_block = SUFaceGetBackMaterial(faces[f], &back) == SU_OK ? Material(back) : 1;
      bytes = Add(bytes, Add(block, back_block));
      SUMeshHelperRef mesh{0};
      if (SUMeshHelperCreate(&mesh, faces[f]) != SU_OK) continue;
      std::size_t vertices = 0, triangles = 0;
      SUMeshHelperGetNumVertices(mesh, &vertices);
      SUMeshHelperGetNumTriangles(mesh, &triangles);
      std::size_t back_only = 0;  // written after the front's vertices
      if (back_materials_ && SUMeshHelperGetNumBackOnlyVertices(mesh, &back_only) == SU_OK)
        vertices += back_only;
      SUMeshHelperRelease(&mesh);
      bytes = Add(bytes, Add(Mul(vertices, kVertexBytes), Mul(triangles, kTriangleBytes)));
    }
    return bytes;
  }

  // The bytes of a material's block; its image is
  // counted once, since it is exported once per conversion.
  std::uint64_t Material(SUMaterialRef material) {
    if (auto found = materials_.find(material.handle); found != materials_.end())
      return found->second;
    std::uint64_t bytes = 1 + 8 + 16 + 1 + 4;
    std::u16string text;
    SuString name;
    // The name written is the material's unique one, which may be longer than its own.
    if (const std::u16string* unique = names_.Find(material.handle)) {
      bytes += 2 * StringBytes(unique->size());
    } else if (name.Create() == SU_OK && SUMaterialGetName(material, name.Out()) == SU_OK &&
               name.GetUtf16(&text) == SU_OK) {
      bytes += 2 * StringBytes(text.size());
    }
    SUTextureRef texture{0};
    if (SUMaterialGetTexture(material, &texture) == SU_OK) {
      SuString file;
      text.clear();
      if (file.Create() == SU_OK && SUTextureGetFileName(texture, file.Out()) == SU_OK)
        file.GetUtf16(&text);
      // The file name, then the path: folder, "/", the name with room for renumbering.
      bytes += StringBytes(text.size()) + StringBytes(folder_units_ + text.size() + 12) + 16;
      std::size_t width = 0, height = 0;
      double s = 0, t = 0;
      if (SUTextureGetDimensions(texture, &width, &height, &s, &t) == SU_OK)
        images_ = Add(images_, Add(kImageOverheadBytes, Mul(Mul(width, height), 4)));
    }
    materials_.emplace(material.handle, bytes);
    return bytes;
  }

  std::unordered_map<std::uint64_t, std::uint64_t> sizes_;
  std::unordered_map<std::uint64_t, std::uint64_t> materials_;
  std::uint64_t images_ = 0;
  std::size_t folder_units_;
  const MaterialNames& names_;
  bool back_materials_;
};

}  // namespace

std::atomic<std::uint64_t>& OutputLimitOverride() {
  static std::atomic<std::uint64_t> limit{0};
  return limit;
}

std::uint64_t CSkpConverter::ExpectedOutputBytes(SUEntitiesRef root) {
  Estimate estimate(named_texture_folder_.size(), material_names_, back_materials_);
  const std::uint64_t tree = estimate.Collection(root, 0);
  return Add(Add(tree, estimate.Images()), 1024);
}

}  // namespace tavrin::skpimport
