// SPDX-License-Identifier: MIT
// The model loader on untrusted bytes: COLLADA text or a KMZ/zip archive, from memory.
#include <cstddef>
#include <cstdint>

#include "collada/loader.h"
#include "fuzz/fuzz_entry.h"
#include "platform/thread/parallel.h"

extern "C" int TAVRIN3D_FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
  tavrin::model::Model model;
  tavrin::collada::LoadModelBuffer(data, size, &model, tavrin::platform::Cores());
  return 0;
}
