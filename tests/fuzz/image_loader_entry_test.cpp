// SPDX-License-Identifier: MIT
// The image loader fuzz target, compiled under another name for the corpus replay.
#define TAVRIN3D_FUZZ_ENTRY ReplayImageLoader
#include "fuzz/image_loader_fuzz.cpp"
