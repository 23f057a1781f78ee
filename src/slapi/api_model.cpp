// SPDX-License-Identifier: MIT
// API lifetime and models.
#include <algorithm>
#include <new>

#include "collada/loader.h"
#include "platform/text/utf.h"
#include "platform/thread/parallel.h"
#include "slapi/api_state.h"
#include "slapi/registry.h"
#include "slapi/slapi.h"
#include "slapi/validate.h"

using namespace tavrin::model;
using namespace tavrin::slapi;
using tavrin::collada::LoadResult;
using tavrin::collada::LoadStatus;

namespace {

// Loading, releasing and querying models all work on the calling thread's ApiState. File and
// buffer loads meet in CreateModel, which loads, validates and registers, and this switch turns
// the loader's status into the C result. The queries accept a model handle only when its kind is
// kModel, its index is 0 and its serial is live, and they build child handles from that same
// serial. SUInitialize must come before a load on the same thread, and the last matching
// SUTerminate drops the models that were loaded.
SUResult ToResult(LoadStatus status) {
  switch (status) {
    case LoadStatus::kOk:
      return SU_OK;
    case LoadStatus::kFileNotFound:
      return SU_FILE_NOT_FOUND;
    case LoadStatus::kUnsupportedFormat:
      return SU_UNSUPPORTED_FORMAT;
    case LoadStatus::kBinarySkp:
      return SU_BINARY_SKP;
    case LoadStatus::kParseError:
      return SU_PARSE_ERROR;
    case LoadStatus::kLimitExceeded:
      return SU_LIMIT_EXCEEDED;
    case LoadStatus::kInterrupted:  // no model came of it
      return SU_NO_DATA;
  }
  return SU_PARSE_ERROR;
}

// Runs `load` into a fresh model, validates it (on up to `threads`) and registers it as a
// loaded model.
template <typename Load>
SUResult CreateModel(SUModelRef* ref, unsigned threads, Load&& load) {
  ApiState& state = State();
  // Cleared before anything can fail, so every error return below leaves the invalid reference.
  ref->handle = 0;
  if (state.init_count == 0) {
    state.last_load_error = "the model API is not initialised";
    return SU_NOT_INITIALIZED;
  }
  try {
    // The model belongs to this pointer until AddModel takes it, so a failed load, a failed check
    // or an exception destroys the partly filled model.
    auto model = std::make_unique<Model>();
    LoadResult result = load(model.get());
    // Validation runs only on a successful load and replaces its result, so the single test below
    // covers both stages. A load error keeps its own message.
    if (result.status == LoadStatus::kOk) result = ValidateModel(*model, threads);
    if (result.status != LoadStatus::kOk) {
      state.last_load_error =
          result.message.empty() ? "the model could not be loaded" : std::move(result.message);
      return ToResult(result.status);
    }
    *ref = AddModel(std::move(model), true);
    // Cleared only after registration, since AddModel can still throw and the handlers below then
    // set the message.
    state.last_load_error.clear();
    return SU_OK;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler must stay ahead of the general
    // one or memory failures would be reported as parse errors.
    state.last_load_error = "out of memory while loading the model";
    return SU_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    state.last_load_error = e.what();
    return SU_PARSE_ERROR;
  } catch (...) {
    state.last_load_error = "the model could not be loaded";
    return SU_PARSE_ERROR;
  }
}

}  // namespace

// The count lives in per-thread state, so initialising one thread does not allow loads on another.
void SUInitialize(void) { ++State().init_count; }

void SUTerminate(void) {
  ApiState& state = State();
  if (state.init_count == 0) return;  // unbalanced: nothing to end
  // Only the call that brings the count to zero goes on: after two SUInitialize calls the first
  // SUTerminate leaves 1 and returns, and the second releases the loaded models.
  if (--state.init_count > 0) return;
  // The API ends: models it loaded go with it (models registered in memory stay).
  for (auto it = state.models.begin(); it != state.models.end();) {
    if (it->second.loaded) {
      // Must run before the erase: mesh helpers copy their faces out of the model here, while it
      // still exists, and the lookup cache drops its pointer.
      ForgetModel(it->first);
      it = state.models.erase(it);
    } else {
      ++it;
    }
  }
}

SUResult SUModelCreateFromFile(SUModelRef* model, const char* path) {
  if (!model) return SU_NULL_ARGUMENT;
  if (!path) {
    model->handle = 0;
    return SU_NULL_ARGUMENT;
  }
  std::u16string wide;
  try {
    // A path is the file system's bytes; names that are not UTF-8 are carried through.
    wide = tavrin::platform::PathFromNative(path);
  } catch (...) {
    model->handle = 0;
    return SU_OUT_OF_MEMORY;
  }
  return CreateModelFromFile(wide, tavrin::platform::Cores(), model);
}

SUResult SUModelCreateFromBuffer(SUModelRef* model, const void* data, std::size_t size) {
  if (!model) return SU_NULL_ARGUMENT;
  // Null data is accepted when the size is 0; that case goes on to the loader, which decides what
  // an empty input means.
  if (!data && size > 0) {
    model->handle = 0;
    return SU_NULL_ARGUMENT;
  }
  // Stands in for null data so that the loader gets a real address even with size 0.
  static const char kEmpty = 0;
  const unsigned threads = tavrin::platform::Cores();
  return CreateModel(model, threads, [&](Model* m) {
    return tavrin::collada::LoadModelBuffer(data ? data : &kEmpty, size, m, threads);
  });
}

// Cancellation is handed to the load alone; ValidateModel gets no such argument. An interrupted
// load comes back as SU_NO_DATA through ToResult.
SUResult tavrin::slapi::CreateModelFromFile(const std::u16string& path, unsigned threads,
                                            SUModelRef* model,
                                            tavrin::platform::Cancellation cancel) {
  if (!model) return SU_NULL_ARGUMENT;
  return CreateModel(model, threads,
                     [&](Model* m) { return collada::LoadModelFile(path, m, threads, cancel); });
}

SUResult SUModelRelease(SUModelRef* model) {
  if (!model) return SU_NULL_ARGUMENT;
  // The caller's handle is zeroed only on success. Releasing the same variable again then fails
  // with SU_INVALID_REFERENCE, because handle 0 has kind kNone.
  if (!RemoveModel(model->handle)) return SU_INVALID_REFERENCE;
  model->handle = 0;
  return SU_OK;
}

// A stored unit outside the enum's range is reported as inches: 4 gives metres, 7 gives inches.
SUResult SUModelGetUnits(SUModelRef model, SUModelUnits* units) {
  if (!units) return SU_NULL_ARGUMENT;
  if (KindOf(model.handle) != Kind::kModel || IndexOf(model.handle) != 0) {
    return SU_INVALID_REFERENCE;
  }
  const Model* m = LookupModel(OwnerOf(model.handle));
  if (!m) return SU_INVALID_REFERENCE;
  *units = m->units >= SU_UNITS_INCHES && m->units <= SU_UNITS_METERS
               ? static_cast<SUModelUnits>(m->units)
               : SU_UNITS_INCHES;
  return SU_OK;
}

SUResult SUModelGetEntities(SUModelRef model, SUEntitiesRef* entities) {
  if (!entities) return SU_NULL_ARGUMENT;
  if (KindOf(model.handle) != Kind::kModel || IndexOf(model.handle) != 0 ||
      !LookupModel(OwnerOf(model.handle))) {
    return SU_INVALID_REFERENCE;
  }
  // The root entities share the model's serial, so this handle goes stale together with the model.
  entities->handle = MakeHandle(Kind::kEntities, OwnerOf(model.handle), Model::kRootEntities.value);
  return SU_OK;
}

namespace {

// A material or face handle carries the same owner serial as its model, so the kind test is what
// stops it from passing as the model itself.
const Model* FindWholeModel(SUModelRef model) {
  if (KindOf(model.handle) != Kind::kModel || IndexOf(model.handle) != 0) return nullptr;
  return LookupModel(OwnerOf(model.handle));
}

}  // namespace

SUResult SUModelGetNumMaterials(SUModelRef model, std::size_t* count) {
  if (!count) return SU_NULL_ARGUMENT;
  const Model* m = FindWholeModel(model);
  if (!m) return SU_INVALID_REFERENCE;
  *count = m->materials.size();
  return SU_OK;
}

SUResult SUModelGetMaterials(SUModelRef model, std::size_t capacity, SUMaterialRef* materials,
                             std::size_t* count) {
  // A null array is allowed with capacity 0, in which case the count comes back as 0, not as the
  // total.
  if (!count || (capacity > 0 && !materials)) return SU_NULL_ARGUMENT;
  const Model* m = FindWholeModel(model);
  if (!m) return SU_INVALID_REFERENCE;
  // With 5 materials and capacity 3, handles for positions 0, 1 and 2 are stored and the count is
  // 3.
  const std::size_t n = std::min(capacity, m->materials.size());
  for (std::size_t i = 0; i < n; ++i) {
    materials[i].handle =
        MakeHandle(Kind::kMaterial, OwnerOf(model.handle), static_cast<std::uint32_t>(i));
  }
  *count = n;
  return SU_OK;
}

// The text belongs to the calling thread's state, so it must be read on the thread that did the
// load.
const char* SUGetLastLoadError(void) { return State().last_load_error.c_str(); }
