// SPDX-License-Identifier: MIT
#include "platform/process/shared_library.h"

#include <dlfcn.h>

#include <mutex>

namespace tavrin::platform {

void* LibrarySymbol(const char* soname, const char* symbol, std::string* reason) {
  // The loader's last error is one for the whole process.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Opened again on each call: the loader counts the openings and keeps the library.
  void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    *reason = error ? error : std::string(soname) + ": cannot be loaded";
    return nullptr;
  }
  ::dlerror();
  void* address = ::dlsym(library, symbol);
  if (address == nullptr) {
    const char* error = ::dlerror();
    *reason = error ? error : std::string(soname) + ": no " + symbol;
  }
  return address;
}

}  // namespace tavrin::platform
