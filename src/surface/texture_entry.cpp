// SPDX-License-Identifier: MIT
// OptimizationTexture: the host's door to the reduction, with the host's parameters.
#include <string>

#include "Tavrin3DFileSketchup/texture.h"
#include "surface/last_error.h"
#include "texture/reduce.h"

extern "C" TAVRIN3D_API bool OptimizationTexture(std::u16string path, TexturePerfectParam* param) {
  try {
    tavrin::surface::ClearLastError();
    if (param == nullptr) {
      tavrin::surface::SetLastError("no parameter block");
      return false;
    }
    const TexturePerfectParam copy = *param;
    std::string reason;
    if (tavrin::texture::ReduceTexture(path, copy, &reason)) return true;
    tavrin::surface::SetLastError(reason.empty() ? "the image could not be reduced" : reason);
    return false;
  } catch (...) {
    tavrin::surface::SetLastError("out of memory");
    return false;
  }
}
