// SPDX-License-Identifier: MIT
// The consistency check every model passes before the API hands out references into it:
// afterwards each stored index is known to be in range, so lookups only check handles.
#pragma once

#include <cstdint>

#include "collada/limits.h"
#include "collada/loader.h"
#include "model/model.h"

namespace tavrin::slapi {

// Deeper nesting of groups and instances than this is refused: walkers recurse per level.
inline constexpr std::size_t kMaxNestingDepth = 1000;

// A walk writes a definition once per instance, so nesting multiplies: a small file can
// describe an exponential model. What the model expands to, every instance placed, is bounded.
// The loader checks the placements of a KMZ's placemarks against the same bounds.
inline constexpr std::uint64_t kMaxExpandedNodes = collada::kMaxPlacedNodes;
inline constexpr std::uint64_t kMaxExpandedTriangles = collada::kMaxPlacedTriangles;

// kOk, or kParseError for an index out of range or an entities collection that contains
// itself, or kLimitExceeded for nesting beyond kMaxNestingDepth, counts beyond 32 bits, or
// an expansion beyond kMaxExpandedNodes collections or kMaxExpandedTriangles triangles.
// Large models are scanned on up to `threads` threads (the calling one among them), with the
// same result.
collada::LoadResult ValidateModel(const model::Model& model, unsigned threads);

}  // namespace tavrin::slapi
