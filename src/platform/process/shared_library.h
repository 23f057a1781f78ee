// SPDX-License-Identifier: MIT
// Shared libraries opened when a step first needs them instead of at every start: a library
// linked in is mapped, and has its symbols bound, by every process, whether it is used or not.
#pragma once

#include <string>

namespace tavrin::platform {

// The address of `symbol` in the shared library `soname` (opened on first use, then kept
// open for the process's life); nullptr with the loader's reason when either is missing.
void* LibrarySymbol(const char* soname, const char* symbol, std::string* reason);

}  // namespace tavrin::platform
