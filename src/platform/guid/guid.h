// SPDX-License-Identifier: MIT
// New GUIDs (random, version 4) from the kernel's random source. Tests may install a
// deterministic source through the test kit (testkit/hooks.h).
#pragma once

#include <cstdint>
#include <functional>

#include "Tavrin3DFileSketchup/scene_tree.h"

namespace tavrin::platform {

// A fresh GUID on every call.
TavrinGuid NewGuid();

// Whether NewGuid on the calling thread hands out random GUIDs (no derived source, no test
// source): their order then shows nowhere, and a writer may take them on any thread, at
// any point, instead of in the order of the caller's walk.
bool NewGuidsAreRandom();

// The source NewGuid takes GUIDs from when it is set; empty: the random source.
std::function<TavrinGuid()>& GuidSourceOverride();

// From now on, the n-th GUID the calling thread asks for is derived from `seed` and n, so
// that one model converted twice with the same seed gives identical files (the tool's
// --deterministic; the seed is a hash of the model's bytes and a conversion hands out its
// GUIDs in the order of its walk, so n stands for a node's place in the tree). Calling it
// again starts n at 0; it takes precedence over GuidSourceOverride on that thread. Not for
// hosts: GUIDs derived this way are the same in every copy of a model's output.
void UseDerivedGuids(std::uint64_t seed);

// 0 while the calling thread takes random or test GUIDs; otherwise a number that changes
// with every UseDerivedGuids call on it, so that what else a conversion derives (the serial
// of the model it loads) restarts with it and does not depend on the conversions beside it.
std::uint64_t DerivedGuidsEpoch();

}  // namespace tavrin::platform
