// SPDX-License-Identifier: MIT
// Range checks of whole-number options whose errors fit on a line: CLI11's own name the
// largest double in full.
#pragma once

#include <CLI/CLI.hpp>

namespace tavrin::tool {

// A whole number of at least `minimum` ("N must be a whole number of at least 1, not 'x'").
CLI::Validator AtLeast(long long minimum);

}  // namespace tavrin::tool
