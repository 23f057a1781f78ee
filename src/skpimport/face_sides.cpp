// SPDX-License-Identifier: MIT
// The two material blocks of each face: the front one from the face's front material, the
// back one from the front material too, or with back materials on from the face's own back
// material; and, with them on, vertex records of their own for back corners whose texture
// coordinates the front vertex cannot hold.
#include <cstring>

#include "fileio/scene_records.h"
#include "platform/message/message_box.h"
#include "skpimport/converter.h"

namespace tavrin::skpimport {
namespace {

// What a face side shows of a material.
struct Look {
  SUColor color{};
  std::uint64_t texture = 0;
  float opacity = 1;
};

bool ReadLook(SUMaterialRef material, bool with_color, Look* look) {
  SUTextureRef texture{0};
  const SUResult r = SUMaterialGetTexture(material, &texture);
  if (r != SU_OK && r != SU_NO_DATA) return false;
  look->texture = r == SU_OK ? texture.handle : 0;
  bool use_opacity = false;
  double opacity = 1.0;
  if (SUMaterialGetUseOpacity(material, &use_opacity) != SU_OK ||
      (use_opacity && SUMaterialGetOpacity(material, &opacity) != SU_OK))
    return false;
  // As the block writes it.
  look->opacity = static_cast<float>(use_opacity ? opacity : 1.0);
  return !with_color || SUMaterialGetColor(material, &look->color) == SU_OK;
}

// Hash of the bits of a vertex record's position, normal and front coordinates.
std::uint64_t FrontKey(const fileio::VertexRecord& r) {
  const double values[] = {r.x, r.y, r.z, r.nx, r.ny, r.nz, r.front_u, r.front_v};
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (double v : values) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    hash = (hash ^ bits) * 0x100000001B3ull;
    hash ^= hash >> 29;
  }
  return hash;
}

bool SameFront(const fileio::VertexRecord& a, const fileio::VertexRecord& b) {
  const double x[] = {a.x, a.y, a.z, a.nx, a.ny, a.nz, a.front_u, a.front_v};
  const double y[] = {b.x, b.y, b.z, b.nx, b.ny, b.nz, b.front_u, b.front_v};
  return std::memcmp(x, y, sizeof x) == 0;
}

bool SameBack(const fileio::VertexRecord& a, const fileio::VertexRecord& b) {
  const double x[] = {a.back_u, a.back_v};
  const double y[] = {b.back_u, b.back_v};
  return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

bool CSkpConverter::WriteFaceMaterials(SUFaceRef face) {
  SUMaterialRef front{0}, back{0};
  if (SUFaceGetFrontMaterial(face, &front) != SU_OK) front.handle = 0;
  if (SUFaceGetBackMaterial(face, &back) != SU_OK) back.handle = 0;
  if (back.handle != 0 && BackLooksOther(front, back)) ++faces_with_different_back_;
  if (!WriteSideBlock(face, FaceSide::kFront, false, front)) return false;
  // Off, the back block repeats the front's material.
  return back_materials_ ? WriteSideBlock(face, FaceSide::kBack, true, back)
                         : WriteSideBlock(face, FaceSide::kFront, true, front);
}

bool CSkpConverter::WriteSideBlock(SUFaceRef face, FaceSide read, bool back_block,
                                   SUMaterialRef material) {
  const char16_t* prefix = back_block ? u"B_" : u"A_";
  MaterialBlocks* known = nullptr;
  if (material.handle != 0) {
    if (auto found = material_blocks_.find(material.handle); found != material_blocks_.end()) {
      known = &found->second;
      if (!back_block && !known->on_front) {
        known->on_front = true;
        material_handles_.insert(material.handle);
      }
      if (!known->bytes.empty()) {
        if (scene_file_.WriteAll(known->bytes.data(), known->bytes.size())) return true;
        platform::ShowMessageBox(std::u16string(prefix) + known->name);
        return WriteFailed();
      }
    }
  }
  CMaterialRecord record;
  SUMaterialRef written{0};
  std::u16string name;
  const std::uint64_t start = scene_file_.Position();
  if (!WriteFaceMaterial(&record, &written, &name, face, texture_map_, texture_names_, read)) {
    platform::ShowMessageBox(std::u16string(prefix) + name);
    return false;
  }
  if (material.handle == 0) return true;
  // The first meeting may export (and renumber) the texture; the second writes the block
  // every later meeting repeats. Bytes that a flush took already are not kept: a later
  // meeting tries again.
  if (!known) {
    if (!back_block) material_handles_.insert(material.handle);
    material_blocks_.emplace(material.handle, MaterialBlocks{{}, {}, !back_block});
    return true;
  }
  const std::size_t size = static_cast<std::size_t>(scene_file_.Position() - start);
  if (const std::uint8_t* bytes = scene_file_.LastWritten(size)) {
    known->bytes.assign(bytes, bytes + size);
    known->name = std::move(name);
  }
  return true;
}

bool CSkpConverter::BackLooksOther(SUMaterialRef front, SUMaterialRef back) {
  // Painted only on its back: the default shows no material there.
  if (front.handle == 0) return true;
  if (front.handle == back.handle) return false;
  const std::pair<std::uint64_t, std::uint64_t> key{front.handle, back.handle};
  if (auto found = back_looks_other_.find(key); found != back_looks_other_.end())
    return found->second;
  Look a, b;
  bool other = false;
  // A material that cannot be read counts as alike: the figure is a report only.
  if (ReadLook(front, false, &a) && ReadLook(back, false, &b)) {
    other = a.texture != b.texture || a.opacity != b.opacity;
    // Colours last: a textured material's may still be worked out from its image.
    if (!other && ReadLook(front, true, &a) && ReadLook(back, true, &b))
      other = std::memcmp(&a.color, &b.color, sizeof a.color) != 0;
  }
  back_looks_other_.emplace(key, other);
  return other;
}

std::size_t CSkpConverter::SplitBackCorners(std::vector<fileio::VertexRecord>& records,
                                            std::size_t vertex_count,
                                            std::vector<fileio::TriangleRecord>& triangles,
                                            std::size_t triangle_count) {
  // A vertex that differs from an earlier one only by its back coordinates was made for a
  // back corner: the front uses the earlier vertex, the back a record of its own after the
  // front's. Everything else keeps its record, in order.
  split_first_.clear();
  split_front_.resize(vertex_count);
  split_back_.resize(vertex_count);
  split_extra_.clear();
  split_is_extra_.assign(vertex_count, 0);
  std::uint32_t fronts = 0;
  // The first vertex with the same front values: looked up by hash on large faces, among
  // the earlier ones on the usual few-vertex faces, where that is quicker.
  constexpr std::size_t kScanned = 16;
  auto first_of = [&](std::size_t v) -> std::uint32_t {
    if (vertex_count > kScanned)
      return split_first_.emplace(FrontKey(records[v]), static_cast<std::uint32_t>(v))
          .first->second;
    std::uint32_t u = 0;
    while (u < v && !SameFront(records[u], records[v])) ++u;
    return u;
  };
  for (std::size_t v = 0; v < vertex_count; ++v) {
    const std::uint32_t first = first_of(v);
    const fileio::VertexRecord& earlier = records[first];
    if (first != v && SameFront(earlier, records[v]) && !SameBack(earlier, records[v])) {
      split_front_[v] = split_front_[first];
      split_back_[v] = static_cast<std::uint32_t>(split_extra_.size());  // among the extras
      split_is_extra_[v] = 1;
      split_extra_.push_back(records[v]);
      continue;
    }
    split_front_[v] = split_back_[v] = fronts++;
  }
  if (split_extra_.empty()) return vertex_count;
  std::uint32_t next = 0;
  for (std::size_t v = 0; v < vertex_count; ++v) {
    if (split_is_extra_[v])
      split_back_[v] += fronts;
    else
      records[next++] = records[v];  // next <= v: the records not yet moved stay in place
  }
  std::copy(split_extra_.begin(), split_extra_.end(), records.begin() + fronts);
  // An index the model gave out of range stays as it is, as it would without the split.
  auto map = [vertex_count](const std::vector<std::uint32_t>& to, std::uint32_t& index) {
    if (index < vertex_count) index = to[index];
  };
  for (std::size_t t = 0; t < triangle_count; ++t) {
    for (int k = 0; k < 3; ++k) {
      map(split_front_, triangles[t].front[k]);
      map(split_back_, triangles[t].back[k]);
    }
  }
  return fronts + split_extra_.size();
}

}  // namespace tavrin::skpimport

namespace tavrin::skpimport {

bool CSkpConverter::ReadOwnBack(SUMeshHelperRef mesh, const std::vector<std::size_t>& indices,
                                std::vector<fileio::VertexRecord>& records,
                                std::size_t* vertex_count,
                                std::vector<fileio::TriangleRecord>& triangles,
                                std::size_t triangle_count) {
  std::size_t extra = 0;
  if (SUMeshHelperGetNumBackOnlyVertices(mesh, &extra) != SU_OK || extra > kMaxFaceVertices)
    return Fail("the back side of a face cannot be read");
  back_indices_.resize(triangle_count * 3);
  std::size_t got = 0;
  if (SUMeshHelperGetBackVertexIndices(mesh, back_indices_.size(), back_indices_.data(), &got) !=
          SU_OK ||
      got != back_indices_.size())
    return Fail("the back side of a face cannot be read");
  back_positions_.resize(extra);
  back_normals_.resize(extra);
  back_front_stq_.resize(extra);
  back_back_stq_.resize(extra);
  if (extra > 0 && (SUMeshHelperGetBackOnlyVertices(mesh, extra, back_positions_.data(),
                                                    back_normals_.data(), back_front_stq_.data(),
                                                    back_back_stq_.data(), &got) != SU_OK ||
                    got != extra))
    return Fail("the back side of a face cannot be read");
  if (*vertex_count + extra > kMaxFaceVertices)
    return Fail("a face holds more vertices than the file can count");
  if (records.size() < *vertex_count + extra) records.resize(*vertex_count + extra);
  for (std::size_t i = 0; i < extra; ++i) {
    fileio::VertexRecord& r = records[*vertex_count + i];
    r = {back_positions_[i].x,  back_positions_[i].y, back_positions_[i].z, back_front_stq_[i].x,
         -back_front_stq_[i].y, back_back_stq_[i].x,  -back_back_stq_[i].y, back_normals_[i].x,
         back_normals_[i].y,    back_normals_[i].z};
  }
  const std::size_t limit = *vertex_count + extra;
  for (std::size_t t = 0; t < triangle_count; ++t) {
    std::uint32_t* back = triangles[t].back;
    for (int k = 0; k < 3; ++k)
      back[k] = back_indices_[3 * t + k] < limit
                    ? static_cast<std::uint32_t>(back_indices_[3 * t + k])
                    : triangles[t].front[k];
    // A front triangle turned round (its corners no longer in the helper's order) takes its
    // back with it.
    const std::uint32_t* front = triangles[t].front;
    if (front[0] != indices[3 * t] || front[1] != indices[3 * t + 1] ||
        front[2] != indices[3 * t + 2])
      std::swap(back[1], back[2]);
  }
  *vertex_count = limit;
  return true;
}

}  // namespace tavrin::skpimport
