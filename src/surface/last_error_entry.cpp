// SPDX-License-Identifier: MIT
// The exported reason of the last failure, for hosts that want more than the bool.
#include <string>

#include "Tavrin3DFileSketchup/last_error.h"
#include "surface/last_error.h"

extern "C" TAVRIN3D_API const char* Tavrin3DLastErrorUtf8(void) {
  // A copy of its own, so the pointer outlives a later SetLastError inside the library
  // until the host asks again.
  thread_local std::string copy;
  try {
    copy = tavrin::surface::LastError();
  } catch (...) {
    copy.clear();
  }
  return copy.c_str();
}
