// SPDX-License-Identifier: MIT
// Test hooks: deterministic GUIDs, models made in memory in place of the loader, and the
// folder the settings file is found from. Part of the test kit, never of the host's library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Tavrin3DFileSketchup/scene_tree.h"
#include "skpimport/converter.h"

namespace tavrin::testkit {

// Replaces the source of NewGuid for the calling process; an empty function restores the
// random source.
void SetGuidSourceForTesting(std::function<TavrinGuid()> source);

// Replaces the model loading of a conversion; an empty function restores the loader.
void SetModelSourceForTesting(skpimport::ModelSource source);

// Replaces the most bytes one conversion may write (kMaxOutputBytes); 0 restores it.
void SetOutputLimitForTesting(std::uint64_t bytes);

// The folder the settings file is found from, in place of the library's own (empty: the
// real one again).
void SetModuleFolderForTesting(std::u16string folder);

}  // namespace tavrin::testkit
