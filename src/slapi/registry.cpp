// SPDX-License-Identifier: MIT
#include "slapi/registry.h"

#include <atomic>

#include "platform/guid/guid.h"
#include "platform/thread/parallel.h"
#include "slapi/api_state.h"
#include "slapi/validate.h"

namespace tavrin::slapi {
namespace {

// Keeps each thread's live models and hands out the serials that tie handles to them. AddModel
// stores a model under a new serial, LookupModel finds it again through a one-entry cache, and
// RemoveModel calls ForgetModel before it erases the entry. That order matters because the cache
// and the mesh helpers hold raw pointers into the model. Models built in memory pass validation in
// RegisterModel before they are added.
thread_local ApiState g_state;

// Serials are process-wide, so a handle from another thread never matches a model here.
std::atomic<std::uint32_t> g_last_serial{0};

// A conversion with derived GUIDs numbers its own models from 1, as the first conversion of
// a process does: its output is then the same whichever conversions ran beside or before it.
thread_local std::uint64_t t_epoch_seen = 0;
thread_local std::uint32_t t_derived_serial = 0;

std::uint32_t NextSerial() {
  if (const std::uint64_t epoch = platform::DerivedGuidsEpoch(); epoch != 0) {
    // A new epoch restarts the count, so its first model on this thread gets serial 1.
    if (epoch != t_epoch_seen) t_derived_serial = 0;
    t_epoch_seen = epoch;
    const std::uint32_t serial = ++t_derived_serial & kOwnerMask;
    return serial == 0 ? 1 : serial;
  }
  // Relaxed order is enough because only the uniqueness of the number matters; no other data is
  // published through it.
  std::uint32_t serial = g_last_serial.fetch_add(1, std::memory_order_relaxed) + 1;
  // Cut to the 28 bits a handle can hold. A count of 2^28 masks to 0, which the lookup cache uses
  // for "nothing cached", so 1 is returned instead.
  serial &= kOwnerMask;
  return serial == 0 ? 1 : serial;
}

}  // namespace

ApiState& State() { return g_state; }

SUModelRef AddModel(std::unique_ptr<model::Model> model, bool loaded) {
  ApiState& state = State();
  // A derived count restarts with its epoch, so a serial may also belong to a model still live on
  // this thread; the loop steps past it.
  std::uint32_t serial = NextSerial();
  while (state.models.count(serial)) serial = NextSerial();  // only after a wrap-around
  state.models[serial] = ModelEntry{std::move(model), loaded};
  return SUModelRef{MakeHandle(Kind::kModel, serial, 0)};
}

bool RemoveModel(std::uint64_t handle) {
  if (KindOf(handle) != Kind::kModel || IndexOf(handle) != 0) return false;
  ApiState& state = State();
  const std::uint32_t serial = OwnerOf(handle);
  if (!state.models.count(serial)) return false;
  ForgetModel(serial);
  state.models.erase(serial);
  return true;
}

void ForgetModel(std::uint32_t serial) noexcept {
  ApiState& state = State();
  if (state.cached_serial == serial) {
    state.cached_serial = 0;
    state.cached_model = nullptr;
  }
  state.meshes.ForEachLive([serial](MeshObject& mesh) {
    // Helpers of other models are left alone, as are those that already hold their own copy.
    if (!mesh.face || mesh.owner != serial) return;
    // The function is noexcept, so an allocation failure that escaped from here would end the
    // process.
    try {
      mesh.vertices.assign(mesh.face->vertices.begin(), mesh.face->vertices.end());
      mesh.triangles.assign(mesh.face->triangles.begin(), mesh.face->triangles.end());
      mesh.back_vertices.assign(mesh.face->back_vertices.begin(), mesh.face->back_vertices.end());
      mesh.back_triangles.assign(mesh.face->back_triangles.begin(),
                                 mesh.face->back_triangles.end());
    } catch (...) {
      mesh.lost = true;  // its calls now fail instead of reading a freed face
    }
    // Cleared even when the copy failed: from here on the helper's spans read its own vectors and
    // never the model's memory.
    mesh.face = nullptr;
  });
}

const model::Model* LookupModel(std::uint32_t serial) {
  ApiState& state = State();
  // Serial 0 marks an empty cache and must not count as a hit.
  if (serial == state.cached_serial && serial != 0) return state.cached_model;
  const auto it = state.models.find(serial);
  if (it == state.models.end()) return nullptr;
  state.cached_serial = serial;
  // The model sits behind a unique_ptr, so this address survives a rehash of the map; only
  // removing the model invalidates it, which is why ForgetModel resets it.
  state.cached_model = it->second.model.get();
  return state.cached_model;
}

bool RegisterModel(model::Model&& model, SUModelRef* ref, std::string* error) {
  if (!ref) return false;
  ref->handle = 0;
  try {
    // Checked before the move below, so a rejected model is never moved from or registered.
    collada::LoadResult checked = ValidateModel(model, platform::Cores());
    if (checked.status != collada::LoadStatus::kOk) {
      if (error) *error = std::move(checked.message);
      return false;
    }
    *ref = AddModel(std::make_unique<model::Model>(std::move(model)), false);
    return true;
  } catch (const std::exception&) {
    if (error) *error = "out of memory";
    return false;
  }
}

const model::Model* FindModel(SUModelRef ref) {
  if (KindOf(ref.handle) != Kind::kModel || IndexOf(ref.handle) != 0) return nullptr;
  return LookupModel(OwnerOf(ref.handle));
}

}  // namespace tavrin::slapi
