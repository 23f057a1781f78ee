// SPDX-License-Identifier: MIT
#include "platform/process/process.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/text/utf.h"

namespace tavrin::platform {

std::u16string EnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  return value ? PathFromNative(value) : std::u16string();
}

std::uint32_t EffectiveUserId() { return ::geteuid(); }

std::u16string LoadedModuleFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&LoadedModuleFolder), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0')
    return {};
  std::string file = info.dli_fname;
  if (file[0] != '/') {
    // The main program can be named relative to where it was started, or bare when found
    // through PATH; the folder must not move when the process changes its directory.
    char resolved[PATH_MAX];
    const char* real = file.find('/') == std::string::npos ? "/proc/self/exe" : file.c_str();
    if (::realpath(real, resolved) == nullptr) return {};
    file = resolved;
  }
  return PathFromNative(file.substr(0, file.rfind('/')));
}

}  // namespace tavrin::platform
