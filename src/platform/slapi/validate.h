// SPDX-License-Identifier: MIT
// The consistency check every model passes before the API hands out references into it:
// afterwards each stored index is known to be in range, so lookups only check handles.
#pragma once

#include "platform/slapi/loader/loader.h"
#include "platform/slapi/model.h"

namespace tavrin::slapi {

// Deeper nesting of groups and instances than this is refused: walkers recurse per level.
inline constexpr std::size_t kMaxNestingDepth = 1000;

// kOk, or kParseError for an index out of range or an entities collection that contains
// itself, or kLimitExceeded for nesting beyond kMaxNestingDepth or counts beyond 32 bits.
LoadResult ValidateModel(const Model& model);

}  // namespace tavrin::slapi
