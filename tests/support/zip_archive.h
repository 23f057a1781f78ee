// SPDX-License-Identifier: MIT
// Zip archives (KMZ) made for a test from (entry name, bytes) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tavrin::testing {

// Writes a zip archive of (name, bytes) entries inside `dir` and returns its bytes.
std::string Zip(const TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tavrin::testing
