// SPDX-License-Identifier: MIT
// ReadSKPModFile: a host reads a scene file into a tree it owns.
#include <exception>
#include <string>

#include "Tavrin3DFileSketchup/read.h"
#include "scene/scene_file_reader.h"
#include "surface/last_error.h"

namespace {

// Records the reason of a failure; never throws, since it runs inside the handlers.
void NoteFailure(const char* what, const std::string& detail = {}) noexcept {
  try {
    tavrin::surface::SetLastError(std::string("ReadSKPModFile: ") + what + detail);
  } catch (...) {
  }
}

}  // namespace

bool ReadSKPModFile(void* param) {
  try {
    tavrin::surface::ClearLastError();
    if (!param) {
      NoteFailure("no parameter block");
      return false;
    }
    auto* block = static_cast<ReadSKPModFileParam*>(param);
    const std::u16string path = block->Path;
    bool ok;
    std::string reason;
    {
      tavrin::scene::CSceneFileReader reader;
      ok = reader.ReadSceneFile(path, block->Node);
      if (reader.HasFailed()) {
        reason = "byte " + std::to_string(reader.FailureOffset()) + ", " + reader.FailureReason();
      }
    }  // the reader closes the file here, before the host sees the result
    if (!ok) NoteFailure("", reason);
    return ok;
  } catch (const std::exception& e) {
    NoteFailure(e.what());
  } catch (...) {
    NoteFailure("unexpected failure");
  }
  return false;
}
