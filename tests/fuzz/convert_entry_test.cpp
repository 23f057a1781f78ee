// SPDX-License-Identifier: MIT
// The convert fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplayConvert
#include "fuzz/convert_fuzz.cpp"
