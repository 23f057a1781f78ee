// SPDX-License-Identifier: MIT
// The triangulate fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplayTriangulate
#include "fuzz/triangulate_fuzz.cpp"
