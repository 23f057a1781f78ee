// SPDX-License-Identifier: MIT
// Whitespace-separated number lists as COLLADA writes them (<float_array>, <p>, <vcount>,
// <matrix>). Parsing appends to a vector the caller reuses, so a list costs no allocation
// once the vector has grown.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::collada {

// Long texts are parsed in pieces on up to `threads` threads (the calling one among them),
// with the same result. On false, what was appended is unspecified.
// False on anything that is not a finite number.
bool ParseDoubles(const char* text, std::vector<double>* out, unsigned threads);
// False on anything that is not an unsigned 32-bit integer.
bool ParseUints(const char* text, std::vector<std::uint32_t>* out, unsigned threads);

}  // namespace tavrin::collada
