// SPDX-License-Identifier: MIT
// New GUIDs (random, version 4) from the kernel's random source. Tests may install a
// deterministic source.
#pragma once

#include <functional>

#include "Tavrin3DFileSketchup/scene_tree.h"

namespace tavrin::platform {

// A fresh GUID on every call.
TavrinGuid NewGuid();

// Replaces the source of NewGuid for the calling process; an empty function restores
// the random source. For tests only.
void SetGuidSourceForTesting(std::function<TavrinGuid()> source);

}  // namespace tavrin::platform
