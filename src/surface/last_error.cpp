// SPDX-License-Identifier: MIT
#include "surface/last_error.h"

namespace tavrin::surface {
namespace {
// Keeps one failure message per thread, which stays readable until that same thread replaces or
// clears it.
thread_local std::string t_last_error;
}

void SetLastError(std::string message) { t_last_error = std::move(message); }
void ClearLastError() { t_last_error.clear(); }
const std::string& LastError() { return t_last_error; }

}  // namespace tavrin::surface
