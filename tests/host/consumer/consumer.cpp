// SPDX-License-Identifier: MIT
// A minimal host: loads the library by path and calls its entry points through dlsym.
#include <dlfcn.h>

#include <cstdio>

#include "Tavrin3DFileSketchup/Tavrin3DFileSketchup.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  using ReadFn = bool (*)(void*);
  auto read = reinterpret_cast<ReadFn>(dlsym(lib, "_Z14ReadSKPModFilePv"));
  if (!read) {
    std::fprintf(stderr, "ReadSKPModFile is not exported\n");
    return 1;
  }
  // A null block and a missing file are both refused with false.
  ReadSKPModFileParam param;
  param.Path = u"/nonexistent/file.mod";
  if (read(nullptr) || read(&param)) return 1;
  dlclose(lib);
  std::puts("host: ok");
  return 0;
}
