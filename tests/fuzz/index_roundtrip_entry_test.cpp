// SPDX-License-Identifier: MIT
// The index roundtrip fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplayIndexRoundtrip
#include "fuzz/index_roundtrip_fuzz.cpp"
