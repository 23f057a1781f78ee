// SPDX-License-Identifier: MIT
// The model loader fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplayModelLoader
#include "fuzz/model_loader_fuzz.cpp"
