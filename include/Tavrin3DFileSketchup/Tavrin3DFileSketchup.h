// SPDX-License-Identifier: MIT
// Everything a host compiles against.
#pragma once

#include "Tavrin3DFileSketchup/convert.h"
#include "Tavrin3DFileSketchup/read.h"
#include "Tavrin3DFileSketchup/scene_tree.h"
#include "Tavrin3DFileSketchup/texture.h"
