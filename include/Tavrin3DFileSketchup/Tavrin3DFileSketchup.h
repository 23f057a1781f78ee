// SPDX-License-Identifier: MIT
// Everything a host compiles against.
//
// The entry points that take or fill std::u16string, std::vector or the scene tree records
// (SaveSKPToMod, ReadSKPModFile, OptimizationTexture) pass C++ standard library objects
// across the boundary: the host must be built with the same C++ standard library (libstdc++
// with the same ABI) as the library. SaveSKPToMod_new and Tavrin3DLastErrorUtf8 take and
// give plain C types only.
#pragma once

#include "Tavrin3DFileSketchup/convert.h"
#include "Tavrin3DFileSketchup/last_error.h"
#include "Tavrin3DFileSketchup/read.h"
#include "Tavrin3DFileSketchup/scene_tree.h"
#include "Tavrin3DFileSketchup/texture.h"
