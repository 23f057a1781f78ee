// SPDX-License-Identifier: MIT
// Small scene files built from drafts: the bundled sample (examples/sample.mod) and the
// seeds of the scene reader's fuzz corpus are these bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testkit/scene_draft.h"

namespace tavrin::testing {

// Faces with and without materials and textures, nested groups, a skipped instance, an
// instance with and one without transform. Deterministic: fixed GUID texts.
testkit::DraftScene SampleScene();

// Named small scenes for the fuzz corpus, the sample among them.
std::vector<std::pair<std::string, testkit::DraftScene>> SeedScenes();

// The bytes of a draft's file.
std::string DraftBytes(const testkit::DraftScene& scene);

}  // namespace tavrin::testing
