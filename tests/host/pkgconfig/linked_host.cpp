// SPDX-License-Identifier: MIT
// A host built with nothing but `pkg-config --cflags --libs Tavrin3DFileSketchup`: it links
// the library instead of loading it, and asks for the reasons of two failures.
#include <cstdio>
#include <cstring>

#include "Tavrin3DFileSketchup/Tavrin3DFileSketchup.h"

int main() {
  TexturePerfectParam none{0.5, 1024, 0};
  if (OptimizationTexture(u"/nonexistent/t.png", nullptr)) return 1;
  if (std::strcmp(Tavrin3DLastErrorUtf8(), "no parameter block") != 0) return 2;
  if (!OptimizationTexture(u"/nonexistent/t.png", &none)) return 3;  // mode 0 does nothing
  if (Tavrin3DLastErrorUtf8()[0] != '\0') return 4;
  ReadSKPModFileParam missing;
  missing.Path = u"/nonexistent/file.mod";
  if (ReadSKPModFile(&missing) || Tavrin3DLastErrorUtf8()[0] == '\0') return 5;
  std::puts("linked host: ok");
  return 0;
}
