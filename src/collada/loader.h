// SPDX-License-Identifier: MIT
// Loading a Model from the open formats SketchUp writes: COLLADA 1.4 (.dae), KMZ and zip
// archives holding a .dae. The format is chosen from the content, never from the name.
#pragma once

#include <cstddef>
#include <string>

#include "model/model.h"
#include "platform/process/cancellation.h"

namespace tavrin::collada {

enum class LoadStatus {
  kOk,
  kFileNotFound,       // missing or unreadable file
  kUnsupportedFormat,  // neither COLLADA nor an archive holding one
  kBinarySkp,          // a binary .skp file
  kParseError,         // damaged or inconsistent content
  kLimitExceeded,      // nesting, sizes or counts beyond the loader's limits
  kInterrupted,        // the caller asked the load to stop
};

struct LoadResult {
  LoadStatus status = LoadStatus::kOk;
  std::string message;  // UTF-8, one line, empty on success
};

// Images referenced by the model resolve relative to the file (or inside the archive).
// `threads`: what the load may use for its independent work (reading the file, the
// geometries, the images' average colours, the numbers of large lists), the calling thread
// among them (see platform::ThreadBudget). The model loaded, and the failure of one that is
// not, are the same for every count. `cancel` raised stops the load between geometries and
// between placemarks with kInterrupted.
LoadResult LoadModelFile(const std::u16string& path, model::Model* model, unsigned threads,
                         platform::Cancellation cancel = {});
// From memory: images resolve only inside an archive.
LoadResult LoadModelBuffer(const void* data, std::size_t size, model::Model* model,
                           unsigned threads);

}  // namespace tavrin::collada
