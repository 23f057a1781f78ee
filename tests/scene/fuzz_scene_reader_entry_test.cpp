// SPDX-License-Identifier: MIT
// The scene reader fuzz target, compiled for the corpus replay under another name.
#define TAVRIN3D_FUZZ_ENTRY ReplaySceneReader
#include "fuzz/scene_reader_fuzz.cpp"
