// SPDX-License-Identifier: MIT
// The index round-trip fuzz target, compiled for the corpus replay under another name.
#define TAVRIN3D_FUZZ_ENTRY ReplayIndexRoundtrip
#include "fuzz/index_roundtrip_fuzz.cpp"
