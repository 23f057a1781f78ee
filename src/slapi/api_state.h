// SPDX-License-Identifier: MIT
// Handles and the per-thread registry of live objects behind the C API.
//
// A handle is 64 bits: kind (4 bits) | owner (28 bits) | index (32 bits). For objects inside
// a model the owner is the model's serial number (never reused while the process runs,
// until 2^28 models have been made) and the index is the object's position in the model;
// for strings and mesh helpers the owner is the generation of their slot, bumped on
// release. A handle is honoured only if its kind matches the call, its owner is alive and
// its index is in range, so stale, foreign or forged handles are refused, never followed.
//
// The registry is per thread: objects made on one thread are invalid references on
// another, which keeps every call free of locks and of races.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/model.h"
#include "slapi/slapi.h"

namespace tavrin::slapi {

enum class Kind : std::uint8_t {
  kNone = 0,
  kModel,
  kEntities,
  kFace,
  kGroup,
  kDefinition,
  kInstance,
  kMaterial,
  kTexture,
  kMeshHelper,
  kString,
};

inline constexpr std::uint32_t kOwnerMask = (std::uint32_t{1} << 28) - 1;

constexpr std::uint64_t MakeHandle(Kind kind, std::uint32_t owner, std::uint32_t index) {
  return (std::uint64_t{static_cast<std::uint8_t>(kind)} << 60) |
         (std::uint64_t{owner & kOwnerMask} << 32) | index;
}
constexpr Kind KindOf(std::uint64_t handle) { return static_cast<Kind>(handle >> 60); }
constexpr std::uint32_t OwnerOf(std::uint64_t handle) {
  return static_cast<std::uint32_t>(handle >> 32) & kOwnerMask;
}
constexpr std::uint32_t IndexOf(std::uint64_t handle) { return static_cast<std::uint32_t>(handle); }

// Objects owned by the caller (strings, mesh helpers) in reusable slots: a released slot
// keeps its buffers, so a create/release cycle per face allocates nothing once warm.
template <typename T>
class SlotTable {
 public:
  std::uint64_t Create(Kind kind) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      free_.reserve(slots_.size() + 1);  // so that Release never allocates
      slots_.emplace_back();
      slot = static_cast<std::uint32_t>(slots_.size() - 1);
    }
    slots_[slot].live = true;
    return MakeHandle(kind, slots_[slot].generation, slot);
  }

  T* Find(std::uint64_t handle, Kind kind) {
    if (KindOf(handle) != kind) return nullptr;
    const std::uint32_t slot = IndexOf(handle);
    if (slot >= slots_.size()) return nullptr;
    Slot& s = slots_[slot];
    if (!s.live || s.generation != OwnerOf(handle)) return nullptr;
    return &s.value;
  }

  template <typename F>
  void ForEachLive(F f) {
    for (Slot& s : slots_) {
      if (s.live) f(s.value);
    }
  }

  bool Release(std::uint64_t handle, Kind kind) noexcept {
    if (!Find(handle, kind)) return false;
    const std::uint32_t slot = IndexOf(handle);
    free_.push_back(slot);  // within the capacity reserved by Create
    Slot& s = slots_[slot];
    s.live = false;
    s.generation = s.generation == kOwnerMask ? 1 : s.generation + 1;
    return true;
  }

 private:
  struct Slot {
    std::uint32_t generation = 1;
    bool live = false;
    T value;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

struct StringObject {
  std::u16string text;
  std::string utf8;  // `text` as UTF-8, made when first asked for
  bool utf8_ready = false;
};

// A face's triangulation for a caller. It reads the face in its model, which no call
// changes, while the model lives: a walk then copies nothing per face. When the model is
// released, the helper takes a copy of its own, so a helper still outlives its model.
struct MeshObject {
  const model::Face* face = nullptr;
  std::uint32_t owner = 0;  // the serial of `face`'s model
  bool lost = false;        // the copy at the model's release could not be made
  std::vector<model::FaceVertex> vertices, back_vertices;
  std::vector<std::uint32_t> triangles, back_triangles;

  std::span<const model::FaceVertex> Vertices() const {
    return face ? std::span<const model::FaceVertex>(face->vertices.data(), face->vertices.size())
                : std::span<const model::FaceVertex>(vertices);
  }
  std::span<const std::uint32_t> Triangles() const {
    return face ? std::span<const std::uint32_t>(face->triangles.data(), face->triangles.size())
                : std::span<const std::uint32_t>(triangles);
  }
  // The back's own triangles and the vertices only they use (Face::back_triangles).
  std::span<const model::FaceVertex> BackVertices() const {
    return face ? std::span<const model::FaceVertex>(face->back_vertices.data(),
                                                     face->back_vertices.size())
                : std::span<const model::FaceVertex>(back_vertices);
  }
  std::span<const std::uint32_t> BackTriangles() const {
    return face ? std::span<const std::uint32_t>(face->back_triangles.data(),
                                                 face->back_triangles.size())
                : std::span<const std::uint32_t>(back_triangles);
  }
};

struct ModelEntry {
  std::unique_ptr<model::Model> model;
  bool loaded = false;  // made by SUModelCreateFrom*: released by the last SUTerminate
};

struct ApiState {
  int init_count = 0;
  std::unordered_map<std::uint32_t, ModelEntry> models;  // by serial
  std::uint32_t cached_serial = 0;  // the last model looked up, the common case
  const model::Model* cached_model = nullptr;
  SlotTable<StringObject> strings;
  SlotTable<MeshObject> meshes;
  std::string last_load_error;
};

ApiState& State();

// Adds a validated model; returns its reference.
SUModelRef AddModel(std::unique_ptr<model::Model> model, bool loaded);
bool RemoveModel(std::uint64_t handle);
// Lets go of the model `serial` just before it is erased: its live mesh helpers take copies
// of their faces, and the lookup cache forgets it.
void ForgetModel(std::uint32_t serial) noexcept;
const model::Model* LookupModel(std::uint32_t serial);

// The object of `kind` that `handle` designates in a live model, or null. `owner`
// receives the model's serial for handles derived from this one.
template <typename T>
const T* Resolve(std::uint64_t handle, Kind kind, const std::vector<T> model::Model::*list,
                 std::uint32_t* owner = nullptr) {
  if (KindOf(handle) != kind) return nullptr;
  const model::Model* model = LookupModel(OwnerOf(handle));
  if (!model) return nullptr;
  const std::vector<T>& items = model->*list;
  if (IndexOf(handle) >= items.size()) return nullptr;
  if (owner) *owner = OwnerOf(handle);
  return &items[IndexOf(handle)];
}

// Sets the text of the caller's string `string` (SU_INVALID_REFERENCE when it is not one).
SUResult AssignString(SUStringRef string, const std::u16string& text);

// Count-then-fetch of references into one model.
template <typename Ref, typename Tag>
SUResult FetchRefs(const std::vector<model::Index<Tag>>& items, Kind kind, std::uint32_t owner,
                   std::size_t capacity, Ref* out, std::size_t* count) {
  if (!count || (capacity > 0 && !out)) return SU_NULL_ARGUMENT;
  const std::size_t n = std::min(capacity, items.size());
  for (std::size_t i = 0; i < n; ++i) out[i].handle = MakeHandle(kind, owner, items[i].value);
  *count = n;
  return SU_OK;
}

}  // namespace tavrin::slapi
