// SPDX-License-Identifier: MIT
// New GUIDs (random, version 4) from the kernel's random source. Tests may install a
// deterministic source through the test kit (testkit/hooks.h).
#pragma once

#include <functional>

#include "Tavrin3DFileSketchup/scene_tree.h"

namespace tavrin::platform {

// A fresh GUID on every call.
TavrinGuid NewGuid();

// The source NewGuid takes GUIDs from when it is set; empty: the random source.
std::function<TavrinGuid()>& GuidSourceOverride();

}  // namespace tavrin::platform
